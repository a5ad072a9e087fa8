#ifndef SKRQUERYBUILDER_H
#define SKRQUERYBUILDER_H

#include <QDialog>
#include <QPointer>
#include <QStandardItemModel>

#include "skerry_gui_export.h"
#include "ui_skrquerybuilder.h"

class QPushButton;
class SkrVectorLayer;

/**
 * Builds and tests the subset string (the provider's filter expression) of a vector
 * layer: fields, sample or all values of a field, operators, and the expression.
 *
 * "Test" applies the expression to the layer just long enough to count the features it
 * leaves, then restores the layer's filter, and reports the count or the provider's
 * error. Accepting applies the expression to the layer; when the provider refuses it the
 * error is shown, the layer keeps its filter and the dialog stays open. Cancelling
 * leaves the layer with the filter it had when the builder was opened.
 */
class SKERRY_GUI_EXPORT SkrQueryBuilder : public QDialog, private Ui::SkrQueryBuilderBase
{
    Q_OBJECT

  public:
    explicit SkrQueryBuilder( SkrVectorLayer *layer, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrQueryBuilder() override;

    //! The expression as written.
    QString sql() const;
    void setSql( const QString &sqlStatement );

    //! The values listed for the selected field, as they would be written in the expression.
    QStringList listedValues() const;

    /**
     * Counts the features the expression \a sql leaves without changing the layer's filter.
     * Returns -1 with \a error set when the expression is refused.
     */
    long countMatching( const QString &sql, QString *error = nullptr );

    //! The value \a value of a field of type \a type as written in an expression.
    static QString quotedValue( const QVariant &value );
    //! The field name \a name as written in an expression.
    static QString quotedIdentifier( const QString &name );

  public slots:
    void accept() override;
    void reject() override;
    //! Counts the features the expression leaves and reports the number or the error.
    void test();
    void clear();
    //! Selects field \a name in the field list; false when there is no such field.
    bool selectField( const QString &name );
    //! Lists up to 25 distinct values of the selected field.
    void sampleValues();
    //! Lists every distinct value of the selected field.
    void allValues();

  private slots:
    void on_btnSampleValues_clicked() { sampleValues(); }
    void on_btnGetAllValues_clicked() { allValues(); }
    void on_lstFields_doubleClicked( const QModelIndex &index );
    void on_lstValues_doubleClicked( const QModelIndex &index );
    void fieldChanged( const QModelIndex &current, const QModelIndex &previous );
    void on_btnEqual_clicked() { insertText( QStringLiteral( " = " ) ); }
    void on_btnLessThan_clicked() { insertText( QStringLiteral( " < " ) ); }
    void on_btnGreaterThan_clicked() { insertText( QStringLiteral( " > " ) ); }
    void on_btnPct_clicked() { insertText( QStringLiteral( "%" ) ); }
    void on_btnIn_clicked() { insertText( QStringLiteral( " IN " ) ); }
    void on_btnNotIn_clicked() { insertText( QStringLiteral( " NOT IN " ) ); }
    void on_btnLike_clicked() { insertText( QStringLiteral( " LIKE " ) ); }
    void on_btnNotEqual_clicked() { insertText( QStringLiteral( " != " ) ); }
    void on_btnLessEqual_clicked() { insertText( QStringLiteral( " <= " ) ); }
    void on_btnGreaterEqual_clicked() { insertText( QStringLiteral( " >= " ) ); }
    void on_btnILike_clicked() { insertText( QStringLiteral( " ILIKE " ) ); }
    void on_btnAnd_clicked() { insertText( QStringLiteral( " AND " ) ); }
    void on_btnOr_clicked() { insertText( QStringLiteral( " OR " ) ); }
    void on_btnNot_clicked() { insertText( QStringLiteral( " NOT " ) ); }

  private:
    void populateFields();
    void fillValues( int limit );
    void insertText( const QString &text );
    //! Whether the layer's provider can filter; shows why not when it cannot and \a report.
    bool canFilter( bool report );
    //! The reason the last subset change failed.
    QString lastError() const;
    //! Puts the filter the layer had at the start back when it was changed.
    void restoreOriginalSubset();

    QPointer<SkrVectorLayer> mLayer;
    QString mOrigSubsetString;
    QStandardItemModel mModelFields;
    QStandardItemModel mModelValues;
    QPushButton *mTestButton = nullptr;
    QPushButton *mClearButton = nullptr;
};

#endif
