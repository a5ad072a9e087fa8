/*
 * Records each feature handed to the driver as one compact entry in mKept, so that the written
 * layer can later be compared with it or the features written again. Every entry has one layout:
 * row, id, geometry flag, WKB length and bytes, field count, then one value per field name; the
 * three writers and the reading in replay() depend on it. Field names and per-field flags are
 * state shared by the adding methods, so set them before the first feature is added. The static
 * functions touch no entries: they answer from the forms looked up for a driver name.
 */
#include "skrwriteverifier.h"

#include "skrgivenrecords.h"
#include "skrwriteformats.h"
#include "skrwritevalues.h"

#include "skrgeometry.h"

#include <QObject>
#include <QVarLengthArray>

#include <ogr_api.h>

#include <algorithm>

// Only the stored name turns SpatiaLite into SQLite; the static functions look up the name exactly
// as it is passed to them.
SkrWriteVerifier::SkrWriteVerifier( const QString &driverName )
  : mDriverName( driverName == QLatin1String( "SpatiaLite" ) ? QStringLiteral( "SQLite" ) : driverName )
  , mKept( new Kept )
{
}

// Defined here, not in the header, because unique_ptr can delete a Kept only where that type is
// complete.
SkrWriteVerifier::~SkrWriteVerifier() = default;

void SkrWriteVerifier::setFieldNames( const QStringList &names )
{
  mFieldNames = names;
  // Flags already set for indexes below the new count survive; new ones start as false, and those
  // past the count are lost.
  mWholeNumbers.resize( names.size() );
}

void SkrWriteVerifier::setFieldsWritten( const QList<int> &indexes )
{
  mFieldsWritten = QSet<int>( indexes.begin(), indexes.end() );
  // Tells an empty list from no call at all: after an empty list no field of an OGR feature counts
  // as written, while without a call each one does.
  mFieldsChosen = true;
  mFieldWritten.clear();
  for ( int index : indexes )
  {
    if ( index < 0 )
      continue;
    // Grown only to the largest index given. For { 0, 3 } it holds true, false, false, true, and a
    // lookup of index 7 yields false.
    if ( mFieldWritten.size() <= index )
      mFieldWritten.resize( index + 1 );
    mFieldWritten[index] = true;
  }
}

void SkrWriteVerifier::setWholeNumbers( int index )
{
  if ( index < 0 )
    return;
  // Grows on demand, so a field can be marked before the names are known.
  if ( mWholeNumbers.size() <= index )
    mWholeNumbers.resize( index + 1 );
  mWholeNumbers[index] = true;
}

void SkrWriteVerifier::setNumericTexts( int index )
{
  if ( index < 0 )
    return;
  if ( mNumericTexts.size() <= index )
    mNumericTexts.resize( index + 1 );
  mNumericTexts[index] = true;
}

QVariant SkrWriteVerifier::unwritten()
{
  // A type of its own keeps "not written" apart from NULL, which is a value that was given and is
  // compared.
  return QVariant::fromValue( SkrWriteVerifierDetail::Unwritten() );
}

QString SkrWriteVerifier::cannotHold( const QString &driverName, const QVariant &value )
{
  using namespace SkrWriteVerifierDetail;
  // the value first: the format's forms are looked up only for an empty text
  const bool emptyText = value.userType() == QMetaType::QString && !value.isNull() && static_cast<const QString *>( value.constData() )->isEmpty();
  if ( emptyText && formsOf( driverName ).nulls == EmptyTextRefused )
    return QObject::tr( "the format %1 cannot tell an empty text from NULL: it would read back as NULL" ).arg( driverName );
  return QString();
}

bool SkrWriteVerifier::sameByFormat( const QString &driverName, const QVariant &given, const QVariant &stored )
{
  using namespace SkrWriteVerifierDetail;
  return sameValue( given, stored, false, formsOf( driverName ) );
}

int SkrWriteVerifier::geometryRules( const QString &driverName )
{
  return SkrWriteVerifierDetail::formsOf( driverName ).geometries;
}

QString SkrWriteVerifier::geometryRefusal( int rules, OGRGeometryH geometry, const QString &driverName, OGRCoordinateTransformationH toDegrees )
{
  // Leaves before the geometry is looked at, so a format without restrictions costs one comparison
  // per feature.
  if ( rules == GeometriesKept )
    return QString();
  if ( !geometry )
  {
    if ( rules & NoGeometryLeftOut )
      return QObject::tr( "it has no geometry, and the format %1 leaves out a feature without one" ).arg( driverName );
    return QString();
  }
  if ( ( rules & EmptyNotKept ) && OGR_G_IsEmpty( geometry ) )
    return QObject::tr( "its geometry is empty, which the format %1 does not keep (it would leave the feature out or write another geometry)" ).arg( driverName );
  if ( rules & ( PointsAndCollectionsSplit | CollectionsSplit ) )
  {
    // Flattened so that the z and m variants of a type match the plain constants below.
    const OGRwkbGeometryType flat = wkbFlatten( OGR_G_GetGeometryType( geometry ) );
    // CollectionsSplit covers multi line strings and multi polygons too, as subclasses of a
    // geometry collection; the other rule names just two types, so a multi line string passes
    // under it. With both flags set, the wider rule applies.
    const bool splits = ( rules & CollectionsSplit ) ? OGR_GT_IsSubClassOf( flat, wkbGeometryCollection ) != FALSE
                        : flat == wkbMultiPoint || flat == wkbGeometryCollection;
    // A collection of one part still makes one feature and is accepted: a multi point of 3 points
    // is refused, one of a single point is not.
    if ( splits && OGR_G_GetGeometryCount( geometry ) > 1 )
      return QObject::tr( "its geometry is a %1 of %2 parts, which the format %3 writes as a feature per part" )
             .arg( QString::fromUtf8( OGRGeometryTypeToName( flat ) ) ).arg( OGR_G_GetGeometryCount( geometry ) ).arg( driverName );
  }
  if ( ( rules & DegreesBounded ) && !OGR_G_IsEmpty( geometry ) )
  {
    // where the format puts it: in degrees of WGS 84
    OGREnvelope extent;
    if ( toDegrees )
    {
      // The transformation works in place, so it is done on a clone and the caller's geometry
      // stays as it was given to the driver. The extent has to be taken before the clone is
      // destroyed.
      OGRGeometryH degrees = OGR_G_Clone( geometry );
      CPLPushErrorHandler( CPLQuietErrorHandler );
      const bool transformed = OGR_G_Transform( degrees, toDegrees ) == OGRERR_NONE;
      CPLPopErrorHandler();
      if ( transformed )
        OGR_G_GetEnvelope( degrees, &extent );
      OGR_G_DestroyGeometry( degrees );
      if ( !transformed )
        return QObject::tr( "its geometry cannot be transformed into the longitudes and latitudes of WGS 84 the format %1 writes" ).arg( driverName );
    }
    else
    {
      OGR_G_GetEnvelope( geometry, &extent );
    }
    // a coordinate past the bound by less than the format's precision is written as the bound,
    // which reads back as the coordinate
    const SkrWriteVerifierDetail::Precision precision = SkrWriteVerifierDetail::precisionOf( SkrWriteVerifierDetail::formsOf( driverName ) );
    // With a relative precision of 1e-9 and an absolute one of 0, for example, the bounds become
    // 180.00000018 and 90.00000009.
    const double longitudes = 180 + 180 * precision.relative + precision.absolute;
    const double latitudes = 90 + 90 * precision.relative + precision.absolute;
    if ( extent.MinX < -longitudes || extent.MaxX > longitudes || extent.MinY < -latitudes || extent.MaxY > latitudes )
      return QObject::tr( "its geometry reaches past longitude 180 or latitude 90 of WGS 84 (longitudes %1 to %2, latitudes %3 to %4): "
                          "the format %5 would write another geometry or refuse it" )
             .arg( extent.MinX, 0, 'g', 17 ).arg( extent.MaxX, 0, 'g', 17 ).arg( extent.MinY, 0, 'g', 17 ).arg( extent.MaxY, 0, 'g', 17 ).arg( driverName );
  }
  return QString();
}

bool SkrWriteVerifier::keepsMissingMeasures( const QString &driverName )
{
  return SkrWriteVerifierDetail::formsOf( driverName ).missingMeasures;
}

qint64 SkrWriteVerifier::featureCount() const
{
  return mKept->count();
}

std::unique_ptr<SkrWriteVerifier> SkrWriteVerifier::emptyCopy() const
{
  // Starts with an empty record store. A setting added to the class must be copied below as well,
  // or the copy would compare by other rules.
  std::unique_ptr<SkrWriteVerifier> copy( new SkrWriteVerifier( mDriverName ) );
  copy->mPairing = mPairing;
  copy->mOtherFeaturesAllowed = mOtherFeaturesAllowed;
  copy->mCodec = mCodec;
  copy->mFieldNames = mFieldNames;
  copy->mWholeNumbers = mWholeNumbers;
  copy->mNumericTexts = mNumericTexts;
  copy->mFieldsWritten = mFieldsWritten;
  copy->mFieldWritten = mFieldWritten;
  copy->mFieldsChosen = mFieldsChosen;
  copy->mSrsWkt = mSrsWkt;
  copy->mZMayBeDropped = mZMayBeDropped;
  copy->mMMayBeDropped = mMMayBeDropped;
  return copy;
}

bool SkrWriteVerifier::replay( OGRFeatureDefnH defn, const std::vector<qint64> &leftOut, const std::function<bool( OGRFeatureH )> &write ) const
{
  using namespace SkrWriteVerifierDetail;
  KeptInOrder kept( *mKept );
  Given row;
  auto next = leftOut.begin();
  // One OGR feature serves all rows, so each round has to overwrite its id, geometry and every
  // field; it is destroyed at the end, and the write callback must not keep it.
  OGRFeatureH feature = OGR_F_Create( defn );
  bool ok = true;
  while ( ok && kept.next( row ) )
  {
    // Walks two ascending sequences side by side, which is why leftOut must be sorted. With { 1, 3
    // } and rows 0 to 4, rows 0, 2 and 4 are written.
    while ( next != leftOut.end() && *next < row.row )
      ++next;
    if ( next != leftOut.end() && *next == row.row )
      continue;
    // anew, as it was handed to the driver: its values by index, its geometry
    OGR_F_SetFID( feature, OGRNullFID );
    OGRGeometryH geometry = nullptr;
    // A row from addValues() has no known geometry and ends the replay. A WKB size of 0 is no
    // failure: it stands for a missing or an empty geometry, and both are replayed as none.
    if ( row.geometryUnwritten || ( row.wkbSize > 0 && ( OGR_G_CreateFromWkbEx( row.wkb, nullptr, &geometry, row.wkbSize ) != OGRERR_NONE || !geometry ) ) )
    {
      ok = false;
      break;
    }
    // The feature takes ownership and frees the geometry of the row before; passing null clears
    // it, so no geometry carries over to the next row.
    OGR_F_SetGeometryDirectly( feature, geometry );
    for ( int i = 0; ok && i < OGR_F_GetFieldCount( feature ); ++i )
      ok = i < row.values.size() && setOgrValue( feature, i, row.values.at( i ) );
    ok = ok && write( feature );
  }
  OGR_F_Destroy( feature );
  // The loop also ends with ok still true when next() stops early, so success further needs the
  // reading to have reached the end.
  return ok && kept.atEnd();
}

void SkrWriteVerifier::clear()
{
  // Field names and other settings stay, so the verifier can be filled again for the same layer.
  mKept->clear();
}

void SkrWriteVerifier::addValues( qint64 fid, const QVector<QVariant> &values )
{
  SkrWriteVerifierDetail::RecordWriter record( mKept->begin() );
  // The last argument marks the geometry as not written, which differs from a feature written
  // without one. The WKB length of 0 still follows to keep the common layout.
  record.head( mKept->count(), fid, true );
  record.number( 0 );
  record.number( static_cast<quint64>( mFieldNames.size() ) );
  for ( int i = 0; i < mFieldNames.size(); ++i )
    record.variant( values.value( i ) );
  mKept->finish();
}

void SkrWriteVerifier::addFeature( OGRFeatureH feature )
{
  if ( !feature )
    return;
  const int count = OGR_F_GetFieldCount( feature );
  // Names are taken from the feature only while nothing is recorded and the counts differ; names
  // set beforehand with a matching count are kept. A later feature with fewer fields has the rest
  // recorded as not written.
  if ( mKept->count() == 0 && mFieldNames.size() != count )
  {
    QStringList names;
    for ( int i = 0; i < count; ++i )
      names << QString::fromUtf8( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( feature, i ) ) );
    const QVector<bool> whole = mWholeNumbers;
    setFieldNames( names );
    for ( int i = 0; i < std::min( whole.size(), mWholeNumbers.size() ); ++i )
      mWholeNumbers[i] = whole.at( i );
  }
  // the values as they are (read as variants only where they do not read back as they are):
  // their bytes found first, the record made at once
  using SkrWriteVerifierDetail::RecordWriter;
  const int fields = mFieldNames.size();
  QVarLengthArray<RecordWriter::Piece, 16> pieces( fields );
  OGRGeometryH geometry = OGR_F_GetGeometryRef( feature );
  // An empty geometry gets size 0, the same as none, since the two are treated as equal when read
  // back.
  const size_t wkbSize = geometry && !OGR_G_IsEmpty( geometry ) ? OGR_G_WkbSize( geometry ) : 0;
  const qint64 row = mKept->count();
  const quint64 id = SkrWriteVerifierDetail::idKept( OGR_F_GetFID( feature ), row );
  // The exact size of the entry if the geometry export succeeds; the lone 1 is the geometry flag
  // byte.
  size_t size = SkrWriteVerifierDetail::varintSize( static_cast<quint64>( row ) ) + SkrWriteVerifierDetail::varintSize( id ) + 1
                + SkrWriteVerifierDetail::varintSize( wkbSize ) + wkbSize + SkrWriteVerifierDetail::varintSize( static_cast<quint64>( fields ) );
  for ( int i = 0; i < fields; ++i )
  {
    // a field the writer did not set (one the format has of its own) is not compared
    const bool written = ( !mFieldsChosen || mFieldWritten.value( i ) ) && i < count;
    if ( written )
      RecordWriter::ogrPiece( feature, i, pieces[i] );
    size += RecordWriter::valueSize( pieces[i].size );
  }
  std::vector<char> &bytes = mKept->begin();
  const size_t start = bytes.size();
  // The write pointer is taken after this resize, which may move the buffer, and stays valid
  // because nothing resizes it until the entry is complete.
  bytes.resize( start + size );
  char *to = bytes.data() + start;
  to = SkrWriteVerifierDetail::putVarint( to, static_cast<quint64>( row ) );
  to = SkrWriteVerifierDetail::putVarint( to, id );
  *to++ = 0; // its geometry is written
  // The WKB is exported straight to its final place, behind the room its length will need, and the
  // length is written only once the export has succeeded. On failure a length of 0 is written
  // instead and the fields follow it directly.
  unsigned char *wkbAt = reinterpret_cast<unsigned char *>( to ) + SkrWriteVerifierDetail::varintSize( wkbSize );
  if ( wkbSize > 0 && OGR_G_ExportToIsoWkb( geometry, wkbNDR, wkbAt ) == OGRERR_NONE )
    to = SkrWriteVerifierDetail::putVarint( to, wkbSize ) + wkbSize;
  else
    to = SkrWriteVerifierDetail::putVarint( to, 0 ); // kept without it
  to = SkrWriteVerifierDetail::putVarint( to, static_cast<quint64>( fields ) );
  for ( const RecordWriter::Piece &piece : pieces )
    to = RecordWriter::writePiece( to, piece );
  // Cuts off the room left unused after a failed export, so that the entry ends where its last
  // value does.
  bytes.resize( static_cast<size_t>( to - bytes.data() ) );
  mKept->finish();
}

void SkrWriteVerifier::addFeature( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb )
{
  // kept in ISO form, as read back
  QByteArray iso;
  if ( !wkb.isEmpty() )
  {
    OGRGeometryH geometry = nullptr;
    if ( OGR_G_CreateFromWkbEx( wkb.constData(), nullptr, &geometry, wkb.size() ) == OGRERR_NONE && geometry )
    {
      if ( !OGR_G_IsEmpty( geometry ) )
      {
        iso.resize( OGR_G_WkbSize( geometry ) );
        if ( OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( iso.data() ) ) != OGRERR_NONE )
          iso.clear();
      }
      OGR_G_DestroyGeometry( geometry );
    }
    else
    {
      // kept as it is: it will not read back as it
      iso = wkb;
    }
  }
  SkrWriteVerifierDetail::RecordWriter record( mKept->begin() );
  // Passing false means the geometry was written, so an empty WKB here records that the feature
  // has none, and that is compared.
  record.head( mKept->count(), fid, false );
  record.number( static_cast<quint64>( iso.size() ) );
  record.append( iso.constData(), static_cast<size_t>( iso.size() ) );
  record.number( static_cast<quint64>( mFieldNames.size() ) );
  // A list shorter than the field names yields invalid variants for the rest, and surplus values
  // are ignored, so the count written above always holds.
  for ( int i = 0; i < mFieldNames.size(); ++i )
    record.variant( values.value( i ) );
  mKept->finish();
}

void SkrWriteVerifier::addFeature( qint64 fid, const QVector<QVariant> &values, const SkrGeometry *geometry )
{
  if ( !geometry || geometry->isNull() || !geometry->asWkb() || geometry->wkbSize() == 0 )
  {
    addFeature( fid, values, QByteArray() );
    return;
  }
  // Borrows the geometry's bytes instead of copying them, which works because the geometry
  // outlives this call.
  addFeature( fid, values, QByteArray::fromRawData( reinterpret_cast<const char *>( geometry->asWkb() ), static_cast<int>( geometry->wkbSize() ) ) );
}

QString SkrWriteVerifier::notArrived( const Given &missing, qint64 readBack, qint64 given, const QString &readError ) const
{
  QString message = QObject::tr( "%1 did not arrive: the written layer reads back with %2 of the %3 features written" ).arg( describe( missing ) ).arg( readBack ).arg( given );
  if ( !readError.isEmpty() )
    message += QStringLiteral( " (%1)" ).arg( readError );
  return message;
}

QString SkrWriteVerifier::describe( const Given &given ) const
{
  const qint64 fid = given.fid;
  if ( fid != OGRNullFID && mPairing == ByFeatureId )
    return QObject::tr( "feature %1" ).arg( fid );
  // Rows count from 0 but are shown from 1: row 4 is "number 5 written". The number is added
  // because an id alone does not identify a feature paired by order.
  return QObject::tr( "feature %1 (number %2 written)" ).arg( fid == OGRNullFID ? QStringLiteral( "without id" ) : QString::number( fid ) ).arg( given.row + 1 );
}

void SkrWriteVerifier::ReadBackList::add( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb )
{
  // The three lists run in parallel and must grow together, as next() reads them with one index.
  mFids << fid;
  mValues << values;
  mWkb << wkb;
}

bool SkrWriteVerifier::ReadBackList::next( qint64 &fid, QVector<QVariant> &values, QByteArray &wkb )
{
  // At the end the output arguments stay untouched. The position is never rewound, so a list
  // serves a single reading.
  if ( mNext >= mFids.size() )
    return false;
  fid = mFids.at( mNext );
  values = mValues.at( mNext );
  wkb = mWkb.at( mNext );
  ++mNext;
  return true;
}
