/*
 * Reads a project file into the layer registry and writes the registry back as one XML document,
 * along with a tree of scoped property values. A read checks the file into locals first, then
 * replaces the open project and creates its layers while that file's path and code-source settings
 * are in force. Layers that fail are kept as copies of their XML, so that write() can put them
 * back. Embedded layers are followed through other project files to their source and written as
 * references. Path and code-source settings are static state, switched and restored by scope
 * objects.
 */
#include "skrproject.h"
#include "skrsourceaccess.h"
#include "skrxmlutils.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrexception.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrpictureplace.h"
#include "skrpluginlayer.h"
#include "skrpluginlayerregistry.h"
#include "skrprojectbadlayerhandler.h"
#include "skrprojecttrust.h"
#include "skrprojectversion.h"
#include "skrpythonrunner.h"
#include "skrreplacingfile.h"

#include <QDir>
#include <QDomImplementation>
#include <QFile>
#include <QMap>
#include <QSet>

#include <cmath>
#include <limits>
#include <memory>

#if __has_include( "skrvectorlayer.h" )
#include "skrgeometry.h"
#include "skrvectorlayer.h"
#define SKR_PROJECT_HAS_VECTOR_LAYER
#endif
#if __has_include( "skrrasterlayer.h" )
#include "skrrasterlayer.h"
#define SKR_PROJECT_HAS_RASTER_LAYER
#endif

namespace
{
  const QString PROJECT_LOG_TAG = QStringLiteral( "Project" );
  const QString ROOT_TAG = QStringLiteral( "skerry" );
  const QString LAYERS_TAG = QStringLiteral( "projectlayers" );
  const QString LAYER_TAG = QStringLiteral( "maplayer" );
  const QString PROPERTIES_TAG = QStringLiteral( "properties" );
  const QString TITLE_TAG = QStringLiteral( "title" );

  //! Longest chain of projects embedding a layer from one another that is followed.
  const int MAX_EMBEDDING_DEPTH = 16;

  //! Sets the project directory (and the relative-path rule) the layers use, for its lifetime.
  class LayerPathScope
  {
    public:
      // The old values are taken in the initialisers, before the body replaces them. Scopes nest:
      // an embedded layer opens one for the other project's folder inside that of the project
      // being read, and its end brings the outer folder back.
      LayerPathScope( const QString &directory, bool writeRelative )
        : mOldDirectory( SkrMapLayer::projectDirectory() )
        , mOldWriteRelative( SkrMapLayer::writeRelativePaths() )
      {
        SkrMapLayer::setProjectDirectory( directory );
        SkrMapLayer::setWriteRelativePaths( writeRelative );
      }
      ~LayerPathScope()
      {
        SkrMapLayer::setProjectDirectory( mOldDirectory );
        SkrMapLayer::setWriteRelativePaths( mOldWriteRelative );
      }
      // A copy would restore the old values a second time, at the wrong moment.
      LayerPathScope( const LayerPathScope & ) = delete;
      LayerPathScope &operator=( const LayerPathScope & ) = delete;

    private:
      QString mOldDirectory;
      bool mOldWriteRelative;
  };

  //! The project file whose layers are being read: their code came with it.
  QString sLayerCodeSource;

  //! Sets the file the code of the layers read meanwhile comes from.
  class CodeSourceScope
  {
    public:
      // Nests like LayerPathScope: while a layer is embedded from another project, that project's
      // file stands here, and afterwards the outer one again.
      explicit CodeSourceScope( const QString &file )
        : mOld( sLayerCodeSource )
      {
        sLayerCodeSource = file;
      }
      ~CodeSourceScope() { sLayerCodeSource = mOld; }
      CodeSourceScope( const CodeSourceScope & ) = delete;
      CodeSourceScope &operator=( const CodeSourceScope & ) = delete;

    private:
      QString mOld;
  };

  bool isRelativeForm( const QString &path )
  {
    // Only these two prefixes mark a path as relative to the project. A stored "data/roads.shp"
    // does not match and is passed on unresolved, while "./data/roads.shp" is resolved.
    return path.startsWith( QLatin1String( "./" ) ) || path.startsWith( QLatin1String( "../" ) );
  }

  //! \a stored resolved against \a directory when it is in the relative form.
  QString resolvePath( const QString &stored, const QString &directory )
  {
    QString path, suffix;
    // Only the path part is resolved; the suffix that the split yields is put back unchanged
    // behind it. A null directory, as for a project without a file name, leaves the stored text
    // alone.
    SkrMapLayer::splitSource( stored, path, suffix );
    if ( directory.isEmpty() || !isRelativeForm( path ) )
      return stored;
    return SkrApplication::relativePathToAbsolutePath( path, directory ) + suffix;
  }

  QString canonicalPath( const QString &path )
  {
    // QFileInfo gives an empty canonical path for a file that does not exist, and the callers rely
    // on that: an empty result means no such file. Links are followed, so two names of one file
    // compare equal.
    return path.isEmpty() ? QString() : QFileInfo( path ).canonicalFilePath();
  }

  //! The element of a layer that names a file its code came from (SkrMapLayer::codeOrigins()).
  const QString CODE_ORIGIN_TAG = QStringLiteral( "codeorigin" );

  //! The attribute of a memory layer's element: how many features it had, which the project does not keep.
  const QString UNSAVED_FEATURES_ATTRIBUTE = QStringLiteral( "unsavedfeatures" );

  /**
   * The files the code of \a layer came from that its element in the project \a projectFile
   * keeps: those of its code sources that are not that project and were not trusted when
   * it was written. Code from a trusted file becomes the project's own.
   */
  QStringList untrustedCodeOrigins( const SkrMapLayer *layer, const QString &projectFile )
  {
    QStringList origins;
    const QString project = canonicalPath( projectFile );
    for ( const QString &file : layer->codeSources() )
    {
      // Skipped are empty names, repeats, the project itself (compared by canonical path, so that
      // a link to it counts as the same file) and files trusted at this moment. Without a project
      // file the second comparison is left out, as two empty paths would otherwise match.
      if ( file.isEmpty() || origins.contains( file ) || ( !project.isEmpty() && canonicalPath( file ) == project )
           || SkrPythonRunner::isTrusted( file ) )
        continue;
      origins << file;
    }
    return origins;
  }

  //! The id a "maplayer" element stands for (an "id" child, or the attribute of an embedded reference).
  QString layerElementId( const QDomElement &element )
  {
    // write() gives an embedded reference its id as an attribute, whereas a layer's own element
    // holds it in a child. Without this distinction a reference would seem to have no id.
    if ( element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
      return element.attribute( QStringLiteral( "id" ) );
    return element.firstChildElement( QStringLiteral( "id" ) ).text().trimmed();
  }

  //! The "maplayer" element for the layer \a layerId in \a doc, or a null element.
  QDomElement findLayerElement( const QDomDocument &doc, const QString &layerId )
  {
    // The search covers the direct children of the layers element and stops at the first match, so
    // a repeated id yields the earlier element.
    const QDomElement layers = doc.documentElement().firstChildElement( LAYERS_TAG );
    for ( QDomElement e = layers.firstChildElement( LAYER_TAG ); !e.isNull(); e = e.nextSiblingElement( LAYER_TAG ) )
    {
      if ( layerElementId( e ) == layerId )
        return e;
    }
    return QDomElement();
  }

  // A factory makes an empty layer that the caller owns, or returns null with error set. The
  // content is read later, by addLayer().
  typedef SkrMapLayer *( *LayerFactory )( const QDomElement &element, QString &error );

#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  SkrMapLayer *createVectorLayer( const QDomElement &, QString & )
  {
    return new SkrVectorLayer();
  }
#endif

#ifdef SKR_PROJECT_HAS_RASTER_LAYER
  SkrMapLayer *createRasterLayer( const QDomElement &, QString & )
  {
    return new SkrRasterLayer();
  }
#endif

  SkrMapLayer *createPluginLayer( const QDomElement &element, QString &error )
  {
    // The type name comes from the "name" attribute, which write() sets from pluginLayerType();
    // without it the registry could not be asked for the right kind.
    const QString typeName = element.attribute( QStringLiteral( "name" ) );
    SkrMapLayer *layer = SkrPluginLayerRegistry::instance()->createLayer( typeName );
    if ( !layer )
      error = QObject::tr( "The plugin layer type \"%1\" is not available." ).arg( typeName );
    return layer;
  }

  //! The layer kinds a project can hold, by the "type" attribute of "maplayer".
  const QMap<QString, LayerFactory> &layerFactories()
  {
    // The entries depend on the layer headers found at compile time. createLayer() reports a
    // vector or raster type missing here differently from an unknown one.
    static const QMap<QString, LayerFactory> sFactories
    {
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
      { QStringLiteral( "vector" ), &createVectorLayer },
#endif
#ifdef SKR_PROJECT_HAS_RASTER_LAYER
      { QStringLiteral( "raster" ), &createRasterLayer },
#endif
      { QStringLiteral( "plugin" ), &createPluginLayer },
    };
    return sFactories;
  }
}

#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
namespace
{
  /**
   * The polygons of the project's avoid-intersections layers that meet \a extent (in
   * \a crs), transformed into \a crs: what SkrGeometry::avoidIntersections() removes.
   */
  bool projectAvoidIntersectionsObstacles( const SkrRectangle &extent, const SkrCoordinateReferenceSystem &crs,
      const QMap<QString, QSet<SkrFeatureId> > &ignoreFeatures, QList<SkrGeometry> &obstacles )
  {
    obstacles.clear();
    const QStringList layerIds = SkrProject::instance()->readListEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/AvoidIntersectionsList" ) );
    for ( const QString &id : layerIds )
    {
      SkrVectorLayer *layer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
      // An id in the list may belong to a layer since removed, to another kind of layer or to
      // lines and points; such entries are passed over without an error.
      if ( !layer || layer->geometryType() != Skerry::Polygon )
        continue;
      const QSet<SkrFeatureId> ignore = ignoreFeatures.value( id );
      try
      {
        std::unique_ptr<SkrCoordinateTransform> ct;
        // A transform is made only if both systems are valid and differ. Otherwise ct stays null,
        // and the extent and the geometries are used with their coordinates unchanged.
        if ( crs.isValid() && layer->crs().isValid() && crs != layer->crs() )
          ct.reset( new SkrCoordinateTransform( layer->crs(), crs ) );
        // The transform leads from the layer's system to crs, so the extent, given in crs, has to
        // go the reverse way before the layer can be searched with it.
        const SkrRectangle layerExtent = ct ? ct->transform( extent, SkrCoordinateTransform::ReverseTransform ) : extent;
        layer->select( SkrAttributeList(), layerExtent, true, true );
        SkrFeature f;
        while ( layer->nextFeature( f ) )
        {
          if ( ignore.contains( f.id() ) || !f.geometry() || f.geometry()->isNull() )
            continue;
          // The transform works on a copy taken from the feature, since f is filled anew by the
          // next turn of the loop.
          SkrGeometry g( *f.geometry() );
          if ( ct )
            g.transform( *ct );
          obstacles << g;
        }
      }
      catch ( SkrCsException &e )
      {
        SkrLogger::warning( QStringLiteral( "Polygons of layer %1 could not be transformed for intersection removal: %2" ).arg( layer->name(), e.what() ) );
        // Obstacles gathered from earlier layers are dropped too, so that a caller does not take a
        // partial list for the whole.
        obstacles.clear();
        return false;
      }
    }
    return true;
  }
}
#endif

SkrProject *SkrProject::instance()
{
  // Made at the first call and destroyed at process exit. C++ guarantees that threads calling at
  // the same time get one fully constructed object.
  static SkrProject sProject;
  return &sProject;
}

SkrProject::SkrProject()
  : mProperties( PROPERTIES_TAG )
  , mBadLayerHandler( new SkrProjectBadLayerDefaultHandler() )
{
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  // new polygons keep clear of the layers this project lists
  SkrGeometry::setAvoidIntersectionsSource( &projectAvoidIntersectionsObstacles );
#endif
  // Forget the embedding of layers that leave the registry.
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersWillBeRemoved, this, [this]( const QStringList &ids )
  {
    for ( const QString &id : ids )
      mEmbeddedLayers.remove( id );
  } );
}

SkrProject::~SkrProject()
{
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  // The installed function calls SkrProject::instance(), so it has to be taken out before this
  // object is gone.
  SkrGeometry::setAvoidIntersectionsSource( nullptr );
#endif
  delete mBadLayerHandler;
}

void SkrProject::title( const QString &title )
{
  // QString treats a null and an empty string as equal, so the null state is compared as well:
  // going from no title to an empty one counts as a change.
  if ( title == mTitle && title.isNull() == mTitle.isNull() )
    return;
  mTitle = title;
  dirty( true );
}

void SkrProject::dirty( bool b )
{
  mDirty = b;
}

void SkrProject::setFileName( const QString &name )
{
  // Setting the same name again does not mark the project as changed.
  if ( name == mFileName )
    return;
  mFileName = name;
  dirty( true );
}

void SkrProject::clear()
{
  // Only the project's own records are reset; the registry keeps its layers. Because mReadLayers
  // is emptied here as well, a caller that wants the old layers gone must call removeReadLayers()
  // before this.
  mTitle.clear();
  mFileName.clear();
  mProperties.clear();
  mEmbeddedLayers.clear();
  mBadLayers.clear();
  mBadLayerReasons.clear();
  mLayersAwaitingTrust.clear();
  mLayersWithoutFeatures.clear();
  mPicturesAwaitingTrust.clear();
  mReadLayers.clear();
  mErrorMessage.clear();
  mDirty = false;
}

void SkrProject::removeReadLayers()
{
  // The ids are collected first and removed in one call, after mReadLayers has been emptied.
  // Receivers of the registry's removal signals thus do not meet a list with entries that are
  // about to go.
  QStringList ids;
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  for ( const QPointer<SkrMapLayer> &layer : qAsConst( mReadLayers ) )
  {
    // only the very layer read: one removed since, or another under its id, is not the project's
    if ( layer && registry->mapLayer( layer->id() ) == layer.data() && !ids.contains( layer->id() ) )
      ids << layer->id();
  }
  mReadLayers.clear();
  if ( !ids.isEmpty() )
    registry->removeMapLayers( ids );
}

int SkrProject::badLayerIndex( const QString &id ) const
{
  for ( int i = 0; i < mBadLayers.size(); ++i )
  {
    if ( mBadLayers.at( i ).first == id )
      return i;
  }
  return -1;
}

void SkrProject::keepBadLayer( const QString &id, const QDomElement &element )
{
  // a copy in a document of its own: whatever a bad-layer handler does to the project
  // document's nodes, the layer is written back as it was read
  QDomDocument copy;
  copy.appendChild( copy.importNode( element, true ) );
  // An id already kept has its element replaced in place, so there is one entry for each id and
  // its position in the list does not change.
  const int index = badLayerIndex( id );
  if ( index >= 0 )
    mBadLayers[index].second = copy;
  else
    mBadLayers << qMakePair( id, copy );
}

bool SkrProject::isLayerAwaitingTrust( const QString &id ) const
{
  // Both lists have to agree. A layer repaired or removed later leaves mBadLayers while its id
  // remains in mLayersAwaitingTrust, and then it no longer waits.
  return mLayersAwaitingTrust.contains( id ) && badLayerIndex( id ) >= 0;
}

QStringList SkrProject::layersAwaitingTrust() const
{
  QStringList ids;
  for ( const QPair<QString, QDomDocument> &bad : mBadLayers )
  {
    if ( mLayersAwaitingTrust.contains( bad.first ) )
      ids << bad.first;
  }
  return ids;
}

bool SkrProject::isTrusted() const
{
  // A project without a file name has no file to judge and yields true. Otherwise the absolute
  // path is asked about, so the answer does not hang on how the name was given.
  return mFileName.isEmpty() || SkrPythonRunner::isTrusted( QFileInfo( mFileName ).absoluteFilePath() );
}

bool SkrProject::setTrusted( bool trusted )
{
  return !mFileName.isEmpty() && SkrProjectTrust::setTrusted( mFileName, trusted );
}

QStringList SkrProject::badLayerIds() const
{
  QStringList ids;
  for ( const QPair<QString, QDomDocument> &bad : mBadLayers )
    ids << bad.first;
  return ids;
}

QDomElement SkrProject::badLayerElement( const QString &id ) const
{
  const int index = badLayerIndex( id );
  if ( index < 0 )
    return QDomElement();
  // The caller gets a separate copy: editing it does not change what write() puts into the file.
  // An edited element takes effect through replaceBadLayer().
  QDomDocument copy;
  copy.appendChild( copy.importNode( mBadLayers.at( index ).second.documentElement(), true ) );
  return copy.documentElement();
}

QString SkrProject::badLayerName( const QString &id ) const
{
  const int index = badLayerIndex( id );
  if ( index < 0 )
    return QString();
  const QDomElement element = mBadLayers.at( index ).second.documentElement();
  const QString name = element.firstChildElement( QStringLiteral( "layername" ) ).text();
  // A layer without a name is shown by its id, so that messages can still tell which one is meant.
  return name.isEmpty() ? id : name;
}

bool SkrProject::removeBadLayer( const QString &id )
{
  const int index = badLayerIndex( id );
  if ( index < 0 )
    return false;
  // With its copy gone, the layer is left out of the next write().
  mBadLayers.removeAt( index );
  dirty( true );
  return true;
}

bool SkrProject::replaceBadLayer( const QString &id, const QDomElement &element )
{
  // Only an id already in the list can be replaced, and the new element has to be a layer element.
  // Nothing is loaded here: the element is kept for the next write(), while read() with a layer
  // node makes the actual layer.
  if ( badLayerIndex( id ) < 0 || element.isNull() || element.tagName() != LAYER_TAG )
    return false;
  keepBadLayer( id, element );
  dirty( true );
  return true;
}

QString SkrProject::projectDirectory() const
{
  if ( mFileName.isEmpty() )
    return QString();
  return projectFolderOf( mFileName );
}

QString SkrProject::projectFolderOf( const QString &file )
{
  // the folder of the file a link leads to: the file trust is judged on, and the one a write
  // through the link replaces; never the folder the link sits in
  const QFileInfo info( file );
  // Empty when the file does not exist yet, which leads to the second half, where only the folder
  // is resolved.
  const QString canonical = info.canonicalFilePath();
  if ( !canonical.isEmpty() )
    return QFileInfo( canonical ).absolutePath();
  // a file yet to be written: its folder, links followed alike
  const QString folder = QFileInfo( info.absolutePath() ).canonicalFilePath();
  // If the folder does not exist either, its absolute path is returned with links unresolved.
  return folder.isEmpty() ? info.absolutePath() : folder;
}

void SkrProject::reportLayerProblem( const QString &text )
{
  SkrMessageLog::logMessage( text, PROJECT_LOG_TAG, SkrMessageLog::WARNING );
}

bool SkrProject::loadDocument( const QString &path, QDomDocument &doc, QString &error )
{
  const QFileInfo info( path );
  if ( !info.exists() )
  {
    error = tr( "The project file %1 does not exist." ).arg( path );
    return false;
  }
  // no devices, pipes or directories: they may never end
  if ( !info.isFile() )
  {
    error = tr( "%1 is not a regular file." ).arg( path );
    return false;
  }
  // one too large for this machine is refused before it is read
  QString tooLarge;
  if ( !SkrXmlUtils::fitsInMemory( info.size(), &tooLarge ) )
  {
    error = tr( "The project file %1 cannot be read: %2" ).arg( path, tooLarge );
    return false;
  }

  // opened as data: a name swapped for a pipe since the look above is not waited on
  QFile file;
  QString why;
  if ( !SkrLocalFile::open( path, file, &why ) )
  {
    error = tr( "Unable to open %1: %2" ).arg( path, why );
    return false;
  }

  QString parseError;
  int line = 0, column = 0;
  QDomDocument parsed( QStringLiteral( "skerry" ) );
  // Parsed into a local document, which reaches doc only at the end: on a failure the caller's
  // document keeps what it had.
  if ( !SkrXmlUtils::setContent( parsed, &file, false, &parseError, &line, &column ) )
  {
    // no place in the document: it was not refused for what it says (the memory it needs)
    error = line > 0 ? tr( "%1 is not a valid XML document: %2 at line %3 column %4" ).arg( path, parseError ).arg( line ).arg( column )
            : tr( "The project file %1 cannot be read: %2" ).arg( path, parseError );
    return false;
  }

  const QDomElement root = parsed.documentElement();
  if ( root.tagName() != ROOT_TAG )
  {
    error = tr( "%1 is not a project file: its root element is \"%2\" instead of \"%3\"." ).arg( path, root.tagName(), ROOT_TAG );
    return false;
  }

  doc = parsed;
  return true;
}

bool SkrProject::findEmbeddingCycle( const QDomDocument &doc, const QString &path, QString &error ) const
{
  // Follows each embedded reference from project to project until it meets a real layer, a missing
  // file or a file already on the way. Example: A takes a layer from B and B takes it from A. The
  // chain begins as A, B is appended, and the next step finds A again at depth 1, which is
  // reported as a cycle.
  const QString start = canonicalPath( path );
  const QString startDir = projectFolderOf( path );
  // Projects already opened, by canonical path, so that many layers embedded from one file cost
  // one parse. A file that failed to load is kept as a null document and not tried again.
  QHash<QString, QDomDocument> documents;

  const QDomElement layers = doc.documentElement().firstChildElement( LAYERS_TAG );
  for ( QDomElement e = layers.firstChildElement( LAYER_TAG ); !e.isNull(); e = e.nextSiblingElement( LAYER_TAG ) )
  {
    if ( e.attribute( QStringLiteral( "embedded" ) ) != QLatin1String( "1" ) )
      continue;

    const QString layerId = e.attribute( QStringLiteral( "id" ) );
    // Each reference starts a chain of its own: two layers taken from the same project are no
    // cycle.
    QStringList chain { start };
    QString next = resolvePath( e.attribute( QStringLiteral( "project" ) ), startDir );
    for ( int depth = 0;; ++depth )
    {
      const QString current = canonicalPath( next );
      if ( current.isEmpty() )
        break; // a missing file: the layer will fail on its own
      if ( chain.contains( current ) )
      {
        // Depth 0 is the file named by the project itself, so a match there is a direct
        // self-reference and gets the simpler message.
        if ( current == start && depth == 0 )
          error = tr( "The project %1 embeds layers from itself." ).arg( path );
        else
          error = tr( "The project %1 embeds layers through a cycle of projects: %2" ).arg( path, ( chain << current ).join( QStringLiteral( " -> " ) ) );
        return true;
      }
      // Depth counts from 0, so sixteen other projects are followed and the seventeenth is
      // refused. createEmbeddedLayer() keeps the same limit by the size of its visited list, which
      // starts with the project's own file.
      if ( depth >= MAX_EMBEDDING_DEPTH )
      {
        error = tr( "The project %1 embeds layers through more than %2 projects." ).arg( path ).arg( MAX_EMBEDDING_DEPTH );
        return true;
      }
      chain << current;

      if ( !documents.contains( current ) )
      {
        QDomDocument other;
        QString ignored;
        // A project that cannot be read is no cycle. The chain ends there without an error, and
        // the layer reports its own failure when it is embedded.
        if ( !loadDocument( current, other, ignored ) )
          other = QDomDocument();
        documents.insert( current, other );
      }
      const QDomDocument other = documents.value( current );
      if ( other.isNull() )
        break;
      const QDomElement element = findLayerElement( other, layerId );
      // The chain ends at an ordinary layer element, the source, or where the other project does
      // not have the layer at all.
      if ( element.isNull() || element.attribute( QStringLiteral( "embedded" ) ) != QLatin1String( "1" ) )
        break;
      // A relative reference counts from the folder of the project that holds it, not from the one
      // that is being opened.
      next = resolvePath( element.attribute( QStringLiteral( "project" ) ), QFileInfo( current ).absolutePath() );
    }
  }
  return false;
}

bool SkrProject::read()
{
  if ( mFileName.isEmpty() )
  {
    mErrorMessage = tr( "The project has no file name to read from." );
    return false;
  }
  return read( QFileInfo( mFileName ) );
}

bool SkrProject::read( const QFileInfo &file )
{
  const QString path = file.filePath();
  // Refuses a read started from within another, for example by a receiver of layerLoaded() or by
  // the bad-layer handler, which would clear the project while its layers are still being added.
  if ( mReading )
  {
    mErrorMessage = tr( "A project file is already being read; %1 was not read." ).arg( path );
    return false;
  }
  if ( path.isEmpty() )
  {
    mErrorMessage = tr( "No project file was given." );
    return false;
  }

  // Everything is checked before the open project is touched.
  QDomDocument doc;
  QString error;
  // The cycle check runs only on a document that loaded. Either failure returns before a field
  // other than the error message has changed.
  if ( !loadDocument( path, doc, error ) || findEmbeddingCycle( doc, path, error ) )
  {
    mErrorMessage = error;
    SkrDebugLevel( error, 1 );
    return false;
  }

  const QDomElement root = doc.documentElement();
  SkrProjectProperty properties( PROPERTIES_TAG );
  QStringList warnings;
  const QDomElement propertiesElement = root.firstChildElement( PROPERTIES_TAG );
  // Read into a local tree, which replaces mProperties only once the old project has been cleared.
  if ( !propertiesElement.isNull() )
    properties.readXml( propertiesElement, &warnings );

  const QDomElement titleElement = root.firstChildElement( TITLE_TAG );
  // A file without a title element falls back to the root's "projectname" attribute; write()
  // stores the title in both places.
  const QString title = titleElement.isNull() ? root.attribute( QStringLiteral( "projectname" ) ) : titleElement.text();

  // The file is a project: it replaces the open one.
  struct ReadingFlag
  {
    // Clears the flag on destruction, so that it also ends when an exception leaves the read.
    bool &flag;
    explicit ReadingFlag( bool &f ) : flag( f ) { flag = true; }
    ~ReadingFlag() { flag = false; }
  };
  std::unique_ptr<ReadingFlag> reading( new ReadingFlag( mReading ) );
  // the pictures refused from here on wait for the trust of the project (or of one it embeds from)
  const int pictureRefusalsBefore = SkrPicturePlace::refusalCount();
  // the layers of the project read before go with it (read again, they come back from the file)
  removeReadLayers();
  // The order matters: clear() empties mReadLayers, so the layers are removed before it. It also
  // empties name, title and properties, so the new ones are set after it, and before the layers
  // are read, because projectDirectory() and writesAbsolutePaths() depend on them.
  clear();
  mFileName = path;
  mTitle = title;
  mProperties = properties;
  for ( const QString &warning : qAsConst( warnings ) )
    reportLayerProblem( tr( "%1: %2" ).arg( path, warning ) );

  const QString versionText = root.attribute( QStringLiteral( "version" ) );
  const SkrProjectVersion fileVersion( versionText );
  const SkrProjectVersion thisVersion( QString::fromLatin1( Skerry::SKERRY_VERSION ) );
  // A newer file is read all the same, with a warning in the log. An older one is announced by a
  // signal, which carries the version as the file states it or, if it states none, the text of the
  // parsed version.
  if ( fileVersion > thisVersion )
  {
    SkrMessageLog::logMessage( tr( "The project %1 was saved by the newer version %2 (this is %3); parts of it may not be read." )
                               .arg( path, versionText, thisVersion.text() ), PROJECT_LOG_TAG, SkrMessageLog::WARNING );
  }
  else if ( fileVersion < thisVersion )
  {
    emit oldProjectVersionWarning( versionText.isEmpty() ? fileVersion.text() : versionText );
  }

  QList<QDomNode> brokenNodes;
  {
    LayerPathScope scope( projectDirectory(), !writesAbsolutePaths() );
    const CodeSourceScope codeScope( QFileInfo( path ).absoluteFilePath() );
    // the sources the project names open with the drivers its trust allows (repairs included)
    const SkrSourceAccess::NamedByFile namedBy( QFileInfo( path ).absoluteFilePath() );
    readLayers( doc, brokenNodes );

    if ( !brokenNodes.isEmpty() )
    {
      SkrDebugLevel( QStringLiteral( "%1 layers of %2 could not be loaded" ).arg( brokenNodes.size() ).arg( path ), 1 );
      // Runs while the scopes above are in force, so a repaired layer resolves its paths like the
      // others. A handler can repair through read() with a layer node, which does not test
      // mReading; reading a whole file is refused here.
      mBadLayerHandler->handleBadLayers( brokenNodes, doc );
    }
  }

  // Ended by hand, because the flag should not cover the signal below; the layers are complete at
  // this point.
  reading.reset();
  {
    // what the other parts read from the project (composers, annotations) is named by it too
    const SkrSourceAccess::NamedByFile namedBy( QFileInfo( path ).absoluteFilePath() );
    emit readProject( doc );
  }

  // Taken after the signal, so that pictures refused while its receivers read their own parts are
  // included.
  mPicturesAwaitingTrust = SkrPicturePlace::refusedSince( pictureRefusalsBefore );
  // Embedded layers that failed have left their text in mErrorMessage, and loading may have marked
  // the project as changed. Both are reset, since the project now matches its file; the message is
  // built anew below.
  mErrorMessage.clear();
  mDirty = false;
  // what waits for the trust is no layer lost: said where a caller looks, not dropped in silence
  const QStringList waiting = layersAwaitingTrust();
  QStringList parts;
  if ( !waiting.isEmpty() )
  {
    QStringList names;
    for ( const QString &id : waiting )
      names << badLayerName( id );
    parts << ( waiting.size() == 1
               ? tr( "The layer %1 of the project %2 waits for the project's trust and was left out." ).arg( names.first(), path )
               : tr( "%1 layers of the project %2 wait for the project's trust and were left out: %3." )
               .arg( waiting.size() ).arg( path, names.join( QStringLiteral( ", " ) ) ) );
  }
  if ( !mPicturesAwaitingTrust.isEmpty() )
  {
    parts << ( mPicturesAwaitingTrust.size() == 1
               ? tr( "The picture %1, which the project %2 names outside its folder, waits for the project's trust and was left out." )
               .arg( mPicturesAwaitingTrust.first(), path )
               : tr( "%1 pictures, which the project %2 names outside its folder, wait for the project's trust and were left out: %3." )
               .arg( mPicturesAwaitingTrust.size() ).arg( path, mPicturesAwaitingTrust.join( QStringLiteral( ", " ) ) ) );
  }
  if ( !parts.isEmpty() )
    parts << tr( "Trust the project (the trust bar of the window, --trust of the snapshot mode, setTrusted() in Python) and read it again." );
  if ( !mLayersWithoutFeatures.isEmpty() )
    parts << tr( "The memory layer(s) %1 of the project %2 had features when it was saved; a memory layer's features are not saved in a project: "
                 "they were read without them." ).arg( mLayersWithoutFeatures.join( QStringLiteral( ", " ) ), path );
  // Logged before the loop below adds the other failures, which went to the log when they happened
  // and would appear there twice.
  if ( !parts.isEmpty() )
    SkrMessageLog::logMessage( parts.join( QLatin1Char( ' ' ) ), PROJECT_LOG_TAG, SkrMessageLog::WARNING );
  // every other layer that did not load, with the reason (the log had it as it failed)
  for ( const auto &bad : qAsConst( mBadLayers ) )
  {
    if ( waiting.contains( bad.first ) )
      continue;
    const QString reason = mBadLayerReasons.value( bad.first );
    parts << ( reason.isEmpty() ? tr( "The layer %1 of the project %2 could not be loaded." ).arg( badLayerName( bad.first ), path )
               : tr( "The layer %1 of the project %2 could not be loaded: %3" ).arg( badLayerName( bad.first ), path, reason ) );
  }
  // The result is true even if layers were left out: it says that the file has replaced the open
  // project. A caller has to look at the error message to learn of missing layers.
  mErrorMessage = parts.join( QLatin1Char( ' ' ) );
  return true;
}

void SkrProject::readLayers( const QDomDocument &doc, QList<QDomNode> &brokenNodes )
{
  // a receiver of the registry's signals may remove the layers read so far: they are
  // deleted once the reading is done with them
  const SkrBusyObjects::Hold reading;
  QList<QDomElement> elements;
  const QDomElement layers = doc.documentElement().firstChildElement( LAYERS_TAG );
  for ( QDomElement e = layers.firstChildElement( LAYER_TAG ); !e.isNull(); e = e.nextSiblingElement( LAYER_TAG ) )
    elements << e;

  const int count = elements.size();
  // Receivers get the total with a count of 0 before the first layer. After that the count rises
  // by one for each element, whether it loaded or not, and so ends at the total.
  emit layerLoaded( 0, count );

  QList<QPair<SkrVectorLayer *, QDomElement> > vectorLayers;
  const QString self = canonicalPath( mFileName );
  for ( int i = 0; i < count; ++i )
  {
    const QDomElement &element = elements.at( i );
    if ( element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
    {
      const int brokenBefore = brokenNodes.size();
      QStringList visited;
      // Starting the list with the project's own file makes a reference that leads back to it fail
      // as a cycle.
      if ( !self.isEmpty() )
        visited << self;
      const QString layerId = element.attribute( QStringLiteral( "id" ) );
      const QString projectPath = readPath( element.attribute( QStringLiteral( "project" ) ) );
      if ( !createEmbeddedLayer( layerId, projectPath, brokenNodes, vectorLayers, true, visited ) )
      {
        mBadLayerReasons.insert( layerId, mErrorMessage );
        reportLayerProblem( mErrorMessage );
        // A failure inside addLayer() has already appended the other project's element. The
        // reference is added only when the list has not grown, as after a missing file, so that a
        // layer is not handed to the handler twice.
        if ( brokenNodes.size() == brokenBefore )
          brokenNodes << element;
        // What is kept is the reference from this project, not the element of the other one, so
        // the layer is written back as embedded.
        keepBadLayer( layerId, element );
      }
    }
    else if ( !addLayer( element, brokenNodes, vectorLayers ) )
    {
      // an element without an id is kept all the same, under a key of its own
      const QString id = layerElementId( element );
      // The key is the position counted from 1: the third element, with i at 2, is kept as "#3".
      keepBadLayer( id.isEmpty() ? QStringLiteral( "#%1" ).arg( i + 1 ) : id, element );
    }
    emit layerLoaded( i + 1, count );
  }

  // Joins can only be resolved once every layer they refer to is loaded.
  resolveJoins( vectorLayers, 0 );
}

void SkrProject::resolveJoins( const QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayers, int from )
{
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  const QList<SkrMapLayer *> registered = SkrMapLayerRegistry::instance()->mapLayers().values();
  // Receivers of the registry's signals may have removed layers from the list meanwhile. The
  // pointers are compared with the registered ones before they are used, and those not found are
  // skipped.
  const QSet<SkrMapLayer *> alive( registered.begin(), registered.end() );
  // Entries before from belong to an earlier call and are not prepared again; a negative start
  // counts as 0.
  for ( int i = qMax( 0, from ); i < vectorLayers.size(); ++i )
  {
    SkrVectorLayer *layer = vectorLayers.at( i ).first;
    if ( !alive.contains( layer ) )
      continue;
    layer->createJoinCaches();
    // Called after the join caches are made, in that order for each layer.
    layer->updateFieldMap();
  }
#else
  Q_UNUSED( vectorLayers )
  Q_UNUSED( from )
#endif
}

SkrMapLayer *SkrProject::createLayer( const QDomElement &element, QString &error )
{
  const QString type = element.attribute( QStringLiteral( "type" ) );
  const QMap<QString, LayerFactory> &factories = layerFactories();
  auto it = factories.constFind( type );
  if ( it == factories.constEnd() )
  {
    // These two are known types whose class was not compiled in, so the message blames the build
    // and not the file.
    if ( type == QLatin1String( "vector" ) || type == QLatin1String( "raster" ) )
      error = tr( "Layers of the type \"%1\" cannot be read by this build." ).arg( type );
    else
      error = tr( "Unknown layer type \"%1\"." ).arg( type );
    return nullptr;
  }
  return ( *it )( element, error );
}

bool SkrProject::addLayer( const QDomElement &element, QList<QDomNode> &brokenNodes,
                           QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList )
{
  const QString name = element.firstChildElement( QStringLiteral( "layername" ) ).text();
  // a layer whose source was refused for its format waits for the trust of the project
  const int trustRefusalsBefore = SkrSourceAccess::trustRefusalCount();
  const auto noteLeftOut = [&]
  {
    const QString id = layerElementId( element );
    // The refusal count was taken before the layer was made. If it has risen since, a source was
    // refused for lack of trust while this layer was read, and the layer is noted as waiting. An
    // element without an id cannot be noted, as the id is the key.
    if ( SkrSourceAccess::trustRefusalCount() > trustRefusalsBefore && !id.isEmpty() && !mLayersAwaitingTrust.contains( id ) )
      mLayersAwaitingTrust << id;
    brokenNodes << element;
  };
  QString error;
  SkrMapLayer *layer = createLayer( element, error );
  if ( !layer )
  {
    mBadLayerReasons.insert( layerElementId( element ), error );
    reportLayerProblem( tr( "Layer %1: %2" ).arg( name, error ) );
    noteLeftOut();
    return false;
  }

  bool ok = false;
  try
  {
    // An exception counts as a failed read and its text becomes the reason. Caught here, it costs
    // the project one layer and not the whole read.
    ok = layer->readXML( element );
  }
  catch ( const SkrException &e )
  {
    error = e.what();
    ok = false;
  }

  // Set for each layer made here, from the file whose scope is in force: the project being read,
  // or the project an embedded layer comes from.
  layer->setCodeSource( sLayerCodeSource );
  // code the project took in from files not trusted then keeps their trust
  QStringList origins;
  for ( QDomElement origin = element.firstChildElement( CODE_ORIGIN_TAG ); !origin.isNull(); origin = origin.nextSiblingElement( CODE_ORIGIN_TAG ) )
  {
    // Origins are resolved against the folder of the current LayerPathScope, which for an embedded
    // layer is the folder of the other project.
    const QString file = resolvePath( origin.text(), SkrMapLayer::projectDirectory() );
    if ( !file.isEmpty() )
      origins << file;
  }
  layer->setCodeOrigins( origins );
  if ( !ok || !layer->isValid() )
  {
    // The most specific text wins: the exception's, then the layer's read error, then its last
    // error. It is copied here because the layer is deleted a few lines below.
    const QString reason = !error.isEmpty() ? error : ( !layer->readError().isEmpty() ? layer->readError() : layer->lastError() );
    mBadLayerReasons.insert( layerElementId( element ), reason );
    reportLayerProblem( reason.isEmpty() ? tr( "Layer %1 could not be loaded." ).arg( name )
                        : tr( "Layer %1 could not be loaded: %2" ).arg( name, reason ) );
    // The layer has not reached the registry yet, so this method still owns it.
    delete layer;
    noteLeftOut();
    return false;
  }

  // Taken before the layer is handed over, for the message in case the registry does not accept
  // it.
  const QString id = layer->id();
  // An empty result has two meanings: the layer was refused, or it was added and then removed by a
  // receiver. Only a refused one is still owned here and deleted below; deleting the other would
  // free it twice.
  if ( SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer ).isEmpty() )
  {
    if ( SkrBusyObjects::isDeletionPending( layer ) )
    {
      // added, and removed by a receiver of the registry's signals (a plugin's choice): the
      // registry deletes it once the reading is done with it
      return true;
    }
    reportLayerProblem( tr( "Layer %1 was not added: a layer with the id %2 is already loaded." ).arg( name, id ) );
    delete layer;
    brokenNodes << element;
    return false;
  }

  // Remembered for removeReadLayers(). Embedded and repaired layers pass through here as well, so
  // they also go with the project.
  mReadLayers << layer;
  // A missing attribute converts to 0, so layers written without the mark are passed over.
  if ( element.attribute( UNSAVED_FEATURES_ATTRIBUTE ).toLongLong() > 0 )
    mLayersWithoutFeatures << name;
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  if ( SkrVectorLayer *vectorLayer = qobject_cast<SkrVectorLayer *>( layer ) )
    vectorLayerList << qMakePair( vectorLayer, element );
#else
  Q_UNUSED( vectorLayerList )
#endif
  return true;
}

bool SkrProject::read( QDomNode &layerNode )
{
  // Loads one layer element into the open project, in general one that failed earlier. The scopes
  // set up here are those of a full read, so relative paths resolve alike.
  const QDomElement element = layerNode.toElement();
  if ( element.isNull() || element.tagName() != LAYER_TAG )
  {
    mErrorMessage = tr( "The node is not a layer element (\"%1\")." ).arg( LAYER_TAG );
    return false;
  }

  const SkrBusyObjects::Hold reading;
  LayerPathScope scope( projectDirectory(), !writesAbsolutePaths() );
  // a layer element of the project: its source is the project's
  const SkrSourceAccess::NamedByFile namedBy( mFileName.isEmpty() ? QString() : QFileInfo( mFileName ).absoluteFilePath() );
  QList<QDomNode> brokenNodes;
  QList<QPair<SkrVectorLayer *, QDomElement> > vectorLayers;
  const QString id = layerElementId( element );
  if ( element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
  {
    // This overload starts the cycle check with the project's own file and prepares the joins
    // itself, which is why resolveJoins() is called only in the other branch.
    if ( !createEmbeddedLayer( element.attribute( QStringLiteral( "id" ) ), readPath( element.attribute( QStringLiteral( "project" ) ) ),
                               brokenNodes, vectorLayers, true ) )
      return false;
  }
  else
  {
    if ( !addLayer( element, brokenNodes, vectorLayers ) )
    {
      const QString name = element.firstChildElement( QStringLiteral( "layername" ) ).text();
      const QString reason = mBadLayerReasons.value( id );
      mErrorMessage = reason.isEmpty() ? tr( "The layer %1 could not be loaded." ).arg( name ) : tr( "The layer %1 could not be loaded: %2" ).arg( name, reason );
      return false;
    }
    resolveJoins( vectorLayers, 0 );
  }
  // repaired: from now on the registry's layer is written
  const int bad = badLayerIndex( id );
  // Without this the layer would stay listed as bad, and its old element would be written again
  // once the registry no longer held the layer.
  if ( bad >= 0 )
    mBadLayers.removeAt( bad );
  mBadLayerReasons.remove( id );
  return true;
}

bool SkrProject::createEmbeddedLayer( const QString &layerId, const QString &projectFilePath, QList<QDomNode> &brokenNodes,
                                      QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList, bool saveFlag )
{
  QStringList visited;
  const QString self = canonicalPath( mFileName );
  if ( !self.isEmpty() )
    visited << self;
  // The caller's list may already hold layers. Only those appended by this call get their joins
  // prepared: with three present before, the work starts at index 3.
  const int vectorLayersBefore = vectorLayerList.size();
  if ( !createEmbeddedLayer( layerId, projectFilePath, brokenNodes, vectorLayerList, saveFlag, visited ) )
    return false;
  resolveJoins( vectorLayerList, vectorLayersBefore );
  return true;
}

bool SkrProject::createEmbeddedLayer( const QString &layerId, const QString &projectFilePath, QList<QDomNode> &brokenNodes,
                                      QList<QPair<SkrVectorLayer *, QDomElement> > &vectorLayerList, bool saveFlag,
                                      QStringList &visited )
{
  // Follows the layer from project to project by recursion. The visited list holds the canonical
  // files passed so far; meeting one again is a cycle. On a failure mErrorMessage is set and false
  // is returned.
  const QString canonical = canonicalPath( projectFilePath );
  if ( canonical.isEmpty() )
  {
    mErrorMessage = tr( "The project file %1 to embed the layer %2 from does not exist." ).arg( projectFilePath, layerId );
    return false;
  }
  if ( visited.contains( canonical ) )
  {
    mErrorMessage = visited.first() == canonical && visited.size() == 1
                    ? tr( "The layer %1 cannot be embedded from the project itself." ).arg( layerId )
                    : tr( "The layer %1 cannot be embedded: the projects embed it from one another (%2)." )
                    .arg( layerId, ( QStringList( visited ) << canonical ).join( QStringLiteral( " -> " ) ) );
    return false;
  }
  // Each step through a project adds one file to the list. Starting from the project's own file,
  // the seventeenth step finds 17 entries and is refused.
  if ( visited.size() > MAX_EMBEDDING_DEPTH )
  {
    mErrorMessage = tr( "The layer %1 is embedded through more than %2 projects." ).arg( layerId ).arg( MAX_EMBEDDING_DEPTH );
    return false;
  }

  QDomDocument doc;
  QString error;
  if ( !loadDocument( canonical, doc, error ) )
  {
    mErrorMessage = error;
    return false;
  }

  const QDomElement element = findLayerElement( doc, layerId );
  if ( element.isNull() )
  {
    mErrorMessage = tr( "The project %1 has no layer %2." ).arg( projectFilePath, layerId );
    return false;
  }

  const QString otherDirectory = QFileInfo( canonical ).absolutePath();
  if ( element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
  {
    // The other project embeds the layer in turn: follow it to its source.
    visited << canonical;
    const QString next = resolvePath( element.attribute( QStringLiteral( "project" ) ), otherDirectory );
    if ( !createEmbeddedLayer( layerId, next, brokenNodes, vectorLayerList, false, visited ) )
      return false;
    // Replaces the entry made by the deeper call. Example: A takes a layer from B, which takes it
    // from C. The inner call records C with a false save flag, then this line records B with the
    // flag of A's call, so A writes a reference to B.
    mEmbeddedLayers.insert( layerId, qMakePair( projectFilePath, saveFlag ) );
    return true;
  }

  // Relative sources of the other project are relative to its own file.
  bool otherAbsolute = false;
  const QDomElement absolute = doc.documentElement().firstChildElement( PROPERTIES_TAG ).firstChildElement( QStringLiteral( "Paths" ) ).firstChildElement( QStringLiteral( "Absolute" ) );
  // Read straight from the other project's XML, since mProperties belongs to the open project. If
  // the element is missing, relative paths are assumed.
  if ( !absolute.isNull() )
    otherAbsolute = absolute.text().trimmed() == QLatin1String( "true" ) || absolute.text().trimmed() == QLatin1String( "1" );
  // The three scopes last to the end of this method, so that the layer is read as part of the
  // other project; then the settings of the outer project return.
  LayerPathScope scope( otherDirectory, !otherAbsolute );
  const CodeSourceScope codeScope( canonical );
  const SkrSourceAccess::NamedByFile namedBy( canonical );

  // Recorded first, so that listeners to the registry already see the layer as embedded.
  mEmbeddedLayers.insert( layerId, qMakePair( projectFilePath, saveFlag ) );
  if ( !addLayer( element, brokenNodes, vectorLayerList ) )
  {
    // Takes back the early entry, else a layer that did not load would count as embedded.
    mEmbeddedLayers.remove( layerId );
    mErrorMessage = tr( "The layer %1 embedded from %2 could not be loaded." ).arg( layerId, projectFilePath );
    return false;
  }
  return true;
}

QString SkrProject::layerIsEmbedded( const QString &id ) const
{
  // For a layer that is not embedded the lookup gives a default pair, and so an empty path.
  return mEmbeddedLayers.value( id ).first;
}

bool SkrProject::write( const QFileInfo &file )
{
  // Set before writing, because relative paths are made against the folder of the new file. The
  // name stays changed if the write fails.
  setFileName( file.filePath() );
  return write();
}

bool SkrProject::write()
{
  mErrorMessage.clear();
  if ( mFileName.isEmpty() )
  {
    mErrorMessage = tr( "The project has no file name to write to." );
    return false;
  }

  QDomImplementation implementation;
  const QDomDocumentType documentType = implementation.createDocumentType( ROOT_TAG, QString(), QStringLiteral( "SYSTEM" ) );
  QDomDocument doc( documentType );

  QDomElement root = doc.createElement( ROOT_TAG );
  // The title goes into this attribute and into an element of its own; read() prefers the element.
  root.setAttribute( QStringLiteral( "projectname" ), mTitle );
  root.setAttribute( QStringLiteral( "version" ), QString::fromLatin1( Skerry::SKERRY_VERSION ) );
  doc.appendChild( root );

  QDomElement titleElement = doc.createElement( TITLE_TAG );
  titleElement.appendChild( doc.createTextNode( mTitle ) );
  root.appendChild( titleElement );

  QDomElement layersElement = doc.createElement( LAYERS_TAG );
  // A copy of the registry's map, so the loop stays valid if a layer's writeXML() adds or removes
  // layers.
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  int written = 0;
  //! The memory layers whose features the project does not keep.
  QStringList featuresNotSaved;
  {
    // a layer's writeXML() may remove layers: they live to the end of the write, which
    // leaves out those no longer registered
    std::vector<SkrMapLayer::BusyScope> writing;
    // Space for all scopes is taken at once, so the vector does not move them while it is being
    // filled.
    writing.reserve( static_cast<size_t>( layers.size() ) );
    for ( SkrMapLayer *layer : layers )
      writing.emplace_back( layer );
    const bool absolute = writesAbsolutePaths();
    LayerPathScope scope( projectDirectory(), !absolute );
    for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
    {
      SkrMapLayer *layer = it.value();
      // The layer may have been removed by the writing of an earlier one, or its id may now belong
      // to another layer; either way it is left out.
      if ( SkrMapLayerRegistry::instance()->mapLayer( it.key() ) != layer )
        continue;
      const auto embedded = mEmbeddedLayers.constFind( it.key() );
      if ( embedded != mEmbeddedLayers.constEnd() )
      {
        // a reference only; layers of embedded groups are written by their group
        if ( embedded.value().second )
        {
          QDomElement reference = doc.createElement( LAYER_TAG );
          reference.setAttribute( QStringLiteral( "embedded" ), QStringLiteral( "1" ) );
          reference.setAttribute( QStringLiteral( "project" ), writePath( embedded.value().first ) );
          reference.setAttribute( QStringLiteral( "id" ), it.key() );
          layersElement.appendChild( reference );
          ++written;
        }
        continue;
      }

      // Remembers the last child, to tell afterwards whether the layer appended something. If it
      // did not, the last layer element belongs to the previous layer, and the attributes set
      // below would land on that one.
      const QDomNode before = layersElement.lastChild();
      bool ok = false;
      try
      {
        ok = layer->writeXML( layersElement, doc );
      }
      catch ( const SkrException &e )
      {
        SkrLogger::warning( e.what() );
        ok = false;
      }
      QDomElement layerElement = layersElement.lastChildElement( LAYER_TAG );
      if ( layersElement.lastChild() == before )
        layerElement = QDomElement(); // the layer appended nothing
      // A failed layer is reported, but what it did append stays in the document and is counted.
      if ( !ok )
        reportLayerProblem( tr( "The layer %1 could not be written completely." ).arg( layer->name() ) );
      if ( !layerElement.isNull() )
      {
        if ( SkrPluginLayer *pluginLayer = qobject_cast<SkrPluginLayer *>( layer ) )
          layerElement.setAttribute( QStringLiteral( "name" ), pluginLayer->pluginLayerType() );
        // Origins are stored through writePath(), in the relative form where that is possible, and
        // addLayer() resolves them again when the project is read.
        for ( const QString &origin : untrustedCodeOrigins( layer, mFileName ) )
        {
          QDomElement originElement = doc.createElement( CODE_ORIGIN_TAG );
          originElement.appendChild( doc.createTextNode( writePath( origin ) ) );
          layerElement.appendChild( originElement );
        }
        if ( memoryFeatureCount( layer ) > 0 )
        {
          // the layer is read back without them: said then too
          layerElement.setAttribute( UNSAVED_FEATURES_ATTRIBUTE, QString::number( memoryFeatureCount( layer ) ) );
          featuresNotSaved << layer->name();
        }
        ++written;
      }
    }
  }
  // The layers that did not load, as they were read, among the others in the order of
  // their ids (the order the registry's layers are written in). One the registry holds by
  // now (loaded in some other way) is written by its layer.
  for ( const QPair<QString, QDomDocument> &bad : qAsConst( mBadLayers ) )
  {
    // The registry's layer takes precedence, so an id does not appear twice in the file.
    if ( layers.contains( bad.first ) )
      continue;
    const QDomNode copy = doc.importNode( bad.second.documentElement(), true );
    // one read from an older file may still hold a password
    QDomElement datasource = copy.firstChildElement( QStringLiteral( "datasource" ) );
    if ( !datasource.isNull() )
      SkrMapLayer::setDataSourceElementText( datasource, datasource.text() );
    QDomElement before;
    for ( QDomElement e = layersElement.firstChildElement( LAYER_TAG ); !e.isNull(); e = e.nextSiblingElement( LAYER_TAG ) )
    {
      // Finds the first element with a greater id. With "a" and "c" written, a bad layer "b" goes
      // before "c" and a bad layer "d" to the end. Keeping the map's order means that a failed
      // load does not shuffle the file.
      if ( layerElementId( e ) > bad.first )
      {
        before = e;
        break;
      }
    }
    if ( before.isNull() )
      layersElement.appendChild( copy );
    else
      layersElement.insertBefore( copy, before );
    ++written;
  }
  // Counts the elements really in the document: layers, saved references and the bad layers put
  // back.
  layersElement.setAttribute( QStringLiteral( "layercount" ), written );
  root.appendChild( layersElement );

  QDomElement propertiesElement = doc.createElement( PROPERTIES_TAG );
  mProperties.writeXml( propertiesElement, doc );
  root.appendChild( propertiesElement );

  // Receivers add their parts to the document here, after the project's own, so the checks below
  // must come after this signal.
  emit writeProject( doc );

  // Only a document that reads back as a project replaces the file: a receiver may have
  // taken the root away, and a title, a layer name or an element of a receiver may hold
  // what XML cannot (the file would then be lost at the next read).
  if ( doc.documentElement().tagName() != ROOT_TAG )
  {
    mErrorMessage = tr( "The project was not saved to %1: its document lost its root element \"%2\" while it was written." ).arg( mFileName, ROOT_TAG );
    return false;
  }
  QString unreadable;
  const QByteArray bytes = SkrXmlUtils::savedBytes( doc, 2, &unreadable );
  if ( bytes.isEmpty() )
  {
    mErrorMessage = tr( "The project was not saved to %1: %2" ).arg( mFileName, unreadable );
    return false;
  }
  // one writer for every file the program replaces: what is no file under the name is refused
  QString writeError;
  // The document has been turned into bytes completely before the file is touched. On each failure
  // up to here mDirty is left as it was, so the changes still count as unsaved.
  if ( !SkrReplacingFile::write( mFileName, bytes, &writeError, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) )
  {
    mErrorMessage = tr( "The project was not saved: %1" ).arg( writeError );
    return false;
  }

  mDirty = false;
  if ( !featuresNotSaved.isEmpty() )
  {
    // A message does not mean failure here: the file was written and true is returned, while the
    // text says which layers will come back empty.
    mErrorMessage = tr( "The project %1 was saved without the features of the memory layer(s) %2: a memory layer's features are not saved in a project. "
                        "Save the layer to a file (Save As) to keep them." ).arg( mFileName, featuresNotSaved.join( QStringLiteral( ", " ) ) );
    SkrMessageLog::logMessage( mErrorMessage, PROJECT_LOG_TAG, SkrMessageLog::WARNING );
  }
  return true;
}

qint64 SkrProject::memoryFeatureCount( SkrMapLayer *layer )
{
#ifdef SKR_PROJECT_HAS_VECTOR_LAYER
  const SkrVectorLayer *vector = qobject_cast<const SkrVectorLayer *>( layer );
  // Only the memory provider's features are lost with the project. For other providers and other
  // kinds of layer the answer is 0, which the callers take as nothing to report.
  if ( vector && vector->providerType() == QLatin1String( "memory" ) )
    return vector->featureCount();
#else
  Q_UNUSED( layer )
#endif
  return 0;
}

void SkrProject::clearProperties()
{
  mProperties.clear();
  dirty( true );
}

bool SkrProject::writeEntryValue( const QString &scope, const QString &key, const QVariant &value )
{
  const QStringList path = SkrProjectProperty::keyPath( scope, key );
  // An empty path stands for a scope and key that cannot be used; nothing is stored and the
  // project is not marked as changed.
  if ( path.isEmpty() )
    return false;
  // Missing nodes on the way are created. The project counts as changed even if the value is the
  // same as before.
  mProperties.findOrCreate( path )->setValue( value );
  dirty( true );
  return true;
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, bool value )
{
  return writeEntryValue( scope, key, QVariant( value ) );
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, int value )
{
  return writeEntryValue( scope, key, QVariant( value ) );
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, double value )
{
  return writeEntryValue( scope, key, QVariant( value ) );
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, const QString &value )
{
  return writeEntryValue( scope, key, QVariant( value ) );
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, const char *value )
{
  // Without this overload a string literal would be stored as a bool, since C++ prefers the
  // built-in conversion from pointer to bool over the one to QString.
  return writeEntryValue( scope, key, QVariant( QString::fromUtf8( value ) ) );
}

bool SkrProject::writeEntry( const QString &scope, const QString &key, const QStringList &value )
{
  return writeEntryValue( scope, key, QVariant( value ) );
}

QVariant SkrProject::entryValue( const QString &scope, const QString &key ) const
{
  const QStringList path = SkrProjectProperty::keyPath( scope, key );
  if ( path.isEmpty() )
    return QVariant();
  const SkrProjectProperty *node = mProperties.find( path );
  // An invalid variant tells the typed readers below that there is no value, and they then return
  // their default.
  return node ? node->value() : QVariant();
}

QStringList SkrProject::readListEntry( const QString &scope, const QString &key, bool *ok ) const
{
  const QVariant value = entryValue( scope, key );
  bool found = true;
  QStringList result;
  // A single string counts as a list of one: a stored "roads" is returned as a list holding
  // "roads". Other types, and a missing entry, give an empty list with ok set to false.
  if ( value.type() == QVariant::StringList )
    result = value.toStringList();
  else if ( value.type() == QVariant::String )
    result << value.toString();
  else
    found = false;
  if ( ok )
    *ok = found;
  return result;
}

QString SkrProject::readEntry( const QString &scope, const QString &key, const QString &def, bool *ok ) const
{
  const QVariant value = entryValue( scope, key );
  // A list has no single text, so it counts as not found and the default is returned.
  const bool found = value.isValid() && value.type() != QVariant::StringList;
  if ( ok )
    *ok = found;
  if ( !found )
    return def;
  if ( value.type() == QVariant::Double )
    return QString::number( value.toDouble(), 'g', 17 );
  return value.toString();
}

int SkrProject::readNumEntry( const QString &scope, const QString &key, int def, bool *ok ) const
{
  const QVariant value = entryValue( scope, key );
  bool found = false;
  int result = def;
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::Bool:
      result = value.toInt();
      found = true;
      break;
    case QVariant::Double:
    {
      const double d = value.toDouble();
      // The range is tested before rounding, since a conversion outside it is undefined. NaN and
      // infinity give the default. Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      if ( std::isfinite( d ) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max() )
      {
        result = static_cast<int>( std::lround( d ) );
        found = true;
      }
      break;
    }
    case QVariant::String:
    {
      // The text has to be a whole number, apart from blanks around it: " 42 " gives 42, while
      // "12.5" is not converted and leaves the default.
      const int i = value.toString().trimmed().toInt( &found );
      if ( found )
        result = i;
      break;
    }
    default:
      break;
  }
  if ( ok )
    *ok = found;
  return result;
}

double SkrProject::readDoubleEntry( const QString &scope, const QString &key, double def, bool *ok ) const
{
  const QVariant value = entryValue( scope, key );
  bool found = false;
  double result = def;
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::Bool:
    case QVariant::Double:
      result = value.toDouble();
      found = true;
      break;
    case QVariant::String:
    {
      const double d = value.toString().trimmed().toDouble( &found );
      if ( found )
        result = d;
      break;
    }
    default:
      break;
  }
  if ( ok )
    *ok = found;
  return result;
}

bool SkrProject::readBoolEntry( const QString &scope, const QString &key, bool def, bool *ok ) const
{
  const QVariant value = entryValue( scope, key );
  bool found = false;
  bool result = def;
  switch ( value.type() )
  {
    case QVariant::Bool:
    case QVariant::Int:
      result = value.toInt() != 0;
      found = true;
      break;
    case QVariant::Double:
      result = value.toDouble() != 0.0;
      found = true;
      break;
    case QVariant::String:
    {
      // Case and outer blanks do not matter. Text that is neither word is tried as a whole number:
      // "1" and "-3" give true, "0" gives false, and "yes" leaves the default with ok set to
      // false.
      const QString text = value.toString().trimmed().toLower();
      if ( text == QLatin1String( "true" ) )
      {
        result = true;
        found = true;
      }
      else if ( text == QLatin1String( "false" ) )
      {
        result = false;
        found = true;
      }
      else
      {
        const int i = text.toInt( &found );
        if ( found )
          result = i != 0;
      }
      break;
    }
    default:
      break;
  }
  if ( ok )
    *ok = found;
  return result;
}

bool SkrProject::removeEntry( const QString &scope, const QString &key )
{
  const QStringList path = SkrProjectProperty::keyPath( scope, key );
  // Nothing removed means nothing changed, so the project is not marked and false is returned.
  if ( path.isEmpty() || !mProperties.removeValue( path ) )
    return false;
  dirty( true );
  return true;
}

QStringList SkrProject::entryList( const QString &scope, const QString &key ) const
{
  const QStringList path = SkrProjectProperty::keyPath( scope, key );
  // An unusable key and a missing node are treated alike: the list is empty.
  const SkrProjectProperty *node = path.isEmpty() ? nullptr : mProperties.find( path );
  return node ? node->entryList() : QStringList();
}

QStringList SkrProject::subkeyList( const QString &scope, const QString &key ) const
{
  const QStringList path = SkrProjectProperty::keyPath( scope, key );
  const SkrProjectProperty *node = path.isEmpty() ? nullptr : mProperties.find( path );
  return node ? node->subkeyList() : QStringList();
}

void SkrProject::dumpProperties() const
{
  SkrDebugLevel( QStringLiteral( "Project properties:\n%1" ).arg( mProperties.dump() ), 1 );
}

bool SkrProject::writesAbsolutePaths() const
{
  // Read from the properties at each call, so a change of the entry takes effect at once. Without
  // the entry, paths are written in the relative form.
  return readBoolEntry( QStringLiteral( "Paths" ), QStringLiteral( "/Absolute" ), false );
}

QString SkrProject::writePath( QString filename ) const
{
  // The path is returned as it came when there is no project file to relate it to, or when the
  // project asks for absolute paths.
  if ( filename.isEmpty() || mFileName.isEmpty() || writesAbsolutePaths() )
    return filename;

  QString path, suffix;
  SkrMapLayer::splitSource( filename, path, suffix );
  const QString projectDir = projectDirectory();
  // A path that is not absolute has no certain relation to the project folder, so it is stored
  // unchanged.
  if ( !QDir::isAbsolutePath( path ) || !QDir::isAbsolutePath( projectDir ) )
    return filename;

  const QString relative = SkrApplication::absolutePathToRelativePath( QDir::cleanPath( path ), projectDir );
  // Only the forms that resolvePath() recognises may be stored as relative; a result without "./"
  // or "../" would not be resolved again on reading.
  if ( !isRelativeForm( relative ) )
    return filename; // nothing in common (another root)
  return relative + suffix;
}

QString SkrProject::readPath( QString filename ) const
{
  return resolvePath( filename, projectDirectory() );
}

void SkrProject::setBadLayerHandler( SkrProjectBadLayerHandler *handler )
{
  // The project owns its handler. Without this test, setting the current one again would delete it
  // and then keep the dangling pointer.
  if ( handler == mBadLayerHandler )
    return;
  delete mBadLayerHandler;
  // Null brings the default handler back, so that read() can call the handler without a test.
  mBadLayerHandler = handler ? handler : new SkrProjectBadLayerDefaultHandler();
}
