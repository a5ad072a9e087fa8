// The OGR provider's reading: the texts of the data source, the subset and the attribute
// filter, counting and the extent, the selection and its features (read ahead in batches and
// converted from OGR's), what reading changes of the geometries, the read budget's reports,
// and the statistics of the fields (minimum, maximum, unique values, coded values, defaults).

#include "skrogrprovider.h"
#include "skrogrprovider_p.h"

#include "skrlogger.h"
#include "skrogrconnectionstring.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"

#include <QTextCodec>

#include <algorithm>

using namespace SkrOgrProviderDetail;

namespace
{
  //! Drivers whose SQL is the database's own, not OGR's SQL dialect.
  bool hasNativeSql( const QString &driver )
  {
    static const QStringList sDrivers
    {
      QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ), QStringLiteral( "PostgreSQL" ),
      QStringLiteral( "MySQL" ), QStringLiteral( "OCI" ), QStringLiteral( "MSSQLSpatial" ),
    };
    return sDrivers.contains( driver );
  }

  //! Whether a raw field value is unset or null (the markers OGR writes into all three slots).
  inline bool isUnsetOrNull( const OGRField *raw )
  {
    const int marker = raw->Set.nMarker1;
    return ( marker == OGRUnsetMarker || marker == OGRNullMarker ) &&
           raw->Set.nMarker2 == marker && raw->Set.nMarker3 == marker;
  }
}

//
// Texts of the data source
//

QString SkrOgrProvider::decoded( const char *text ) const
{
  if ( !text )
    return QString();
  if ( mStringsAsUtf8 || !mEncoding )
    return QString::fromUtf8( text );
  return mEncoding->toUnicode( text );
}

QByteArray SkrOgrProvider::encoded( const QString &text ) const
{
  if ( mStringsAsUtf8 || !mEncoding )
    return text.toUtf8();
  return mEncoding->fromUnicode( text );
}

//
// Subset
//

bool SkrOgrProvider::supportsSubsetString()
{
  return true;
}

QString SkrOgrProvider::subsetString()
{
  return mSubsetString;
}

bool SkrOgrProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  const auto confined = confine();
  if ( !mLayer )
  {
    if ( subset.trimmed().isEmpty() )
      return true;
    reportError( tr( "Cannot set a subset string: the data source has no layer." ) );
    return false;
  }

  const bool clearing = subset.trimmed().isEmpty();
  const QByteArray filter = encoded( subset );
  // another filter gets a read of its own; the old one, should it stay, stays as it was
  const bool outOfTime = mReadBudget.exhausted();
  mReadBudget.setExhausted( false );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  const OGRErr err = OGR_L_SetAttributeFilter( mLayer, clearing ? nullptr : filter.constData() );
  bool ok = err == OGRERR_NONE && !capture.hasFailure();
  if ( ok && !clearing )
  {
    // SQL databases take any filter here and fail only when reading: read once to know
    resetReading();
    if ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
      OGR_F_Destroy( f );
    ok = !capture.hasFailure();
    if ( !ok )
      OGR_L_GetFeatureCount( mLayer, TRUE ); // its failure names the cause (e.g. the unknown column)
  }

  if ( !ok )
  {
    QString reason = capture.message();
    if ( mReadBudget.exhausted() )
      reason = tr( "it took longer than the time limit of a read (%1 s)" ).arg( mReadBudget.limit() / 1000.0 );
    else if ( reason.isEmpty() )
      reason = tr( "OGR error %1" ).arg( err );
    reportError( tr( "The subset string %1 was rejected: %2" ).arg( subset, reason ) );
    SkrOgrUtils::ErrorCapture quiet;
    const QByteArray old = encoded( mSubsetString );
    OGR_L_SetAttributeFilter( mLayer, mSubsetString.isEmpty() ? nullptr : old.constData() );
    restoreLayerState();
    // the time the refused filter took is no reason to stop the filter that stays
    mReadBudget.setExhausted( outOfTime );
    return false;
  }

  mSubsetString = clearing ? QString() : subset;
  mOutOfTimeReported = false;
  mExtentValid = false;
  if ( updateFeatureCount )
  {
    this->updateFeatureCount();
    computeExtent();
  }
  restoreLayerState();
  return true;
}

//
// Counting and extent
//

long SkrOgrProvider::featureCount()
{
  return mFeatureCount;
}

long SkrOgrProvider::updateFeatureCount()
{
  const auto confined = confine();
  if ( !mLayer )
  {
    mFeatureCount = 0;
    return 0;
  }

  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( false );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  GIntBig count = 0;
  if ( mShapefile && shapesDeleted() && mSubsetString.isEmpty() )
  {
    // OGR counts records marked deleted until the file is packed
    resetReading();
    while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
    {
      ++count;
      OGR_F_Destroy( f );
    }
  }
  else
  {
    count = OGR_L_GetFeatureCount( mLayer, TRUE );
  }
  if ( count < 0 )
  {
    count = 0;
    if ( capture.hasFailure() && !reportOutOfTime() )
      reportError( tr( "Counting the features failed: %1" ).arg( capture.message() ) );
  }
  mFeatureCount = static_cast<long>( count );
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
  return mFeatureCount;
}

SkrRectangle SkrOgrProvider::extent()
{
  const auto confined = confine();
  if ( !mExtentValid )
    computeExtent();
  return mExtent;
}

void SkrOgrProvider::updateExtents()
{
  // the extent the commit that just ended found is the one its data set has (asked for once
  // as the layer ends its editing)
  if ( mExtentKept )
  {
    mExtentKept = false;
    return;
  }
  mExtentValid = false;
}

void SkrOgrProvider::computeExtent()
{
  mExtent = SkrRectangle();
  mExtentValid = true;
  mExtentKept = false;
  if ( !mLayer || mGeomType == Skerry::WKBNoGeometry )
    return;

  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  ignoreGeometry( false ); // the reading restarts below
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( false );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  OGREnvelope env;
  bool found = false;
  if ( mSubsetString.isEmpty() && !( mShapefile && shapesDeleted() ) )
  {
    found = OGR_L_GetExtent( mLayer, &env, TRUE ) == OGRERR_NONE;
  }
  else
  {
    // OGR's extent ignores the attribute filter and records marked deleted: measure the features
    resetReading();
    while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      if ( g && !OGR_G_IsEmpty( g ) )
      {
        OGREnvelope fe;
        OGR_G_GetEnvelope( g, &fe );
        if ( !found )
        {
          env = fe;
          found = true;
        }
        else
        {
          env.MinX = std::min( env.MinX, fe.MinX );
          env.MinY = std::min( env.MinY, fe.MinY );
          env.MaxX = std::max( env.MaxX, fe.MaxX );
          env.MaxY = std::max( env.MaxY, fe.MaxY );
        }
      }
      OGR_F_Destroy( f );
    }
  }
  if ( found )
    mExtent.set( env.MinX, env.MinY, env.MaxX, env.MaxY );
  reportOutOfTime();
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
}

//
// Reading
//

void SkrOgrProvider::applySpatialFilter()
{
  if ( !mLayer )
    return;
  // A rectangle around all of the layer filters nothing out: OGR's filter (a query of the
  // spatial index, a test of every feature) would only cost. readAhead() tests the features
  // against the rectangle in every case, so a stale extent costs time, never a wrong answer.
  const bool coversLayer = mExtentValid && !mExtent.isEmpty() && mSelectRect.contains( mExtent );
  if ( mHasRectFilter && !mFetchFeaturesWithoutGeom && !coversLayer )
    OGR_L_SetSpatialFilterRect( mLayer, mSelectRect.xMinimum(), mSelectRect.yMinimum(), mSelectRect.xMaximum(), mSelectRect.yMaximum() );
  else
    OGR_L_SetSpatialFilter( mLayer, nullptr );
}

void SkrOgrProvider::restoreLayerState()
{
  if ( !mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet;
  applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
}

QString SkrOgrProvider::ogrFilter( bool withRequestFilter ) const
{
  if ( !withRequestFilter || mAttributeFilter.isEmpty() )
    return mSubsetString;
  if ( mSubsetString.isEmpty() )
    return mAttributeFilter;
  return QStringLiteral( "(%1) AND (%2)" ).arg( mSubsetString, mAttributeFilter );
}

bool SkrOgrProvider::applyOgrFilter( bool withRequestFilter )
{
  if ( !mLayer )
    return false;
  const QString filter = ogrFilter( withRequestFilter );
  const QByteArray bytes = encoded( filter );
  return OGR_L_SetAttributeFilter( mLayer, filter.isEmpty() ? nullptr : bytes.constData() ) == OGRERR_NONE;
}

bool SkrOgrProvider::setAttributeFilter( const QString &filter )
{
  const auto confined = confine();
  const QString trimmed = filter.trimmed();
  if ( trimmed == mAttributeFilter )
    return true;
  if ( !mLayer )
    return trimmed.isEmpty();

  const QString previous = mAttributeFilter;
  mAttributeFilter = trimmed;
  bool ok = true;
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  {
    // a refused filter is the caller's cue to filter by itself: no message
    SkrOgrUtils::ErrorCapture quiet;
    ok = applyOgrFilter( true ) && !quiet.hasFailure();
    if ( ok && !trimmed.isEmpty() )
    {
      // SQL databases take any filter here and fail only when reading: read once to know
      OGR_L_ResetReading( mLayer );
      if ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
        OGR_F_Destroy( f );
      ok = !quiet.hasFailure();
    }
    if ( !ok )
    {
      mAttributeFilter = previous;
      applyOgrFilter( true );
    }
  }
  applySpatialFilter();
  resetReading();
  return ok;
}

void SkrOgrProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  mCurvesLinearized = 0;
  mEmptiesRead = 0;
  mMixedRead = 0;
  const auto confined = confine();
  // files written since they were read are read anew; read under other fields, not at all
  mReadRefused.clear();
  if ( !followFiles() )
  {
    mReadRefused = mFieldsChangedUnder;
    reportError( mFieldsChangedUnder );
  }
  // a source that could not be opened again (another program held it locked) is read again,
  // a few seconds after the last try at most (each may wait for the lock that long)
  if ( !mDataset && mOpened && ( !mLostRetry.isValid() || mLostRetry.elapsed() >= LOST_RETRY_MS ) )
  {
    reopenLost();
    mLostRetry.start();
  }
  mFetchAttributes = fetchAttributes;
  mFetchReaders = fieldReaders( mLayer ? OGR_L_GetLayerDefn( mLayer ) : nullptr, mFetchAttributes );
  mFetchGeom = fetchGeometry;
  mUseIntersect = useIntersect;

  rect.normalize();
  mSelectRect = rect;
  mHasRectFilter = !rect.isEmpty() && rect.isFinite();

  if ( mSelectGeometry )
  {
    OGR_G_DestroyGeometry( mSelectGeometry );
    mSelectGeometry = nullptr;
  }
  if ( mHasRectFilter )
  {
    OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMinimum() );
    OGR_G_AddPoint_2D( ring, rect.xMaximum(), rect.yMinimum() );
    OGR_G_AddPoint_2D( ring, rect.xMaximum(), rect.yMaximum() );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMaximum() );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMinimum() );
    mSelectGeometry = OGR_G_CreateGeometry( wkbPolygon );
    OGR_G_AddGeometryDirectly( mSelectGeometry, ring );
  }

  if ( !mLayer )
    return;
  // each read of a source that is not read says why
  if ( !mReadCutShort.isEmpty() )
    reportError( mReadCutShort );
  // the selection and the features read from it are one read
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  mCutShortTold = false;
  applySpatialFilter();
  resetReading();
}

void SkrOgrProvider::rewind()
{
  const auto confined = confine();
  if ( mLayer )
    resetReading();
}

void SkrOgrProvider::resetReading()
{
  dropReadAhead();
  ++mResets;
  // the reading restarts anyway: the moment to change what OGR skips
  ignoreGeometry( !mFetchGeom && !mHasRectFilter && mGeomType != Skerry::WKBNoGeometry );
  OGR_L_ResetReading( mLayer );
  mReadPosition = 0;
  mReadEnded = false;
  mReadMoved = false;
}

bool SkrOgrProvider::randomReadKeepsReading() const
{
  // Drivers whose reads by id run apart from the sequential reading (a statement of their
  // own, a read at the record's offset): shapefiles, and GeoPackage tables with a key
  // (without one, OGR looks the feature up by reading the layer through). The others share
  // one cursor between both (MapInfo's drivers, SQLite's tables, a GeoJSON file read as a
  // stream, OGR's generic read by id that reads the layer through from its start).
  if ( !mLayer || !OGR_L_TestCapability( mLayer, OLCRandomRead ) )
    return false;
  const QString driver = driverName();
  return driver == QLatin1String( SHAPEFILE_DRIVER ) || driver == QLatin1String( "GPKG" );
}

OGRFeatureH SkrOgrProvider::readById( GIntBig id )
{
  OGRFeatureH f = OGR_L_GetFeature( mLayer, id );
  if ( mRandomReadKeepsReading )
    return f;
  // the read went through the cursor of the sequential reading: that is put back where it
  // was before it goes on (readAhead())
  if ( !mReadEnded )
    mReadMoved = true;
  if ( !f )
  {
    // a driver that reads by id from where its cursor is may fail there (MapInfo's
    // interchange files once read to their end) although the feature exists
    OGR_L_ResetReading( mLayer );
    f = OGR_L_GetFeature( mLayer, id );
  }
  return f;
}

void SkrOgrProvider::resumeReading()
{
  mReadMoved = false;
  OGR_L_ResetReading( mLayer );
  if ( mReadPosition <= 0 )
    return;
  if ( OGR_L_TestCapability( mLayer, OLCFastSetNextByIndex ) && OGR_L_SetNextByIndex( mLayer, mReadPosition ) == OGRERR_NONE )
    return;
  // read up to where the reading was: through OGR's filters, as the reading did
  OGR_L_ResetReading( mLayer );
  for ( GIntBig i = 0; i < mReadPosition; ++i )
  {
    OGRFeatureH f = OGR_L_GetNextFeature( mLayer );
    if ( !f )
    {
      // the layer holds fewer features than were read (changed meanwhile): the reading is at its end
      mReadEnded = true;
      return;
    }
    OGR_F_Destroy( f );
  }
}

bool SkrOgrProvider::geometryIgnored() const
{
  // as the provider asked: a layer of a driver that edits through a copy of its features
  // (CSV's) passes the list on without marking its own definition
  return mLayer && mGeometrySkipped;
}

void SkrOgrProvider::ignoreGeometry( bool ignore )
{
  if ( !mLayer || ignore == geometryIgnored() )
    return;
  const char *fields[] = { "OGR_GEOMETRY", nullptr };
  OGR_L_SetIgnoredFields( mLayer, ignore ? fields : nullptr );
  mGeometrySkipped = ignore;
}

void SkrOgrProvider::readGeometries()
{
  if ( !geometryIgnored() )
    return;
  ignoreGeometry( false );
  // some drivers restart their reading on this change: it goes on where it was (see
  // readAhead()); a reading at its end stays there, OGR is not asked for more
  if ( !mReadEnded )
    mReadMoved = true;
}

void SkrOgrProvider::dropReadAhead()
{
  for ( size_t i = mReadAheadPos; i < mReadAhead.size(); ++i )
    OGR_F_Destroy( mReadAhead[i] );
  mReadAhead.clear();
  mReadAheadPos = 0;
}

QVector<GIntBig> SkrOgrProvider::takeReadAhead()
{
  QVector<GIntBig> ids;
  for ( size_t i = mReadAheadPos; i < mReadAhead.size(); ++i )
    ids << OGR_F_GetFID( mReadAhead[i] );
  dropReadAhead();
  return ids;
}

void SkrOgrProvider::rereadAhead( const QVector<GIntBig> &ids )
{
  dropReadAhead();
  if ( !mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet; // a feature gone meanwhile is simply left out
  for ( GIntBig id : ids )
  {
    if ( OGRFeatureH f = readById( id ) )
      mReadAhead.push_back( f );
  }
}

bool SkrOgrProvider::readAhead()
{
  dropReadAhead();
  // Once OGR has said there is nothing more, it is not asked again until the reading
  // restarts: a driver may then start over (MapInfo's does, reading through its spatial
  // index), and a reader that asks until it gets nothing would never end.
  if ( !mLayer || mReadEnded || !mFieldsChangedUnder.isEmpty() )
    return false;
  // The statements of a read run here, a batch at a time: the read's time budget is taken
  // per batch, and handing out the features read ahead costs it nothing.
  const ReadScope read( mReadBudget, ReadScope::ContinueRead );

  // one error capture for the whole batch; OGR's reading code stays warm across it
  SkrOgrUtils::ErrorCapture capture;
  if ( mReadMoved )
  {
    // something moved OGR's cursor since the last batch (a read by id)
    resumeReading();
    if ( mReadEnded )
      return false;
  }
  while ( mReadAhead.size() < mReadAheadSize )
  {
    OGRFeatureH f = OGR_L_GetNextFeature( mLayer );
    if ( f )
      ++mReadPosition;
    if ( capture.hasFailure() )
    {
      if ( !reportOutOfTime() )
        reportError( tr( "Reading a feature of %1 failed: %2" ).arg( mFilePath, capture.message() ) );
      capture.clear();
    }
    if ( !f )
    {
      mReadEnded = true;
      // what another wrote while the features were read may be mixed with what was there before
      if ( mHold && !mInCommit && mReadRefused.isEmpty() && !mHold->isAsSeen() )
        mReadRefused = tr( "%1 was written by another while the layer read it: the features read may be part old, part new. Read it again." ).arg( mFilePath );
      break;
    }

    if ( mHasRectFilter )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      bool keep = true;
      if ( !g || OGR_G_IsEmpty( g ) )
      {
        keep = mFetchFeaturesWithoutGeom;
      }
      else
      {
        OGREnvelope env;
        OGR_G_GetEnvelope( g, &env );
        if ( env.MaxX < mSelectRect.xMinimum() || env.MinX > mSelectRect.xMaximum() ||
             env.MaxY < mSelectRect.yMinimum() || env.MinY > mSelectRect.yMaximum() )
        {
          keep = false;
        }
        else if ( mUseIntersect )
        {
          const bool inside = env.MinX >= mSelectRect.xMinimum() && env.MaxX <= mSelectRect.xMaximum() &&
                              env.MinY >= mSelectRect.yMinimum() && env.MaxY <= mSelectRect.yMaximum();
          keep = inside || OGR_G_Intersects( g, mSelectGeometry );
        }
      }
      if ( !keep )
      {
        OGR_F_Destroy( f );
        continue;
      }
    }
    mReadAhead.push_back( f );
  }
  // the readers of the fields are those of the layer's definition as it is now (once a batch, not for every feature)
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  if ( defn != mFetchReaders.defn || OGR_FD_GetFieldCount( defn ) != mFetchReaders.fieldCount )
    mFetchReaders = fieldReaders( defn, mFetchAttributes );
  return !mReadAhead.empty();
}

bool SkrOgrProvider::nextFeature( SkrFeature &feature )
{
  feature.setValid( false );
  if ( !mLayer )
    return false;
  if ( mReadAheadPos >= mReadAhead.size() )
  {
    // only reading a batch reaches GDAL's files; a feature read ahead is in memory already
    const auto confined = confine();
    if ( !readAhead() )
      return false;
  }

  OGRFeatureH f = mReadAhead[mReadAheadPos];
  mReadAhead[mReadAheadPos++] = nullptr;
  convertFeature( f, feature, mFetchGeom, mFetchReaders, mFetchAttributes );
  OGR_F_Destroy( f );
  return true;
}

bool SkrOgrProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry, SkrAttributeList fetchAttributes )
{
  const auto confined = confine();
  // between reads (opening the file anew would end one going on)
  if ( mReadAheadPos >= mReadAhead.size() && ( mReadPosition == 0 || mReadEnded ) )
    followFiles();
  if ( !mLayer || !mFieldsChangedUnder.isEmpty() )
    return false;
  if ( fetchGeometry )
    readGeometries();
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture; // a missing id is an answer, not an error
  OGRFeatureH f = readById( featureId );
  if ( !f )
    return false;
  convertFeature( f, feature, fetchGeometry, fieldReaders( OGR_F_GetDefnRef( f ), fetchAttributes ), fetchAttributes );
  OGR_F_Destroy( f );
  return true;
}

SkrOgrProvider::FieldReaders SkrOgrProvider::fieldReaders( OGRFeatureDefnH defn, const SkrAttributeList &attributes )
{
  FieldReaders readers;
  if ( !defn )
    return readers;
  readers.defn = defn;
  readers.fieldCount = OGR_FD_GetFieldCount( defn );

  QVector<int> indexes;
  indexes.reserve( attributes.size() );
  for ( int index : attributes )
  {
    if ( index >= 0 && index < readers.fieldCount )
      indexes << index;
  }
  std::sort( indexes.begin(), indexes.end() );
  indexes.erase( std::unique( indexes.begin(), indexes.end() ), indexes.end() );

  readers.fields.reserve( indexes.size() );
  for ( int index : qAsConst( indexes ) )
  {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn( defn, index );
    FieldReader reader;
    reader.index = index;
    reader.type = OGR_Fld_GetType( fd );
    reader.subType = OGR_Fld_GetSubType( fd );
    reader.variantType = SkrOgrUtils::variantType( reader.type, reader.subType );
    readers.fields << reader;
  }
  return readers;
}

SkrOgrProvider::FieldReader SkrOgrProvider::fieldReader( OGRFeatureH f, int index )
{
  FieldReader reader;
  reader.index = index;
  OGRFieldDefnH fd = OGR_F_GetFieldDefnRef( f, index );
  if ( !fd )
    return reader;
  reader.type = OGR_Fld_GetType( fd );
  reader.subType = OGR_Fld_GetSubType( fd );
  reader.variantType = SkrOgrUtils::variantType( reader.type, reader.subType );
  return reader;
}

void SkrOgrProvider::convertFeature( OGRFeatureH ogrFeature, SkrFeature &feature, bool fetchGeometry,
                                     const FieldReaders &readers, const SkrAttributeList &attributes )
{
  feature.setFeatureId( OGR_F_GetFID( ogrFeature ) );
  feature.setFields( mAttributeFields );

  bool mixedKinds = false;
  const size_t size = fetchGeometry ? SkrOgrUtils::exportWkb( OGR_F_GetGeometryRef( ogrFeature ), mWkbBuffer, &mixedKinds ) : 0;
  feature.setGeometryFromWkb( size ? mWkbBuffer.data() : nullptr, size ); // nothing: no geometry
  if ( mixedKinds )
    reportMixedCollection( feature.id() );
  // what the reading changes is counted only for a writer that asks (a draw does not pay for it)
  if ( fetchGeometry && mCountGeometryForms )
    noteGeometryForm( OGR_F_GetGeometryRef( ogrFeature ), mixedKinds );

  // the readers hold for the definition they were made from: the layer's as it is (its
  // fields changed, they are made anew: loadFields(), and for each batch read, readAhead())
  OGRFeatureDefnH defn = OGR_F_GetDefnRef( ogrFeature );
  FieldReaders own;
  const FieldReaders *use = &readers;
  if ( defn != readers.defn )
  {
    own = fieldReaders( defn, attributes );
    use = &own;
  }
  const QVector<FieldReader> &fields = use->fields;

  // a feature read before with the same fields keeps its value slots (replaced in place)
  if ( feature.attributeMap().size() != fields.size() )
    feature.clearAttributeMap();
  for ( const FieldReader &reader : fields )
    feature.addAttribute( reader.index, readField( ogrFeature, reader ) );
  if ( feature.attributeMap().size() != fields.size() )
  {
    // it held values of other fields: start afresh
    feature.clearAttributeMap();
    for ( const FieldReader &reader : fields )
      feature.addAttribute( reader.index, readField( ogrFeature, reader ) );
  }
  feature.setValid( true );
  feature.clean();
}

QVariant SkrOgrProvider::fieldValue( OGRFeatureH f, int index ) const
{
  if ( index < 0 || index >= OGR_F_GetFieldCount( f ) )
    return QVariant();
  return readField( f, fieldReader( f, index ) );
}

QVariant SkrOgrProvider::readField( OGRFeatureH f, const FieldReader &reader ) const
{
  const int index = reader.index;
  // the raw value, read as its field type says (the index is one of the feature's fields)
  const OGRField *raw = OGR_F_GetRawFieldRef( f, index );
  if ( !raw || isUnsetOrNull( raw ) )
    return QVariant( reader.variantType );

  switch ( reader.type )
  {
    case OFTInteger:
      if ( reader.subType == OFSTBoolean )
        return QVariant( raw->Integer != 0 );
      return QVariant( raw->Integer );
    case OFTInteger64:
      return QVariant( static_cast<qlonglong>( raw->Integer64 ) );
    case OFTReal:
      return QVariant( raw->Real );
    case OFTString:
      return decoded( raw->String );
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
      return SkrOgrConversions::dateTimeValue( f, index, reader.type, reader.variantType );
    case OFTBinary:
      return QByteArray( reinterpret_cast<const char *>( raw->Binary.paData ), raw->Binary.nCount );
    default:
      // lists: OGR's text form of them
      return decoded( OGR_F_GetFieldAsString( f, index ) );
  }
}

//
// What reading changes of the geometries
//

void SkrOgrProvider::reportMixedCollection( SkrFeatureId id )
{
  // each feature once, and only the first few of a file: a file of thousands tells no more
  const int shown = 10;
  if ( mMixedCollections.contains( id ) || mMixedCollections.size() > shown )
    return;
  mMixedCollections.insert( id );
  const QString source = SkrOgrConnectionString::removePassword( mFilePath );
  SkrLogger::warning( mMixedCollections.size() <= shown
                      ? tr( "%1: feature %2 is read without geometry and not drawn: its geometry collection mixes points, lines and polygons" )
                      .arg( source ).arg( id )
                      : tr( "%1: more features are read without geometry: their geometry collections mix points, lines and polygons" ).arg( source ) );
}

void SkrOgrProvider::noteGeometryForm( OGRGeometryH geometry, bool mixedKinds )
{
  if ( !geometry )
    return;
  if ( mixedKinds )
    ++mMixedRead;
  else if ( OGR_G_IsEmpty( geometry ) )
    ++mEmptiesRead;
  else if ( OGR_GT_IsNonLinear( OGR_G_GetGeometryType( geometry ) ) || OGR_G_HasCurveGeometry( geometry, TRUE ) )
    ++mCurvesLinearized;
}

QStringList SkrOgrProvider::geometryFormsChanged() const
{
  QStringList changed;
  if ( mCurvesLinearized > 0 )
    changed << tr( "The curved geometries (circular arcs) of %1 features were read as straight segments, and written so." ).arg( mCurvesLinearized );
  if ( mEmptiesRead > 0 )
    changed << tr( "The empty geometries of %1 features were read as no geometry, and written so (NULL)." ).arg( mEmptiesRead );
  if ( mMixedRead > 0 )
    changed << tr( "The geometry collections of %1 features mix points, lines and polygons: they were read as no geometry, and written so (NULL)." ).arg( mMixedRead );
  return changed;
}

//
// The read budget
//

bool SkrOgrProvider::reportOutOfTime()
{
  if ( !mReadBudget.exhausted() )
    return false;
  // logged once; but each read cut short says so, so that what draws from it knows it is incomplete
  if ( !mOutOfTimeReported )
    reportError( mReadBudget.exhaustedMessage( mFilePath ) );
  else if ( !mCutShortTold )
    pushError( SkrOgrConnectionString::maskPassword( mReadBudget.exhaustedMessage( mFilePath ), mFilePath ) );
  mOutOfTimeReported = true;
  mCutShortTold = true;
  return true;
}

//
// Statistics
//

bool SkrOgrProvider::queryValues( int index, const QString &selectExpression, bool distinct, int limit, QList<QVariant> &values )
{
  values.clear();
  if ( !mLayer || !mAttributeFields.contains( index ) )
    return false;

  QString sql = QStringLiteral( "SELECT %1%2 FROM %3" )
                .arg( distinct ? QStringLiteral( "DISTINCT " ) : QString(), selectExpression, SkrOgrUtils::quotedIdentifier( layerName() ) );
  if ( !mSubsetString.isEmpty() )
    sql += QStringLiteral( " WHERE (%1)" ).arg( mSubsetString );

  const QVariant::Type target = mAttributeFields.value( index ).type();
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  // The query covers the whole layer: a spatial filter left by the last feature request
  // would make OGR's SQL find nothing.
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  OGR_L_ResetReading( mLayer );
  OGRLayerH result = GDALDatasetExecuteSQL( mDataset, encoded( sql ).constData(), nullptr, nullptr );
  bool ok = result != nullptr;
  if ( result )
  {
    while ( limit < 0 || values.size() < limit )
    {
      OGRFeatureH f = OGR_L_GetNextFeature( result );
      if ( !f )
        break;
      QVariant v = fieldValue( f, 0 );
      if ( v.type() != target )
      {
        if ( v.isNull() )
          v = QVariant( target );
        else
        {
          QVariant converted = v;
          if ( converted.convert( static_cast<int>( target ) ) )
            v = converted;
        }
      }
      values << v;
      OGR_F_Destroy( f );
    }
    GDALDatasetReleaseResultSet( mDataset, result );
  }
  ok = ok && !capture.hasFailure();
  // OGR's own SQL works on the layer itself and clears its filters
  restoreLayerState();
  if ( !ok )
    values.clear();
  return ok;
}

QVariant SkrOgrProvider::minimumValue( int index )
{
  const auto confined = confine();
  return aggregateValue( index, QStringLiteral( "MIN" ) );
}

QVariant SkrOgrProvider::maximumValue( int index )
{
  const auto confined = confine();
  return aggregateValue( index, QStringLiteral( "MAX" ) );
}

QVariant SkrOgrProvider::aggregateValue( int index, const QString &function )
{
  if ( !mAttributeFields.contains( index ) )
    return QVariant();
  const QVariant::Type type = mAttributeFields.value( index ).type();
  const bool numeric = type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double;
  if ( numeric || hasNativeSql( driverName() ) )
  {
    QList<QVariant> values;
    const QString expression = QStringLiteral( "%1(%2)" ).arg( function, SkrOgrUtils::quotedIdentifier( mAttributeFields.value( index ).name() ) );
    if ( queryValues( index, expression, false, 1, values ) )
      return values.isEmpty() || values.first().isNull() ? QVariant() : values.first();
  }
  return function == QLatin1String( "MIN" ) ? SkrVectorDataProvider::minimumValue( index ) : SkrVectorDataProvider::maximumValue( index );
}

void SkrOgrProvider::uniqueValues( int index, QList<QVariant> &uniqueValues, int limit )
{
  const auto confined = confine();
  uniqueValues.clear();
  if ( limit == 0 || !mAttributeFields.contains( index ) )
    return;
  if ( queryValues( index, SkrOgrUtils::quotedIdentifier( mAttributeFields.value( index ).name() ), true, limit, uniqueValues ) )
    return;
  SkrVectorDataProvider::uniqueValues( index, uniqueValues, limit );
}

void SkrOgrProvider::enumValues( int index, QStringList &enumList )
{
  const auto confined = confine();
  enumList.clear();
  if ( !mLayer || !mAttributeFields.contains( index ) )
    return;
  OGRFieldDefnH fd = OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), index );
  const char *domainName = OGR_Fld_GetDomainName( fd );
  if ( !domainName || !*domainName )
    return;
  SkrOgrUtils::ErrorCapture capture;
  OGRFieldDomainH domain = GDALDatasetGetFieldDomain( mDataset, domainName ); // the data set's own
  if ( !domain || OGR_FldDomain_GetDomainType( domain ) != OFDT_CODED )
    return;
  for ( const OGRCodedValue *value = OGR_CodedFldDomain_GetEnumeration( domain ); value && value->pszCode; ++value )
    enumList << decoded( value->pszCode );
}

QVariant SkrOgrProvider::defaultValue( int fieldId )
{
  const auto confined = confine();
  if ( !mLayer || !mAttributeFields.contains( fieldId ) )
    return QVariant();
  OGRFieldDefnH fd = OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), fieldId );
  const char *text = OGR_Fld_GetDefault( fd );
  if ( !text || !*text || OGR_Fld_IsDefaultDriverSpecific( fd ) )
    return QVariant();

  QString literal = decoded( text ).trimmed();
  if ( literal.startsWith( QLatin1String( "CURRENT_" ), Qt::CaseInsensitive ) ||
       literal.compare( QLatin1String( "NULL" ), Qt::CaseInsensitive ) == 0 )
    return QVariant(); // filled in by the data source, or none
  if ( literal.size() >= 2 && literal.startsWith( QLatin1Char( '\'' ) ) && literal.endsWith( QLatin1Char( '\'' ) ) )
    literal = literal.mid( 1, literal.size() - 2 ).replace( QLatin1String( "''" ), QLatin1String( "'" ) );

  const QVariant::Type type = mAttributeFields.value( fieldId ).type();
  QVariant value( literal );
  if ( type != QVariant::String && !value.convert( static_cast<int>( type ) ) )
    return QVariant();
  return value;
}

bool SkrOgrProvider::doesStrictFeatureTypeCheck() const
{
  return false;
}
