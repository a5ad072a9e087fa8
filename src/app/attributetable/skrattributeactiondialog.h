#ifndef SKRATTRIBUTEACTIONDIALOG_H
#define SKRATTRIBUTEACTIONDIALOG_H

#include <QWidget>

#include "ui_skrattributeactiondialogbase.h"
#include "skrfield.h"

class SkrAttributeAction;

/**
 * The page on which the attribute actions of a vector layer are listed and edited: one table
 * row per action (type, name, action text, whether its output is captured), editors below the
 * table to write an action, insert it or change the selected row, and buttons to reorder and
 * remove rows and to put a set of example actions at the top.
 *
 * The table is a working copy: the layer's action list changes only in apply(), and
 * loadActionTable() throws the working copy away.
 */
class SkrAttributeActionDialog : public QWidget, private Ui::SkrAttributeActionDialogBase
{
    Q_OBJECT

  public:
    //! Edits \a actions (the layer's list, not owned); \a fields are the layer's pending fields.
    SkrAttributeActionDialog( SkrAttributeAction *actions, const SkrFieldMap &fields, QWidget *parent = nullptr );
    ~SkrAttributeActionDialog() override = default;

    //! Fills the table from the layer's action list, dropping the working copy.
    void loadActionTable();

    //! The name \a name, or \a name with "_1", "_2"... appended when a row is named so already.
    QString makeUniqueName( const QString &name ) const;

  public slots:
    void moveUp();
    void moveDown();
    //! Inserts the path of a file chosen by the user into the action text.
    void browse();
    void remove();
    //! Appends the action in the editors as a new row.
    void insert();
    //! Inserts the chosen field as a placeholder into the action text.
    void insertField();
    //! Inserts an expression written in the expression builder into the action text.
    void insertExpression();
    //! Replaces the layer's action list by the rows of the table (rows lacking a name or text are dropped).
    void apply();
    //! Writes the action in the editors into the selected row.
    void update();
    //! Inserts the example actions at the top of the table.
    void addDefaultActions();
    void itemSelectionChanged();

  private slots:
    void updateButtons();

  private:
    void insertActionRow( int row, int type, const QString &name, const QString &action, bool capture );
    void swapRows( int row1, int row2 );
    void showRowInEditors( int row );
    //! Writes the editors into row \a row (a new row when it is past the end).
    void storeAction( int row );
    //! The selected row, -1 when none is.
    int selectedRow() const;
    //! The type code of the action type shown as \a text, -1 when unknown.
    int typeFromText( const QString &text ) const;

    SkrAttributeAction *mLayerActions = nullptr;
};

#endif // SKRATTRIBUTEACTIONDIALOG_H
