#ifndef SKRMAPLAYER_H
#define SKRMAPLAYER_H

#include <QDateTime>
#include <QDomDocument>
#include <QDomNode>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "skrbusyobjects.h"
#include "skrrectangle.h"
#include "skrundostack.h"
#include "skerry_core_export.h"

#include <atomic>

class QImage;
class QMetaMethod;
class SkrCoordinateReferenceSystem;
class SkrRenderContext;

/**
 * Base class of every map layer: identity (id, name, title, abstract, source), validity,
 * extent and coordinate reference system, scale-based visibility, transparency, custom
 * properties, the cache image and the undo stack, the layer's "maplayer" element of the
 * project file and its style files.
 *
 * Subclasses (vector, raster and plugin layers) supply the drawing, their own part of the
 * project element (readXml()/writeXml()) and their symbology (readSymbology()/writeSymbology()).
 *
 * Style files (".sml") are XML documents whose root element "skerry" carries a "version"
 * attribute, the scale attributes and the "transparencyLevelInt" element, and holds the
 * layer's symbology exactly as writeSymbology() writes it into the project file. Styles of
 * sources that are not plain files (database connections, sublayers) are kept in the style
 * database (styleDatabaseFilePath()), table "tbl_styles" (uri, sml), keyed by the style URI.
 */
class SKERRY_CORE_EXPORT SkrMapLayer : public QObject
{
    Q_OBJECT

  public:
    //! Kind of layer; also the value of type().
    enum LayerType
    {
      VectorLayer,
      RasterLayer,
      PluginLayer
    };

    /**
     * A layer of \a type named \a lyrname on the data source \a source. The id is made
     * from the name and the current time and is unique within the process.
     */
    SkrMapLayer( SkrMapLayer::LayerType type = VectorLayer, QString lyrname = QString(), QString source = QString() );
    ~SkrMapLayer() override;

    /**
     * Marks a layer busy while the scope lives. An operation of a layer that emits the
     * layer's signals or calls code from outside (a renderer, labelling engine, shader
     * function or provider that a plugin wrote; the receivers of the signals) holds one from
     * its first statement on, and so does code that goes on using a layer after calling
     * such an operation (the map renderer for the layers it draws, the registry while it
     * announces the layers it added).
     *
     * deleteWhenIdle() of a busy layer leaves it alive until the outermost operation in
     * progress returns, which then deletes it: a receiver or a plugin may remove a layer
     * whenever it likes, and the operations never meet a deleted layer. The scope is a
     * SkrBusyObjects::Hold of the layer, which also keeps what else the operation's thread
     * deletes meanwhile (symbols, renderers, undo commands) until it ends.
     */
    class SKERRY_CORE_EXPORT BusyScope
    {
      public:
        //! What holds the layer busy.
        enum Kind
        {
          Operation,        //!< an operation of the layer, or a caller that uses it afterwards
          UndoStackCommand, //!< a command that the layer's undo stack runs (undo, redo)
        };

        //! Marks \a layer busy (nothing for null).
        explicit BusyScope( SkrMapLayer *layer, Kind kind = Operation );
        BusyScope( BusyScope &&other ) noexcept;
        //! Ends the mark: deletes the layer when it was the last one and the layer is to go.
        ~BusyScope();

        BusyScope( const BusyScope & ) = delete;
        BusyScope &operator=( const BusyScope & ) = delete;
        BusyScope &operator=( BusyScope && ) = delete;

      private:
        SkrMapLayer *mLayer = nullptr;
        Kind mKind = Operation;
        SkrBusyObjects::Hold mHold;
    };

    /**
     * Deletes the layer: at once when it is not busy, else when the outermost BusyScope
     * ends (on the layer's own thread: from another thread it is handed to the layer's
     * event loop). Its owner (the layer registry) calls it in place of deleting it; the
     * owner must not use the layer afterwards.
     */
    void deleteWhenIdle();

    //! Whether an operation of the layer is in progress.
    bool isBusy() const { return SkrBusyObjects::isHeld( this ); }

    //! Whether the layer is to be deleted once its operations end (deleteWhenIdle() while busy).
    bool isDeletionPending() const { return SkrBusyObjects::isDeletionPending( this ); }

    SkrMapLayer::LayerType type() const { return mLayerType; }

    //! The layer's unique identifier (also its key in the layer registry).
    QString id() const { return mID; }
    //! Deprecated: use id().
    QString getLayerID() const { return mID; }

    //! Sets the name shown in the layer tree (capitalised when "/skerry/capitaliseLayerName" is on).
    void setLayerName( const QString &name );
    //! The name shown in the layer tree.
    const QString &name() const { return mLayerName; }
    //! The name as given, before capitalisation.
    const QString &originalName() const { return mLayerOrigName; }

    void setTitle( const QString &title ) { mTitle = title; }
    const QString &title() const { return mTitle; }
    void setAbstract( const QString &abstract ) { mAbstract = abstract; }
    const QString &abstract() const { return mAbstract; }

    //! Reloads the data from the source; nothing in the base class.
    virtual void reload() {}

    //! Draws the layer into the render context; returns false when nothing was drawn.
    virtual bool draw( SkrRenderContext &rendererContext );
    //! Draws the layer's labels; nothing in the base class.
    virtual void drawLabels( SkrRenderContext &rendererContext );

    //! The layer's extent, in the layer's CRS.
    SkrRectangle extent() const { return mLayerExtent; }

    //! Whether the layer's source could be opened and the layer can be used.
    bool isValid() const { return mValid; }

    //! The source without passwords, safe to show.
    QString publicSource() const;

    /**
     * The file the layer's code (feature-form script, Python actions) came with: the style
     * file it was loaded from, or the project it was read from; empty when it is the user's
     * own (set in this session, or from the user's style database). That file's trust
     * decides whether the code runs.
     */
    QString codeSource() const { return mCodeSource; }
    void setCodeSource( const QString &file ) { mCodeSource = file; }

    /**
     * The files the layer's code came from before it came with codeSource(): style files
     * (or other projects) whose code went into a project while they were not trusted. The
     * project keeps them with the layer, so that the code keeps the trust of where it came
     * from, whatever project it is saved in.
     */
    QStringList codeOrigins() const { return mCodeOrigins; }
    void setCodeOrigins( const QStringList &files ) { mCodeOrigins = files; }

    /**
     * Every file whose trust the layer's code needs: codeSource() (empty for the project's
     * own code, or the user's) and the codeOrigins().
     */
    QStringList codeSources() const { return QStringList( mCodeSource ) + mCodeOrigins; }
    //! The data source.
    const QString &source() const { return mDataSource; }

    //! Names of the source's sublayers (empty in the base class).
    virtual QStringList subLayers() const;
    //! Reorders the sublayers; nothing in the base class.
    virtual void setLayerOrder( const QStringList &layers );
    //! Shows or hides a sublayer; nothing in the base class.
    virtual void setSubLayerVisibility( QString name, bool vis );

    //! Whether the layer is being edited; false in the base class.
    virtual bool isEditable() const;

    /**
     * Reads the layer from its "maplayer" element \a layer_node of a project file: id,
     * data source, name, title, abstract, CRS, transparency, scale visibility and custom
     * properties, then the subclass's part (readXml()). The CRS stored in the element wins
     * over one the subclass found in the data. Returns the subclass's result.
     *
     * A data source starting with "./" or "../" is resolved against projectDirectory().
     * A connection string written without its password gets it again; when none is found
     * the layer is not read (false).
     */
    bool readXML( const QDomNode &layer_node );

    /**
     * Appends a new "maplayer" element for this layer to \a layer_node (the project's
     * "projectlayers" element) and fills it; the inverse of readXML(). File sources are
     * stored relative to projectDirectory() when writeRelativePaths() is on.
     */
    bool writeXML( QDomNode &layer_node, QDomDocument &document );

    /**
     * Directory of the project file being read or written. The project sets it before it
     * reads or writes its layers (and may clear it afterwards); readXML() and writeXML()
     * use it to resolve and to make relative paths. Empty (the default): sources are
     * read and written exactly as they stand.
     */
    static void setProjectDirectory( const QString &directory );
    static QString projectDirectory();
    //! Whether writeXML() stores file sources relative to projectDirectory() (default true).
    static void setWriteRelativePaths( bool relative );
    static bool writeRelativePaths();

    //! Sets the custom property \a key (stored in the project file).
    void setCustomProperty( const QString &key, const QVariant &value );
    //! The custom property \a key, or \a defaultValue when it is not set.
    QVariant customProperty( const QString &key, const QVariant &defaultValue = QVariant() ) const;
    void removeCustomProperty( const QString &key );
    //! Keys of all custom properties, sorted.
    QStringList customPropertyKeys() const { return mCustomProperties.keys(); }

    //! Copies the symbology of \a other, which must be compatible.
    virtual bool copySymbologySettings( const SkrMapLayer &other ) = 0;
    //! Whether \a other's symbology can be copied to this layer.
    virtual bool hasCompatibleSymbology( const SkrMapLayer &other ) const = 0;

    //! Transparency level: 0 (fully transparent) to 255 (opaque); larger values are clamped.
    void setTransparency( unsigned int transparency );
    unsigned int getTransparency() const { return mTransparencyLevel; }

    /**
     * Why the last readXML() failed before the layer's source was taken (its password
     * could not be found again); empty when it did not.
     */
    QString readError() const;

    //! Title of the last error (empty when there was none).
    virtual QString lastErrorTitle();
    //! Text of the last error (empty when there was none).
    virtual QString lastError();

    //! The layer's coordinate reference system.
    const SkrCoordinateReferenceSystem &crs() const;
    //! Deprecated: use crs().
    const SkrCoordinateReferenceSystem &srs() const { return crs(); }
    //! Sets the layer's CRS; emits layerCrsChanged() when \a emitSignal is true.
    void setCrs( const SkrCoordinateReferenceSystem &srs, bool emitSignal = true );

    //! \a name with its first letter in upper case when "/skerry/capitaliseLayerName" is on.
    static QString capitaliseLayerName( const QString &name );

    /**
     * Makes \a source, without its password, the text of the "datasource" element \a element:
     * project files keep no passwords. When one was removed the element says so (attribute
     * "passwordRemoved"), and readXML() finds the password again (see
     * SkrOgrConnectionString::restorePassword() and SkrPostgresConnections::restorePassword()).
     */
    static void setDataSourceElementText( QDomElement &element, const QString &source );

    //! Splits a layer source into its file part and the options that start at the first "|" a "key=value" follows.
    static void splitSource( const QString &source, QString &path, QString &suffix );

    /**
     * \a source (of a file provider: OGR, GDAL) as the user named it, with a file named
     * relative to the working folder made absolute: plain ("f.gpkg|layername=a"), inside an
     * open syntax ("GPKG:f.gpkg:a") or beneath a virtual file system ("/vsizip/f.zip/a.shp"),
     * each in its own form (SkrGdalGuard::resolvedIn()). What the layer then keeps and a
     * project stores names the same file from anywhere.
     */
    static QString absoluteFileSource( const QString &source );

    /**
     * Where the layer's default style lives: for a source that is a plain existing file,
     * the file's path with the extension replaced by ".sml"; otherwise the public source,
     * a key of the style database.
     */
    virtual QString styleURI();

    /**
     * Loads the default style (loadNamedStyle() of styleURI()); a style file beside the data
     * file is read as a sidecar of the source (SkrLocalFile::openSidecar()).
     */
    virtual QString loadDefaultStyle( bool &theResultFlag );

    /**
     * Loads the style \a theURI: a ".sml" file (or any existing file), else the style
     * stored for \a theURI in the style database (the user's, then the one installed
     * with the program). Returns a message; \a theResultFlag tells whether it worked.
     */
    virtual QString loadNamedStyle( const QString &theURI, bool &theResultFlag );

    //! Reads the style stored for \a theURI from the style database \a db into \a sml.
    virtual bool loadNamedStyleFromDb( const QString &db, const QString &theURI, QString &sml );

    //! Saves the current style as the default (saveNamedStyle() of styleURI()).
    virtual QString saveDefaultStyle( bool &theResultFlag );

    /**
     * Saves the current style under \a theURI: a name ending in ".sml" (any case) is
     * written as it is; an existing data file gets a ".sml" file of the same base name
     * beside it; anything else is stored in the user's style database under \a theURI.
     */
    virtual QString saveNamedStyle( const QString &theURI, bool &theResultFlag );

    //! Writes the style as an SLD document to \a theURI (through writeSld()).
    virtual QString saveSldStyle( const QString &theURI, bool &theResultFlag );
    //! Loads the style from the SLD document \a theURI (through readSld()).
    virtual QString loadSldStyle( const QString &theURI, bool &theResultFlag );
    //! Reads the symbology from an SLD "NamedLayer" node; not supported in the base class.
    virtual bool readSld( const QDomNode &node, QString &errorMessage );
    //! Writes the symbology under an SLD "NamedLayer" node; not supported in the base class.
    virtual bool writeSld( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const;

    //! Reads the symbology from \a node (a "maplayer" element or a style file's root).
    virtual bool readSymbology( const QDomNode &node, QString &errorMessage ) = 0;
    //! Writes the symbology under \a node (a "maplayer" element or a style file's root).
    virtual bool writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const = 0;

    //! The layer's undo stack (edit commands).
    SkrUndoStack *undoStack() { return mUndoStack; }

    //! Takes ownership of \a thepImage and drops the previous cache image; null just drops it.
    void setCacheImage( QImage *thepImage );
    //! The cached rendering of the layer, or null. The layer keeps it.
    QImage *cacheImage() { return mpCacheImage; }

    //! A description of the layer as HTML table rows.
    virtual QString metadata();
    //! Time of the last change of the data, when the source knows it.
    virtual QDateTime timestamp() const { return QDateTime(); }

    //! Whether the layer is drawn only between minimumScale() and maximumScale().
    bool hasScaleBasedVisibility() const { return mScaleBasedVisibility; }
    void toggleScaleBasedVisibility( bool theVisibilityFlag ) { mScaleBasedVisibility = theVisibilityFlag; }
    void setMinimumScale( float theMinScale ) { mMinScale = theMinScale; }
    float minimumScale() const { return mMinScale; }
    void setMaximumScale( float theMaxScale ) { mMaxScale = theMaxScale; }
    float maximumScale() const { return mMaxScale; }
    //! Whether the layer is to be drawn at \a scale (always, without scale-based visibility).
    bool isInScaleRange( double scale ) const;

    //! Reports that a coordinate transform got invalid input.
    virtual void invalidTransformInput();

    //! Path of the user's style database ("skerry.smldb" in the settings directory).
    static QString styleDatabaseFilePath();

  signals:
    //! Progress of drawing (current, total).
    void drawingProgress( int theProgress, int theTotalSteps );
    //! A status text for the status bar.
    void statusChanged( QString theStatus );
    //! The layer's name changed.
    void layerNameChanged();
    //! The layer's CRS changed.
    void layerCrsChanged();
    //! The layer wants the map redrawn.
    void repaintRequested();
    //! The canvas should show what has been drawn so far.
    void screenUpdateRequested();
    //! The extent of the data changed.
    void recalculateExtents();
    //! The data changed.
    void dataChanged();
    //! Older name of statusChanged(), emitted with it.
    void setStatus( QString theStatus );
    //! Older name of drawingProgress(), emitted with it.
    void setProgress( int theProgress, int theTotalSteps );

  protected:
    //! Sets the extent (subclasses, after opening the source).
    virtual void setExtent( const SkrRectangle &rect ) { mLayerExtent = rect; }
    void setValid( bool valid ) { mValid = valid; }

    //! Reads the subclass's part of the "maplayer" element; true in the base class.
    virtual bool readXml( const QDomNode &layer_node );
    //! Writes the subclass's part of the "maplayer" element; true in the base class.
    virtual bool writeXml( QDomNode &layer_node, QDomDocument &document );

    //! Replaces the custom properties by those of the "customproperties" child of \a layerNode.
    void readCustomProperties( const QDomNode &layerNode );
    //! Appends a "customproperties" element with the custom properties to \a layerNode.
    void writeCustomProperties( QDomNode &layerNode, QDomDocument &doc ) const;

    void connectNotify( const QMetaMethod &signal ) override;

    /**
     * Whether the undo stack is running one of its commands (BusyScope::UndoStackCommand).
     * A layer deleted then leaves its undo stack (and the commands in it) to the event loop,
     * because the stack goes on after the command returns: a subclass must not delete the
     * commands then, and must leave them unable to reach the layer.
     */
    bool undoStackRunning() const { return mUndoStackCommands > 0 || mUndoStack->isRunning(); }

    //! Extent of the layer, in the layer's CRS.
    SkrRectangle mLayerExtent;
    //! 0 (transparent) to 255 (opaque).
    unsigned int mTransparencyLevel = 255;
    bool mValid = false;
    QString mDataSource;
    QString mLayerName;
    QString mTitle;
    QString mAbstract;

  private:
    //! See readError().
    QString mReadError;
    //! Writes the style document of the layer; false with \a errorMessage when the symbology fails.
    bool styleDocument( QDomDocument &doc, QString &errorMessage ) const;
    //! Stores \a sml for \a theURI in the user's style database.
    bool saveNamedStyleToDb( const QString &theURI, const QString &sml, QString &message );
    /**
     * loadNamedStyle() of \a theURI; a style file there is read as a sidecar of the data file
     * \a dataFile when that is not empty, else wherever it is (the user's choice).
     */
    QString loadStyle( const QString &theURI, const QString &dataFile, bool &theResultFlag );

    static QString generateId( const QString &name );

    QString mID;
    QString mLayerOrigName;
    QString mCodeSource;
    QStringList mCodeOrigins;
    SkrMapLayer::LayerType mLayerType;
    SkrCoordinateReferenceSystem *mCRS = nullptr;

    bool mScaleBasedVisibility = false;
    float mMinScale = 0.0f;
    float mMaxScale = 100000000.0f;

    QMap<QString, QVariant> mCustomProperties;
    //! Owned; outlives the layer when the layer is deleted while the stack runs a command.
    SkrUndoStack *mUndoStack = nullptr;

    //! BusyScopes of kind UndoStackCommand (the undo stack runs on the layer's thread).
    int mUndoStackCommands = 0;
    QImage *mpCacheImage = nullptr;
};

#endif
