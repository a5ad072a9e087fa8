#ifndef SKRBOOKMARKS_H
#define SKRBOOKMARKS_H

#include <QDialog>
#include <QPointer>

#include "ui_skrbookmarks.h"

class QModelIndex;
class QSqlTableModel;
class SkrMapCanvas;

/**
 * The "Geospatial Bookmarks" window: the named map extents stored in the table
 * tbl_bookmarks of the user's private database, each with the internal id of the CRS it
 * was taken in. Bookmarks are added from the canvas's current extent, renamed in place,
 * deleted and zoomed to.
 *
 * At most one window exists at a time (showBookmarks() brings it up). It works on the
 * database connection "bookmarks"; every value it writes is bound to the statement.
 */
class SkrBookmarks : public QDialog, private Ui::SkrBookmarksBase
{
    Q_OBJECT

  public:
    /**
     * A bookmarks window over \a canvas. When the user database cannot be opened, a
     * warning tells why and the window deletes itself once the event loop runs again.
     */
    SkrBookmarks( SkrMapCanvas *canvas, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );

    //! Stores the window geometry, writes a name still being typed and forgets the open window.
    ~SkrBookmarks() override;

    /**
     * Creates the window when none is open (parent \a parent, deleted when closed), then
     * shows, raises and activates it. Returns the window, or null when the database could
     * not be opened.
     */
    static SkrBookmarks *showBookmarks( SkrMapCanvas *canvas, QWidget *parent );

    /**
     * Brings the window up and adds the canvas's current extent as a new bookmark whose
     * name is opened for editing. Returns the window, or null when the database could not
     * be opened (nothing is added then).
     */
    static SkrBookmarks *newBookmark( SkrMapCanvas *canvas, QWidget *parent );

    //! The open window, or null.
    static SkrBookmarks *openDialog() { return sInstance; }

    //! Whether the window has its table (the database opened).
    bool hasDatabase() const { return mModel; }

  private slots:
    //! Inserts the canvas's current extent as "New bookmark" and opens its name for editing.
    void addClicked();
    //! Deletes the selected bookmarks after asking once.
    void deleteClicked();
    //! Shows the current bookmark's extent on the canvas (reprojected when needed).
    void zoomToBookmark();

    void on_lstBookmarks_doubleClicked( const QModelIndex &index );
    void on_buttonBox_helpRequested();

  private:
    //! Opens the connection and the table model; false (with the warning shown) on failure.
    bool openDatabase();
    //! Closes an open name editor (keeping its text) and writes pending edits to the table.
    void commitPendingEdits();
    void restoreWindowGeometry();
    void saveWindowGeometry();

    QPointer<SkrMapCanvas> mCanvas;
    QSqlTableModel *mModel = nullptr;

    static SkrBookmarks *sInstance;
};

#endif
