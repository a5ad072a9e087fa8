#ifndef SKRPROJECT_H
#define SKRPROJECT_H

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "skrprojectproperty.h"
#include "skerry_core_export.h"

class SkrMapLayer;
class SkrProjectBadLayerHandler;
class SkrVectorLayer;

/**
 * The project the application holds: its title, file name and dirty flag, its typed
 * entries (values kept under a scope and a key), and reading and writing the project
 * file (".skr").
 *
 * The project file is an XML document with the root element "skerry" (attributes
 * "version" and "projectname"), a "title" element, a "projectlayers" element holding one
 * "maplayer" element per layer of the layer registry, and a "properties" element with
 * the entries (see SkrProjectProperty). Other parts of the application add their own
 * elements through writeProject() and read them back in readProject().
 *
 * Paths: with the entry "Paths" "/Absolute" false (the default) file paths are stored
 * relative to the project file ("./data/roads.shp"), so that a project folder can be
 * moved; writePath() and readPath() apply the rule for other parts of the application.
 * A project file opened through a link is the file the link leads to: its relative paths
 * start from that file's folder, as its trust is judged on that file. Relative names of
 * files inside GDAL's syntaxes ("GPKG:data.gpkg:t", "/vsizip/data.zip/x.shp") and plain
 * names of the file providers start from the project's folder too, never the working folder.
 *
 * Reading never runs anything from the file: layers are made only by the layer kinds
 * compiled in and by the plugin layer types registered in SkrPluginLayerRegistry.
 *
 * The layers belong to the layer registry (SkrMapLayerRegistry); reading adds them there.
 * Reading a project file takes the layers the previous read brought out of the registry
 * again (as opening a project in the window does); layers added otherwise stay, and clear()
 * leaves the registry alone.
 */
class SKERRY_CORE_EXPORT SkrProject : public QObject
{
    Q_OBJECT

  public:
    //! The process-wide project.
    static SkrProject *instance();

    ~SkrProject() override;

    //! Sets the project's title (marks the project dirty when it changes).
    void title( const QString &title );
    //! The project's title.
    const QString &title() const { return mTitle; }
    //! Same as title( const QString & ).
    void setTitle( const QString &title ) { this->title( title ); }

    //! Whether the project changed since it was last read or written.
    bool isDirty() const { return mDirty; }
    //! Sets the dirty flag.
    void dirty( bool b );
    //! Same as dirty( bool ).
    void setDirty( bool b ) { dirty( b ); }

    //! Sets the project file's name (marks the project dirty when it changes).
    void setFileName( const QString &name );
    //! The project file's name; null when the project has none.
    QString fileName() const { return mFileName; }

    /**
     * Resets the project to an empty one: title, file name, entries, embedded-layer
     * records, the layers that did not load, dirty flag and error. The layer registry is
     * not touched: the layers read so far stay there, as layers the next read leaves alone.
     */
    void clear();

    /**
     * Reads the project file \a file and makes it the project's file name.
     *
     * The file is parsed and checked (an XML document whose root element is "skerry",
     * without a project that embeds layers from itself or a cycle of embedding projects)
     * before anything changes: on failure the result is false, error() says why, and the
     * project stays as it was. Then the layers the previous read brought (those still in the
     * layer registry) are removed from it, the entries and title replace the project's, the
     * layers are read and added to the layer registry (layerLoaded() reports progress),
     * the layers that failed to load are handed to the bad-layer handler, readProject()
     * is emitted and the project is marked clean. A file written by an older version
     * emits oldProjectVersionWarning(); one written by a newer version is read with a
     * warning in the message log.
     */
    bool read( const QFileInfo &file );
    //! Reads the file set with setFileName().
    bool read();

    /**
     * Reads the one layer of \a layerNode (a "maplayer" element of the project document)
     * and adds it to the layer registry. True when the layer loaded and was added. Used by
     * bad-layer handlers to retry a repaired layer: a layer of the project that had not
     * loaded (badLayerIds()) is one of the project's loaded layers from then on.
     */
    bool read( QDomNode &layerNode );

    /**
     * Ids of the layers of the project file that did not load, in the order of the file.
     *
     * Such a layer stays part of the project: its "maplayer" element is kept as it was
     * read and write() writes it back unchanged, so that saving a project whose data moved
     * loses nothing. It stays until it is repaired (read( QDomNode & ) loads it), replaced
     * (replaceBadLayer()) or given up by the user (removeBadLayer()).
     */
    QStringList badLayerIds() const;
    /**
     * Whether the layer \a id (one of badLayerIds()) was left out because it needs the user's
     * trust of the project: a format off the list, a database it reaches with the user's
     * credentials (also one whose server asked for the password the program held back). It
     * is not missing, and it loads when the project is read again after that.
     */
    bool isLayerAwaitingTrust( const QString &id ) const;
    /**
     * The ids of the layers of badLayerIds() that wait for the trust of the project (see
     * isLayerAwaitingTrust()), in the order of the file. A read that leaves such layers
     * out still succeeds; error() then names them, and the message log says so too.
     */
    QStringList layersAwaitingTrust() const;
    /**
     * The pictures (SVG markers and fills, textures, composer pictures…) that the project
     * names outside its folder and the SVG folders, left out until the project is trusted:
     * their layers and items load and draw without them. As named, in the order they were
     * refused. A read that leaves such pictures out still succeeds; error() then names them,
     * and the message log says so too.
     */
    QStringList picturesAwaitingTrust() const { return mPicturesAwaitingTrust; }
    /**
     * Whether the last read left anything out until the project is trusted: layers
     * (layersAwaitingTrust()) or pictures (picturesAwaitingTrust()). Trust the project
     * (setTrusted()) and read it again to bring them in.
     */
    bool awaitsTrust() const { return !layersAwaitingTrust().isEmpty() || !mPicturesAwaitingTrust.isEmpty(); }

    /**
     * Whether the user trusts the project's file as its content is now (see
     * SkrProjectTrust; a project without a file is the user's own and counts as trusted).
     * A project not trusted opens only what is safe to open for anyone's file: its code does
     * not run, and what else waits for the trust (formats off the list, databases reached
     * through the user's own credentials, pictures outside its folder) is left out.
     */
    bool isTrusted() const;
    /**
     * Records that the user trusts (or no longer trusts) the project's file with its
     * present content, in the one record the window's trust bar and the snapshot mode's
     * "--trust" keep (SkrProjectTrust). Read the project again for the layers that waited.
     * False when the project has no file, or it cannot be read.
     */
    bool setTrusted( bool trusted = true );
    //! The kept "maplayer" element of the layer \a id that did not load (a copy); a null element when there is none.
    QDomElement badLayerElement( const QString &id ) const;
    //! The name of the layer \a id that did not load, as its element gives it (empty when there is none).
    QString badLayerName( const QString &id ) const;
    //! Forgets the layer \a id that did not load: it is not written any more. False when there was none.
    bool removeBadLayer( const QString &id );
    /**
     * Keeps \a element (a "maplayer" element, copied) in place of the element of the layer
     * \a id that did not load, for example with a new data source that does not load
     * either. False when \a id names no such layer or \a element is no layer element.
     */
    bool replaceBadLayer( const QString &id, const QDomElement &element );

    /**
     * Writes the project to \a file and makes it the project's file name. The file is
     * replaced only when the whole document was written; on failure the result is false
     * and error() says why.
     */
    bool write( const QFileInfo &file );
    //! Writes to the file set with setFileName().
    bool write();

    //! Removes every entry.
    void clearProperties();

    //! Writes an entry; false for an empty or unusable scope.
    bool writeEntry( const QString &scope, const QString &key, bool value );
    bool writeEntry( const QString &scope, const QString &key, int value );
    bool writeEntry( const QString &scope, const QString &key, double value );
    bool writeEntry( const QString &scope, const QString &key, const QString &value );
    bool writeEntry( const QString &scope, const QString &key, const char *value );
    bool writeEntry( const QString &scope, const QString &key, const QStringList &value );

    /**
     * The entries read back by type. An entry that is missing, or whose value cannot be
     * read as the type asked for, gives \a def and sets \a ok to false; otherwise \a ok is
     * set to true.
     */
    QStringList readListEntry( const QString &scope, const QString &key, bool *ok = nullptr ) const;
    QString readEntry( const QString &scope, const QString &key, const QString &def = QString(), bool *ok = nullptr ) const;
    int readNumEntry( const QString &scope, const QString &key, int def = 0, bool *ok = nullptr ) const;
    double readDoubleEntry( const QString &scope, const QString &key, double def = 0, bool *ok = nullptr ) const;
    bool readBoolEntry( const QString &scope, const QString &key, bool def = false, bool *ok = nullptr ) const;

    //! Removes an entry; false when there was none.
    bool removeEntry( const QString &scope, const QString &key );

    //! Names of the entries directly under \a key of \a scope.
    QStringList entryList( const QString &scope, const QString &key ) const;
    //! Names of the sub-keys directly under \a key of \a scope.
    QStringList subkeyList( const QString &scope, const QString &key ) const;

    //! Writes the entry tree to the debug log.
    void dumpProperties() const;

    //! The entry tree (read only).
    const SkrProjectProperty &properties() const { return mProperties; }

    /**
     * Whether the layer paths are written as they are (true) or relative to the project
     * file (false, as when "Paths" "/Absolute" is missing): the one rule for the entry.
     */
    bool writesAbsolutePaths() const;

    /**
     * The form in which \a filename is stored in the project file: relative to the
     * project file ("./…", "../…") unless "Paths" "/Absolute" is set, the project has no
     * file name yet, or the path is not absolute. A "|…" suffix (sublayer) is kept.
     */
    QString writePath( QString filename ) const;

    //! The usable path for \a filename as stored: "./…" and "../…" are resolved against the project file's directory.
    QString readPath( QString filename ) const;

    /**
     * The text of the last error. After a read that succeeded, empty, or what the read left
     * out that the user can bring back: the layers and pictures that wait for the project's
     * trust, and the memory layers read without the features they had (a project does not
     * keep a memory layer's features). After a write that succeeded, empty, or the memory
     * layers whose features were not saved.
     */
    QString error() const { return mErrorMessage; }

    /**
     * Installs \a handler for the layers that fail to load; the project takes ownership
     * and deletes the previous handler. Null installs the stock handler
     * (SkrProjectBadLayerDefaultHandler).
     */
    void setBadLayerHandler( SkrProjectBadLayerHandler *handler );

    /**
     * Path of the project file the layer \a id is embedded from; empty for the project's
     * own layers.
     */
    QString layerIsEmbedded( const QString &id ) const;

    /**
     * Loads the layer \a layerId from the project file \a projectFilePath and adds it to
     * the layer registry as an embedded layer (not saved in this project but referred
     * to). A layer the other project itself embeds is followed to its source project. The
     * layer's element is appended to \a brokenNodes when it fails to load; vector layers
     * are appended to \a vectorLayerList with their element. With \a saveFlag the
     * reference is written into this project file; without it (a layer of an embedded
     * group) another part of the file refers to it.
     *
     * Refused (false, with error()): the current project file itself, a file that is not
     * a project, an unknown layer id, and a chain of embedding projects that comes back to
     * a file it passed.
     */
    bool createEmbeddedLayer( const QString &layerId, const QString &projectFilePath, QList<QDomNode> &brokenNodes,
                              QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList, bool saveFlag = true );

  signals:
    //! The project file was read (after all layers were loaded); receivers read their elements from \a doc.
    void readProject( const QDomDocument &doc );
    //! The project file is being written; receivers append their elements under the root of \a doc.
    void writeProject( QDomDocument &doc );
    //! The file was written by the older version \a oldVersion.
    void oldProjectVersionWarning( QString oldVersion );
    //! Layer \a i of \a n was read (0 of n before the first).
    void layerLoaded( int i, int n );

  private:
    SkrProject();
    SkrProject( const SkrProject & ) = delete;
    SkrProject &operator=( const SkrProject & ) = delete;

    bool writeEntryValue( const QString &scope, const QString &key, const QVariant &value );
    //! The value of an entry; invalid when there is none.
    QVariant entryValue( const QString &scope, const QString &key ) const;

    /**
     * Loads the layers of \a doc; gathers the elements of those that failed in
     * \a brokenNodes (for the bad-layer handler) and keeps those elements of \a doc itself
     * as the project's layers that did not load.
     */
    void readLayers( const QDomDocument &doc, QList<QDomNode> &brokenNodes );
    //! Resolves the joins of the vector layers of \a vectorLayers from index \a from on (those still registered).
    static void resolveJoins( const QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayers, int from );
    //! Creates, reads and registers the layer of \a element (not embedded).
    bool addLayer( const QDomElement &element, QList<QDomNode> &brokenNodes,
                   QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList );
    bool createEmbeddedLayer( const QString &layerId, const QString &projectFilePath, QList<QDomNode> &brokenNodes,
                              QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList, bool saveFlag,
                              QStringList &visited );

    //! A new, empty layer for a "maplayer" element; null with \a error for an unknown kind.
    static SkrMapLayer *createLayer( const QDomElement &element, QString &error );

    //! Parses the project file \a path; false with \a error when it is not a readable project file.
    static bool loadDocument( const QString &path, QDomDocument &doc, QString &error );

    //! Finds an embedding chain of \a doc (the file \a path) that comes back to a file it passed.
    bool findEmbeddingCycle( const QDomDocument &doc, const QString &path, QString &error ) const;

    //! Reports a layer that could not be made or read.
    static void reportLayerProblem( const QString &text );

    //! The directory of the project file (empty without one): that of the file a link leads to (projectFolderOf()).
    QString projectDirectory() const;
    //! The folder relative names of the project file \a file start from: the folder of the file it is, links followed.
    static QString projectFolderOf( const QString &file );

    QString mTitle;
    QString mFileName;
    bool mDirty = false;
    QString mErrorMessage;
    SkrProjectProperty mProperties;
    SkrProjectBadLayerHandler *mBadLayerHandler = nullptr;
    //! Embedded layers: id -> (project file, saved in this project).
    QHash<QString, QPair<QString, bool> > mEmbeddedLayers;
    //! Whether a project file is being read (a nested read of a file is refused).
    bool mReading = false;
    //! The layers of the project file that did not load: id and a document holding a copy of the element, in file order.
    QList<QPair<QString, QDomDocument> > mBadLayers;
    //! Why each layer of mBadLayers did not load, by id (empty: not known).
    QHash<QString, QString> mBadLayerReasons;
    //! The layers the reads of the project file brought into the registry (a next read takes them out again).
    QList<QPointer<SkrMapLayer> > mReadLayers;
    //! Removes the layers of mReadLayers that the registry still holds, and forgets them all.
    void removeReadLayers();
    //! Ids of the bad layers whose sources were refused for their formats (isLayerAwaitingTrust()).
    QStringList mLayersAwaitingTrust;
    //! The memory layers read whose features the project did not keep (they had some when it was saved).
    QStringList mLayersWithoutFeatures;
    //! The features of \a layer a project does not keep (a memory layer's); 0 for any other layer.
    static qint64 memoryFeatureCount( SkrMapLayer *layer );
    //! The pictures the last read left out until the project is trusted.
    QStringList mPicturesAwaitingTrust;
    //! Keeps a copy of \a element as the element of the layer \a id that did not load (replacing an earlier one).
    void keepBadLayer( const QString &id, const QDomElement &element );
    //! Index of the layer \a id in mBadLayers; -1 when it has none.
    int badLayerIndex( const QString &id ) const;
};

#endif
