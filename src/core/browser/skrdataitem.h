#ifndef SKRDATAITEM_H
#define SKRDATAITEM_H

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include "skerry_core_export.h"

class QAction;
class QMimeData;
template <typename T> class QFutureWatcher;

/**
 * A node of the data-source browser: a directory, a file holding layers, a layer, a stored
 * connection, or a message about something that could not be read.
 *
 * Children are made lazily: populate() runs createChildren() the first time the node is
 * expanded. Unless the item says it is fast, createChildren() runs on a worker thread so
 * that slow sources (large folders, databases over the network) never hold up the window.
 * It must then touch nothing but the item's own constant data (name, path) and create its
 * new items without a parent; they are moved to the GUI thread before they are added.
 *
 * An item owns its children. Items are removed through destroy(), which waits for a
 * listing in progress to end before the item is deleted.
 *
 * The item's changes reach the browser model through the signals, which a child forwards
 * to its parent's signals.
 */
class SKERRY_CORE_EXPORT SkrDataItem : public QObject
{
    Q_OBJECT

  public:
    //! Kinds of item.
    enum Type
    {
      Collection = 0, //!< holds other items (a file of several layers, a group of connections)
      Directory = 1,  //!< a directory of the file system
      Layer = 2,      //!< a layer that can be added to the map (a SkrLayerItem)
      Error = 3,      //!< a message about a source that could not be read
      Favourites = 4  //!< the root of the favourite directories
    };
    Q_ENUM( Type )

    enum State
    {
      NotPopulated, //!< children not made yet
      Populating,   //!< children being made on a worker thread
      Populated     //!< children made
    };
    Q_ENUM( State )

    enum Capability
    {
      NoCapabilities = 0,
      //! createChildren() is cheap and runs on the GUI thread.
      Fast = 1
    };
    Q_DECLARE_FLAGS( Capabilities, Capability )

    SkrDataItem( Type type, SkrDataItem *parent, const QString &name, const QString &path );
    //! Deletes the children (see destroy()).
    ~SkrDataItem() override;

    /**
     * Deletes \a item, or, while a worker thread is still making its children, detaches it
     * and deletes it once that work has ended. Null is ignored.
     */
    static void destroy( SkrDataItem *item );

    Type type() const { return mType; }
    //! The parent item; null for a top-level item.
    SkrDataItem *parent() const { return mParent; }
    void setParent( SkrDataItem *parent ) { mParent = parent; }

    QString name() const { return mName; }
    QString path() const { return mPath; }
    //! The tooltip: the item's own text, else its path.
    QString toolTip() const { return mToolTip.isEmpty() ? mPath : mToolTip; }
    void setToolTip( const QString &toolTip ) { mToolTip = toolTip; }

    //! The icon of the active theme named by iconName(); create and use on the GUI thread only.
    QIcon icon() const;
    QString iconName() const { return mIconName; }
    //! Sets the name of the theme image shown for the item (may be called on any thread before the item is shown).
    void setIconName( const QString &name ) { mIconName = name; }

    virtual Capabilities capabilities() const { return NoCapabilities; }

    State state() const { return mState; }
    //! Whether a worker thread is making children for this item (a listing or a refresh).
    bool isBusy() const { return mWatcher != nullptr; }

    const QVector<SkrDataItem *> &children() const { return mChildren; }
    int rowCount() const { return mChildren.size(); }
    //! Whether the item has or may have children; an item not yet listed may.
    virtual bool hasChildren() const;

    /**
     * Makes the children (see the class description for the thread it runs on). The default
     * makes none.
     */
    virtual QVector<SkrDataItem *> createChildren();

    /**
     * Lists the children once: at once for a fast item or with \a foreground, else on a
     * worker thread. Does nothing when the item is populated or being populated.
     */
    void populate( bool foreground = false );

    /**
     * Lists the children again and brings the existing list up to date: children gone
     * from the source are removed, new ones inserted where the new listing has them, and
     * children still there are kept (with their own children). Does nothing for an item
     * not listed yet or busy.
     */
    virtual void refresh();

    //! Appends \a child (taking ownership).
    void addChildItem( SkrDataItem *child );
    //! Inserts \a child at \a row (taking ownership).
    void insertChildItem( int row, SkrDataItem *child );
    //! Removes \a child from the children and destroys it.
    void deleteChildItem( SkrDataItem *child );

    /**
     * Whether \a other stands for the same thing: same class, kind and path. A refresh keeps
     * the children that equal an item of the new listing.
     */
    virtual bool equal( const SkrDataItem *other ) const;
    //! Index of the first item of \a items equal to \a item, or -1.
    static int findItem( const QVector<SkrDataItem *> &items, const SkrDataItem *item );

    //! Actions the item offers in the browser's context menu; the item keeps them.
    virtual QList<QAction *> contextActions();

    //! Whether layers dropped onto the item are taken; none are by default.
    virtual bool acceptDrop() { return false; }
    //! Takes the layers of \a data dropped onto the item; false when nothing was done.
    virtual bool handleDrop( const QMimeData *data, Qt::DropAction action );

  signals:
    void beginInsertItems( SkrDataItem *parent, int first, int last );
    void endInsertItems();
    void beginRemoveItems( SkrDataItem *parent, int first, int last );
    void endRemoveItems();
    //! The item's state changed (a listing began or ended).
    void stateChanged( SkrDataItem *item, SkrDataItem::State oldState );

  protected:
    void setState( State state );
    //! Children made on a worker thread arrived; with \a isRefresh they update the existing ones.
    void childrenCreated( const QVector<SkrDataItem *> &children, bool isRefresh );

    Type mType;
    SkrDataItem *mParent = nullptr;
    QVector<SkrDataItem *> mChildren;
    QString mName;
    QString mPath;
    QString mToolTip;
    QString mIconName;

  private:
    //! Runs createChildren() on a worker thread; \a isRefresh says what to do with the result.
    void startWorker( bool isRefresh );
    void workerFinished();
    //! Brings the children up to date with the new listing \a fresh (takes ownership of it).
    void mergeChildren( const QVector<SkrDataItem *> &fresh );
    void connectChild( SkrDataItem *child );

    State mState = NotPopulated;
    QFutureWatcher<QVector<SkrDataItem *>> *mWatcher = nullptr;
    bool mWatcherIsRefresh = false;
    //! destroy() was called while busy: delete once the worker ends.
    bool mDeleteWhenIdle = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS( SkrDataItem::Capabilities )

extern "C"
{
  /**
   * "dataItem", exported by a data-provider library that shows its stored connections in
   * the browser: a new top-level item (owned by the caller) for them, or null.
   */
  typedef SkrDataItem *SkrDataItemProviderFunction();
}

#endif // SKRDATAITEM_H
