#ifndef SKRSEARCHQUERYBUILDER_H
#define SKRSEARCHQUERYBUILDER_H

#include <QDialog>
#include <QPointer>
#include <QStandardItemModel>

#include "skerry_gui_export.h"
#include "ui_skrsearchquerybuilder.h"

class QPushButton;
class SkrVectorLayer;

/**
 * Writes a search of a layer's features as an expression (see SkrExpression): the layer's
 * fields, values of the chosen field (a sample or all of them, from the layer's distinct
 * values), operator buttons and the text. "Test" counts the features the expression
 * matches (see SkrVectorLayer::featuresMatchingExpression()) and reports the number or the
 * error; nothing is selected. The expression is read with searchString() after exec().
 */
class SKERRY_GUI_EXPORT SkrSearchQueryBuilder : public QDialog, private Ui::SkrSearchQueryBuilderBase
{
    Q_OBJECT

  public:
    SkrSearchQueryBuilder( SkrVectorLayer *layer, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrSearchQueryBuilder() override;

    QString searchString() const;
    void setSearchString( const QString &searchString );

    /**
     * The number of features \a expression matches; -1 with \a error when it does not
     * parse, names a missing column or fails on a feature.
     */
    long countMatching( const QString &expression, QString *error = nullptr );

    //! The values listed for the chosen field, as they are written in the expression.
    QStringList listedValues() const;
    //! Chooses field \a name in the field list; false when there is none.
    bool selectField( const QString &name );

  public slots:
    //! Counts the features the expression matches and reports the number or the error.
    void test();
    void clear();
    //! Lists up to 25 distinct values of the chosen field.
    void sampleValues();
    //! Lists every distinct value of the chosen field.
    void allValues();

  private slots:
    void on_btnSampleValues_clicked() { sampleValues(); }
    void on_btnGetAllValues_clicked() { allValues(); }
    void on_lstFields_doubleClicked( const QModelIndex &index );
    void on_lstValues_doubleClicked( const QModelIndex &index );
    void fieldChanged( const QModelIndex &current, const QModelIndex &previous );
    void operatorButtonClicked();

  private:
    void populateFields();
    void fillValues( int limit );
    void insertText( const QString &text );

    QPointer<SkrVectorLayer> mLayer;
    QStandardItemModel mModelFields;
    QStandardItemModel mModelValues;
    QPushButton *mTestButton = nullptr;
    QPushButton *mClearButton = nullptr;
};

#endif // SKRSEARCHQUERYBUILDER_H
