// The OGR provider's edits: opening the source for writing, the scope that clears what reads
// left on the OGR layer, the values and geometries written, the transaction and the flush of
// each edit, adding, changing and deleting features and fields, and the indexes. Within a
// commit they keep what they wrote for its read-back (see skrogrprovider_commit.cpp).

#include "skrogrprovider.h"
#include "skrogrprovider_p.h"

#include "skrwriteverifier.h"
#include "skrgeometry.h"
#include "skrmessagelog.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"

#include "skrwriteturn.h"

#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace SkrOgrProviderDetail;

//
// Opening for writing
//

bool SkrOgrProvider::makeWritable()
{
  const auto confined = confine();
  if ( mUpdateMode )
    return true;
  // a source that could not be opened again since it was read (another program held it
  // locked) is read again first
  reopenLost();
  if ( !mCanUpdate || !mDataset )
  {
    reportError( mDataset ? tr( "%1 cannot be opened for writing (driver %2)." ).arg( mFilePath, driverName() )
                 : tr( "%1 cannot be written: it could not be opened again since the layer read it." ).arg( mFilePath ) );
    return false;
  }
  // what the driver writes as it first opens a file for update (a GeoPackage's tables of
  // its own) is the provider's own: files as read stay so
  const bool asRead = mHold && mHold->isAsRead();
  close();
  mOpenForUpdate = true;
  mValid = open();
  // what the file system layer refused as the source opened for writing (a link among its files)
  const QString refused = mConfinement.ledger() ? mConfinement.ledger()->takeRefusals() : QString();
  // (a source opened for writing without a file it may not write is not written at all)
  const bool opened = mValid && mUpdateMode && refused.isEmpty();
  if ( opened )
    noteDataSetFiles( QStringList() );
  if ( asRead && opened )
    filesWritten();
  QString other;
  if ( opened && !mLayer )
    other = tr( "%1 no longer has the layer the layer read" ).arg( mFilePath );
  else if ( opened && !sameLayoutAsRead() )
    other = tr( "%1 no longer has the fields or the geometry type the layer read: it is another data set now" ).arg( mFilePath );
  if ( opened && other.isEmpty() )
    return true;

  // back to reading, as it was
  const QStringList errors = this->errors();
  mOpenForUpdate = false;
  close();
  mValid = open();
  if ( !other.isEmpty() )
    reportError( tr( "%1: nothing was written. Reload the layer to edit the data as it is now." ).arg( other ) );
  else
    reportError( tr( "%1 could not be opened for writing: %2" ).arg( mFilePath, !refused.isEmpty() ? refused : errors.isEmpty() ? tr( "the driver refused" ) : errors.last() ) );
  return false;
}

bool SkrOgrProvider::reopenLost()
{
  if ( mDataset || !mOpened || mInCommit )
    return mDataset != nullptr;
  // the files as they are now must still be those the layer read (SkrHeldFiles): the hold stays
  mValid = open();
  return mValid;
}

bool SkrOgrProvider::ensureWritable()
{
  bool writable = mUpdateMode || ( ( mCanUpdate || !mDataset ) && makeWritable() );
  // Another provider of the file wrote to it since this one opened it: what the driver keeps
  // of the file (a shapefile's count of records) is stale, and a record added now would land
  // on one the other added. The file is opened anew first (within a commit, it was before).
  bool stale = false;
  if ( writable && !mInCommit && !mFileKey.isEmpty() && mKeepsFileState )
  {
    QMutexLocker locker( &fileUsesMutex() );
    stale = fileUses().value( mFileKey ).generation != mFileGeneration;
  }
  if ( stale )
    writable = reopen() && mUpdateMode;
  // a feature read to be written back must come whole (reopening rewinds, skipping them again)
  readGeometries();
  return writable;
}

//
// What a read leaves on the layer
//

bool SkrOgrProvider::clearReadState()
{
  if ( !mLayer )
    return false;
  bool skipped = geometryIgnored() || OGR_FD_IsGeometryIgnored( OGR_L_GetLayerDefn( mLayer ) );
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  for ( int i = 0; !skipped && i < OGR_FD_GetFieldCount( defn ); ++i )
    skipped = OGR_Fld_IsIgnored( OGR_FD_GetFieldDefn( defn, i ) );
  if ( skipped )
  {
    OGR_L_SetIgnoredFields( mLayer, nullptr );
    mGeometrySkipped = false;
  }
  const bool filtered = !ogrFilter( true ).isEmpty();
  if ( filtered )
    OGR_L_SetAttributeFilter( mLayer, nullptr );
  const bool spatial = OGR_L_GetSpatialFilter( mLayer ) != nullptr;
  if ( spatial )
    OGR_L_SetSpatialFilter( mLayer, nullptr );
  // a driver may restart its reading on these changes: it goes on where it was (readAhead())
  if ( ( skipped || filtered || spatial ) && !mReadEnded )
    mReadMoved = true;
  return filtered || spatial;
}

SkrOgrProvider::TurnEnds::~TurnEnds()
{
  // a write outside a commit held the turn for itself alone
  if ( !mProvider->mInCommit )
    mProvider->mWriteTurn.reset();
}

SkrOgrProvider::WriteScope::WriteScope( SkrOgrProvider *provider )
  : mProvider( provider )
{
  SkrOgrUtils::ErrorCapture quiet;
  mFiltersCleared = mProvider->clearReadState();
}

SkrOgrProvider::WriteScope::~WriteScope()
{
  if ( !mFiltersCleared || !mProvider->mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet;
  mProvider->applyOgrFilter( true );
  mProvider->applySpatialFilter();
  if ( !mProvider->mReadEnded )
    mProvider->mReadMoved = true;
}

//
// Values and geometries written
//

SkrValueConversion::Storage SkrOgrProvider::valueStorage( int index )
{
  SkrValueConversion::Storage storage = SkrOgrConversions::storageForDriver( driverName() );
  if ( mStringsAsUtf8 )
    storage.recoding = shapeWriteEncoding();
  else
    storage.codec = mEncoding;
  if ( mLayer && index >= 0 )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
    storage.wholeOf16Bits = index < OGR_FD_GetFieldCount( defn ) && OGR_Fld_GetSubType( OGR_FD_GetFieldDefn( defn, index ) ) == OFSTInt16;
  }
  return storage;
}

bool SkrOgrProvider::encodingWrites( const QString &what )
{
  // a record is written whole: its texts go through the encoding even when only a number
  // changes, so an encoding that cannot write the format writes nothing
  QString reason;
  if ( SkrValueConversion::encodingWrites( valueStorage( -1 ), &reason ) )
    return true;
  reportError( tr( "%1 of %2: %3." ).arg( what, mFilePath, reason ) );
  return false;
}

QString SkrOgrProvider::shapeWriteEncoding() const
{
  if ( !mShapefile || !mLayer || !mStringsAsUtf8 )
    return QString();
  if ( !mShapeEncoding.isEmpty() )
    return mShapeEncoding;
  const char *source = GDALGetMetadataItem( reinterpret_cast<GDALMajorObjectH>( mLayer ), "SOURCE_ENCODING", "SHAPEFILE" );
  const QString name = QString::fromUtf8( source ? source : "" );
  // GDAL writes UTF-8 as it is
  return name.compare( QLatin1String( "UTF-8" ), Qt::CaseInsensitive ) == 0 ? QString() : name;
}

bool SkrOgrProvider::convertValues( SkrFeatureId fid, const SkrAttributeMap &attributes, SkrAttributeMap &converted, const QString &failure )
{
  QString error;
  if ( SkrVectorDataProvider::convertValues( fid, attributes, converted, error ) )
    return true;
  reportError( failure.arg( error ) );
  return false;
}

bool SkrOgrProvider::writtenAsGiven( OGRFeatureH written, QString &difference )
{
  SkrOgrUtils::ErrorCapture capture;
  OGRFeatureH back = OGR_L_GetFeature( mLayer, OGR_F_GetFID( written ) );
  if ( !back )
  {
    difference = tr( "the feature cannot be read back" );
    return false;
  }
  bool same = true;
  const int count = std::min( OGR_F_GetFieldCount( written ), OGR_F_GetFieldCount( back ) );
  for ( int i = 0; same && i < count; ++i )
  {
    const QVariant given = fieldValue( written, i );
    const QVariant stored = fieldValue( back, i );
    // as the format keeps it (a shapefile's empty text is NULL): only a value it altered is at fault
    if ( !SkrWriteVerifier::sameByFormat( driverName(), given, stored ) )
    {
      QString givenText;
      QString storedText;
      SkrValueConversion::toText( given, givenText );
      SkrValueConversion::toText( stored, storedText );
      difference = tr( "field %1 holds %2 instead of %3" )
                   .arg( mAttributeFields.value( i ).name(), stored.isNull() ? QStringLiteral( "NULL" ) : storedText, given.isNull() ? QStringLiteral( "NULL" ) : givenText );
      same = false;
    }
  }
  OGR_F_Destroy( back );
  return same;
}

bool SkrOgrProvider::setFieldValue( OGRFeatureH f, int index, SkrFeatureId fid, const QVariant &value )
{
  if ( SkrOgrConversions::setFieldValue( f, index, value, mStringsAsUtf8 ? nullptr : mEncoding ) )
    return true;
  QString text;
  if ( !SkrValueConversion::toText( value, text ) )
    text = value.toString();
  reportError( SkrValueConversion::refusal( fid, mAttributeFields.value( index ).name(), tr( "OGR cannot hold %1" ).arg( text ) ) );
  return false;
}

OGRGeometryH SkrOgrProvider::toOgrGeometry( const SkrGeometry *geometry, bool &ok ) const
{
  ok = true;
  if ( !geometry || !geometry->asWkb() || geometry->wkbSize() == 0 )
    return nullptr;

  OGRGeometryH geom = nullptr;
  if ( OGR_G_CreateFromWkbEx( geometry->asWkb(), nullptr, &geom, geometry->wkbSize() ) != OGRERR_NONE || !geom )
  {
    ok = false;
    return nullptr;
  }

  // a single part where the layer holds multi-part geometries becomes a one-part collection
  const OGRwkbGeometryType layerType = mLayer ? OGR_L_GetGeomType( mLayer ) : wkbUnknown;
  const OGRwkbGeometryType geomType = OGR_G_GetGeometryType( geom );
  if ( wkbFlatten( layerType ) != wkbUnknown && OGR_GT_GetCollection( wkbFlatten( geomType ) ) == wkbFlatten( layerType ) )
  {
    OGRwkbGeometryType multi = OGR_GT_GetCollection( geomType );
    if ( OGRGeometryH forced = OGR_G_ForceTo( OGR_G_Clone( geom ), multi, nullptr ) )
    {
      OGR_G_DestroyGeometry( geom );
      geom = forced;
    }
  }
  if ( OGR_GT_HasZ( layerType ) && !OGR_GT_HasZ( geomType ) && !mShapefile )
    OGR_G_Set3D( geom, TRUE );
  // the measures a layer holds: a geometry without them gets m 0, and a layer of a known type
  // without them gets none (GEOS-made and digitised geometries may have either)
  if ( wkbFlatten( layerType ) != wkbUnknown && !mShapefile && OGR_GT_HasM( layerType ) != OGR_GT_HasM( geomType ) )
    OGR_G_SetMeasured( geom, OGR_GT_HasM( layerType ) ? TRUE : FALSE );
  return geom;
}

//
// Transactions and flushes of the edits
//

bool SkrOgrProvider::beginTransaction()
{
  // within a commit of the layer, the commit's transaction (or snapshot) holds every write
  errno = 0;
  if ( mInCommit || !mDataset || !GDALDatasetTestCapability( mDataset, ODsCTransactions ) )
    return false;
  SkrOgrUtils::ErrorCapture capture;
  return GDALDatasetStartTransaction( mDataset, FALSE ) == OGRERR_NONE;
}

bool SkrOgrProvider::endTransaction( bool inTransaction, bool ok, int done, int total, const QString &what )
{
  if ( inTransaction )
  {
    SkrOgrUtils::ErrorCapture capture;
    if ( ok )
    {
      if ( GDALDatasetCommitTransaction( mDataset ) == OGRERR_NONE && !capture.hasFailure() )
        return true;
      reportError( tr( "Committing the %1 to %2 failed; nothing was written: %3" ).arg( what, mFilePath, capture.message() ) );
      GDALDatasetRollbackTransaction( mDataset );
      return false;
    }
    GDALDatasetRollbackTransaction( mDataset );
    reportError( tr( "The %1 failed; nothing was written to %2." ).arg( what, mFilePath ) );
    return false;
  }
  // within a commit of the layer, what was written is undone with the whole commit
  if ( !ok && done > 0 && !mInCommit )
  {
    reportError( tr( "The %1 failed after %2 of %3 changes were written to %4; the format cannot undo them." )
                 .arg( what ).arg( done ).arg( total ).arg( mFilePath ) );
  }
  return ok;
}

bool SkrOgrProvider::storageRefused()
{
  // a change the file system layer refused (a link, a file the write does not own: SkrLocalWrites)
  const QString refused = mConfinement.ledger() ? mConfinement.ledger()->takeRefusals() : QString();
  if ( !refused.isEmpty() )
  {
    if ( mStorageFailure.isEmpty() )
      mStorageFailure = refused;
    reportError( refused );
    errno = 0;
    return true;
  }
  if ( !storageErrno() )
    return false;
  const QString reason = tr( "Writing to %1 failed: %2" ).arg( mFilePath, QString::fromLocal8Bit( std::strerror( errno ) ) );
  if ( mStorageFailure.isEmpty() )
    mStorageFailure = reason;
  reportError( reason );
  errno = 0;
  return true;
}

bool SkrOgrProvider::afterEdit()
{
  // the extent found before may no longer be the data set's
  mExtentKept = false;
  if ( !mLayer )
    return true;
  // a write the disk refused while the changes were made fails them, noticed by the driver or not
  bool ok = !storageRefused();
  noteWritten();
  // within a commit of a file without transactions, what it wrote reaches the disk and is
  // counted once, as it ends (a GeoJSON file is written anew each time)
  if ( mInCommit && !mCommitTransaction )
    return ok;
  ok = flushEdits() && ok;
  computeExtent();
  // a write of its own outside a commit: the files as it left them are those it reads (its
  // own fields added or deleted among them)
  if ( !mInCommit )
  {
    filesWritten();
    noteLayoutRead();
  }
  return ok;
}

bool SkrOgrProvider::flushEdits()
{
  bool ok = true;
  {
    const WriteScope writing( this );
    SkrOgrUtils::ErrorCapture capture;
    errno = 0;
    if ( OGR_L_SyncToDisk( mLayer ) != OGRERR_NONE || capture.hasFailure() )
    {
      reportError( tr( "Writing %1 to disk failed: %2" ).arg( mFilePath, capture.message() ) );
      if ( mInCommit && mStorageFailure.isEmpty() )
        mStorageFailure = tr( "Writing %1 to disk failed: %2" ).arg( mFilePath, capture.message() );
      ok = false;
    }
    if ( storageRefused() )
      ok = false;
  }
  updateFeatureCount();
  mFeatureCountWritten = mFeatureCount;
  return ok;
}

//
// What the edits keep for the commit's read-back
//

void SkrOgrProvider::noteGiven( OGRFeatureH feature )
{
  if ( !mInCommit || !feature || OGR_F_GetFID( feature ) < 0 )
    return;
  const GIntBig fid = OGR_F_GetFID( feature );
  if ( OGRFeatureH earlier = mCommitGiven.value( fid, nullptr ) )
    OGR_F_Destroy( earlier );
  mCommitGiven.insert( fid, OGR_F_Clone( feature ) );
}

void SkrOgrProvider::forgetGiven( GIntBig fid )
{
  if ( OGRFeatureH earlier = mCommitGiven.take( fid ) )
    OGR_F_Destroy( earlier );
  if ( mInCommit )
    mCommitDeleted.insert( fid );
}

//
// Editing
//

bool SkrOgrProvider::writeNullsOf( const QList<int> &fields )
{
  if ( fields.isEmpty() || !mLayer )
    return true;
  // every feature of the file, whatever the layer's filter
  SkrOgrUtils::ErrorCapture capture;
  dropReadAhead();
  OGR_L_SetAttributeFilter( mLayer, nullptr );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  ignoreGeometry( false );
  OGR_L_ResetReading( mLayer );
  QVector<OGRFeatureH> changed;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
  {
    bool set = false;
    for ( int index : fields )
    {
      if ( index >= 0 && index < OGR_F_GetFieldCount( f ) && !OGR_F_IsFieldSet( f, index ) )
      {
        OGR_F_SetFieldNull( f, index );
        set = true;
      }
    }
    if ( set )
      changed << f;
    else
      OGR_F_Destroy( f );
  }
  bool ok = true;
  for ( OGRFeatureH f : qAsConst( changed ) )
  {
    if ( ok && OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE )
    {
      reportError( tr( "Writing the new fields of %1 failed: %2" ).arg( mFilePath, capture.message() ) );
      ok = false;
    }
    OGR_F_Destroy( f );
  }
  restoreLayerState();
  return ok;
}

bool SkrOgrProvider::mayWrite( int capability, const QString &driverCannot, const QString &readOnly )
{
  if ( mInCommit && !mCommitRefused.isEmpty() )
  {
    reportError( mCommitRefused );
    return false;
  }
  // within a commit on files another wrote since they were read, only additions land
  if ( mInCommit && !mCommitAddsOnly.isEmpty() && capability != AddFeatures )
  {
    reportError( mCommitAddsOnly );
    return false;
  }
  // a write outside a commit takes its turn and lands on the records read, as a commit does
  // (the turn goes as the write ends: see TurnEnds)
  QString refusal;
  if ( !mInCommit )
  {
    mWriteTurn.reset( new SkrWriteTurn );
    if ( !takeWriteTurn( *mWriteTurn, refusal ) )
    {
      reportError( refusal );
      return false;
    }
    if ( !followFiles() )
    {
      reportError( tr( "%1: nothing was written." ).arg( mFieldsChangedUnder ) );
      return false;
    }
    if ( !writeLandsOnRecordsRead( capability, refusal ) )
    {
      reportError( refusal );
      return false;
    }
  }
  // the data set written must be open, and the one read (makeWritable() said why not)
  const bool writable = ensureWritable();
  if ( !mDataset || !mLayer )
  {
    if ( writable || errors().isEmpty() )
      reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  // one that could not be opened for writing (or not as the data set read) says why it was not
  if ( !writable && mCanUpdate )
    return false;
  if ( writable && ( mCapabilities & capability ) )
    return true;
  reportError( mUpdateMode ? driverCannot.arg( driverName(), mFilePath ) : readOnly.arg( mFilePath ) );
  return false;
}

bool SkrOgrProvider::addFeatures( SkrFeatureList &flist )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( AddFeatures, tr( "Cannot add features: the %1 driver cannot add features to %2." ),
                  tr( "Cannot add features: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot add features" ) ) )
    return false;
  if ( flist.isEmpty() )
    return true;

  // every value is checked before anything is written
  QVector<SkrAttributeMap> values;
  values.reserve( flist.size() );
  for ( const SkrFeature &feature : qAsConst( flist ) )
  {
    values.append( SkrAttributeMap() );
    if ( !convertValues( feature.id(), feature.attributeMap(), values.last(), tr( "Cannot add a feature: %1" ) ) )
      return false;
  }

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  const int fieldCount = OGR_FD_GetFieldCount( defn );
  const bool keepsFieldsByValues = driverName() == QLatin1String( "GeoJSON" );
  QList<SkrFeatureId> newIds;
  bool ok = true;
  int position = 0;
  for ( const SkrFeature &feature : qAsConst( flist ) )
  {
    OGRFeatureH f = OGR_F_Create( defn );
    bool geometryOk = true;
    if ( OGRGeometryH g = toOgrGeometry( feature.geometry(), geometryOk ) )
      OGR_F_SetGeometryDirectly( f, g );
    if ( !geometryOk )
    {
      reportError( tr( "Cannot add a feature: its geometry is not readable." ) );
      ok = false;
    }

    const SkrAttributeMap &attributes = values.at( position++ );
    for ( auto it = attributes.constBegin(); ok && it != attributes.constEnd(); ++it )
    {
      if ( it.key() < 0 || it.key() >= fieldCount )
        continue;
      ok = setFieldValue( f, it.key(), feature.id(), it.value() );
    }
    // a CSV column of a geometry's text agrees with its geometry, or gives another geometry field
    ok = ok && writeGeometriesOfTexts( f, feature.id(), attributes.keys(), true );

    if ( ok && keepsFieldsByValues )
    {
      // a field the feature has no value for is written as null: GeoJSON keeps a field only through its values
      for ( int i = 0; i < fieldCount; ++i )
      {
        if ( !OGR_F_IsFieldSet( f, i ) )
          OGR_F_SetFieldNull( f, i );
      }
    }
    if ( ok )
    {
      SkrOgrUtils::ErrorCapture capture;
      QString difference;
      if ( OGR_L_CreateFeature( mLayer, f ) != OGRERR_NONE || capture.hasFailure() )
      {
        reportError( tr( "Adding a feature to %1 failed: %2" ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the driver warned, and the feature does not read back as it was given
        reportError( tr( "Adding feature %1 to %2 failed: %3 (%4)" ).arg( feature.id() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        if ( !inTransaction && OGR_L_DeleteFeature( mLayer, OGR_F_GetFID( f ) ) != OGRERR_NONE )
          reportError( tr( "Feature %1 of %2, written as it was not given, could not be taken back." ).arg( OGR_F_GetFID( f ) ).arg( mFilePath ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
          mCommitAdded.insert( OGR_F_GetFID( f ) );
        newIds << OGR_F_GetFID( f );
      }
    }
    OGR_F_Destroy( f );
    if ( !ok )
      break;
  }

  ok = endTransaction( inTransaction, ok, newIds.size(), flist.size(), tr( "addition of features" ) );
  if ( ok || !inTransaction )
  {
    // the features that were written get their new ids
    for ( int i = 0; i < newIds.size(); ++i )
      flist[i].setFeatureId( newIds.at( i ) );
  }
  if ( ok || ( !inTransaction && !newIds.isEmpty() ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::deleteFeatures( const SkrFeatureIds &id )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( DeleteFeatures, tr( "Cannot delete features: the %1 driver cannot delete features from %2." ),
                  tr( "Cannot delete features: %1 is open read-only." ) ) )
    return false;
  if ( id.isEmpty() )
    return true;

  QList<SkrFeatureId> ids = id.values();
  std::sort( ids.begin(), ids.end() );
  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( SkrFeatureId fid : qAsConst( ids ) )
  {
    SkrOgrUtils::ErrorCapture capture;
    const OGRErr err = OGR_L_DeleteFeature( mLayer, fid );
    if ( err != OGRERR_NONE )
    {
      const QString reason = err == OGRERR_NON_EXISTING_FEATURE ? tr( "there is no such feature" ) : capture.message();
      reportError( tr( "Deleting feature %1 from %2 failed: %3" ).arg( fid ).arg( mFilePath, reason ) );
      ok = false;
      break;
    }
    forgetGiven( fid );
    ++done;
  }
  // a file written anew numbers its records by their places: those after a deleted one move
  if ( done > 0 && rewritesWholeFile( driverName() ) )
    mIdsMoved = true;

  ok = endTransaction( inTransaction, ok, done, ids.size(), tr( "deletion of features" ) );
  const bool written = ok || ( !inTransaction && done > 0 );
  if ( written )
  {
    if ( mShapefile && !mFileKey.isEmpty() )
    {
      QMutexLocker locker( &fileUsesMutex() );
      fileUses()[mFileKey].deletedShapes = true;
    }
    ok = afterEdit() && ok;
  }
  return ok;
}

bool SkrOgrProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( ChangeAttributeValues, tr( "Cannot change attributes: the %1 driver cannot rewrite features of %2." ),
                  tr( "Cannot change attributes: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot change attributes" ) ) )
    return false;
  if ( attr_map.isEmpty() )
    return true;

  // every value is checked before anything is written
  SkrChangedAttributesMap values;
  for ( auto it = attr_map.constBegin(); it != attr_map.constEnd(); ++it )
  {
    if ( !convertValues( it.key(), it.value(), values[it.key()], tr( "Cannot change attributes: %1" ) ) )
      return false;
  }
  if ( geometryTextEmptied( values ) )
    return false;

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( auto it = attr_map.constBegin(); ok && it != attr_map.constEnd(); ++it )
  {
    SkrOgrUtils::ErrorCapture capture;
    OGRFeatureH f = OGR_L_GetFeature( mLayer, it.key() );
    if ( !f )
    {
      reportError( tr( "Cannot change the attributes of feature %1 of %2: there is no such feature." ).arg( it.key() ).arg( mFilePath ) );
      ok = false;
      break;
    }
    const int fieldCount = OGR_F_GetFieldCount( f );
    const SkrAttributeMap &attributes = it.value();
    const SkrAttributeMap &converted = values[it.key()];
    OGRFeatureH original = OGR_F_Clone( f );
    for ( auto a = attributes.constBegin(); ok && a != attributes.constEnd(); ++a )
    {
      if ( a.key() < 0 || a.key() >= fieldCount || !converted.contains( a.key() ) )
      {
        reportError( tr( "Cannot change attribute %1 of feature %2: there is no such field." ).arg( a.key() ).arg( it.key() ) );
        ok = false;
        break;
      }
      ok = setFieldValue( f, a.key(), it.key(), converted.value( a.key() ) );
    }
    // a CSV column of a geometry's text changes the geometry with it
    ok = ok && writeGeometriesOfTexts( f, it.key(), attributes.keys(), false );
    if ( ok )
    {
      capture.clear();
      QString difference;
      if ( OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE || capture.hasFailure() )
      {
        reportError( tr( "Writing the attributes of feature %1 to %2 failed: %3" ).arg( it.key() ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the driver warned, and the feature does not read back as it was given: the
        // earlier values go back (a transaction rolls back instead)
        reportError( tr( "Writing the attributes of feature %1 to %2 failed: %3 (%4)" ).arg( it.key() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        if ( !inTransaction && OGR_L_SetFeature( mLayer, original ) != OGRERR_NONE )
          reportError( tr( "The earlier values of feature %1 of %2 could not be written back." ).arg( it.key() ).arg( mFilePath ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
        {
          QSet<QString> &names = mCommitChangedValues[it.key()];
          for ( auto a = attributes.constBegin(); a != attributes.constEnd(); ++a )
            names.insert( decoded( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( f, a.key() ) ) ) );
        }
        ++done;
      }
    }
    OGR_F_Destroy( original );
    OGR_F_Destroy( f );
  }

  ok = endTransaction( inTransaction, ok, done, attr_map.size(), tr( "change of attribute values" ) );
  if ( ok || ( !inTransaction && done > 0 ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( ChangeGeometries, tr( "Cannot change geometries: the %1 driver cannot rewrite features of %2." ),
                  tr( "Cannot change geometries: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot change geometries" ) ) )
    return false;
  if ( geometry_map.isEmpty() )
    return true;

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
  {
    SkrOgrUtils::ErrorCapture capture;
    OGRFeatureH f = OGR_L_GetFeature( mLayer, it.key() );
    if ( !f )
    {
      reportError( tr( "Cannot change the geometry of feature %1 of %2: there is no such feature." ).arg( it.key() ).arg( mFilePath ) );
      ok = false;
      break;
    }
    bool geometryOk = true;
    OGRGeometryH g = toOgrGeometry( &it.value(), geometryOk );
    if ( !geometryOk )
    {
      reportError( tr( "Cannot change the geometry of feature %1: the new geometry is not readable." ).arg( it.key() ) );
      ok = false;
    }
    else if ( geometryDisagreesWithText( f, g ) )
    {
      OGR_G_DestroyGeometry( g );
      ok = false;
    }
    else
    {
      OGR_F_SetGeometryDirectly( f, g );
      capture.clear();
      QString difference;
      if ( OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE )
      {
        reportError( tr( "Writing the geometry of feature %1 to %2 failed: %3" ).arg( it.key() ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the record is written whole: its attribute values must read back as they were
        reportError( tr( "Writing the geometry of feature %1 to %2 failed: %3 (%4)" ).arg( it.key() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
          mCommitChangedGeometries.insert( it.key() );
        ++done;
      }
    }
    OGR_F_Destroy( f );
    if ( !ok )
      break;
  }

  ok = endTransaction( inTransaction, ok, done, geometry_map.size(), tr( "change of geometries" ) );
  if ( ok || ( !inTransaction && done > 0 ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::addAttributes( const QList<SkrField> &attributes )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( AddAttributes, tr( "Cannot add fields: the %1 driver cannot add fields to %2." ),
                  tr( "Cannot add fields: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot add fields" ) ) )
    return false;

  // a name the encoding cannot write would reach the file as another name
  const SkrValueConversion::Storage storage = valueStorage( -1 );
  for ( const SkrField &field : attributes )
  {
    QString reason;
    if ( !SkrValueConversion::textSurvives( field.name(), storage, &reason ) )
    {
      reportError( tr( "Cannot add field %1: %2." ).arg( field.name(), reason ) );
      return false;
    }
  }

  // features read ahead have the old field layout: they go before the layout changes
  const quint64 resets = mResets;
  const QVector<GIntBig> readAheadIds = takeReadAhead();

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( const SkrField &field : attributes )
  {
    OGRFieldType type;
    OGRFieldSubType subType;
    if ( !SkrOgrUtils::ogrFieldType( field.type(), field.typeName(), type, subType ) )
    {
      reportError( tr( "Cannot add field %1: its type %2 is not supported." ).arg( field.name(), field.typeName() ) );
      ok = false;
      break;
    }
    const QByteArray name = encoded( field.name() );
    OGRFieldDefnH fd = OGR_Fld_Create( name.constData(), type );
    OGR_Fld_SetSubType( fd, subType );
    if ( field.length() > 0 )
      OGR_Fld_SetWidth( fd, field.length() );
    if ( field.precision() > 0 )
      OGR_Fld_SetPrecision( fd, field.precision() );
    SkrOgrUtils::ErrorCapture capture;
    const OGRErr err = OGR_L_CreateField( mLayer, fd, TRUE );
    OGR_Fld_Destroy( fd );
    if ( err != OGRERR_NONE )
    {
      reportError( tr( "Adding field %1 to %2 failed: %3" ).arg( field.name(), mFilePath, capture.message() ) );
      ok = false;
      break;
    }
    if ( !capture.warnings().isEmpty() )
      SkrMessageLog::logMessage( capture.warnings().join( QLatin1Char( '\n' ) ), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
    if ( mInCommit )
      mCommitAddedFields << decoded( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), OGR_FD_GetFieldCount( OGR_L_GetLayerDefn( mLayer ) ) - 1 ) ) );
    ++done;
  }

  ok = endTransaction( inTransaction, ok, done, attributes.size(), tr( "addition of fields" ) );
  loadFields();
  if ( done > 0 && mInCommit )
    refreshGiven();
  if ( ok && done > 0 && driverName() == QLatin1String( "GeoJSON" ) )
  {
    // GeoJSON keeps a field only through the values of its features: each gets a null
    QList<int> added;
    const int count = OGR_FD_GetFieldCount( OGR_L_GetLayerDefn( mLayer ) );
    for ( int i = count - done; i < count; ++i )
      added << i;
    ok = writeNullsOf( added );
  }
  if ( ok || done > 0 )
    ok = afterEdit() && ok;
  if ( resets == mResets )
    rereadAhead( readAheadIds ); // reading goes on where it was
  return ok;
}

bool SkrOgrProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  const auto confined = confine();
  const TurnEnds turnEnds( this );
  if ( !mayWrite( DeleteAttributes, tr( "Cannot delete fields: the %1 driver cannot delete fields of %2." ),
                  tr( "Cannot delete fields: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot delete fields" ) ) )
    return false;

  QList<int> indexes = attributes.values();
  std::sort( indexes.begin(), indexes.end(), std::greater<int>() ); // later fields first: indexes stay valid
  // features read ahead have the old field layout: they go before the layout changes
  const quint64 resets = mResets;
  const QVector<GIntBig> readAheadIds = takeReadAhead();
  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( int index : qAsConst( indexes ) )
  {
    if ( !mAttributeFields.contains( index ) )
    {
      reportError( tr( "Cannot delete field %1 of %2: there is no such field." ).arg( index ).arg( mFilePath ) );
      ok = false;
      break;
    }
    SkrOgrUtils::ErrorCapture capture;
    if ( OGR_L_DeleteField( mLayer, index ) != OGRERR_NONE )
    {
      reportError( tr( "Deleting field %1 of %2 failed: %3" ).arg( mAttributeFields.value( index ).name(), mFilePath, capture.message() ) );
      ok = false;
      break;
    }
    if ( mInCommit )
      mCommitDeletedFields << mAttributeFields.value( index ).name();
    // the fields after it move
    mIdsMoved = true;
    ++done;
  }

  ok = endTransaction( inTransaction, ok, done, indexes.size(), tr( "deletion of fields" ) );
  loadFields();
  if ( done > 0 && mInCommit )
    refreshGiven();
  if ( ok || done > 0 )
    ok = afterEdit() && ok;
  if ( resets == mResets )
    rereadAhead( readAheadIds ); // reading goes on where it was
  return ok;
}

//
// Indexes
//

bool SkrOgrProvider::executeSql( const QString &sql, const char *dialect )
{
  dropReadAhead(); // the statement may change the layer; the reading restarts below
  clearReadState();
  SkrOgrUtils::ErrorCapture capture;
  OGRLayerH result = GDALDatasetExecuteSQL( mDataset, encoded( sql ).constData(), nullptr, dialect );
  if ( result )
    GDALDatasetReleaseResultSet( mDataset, result );
  restoreLayerState();
  if ( capture.hasFailure() )
  {
    reportError( tr( "OGR could not run %1 on %2: %3" ).arg( sql, mFilePath, capture.message() ) );
    return false;
  }
  // (an index written outside a commit: the files as it left them are those the layer reads)
  if ( !mInCommit )
    filesWritten();
  return true;
}

bool SkrOgrProvider::createSpatialIndex()
{
  const auto confined = confine();
  // (files another wrote since are read anew first: the index is written on them as they are)
  followFiles();
  const bool writable = ensureWritable();
  if ( !mLayer )
  {
    reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  if ( !writable && mCanUpdate )
    return false; // makeWritable() said why
  if ( !( mCapabilities & CreateSpatialIndex ) )
  {
    reportError( tr( "Cannot create a spatial index for %1 (driver %2%3)." )
                 .arg( mFilePath, driverName(), mUpdateMode ? QString() : tr( ", open read-only" ) ) );
    return false;
  }

  if ( mShapefile )
  {
    if ( !executeSql( QStringLiteral( "CREATE SPATIAL INDEX ON %1" ).arg( SkrOgrUtils::quotedCommandToken( layerName() ) ) ) )
      return false;
    return true;
  }

  // GeoPackage
  if ( OGR_L_TestCapability( mLayer, OLCFastSpatialFilter ) )
    return true; // it has one already
  const QString column = decoded( OGR_L_GetGeometryColumn( mLayer ) );
  return executeSql( QStringLiteral( "SELECT CreateSpatialIndex(%1, %2)" )
                     .arg( SkrOgrUtils::quotedValue( layerName() ), SkrOgrUtils::quotedValue( column ) ) );
}

bool SkrOgrProvider::createAttributeIndex( int field )
{
  const auto confined = confine();
  // (files another wrote since are read anew first: the index is written on them as they are)
  followFiles();
  const bool writable = ensureWritable();
  if ( !mLayer )
  {
    reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  if ( !writable && mCanUpdate )
    return false; // makeWritable() said why
  if ( !( mCapabilities & CreateAttributeIndex ) )
  {
    reportError( tr( "Cannot create an attribute index for %1 (driver %2%3)." )
                 .arg( mFilePath, driverName(), mUpdateMode ? QString() : tr( ", open read-only" ) ) );
    return false;
  }
  if ( !mAttributeFields.contains( field ) )
  {
    reportError( tr( "Cannot create an attribute index: %1 has no field %2." ).arg( mFilePath ).arg( field ) );
    return false;
  }

  const QString fieldName = mAttributeFields.value( field ).name();
  if ( mShapefile )
  {
    const QString layer = SkrOgrUtils::quotedCommandToken( layerName() );
    const QString column = SkrOgrUtils::quotedCommandToken( fieldName );
    {
      // OGR refuses a second index on a field: drop an old one first
      SkrOgrUtils::ErrorCapture quiet;
      const QByteArray drop = encoded( QStringLiteral( "DROP INDEX ON %1 USING %2" ).arg( layer, column ) );
      if ( OGRLayerH result = GDALDatasetExecuteSQL( mDataset, drop.constData(), nullptr, nullptr ) )
        GDALDatasetReleaseResultSet( mDataset, result );
    }
    return executeSql( QStringLiteral( "CREATE INDEX ON %1 USING %2" ).arg( layer, column ) );
  }

  const QString indexName = QStringLiteral( "idx_%1_%2" ).arg( layerName(), fieldName );
  return executeSql( QStringLiteral( "CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)" )
                     .arg( SkrOgrUtils::quotedIdentifier( indexName ),
                           SkrOgrUtils::quotedIdentifier( layerName() ),
                           SkrOgrUtils::quotedIdentifier( fieldName ) ) );
}
