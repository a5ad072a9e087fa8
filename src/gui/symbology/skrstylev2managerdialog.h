#ifndef SKRSTYLEV2MANAGERDIALOG_H
#define SKRSTYLEV2MANAGERDIALOG_H

#include <QDialog>

#include "ui_skrstylev2managerdialog.h"
#include "skerry_gui_export.h"

class QListWidget;
class QListWidgetItem;
class SkrStyleV2;
class SkrSymbolV2;
class SkrVectorColorRampV2;

/**
 * The style manager: lists the symbols and colour ramps of a style library with their
 * previews, and adds, edits, renames and removes them; imports the items of a style file
 * into the library and exports the library to a style file.
 *
 * Changes go to the library at once; the library is written to its file when the dialog
 * closes (for the default library, the user's style file).
 */
class SKERRY_GUI_EXPORT SkrStyleV2ManagerDialog : public QDialog, private Ui::SkrStyleV2ManagerDialogBase
{
    Q_OBJECT

  public:
    //! Manages \a style (not owned).
    explicit SkrStyleV2ManagerDialog( SkrStyleV2 *style, QWidget *parent = nullptr );
    ~SkrStyleV2ManagerDialog() override;

    //! The kinds of items, one tab each.
    enum ItemType
    {
      Symbols = 0,
      ColorRamps = 1,
    };

    //! The kind of items on the current tab.
    ItemType currentItemType() const;
    //! Shows the tab of \a type.
    void setCurrentItemType( ItemType type );
    //! The name of the selected item on the current tab (empty when none is).
    QString currentItemName() const;
    //! Selects the item \a name on the current tab; false when there is none of that name.
    bool selectItem( const QString &name );

    /**
     * Renames the item \a oldName of the current tab to \a newName; false, with a message,
     * when the name is empty or taken (the list then keeps the old name).
     */
    bool renameItem( const QString &oldName, const QString &newName );

    /**
     * Adds the symbols and colour ramps of the style file \a path to the library; an item
     * whose name is taken gets a number appended. False, with \a error set, when the file
     * cannot be read; the library is then unchanged.
     */
    bool importItems( const QString &path, QString *error = nullptr );
    //! Writes the library to the style file \a path; false, with \a error set, on failure.
    bool exportItems( const QString &path, QString *error = nullptr );

    //! Whether the library was changed since the dialog opened (or was last saved).
    bool isModified() const { return mModified; }

    //! \a name, or \a name with " 2", " 3"... appended when the library has an item of that kind and name.
    QString uniqueName( ItemType type, const QString &name ) const;

  public slots:
    //! Fills the lists from the library.
    void populateLists();
    //! Adds a new item of the current tab's kind (asks for its kind and name, then edits it).
    void addItem();
    //! Edits the selected item.
    void editItem();
    //! Starts renaming the selected item in the list.
    void renameSelected();
    //! Removes the selected item from the library.
    void removeItem();
    //! Asks for a style file and imports its items.
    void importStyle();
    //! Asks for a file and exports the library to it.
    void exportStyle();
    //! Writes the library to its file when it was changed; false, with a message, when that failed.
    bool saveStyle();

    void done( int result ) override;

  private slots:
    void itemChanged( QListWidgetItem *item );
    void updateButtons();

  private:
    QListWidget *currentList() const;
    //! Renames the item in the library (checks and messages as renameItem()), without touching the lists.
    bool renameInLibrary( const QString &oldName, const QString &newName );
    //! Edits \a symbol (a copy the caller owns) in the symbol editor; true on OK.
    bool editSymbol( SkrSymbolV2 *symbol );
    //! Edits \a ramp (a copy the caller owns) in the editor of its kind; true on OK.
    bool editColorRamp( SkrVectorColorRampV2 *ramp );
    //! Asks for the name of a new item of \a type, starting with \a suggestion; empty when cancelled.
    QString askName( ItemType type, const QString &suggestion );

    SkrStyleV2 *mStyle = nullptr;
    bool mModified = false;
};

#endif // SKRSTYLEV2MANAGERDIALOG_H
