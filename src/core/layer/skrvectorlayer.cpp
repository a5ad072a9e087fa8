/*
 * Joins a data provider, an edit buffer, joins to other layers, renderers, labels and form
 * settings into one map layer. A read starts with select() and runs through nextFeature(), which
 * merges the provider's features with the buffered edits and then adds the joined values; a layer
 * has one such fetch at a time, so a new select() takes the place of the last. Edits are checked,
 * wrapped into undo steps and handed to pushStep(), and commitChanges() later writes the buffer to
 * the provider in a fixed order. Field indexes come from the map that updateFieldMap() builds,
 * which must be rebuilt after a change of provider, buffered fields or joins. One access lock
 * orders reads, edits and draws between threads, while a small mutex guards the running draw's
 * context and the error texts.
 */
#include "skrvectorlayer.h"
#include "skrresolvedplaces.h"
#include "skrvectoroverlay.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QMetaType>
#include <QTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <limits>

#include "skrclassiclayerrenderer.h"
#include "skrcontinuouscolorrenderer.h"
#include "skrapplication.h"
#include "skrdatasourceuri.h"
#include "skrdeletionwatch.h"
#include "skrdiagramlayersettings.h"
#include "skrdiagramrendererv2.h"
#include "skrdrawbudget.h"
#include "skrlabel.h"
#include "skrlabelattributes.h"
#include "skrattributeaction.h"
#include "skrfeaturerendererv2.h"
#include "skrexpression.h"
#include "skrexpressionvalues.h"
#include "skrgeometry.h"
#include "skrgraduatedsymbolrenderer.h"
#include "skrsinglesymbolrenderer.h"
#include "skruniquevaluerenderer.h"
#include "skrconcurrentreads.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrogrfilter.h"
#include "skrproviderregistry.h"
#include "skrpythonrunner.h"
#include "skrrendercontext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayereditbuffer.h"
#include "skrvectorlayerrenderer.h"
#include "skrvectorlayerundocommand.h"

namespace
{
  // Tells a language binding that the edit-widget records of \a records, handed out by
  // reference (range(), valueRelation()), are about to go.
  template <typename Record>
  void reportRecordsGone( const QMap<QString, Record> &records, SkrDeletionWatch::Kind kind )
  {
    // The addresses reported are those of the values inside the map, so this has to run before the
    // map is cleared or destroyed. Iterating a const reference keeps the shared map from
    // detaching, which would give addresses of copies instead.
    for ( const Record &record : records )
      SkrDeletionWatch::deleted( kind, const_cast<Record *>( &record ) );
  }

  // Qt has to know these types by name before a queued connection can carry them as signal
  // arguments between threads. The static flag lets the layers built after the first one skip the
  // work.
  void registerMetaTypes()
  {
    static bool registered = false;
    if ( registered )
      return;
    registered = true;
    qRegisterMetaType<SkrGeometry>( "SkrGeometry" );
    qRegisterMetaType<SkrGeometryMap>( "SkrGeometryMap" );
    qRegisterMetaType<SkrChangedAttributesMap>( "SkrChangedAttributesMap" );
    qRegisterMetaType<SkrFeatureIds>( "SkrFeatureIds" );
    qRegisterMetaType<SkrFeatureList>( "SkrFeatureList" );
    qRegisterMetaType<SkrAttributeIds>( "SkrAttributeIds" );
    qRegisterMetaType<QList<SkrField> >( "QList<SkrField>" );
  }

  //! Whether two geometries are stored alike (both null, or the same WKB).
  bool sameGeometry( const SkrGeometry *a, const SkrGeometry *b )
  {
    // A null pointer and a null geometry count as the same thing: two missing geometries are
    // equal, and a missing one differs from a present one.
    const bool aNull = !a || a->isNull();
    const bool bNull = !b || b->isNull();
    if ( aNull || bNull )
      return aNull == bNull;
    // The sizes are compared first, so memcmp() does not run past the shorter buffer. The test is
    // on bytes, not on shape: the same ring stored from another start vertex counts as different,
    // which costs updateFeature() one extra geometry change and nothing more.
    return a->wkbSize() == b->wkbSize() && std::memcmp( a->asWkb(), b->asWkb(), a->wkbSize() ) == 0;
  }

  //! Every vertex of \a geometry.
  QList<SkrPoint> geometryVertices( const SkrGeometry &geometry )
  {
    // Vertices are flattened in stored order, part by part and ring by ring. A type outside the
    // six cases gives an empty list, so a caller that loops over the result simply does nothing.
    QList<SkrPoint> points;
    switch ( Skerry::flatType( geometry.wkbType() ) )
    {
      case Skerry::WKBPoint:
        points << geometry.asPoint();
        break;
      case Skerry::WKBMultiPoint:
        for ( const SkrPoint &p : geometry.asMultiPoint() )
          points << p;
        break;
      case Skerry::WKBLineString:
        for ( const SkrPoint &p : geometry.asPolyline() )
          points << p;
        break;
      case Skerry::WKBMultiLineString:
        for ( const SkrPolyline &line : geometry.asMultiPolyline() )
          for ( const SkrPoint &p : line )
            points << p;
        break;
      case Skerry::WKBPolygon:
        for ( const SkrPolyline &ring : geometry.asPolygon() )
          for ( const SkrPoint &p : ring )
            points << p;
        break;
      case Skerry::WKBMultiPolygon:
        for ( const SkrPolygon &polygon : geometry.asMultiPolygon() )
          for ( const SkrPolyline &ring : polygon )
            for ( const SkrPoint &p : ring )
              points << p;
        break;
      default:
        break;
    }
    return points;
  }

  //! A small distance at the scale of the coordinates of \a p.
  double coordinateEpsilon( const SkrPoint &p )
  {
    // The distance grows with the coordinates because the precision of a double is relative. At
    // (500000, 4000000) it is 1e-9 * 4000000 = 0.004; at (0.2, 0.3) the lower bound of 1.0 applies
    // and it is 1e-9.
    return 1e-9 * std::max( { 1.0, std::fabs( p.x() ), std::fabs( p.y() ) } );
  }

  //! The bounding rectangle of \a points, widened a little where it has no width or height.
  SkrRectangle searchRectangle( const QList<SkrPoint> &points )
  {
    // No points give a default rectangle; the first point seeds the box otherwise, so the origin
    // is not pulled into it.
    if ( points.isEmpty() )
      return SkrRectangle();
    SkrRectangle rect( points.first().x(), points.first().y(), points.first().x(), points.first().y() );
    for ( const SkrPoint &p : points )
      rect.combineExtentWith( p.x(), p.y() );
    // A horizontal line from (0, 5) to (10, 5) has no height. Its centre is (5, 5), so eps is 5e-9
    // and the box gets y from 5 - 5e-9 to 5 + 5e-9. This matters because a fetch takes an empty
    // rectangle as no filter at all.
    const double eps = coordinateEpsilon( rect.center() );
    if ( rect.width() <= 0 )
    {
      rect.setXMinimum( rect.xMinimum() - eps );
      rect.setXMaximum( rect.xMaximum() + eps );
    }
    if ( rect.height() <= 0 )
    {
      rect.setYMinimum( rect.yMinimum() - eps );
      rect.setYMaximum( rect.yMaximum() + eps );
    }
    return rect;
  }

  //! A value read back from the text of a range setting: an integer, a number or the text.
  QVariant variantFromText( const QString &text )
  {
    // Tried in order of narrowness: "5" becomes an int, "3000000000" is beyond int and stays a
    // 64-bit integer, "0.5" becomes a double and "abc" stays text. Empty text gives an invalid
    // variant, which stands for a limit that is not set.
    if ( text.isEmpty() )
      return QVariant();
    bool ok = false;
    const qlonglong i = text.toLongLong( &ok );
    if ( ok )
      return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() ? QVariant( int( i ) ) : QVariant( i );
    const double d = text.toDouble( &ok );
    if ( ok )
      return d;
    return text;
  }

  QString geometryTypeName( Skerry::GeometryType type )
  {
    // These words are written to the project's "geometry" attribute by writeXml(), so they are
    // left untranslated. An unknown type falls out of the switch to the last return.
    switch ( type )
    {
      case Skerry::Point:
        return QStringLiteral( "Point" );
      case Skerry::Line:
        return QStringLiteral( "Line" );
      case Skerry::Polygon:
        return QStringLiteral( "Polygon" );
      case Skerry::NoGeometry:
        return QStringLiteral( "No geometry" );
      case Skerry::UnknownGeometry:
        break;
    }
    return QStringLiteral( "Unknown geometry" );
  }
}

//
// construction and provider
//

SkrVectorLayer::SkrVectorLayer( QString vectorLayerPath, QString baseName, QString providerLib, bool loadDefaultStyleFlag )
  : SkrMapLayer( VectorLayer, baseName, vectorLayerPath )
  , mProviderKey( providerLib )
  , mEditBuffer( new SkrVectorLayerEditBuffer )
  , mActions( new SkrAttributeAction( this ) )
  , mLabel( new SkrLabel )
{
  registerMetaTypes();
  // the undo and redo of another thread take their turns with the layer's reads and edits
  undoStack()->setAccessLock( &mAccessLock );

  // Without a provider key the layer is built without a provider, stays unopened and has no
  // fields; readXml() can then give it one from the project.
  if ( !mProviderKey.isEmpty() )
  {
    // a file named relative to the working folder is kept by its absolute path, so that a
    // project saved with the layer stores where it is
    if ( mProviderKey == QLatin1String( "ogr" ) )
      mDataSource = absoluteFileSource( vectorLayerPath );
    setDataProvider( mDataSource, mProviderKey );
    if ( isValid() && loadDefaultStyleFlag )
    {
      // The outcome is not looked at: when no default style is found, the layer keeps the renderer
      // that initDataProvider() gave it.
      bool loaded = false;
      loadDefaultStyle( loaded );
    }
  }

  // Joins refer to other layers by id, so the registry's news keeps them in step. A removed layer
  // takes its joins with it, and an added one completes joins that were read from the project
  // before that layer existed.
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layerWillBeRemoved, this, &SkrVectorLayer::checkJoinLayerRemove );
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layerWasAdded, this, &SkrVectorLayer::onLayerAdded );
}

// The order of the steps matters. Readers on other threads are let out first, then listeners hear
// of the end while the members are still whole, then the undo commands go, because they refer to
// the layer, and after them the objects it owns.
SkrVectorLayer::~SkrVectorLayer()
{
  // a read of the layer on another thread ends first; none starts from now on
  SkrConcurrentReads::closing( this );
  emit layerDeleted();

  // A command still open is not on the undo stack yet, so clearing the stack would not free it.
  delete mActiveCommand;
  mActiveCommand = nullptr;
  // the commands refer to this layer
  if ( undoStackRunning() )
  {
    // ended by a command the stack runs: the stack and its commands outlive the layer a little
    for ( int i = 0; i < undoStack()->count(); ++i )
    {
      // The commands stay on the running stack after the layer is gone, so each one of this kind
      // is made to drop its link to the layer. The stack hands out const pointers, hence the cast.
      if ( const SkrVectorLayerUndoCommand *command = dynamic_cast<const SkrVectorLayerUndoCommand *>( undoStack()->command( i ) ) )
        const_cast<SkrVectorLayerUndoCommand *>( command )->forgetLayer();
    }
  }
  else
  {
    undoStack()->clear();
  }
  // a stack that outlives the layer takes no more turns of it
  undoStack()->setAccessLock( nullptr );

  qDeleteAll( mOverlays );
  mOverlays.clear();
  deleteDataProvider();
  delete mRendererV2;
  mRendererV2 = nullptr;
  delete mRenderer;
  mRenderer = nullptr;

  // Reported from the body of the destructor, because the maps are destroyed right after it and
  // the addresses would then mean nothing.
  reportRecordsGone( mRanges, SkrDeletionWatch::RangeRecord );
  reportRecordsGone( mValueRelations, SkrDeletionWatch::ValueRelationRecord );
  SkrConcurrentReads::closed( this );
}

// Ends the reads that run on the provider before it is freed. The plain address is kept aside as a
// key for closed(), since the member is already null by then. Without a provider nothing happens.
void SkrVectorLayer::deleteDataProvider()
{
  if ( !mDataProvider )
    return;
  const void *provider = mDataProvider;
  SkrConcurrentReads::closing( provider );
  delete mDataProvider;
  mDataProvider = nullptr;
  SkrConcurrentReads::closed( provider );
}

// Replaces the provider of the layer. The old one is freed before the new one is created, and the
// layer is marked invalid until initDataProvider() succeeds, so a failure here leaves a layer
// without provider and fields rather than one with its old data.
bool SkrVectorLayer::setDataProvider( const QString &source, const QString &provider )
{
  mProviderKey = provider;
  interruptFetch();
  deleteDataProvider();
  setValid( false );

  SkrDataProvider *dataProvider = SkrProviderRegistry::instance()->provider( provider, source );
  mDataProvider = qobject_cast<SkrVectorDataProvider *>( dataProvider );
  if ( !mDataProvider )
  {
    // The registry may return a provider that is not a vector one. The cast gives null for it and
    // the member does not hold it, so it has to be freed here; deleting a null pointer does
    // nothing.
    delete dataProvider;
    {
      QMutexLocker locker( &mDrawContextMutex );
      mOpenError = tr( "Unable to load the %1 provider for %2" ).arg( provider, SkrDataSourceURI::removePassword( source ) );
    }
    SkrMessageLog::logMessage( tr( "Unable to load the %1 provider for %2" ).arg( provider, SkrDataSourceURI::removePassword( source ) ), tr( "Vector layer" ) );
    updateFieldMap();
    return false;
  }
  return initDataProvider( source, provider );
}

// Takes over a provider that was opened elsewhere. On success the layer owns it and later frees it
// in deleteDataProvider(). A null provider, the one already in use, or a layer being edited is
// refused before anything changes, so the provider then still belongs to the caller.
bool SkrVectorLayer::adoptDataProvider( SkrVectorDataProvider *provider, const QString &providerKey )
{
  const Operation operation( this );
  if ( !provider || provider == mDataProvider || isEditable() )
    return false;
  mProviderKey = providerKey;
  interruptFetch();
  deleteDataProvider();
  mDataProvider = provider;
  setValid( false );
  mDataSource = provider->dataSourceUri();
  return initDataProvider( mDataSource, providerKey );
}

bool SkrVectorLayer::initDataProvider( const QString &source, const QString &provider )
{
  // the provider's reads and edits take their turns with the layer's
  mDataProvider->shareAccessLock( &mAccessLock );
  // Connected before the validity test, so a provider that cannot open its source now but can
  // after a reload() still announces its changes.
  connect( mDataProvider, &SkrDataProvider::dataChanged, this, &SkrMapLayer::dataChanged );

  if ( !mDataProvider->isValid() )
  {
    // a connection string's password stays out of the log
    const QString reason = mDataProvider->errors().join( QLatin1String( "; " ) );
    SkrMessageLog::logMessage( SkrOgrConnectionString::maskPassword( tr( "The %1 provider could not open %2: %3" )
                               .arg( provider, SkrDataSourceURI::removePassword( source ), reason ), source ),
                               tr( "Vector layer" ) );
    {
      QMutexLocker locker( &mDrawContextMutex );
      mOpenError = SkrOgrConnectionString::maskPassword( reason.isEmpty() ? tr( "The %1 provider could not open %2." ).arg( provider, SkrDataSourceURI::removePassword( source ) )
                   : reason, source );
    }
    // The provider that failed stays in place so that reload() can try it again. The field map is
    // rebuilt from it, and the layer stays invalid.
    updateFieldMap();
    return false;
  }
  {
    QMutexLocker locker( &mDrawContextMutex );
    mOpenError.clear();
  }

  // Validity and the stored geometry type come first because the steps below depend on them:
  // hasGeometryType() is false for an invalid layer, so setCoordinateSystem() would skip the
  // validation and no default renderer would be made.
  setValid( true );
  mWkbType = mDataProvider->geometryType();
  setCoordinateSystem();
  updateFieldMap();
  updateExtents();
  // A renderer already set survives a change of provider. A table without geometry gets none.
  if ( !mRendererV2 && hasGeometryType() )
    setRendererV2( SkrFeatureRendererV2::defaultRenderer( geometryType() ) );

  if ( mDisplayField.isEmpty() )
  {
    // a field that names the feature, else the first one
    for ( auto it = mUpdatedFields.constBegin(); it != mUpdatedFields.constEnd(); ++it )
    {
      // The first field, by index, whose name contains "name" in any case wins: with id, Name_en
      // and pop it is Name_en. This runs just when no display field is set, so one chosen earlier
      // is kept.
      if ( it->name().contains( QLatin1String( "name" ), Qt::CaseInsensitive ) )
      {
        mDisplayField = it->name();
        break;
      }
    }
    if ( mDisplayField.isEmpty() && !mUpdatedFields.isEmpty() )
      mDisplayField = mUpdatedFields.first().name();
  }
  return true;
}

QString SkrVectorLayer::storageType() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->storageType() : QString();
}

QString SkrVectorLayer::capabilitiesString() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->capabilitiesString() : QString();
}

QString SkrVectorLayer::dataComment() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->dataComment() : QString();
}

QString SkrVectorLayer::providerType() const
{
  const Turn turn( this );
  return mProviderKey;
}

// The pointer stays owned by the layer. It dies when setDataProvider(), adoptDataProvider() or the
// layer's destructor replaces or frees the provider, so it should not be kept across those.
SkrVectorDataProvider *SkrVectorLayer::dataProvider()
{
  return mDataProvider;
}

const SkrVectorDataProvider *SkrVectorLayer::dataProvider() const
{
  return mDataProvider;
}

// The layer's field map is a copy of the provider's, so it is rebuilt after the encoding changes.
void SkrVectorLayer::setProviderEncoding( const QString &encoding )
{
  const Operation operation( this );
  if ( !mDataProvider )
    return;
  mDataProvider->setEncoding( encoding );
  updateFieldMap();
}

void SkrVectorLayer::setCoordinateSystem()
{
  const Turn turn( this );
  if ( !mDataProvider )
    return;
  SkrCoordinateReferenceSystem crs = mDataProvider->crs();
  // A table without geometry keeps its invalid reference system, since there is nothing to place
  // and no reason to start the validation.
  if ( !crs.isValid() && hasGeometryType() )
  {
    // the hint is rich text: the layer's name is the project's or the file's, escaped
    crs.setValidationHint( tr( "Specify CRS for layer %1" ).arg( name().toHtmlEscaped() ) );
    crs.validate();
  }
  setCrs( crs, false );
}

// The type comes from the value stored when the provider was opened. Without a provider the answer
// is unknown, whatever an earlier provider left in that member.
Skerry::GeometryType SkrVectorLayer::geometryType() const
{
  if ( !mDataProvider )
    return Skerry::UnknownGeometry;
  return Skerry::geometryType( mWkbType );
}

// An unknown geometry type counts as having geometry; NoGeometry, an invalid layer and a missing
// provider do not.
bool SkrVectorLayer::hasGeometryType() const
{
  return mDataProvider && isValid() && geometryType() != Skerry::NoGeometry;
}

Skerry::WkbType SkrVectorLayer::wkbType() const
{
  return mWkbType;
}

QStringList SkrVectorLayer::subLayers() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->subLayers() : QStringList();
}

void SkrVectorLayer::setLayerOrder( const QStringList &layers )
{
  const Turn turn( this );
  if ( mDataProvider )
    mDataProvider->setLayerOrder( layers );
}

void SkrVectorLayer::setSubLayerVisibility( QString name, bool vis )
{
  const Turn turn( this );
  if ( mDataProvider )
    mDataProvider->setSubLayerVisibility( name, vis );
}

// Gives the filter to the provider and refreshes what depends on it. It returns false without
// touching the provider when there is none or when edits are pending; a refusal by the provider is
// logged with its reasons.
bool SkrVectorLayer::setSubsetString( QString subset )
{
  const Operation operation( this );
  if ( !mDataProvider )
    return false;
  // the buffer refers to the features the current filter delivers
  if ( !bufferIsEmpty() )
  {
    SkrMessageLog::logMessage( tr( "The filter of %1 was not changed: the layer has unsaved edits." ).arg( name() ),
                               tr( "Vector layer" ) );
    return false;
  }

  interruptFetch();
  // The provider's errors pile up, so the list from before is kept to tell the new ones apart.
  // With [A] before and [A, B] after, the message names B; if the list no longer starts with the
  // old entries, the whole of it is shown.
  const QStringList errorsBefore = mDataProvider->errors();
  const bool result = mDataProvider->setSubsetString( subset );
  // Some providers keep the filter inside their source string, so the layer's copy is read back,
  // also after a refusal.
  mDataSource = mDataProvider->dataSourceUri();
  updateExtents();
  if ( result )
  {
    // The cached image still shows the features of the previous filter.
    setCacheImage( nullptr );
  }
  else
  {
    QStringList reasons = mDataProvider->errors();
    if ( reasons.size() >= errorsBefore.size() && reasons.mid( 0, errorsBefore.size() ) == errorsBefore )
      reasons = reasons.mid( errorsBefore.size() );
    SkrMessageLog::logMessage( tr( "The filter \"%1\" of %2 was refused: %3" )
                               .arg( subset, name(), reasons.isEmpty() ? tr( "the provider gave no reason." ) : reasons.join( QLatin1String( "; " ) ) ),
                               tr( "Vector layer" ) );
  }
  return result;
}

QString SkrVectorLayer::subsetString()
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->subsetString() : QString();
}

// Opens the source again and refreshes validity, fields and extent. A layer being edited is left
// alone, because its buffer refers to the features and fields as they are now.
void SkrVectorLayer::reload()
{
  const Operation operation( this );
  if ( !mDataProvider || mEditable )
    return;
  interruptFetch();
  // Old errors are cleared first, so that what is collected below comes from this reload.
  mDataProvider->clearErrors();
  mDataProvider->reloadData();
  // a source that no longer opens (its file deleted) leaves the layer invalid, saying why;
  // one that opens again makes it valid again
  const bool valid = mDataProvider->isValid();
  {
    QMutexLocker locker( &mDrawContextMutex );
    const QString reason = mDataProvider->errors().join( QLatin1String( "; " ) );
    mOpenError = valid ? QString() : SkrOgrConnectionString::maskPassword( reason.isEmpty() ? tr( "The %1 provider could not open %2 again." )
                 .arg( mProviderKey, SkrDataSourceURI::removePassword( mDataSource ) ) : reason, mDataSource );
  }
  // Logged after the mutex is released: lastError() takes the same mutex, and a plain one locked
  // twice by one thread would block for good.
  if ( !valid )
    SkrMessageLog::logMessage( tr( "%1 could not be read again: %2" ).arg( name(), lastError() ), tr( "Vector layer" ) );
  setValid( valid );
  updateFieldMap();
  updateExtents();
}

// Computes the extent of what the layer shows now, buffered edits included. The provider's own
// extent serves as long as no stored feature was deleted or moved; otherwise the features are
// walked one by one. With no usable geometry the extent becomes a default rectangle.
void SkrVectorLayer::updateExtents()
{
  const Operation operation( this );
  if ( !mDataProvider )
  {
    setExtent( SkrRectangle() );
    return;
  }

  SkrRectangle extent;
  bool hasExtent = false;
  // Null geometries and boxes that are not finite are skipped, as one infinite coordinate would
  // spoil the whole extent. The first box replaces the default rectangle instead of being merged
  // with it: a single box from 100 to 110 gives 100 to 110, not 0 to 110.
  auto combine = [&extent, &hasExtent]( const SkrGeometry *geometry )
  {
    if ( !geometry || geometry->isNull() )
      return;
    const SkrRectangle box = geometry->boundingBox();
    if ( !box.isFinite() )
      return;
    if ( hasExtent )
    {
      extent.combineExtentWith( box );
    }
    else
    {
      extent = box;
      hasExtent = true;
    }
  };

  if ( !mEditable || ( mEditBuffer->deletedFeatureIds().isEmpty() && mEditBuffer->changedGeometries().isEmpty() ) )
  {
    mDataProvider->updateExtents();
    // A source that reports no features has no extent worth taking. Any other count, a negative
    // one too, lets the extent through if it is finite.
    if ( mDataProvider->featureCount() != 0 )
    {
      extent = mDataProvider->extent();
      hasExtent = extent.isFinite();
    }
  }
  else
  {
    // deleted and moved features: the stored extent may be too large
    interruptFetch();
    // Reads the provider directly, without attributes, rather than through nextFeature(): the
    // deleted and changed features are sorted out by hand below, and joins are not needed.
    mDataProvider->select( SkrAttributeList(), SkrRectangle(), true, false );
    SkrFeature f;
    while ( mDataProvider->nextFeature( f ) )
    {
      if ( mEditBuffer->isDeleted( f.id() ) )
        continue;
      const SkrGeometry *changed = mEditBuffer->changedGeometry( f.id() );
      combine( changed ? changed : f.geometry() );
    }
  }

  if ( mEditable )
  {
    // Added features exist in the buffer alone, so both ways above miss them. A stored extent of x
    // 0 to 10 with a point added at x 20 ends up as 0 to 20.
    for ( const SkrFeature &added : mEditBuffer->addedFeatures() )
      combine( added.geometry() );
  }

  setExtent( hasExtent ? extent : SkrRectangle() );
  emit recalculateExtents();
}

long SkrVectorLayer::featureCount() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->featureCount() : 0;
}

long SkrVectorLayer::updateFeatureCount() const
{
  const Turn turn( this );
  return mDataProvider ? mDataProvider->updateFeatureCount() : 0;
}

// The count with the pending edits: 100 stored features with 3 added and 2 deleted give 101.
// featureCount() by contrast reports what the provider has.
int SkrVectorLayer::pendingFeatureCount()
{
  const Turn turn( this );
  if ( !mDataProvider )
    return 0;
  long count = mDataProvider->featureCount();
  if ( mEditable )
    count += mEditBuffer->addedFeatures().size() - mEditBuffer->deletedFeatureIds().size();
  return static_cast<int>( count );
}

//
// fields
//

bool SkrVectorLayer::isProviderField( int index ) const
{
  // True for a field the provider has and that is not marked as deleted in the buffer. Fields
  // added during editing and joined fields are false here, and their values must not be asked from
  // the provider.
  if ( !mDataProvider || !mDataProvider->fields().contains( index ) )
    return false;
  return !( mEditable && mEditBuffer->deletedAttributeIds().contains( index ) );
}

// Converts like the overload it calls and writes a refusal to the message log with the feature and
// the field's name, so callers can just give up on false.
bool SkrVectorLayer::convertForField( SkrFeatureId fid, int field, const QVariant &value, QVariant &converted )
{
  QString reason;
  const bool ok = convertForField( field, value, converted, reason );
  if ( !ok )
    SkrMessageLog::logMessage( SkrValueConversion::refusal( fid, fieldName( field ), reason ), tr( "Vector layer" ), SkrMessageLog::WARNING );
  return ok;
}

// The provider decides for its own fields, since it knows what its storage holds. A field that so
// far exists in the buffer alone is converted by its declared definition.
bool SkrVectorLayer::convertForField( int field, const QVariant &value, QVariant &converted, QString &reason )
{
  if ( isProviderField( field ) )
    return mDataProvider->convertToField( field, value, converted, reason );
  return SkrValueConversion::convert( value, mUpdatedFields.value( field ), converted, reason );
}

// Tells in advance whether a value could be stored, without logging a refusal. Fields the layer
// does not write, such as joined ones, answer true because their values are passed over later.
bool SkrVectorLayer::acceptsValue( int field, const QVariant &value, QString &reason )
{
  const Turn turn( this );
  if ( !isEditableField( field ) )
    return true;
  QVariant converted;
  return convertForField( field, value, converted, reason );
}

// All or nothing: the first value that cannot be stored ends the loop with false, and the partly
// filled result must then be thrown away. Joined fields are left out without counting as a
// failure.
bool SkrVectorLayer::convertForFields( SkrFeatureId fid, const SkrAttributeMap &given, SkrAttributeMap &values )
{
  values.clear();
  for ( auto it = given.constBegin(); it != given.constEnd(); ++it )
  {
    // joined values belong to the other layer
    if ( !isEditableField( it.key() ) )
      continue;
    QVariant converted;
    if ( !convertForField( fid, it.key(), it.value(), converted ) )
      return false;
    values.insert( it.key(), converted );
  }
  return true;
}

bool SkrVectorLayer::isJoinedField( int index ) const
{
  return mJoinedFields.contains( index );
}

// An editable field is one of the provider's that is not marked as deleted, or one added in the
// running edit session. Joined fields are neither.
bool SkrVectorLayer::isEditableField( int index ) const
{
  return isProviderField( index ) || ( mEditable && mEditBuffer->addedAttributes().contains( index ) );
}

bool SkrVectorLayer::bufferIsEmpty() const
{
  return !mEditable || mEditBuffer->isEmpty();
}

// An unknown index gives an empty name. The form settings and aliases are stored by field name, so
// their setters use this as the test for a field that does not exist.
QString SkrVectorLayer::fieldName( int idx ) const
{
  auto it = mUpdatedFields.constFind( idx );
  return it == mUpdatedFields.constEnd() ? QString() : it->name();
}

// Returns the layer's own map by reference. updateFieldMap() changes it in place, so a caller that
// edits fields or joins while it walks the map needs a copy.
const SkrFieldMap &SkrVectorLayer::pendingFields() const
{
  return mUpdatedFields;
}

SkrAttributeList SkrVectorLayer::pendingAllAttributesList()
{
  const Turn turn( this );
  return mUpdatedFields.keys();
}

// Looks for the exact name first and ignores case just when that fails. With "Name" at 0 and
// "name" at 1, "name" finds 1, while "NAME" finds 0, the first match by index. Returns -1 when
// there is none.
int SkrVectorLayer::fieldNameIndex( const QString &fieldName ) const
{
  const Turn turn( this );
  for ( auto it = mUpdatedFields.constBegin(); it != mUpdatedFields.constEnd(); ++it )
  {
    if ( it->name() == fieldName )
      return it.key();
  }
  for ( auto it = mUpdatedFields.constBegin(); it != mUpdatedFields.constEnd(); ++it )
  {
    if ( QString::compare( it->name(), fieldName, Qt::CaseInsensitive ) == 0 )
      return it.key();
  }
  return -1;
}

// Rebuilds the numbering of the fields: the provider's, less those marked as deleted, then the
// ones added in the buffer, then the joined ones after the highest index. The label keeps its own
// copy of the map and is given the new one at each exit.
void SkrVectorLayer::updateFieldMap()
{
  const Turn turn( this );
  mUpdatedFields.clear();
  mJoinedFields.clear();
  if ( !mDataProvider )
  {
    mLabel->setFields( mUpdatedFields );
    return;
  }

  mUpdatedFields = mDataProvider->fields();
  // Taken before the deleted fields are removed, so that a joined field cannot get the index of a
  // provider field that is merely marked as deleted. With provider fields 0 to 3 and 3 deleted,
  // joined fields start at 4.
  int maxIndex = mUpdatedFields.isEmpty() ? -1 : mUpdatedFields.lastKey();

  if ( mEditable )
  {
    for ( int index : mEditBuffer->deletedAttributeIds() )
      mUpdatedFields.remove( index );
    const SkrFieldMap &added = mEditBuffer->addedAttributes();
    for ( auto it = added.constBegin(); it != added.constEnd(); ++it )
    {
      mUpdatedFields.insert( it.key(), it.value() );
      maxIndex = std::max( maxIndex, it.key() );
    }
  }

  // Joined fields follow the layer's own. Each name is one field: a joined field whose name
  // is taken already (case aside, as file formats compare them) is named after its layer,
  // "<joined layer>_<field>", so that the table, expressions and exports show both; the
  // others keep their names.
  QSet<QString> usedNames;
  for ( const SkrField &field : qAsConst( mUpdatedFields ) )
    usedNames.insert( field.name().toLower() );
  for ( int join = 0; join < mVectorJoins.size(); ++join )
  {
    const SkrVectorJoinInfo &info = mVectorJoins.at( join );
    // A join whose layer is not loaded adds no fields for now; onLayerAdded() rebuilds the map
    // once that layer appears.
    const SkrVectorLayer *layer = joinLayer( info );
    if ( !layer )
      continue;
    const SkrFieldMap &fields = layer->pendingFields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      // The join field is left out, because its value repeats the one in the target field.
      if ( it.key() == info.joinField )
        continue;
      SkrField field = it.value();
      if ( usedNames.contains( field.name().toLower() ) )
      {
        // With an own field "name" and a joined layer "towns" that also has "name", the joined
        // field becomes "towns_name". If that is taken as well, the loop tries "towns_name_2",
        // "towns_name_3" and so on.
        const QString prefixed = QStringLiteral( "%1_%2" ).arg( layer->name(), field.name() );
        QString name = prefixed;
        for ( int n = 2; usedNames.contains( name.toLower() ); ++n )
          name = QStringLiteral( "%1_%2" ).arg( prefixed ).arg( n );
        field.setName( name );
      }
      usedNames.insert( field.name().toLower() );
      ++maxIndex;
      mUpdatedFields.insert( maxIndex, field );
      // Records where the joined field comes from: the position of the join in the list and the
      // field's index in the other layer. Positions shift when a join is removed, so the map has
      // to be rebuilt then.
      mJoinedFields.insert( maxIndex, qMakePair( join, it.key() ) );
    }
  }
  mLabel->setFields( mUpdatedFields );
}

QString SkrVectorLayer::attributeAlias( int attributeIndex ) const
{
  const Turn turn( this );
  const QString name = fieldName( attributeIndex );
  return name.isEmpty() ? QString() : mAttributeAliasMap.value( name );
}

QString SkrVectorLayer::attributeDisplayName( int attributeIndex ) const
{
  const Turn turn( this );
  const QString alias = attributeAlias( attributeIndex );
  return alias.isEmpty() ? fieldName( attributeIndex ) : alias;
}

// Aliases are stored by field name, so they hold when a commit renumbers the fields. An empty
// alias removes the entry, and an unknown index is ignored.
void SkrVectorLayer::addAttributeAlias( int attIndex, QString aliasString )
{
  const Turn turn( this );
  const QString name = fieldName( attIndex );
  if ( name.isEmpty() )
    return;
  if ( aliasString.isEmpty() )
    mAttributeAliasMap.remove( name );
  else
    mAttributeAliasMap.insert( name, aliasString );
}

void SkrVectorLayer::remAttributeAlias( int attIndex )
{
  const Turn turn( this );
  const QString name = fieldName( attIndex );
  if ( !name.isEmpty() )
    mAttributeAliasMap.remove( name );
}

void SkrVectorLayer::setDisplayField( QString fldName )
{
  const Turn turn( this );
  mDisplayField = fldName;
}

QString SkrVectorLayer::displayField() const
{
  const Turn turn( this );
  return mDisplayField;
}

//
// reading
//

SkrAttributeList SkrVectorLayer::workingAttributes( const SkrAttributeList &attributes ) const
{
  // Turns the requested fields into those to be read from this layer. Joined fields are dropped
  // and the target fields of their joins are added, because the lookup needs their values. If
  // field 5 is joined through target field 1, a request for [5] gives [1].
  SkrAttributeList working;
  QSet<int> joins;
  for ( int index : attributes )
  {
    auto joined = mJoinedFields.constFind( index );
    if ( joined != mJoinedFields.constEnd() )
      joins.insert( joined->first );
    else if ( mUpdatedFields.contains( index ) && !working.contains( index ) )
      working << index;
  }
  for ( int join : qAsConst( joins ) )
  {
    const int target = mVectorJoins.at( join ).targetField;
    // A target field that no longer exists is not read; the join then finds no value and its
    // fields stay null.
    if ( isEditableField( target ) && !working.contains( target ) )
      working << target;
  }
  return working;
}

// Starts a fetch and ends the one before it. What nextFeature() needs is stored in members: the
// fields asked for, those to read for them, the provider's share of these, the rectangle and
// snapshots of the buffer's ids. Nested selects on the same layer therefore disturb each other.
void SkrVectorLayer::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  const Turn turn( this );
  interruptFetch();
  if ( !mDataProvider )
    return;

  // Unknown indexes and repeats are dropped, since finishFeature() compares the number of
  // requested fields with the number of values.
  mFetchAttributes.clear();
  for ( int index : qAsConst( fetchAttributes ) )
  {
    if ( mUpdatedFields.contains( index ) && !mFetchAttributes.contains( index ) )
      mFetchAttributes << index;
  }
  mFetchWorkingAttributes = workingAttributes( mFetchAttributes );
  mFetchProviderAttributes.clear();
  for ( int index : qAsConst( mFetchWorkingAttributes ) )
  {
    if ( isProviderField( index ) )
      mFetchProviderAttributes << index;
  }

  mFetchRect = rect;
  mFetchGeometry = fetchGeometry;
  mFetchUseIntersect = useIntersect;
  mFetchPhase = 0;
  mFetchPosition = 0;
  mFetchChangedGeometryIds.clear();
  mFetchSeenChangedIds.clear();
  mFetchAddedIds.clear();
  mRequestJoinCache.clear();
  if ( mEditable )
  {
    // Needed for a fetch with a rectangle alone: the provider filters by the stored geometry and
    // misses features that were moved into it. Without a rectangle it delivers all of them anyway.
    if ( !mFetchRect.isEmpty() )
      mFetchChangedGeometryIds = mEditBuffer->changedGeometries().keys();
    // The ids are copied, so features added while the fetch runs are not delivered by it, and one
    // taken out of the buffer meanwhile is found missing and skipped.
    mFetchAddedIds = mEditBuffer->addedFeatureIds();
  }

  mDataProvider->select( mFetchProviderAttributes, rect, fetchGeometry, useIntersect );
  // Read after the provider's select(), so that it names this selection. nextFeature() compares it
  // to notice that someone else selected on the provider.
  mFetchSelection = mDataProvider->selectionGeneration();
  mFetchCutShort = false;
  mFetchActive = true;
}

// The cheap test of the boxes comes first, and the exact one follows just when the fetch asked for
// it. A missing geometry does not meet a rectangle.
bool SkrVectorLayer::meetsFetchRectangle( const SkrGeometry *geom ) const
{
  if ( !geom || geom->isNull() )
    return false;
  if ( !geom->boundingBox().intersects( mFetchRect ) )
    return false;
  return !mFetchUseIntersect || geom->intersects( mFetchRect );
}

// Delivers the next feature in three phases: the provider's features with buffered changes
// applied, then changed features that moved into the rectangle, then added ones. Phase and
// position live in members, so each call goes on where the last stopped. At the end the feature is
// marked invalid and the fetch inactive.
bool SkrVectorLayer::nextFeature( SkrFeature &f )
{
  const Turn turn( this );
  ++mFetchSteps;
  if ( !mFetchActive || !mDataProvider )
  {
    f.setValid( false );
    return false;
  }

  const bool filter = !mFetchRect.isEmpty();

  // The second phase finds features that the provider's filter missed; it has an empty list when
  // there is no rectangle or no edit session.
  if ( mFetchPhase == 0 )
  {
    // A selection started on the provider by someone else (code the drawing calls) took
    // the place of this one: its features are not this request's, and reading them would
    // start over for ever when it is started at each feature. The request ends there, cut
    // short.
    while ( !( mFetchCutShort = mDataProvider->selectionGeneration() != mFetchSelection ) && mDataProvider->nextFeature( f ) )
    {
      if ( mEditable )
      {
        const SkrFeatureId fid = f.id();
        if ( mEditBuffer->isDeleted( fid ) )
          continue;
        if ( filter )
        {
          // The provider matched the stored geometry, but the changed one decides. The id is noted
          // before the test, so a feature handled here is not examined again in the second phase,
          // whether it passed or not.
          const SkrGeometry *changed = mEditBuffer->changedGeometry( fid );
          if ( changed )
          {
            mFetchSeenChangedIds.insert( fid );
            if ( !meetsFetchRectangle( changed ) )
              continue;
          }
        }
        applyBufferedChanges( f, mFetchWorkingAttributes, mFetchGeometry );
      }
      // Joins come after the buffered changes, because an edited target field has to find the row
      // of its new value. finishFeature() comes last and drops target fields that were read for
      // the joins alone.
      addJoinedAttributes( f, mFetchAttributes, true );
      finishFeature( f, mFetchAttributes );
      return true;
    }
    if ( mFetchCutShort )
    {
      mFetchActive = false;
      f.setValid( false );
      return false;
    }
    mFetchPhase = 1;
    mFetchPosition = 0;
  }

  if ( mFetchPhase == 1 )
  {
    // features whose changed geometry moved them into the rectangle
    while ( mFetchPosition < mFetchChangedGeometryIds.size() )
    {
      // The position moves on before the tests, so that a skipped id cannot be met again.
      const SkrFeatureId fid = mFetchChangedGeometryIds.at( mFetchPosition++ );
      if ( mFetchSeenChangedIds.contains( fid ) || mEditBuffer->isDeleted( fid ) )
        continue;
      const SkrGeometry *changed = mEditBuffer->changedGeometry( fid );
      if ( !changed || !meetsFetchRectangle( changed ) )
        continue;
      // The geometry is not asked for here, since applyBufferedChanges() sets the changed one when
      // the fetch wants geometry.
      if ( !mDataProvider->featureAtId( fid, f, false, mFetchProviderAttributes ) )
        continue;
      applyBufferedChanges( f, mFetchWorkingAttributes, mFetchGeometry );
      addJoinedAttributes( f, mFetchAttributes, true );
      finishFeature( f, mFetchAttributes );
      return true;
    }
    mFetchPhase = 2;
    mFetchPosition = 0;
  }

  // added features
  while ( mFetchPosition < mFetchAddedIds.size() )
  {
    const SkrFeature *added = mEditBuffer->addedFeature( mFetchAddedIds.at( mFetchPosition++ ) );
    if ( !added )
      continue;
    if ( filter && !meetsFetchRectangle( added->geometry() ) )
      continue;
    copyAddedFeature( *added, f, mFetchWorkingAttributes, mFetchGeometry );
    addJoinedAttributes( f, mFetchAttributes, true );
    finishFeature( f, mFetchAttributes );
    return true;
  }

  mFetchActive = false;
  f.setValid( false );
  return false;
}

// Lays the buffered edits over a feature read from the provider. A buffered value wins over the
// stored one, and a field the provider did not fill, such as one just added, gets a null of its
// type. Outside an edit session the feature is left as it is.
void SkrVectorLayer::applyBufferedChanges( SkrFeature &f, const SkrAttributeList &attributes, bool fetchGeometry )
{
  if ( !mEditable )
    return;
  const SkrFeatureId fid = f.id();

  if ( fetchGeometry )
  {
    if ( const SkrGeometry *changed = mEditBuffer->changedGeometry( fid ) )
      f.setGeometry( *changed );
  }

  const SkrChangedAttributesMap &changes = mEditBuffer->changedAttributeValues();
  auto changed = changes.constFind( fid );
  for ( int index : attributes )
  {
    if ( changed != changes.constEnd() && changed->contains( index ) )
      f.addAttribute( index, changed->value( index ) );
    else if ( !f.attributeMap().contains( index ) && isEditableField( index ) )
      f.addAttribute( index, QVariant( mUpdatedFields.value( index ).type() ) );
  }
  f.clean();
}

// Builds the fetched form of an added feature from its buffered copy, with the wanted fields
// alone; a field that was added after the feature gets a null of its type.
void SkrVectorLayer::copyAddedFeature( const SkrFeature &added, SkrFeature &f, const SkrAttributeList &attributes, bool fetchGeometry ) const
{
  f.setFeatureId( added.id() );
  f.setTypeName( added.typeName() );
  SkrAttributeMap values;
  const SkrAttributeMap &stored = added.attributeMap();
  for ( int index : attributes )
  {
    auto value = stored.constFind( index );
    values.insert( index, value != stored.constEnd() ? value.value() : QVariant( mUpdatedFields.value( index ).type() ) );
  }
  f.setAttributeMap( values );
  // The geometry is cleared explicitly otherwise: callers reuse one feature object across a fetch,
  // and it would keep the shape of the feature before.
  if ( fetchGeometry && added.geometry() )
    f.setGeometry( *added.geometry() );
  else
    f.setGeometry( static_cast<SkrGeometry *>( nullptr ) );
  f.setValid( true );
  f.clean();
}

void SkrVectorLayer::finishFeature( SkrFeature &f, const SkrAttributeList &attributes ) const
{
  // A difference in number shows values read for joins alone. A request for [5] that read target
  // field 1 arrives here with {1, 5} and leaves with {5}; requested fields without a value get a
  // null of their type.
  if ( f.attributeMap().size() != attributes.size() )
  {
    // drop the join targets read only for the joins
    const SkrAttributeMap &values = f.attributeMap();
    SkrAttributeMap kept;
    for ( int index : attributes )
      kept.insert( index, values.value( index, QVariant( mUpdatedFields.value( index ).type() ) ) );
    f.setAttributeMap( kept );
  }
  f.setFields( mUpdatedFields );
  f.setValid( true );
  f.clean();
}

// Reads one feature with its edits and joined values. A deleted one is not found, an added one
// comes from the buffer without asking the provider, and any other is read from the provider and
// then overlaid. Join values are looked up singly, because the request cache belongs to a running
// fetch.
bool SkrVectorLayer::featureAtId( SkrFeatureId featureId, SkrFeature &f, bool fetchGeometries, bool fetchAttributes )
{
  const Turn turn( this );
  if ( !mDataProvider )
    return false;

  const SkrAttributeList attributes = fetchAttributes ? mUpdatedFields.keys() : SkrAttributeList();
  const SkrAttributeList working = workingAttributes( attributes );

  if ( mEditable )
  {
    if ( mEditBuffer->isDeleted( featureId ) )
      return false;
    if ( const SkrFeature *added = mEditBuffer->addedFeature( featureId ) )
    {
      copyAddedFeature( *added, f, working, fetchGeometries );
      addJoinedAttributes( f, attributes, false );
      finishFeature( f, attributes );
      return true;
    }
  }

  SkrAttributeList providerAttributes;
  for ( int index : working )
  {
    if ( isProviderField( index ) )
      providerAttributes << index;
  }
  if ( !mDataProvider->featureAtId( featureId, f, fetchGeometries, providerAttributes ) )
    return false;
  applyBufferedChanges( f, working, fetchGeometries );
  addJoinedAttributes( f, attributes, false );
  finishFeature( f, attributes );
  return true;
}

// Reads the feature as the source holds it, ignoring the edit buffer. Use featureAtId() for what
// the user sees.
bool SkrVectorLayer::providerFeature( SkrFeatureId fid, SkrFeature &f, bool fetchGeometry, bool fetchAttributes )
{
  if ( !mDataProvider )
    return false;
  return mDataProvider->featureAtId( fid, f, fetchGeometry,
                                     fetchAttributes ? mDataProvider->attributeIndexes() : SkrAttributeList() );
}

// The stored value without pending edits. A field the provider does not have gives a null of the
// field's type, while a feature that cannot be read gives an invalid variant.
QVariant SkrVectorLayer::providerAttributeValue( SkrFeatureId fid, int field )
{
  if ( !mDataProvider || !mDataProvider->fields().contains( field ) )
    return QVariant( mUpdatedFields.value( field ).type() );
  SkrFeature f;
  if ( !mDataProvider->featureAtId( fid, f, false, SkrAttributeList() << field ) )
    return QVariant();
  return f.attribute( field );
}

// Hands out a copy of the geometry with pending changes in it. The vertex and move edits work on
// that copy and give it back through changeGeometry(), so a failed operation leaves the feature as
// it was.
bool SkrVectorLayer::currentGeometry( SkrFeatureId fid, SkrGeometry &geometry )
{
  SkrFeature f;
  if ( !featureAtId( fid, f, true, false ) || !f.geometry() || f.geometry()->isNull() )
    return false;
  geometry = *f.geometry();
  return true;
}

// Gathers the values of one field through the layer's fetch, edits and joins included. A negative
// limit means no limit; the limit is tested before the next feature is read, so nothing is fetched
// in vain.
bool SkrVectorLayer::collectValues( int index, QList<QVariant> &values, int limit, bool distinct )
{
  if ( !mUpdatedFields.contains( index ) )
    return false;
  select( SkrAttributeList() << index, SkrRectangle(), false, false );
  QSet<QString> seen;
  SkrFeature f;
  while ( ( limit < 0 || values.size() < limit ) && nextFeature( f ) )
  {
    const QVariant value = f.attribute( index );
    if ( distinct )
    {
      // Values are told apart by a text key from the provider class, in the order they are first
      // met.
      const QString key = SkrVectorDataProvider::distinctValueKey( value );
      if ( seen.contains( key ) )
        continue;
      seen.insert( key );
    }
    values << value;
  }
  // The loop may have stopped at the limit with the fetch still open.
  interruptFetch();
  return true;
}

// The provider answers directly when nothing is buffered and the field is its own. Otherwise the
// features are walked, as the provider knows neither pending edits nor joined values. A limit of 0
// gives an empty list.
void SkrVectorLayer::uniqueValues( int index, QList<QVariant> &uniqueValues, int limit )
{
  const Turn turn( this );
  uniqueValues.clear();
  if ( !mDataProvider || limit == 0 )
    return;
  if ( bufferIsEmpty() && isProviderField( index ) )
  {
    interruptFetch();
    mDataProvider->uniqueValues( index, uniqueValues, limit );
    return;
  }
  collectValues( index, uniqueValues, limit, true );
}

// Follows the same choice as uniqueValues(): the provider when it knows all the values, a walk
// otherwise. Nulls are passed over, so a field holding nothing else gives an invalid variant.
QVariant SkrVectorLayer::minimumValue( int index )
{
  const Turn turn( this );
  if ( !mDataProvider || !mUpdatedFields.contains( index ) )
    return QVariant();
  if ( bufferIsEmpty() && isProviderField( index ) )
  {
    interruptFetch();
    return mDataProvider->minimumValue( index );
  }
  QVariant result;
  select( SkrAttributeList() << index, SkrRectangle(), false, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    const QVariant value = f.attribute( index );
    if ( !value.isValid() || value.isNull() )
      continue;
    if ( !result.isValid() || SkrVectorDataProvider::compareAttributeValues( value, result ) < 0 )
      result = value;
  }
  return result;
}

// The counterpart of minimumValue(), with the same treatment of nulls and of pending edits.
QVariant SkrVectorLayer::maximumValue( int index )
{
  const Turn turn( this );
  if ( !mDataProvider || !mUpdatedFields.contains( index ) )
    return QVariant();
  if ( bufferIsEmpty() && isProviderField( index ) )
  {
    interruptFetch();
    return mDataProvider->maximumValue( index );
  }
  QVariant result;
  select( SkrAttributeList() << index, SkrRectangle(), false, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    const QVariant value = f.attribute( index );
    if ( !value.isValid() || value.isNull() )
      continue;
    if ( !result.isValid() || SkrVectorDataProvider::compareAttributeValues( value, result ) > 0 )
      result = value;
  }
  return result;
}

// Collects the features before returning them, so that callers can edit or select while they go
// through the list; either would break a fetch still running.
SkrFeatureList SkrVectorLayer::featuresInRectangle( const SkrRectangle &rect, bool fetchAttributes, bool exact )
{
  SkrFeatureList features;
  select( fetchAttributes ? pendingAllAttributesList() : SkrAttributeList(), rect, true, exact );
  SkrFeature f;
  while ( nextFeature( f ) )
    features << f;
  return features;
}

//
// selection
//

void SkrVectorLayer::select( SkrFeatureId featureId, bool emitSignal )
{
  const Operation operation( this );
  // The id is not checked against the source, and selecting it again leaves the set as it is but
  // still emits the signal.
  mSelectedFeatureIds.insert( featureId );
  if ( emitSignal )
    emit selectionChanged();
}

// With lock set, the features found are added to the selection; otherwise they replace it.
// Features have to intersect the rectangle, not just have a box that does.
void SkrVectorLayer::select( SkrRectangle &rect, bool lock )
{
  const Operation operation( this );
  if ( !lock )
    mSelectedFeatureIds.clear();

  select( SkrAttributeList(), rect, false, true );
  SkrFeature f;
  while ( nextFeature( f ) )
    mSelectedFeatureIds.insert( f.id() );
  emit selectionChanged();
}

void SkrVectorLayer::deselect( SkrFeatureId featureId, bool emitSignal )
{
  const Operation operation( this );
  mSelectedFeatureIds.remove( featureId );
  if ( emitSignal )
    emit selectionChanged();
}

// An empty selection returns early, so no signal is sent for a change that did not happen.
void SkrVectorLayer::removeSelection( bool emitSignal )
{
  const Operation operation( this );
  if ( mSelectedFeatureIds.isEmpty() )
    return;
  mSelectedFeatureIds.clear();
  if ( emitSignal )
    emit selectionChanged();
}

// Sends no signal, unlike deselect(); the return value tells the caller whether there is a change
// to announce.
bool SkrVectorLayer::removeFromSelection( SkrFeatureId fid )
{
  return mSelectedFeatureIds.remove( fid );
}

int SkrVectorLayer::selectedFeatureCount() const
{
  const Turn turn( this );
  return mSelectedFeatureIds.size();
}

const SkrFeatureIds &SkrVectorLayer::selectedFeaturesIds() const
{
  return mSelectedFeatureIds;
}

void SkrVectorLayer::setSelectedFeatures( const SkrFeatureIds &ids )
{
  const Operation operation( this );
  mSelectedFeatureIds = ids;
  emit selectionChanged();
}

// Finds the features for which the expression is true. It gives the provider whatever part of the
// filter it can evaluate and checks the rest feature by feature. On failure the ids stay empty and
// the message says why.
bool SkrVectorLayer::featuresMatchingExpression( const QString &expression, bool onlySelected, SkrFeatureIds &ids, QString &errorMessage )
{
  const Turn turn( this );
  ids.clear();
  errorMessage.clear();
  if ( !mDataProvider )
  {
    errorMessage = tr( "The layer has no data provider." );
    return false;
  }

  SkrExpression exp( expression );
  if ( exp.hasParserError() )
  {
    errorMessage = exp.parserErrorString();
    return false;
  }
  if ( !exp.prepare( mUpdatedFields ) )
  {
    errorMessage = exp.evalErrorString();
    return false;
  }
  // Tested after parsing and preparing, so a faulty expression is reported even when nothing is
  // selected.
  if ( onlySelected && mSelectedFeatureIds.isEmpty() )
    return true;

  // the part OGR can evaluate goes to the provider; fields OGR does not read (joined ones,
  // or all of them while edits are pending) are kept in the map without a type, so that
  // names resolve as prepare() resolved them but do not translate
  SkrOgrFilter::Match match = SkrOgrFilter::NoFilter;
  if ( bufferIsEmpty() )
  {
    SkrFieldMap ogrFields = mUpdatedFields;
    for ( SkrFieldMap::iterator it = ogrFields.begin(); it != ogrFields.end(); ++it )
    {
      if ( !isProviderField( it.key() ) || isJoinedField( it.key() ) )
        it.value().setType( QVariant::Invalid );
    }
    QString filter;
    match = SkrOgrFilter::fromExpression( exp, ogrFields, filter );
    // A filter the provider refuses falls back to evaluating the expression on all features.
    if ( match != SkrOgrFilter::NoFilter && !mDataProvider->setAttributeFilter( filter ) )
      match = SkrOgrFilter::NoFilter;
  }
  // Takes the filter off the provider on each way out, including the return after an evaluation
  // error. If it stayed, later reads of the layer would miss features.
  struct FilterGuard
  {
    SkrVectorDataProvider *provider;
    bool active;
    ~FilterGuard()
    {
      if ( active )
        provider->setAttributeFilter( QString() );
    }
  } guard{ mDataProvider, match != SkrOgrFilter::NoFilter };

  // An exact match needs no second look, so neither attributes nor geometry are read. Any other
  // kind of match has merely narrowed the features, and the expression still decides on each of
  // them.
  const bool evaluate = match != SkrOgrFilter::Exact;
  SkrAttributeList attributes;
  if ( evaluate )
  {
    const QStringList columns = exp.referencedColumns();
    for ( const QString &name : columns )
    {
      const int index = fieldNameIndex( name );
      if ( index >= 0 && !attributes.contains( index ) )
        attributes << index;
    }
  }

  SkrFeatureIds found;
  select( attributes, SkrRectangle(), evaluate && exp.needsGeometry(), false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( onlySelected && !mSelectedFeatureIds.contains( f.id() ) )
      continue;
    if ( evaluate )
    {
      const QVariant value = exp.evaluate( &f );
      if ( exp.hasEvalError() )
      {
        errorMessage = exp.evalErrorString();
        return false;
      }
      // A feature counts when the truth value is exactly 1, so an expression that comes out as
      // NULL does not select it.
      if ( SkrExpressionValues::truth( value, nullptr ) != 1 )
        continue;
    }
    found.insert( f.id() );
  }
  ids = found;
  return true;
}

// The selection changes after the whole search has succeeded; a bad expression leaves it as it
// was.
bool SkrVectorLayer::selectByExpression( const QString &expression, bool onlySelected, QString &errorMessage )
{
  const Operation operation( this );
  SkrFeatureIds ids;
  if ( !featuresMatchingExpression( expression, onlySelected, ids, errorMessage ) )
    return false;
  setSelectedFeatures( ids );
  return true;
}

SkrFeatureList SkrVectorLayer::selectedFeatures()
{
  const Turn turn( this );
  SkrFeatureList features;
  // The ids are sorted, because a hash set has no stable order: {7, -2, 3} is read as -2, 3, 7,
  // which puts features not yet committed first. Ids that can no longer be read are left out.
  QList<SkrFeatureId> ids = mSelectedFeatureIds.values();
  std::sort( ids.begin(), ids.end() );
  for ( SkrFeatureId fid : qAsConst( ids ) )
  {
    SkrFeature f;
    if ( featureAtId( fid, f, true, true ) )
      features << f;
  }
  return features;
}

// Collects the unselected features in a set of their own and swaps it in at the end, so the
// selection stays readable while the fetch runs.
void SkrVectorLayer::invertSelection()
{
  const Operation operation( this );
  SkrFeatureIds inverted;
  select( SkrAttributeList(), SkrRectangle(), false, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( !mSelectedFeatureIds.contains( f.id() ) )
      inverted.insert( f.id() );
  }
  setSelectedFeatures( inverted );
}

// Flips the features that intersect the rectangle and leaves the rest of the selection alone: an
// id that could not be removed was not selected and is inserted.
void SkrVectorLayer::invertSelectionInRectangle( SkrRectangle &rect )
{
  const Operation operation( this );
  select( SkrAttributeList(), rect, false, true );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( !mSelectedFeatureIds.remove( f.id() ) )
      mSelectedFeatureIds.insert( f.id() );
  }
  emit selectionChanged();
}

SkrRectangle SkrVectorLayer::boundingBoxOfSelected()
{
  const Turn turn( this );
  // The flag keeps this zero rectangle out of the result: the first box replaces it and later ones
  // are merged. It is returned as it stands when no selected feature has a geometry.
  SkrRectangle box( 0, 0, 0, 0 );
  bool first = true;
  for ( SkrFeatureId fid : qAsConst( mSelectedFeatureIds ) )
  {
    SkrFeature f;
    if ( !featureAtId( fid, f, true, false ) || !f.geometry() || f.geometry()->isNull() )
      continue;
    const SkrRectangle r = f.geometry()->boundingBox();
    if ( first )
    {
      box = r;
      first = false;
    }
    else
    {
      box.combineExtentWith( r );
    }
  }
  return box;
}

//
// joins
//

SkrVectorLayer *SkrVectorLayer::joinLayer( const SkrVectorJoinInfo &info ) const
{
  // Gives null for a join without a layer id, a join of the layer with itself, a layer that is not
  // loaded and one that is not a vector layer. Callers treat these alike and supply no joined
  // values.
  if ( info.joinLayerId.isEmpty() || info.joinLayerId == id() )
    return nullptr;
  return qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( info.joinLayerId ) );
}

void SkrVectorLayer::addJoin( SkrVectorJoinInfo joinInfo )
{
  const Operation operation( this );
  // a layer cannot join itself
  if ( joinInfo.joinLayerId == id() )
    return;
  // A cache that came with the caller's copy is thrown away; the layer fills its own, so that it
  // reflects the joined layer as it is now.
  joinInfo.cachedAttributes.clear();
  mVectorJoins << joinInfo;
  if ( joinInfo.memoryCache )
    cacheJoinLayer( mVectorJoins.size() - 1 );
  updateFieldMap();
}

// Removes each join to that layer, from the end so that the positions still to be visited stay
// right. The request cache is keyed by position and would answer for the wrong join afterwards.
void SkrVectorLayer::removeJoin( const QString &joinLayerId )
{
  const Operation operation( this );
  bool removed = false;
  for ( int i = mVectorJoins.size() - 1; i >= 0; --i )
  {
    if ( mVectorJoins.at( i ).joinLayerId == joinLayerId )
    {
      mVectorJoins.removeAt( i );
      removed = true;
    }
  }
  if ( removed )
  {
    mRequestJoinCache.clear();
    updateFieldMap();
  }
}

const QList<SkrVectorJoinInfo> &SkrVectorLayer::vectorJoins() const
{
  return mVectorJoins;
}

void SkrVectorLayer::createJoinCaches()
{
  const Operation operation( this );
  for ( int i = 0; i < mVectorJoins.size(); ++i )
  {
    if ( mVectorJoins.at( i ).memoryCache )
      cacheJoinLayer( i );
  }
}

void SkrVectorLayer::checkJoinLayerRemove( QString theLayerId )
{
  removeJoin( theLayerId );
}

// Completes joins that waited for this layer, as happens when a project lists it after the layer
// that joins it. The field map is rebuilt just when a join refers to the new layer.
void SkrVectorLayer::onLayerAdded( SkrMapLayer *layer )
{
  if ( !layer || layer == this )
    return;
  bool joined = false;
  for ( int i = 0; i < mVectorJoins.size(); ++i )
  {
    if ( mVectorJoins.at( i ).joinLayerId != layer->id() )
      continue;
    joined = true;
    if ( mVectorJoins.at( i ).memoryCache )
      cacheJoinLayer( i );
  }
  if ( joined )
    updateFieldMap();
}

// Reads the whole joined layer into a table from key text to attributes. Keys are compared as
// text, so the number 5 and the string "5" meet; null keys are skipped, and of several features
// with one key the first counts.
void SkrVectorLayer::readJoinLayer( const SkrVectorJoinInfo &info, QHash<QString, SkrAttributeMap> &cache )
{
  cache.clear();
  SkrVectorLayer *layer = joinLayer( info );
  if ( !layer || mInJoinLookup )
    return;

  // Marks that this layer is looking up a join. When two layers join each other, reading the
  // second asks the first for values again; addJoinedAttributes() sees the flag there and answers
  // with nulls instead of going round in circles.
  mInJoinLookup = true;
  layer->select( layer->pendingAllAttributesList(), SkrRectangle(), false, false );
  SkrFeature f;
  while ( layer->nextFeature( f ) )
  {
    const QVariant key = f.attribute( info.joinField );
    if ( !key.isValid() || key.isNull() )
      continue;
    const QString text = key.toString();
    if ( !cache.contains( text ) )
      cache.insert( text, f.attributeMap() );
  }
  mInJoinLookup = false;
}

void SkrVectorLayer::cacheJoinLayer( int joinIndex )
{
  if ( joinIndex < 0 || joinIndex >= mVectorJoins.size() )
    return;
  SkrVectorJoinInfo &info = mVectorJoins[joinIndex];
  readJoinLayer( info, info.cachedAttributes );
}

// Finds the joined row for one target value by one of three ways: the permanent cache of the join,
// a cache that lives as long as the running fetch, or a search of the joined layer. A null target
// value joins nothing.
SkrAttributeMap SkrVectorLayer::joinedAttributes( int joinIndex, const QVariant &targetValue, bool requestCache )
{
  if ( !targetValue.isValid() || targetValue.isNull() )
    return SkrAttributeMap();
  const SkrVectorJoinInfo &info = mVectorJoins.at( joinIndex );
  const QString key = targetValue.toString();

  if ( info.memoryCache )
    return info.cachedAttributes.value( key );

  if ( requestCache )
  {
    // Filled at the first feature that needs this join, so a fetch reads the joined layer once
    // rather than once per feature. select() empties it, which gives the next fetch current
    // values.
    auto cache = mRequestJoinCache.find( joinIndex );
    if ( cache == mRequestJoinCache.end() )
    {
      cache = mRequestJoinCache.insert( joinIndex, QHash<QString, SkrAttributeMap>() );
      readJoinLayer( info, cache.value() );
    }
    return cache->value( key );
  }

  SkrVectorLayer *layer = joinLayer( info );
  if ( !layer || mInJoinLookup )
    return SkrAttributeMap();
  SkrAttributeMap result;
  mInJoinLookup = true;
  // A lookup for a single feature walks the joined layer and stops at the first match, the same
  // row that the caches would keep.
  layer->select( layer->pendingAllAttributesList(), SkrRectangle(), false, false );
  SkrFeature f;
  while ( layer->nextFeature( f ) )
  {
    const QVariant value = f.attribute( info.joinField );
    if ( value.isValid() && !value.isNull() && value.toString() == key )
    {
      result = f.attributeMap();
      break;
    }
  }
  mInJoinLookup = false;
  return result;
}

// Fills in the joined fields among those requested. It needs the target field's value in the
// feature already, so it must run after the buffered changes and before finishFeature(), which may
// drop that value.
void SkrVectorLayer::addJoinedAttributes( SkrFeature &f, const SkrAttributeList &attributes, bool requestCache )
{
  if ( mJoinedFields.isEmpty() )
    return;

  // Several fields often come from one join; its row is looked up once per feature and kept here.
  QMap<int, SkrAttributeMap> joined; // join number -> joined attributes
  for ( int index : attributes )
  {
    auto origin = mJoinedFields.constFind( index );
    if ( origin == mJoinedFields.constEnd() )
      continue;
    const int join = origin->first;
    if ( !joined.contains( join ) )
    {
      const QVariant target = f.attribute( mVectorJoins.at( join ).targetField );
      joined.insert( join, mInJoinLookup ? SkrAttributeMap() : joinedAttributes( join, target, requestCache ) );
    }
    const SkrAttributeMap &values = joined[join];
    // Without a matching row the field is still set, to a null of its type, so the feature has a
    // value for each requested field.
    f.addAttribute( index, values.value( origin->second, QVariant( mUpdatedFields.value( index ).type() ) ) );
  }
}

// Follows the provider's new numbering after a commit has added or deleted fields. Indexes that
// are not in the map stay as they are.
void SkrVectorLayer::remapJoinTargets( const QMap<int, int> &indexMap )
{
  for ( SkrVectorJoinInfo &info : mVectorJoins )
    info.targetField = indexMap.value( info.targetField, info.targetField );
}

//
// editing state
//

class SkrVectorLayer::EditStateChange
{
  public:
    // The steps have to come in this order: announce the change, stop a running draw, then wait
    // for the lock. Waiting first would mean sitting through the whole draw, and a draw begun in
    // between would not know that it should stand aside.
    explicit EditStateChange( SkrVectorLayer *layer )
      : mLayer( layer )
    {
      // announced first: a draw starting from now on leaves the layer out
      ++mLayer->mEditStateChanges;
      {
        // The mutex keeps the context alive while it is used here, since DrawContextScope needs
        // the same mutex to withdraw it.
        QMutexLocker contextLocker( &mLayer->mDrawContextMutex );
        if ( mLayer->mDrawContext )
        {
          // the interrupted draw is made again once the change is done
          mLayer->mDrawContext->setRenderingStopped( true );
          mLayer->mDrawSkipped.store( true );
        }
      }
      // waits for a draw already running on another thread to end, and for any other read
      // or edit of another thread; the change is made in the turn then taken
      mLayer->mAccessLock.lock();
    }

    ~EditStateChange()
    {
      // The lock is released before the repaint is asked for, so a draw on another thread can
      // start at once. Changes may nest, and just the last one to end asks, and then only if a
      // draw was stopped or skipped in the meantime.
      mLayer->mAccessLock.unlock();
      if ( --mLayer->mEditStateChanges == 0 && mLayer->mDrawSkipped.exchange( false ) )
        mLayer->triggerRepaint();
    }

    EditStateChange( const EditStateChange & ) = delete;
    EditStateChange &operator=( const EditStateChange & ) = delete;

  private:
    SkrVectorLayer *mLayer;
};

// Opens an edit session after checking validity, capabilities, the read-only flag and whether the
// source can be opened for writing. A refusal is logged and kept for lastError(), except that a
// session already open or a running undo command returns false quietly.
bool SkrVectorLayer::startEditing()
{
  const BusyScope busy( this );
  const EditStateChange change( this );
  if ( mEditable || undoStack()->isRunning() )
    return false;
  // say why a layer cannot be edited: the user asked for it (the log, and lastError())
  if ( !mDataProvider || !isValid() )
    return editingRefused( tr( "Cannot edit %1: the layer is not valid." ).arg( name() ) );
  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::EditingCapabilities ) )
    return editingRefused( tr( "Cannot edit %1: the %2 provider cannot change %3 (%4)." )
                           .arg( name(), mProviderKey, publicSource(), whyNotWritable() ) );
  if ( mReadOnly )
    return editingRefused( tr( "Cannot edit %1: the layer is read-only." ).arg( name() ) );
  // a source read without the right to change it is opened for writing only now
  if ( !mDataProvider->makeWritable() )
  {
    QStringList errors;
    appendProviderErrors( errors );
    return editingRefused( tr( "Cannot edit %1: the data source cannot be opened for writing.\n%2" )
                           .arg( name(), errors.join( QLatin1Char( '\n' ) ) ) );
  }
  // Asked again, because the capabilities may differ once the source has really been opened for
  // writing.
  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::EditingCapabilities ) )
    return editingRefused( tr( "Cannot edit %1: the %2 provider cannot change %3." )
                           .arg( name(), mProviderKey, publicSource() ) );
  {
    QMutexLocker locker( &mDrawContextMutex );
    mEditError.clear();
  }

  // Buffer, history, errors and index counter start fresh before the layer counts as editable, so
  // nothing of an earlier session can reach this one.
  mEditBuffer->clear();
  undoStack()->clear();
  mCommitErrors.clear();
  mMaxUpdatedIndex = -1;
  mEditable = true;
  mModified = false;
  updateFieldMap();
  emit editingStarted();
  return true;
}

bool SkrVectorLayer::isEditable() const
{
  return mEditable;
}

bool SkrVectorLayer::isReadOnly() const
{
  return mReadOnly;
}

// A layer in the middle of an edit session cannot be made read-only; commit or roll back first.
// Lifting the flag is possible at any time.
bool SkrVectorLayer::setReadOnly( bool readonly )
{
  const Turn turn( this );
  if ( readonly && mEditable )
    return false;
  mReadOnly = readonly;
  return true;
}

bool SkrVectorLayer::isModified() const
{
  return mModified;
}

void SkrVectorLayer::setModified( bool modified, bool onlyGeometryWasModified )
{
  const Operation operation( this );
  mModified = modified;
  emit layerModified( onlyGeometryWasModified );
}

// The modified flag follows the buffer, so undoing the last edit makes the layer count as
// unmodified again.
void SkrVectorLayer::editBufferChanged( bool onlyGeometry )
{
  setModified( !mEditBuffer->isEmpty(), onlyGeometry );
}

// Gives null outside an edit session, so callers can use the pointer itself as the test for
// editing.
const SkrVectorLayerEditBuffer *SkrVectorLayer::editBuffer() const
{
  return mEditable ? mEditBuffer.get() : nullptr;
}

// The common end of a successful commit and of a rollback; whatever is still buffered is dropped.
// The history is cleared before the buffer its commands work on. Editing is switched off before
// the fields and extent are refreshed, so that both come from the provider alone.
void SkrVectorLayer::stopEditing()
{
  delete mActiveCommand;
  mActiveCommand = nullptr;
  mNestedCommandMarks.clear();
  undoStack()->clear();
  mEditBuffer->clear();
  mEditable = false;
  mModified = false;
  mMaxUpdatedIndex = -1;
  interruptFetch();

  // temporary ids of features that were not committed
  bool selectionChanged = false;
  for ( auto it = mSelectedFeatureIds.begin(); it != mSelectedFeatureIds.end(); )
  {
    // Negative ids are the temporary ones that addFeature() gives out. A commit has replaced those
    // of written features in the selection by now, so any left belong to features that no longer
    // exist.
    if ( *it < 0 )
    {
      it = mSelectedFeatureIds.erase( it );
      selectionChanged = true;
    }
    else
    {
      ++it;
    }
  }

  updateFieldMap();
  updateExtents();
  emit editingStopped();
  // The local flag has the same name as the signal, hence the explicit this.
  if ( selectionChanged )
    emit this->selectionChanged();
}

const QStringList &SkrVectorLayer::commitErrors()
{
  return mCommitErrors;
}

// Sends a commit signal at once, or queues it while a transaction is open. Listeners then do not
// hear of changes that a rollback takes back.
void SkrVectorLayer::announceCommitted( const std::function<void()> &signal )
{
  if ( mDeferredCommitSignals )
    mDeferredCommitSignals->push_back( signal );
  else
    signal();
}

// Moves the provider's errors into the list: they are cleared after copying, so the next step of
// the commit does not report them again.
void SkrVectorLayer::appendProviderErrors( QStringList &errors )
{
  if ( !mDataProvider || !mDataProvider->hasErrors() )
    return;
  errors << tr( "Provider errors:" );
  for ( const QString &error : mDataProvider->errors() )
    errors << QStringLiteral( "  " ) + error;
  mDataProvider->clearErrors();
}

// Like the other commit steps, it returns true when there is nothing to do, writes its outcome to
// the messages, sets written once the source has changed and takes what was written out of the
// buffer. The ids are copied because the buffer's own set is cleared on the way.
bool SkrVectorLayer::commitDeletedAttributes( QStringList &errors, bool &written )
{
  const SkrAttributeIds deleted = mEditBuffer->deletedAttributeIds();
  if ( deleted.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::DeleteAttributes ) )
  {
    errors << tr( "ERROR: %n attribute(s) not deleted: the provider cannot delete attributes.", nullptr, deleted.size() );
    return false;
  }

  // names of the fields before, to find them again if the provider renumbers them
  const SkrFieldMap before = mDataProvider->fields();
  if ( !mDataProvider->deleteAttributes( deleted ) )
  {
    errors << tr( "ERROR: %n attribute(s) not deleted.", nullptr, deleted.size() );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n attribute(s) deleted.", nullptr, deleted.size() );
  written = true;
  mEditBuffer->clearDeletedAttributes();
  announceCommitted( [this, deleted] { emit committedAttributesDeleted( id(), deleted ); } );

  // A provider may close the gap a deleted field leaves. With id 0, name 1 and pop 2, deleting
  // name can move pop to 1; the map then holds 2 -> 1, and the buffered values and join targets
  // are moved along before the field map is rebuilt.
  QMap<int, int> indexMap;
  for ( auto it = before.constBegin(); it != before.constEnd(); ++it )
  {
    if ( deleted.contains( it.key() ) )
      continue;
    const int index = mDataProvider->fieldNameIndex( it->name() );
    if ( index >= 0 && index != it.key() )
      indexMap.insert( it.key(), index );
  }
  mEditBuffer->remapAttributeIndexes( indexMap );
  remapJoinTargets( indexMap );
  updateFieldMap();
  return true;
}

// Creates the new fields in the source, then replaces the temporary indexes they had in the
// buffer. This has to come before changed values and added features are written, as those may hold
// values for the new fields.
bool SkrVectorLayer::commitAddedAttributes( QStringList &errors, bool &written )
{
  const SkrFieldMap added = mEditBuffer->addedAttributes();
  if ( added.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::AddAttributes ) )
  {
    errors << tr( "ERROR: %n new attribute(s) not added: the provider cannot add attributes.", nullptr, added.size() );
    return false;
  }

  const SkrAttributeList keysBefore = mDataProvider->fields().keys();
  if ( !mDataProvider->addAttributes( added.values() ) )
  {
    errors << tr( "ERROR: %n new attribute(s) not added.", nullptr, added.size() );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n attribute(s) added.", nullptr, added.size() );
  written = true;

  // the provider's indexes of the new fields: by name, else the new indexes in order
  SkrAttributeList newKeys;
  const SkrFieldMap &after = mDataProvider->fields();
  for ( auto it = after.constBegin(); it != after.constEnd(); ++it )
  {
    if ( !keysBefore.contains( it.key() ) )
      newKeys << it.key();
  }
  // Maps buffer indexes to the provider's. A field buffered under 5 that the provider created as
  // its field 3 gives 5 -> 3. The position among the new indexes steps in when the provider
  // changed the name and the lookup fails.
  QMap<int, int> indexMap;
  int position = 0;
  for ( auto it = added.constBegin(); it != added.constEnd(); ++it, ++position )
  {
    int index = mDataProvider->fieldNameIndex( it->name() );
    if ( index < 0 && position < newKeys.size() )
      index = newKeys.at( position );
    if ( index >= 0 )
      indexMap.insert( it.key(), index );
  }

  // Cleared before the remapping, since these fields now belong to the provider and must not be
  // counted as pending a second time.
  mEditBuffer->clearAddedAttributes();
  mEditBuffer->remapAttributeIndexes( indexMap );
  remapJoinTargets( indexMap );
  mMaxUpdatedIndex = -1;
  updateFieldMap();
  announceCommitted( [this, added] { emit committedAttributesAdded( id(), added.values() ); } );
  return true;
}

// Writes the changed values of features that stay. The local copy is both what the provider gets
// and the list of what to take out of the buffer afterwards, so entries of features about to be
// deleted remain until that deletion has worked.
bool SkrVectorLayer::commitChangedAttributeValues( QStringList &errors, bool &written )
{
  SkrChangedAttributesMap changes;
  int count = 0;
  const SkrChangedAttributesMap &buffered = mEditBuffer->changedAttributeValues();
  for ( auto it = buffered.constBegin(); it != buffered.constEnd(); ++it )
  {
    // features about to be deleted keep their values in the buffer
    if ( mEditBuffer->isDeleted( it.key() ) )
      continue;
    changes.insert( it.key(), it.value() );
    count += it->size();
  }
  if ( changes.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::ChangeAttributeValues ) )
  {
    errors << tr( "ERROR: %n attribute value change(s) not applied: the provider cannot change attribute values.", nullptr, count );
    return false;
  }

  if ( !mDataProvider->changeAttributeValues( changes ) )
  {
    errors << tr( "ERROR: %n attribute value change(s) not applied.", nullptr, count );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n attribute value(s) changed.", nullptr, count );
  written = true;
  for ( auto it = changes.constBegin(); it != changes.constEnd(); ++it )
  {
    for ( auto value = it->constBegin(); value != it->constEnd(); ++value )
      mEditBuffer->removeChangedAttributeValue( it.key(), value.key() );
  }
  announceCommitted( [this, changes] { emit committedAttributeValuesChanges( id(), changes ); } );
  return true;
}

// Writes changed geometries by the same pattern as the attribute values: features marked as
// deleted are left out and keep their entry in the buffer for now.
bool SkrVectorLayer::commitChangedGeometries( QStringList &errors, bool &written )
{
  SkrGeometryMap changes;
  const SkrGeometryMap &buffered = mEditBuffer->changedGeometries();
  for ( auto it = buffered.constBegin(); it != buffered.constEnd(); ++it )
  {
    if ( !mEditBuffer->isDeleted( it.key() ) )
      changes.insert( it.key(), it.value() );
  }
  if ( changes.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::ChangeGeometries ) )
  {
    errors << tr( "ERROR: %n geometries not changed: the provider cannot change geometries.", nullptr, changes.size() );
    return false;
  }

  if ( !mDataProvider->changeGeometryValues( changes ) )
  {
    errors << tr( "ERROR: %n geometries not changed.", nullptr, changes.size() );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n geometries were changed.", nullptr, changes.size() );
  written = true;
  for ( auto it = changes.constBegin(); it != changes.constEnd(); ++it )
    mEditBuffer->removeChangedGeometry( it.key() );
  announceCommitted( [this, changes] { emit committedGeometriesChanges( id(), changes ); } );
  return true;
}

bool SkrVectorLayer::commitDeletedFeatures( QStringList &errors, bool &written )
{
  const SkrFeatureIds deleted = mEditBuffer->deletedFeatureIds();
  if ( deleted.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::DeleteFeatures ) )
  {
    errors << tr( "ERROR: %n feature(s) not deleted: the provider cannot delete features.", nullptr, deleted.size() );
    return false;
  }

  // Drops buffered values and geometry of a feature that is gone. The field numbers are copied
  // first, because each removal changes the map they come from.
  auto forgetChanges = [this]( SkrFeatureId fid )
  {
    mEditBuffer->removeChangedGeometry( fid );
    const SkrChangedAttributesMap &changes = mEditBuffer->changedAttributeValues();
    auto values = changes.constFind( fid );
    if ( values != changes.constEnd() )
    {
      const QList<int> fields = values->keys();
      for ( int field : fields )
        mEditBuffer->removeChangedAttributeValue( fid, field );
    }
  };

  if ( !mDataProvider->deleteFeatures( deleted ) )
  {
    // A format without transactions may have deleted some before it failed: those leave
    // the buffer, or every later attempt would fail on them.
    SkrFeatureIds gone;
    // The source is asked about each feature to learn how far the provider got. If 5 were to go
    // and 2 are no longer found, the messages report 2 deleted and 3 not, and the 3 stay in the
    // buffer.
    for ( SkrFeatureId fid : deleted )
    {
      SkrFeature f;
      if ( !mDataProvider->featureAtId( fid, f, false, SkrAttributeList() ) )
        gone << fid;
    }
    if ( !gone.isEmpty() )
    {
      errors << tr( "SUCCESS: %n feature(s) deleted.", nullptr, gone.size() );
      written = true;
      for ( SkrFeatureId fid : qAsConst( gone ) )
      {
        forgetChanges( fid );
        mEditBuffer->removeDeletedFeature( fid );
      }
      announceCommitted( [this, gone] { emit committedFeaturesRemoved( id(), gone ); } );
    }
    if ( gone.size() == deleted.size() )
    {
      // every feature is gone (some were deleted by someone else): what was asked for holds
      appendProviderErrors( errors );
      return true;
    }
    errors << tr( "ERROR: %n feature(s) not deleted.", nullptr, deleted.size() - gone.size() );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n feature(s) deleted.", nullptr, deleted.size() );
  written = true;
  for ( SkrFeatureId fid : deleted )
    forgetChanges( fid );
  mEditBuffer->clearDeletedFeatures();
  announceCommitted( [this, deleted] { emit committedFeaturesRemoved( id(), deleted ); } );
  return true;
}

// Writes the added features and exchanges their temporary ids for the provider's, in the selection
// too. The ids and the features are two lists in the same order, which is how old and new ids are
// matched afterwards.
bool SkrVectorLayer::commitAddedFeatures( QStringList &errors, bool &written )
{
  const QList<SkrFeatureId> ids = mEditBuffer->addedFeatureIds();
  if ( ids.isEmpty() )
    return true;

  if ( !( mDataProvider->capabilities() & SkrVectorDataProvider::AddFeatures ) )
  {
    errors << tr( "ERROR: %n feature(s) not added: the provider cannot add features.", nullptr, ids.size() );
    return false;
  }

  SkrFeatureList features;
  const SkrFieldMap &providerFields = mDataProvider->fields();
  for ( SkrFeatureId fid : ids )
  {
    SkrFeature f = *mEditBuffer->addedFeature( fid );
    SkrAttributeMap values;
    const SkrAttributeMap &stored = f.attributeMap();
    for ( auto it = stored.constBegin(); it != stored.constEnd(); ++it )
    {
      // Values of fields that the provider does not have are left out of what it is asked to
      // write; the buffered feature itself is not changed.
      if ( providerFields.contains( it.key() ) )
        values.insert( it.key(), it.value() );
    }
    f.setAttributeMap( values );
    features << f;
  }

  if ( !mDataProvider->addFeatures( features ) )
  {
    // A format without transactions may have written the first features before it
    // refused one: those got the provider's ids and leave the buffer, so that trying
    // again does not add them twice.
    SkrFeatureList writtenFeatures;
    bool selectionChanged = false;
    for ( int i = 0; i < ids.size() && i < features.size(); ++i )
    {
      // An id that is still the temporary one shows that the provider did not write this feature,
      // so it stays buffered for the next attempt.
      if ( features.at( i ).id() == ids.at( i ) )
        continue;
      mEditBuffer->takeAddedFeature( ids.at( i ) );
      if ( mSelectedFeatureIds.remove( ids.at( i ) ) )
      {
        mSelectedFeatureIds.insert( features.at( i ).id() );
        selectionChanged = true;
      }
      writtenFeatures << features.at( i );
    }
    if ( !writtenFeatures.isEmpty() )
    {
      errors << tr( "SUCCESS: %n feature(s) added.", nullptr, writtenFeatures.size() );
      written = true;
      announceCommitted( [this, writtenFeatures] { emit committedFeaturesAdded( id(), writtenFeatures ); } );
      if ( selectionChanged )
        announceCommitted( [this] { emit this->selectionChanged(); } );
    }
    errors << tr( "ERROR: %n feature(s) not added.", nullptr, ids.size() - writtenFeatures.size() );
    appendProviderErrors( errors );
    return false;
  }

  errors << tr( "SUCCESS: %n feature(s) added.", nullptr, ids.size() );
  written = true;

  // the provider's ids replace the temporary ones
  bool selectionChanged = false;
  for ( int i = 0; i < ids.size() && i < features.size(); ++i )
  {
    if ( mSelectedFeatureIds.remove( ids.at( i ) ) )
    {
      mSelectedFeatureIds.insert( features.at( i ).id() );
      selectionChanged = true;
    }
  }
  mEditBuffer->clearAddedFeatures();
  announceCommitted( [this, features] { emit committedFeaturesAdded( id(), features ); } );
  if ( selectionChanged )
    announceCommitted( [this] { emit this->selectionChanged(); } );
  return true;
}

// Writes the edit session to the source and ends it on success. On failure the session goes on
// with whatever was not written, and commitErrors() tells the story step by step. Listeners can
// still act on beforeCommitChanges(), which is sent before anything is written.
bool SkrVectorLayer::commitChanges()
{
  const BusyScope busy( this );
  const EditStateChange change( this );
  // the folders of the files the commit opens, writes and reads back are resolved once for it
  const SkrResolvedPlaces::Scope placesResolvedOnce;
  mCommitErrors.clear();
  if ( undoStack()->isRunning() )
  {
    // a command of the undo stack commits: the stack would lose the command it runs
    mCommitErrors << tr( "Nothing was written: an undo command of the layer is running." );
    return false;
  }

  if ( !mDataProvider )
  {
    mCommitErrors << tr( "ERROR: no provider" );
    return false;
  }
  if ( !mEditable )
  {
    mCommitErrors << tr( "ERROR: layer not editable" );
    return false;
  }

  // changes of an edit command left open are committed with the rest
  while ( mActiveCommand )
    endEditCommand();

  emit beforeCommitChanges();

  interruptFetch();
  mDataProvider->clearErrors();
  bool written = false;

  // A provider with transactions writes the whole commit in one: it fails as a whole, and the
  // layer then returns to its state before the commit with every change still buffered.
  const bool transaction = mDataProvider->beginCommit();
  std::vector<std::function<void()> > deferredSignals;
  std::unique_ptr<SkrVectorLayerEditBuffer> bufferBefore;
  // Together with the copy of the buffer, these are the parts of the layer that the steps below
  // change as they go. A rollback puts them back, or they would describe a source that no longer
  // exists.
  const SkrFeatureIds selectionBefore = mSelectedFeatureIds;
  const QList<SkrVectorJoinInfo> joinsBefore = mVectorJoins;
  const int maxUpdatedIndexBefore = mMaxUpdatedIndex;
  const int firstMessage = mCommitErrors.size();
  if ( transaction )
  {
    bufferBefore.reset( new SkrVectorLayerEditBuffer( *mEditBuffer ) );
    mDeferredCommitSignals = &deferredSignals;
  }

  // The && chain stops at the first failure. Fields come first, so that values and new features
  // are written with the final field indexes; deleted features leave before added ones arrive.
  bool success = commitDeletedAttributes( mCommitErrors, written ) &&
                 commitAddedAttributes( mCommitErrors, written ) &&
                 commitChangedAttributeValues( mCommitErrors, written ) &&
                 commitChangedGeometries( mCommitErrors, written ) &&
                 commitDeletedFeatures( mCommitErrors, written ) &&
                 commitAddedFeatures( mCommitErrors, written );

  if ( transaction )
  {
    mDeferredCommitSignals = nullptr;
    // Called after a failed step as well, as this is what makes the provider take the written part
    // back. A commit can also fail here although each step succeeded.
    const bool committed = mDataProvider->endCommit( success );
    if ( success && !committed )
      mCommitErrors << tr( "ERROR: the data source refused to commit the changes." );
    // what the provider said as it ended the commit (the data put back as it was)
    if ( !committed )
      appendProviderErrors( mCommitErrors );
    if ( committed )
    {
      // The source has accepted the changes, so the queued signals can go out now, in the order in
      // which the steps happened.
      for ( const std::function<void()> &signal : deferredSignals )
        signal();
    }
    else
    {
      *mEditBuffer = *bufferBefore;
      mSelectedFeatureIds = selectionBefore;
      mVectorJoins = joinsBefore;
      mMaxUpdatedIndex = maxUpdatedIndexBefore;
      written = false;
      // what the steps wrote went with the rest: none of it stands as a success
      for ( int i = firstMessage; i < mCommitErrors.size(); ++i )
      {
        // The 9 characters cut off are "SUCCESS: ", so "SUCCESS: 3 feature(s) deleted." turns into
        // "ROLLED BACK: 3 feature(s) deleted.".
        if ( mCommitErrors.at( i ).startsWith( QLatin1String( "SUCCESS: " ) ) )
          mCommitErrors[i] = tr( "ROLLED BACK: %1" ).arg( mCommitErrors.at( i ).mid( 9 ) );
      }
      mCommitErrors << tr( "The transaction was rolled back." );
    }
    success = committed;
  }

  if ( success )
  {
    // (its extents with it)
    stopEditing();
  }
  else
  {
    mDataProvider->updateExtents();
    if ( written )
    {
      // what was written left the buffer: the undo history no longer matches it
      undoStack()->clear();
      mCommitErrors << tr( "The changes written above left the edit buffer; the others were kept." );
    }
    else
    {
      mCommitErrors << tr( "Nothing was written; the changes were kept." );
    }
    // The flag is taken from the buffer, since a partly written commit may have left little or
    // nothing in it.
    setModified( !mEditBuffer->isEmpty(), false );
    updateFieldMap();
    updateExtents();
  }

  triggerRepaint();
  return success;
}

// Undoes the session and closes it. Open commands are rolled back first, because the undo stack
// does not know them yet; the loop also ends when an undo is refused, and stopEditing() then drops
// the rest.
bool SkrVectorLayer::rollBack()
{
  const BusyScope busy( this );
  const EditStateChange change( this );
  // refused from within a command of the undo stack, which would lose the command it runs
  if ( !mEditable || undoStack()->isRunning() )
    return false;

  while ( mActiveCommand )
    destroyEditCommand();
  while ( undoStack()->canUndo() && undoStack()->undo() )
    ;

  stopEditing();
  triggerRepaint();
  return true;
}

//
// edit commands
//

void SkrVectorLayer::beginEditCommand( QString text )
{
  const Operation operation( this );
  // Commands may nest, but just the outermost becomes an undo step. For an inner one the current
  // number of steps is noted, so that it can be rolled back without touching what the outer one
  // did before.
  if ( mActiveCommand )
  {
    mNestedCommandMarks << mActiveCommand->stepCount();
    return;
  }
  mActiveCommand = new SkrVectorLayerUndoCommand( this, text );
  mNestedCommandMarks.clear();
}

// Closes the innermost command. An inner one merely drops its mark and leaves its steps to the
// outer command; the outermost goes onto the undo stack. The member is emptied before that, so the
// layer no longer counts the command as open.
void SkrVectorLayer::endEditCommand()
{
  const Operation operation( this );
  if ( !mActiveCommand )
    return;
  if ( !mNestedCommandMarks.isEmpty() )
  {
    mNestedCommandMarks.removeLast();
    return;
  }

  SkrVectorLayerUndoCommand *command = mActiveCommand;
  mActiveCommand = nullptr;
  if ( command->stepCount() == 0 )
  {
    // nothing changed: no undo step
    delete command;
    return;
  }
  undoStack()->QUndoStack::push( command ); // also from within a command of the stack
}

// Takes back the innermost command. If the outer one had 3 steps when the inner one began and 5
// now, the last 2 are undone and the outer one stays open with 3. The outermost is undone
// completely and freed.
void SkrVectorLayer::destroyEditCommand()
{
  const Operation operation( this );
  if ( !mActiveCommand )
    return;
  if ( !mNestedCommandMarks.isEmpty() )
  {
    mActiveCommand->rollBackTo( mNestedCommandMarks.takeLast() );
    return;
  }

  mActiveCommand->rollBackTo( 0 );
  delete mActiveCommand;
  mActiveCommand = nullptr;
}

// Returns true when it opened a command, and the caller must then close it. Inside a command
// opened by someone else it returns false, and the edit joins that one.
bool SkrVectorLayer::beginImplicitEditCommand( const QString &text )
{
  if ( mActiveCommand )
    return false;
  beginEditCommand( text );
  return true;
}

// The way by which the edits below reach the buffer. A lone edit becomes an undo step of its own
// under the step's text; within an open command it is one part of that.
void SkrVectorLayer::pushStep( SkrVectorLayerUndoCommand *step )
{
  const bool own = beginImplicitEditCommand( step->text() );
  mActiveCommand->appendStep( step );
  if ( own )
    endEditCommand();
}

//
// edits
//

bool SkrVectorLayer::addFeature( SkrFeature &f, bool alsoUpdateExtent )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;

  // every value as its field stores it, or nothing is added
  SkrAttributeMap values;
  // Runs before an id is used up, so a refused feature leaves neither a gap in the ids nor a trace
  // in the buffer.
  if ( !convertForFields( mNextAddedFeatureId, f.attributeMap(), values ) )
    return false;

  // Temporary ids count downwards, which keeps them apart from the source's ids; a negative id is
  // taken as "not committed yet" throughout the layer. The caller's feature gets the id too, so it
  // can refer to it later.
  const SkrFeatureId fid = mNextAddedFeatureId--;
  f.setFeatureId( fid );

  SkrFeature stored( f );
  stored.setAttributeMap( values );
  // The buffered copy carries no field definitions; finishFeature() supplies the current ones each
  // time it is read, so they cannot grow stale when fields change.
  stored.setFields( SkrFieldMap() );
  stored.setValid( true );
  stored.clean();

  pushStep( SkrVectorLayerUndoCommand::addFeature( this, stored ) );

  if ( alsoUpdateExtent && stored.geometry() && !stored.geometry()->isNull() )
  {
    const SkrRectangle box = stored.geometry()->boundingBox();
    SkrRectangle current = extent();
    // The new feature is counted already, so 1 means that it is alone: its box then replaces the
    // extent of the empty layer instead of being merged with it.
    if ( pendingFeatureCount() <= 1 )
      current = box;
    else
      current.combineExtentWith( box );
    setExtent( current );
  }
  return true;
}

// All features go into one undo step. One that is refused makes the result false but does not take
// back the others. The list is a copy, so the temporary ids do not reach the caller; they are
// visible through the selection when makeSelected is set.
bool SkrVectorLayer::addFeatures( SkrFeatureList features, bool makeSelected )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;

  const bool own = beginImplicitEditCommand( tr( "Features added" ) );
  SkrFeatureIds ids;
  bool ok = true;
  for ( SkrFeature &f : features )
  {
    if ( addFeature( f, false ) )
      ids.insert( f.id() );
    else
      ok = false;
  }
  if ( own )
    endEditCommand();

  if ( makeSelected )
    setSelectedFeatures( ids );
  updateExtents();
  return ok;
}

// Compares the feature with its present state and records just what differs, so an unchanged form
// does not fill the history. A feature without geometry leaves the present one alone, and joined
// values are passed over.
bool SkrVectorLayer::updateFeature( SkrFeature &f )
{
  const Operation operation( this );
  if ( !mEditable )
    return false;

  SkrFeature current;
  if ( !featureAtId( f.id(), current, f.geometry() != nullptr, true ) )
    return false;

  const bool own = beginImplicitEditCommand( tr( "Feature changed" ) );
  bool ok = true;
  if ( f.geometry() && !sameGeometry( f.geometry(), current.geometry() ) )
    ok = changeGeometry( f.id(), f.geometry() ) && ok;

  const SkrAttributeMap &values = f.attributeMap();
  for ( auto it = values.constBegin(); it != values.constEnd(); ++it )
  {
    if ( !isEditableField( it.key() ) )
      continue;
    const QVariant old = current.attribute( it.key() );
    // The null states are compared as well, because Qt can call a null integer equal to 0. Without
    // this, clearing a field that holds 0 would go unnoticed.
    if ( old != it.value() || old.isNull() != it.value().isNull() )
      ok = changeAttributeValue( f.id(), it.key(), it.value(), true ) && ok;
  }
  if ( own )
    endEditCommand();
  return ok;
}

// Refuses a feature already marked as deleted, a temporary id that the buffer does not know and a
// stored id that the source does not have.
bool SkrVectorLayer::deleteFeature( SkrFeatureId fid )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;
  if ( mEditBuffer->isDeleted( fid ) )
    return false;
  if ( fid < 0 && !mEditBuffer->isAdded( fid ) )
    return false;
  // a feature the source does not have cannot be deleted (the commit would report it deleted)
  SkrFeature existing;
  if ( fid >= 0 && !mDataProvider->featureAtId( fid, existing, false, SkrAttributeList() ) )
    return false;

  pushStep( SkrVectorLayerUndoCommand::deleteFeature( this, fid ) );
  return true;
}

bool SkrVectorLayer::deleteSelectedFeatures()
{
  const Operation operation( this );
  if ( !mEditable )
    return false;
  if ( mSelectedFeatureIds.isEmpty() )
    return true;

  const bool own = beginImplicitEditCommand( tr( "Features deleted" ) );
  bool ok = true;
  // Works on a copy of the selection, since deleting features may change the set while the loop
  // walks it.
  const SkrFeatureIds ids = mSelectedFeatureIds;
  for ( SkrFeatureId fid : ids )
    ok = deleteFeature( fid ) && ok;
  if ( own )
    endEditCommand();

  updateExtents();
  return ok;
}

bool SkrVectorLayer::changeGeometry( SkrFeatureId fid, SkrGeometry *geom )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider || !geom )
    return false;
  if ( mEditBuffer->isDeleted( fid ) )
    return false;
  if ( fid < 0 && !mEditBuffer->isAdded( fid ) )
    return false;

  pushStep( SkrVectorLayerUndoCommand::changeGeometry( this, fid, *geom ) );

  // The extent is just widened here, which is cheap. If the old shape marked the border, the
  // extent stays too large until updateExtents() walks the features.
  if ( !geom->isNull() )
  {
    SkrRectangle current = extent();
    current.combineExtentWith( geom->boundingBox() );
    setExtent( current );
  }
  return true;
}

// Converts the value to what the field stores before it is buffered, so the commit does not meet
// one the field cannot hold. Joined and unknown fields, deleted features and unknown temporary ids
// are refused without a change.
bool SkrVectorLayer::changeAttributeValue( SkrFeatureId fid, int field, QVariant value, bool emitSignal )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;
  if ( !isEditableField( field ) )
    return false;
  if ( mEditBuffer->isDeleted( fid ) )
    return false;
  if ( fid < 0 && !mEditBuffer->isAdded( fid ) )
    return false;
  QVariant converted;
  if ( !convertForField( fid, field, value, converted ) )
    return false;
  // NULL stays as it was given (an invalid variant stays one: signals carry it to Python as None)
  if ( converted.isNull() )
    converted = value;

  pushStep( SkrVectorLayerUndoCommand::changeAttributeValue( this, fid, field, converted, emitSignal ) );
  return true;
}

// Adds a field to the buffer; the source gets it at the commit. Names are compared without case
// among the layer's own fields, whereas a joined field of that name is no obstacle, since
// updateFieldMap() renames it.
bool SkrVectorLayer::addAttribute( const SkrField &field )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;
  if ( field.name().isEmpty() )
    return false;

  // the name must be free among the layer's own fields
  for ( auto it = mUpdatedFields.constBegin(); it != mUpdatedFields.constEnd(); ++it )
  {
    if ( !isJoinedField( it.key() ) && QString::compare( it->name(), field.name(), Qt::CaseInsensitive ) == 0 )
      return false;
  }
  if ( !mDataProvider->nativeTypes().isEmpty() && !mDataProvider->supportedType( field ) )
    return false;

  // The new index lies above those of the provider, of the buffer and of any field added earlier
  // in the session. With provider fields 0 to 3, an added field 5 and a counter at 6 it is 7. A
  // field whose adding was undone thus does not share its index with a later one.
  int index = mMaxUpdatedIndex;
  const SkrFieldMap &providerFields = mDataProvider->fields();
  if ( !providerFields.isEmpty() )
    index = std::max( index, providerFields.lastKey() );
  const SkrFieldMap &added = mEditBuffer->addedAttributes();
  if ( !added.isEmpty() )
    index = std::max( index, added.lastKey() );
  ++index;
  mMaxUpdatedIndex = index;

  pushStep( SkrVectorLayerUndoCommand::addAttribute( this, index, field ) );
  return true;
}

// Looks the type up among the provider's native types without regard to case, and then by its
// exact name in the supported ones. An unknown type name adds nothing.
bool SkrVectorLayer::addAttribute( QString name, QString typeName )
{
  const Operation operation( this );
  if ( !mDataProvider )
    return false;
  for ( const SkrVectorDataProvider::NativeType &type : mDataProvider->nativeTypes() )
  {
    if ( QString::compare( type.mTypeName, typeName, Qt::CaseInsensitive ) == 0 )
      return addAttribute( SkrField( name, type.mType, type.mTypeName ) );
  }
  const QMap<QString, QVariant::Type> types = mDataProvider->supportedNativeTypes();
  auto it = types.constFind( typeName );
  if ( it == types.constEnd() )
    return false;
  return addAttribute( SkrField( name, it.value(), typeName ) );
}

bool SkrVectorLayer::deleteAttribute( int attr )
{
  const Operation operation( this );
  if ( !mEditable || !mDataProvider )
    return false;
  if ( !isEditableField( attr ) )
    return false;

  pushStep( SkrVectorLayerUndoCommand::deleteAttribute( this, attr ) );
  return true;
}

//
// geometry editing
//

int SkrVectorLayer::translateFeature( SkrFeatureId featureId, double dx, double dy )
{
  // Returns 0 on success, the geometry's own code when the move fails, and 1 when the layer is not
  // editable or the feature has no geometry.
  const Operation operation( this );
  if ( !mEditable )
    return 1;
  SkrGeometry geometry;
  if ( !currentGeometry( featureId, geometry ) )
    return 1;
  const int result = geometry.translate( dx, dy );
  if ( result != 0 )
    return result;

  const bool own = beginImplicitEditCommand( tr( "Feature moved" ) );
  const bool ok = changeGeometry( featureId, &geometry );
  if ( own )
    endEditCommand();
  return ok ? 0 : 1;
}

// The vertex goes in before the one with the given number. The work is done on a copy, so a number
// the geometry refuses leaves neither a change nor an undo step.
bool SkrVectorLayer::insertVertex( double x, double y, SkrFeatureId atFeatureId, int beforeVertex )
{
  const Operation operation( this );
  if ( !mEditable )
    return false;
  SkrGeometry geometry;
  if ( !currentGeometry( atFeatureId, geometry ) || !geometry.insertVertex( x, y, beforeVertex ) )
    return false;

  const bool own = beginImplicitEditCommand( tr( "Vertex inserted" ) );
  const bool ok = changeGeometry( atFeatureId, &geometry );
  if ( own )
    endEditCommand();
  return ok;
}

bool SkrVectorLayer::moveVertex( double x, double y, SkrFeatureId atFeatureId, int atVertex )
{
  const Operation operation( this );
  if ( !mEditable )
    return false;
  SkrGeometry geometry;
  if ( !currentGeometry( atFeatureId, geometry ) || !geometry.moveVertex( x, y, atVertex ) )
    return false;

  const bool own = beginImplicitEditCommand( tr( "Vertex moved" ) );
  const bool ok = changeGeometry( atFeatureId, &geometry );
  if ( own )
    endEditCommand();
  return ok;
}

bool SkrVectorLayer::deleteVertex( SkrFeatureId atFeatureId, int atVertex )
{
  const Operation operation( this );
  if ( !mEditable )
    return false;
  SkrGeometry geometry;
  if ( !currentGeometry( atFeatureId, geometry ) || !geometry.deleteVertex( atVertex ) )
    return false;

  const bool own = beginImplicitEditCommand( tr( "Vertex deleted" ) );
  const bool ok = changeGeometry( atFeatureId, &geometry );
  if ( own )
    endEditCommand();
  return ok;
}

// Cuts the ring into the first feature that accepts it. Results made here: 0 done, 1 not a polygon
// layer, 2 ring not closed or too short, 5 no feature around it, 6 not editable; 3 and 4 are
// passed on from the geometry.
int SkrVectorLayer::addRing( const QList<SkrPoint> &ring )
{
  const Operation operation( this );
  if ( !mEditable )
    return 6;
  if ( geometryType() != Skerry::Polygon )
    return 1;
  if ( ring.size() < 2 || ring.first() != ring.last() )
    return 2;

  const SkrRectangle ringBox = searchRectangle( ring );
  int result = 5;
  const SkrFeatureList candidates = featuresInRectangle( ringBox, false, false );
  for ( const SkrFeature &f : candidates )
  {
    // The search finds features that merely touch the ring's box. A polygon that holds the ring
    // must have a box that holds the ring's box, so the others are sorted out before the costly
    // attempt.
    if ( !f.geometry() || f.geometry()->isNull() || !f.geometry()->boundingBox().contains( ringBox ) )
      continue;
    SkrGeometry geometry = *f.geometry();
    const int code = geometry.addRing( ring );
    if ( code == 0 )
    {
      const bool own = beginImplicitEditCommand( tr( "Ring added" ) );
      changeGeometry( f.id(), &geometry );
      if ( own )
        endEditCommand();
      return 0;
    }
    // problems of the ring itself are the same for every feature
    if ( code == 2 || code == 3 )
      return code;
    // This feature cannot take the ring but another might, so the search goes on; the code is
    // reported if none does, in place of the 5.
    if ( code == 4 )
      result = 4;
  }
  return result;
}

// The part goes to the one selected feature: 4 means that none is selected, 5 that several are, 6
// that the layer is not editable or the feature has no geometry. Other codes come from the
// geometry itself.
int SkrVectorLayer::addPart( const QList<SkrPoint> &ring )
{
  const Operation operation( this );
  if ( !mEditable )
    return 6;
  if ( mSelectedFeatureIds.isEmpty() )
    return 4;
  if ( mSelectedFeatureIds.size() > 1 )
    return 5;

  const SkrFeatureId fid = *mSelectedFeatureIds.constBegin();
  SkrGeometry geometry;
  if ( !currentGeometry( fid, geometry ) )
    return 6;
  const int code = geometry.addPart( ring );
  if ( code != 0 )
    return code;

  const bool own = beginImplicitEditCommand( tr( "Part added" ) );
  changeGeometry( fid, &geometry );
  if ( own )
    endEditCommand();
  return 0;
}

int SkrVectorLayer::addIsland( const QList<SkrPoint> &ring )
{
  const Operation operation( this );
  return addPart( ring );
}

// Prepares values for a new feature made from an existing one. Key fields get the provider's
// default, or a null of their type when there is none, because the copy must not carry the key of
// its original.
SkrAttributeMap SkrVectorLayer::attributesForCopy( const SkrAttributeMap &attributes ) const
{
  const Turn turn( this );
  SkrAttributeMap copy = attributes;
  if ( !mDataProvider )
    return copy;
  const SkrFieldMap &fields = mDataProvider->fields();
  const SkrAttributeList keys = mDataProvider->pkAttributeIndexes();
  for ( int index : keys )
  {
    // a key field the feature has no value for stays without one
    if ( !copy.contains( index ) || !fields.contains( index ) )
      continue;
    const QVariant value = mDataProvider->defaultValue( index );
    copy.insert( index, value.isValid() && !value.isNull() ? value : QVariant( fields.value( index ).type() ) );
  }
  return copy;
}

// Cuts the selected features, or without a selection those that the line meets, into pieces. The
// original keeps one piece and its id; the others become new features with its values. All of it
// is one undo step. A result of 4 means that none of the selected features was cut.
int SkrVectorLayer::splitFeatures( const QList<SkrPoint> &splitLine, bool topologicalEditing )
{
  const Operation operation( this );
  if ( !mEditable || splitLine.size() < 2 )
    return 1;

  SkrFeatureList features;
  const bool onlySelected = !mSelectedFeatureIds.isEmpty();
  if ( onlySelected )
  {
    features = selectedFeatures();
  }
  else
  {
    features = featuresInRectangle( searchRectangle( splitLine ), true, true );
  }

  const bool own = beginImplicitEditCommand( tr( "Features split" ) );
  int result = 0;
  int split = 0;
  for ( const SkrFeature &f : qAsConst( features ) )
  {
    if ( !f.geometry() || f.geometry()->isNull() )
      continue;
    SkrGeometry geometry = *f.geometry();
    QList<SkrGeometry *> newGeometries;
    QList<SkrPoint> topologyTestPoints;
    int code = geometry.splitGeometry( splitLine, newGeometries, topologicalEditing, topologyTestPoints );
    // the pieces take the feature's values: one that its field cannot hold (the reason is in
    // the message log) leaves the feature whole, rather than cut without its pieces
    SkrAttributeMap pieceValues;
    if ( code == 0 && !newGeometries.isEmpty() && !convertForFields( f.id(), attributesForCopy( f.attributeMap() ), pieceValues ) )
      code = 2;
    if ( code == 0 )
    {
      changeGeometry( f.id(), &geometry );
      // The new feature takes over the piece given to it. The list is emptied after the loop so
      // that qDeleteAll() below does not free the pieces a second time; it is there for pieces of
      // a feature that was left whole.
      for ( SkrGeometry *piece : qAsConst( newGeometries ) )
      {
        SkrFeature newFeature;
        newFeature.setTypeName( f.typeName() );
        newFeature.setAttributeMap( pieceValues );
        newFeature.setGeometry( piece );
        addFeature( newFeature, false );
      }
      newGeometries.clear();
      if ( topologicalEditing )
      {
        for ( const SkrPoint &p : qAsConst( topologyTestPoints ) )
          addTopologicalPoints( p );
      }
      // A code of 1 passes without notice, while higher ones are returned even if other features
      // were split.
      ++split;
    }
    else if ( code > 1 )
    {
      result = code;
    }
    qDeleteAll( newGeometries );
  }
  if ( own )
    endEditCommand();

  if ( split == 0 && onlySelected )
    result = 4;
  if ( split > 0 )
    updateExtents();
  return result;
}

// Cuts the layer's other polygons out of the given geometry, which is changed in place; the layer
// itself is not edited. The ignore list is for features that must not cut it, such as the one it
// belongs to. One failed difference gives 2, but the rest are still tried.
int SkrVectorLayer::removePolygonIntersections( SkrGeometry *geom, const SkrFeatureIds &ignoreFeatures )
{
  const Operation operation( this );
  if ( !geom || geom->isNull() || geom->type() != Skerry::Polygon )
    return 1;
  if ( geometryType() != Skerry::Polygon )
    return 0;

  int result = 0;
  const SkrFeatureList features = featuresInRectangle( geom->boundingBox(), false, true );
  for ( const SkrFeature &f : features )
  {
    if ( ignoreFeatures.contains( f.id() ) || !f.geometry() || f.geometry()->isNull() )
      continue;
    if ( geom->makeDifference( f.geometry() ) != 0 )
      result = 2;
  }
  return result;
}

int SkrVectorLayer::addTopologicalPoints( SkrGeometry *geom )
{
  const Operation operation( this );
  if ( !geom || geom->isNull() || !mEditable )
    return 1;

  // The vertices are copied out before any edit, and all insertions share one undo step.
  const QList<SkrPoint> points = geometryVertices( *geom );
  const bool own = beginImplicitEditCommand( tr( "Topological points added" ) );
  int result = 0;
  for ( const SkrPoint &p : points )
  {
    if ( addTopologicalPoints( p ) != 0 )
      result = 2;
  }
  if ( own )
    endEditCommand();
  return result;
}

// Gives each feature whose edge passes through the point a vertex there, so that neighbours keep
// sharing their border. Returns 0 also when there was nothing to insert.
int SkrVectorLayer::addTopologicalPoints( const SkrPoint &p )
{
  const Operation operation( this );
  if ( !mEditable || !hasGeometryType() )
    return 1;

  const double epsilon = coordinateEpsilon( p );
  QMultiMap<double, SkrSnappingResult> segmentResults;
  snapWithContext( p, epsilon, segmentResults, SkrSnapper::SnapToSegment );
  if ( segmentResults.isEmpty() )
    return 0;

  // features that already have a vertex there are left alone
  QMultiMap<double, SkrSnappingResult> vertexResults;
  snapWithContext( p, epsilon, vertexResults, SkrSnapper::SnapToVertex );
  SkrFeatureIds withVertex;
  for ( const SkrSnappingResult &r : qAsConst( vertexResults ) )
    withVertex.insert( r.snappedAtGeometry );

  // The edges to break, per feature, each named by the vertex that ends it. A point on the edge
  // between vertices 2 and 3 is inserted before 3. Repeats of an edge are dropped, which avoids a
  // double vertex.
  QMap<SkrFeatureId, QList<int> > inserts;
  for ( const SkrSnappingResult &r : qAsConst( segmentResults ) )
  {
    if ( withVertex.contains( r.snappedAtGeometry ) || r.afterVertexNr < 0 )
      continue;
    QList<int> &positions = inserts[r.snappedAtGeometry];
    if ( !positions.contains( r.afterVertexNr ) )
      positions << r.afterVertexNr;
  }
  if ( inserts.isEmpty() )
    return 0;

  const bool own = beginImplicitEditCommand( tr( "Topological points added" ) );
  int result = 0;
  for ( auto it = inserts.begin(); it != inserts.end(); ++it )
  {
    // later positions first, so the earlier numbers stay right
    std::sort( it->begin(), it->end(), std::greater<int>() );
    for ( int position : qAsConst( it.value() ) )
    {
      if ( !insertVertex( p.x(), p.y(), it.key(), position ) )
        result = 2;
    }
  }
  if ( own )
    endEditCommand();
  return result;
}

// Makes real vertices of snaps that landed on a segment. Snaps to a vertex need none, and results
// of other layers are left to those layers.
int SkrVectorLayer::insertSegmentVerticesForSnap( const QList<SkrSnappingResult> &snapResults )
{
  const Operation operation( this );
  if ( !mEditable )
    return 1;

  QMap<SkrFeatureId, QList<SkrSnappingResult> > segments;
  for ( const SkrSnappingResult &r : snapResults )
  {
    if ( r.snappedVertexNr != -1 || r.afterVertexNr < 0 )
      continue;
    if ( r.layer && r.layer != this )
      continue;
    segments[r.snappedAtGeometry] << r;
  }
  if ( segments.isEmpty() )
    return 0;

  const bool own = beginImplicitEditCommand( tr( "Vertices inserted" ) );
  int result = 0;
  for ( auto it = segments.begin(); it != segments.end(); ++it )
  {
    // Sorted from the last position to the first: with 2 and 5 to insert, doing 2 first would turn
    // the old vertex 5 into 6 and put the second one into the wrong edge.
    std::sort( it->begin(), it->end(), []( const SkrSnappingResult &a, const SkrSnappingResult &b )
    {
      return a.afterVertexNr > b.afterVertexNr;
    } );
    for ( const SkrSnappingResult &r : qAsConst( it.value() ) )
    {
      if ( !insertVertex( r.snappedVertex.x(), r.snappedVertex.y(), it.key(), r.afterVertexNr ) )
        result = 2;
    }
  }
  if ( own )
    endEditCommand();
  return result;
}

//
// snapping
//

bool SkrVectorLayer::snapPoint( SkrPoint &point, double tolerance )
{
  const Turn turn( this );
  QMultiMap<double, SkrSnappingResult> results;
  if ( snapWithContext( point, tolerance, results, SkrSnapper::SnapToVertex ) != 0 || results.isEmpty() )
    return false;
  // The results are ordered by distance, so the first is the nearest. The point is left untouched
  // when nothing lies within the tolerance.
  point = results.constBegin()->snappedVertex;
  return true;
}

int SkrVectorLayer::snapWithContext( const SkrPoint &startPoint, double snappingTolerance,
                                     QMultiMap<double, SkrSnappingResult> &snappingResults,
                                     SkrSnapper::SnappingType snap_to )
{
  const Turn turn( this );
  if ( !mDataProvider || !hasGeometryType() )
    return 1;
  if ( !std::isfinite( snappingTolerance ) || snappingTolerance < 0 ||
       !std::isfinite( startPoint.x() ) || !std::isfinite( startPoint.y() ) )
    return 1;

  // A tolerance of 0 still searches a small square around the point, or features might be missed
  // by a rounding error. The distance test below keeps the 0, so just exact hits are accepted.
  const double reach = snappingTolerance > 0 ? snappingTolerance : coordinateEpsilon( startPoint );
  const SkrRectangle searchRect( startPoint.x() - reach, startPoint.y() - reach,
                                 startPoint.x() + reach, startPoint.y() + reach );
  const double sqrTolerance = snappingTolerance * snappingTolerance;

  int found = 0;
  select( SkrAttributeList(), searchRect, true, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( !f.geometry() || f.geometry()->isNull() )
      continue;
    snapToGeometry( startPoint, f.id(), *f.geometry(), sqrTolerance, snappingResults, snap_to );
    ++found;
  }
  // The code speaks of features searched, not of snaps: 2 means that no geometry lay in the
  // square, and 0 may come with an empty result map. Callers have to look at both.
  return found == 0 ? 2 : 0;
}

void SkrVectorLayer::snapToGeometry( const SkrPoint &startPoint, SkrFeatureId fid, const SkrGeometry &geometry,
                                     double sqrSnappingTolerance, QMultiMap<double, SkrSnappingResult> &snappingResults,
                                     SkrSnapper::SnappingType snap_to ) const
{
  if ( snap_to == SkrSnapper::SnapToVertex || snap_to == SkrSnapper::SnapToVertexAndSegment )
  {
    int atVertex = -1, beforeVertex = -1, afterVertex = -1;
    double sqrDist = -1;
    const SkrPoint vertex = geometry.closestVertex( startPoint, atVertex, beforeVertex, afterVertex, sqrDist );
    // Distances are compared in squared form and the root is taken for accepted hits alone; the
    // map is keyed by the true distance.
    if ( atVertex >= 0 && sqrDist >= 0 && sqrDist <= sqrSnappingTolerance )
    {
      SkrSnappingResult r;
      r.snappedVertex = vertex;
      r.snappedVertexNr = atVertex;
      r.beforeVertexNr = beforeVertex;
      // A negative number means that there is no neighbour on that side, as at the end of a line.
      if ( beforeVertex >= 0 )
        r.beforeVertex = geometry.vertexAt( beforeVertex );
      r.afterVertexNr = afterVertex;
      if ( afterVertex >= 0 )
        r.afterVertex = geometry.vertexAt( afterVertex );
      r.snappedAtGeometry = fid;
      r.layer = this;
      snappingResults.insert( std::sqrt( sqrDist ), r );
    }
  }

  if ( snap_to == SkrSnapper::SnapToSegment || snap_to == SkrSnapper::SnapToVertexAndSegment )
  {
    SkrPoint snapped;
    int afterVertex = -1;
    const double sqrDist = geometry.closestSegmentWithContext( startPoint, snapped, afterVertex );
    // The segment runs from afterVertex - 1 to afterVertex, so 0 could not name one. The vertex
    // number of -1 set below marks a segment snap, which insertSegmentVerticesForSnap() looks for.
    if ( afterVertex > 0 && sqrDist >= 0 && sqrDist <= sqrSnappingTolerance )
    {
      SkrSnappingResult r;
      r.snappedVertex = snapped;
      r.snappedVertexNr = -1;
      r.beforeVertexNr = afterVertex - 1;
      r.beforeVertex = geometry.vertexAt( afterVertex - 1 );
      r.afterVertexNr = afterVertex;
      r.afterVertex = geometry.vertexAt( afterVertex );
      r.snappedAtGeometry = fid;
      r.layer = this;
      snappingResults.insert( std::sqrt( sqrDist ), r );
    }
  }
}

//
// field settings for attribute forms
//

SkrVectorLayer::EditType SkrVectorLayer::editType( int idx )
{
  const Turn turn( this );
  // Settings are stored by field name, so they outlast a renumbering of the fields. One that was
  // not set means a plain line edit.
  return mEditTypes.value( fieldName( idx ), LineEdit );
}

void SkrVectorLayer::setEditType( int idx, SkrVectorLayer::EditType edit )
{
  const Turn turn( this );
  const QString name = fieldName( idx );
  if ( !name.isEmpty() )
    mEditTypes.insert( name, edit );
}

void SkrVectorLayer::setCheckedState( int idx, QString checked, QString notChecked )
{
  const Turn turn( this );
  const QString name = fieldName( idx );
  if ( !name.isEmpty() )
    mCheckedStates.insert( name, qMakePair( checked, notChecked ) );
}

QPair<QString, QString> SkrVectorLayer::checkedState( int idx )
{
  const Turn turn( this );
  return mCheckedStates.value( fieldName( idx ), qMakePair( QStringLiteral( "1" ), QStringLiteral( "0" ) ) );
}

// Hands out the stored map itself, so the caller changes the layer's setting through it. Asking
// creates an empty entry when there is none, and the reference is good until readSymbology()
// clears the maps.
QMap<QString, QVariant> &SkrVectorLayer::valueMap( int idx )
{
  return mValueMaps[fieldName( idx )];
}

// Returns the stored record by reference, creating it on first use. Language bindings may hold on
// to it, which is why its end is reported before the map is cleared.
SkrVectorLayer::RangeData &SkrVectorLayer::range( int idx )
{
  return mRanges[fieldName( idx )];
}

SkrVectorLayer::ValueRelationData &SkrVectorLayer::valueRelation( int idx )
{
  return mValueRelations[fieldName( idx )];
}

// Falls back to the ISO form yyyy-MM-dd. setDateFormat() removes the entry for an empty format,
// which leads back here.
QString SkrVectorLayer::dateFormat( int idx )
{
  const Turn turn( this );
  const QString format = mDateFormats.value( fieldName( idx ) );
  return format.isEmpty() ? QStringLiteral( "yyyy-MM-dd" ) : format;
}

void SkrVectorLayer::setDateFormat( int idx, const QString &format )
{
  const Turn turn( this );
  const QString name = fieldName( idx );
  if ( name.isEmpty() )
    return;
  if ( format.isEmpty() )
    mDateFormats.remove( name );
  else
    mDateFormats.insert( name, format );
}

QString SkrVectorLayer::editForm()
{
  const Turn turn( this );
  return mEditForm;
}

void SkrVectorLayer::setEditForm( QString ui )
{
  const Turn turn( this );
  mEditForm = ui;
}

QString SkrVectorLayer::editFormInit()
{
  const Turn turn( this );
  return mEditFormInit;
}

void SkrVectorLayer::setEditFormInit( QString function )
{
  const Turn turn( this );
  mEditFormInit = function;
}

void SkrVectorLayer::setAnnotationForm( const QString &ui )
{
  const Turn turn( this );
  mAnnotationForm = ui;
}

//
// project file and symbology
//

bool SkrVectorLayer::readXml( const QDomNode &layer_node )
{
  const Turn turn( this );
  // An open session belongs to the source that is about to be replaced, so its edits are dropped
  // first.
  if ( mEditable )
    rollBack();

  // the provider; files of old projects without one were read by OGR
  const QDomElement providerElement = layer_node.namedItem( QStringLiteral( "provider" ) ).toElement();
  QString providerKey = providerElement.text().trimmed();
  if ( providerKey.isEmpty() )
    providerKey = QStringLiteral( "ogr" );

  // a database file named inside the source (SpatiaLite's "dbname='...'") was written
  // relative to the project like the paths of the other sources
  if ( providerKey == QLatin1String( "spatialite" ) && !projectDirectory().isEmpty() )
  {
    // With the project in /maps, "./data/t.sqlite" is resolved by the path helper and a bare
    // "t.sqlite" becomes /maps/t.sqlite. Names that begin with ":" or "file:" are not plain paths
    // and stay as they are.
    SkrDataSourceURI uri( mDataSource );
    const QString database = uri.database();
    if ( database.startsWith( QLatin1String( "./" ) ) || database.startsWith( QLatin1String( "../" ) ) )
    {
      uri.setDatabase( SkrApplication::relativePathToAbsolutePath( database, projectDirectory() ) );
      mDataSource = uri.uri();
    }
    else if ( !database.isEmpty() && QDir::isRelativePath( database ) && !database.startsWith( QLatin1Char( ':' ) )
              && !database.startsWith( QLatin1String( "file:" ) ) )
    {
      // a bare name is the project's file as well, not one of the working folder
      uri.setDatabase( QDir::cleanPath( projectDirectory() + QLatin1Char( '/' ) + database ) );
      mDataSource = uri.uri();
    }
  }

  // Filter, joins and symbology are not read when the provider fails, so the call ends with what
  // setDataProvider() left.
  if ( !setDataProvider( mDataSource, providerKey ) )
    return false;

  const QString encoding = providerElement.attribute( QStringLiteral( "encoding" ) );
  if ( !encoding.isEmpty() )
    setProviderEncoding( encoding );

  // the layer's filter, whichever provider it has (one that keeps it in its source has it already)
  const QDomElement subsetElement = layer_node.namedItem( QStringLiteral( "subsetString" ) ).toElement();
  if ( !subsetElement.isNull() && mDataProvider && mDataProvider->supportsSubsetString() )
  {
    const QString subset = subsetElement.text();
    if ( subset != mDataProvider->subsetString() && !setSubsetString( subset ) )
      SkrMessageLog::logMessage( tr( "The filter \"%1\" of %2 could not be applied again: the layer shows all its features." ).arg( subset, name() ),
                                 tr( "Vector layer" ) );
  }

  // joins
  mVectorJoins.clear();
  mRequestJoinCache.clear();
  const QDomElement joinsElement = layer_node.namedItem( QStringLiteral( "vectorjoins" ) ).toElement();
  const QDomNodeList joins = joinsElement.elementsByTagName( QStringLiteral( "join" ) );
  for ( int i = 0; i < joins.size(); ++i )
  {
    const QDomElement element = joins.at( i ).toElement();
    SkrVectorJoinInfo info;
    bool targetOk = false, joinOk = false;
    info.targetField = element.attribute( QStringLiteral( "targetField" ) ).toInt( &targetOk );
    info.joinField = element.attribute( QStringLiteral( "joinField" ) ).toInt( &joinOk );
    info.joinLayerId = element.attribute( QStringLiteral( "joinLayerId" ) );
    info.memoryCache = element.attribute( QStringLiteral( "memoryCache" ) ).toInt() != 0;
    // A join with unreadable field numbers, without a layer id or to this layer itself is skipped;
    // the others are still read.
    if ( !targetOk || !joinOk || info.joinLayerId.isEmpty() || info.joinLayerId == id() )
      continue;
    mVectorJoins << info;
  }
  // Fills caches for joined layers that are loaded already. The others are served by
  // onLayerAdded() when they arrive.
  createJoinCaches();
  updateFieldMap();

  QString errorMessage;
  if ( !readSymbology( layer_node, errorMessage ) )
  {
    SkrMessageLog::logMessage( errorMessage, tr( "Vector layer" ) );
    return false;
  }
  return isValid();
}

// Adds the vector layer's parts to a "maplayer" element prepared by the caller, and refuses any
// other node. What is written here is what readXml() looks for, so the two have to change
// together.
bool SkrVectorLayer::writeXml( QDomNode &layer_node, QDomDocument &doc )
{
  const Turn turn( this );
  QDomElement mapLayerElement = layer_node.toElement();
  if ( mapLayerElement.isNull() || mapLayerElement.nodeName() != QLatin1String( "maplayer" ) )
    return false;

  mapLayerElement.setAttribute( QStringLiteral( "type" ), QStringLiteral( "vector" ) );
  mapLayerElement.setAttribute( QStringLiteral( "geometry" ), geometryTypeName( geometryType() ) );

  // the database file of a SpatiaLite source is written relative to the project as other paths are
  const QString projectDir = projectDirectory();
  if ( mProviderKey == QLatin1String( "spatialite" ) && !projectDir.isEmpty() && writeRelativePaths() )
  {
    SkrDataSourceURI uri( mDataSource );
    const QString database = uri.database();
    if ( QDir::isAbsolutePath( database ) && QDir::isAbsolutePath( projectDir ) )
    {
      const QString relative = SkrApplication::absolutePathToRelativePath( database, projectDir );
      QDomElement datasource = mapLayerElement.firstChildElement( QStringLiteral( "datasource" ) );
      // The path is replaced just when the result starts with "./" or "../", the forms that
      // readXml() turns back by the same helper. Otherwise, as for a file on another drive, the
      // absolute path stays.
      if ( !datasource.isNull() && ( relative.startsWith( QLatin1String( "./" ) ) || relative.startsWith( QLatin1String( "../" ) ) ) )
      {
        uri.setDatabase( relative );
        setDataSourceElementText( datasource, uri.uri() );
      }
    }
  }

  if ( mDataProvider || !mProviderKey.isEmpty() )
  {
    QDomElement provider = doc.createElement( QStringLiteral( "provider" ) );
    if ( mDataProvider )
      provider.setAttribute( QStringLiteral( "encoding" ), mDataProvider->encoding() );
    provider.appendChild( doc.createTextNode( mProviderKey ) );
    mapLayerElement.appendChild( provider );
  }

  // the filter: every provider's, also of those that do not keep it in their source
  if ( mDataProvider && mDataProvider->supportsSubsetString() )
  {
    const QString subset = mDataProvider->subsetString();
    if ( !subset.isEmpty() )
    {
      QDomElement subsetElement = doc.createElement( QStringLiteral( "subsetString" ) );
      subsetElement.appendChild( doc.createTextNode( subset ) );
      mapLayerElement.appendChild( subsetElement );
    }
  }

  QDomElement joinsElement = doc.createElement( QStringLiteral( "vectorjoins" ) );
  for ( const SkrVectorJoinInfo &info : qAsConst( mVectorJoins ) )
  {
    QDomElement join = doc.createElement( QStringLiteral( "join" ) );
    join.setAttribute( QStringLiteral( "targetField" ), info.targetField );
    join.setAttribute( QStringLiteral( "joinLayerId" ), info.joinLayerId );
    join.setAttribute( QStringLiteral( "joinField" ), info.joinField );
    join.setAttribute( QStringLiteral( "memoryCache" ), info.memoryCache ? 1 : 0 );
    joinsElement.appendChild( join );
  }
  mapLayerElement.appendChild( joinsElement );

  QString errorMessage;
  return writeSymbology( layer_node, doc, errorMessage );
}

namespace
{
  //! Publishes the context of a running draw (for stopping it from another thread) while it lives.
  class DrawContextScope
  {
    public:
      // EditStateChange looks at the slot under the same mutex, so it sees either a living context
      // or null.
      DrawContextScope( QMutex &mutex, SkrRenderContext *&slot, SkrRenderContext *context )
        : mMutex( mutex )
        , mSlot( slot )
      {
        QMutexLocker locker( &mMutex );
        mSlot = context;
      }
      ~DrawContextScope()
      {
        QMutexLocker locker( &mMutex );
        mSlot = nullptr;
      }
      DrawContextScope( const DrawContextScope & ) = delete;
      DrawContextScope &operator=( const DrawContextScope & ) = delete;

    private:
      QMutex &mMutex;
      SkrRenderContext *&mSlot;
  };

  /**
   * Keeps \a old (when there is one) among the \a retired renderers of a draw in progress,
   * and takes \a replacement out of them when it is one (set again during the same draw).
   */
  template <typename Renderer>
  void retire( std::vector<std::unique_ptr<Renderer> > &retired, Renderer *old, Renderer *replacement )
  {
    // The replacement may be a renderer that was retired earlier in this draw. It is released
    // without being deleted, because it is in use again and must not be freed when the draw ends.
    for ( auto it = retired.begin(); it != retired.end(); ++it )
    {
      if ( it->get() == replacement )
      {
        it->release();
        retired.erase( it );
        break;
      }
    }
    if ( old )
      retired.emplace_back( old );
  }

  //! Custom properties that hold the labelling engine's settings of a layer.
  bool isLabelingKey( const QString &key )
  {
    // Matches "labeling" itself and keys below it such as "labeling/enabled", but not one like
    // "labelingother".
    return key == QLatin1String( "labeling" ) || key.startsWith( QLatin1String( "labeling/" ) );
  }
}

// Restores drawing, label and form settings from a style or project node. Most parts are changed
// just when their element is present, so an older or partial style leaves the others as they are;
// diagrams are the exception and go when the style has none.
bool SkrVectorLayer::readSymbology( const QDomNode &node, QString &errorMessage )
{
  const Turn turn( this );
  if ( node.isNull() )
  {
    errorMessage = tr( "No symbology node" );
    return false;
  }

  QDomElement rendererElement = node.firstChildElement( QStringLiteral( RENDERER_TAG_NAME ) );
  if ( !rendererElement.isNull() )
  {
    // A renderer that cannot be read (reported) leaves the layer drawn with a default symbol.
    SkrFeatureRendererV2 *r = SkrFeatureRendererV2::load( rendererElement );
    if ( !r )
      r = SkrFeatureRendererV2::defaultRenderer( geometryType() );
    setRendererV2( r );
    mUsingRendererV2 = true;
  }
  else
  {
    // a classic renderer
    const QStringList names = SkrRenderer::rendererElementNames();
    for ( const QString &name : names )
    {
      const QDomElement element = node.firstChildElement( name );
      if ( element.isNull() )
        continue;
      SkrRenderer *r = nullptr;
      if ( name == QLatin1String( "singlesymbol" ) )
        r = new SkrSingleSymbolRenderer( geometryType() );
      else if ( name == QLatin1String( "uniquevalue" ) )
        r = new SkrUniqueValueRenderer( geometryType() );
      else if ( name == QLatin1String( "graduatedsymbol" ) )
        r = new SkrGraduatedSymbolRenderer( geometryType() );
      else
        r = new SkrContinuousColorRenderer( geometryType() );
      // The layer takes the classic renderer when it was read completely. Otherwise the unused
      // object is freed and the layer goes on with what it had.
      if ( r->readXML( element, *this ) )
      {
        setRenderer( r );
        mUsingRendererV2 = false;
      }
      else
      {
        // reported; the layer keeps the renderer it has
        delete r;
        SkrMessageLog::logMessage( tr( "The classic renderer \"%1\" of layer %2 could not be read" ).arg( name, this->name() ), tr( "Vector layer" ) );
      }
      // The first classic element found decides, whether it could be read or not.
      break;
    }
  }

  // A style without diagrams removes the layer's diagrams.
  mDiagramRenderer.reset( SkrDiagramRendererV2::load( node.toElement() ) );
  const QDomElement diagramLayerElement = node.firstChildElement( QStringLiteral( "DiagramLayerSettings" ) );
  if ( mDiagramRenderer && !diagramLayerElement.isNull() )
  {
    SkrDiagramLayerSettings placement;
    placement.readXML( diagramLayerElement );
    setDiagramLayerSettings( placement );
  }
  else
    mDiagramLayerSettings.reset();

  // classic labels: whether they are drawn, and how
  const QDomElement labelElement = node.firstChildElement( QStringLiteral( "label" ) );
  if ( !labelElement.isNull() )
    mLabelOn = labelElement.text().trimmed() == QLatin1String( "1" );
  const QDomElement labelAttributesElement = node.firstChildElement( QStringLiteral( "labelattributes" ) );
  if ( !labelAttributesElement.isNull() )
    mLabel->readXML( labelAttributesElement );

  // the labelling engine's settings, where the style carries them
  const QDomElement labelingElement = node.firstChildElement( QStringLiteral( "labeling" ) );
  if ( !labelingElement.isNull() )
  {
    // Old settings of the labelling engine are removed before the new ones are set, or keys
    // missing from the new style would live on. The prefix is tested on reading too, so a style
    // cannot set other custom properties by this route.
    for ( const QString &key : customPropertyKeys() )
    {
      if ( isLabelingKey( key ) )
        removeCustomProperty( key );
    }
    for ( QDomElement property = labelingElement.firstChildElement( QStringLiteral( "property" ) ); !property.isNull();
          property = property.nextSiblingElement( QStringLiteral( "property" ) ) )
    {
      const QString key = property.attribute( QStringLiteral( "key" ) );
      if ( isLabelingKey( key ) )
        setCustomProperty( key, property.attribute( QStringLiteral( "value" ) ) );
    }
  }

  const QDomNode displayFieldNode = node.namedItem( QStringLiteral( "displayfield" ) );
  if ( !displayFieldNode.isNull() )
    mDisplayField = displayFieldNode.toElement().text();

  const QDomNode editTypesNode = node.namedItem( QStringLiteral( "edittypes" ) );
  if ( !editTypesNode.isNull() )
  {
    mEditTypes.clear();
    mValueMaps.clear();
    // Bindings are told before each of the two maps is cleared, while the records still exist.
    reportRecordsGone( mRanges, SkrDeletionWatch::RangeRecord );
    mRanges.clear();
    mCheckedStates.clear();
    reportRecordsGone( mValueRelations, SkrDeletionWatch::ValueRelationRecord );
    mValueRelations.clear();
    mDateFormats.clear();

    const QDomNodeList editTypes = editTypesNode.toElement().elementsByTagName( QStringLiteral( "edittype" ) );
    for ( int i = 0; i < editTypes.size(); ++i )
    {
      const QDomElement element = editTypes.at( i ).toElement();
      const QString name = element.attribute( QStringLiteral( "name" ) );
      if ( name.isEmpty() )
        continue;
      bool ok = false;
      const int typeValue = element.attribute( QStringLiteral( "type" ) ).toInt( &ok );
      // A number outside the known range, or text that is no number, becomes a line edit; casting
      // it unchecked would give an edit type that no case handles.
      const EditType type = ok && typeValue >= LineEdit && typeValue <= UuidGenerator ? static_cast<EditType>( typeValue ) : LineEdit;
      mEditTypes.insert( name, type );

      switch ( type )
      {
        case ValueMap:
        {
          QMap<QString, QVariant> &map = mValueMaps[name];
          const QDomNodeList pairs = element.elementsByTagName( QStringLiteral( "valuepair" ) );
          for ( int j = 0; j < pairs.size(); ++j )
          {
            const QDomElement pair = pairs.at( j ).toElement();
            map.insert( pair.attribute( QStringLiteral( "key" ) ), pair.attribute( QStringLiteral( "value" ) ) );
          }
          break;
        }
        case EditRange:
        case SliderRange:
        case DialRange:
          mRanges.insert( name, RangeData( variantFromText( element.attribute( QStringLiteral( "min" ) ) ),
                                           variantFromText( element.attribute( QStringLiteral( "max" ) ) ),
                                           variantFromText( element.attribute( QStringLiteral( "step" ) ) ) ) );
          break;
        case CheckBox:
          mCheckedStates.insert( name, qMakePair( element.attribute( QStringLiteral( "checked" ) ),
                                                  element.attribute( QStringLiteral( "unchecked" ) ) ) );
          break;
        case ValueRelation:
          mValueRelations.insert( name, ValueRelationData( element.attribute( QStringLiteral( "layer" ) ),
                                  element.attribute( QStringLiteral( "key" ) ),
                                  element.attribute( QStringLiteral( "value" ) ),
                                  element.attribute( QStringLiteral( "allowNull" ) ) == QLatin1String( "true" ),
                                  element.attribute( QStringLiteral( "orderByValue" ) ) == QLatin1String( "true" ) ) );
          break;
        case Calendar:
          if ( !element.attribute( QStringLiteral( "dateFormat" ) ).isEmpty() )
            mDateFormats.insert( name, element.attribute( QStringLiteral( "dateFormat" ) ) );
          break;
        default:
          break;
      }
    }
  }

  const QDomNode editFormNode = node.namedItem( QStringLiteral( "editform" ) );
  if ( !editFormNode.isNull() )
    mEditForm = editFormNode.toElement().text();
  const QDomNode editFormInitNode = node.namedItem( QStringLiteral( "editforminit" ) );
  if ( !editFormInitNode.isNull() )
  {
    // the name ends up in a Python call: anything but a dotted name could run other code
    const QString init = editFormInitNode.toElement().text().trimmed();
    if ( init.isEmpty() || SkrPythonRunner::isDottedName( init ) )
    {
      mEditFormInit = init;
    }
    else
    {
      mEditFormInit.clear();
      SkrMessageLog::logMessage( tr( "The form init function \"%1\" of %2 is not a Python name and is not used." ).arg( init, name() ),
                                 tr( "Vector layer" ), SkrMessageLog::WARNING );
    }
  }
  const QDomNode annotationFormNode = node.namedItem( QStringLiteral( "annotationform" ) );
  if ( !annotationFormNode.isNull() )
    mAnnotationForm = annotationFormNode.toElement().text();

  mActions->readXML( node );

  const QDomNode aliasesNode = node.namedItem( QStringLiteral( "aliases" ) );
  if ( !aliasesNode.isNull() )
  {
    mAttributeAliasMap.clear();
    const QDomNodeList aliases = aliasesNode.toElement().elementsByTagName( QStringLiteral( "alias" ) );
    for ( int i = 0; i < aliases.size(); ++i )
    {
      const QDomElement element = aliases.at( i ).toElement();
      const QString field = element.attribute( QStringLiteral( "field" ) );
      const QString alias = element.attribute( QStringLiteral( "name" ) );
      if ( !field.isEmpty() && !alias.isEmpty() )
        mAttributeAliasMap.insert( field, alias );
    }
  }

  return true;
}

// Writes the element names that readSymbology() reads. copySymbologySettings() passes styles from
// layer to layer through this pair, so a setting left out here is lost there as well.
bool SkrVectorLayer::writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const
{
  const Turn turn( this );
  QDomElement element = node.toElement();
  if ( element.isNull() )
  {
    errorMessage = tr( "The symbology node is not an element" );
    return false;
  }

  if ( mUsingRendererV2 )
  {
    if ( mRendererV2 )
      element.appendChild( mRendererV2->save( doc ) );
  }
  else if ( mRenderer && !mRenderer->writeXML( node, doc, *this ) )
  {
    errorMessage = tr( "The classic renderer could not be written" );
    return false;
  }

  if ( mDiagramRenderer )
  {
    mDiagramRenderer->writeXML( element, doc );
    if ( mDiagramLayerSettings )
      mDiagramLayerSettings->writeXML( element, doc );
  }

  QDomElement labelElement = doc.createElement( QStringLiteral( "label" ) );
  labelElement.appendChild( doc.createTextNode( mLabelOn ? QStringLiteral( "1" ) : QStringLiteral( "0" ) ) );
  element.appendChild( labelElement );
  mLabel->writeXML( node, doc );

  // the labelling engine's settings travel with the style too
  QDomElement labelingElement = doc.createElement( QStringLiteral( "labeling" ) );
  for ( const QString &key : customPropertyKeys() )
  {
    if ( !isLabelingKey( key ) )
      continue;
    QDomElement property = doc.createElement( QStringLiteral( "property" ) );
    property.setAttribute( QStringLiteral( "key" ), key );
    property.setAttribute( QStringLiteral( "value" ), customProperty( key ).toString() );
    labelingElement.appendChild( property );
  }
  element.appendChild( labelingElement );

  QDomElement displayField = doc.createElement( QStringLiteral( "displayfield" ) );
  displayField.appendChild( doc.createTextNode( mDisplayField ) );
  element.appendChild( displayField );

  QDomElement editTypes = doc.createElement( QStringLiteral( "edittypes" ) );
  for ( auto it = mEditTypes.constBegin(); it != mEditTypes.constEnd(); ++it )
  {
    QDomElement editType = doc.createElement( QStringLiteral( "edittype" ) );
    editType.setAttribute( QStringLiteral( "name" ), it.key() );
    editType.setAttribute( QStringLiteral( "type" ), static_cast<int>( it.value() ) );

    // Just the details that belong to the field's edit type are written. A value map kept from an
    // earlier choice of type is therefore not saved.
    switch ( it.value() )
    {
      case ValueMap:
      {
        const QMap<QString, QVariant> map = mValueMaps.value( it.key() );
        for ( auto pair = map.constBegin(); pair != map.constEnd(); ++pair )
        {
          QDomElement valuePair = doc.createElement( QStringLiteral( "valuepair" ) );
          valuePair.setAttribute( QStringLiteral( "key" ), pair.key() );
          valuePair.setAttribute( QStringLiteral( "value" ), pair.value().toString() );
          editType.appendChild( valuePair );
        }
        break;
      }
      case EditRange:
      case SliderRange:
      case DialRange:
      {
        const RangeData range = mRanges.value( it.key() );
        editType.setAttribute( QStringLiteral( "min" ), range.mMin.toString() );
        editType.setAttribute( QStringLiteral( "max" ), range.mMax.toString() );
        editType.setAttribute( QStringLiteral( "step" ), range.mStep.toString() );
        break;
      }
      case CheckBox:
      {
        // The same defaults as in checkedState(), so a check box that was not configured is stored
        // with the states it really uses.
        const QPair<QString, QString> states = mCheckedStates.value( it.key(), qMakePair( QStringLiteral( "1" ), QStringLiteral( "0" ) ) );
        editType.setAttribute( QStringLiteral( "checked" ), states.first );
        editType.setAttribute( QStringLiteral( "unchecked" ), states.second );
        break;
      }
      case ValueRelation:
      {
        const ValueRelationData relation = mValueRelations.value( it.key() );
        editType.setAttribute( QStringLiteral( "layer" ), relation.mLayer );
        editType.setAttribute( QStringLiteral( "key" ), relation.mKey );
        editType.setAttribute( QStringLiteral( "value" ), relation.mValue );
        editType.setAttribute( QStringLiteral( "allowNull" ), relation.mAllowNull ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
        editType.setAttribute( QStringLiteral( "orderByValue" ), relation.mOrderByValue ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
        break;
      }
      case Calendar:
        if ( mDateFormats.contains( it.key() ) )
          editType.setAttribute( QStringLiteral( "dateFormat" ), mDateFormats.value( it.key() ) );
        break;
      default:
        break;
    }
    editTypes.appendChild( editType );
  }
  element.appendChild( editTypes );

  QDomElement editForm = doc.createElement( QStringLiteral( "editform" ) );
  editForm.appendChild( doc.createTextNode( mEditForm ) );
  element.appendChild( editForm );
  QDomElement editFormInit = doc.createElement( QStringLiteral( "editforminit" ) );
  editFormInit.appendChild( doc.createTextNode( mEditFormInit ) );
  element.appendChild( editFormInit );
  QDomElement annotationForm = doc.createElement( QStringLiteral( "annotationform" ) );
  annotationForm.appendChild( doc.createTextNode( mAnnotationForm ) );
  element.appendChild( annotationForm );

  QDomElement aliases = doc.createElement( QStringLiteral( "aliases" ) );
  for ( auto it = mAttributeAliasMap.constBegin(); it != mAttributeAliasMap.constEnd(); ++it )
  {
    QDomElement alias = doc.createElement( QStringLiteral( "alias" ) );
    alias.setAttribute( QStringLiteral( "field" ), it.key() );
    alias.setAttribute( QStringLiteral( "name" ), it.value() );
    aliases.appendChild( alias );
  }
  element.appendChild( aliases );

  mActions->writeXML( node, doc );

  return true;
}

class SkrVectorLayer::DrawTurn
{
  public:
    // Waits for the layer's lock but keeps asking whether the drawing was stopped, so a cancelled
    // draw does not have to wait for a long read or edit to end. The destructor unlocks just a
    // lock that was taken, and callers have to test taken() first.
    DrawTurn( const SkrVectorLayer *layer, const SkrRenderContext &context )
      : mLock( &layer->mAccessLock )
      , mTaken( mLock->lock( [&context] { return context.renderingStopped(); } ) )
    {}

    ~DrawTurn()
    {
      if ( mTaken )
        mLock->unlock();
    }

    DrawTurn( const DrawTurn & ) = delete;
    DrawTurn &operator=( const DrawTurn & ) = delete;

    //! Whether the draw has its turn (else it was cancelled while it waited).
    bool taken() const { return mTaken; }

  private:
    SkrAccessLock *mLock;
    bool mTaken;
};

class SkrVectorLayer::DrawingScope
{
  public:
    //! In the draw's turn.
    explicit DrawingScope( SkrVectorLayer *layer )
      : mLayer( layer )
    {
      // Draws can nest on one thread. The outermost records the thread, which lets setRendererV2()
      // and setRenderer() notice that they are called from within a draw.
      if ( mLayer->mDrawDepth++ == 0 )
        mLayer->mDrawThread.store( QThread::currentThread() );
    }

    ~DrawingScope()
    {
      // An inner draw ends without clean-up, because the outer one may still be using a renderer
      // that was replaced meanwhile.
      if ( --mLayer->mDrawDepth > 0 )
        return;
      mLayer->mDrawThread.store( nullptr );
      // what the draw replaced goes now that nothing draws with it
      mLayer->mRetiredRenderers.clear();
      mLayer->mRetiredClassicRenderers.clear();
    }

    DrawingScope( const DrawingScope & ) = delete;
    DrawingScope &operator=( const DrawingScope & ) = delete;

  private:
    SkrVectorLayer *mLayer;
};

// Draws the features and then the overlays. It returns true when there was nothing to draw or the
// draw was put off or cancelled, and false with a text for lastError() when the image is
// incomplete.
bool SkrVectorLayer::draw( SkrRenderContext &rendererContext )
{
  const BusyScope busy( this );
  // a table without geometry has nothing to draw: not a failure
  if ( mDataProvider && isValid() && geometryType() == Skerry::NoGeometry )
    return true;
  if ( mEditStateChanges.load() > 0 )
  {
    // the editing state is changing (on another thread): drawn again once that is done
    mDrawSkipped.store( true );
    return true;
  }
  const DrawTurn turn( this, rendererContext );
  if ( !turn.taken() )
    return true; // cancelled while it waited for another thread's read or edit
  // The context is published before the counter is read again, while EditStateChange raises the
  // counter before it looks for a context. Whichever comes first, one of the two sees the other,
  // so a draw cannot slip past a change unnoticed.
  const DrawContextScope contextScope( mDrawContextMutex, mDrawContext, &rendererContext );
  // a change announced while this draw waited or before its context was seen
  if ( mEditStateChanges.load() > 0 )
  {
    mDrawSkipped.store( true );
    return true;
  }
  const DrawingScope drawing( this );

  // features the source could not read leave the image incomplete: the draw fails with them
  const int errorsBefore = mDataProvider ? mDataProvider->errors().size() : 0;
  {
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError.clear();
  }
  // Reset here, so that a request cut short before this draw is not blamed on it. nextFeature()
  // sets it when the provider's selection changes under the fetch.
  mFetchCutShort = false;
  QString cutShort;
  const bool drawn = mUsingRendererV2 ? SkrVectorLayerRenderer::drawLayer( this, mRendererV2, rendererContext, &cutShort )
                     : SkrClassicLayerRenderer::drawLayer( this, mRenderer, rendererContext );
  if ( !cutShort.isEmpty() )
  {
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError = cutShort;
    return false;
  }
  if ( rendererContext.budgetSpent() )
  {
    // the draw's time ran out while this layer drew (what its read then refused comes with it)
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError = SkrDrawBudget::cutShortMessage();
    return false;
  }
  // Errors that were there before the draw are not counted. With 3 before and 5 after, 2 are new,
  // and the message shows the first of them and "1 more".
  if ( mDataProvider && mDataProvider->errors().size() > errorsBefore )
  {
    const QStringList errors = mDataProvider->errors().mid( errorsBefore );
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError = errors.size() == 1 ? errors.first()
                 : tr( "%1 (and %n more read error(s))", nullptr, errors.size() - 1 ).arg( errors.first() );
    return false;
  }
  if ( mFetchCutShort )
  {
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError = tr( "The features of the layer were selected anew while it was drawn: the drawing was cut short." );
    return false;
  }
  if ( !drawn )
  {
    // a failed draw always says why
    QMutexLocker locker( &mDrawContextMutex );
    mDrawError = !rendererContext.painter() ? tr( "There is no painter to draw with." )
                 : tr( "The layer has no renderer for its features (%1)." ).arg( geometryTypeName( geometryType() ) );
    return false;
  }
  // an overlay may remove itself (or others) while drawing: walk a copy, check membership
  const QList<SkrVectorOverlay *> overlays = mOverlays;
  for ( SkrVectorOverlay *overlay : overlays )
  {
    if ( rendererContext.renderingStopped() )
      break;
    if ( !mOverlays.contains( overlay ) || !overlay->displayFlag() )
      continue;
    // Making the objects may remove the overlay, so its membership is checked once more before it
    // draws.
    overlay->createOverlayObjects( rendererContext );
    if ( mOverlays.contains( overlay ) )
      overlay->drawOverlayObjects( rendererContext );
  }
  return true;
}

// An error of the last draw comes first. Without one, an invalid layer tells why it did not open
// and a valid one why editing was refused. The text is returned as a copy, made under the mutex.
QString SkrVectorLayer::lastError()
{
  QMutexLocker locker( &mDrawContextMutex );
  if ( !mDrawError.isEmpty() )
    return mDrawError;
  return !isValid() ? mOpenError : mEditError;
}

// Returns false, so that startEditing() can refuse and explain in one statement. The message is
// logged before the mutex is taken, which keeps the logging outside the lock.
bool SkrVectorLayer::editingRefused( const QString &message )
{
  SkrMessageLog::logMessage( message, tr( "Vector layer" ) );
  QMutexLocker locker( &mDrawContextMutex );
  mEditError = message;
  return false;
}

QString SkrVectorLayer::whyNotWritable() const
{
  // a file that cannot be written says why (a file system mounted read-only, permissions)
  const QString path = publicSource().section( QLatin1Char( '|' ), 0, 0 );
  // The path is the part of the source before the first "|": "/data/a.shp|layerid=0" gives
  // "/data/a.shp". A source that is not a file does not exist under that name and gets the general
  // answer.
  const QFileInfo info( path );
  if ( !info.exists() )
    return tr( "the data source may be read-only" );
  // access() asks the system itself, so a read-only mount is noticed as well as missing
  // permissions.
  if ( ::access( QFile::encodeName( info.absoluteFilePath() ).constData(), W_OK ) != 0 )
    return tr( "%1 is read-only: %2" ).arg( info.absoluteFilePath(), QString::fromLocal8Bit( std::strerror( errno ) ) );
  // A privileged user passes the test above even when no write permission is set, so the
  // permission bits are looked at separately.
  if ( !( info.permissions() & ( QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther ) ) )
    return tr( "%1 is read-only: none of its write permissions is set" ).arg( info.absoluteFilePath() );
  return tr( "the data source may be read-only" );
}

QString SkrVectorLayer::lastErrorTitle()
{
  return lastError().isEmpty() ? QString() : tr( "Read error" );
}

void SkrVectorLayer::enableLabels( bool on )
{
  mLabelOn = on;
}

bool SkrVectorLayer::hasLabelsEnabled() const
{
  return mLabelOn;
}

// Draws the classic labels in a pass of their own, with its own turn and fetch. It gives up
// quietly when labels are off, out of scale or without a painter, or when the editing state is
// changing.
void SkrVectorLayer::drawLabels( SkrRenderContext &rendererContext )
{
  const BusyScope busy( this );
  if ( !mLabelOn || !hasGeometryType() || !rendererContext.painter() || !mLabel->isVisibleAtScale( rendererContext.rendererScale() ) )
    return;
  if ( mEditStateChanges.load() > 0 )
    return;
  const DrawTurn turn( this, rendererContext );
  if ( !turn.taken() )
    return;
  const DrawContextScope contextScope( mDrawContextMutex, mDrawContext, &rendererContext );
  if ( mEditStateChanges.load() > 0 )
    return;

  SkrAttributeList required;
  // The label names the fields it needs; those the layer no longer has are dropped before the
  // fetch.
  mLabel->addRequiredFields( required );
  SkrAttributeList attributes;
  for ( int index : qAsConst( required ) )
  {
    if ( mUpdatedFields.contains( index ) )
      attributes << index;
  }
  std::sort( attributes.begin(), attributes.end() );
  const bool selectedOnly = mLabel->labelAttributes()->selectedOnly();
  if ( selectedOnly && mSelectedFeatureIds.isEmpty() )
    return;
  SkrRectangle extent = rendererContext.extent();
  select( attributes, extent, true, false );
  SkrFeature feature;
  // The stop flag is asked before each feature, so a cancelled drawing ends after the label in
  // progress.
  while ( !rendererContext.renderingStopped() && nextFeature( feature ) )
  {
    const bool selected = mSelectedFeatureIds.contains( feature.id() );
    if ( selectedOnly && !selected )
      continue;
    mLabel->renderLabel( rendererContext, feature, selected );
  }
}

// The layer owns its overlays and keeps one per type, so adding one deletes the former of that
// type. An overlay already in the list is turned away first, or it would be deleted by its own
// return.
void SkrVectorLayer::addOverlay( SkrVectorOverlay *overlay )
{
  const Turn turn( this );
  if ( !overlay || mOverlays.contains( overlay ) )
    return;
  removeOverlay( overlay->typeName() );
  mOverlays.append( overlay );
}

void SkrVectorLayer::removeOverlay( const QString &typeName )
{
  const Turn turn( this );
  for ( int i = mOverlays.size() - 1; i >= 0; --i )
  {
    if ( mOverlays.at( i )->typeName() == typeName )
      delete mOverlays.takeAt( i );
  }
}

// The caller gets a copy of the list, but the overlays in it still belong to the layer and may be
// deleted by removeOverlay().
void SkrVectorLayer::vectorOverlays( QList<SkrVectorOverlay *> &overlayList )
{
  const Turn turn( this );
  overlayList = mOverlays;
}

SkrVectorOverlay *SkrVectorLayer::findOverlayByType( const QString &typeName )
{
  const Turn turn( this );
  for ( SkrVectorOverlay *overlay : qAsConst( mOverlays ) )
  {
    if ( overlay->typeName() == typeName )
      return overlay;
  }
  return nullptr;
}

// Draws through the renderer alone, without the checks and error texts of draw(). The drawing
// scope keeps a renderer that is replaced meanwhile alive until the end.
void SkrVectorLayer::drawRendererV2( SkrRenderContext &rendererContext, bool labeling )
{
  const BusyScope busy( this );
  const DrawTurn turn( this, rendererContext );
  if ( !turn.taken() )
    return;
  const DrawingScope drawing( this );
  SkrVectorLayerRenderer::drawRendererV2( this, mRendererV2, rendererContext, labeling );
}

void SkrVectorLayer::drawRendererV2Levels( SkrRenderContext &rendererContext, bool labeling )
{
  const BusyScope busy( this );
  const DrawTurn turn( this, rendererContext );
  if ( !turn.taken() )
    return;
  const DrawingScope drawing( this );
  SkrVectorLayerRenderer::drawRendererV2Levels( this, mRendererV2, rendererContext, labeling );
}

void SkrVectorLayer::drawVertexMarker( double x, double y, QPainter &p, VertexMarkerType type, int vertexSize )
{
  SkrVectorLayerRenderer::drawVertexMarker( x, y, p, type, vertexSize );
}

// Takes ownership of the renderer. Called from within a draw on the same thread, it parks the old
// one until that draw ends; otherwise it stops a draw on another thread, waits for it and then
// replaces the renderer. Setting the current renderer again does nothing, as it would free the one
// just set.
void SkrVectorLayer::setRendererV2( SkrFeatureRendererV2 *r )
{
  if ( r == mRendererV2 )
    return;
  if ( drawRunsOnThisThread() )
  {
    // from within a draw of this layer: the draw ends with the renderer it started with
    retire( mRetiredRenderers, mRendererV2, r );
    mRendererV2 = r;
    return;
  }
  // a draw on another thread uses the renderer: it is stopped and drawn again afterwards; a
  // call of the renderer that runs (its symbols' code replacing it) ends with it
  const EditStateChange change( this );
  SkrBusyObjects::deleteWhenIdle( mRendererV2 );
  mRendererV2 = r;
}

// Takes ownership of the renderer; null removes the diagrams. Like the other setters it waits for
// a draw to end, because that may be using the old one.
void SkrVectorLayer::setDiagramRenderer( SkrDiagramRendererV2 *r )
{
  if ( r == mDiagramRenderer.get() )
    return;
  const EditStateChange change( this );
  mDiagramRenderer.reset( r );
}

void SkrVectorLayer::setDiagramLayerSettings( const SkrDiagramLayerSettings &s )
{
  const Turn turn( this );
  mDiagramLayerSettings.reset( new SkrDiagramLayerSettings( s ) );
}

// A draw cancelled while it waited returns true, as that is no failure. False means that there are
// no diagrams or no geometry to place them on.
bool SkrVectorLayer::drawDiagrams( SkrRenderContext &rendererContext )
{
  const BusyScope busy( this );
  const DrawTurn turn( this, rendererContext );
  if ( !turn.taken() )
    return true;
  if ( !mDiagramRenderer || !hasGeometryType() )
    return false;
  mDiagramRenderer->renderDiagrams( this, mDiagramLayerSettings.get(), rendererContext );
  return true;
}

// The classic counterpart of setRendererV2(): the old renderer is parked during a draw on this
// thread and deleted at once otherwise.
void SkrVectorLayer::setRenderer( SkrRenderer *r )
{
  if ( r == mRenderer )
    return;
  if ( drawRunsOnThisThread() )
  {
    retire( mRetiredClassicRenderers, mRenderer, r );
    mRenderer = r;
    return;
  }
  // a draw on another thread uses the renderer: it is stopped and drawn again afterwards
  const EditStateChange change( this );
  delete mRenderer;
  mRenderer = r;
}

bool SkrVectorLayer::hasCompatibleSymbology( const SkrMapLayer &other ) const
{
  const SkrVectorLayer *vl = qobject_cast<const SkrVectorLayer *>( &other );
  return vl && vl->geometryType() == geometryType();
}

// Copies the style by writing the other layer's symbology to a document in memory and reading it
// back here, so that no renderer is shared between the layers. It needs the same geometry type;
// copying a layer to itself is a success without work.
bool SkrVectorLayer::copySymbologySettings( const SkrMapLayer &other )
{
  const Turn turn( this );
  if ( !hasCompatibleSymbology( other ) )
    return false;
  if ( &other == this )
    return true;

  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "maplayer" ) );
  doc.appendChild( root );
  QString errorMessage;
  if ( !other.writeSymbology( root, doc, errorMessage ) )
    return false;
  return readSymbology( root, errorMessage );
}

void SkrVectorLayer::triggerRepaint()
{
  emit repaintRequested();
}

// The renderer is replaced after the SLD was read successfully; on failure the layer keeps its
// present look and the message comes from the reader.
bool SkrVectorLayer::readSld( const QDomNode &node, QString &errorMessage )
{
  const Turn turn( this );
  if ( node.isNull() )
  {
    errorMessage = tr( "No SLD layer node" );
    return false;
  }
  SkrFeatureRendererV2 *r = SkrFeatureRendererV2::loadSld( node, errorMessage );
  if ( !r )
    return false;
  setRendererV2( r );
  mUsingRendererV2 = true;
  return true;
}

bool SkrVectorLayer::writeSld( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const
{
  const Turn turn( this );
  QDomElement element = node.toElement();
  if ( element.isNull() )
  {
    errorMessage = tr( "The SLD layer node is not an element" );
    return false;
  }
  if ( !mUsingRendererV2 )
  {
    errorMessage = tr( "The layer's classic renderer cannot be written as SLD: convert it to the new symbology first" );
    return false;
  }
  if ( !mRendererV2 )
  {
    errorMessage = tr( "The layer has no renderer to write as SLD" );
    return false;
  }
  // Move the children of the renderer's NamedLayer under the caller's one.
  const QDomElement namedLayer = mRendererV2->writeSld( doc, *this );
  // appendChild() moves a node that already has a parent. Each pass therefore takes the first
  // child away from the renderer's element, and the loop ends when none is left.
  while ( !namedLayer.firstChild().isNull() )
    element.appendChild( namedLayer.firstChild() );
  return true;
}

QString SkrVectorLayer::metadata()
{
  const Turn turn( this );
  QString html = SkrMapLayer::metadata();
  // Label and value are both escaped here, since names, comments and filters come from the data
  // and could contain markup.
  const auto row = [&html]( const QString &label, const QString &value )
  {
    html += QStringLiteral( "<tr><td class=\"glossy\">" ) + label.toHtmlEscaped() + QStringLiteral( "</td></tr>\n<tr><td>" )
            + value.toHtmlEscaped() + QStringLiteral( "</td></tr>\n" );
  };
  if ( !mDataProvider )
  {
    row( tr( "Provider" ), tr( "The layer has no data provider." ) );
    return html;
  }
  row( tr( "Storage type of this layer" ), storageType() );
  const QString comment = dataComment();
  if ( !comment.isEmpty() )
    row( tr( "Description of this provider" ), comment );
  row( tr( "Editing capabilities of this layer" ), capabilitiesString() );
  row( tr( "Geometry type of the features in this layer" ), geometryTypeName( geometryType() ) );
  row( tr( "The number of features in this layer" ), QString::number( featureCount() ) );
  const QString subset = subsetString();
  if ( !subset.isEmpty() )
    row( tr( "Subset" ), subset );

  html += QStringLiteral( "<tr><td class=\"glossy\">" ) + tr( "Attribute field info" ).toHtmlEscaped() + QStringLiteral( "</td></tr>\n<tr><td><table width=\"100%\">" );
  html += QStringLiteral( "<tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th><th>%5</th></tr>\n" )
          .arg( tr( "Field" ), tr( "Type" ), tr( "Length" ), tr( "Precision" ), tr( "Comment" ) );
  // The fields of the current map are listed, so fields added in the edit session and joined ones
  // appear with the provider's.
  const SkrFieldMap &fields = pendingFields();
  for ( const SkrField &f : fields )
  {
    html += QStringLiteral( "<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>\n" )
            .arg( f.name().toHtmlEscaped(), f.typeName().toHtmlEscaped() ).arg( f.length() ).arg( f.precision() )
            .arg( f.comment().toHtmlEscaped() );
  }
  html += QStringLiteral( "</table></td></tr>\n" );
  return html;
}
