#ifndef SKREXPRESSIONBUILDERWIDGET_H
#define SKREXPRESSIONBUILDERWIDGET_H

#include <QPointer>
#include <QWidget>

#include "skrfield.h"
#include "skrvectorlayer.h"
#include "skerry_gui_export.h"
#include "ui_skrexpressionbuilderwidget.h"

class QTreeWidgetItem;

/**
 * Writes an expression (see SkrExpression): a tree of what can go into it (operators,
 * the layer's fields and the built-in functions by group) with the help text of the
 * chosen entry, the values of the chosen field (a sample or all of them), and the text,
 * checked as it is typed: the message under it names the parser's error and its position,
 * or a column the layer lacks; expressionParsed() tells the result.
 *
 * Double-clicking an entry or a value inserts it at the cursor.
 */
class SKERRY_GUI_EXPORT SkrExpressionBuilderWidget : public QWidget, private Ui::SkrExpressionBuilderWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrExpressionBuilderWidget( QWidget *parent = nullptr );
    ~SkrExpressionBuilderWidget() override;

    //! The layer whose fields and values are offered (may be null); call loadFieldNames() after.
    void setLayer( SkrVectorLayer *layer );
    SkrVectorLayer *layer() const { return mLayer; }

    //! Lists the layer's fields.
    void loadFieldNames();
    //! Lists \a fields (also without a layer).
    void loadFieldNames( const SkrFieldMap &fields );

    //! Lists values of field \a fieldIndex of the layer: at most \a countLimit (all when negative).
    void fillFieldValues( int fieldIndex, int countLimit );

    QString expressionText() const;
    void setExpressionText( const QString &expression );

    //! Whether the text parses (and its columns are among the listed fields).
    bool isExpressionValid() const { return mExpressionValid; }

    //! The message shown under the text.
    QString statusText() const;

    //! The text an entry of the tree inserts (a field's quoted name, a function call...).
    static QString insertionText( const QTreeWidgetItem *item );

  signals:
    //! The text was checked: \a isValid tells whether it parses.
    void expressionParsed( bool isValid );

  public slots:
    //! Inserts \a text at the cursor (replacing a selection).
    void insertText( const QString &text );

  private slots:
    void on_txtExpressionString_textChanged();
    void on_expressionTree_itemDoubleClicked( QTreeWidgetItem *item, int column );
    void on_mValueListWidget_itemDoubleClicked( QListWidgetItem *item );
    void on_btnLoadSample_clicked();
    void on_btnLoadAll_clicked();
    void currentChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );
    void operatorButtonClicked();

  private:
    //! The group item called \a name, made when missing.
    QTreeWidgetItem *groupItem( const QString &name );
    void fillTree();
    //! The field index of the current tree entry; -1 when it is no field.
    int currentFieldIndex() const;

    QPointer<SkrVectorLayer> mLayer;
    SkrFieldMap mFields;
    bool mExpressionValid = false;
    QTreeWidgetItem *mFieldsGroup = nullptr;
};

#endif // SKREXPRESSIONBUILDERWIDGET_H
