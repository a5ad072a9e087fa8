#include "skrwritecomparison.h"
#include "skrwritereadings.h"

#include "skrlistvalue.h"

#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <cpl_conv.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace SkrWriteVerifierDetail
{
  void addPath( OGRGeometryH path, bool ring, Shape &shape )
  {
    const int count = OGR_G_GetPointCount( path );
    Shape::Path p;
    p.first = shape.coordinates.size() / 4;
    p.count = count;
    p.ring = ring;
    shape.coordinates.resize( shape.coordinates.size() + 4 * count );
    if ( count > 0 )
    {
      double *base = shape.coordinates.data() + 4 * p.first;
      OGR_G_GetPointsZM( path, base, 4 * sizeof( double ), base + 1, 4 * sizeof( double ), base + 2, 4 * sizeof( double ), base + 3,
                         4 * sizeof( double ) );
      // a part holds z (or m) values where it says so, whatever its collection says (GMT's polygons)
      if ( OGR_G_Is3D( path ) )
        shape.z = true;
      if ( OGR_G_IsMeasured( path ) )
        shape.m = true;
      if ( !OGR_G_Is3D( path ) )
      {
        for ( int i = 0; i < count; ++i )
          base[4 * i + 2] = 0;
      }
      if ( !OGR_G_IsMeasured( path ) )
      {
        for ( int i = 0; i < count; ++i )
          base[4 * i + 3] = 0;
      }
    }
    shape.paths << p;
  }

  void collect( OGRGeometryH geometry, Shape &shape )
  {
    const OGRwkbGeometryType flat = wkbFlatten( OGR_G_GetGeometryType( geometry ) );
    switch ( flat )
    {
      case wkbPoint:
      case wkbLineString:
      case wkbLinearRing:
        addPath( geometry, false, shape );
        return;
      case wkbPolygon:
      case wkbTriangle:
        for ( int i = 0; i < OGR_G_GetGeometryCount( geometry ); ++i )
          addPath( OGR_G_GetGeometryRef( geometry, i ), true, shape );
        return;
      default:
        for ( int i = 0; i < OGR_G_GetGeometryCount( geometry ); ++i )
          collect( OGR_G_GetGeometryRef( geometry, i ), shape );
        return;
    }
  }

  void shapeOf( OGRGeometryH geometry, Shape &shape )
  {
    // the buffers are kept from one feature to the next
    shape.family = Shape::None;
    shape.z = false;
    shape.m = false;
    shape.type = wkbNone;
    shape.coordinates.resize( 0 );
    shape.paths.resize( 0 );
    if ( !geometry || OGR_G_IsEmpty( geometry ) )
      return;
    OGRGeometryH linear = nullptr;
    if ( OGR_G_HasCurveGeometry( geometry, TRUE ) )
    {
      linear = OGR_G_GetLinearGeometry( geometry, 0, nullptr );
      if ( linear )
        geometry = linear;
    }
    const OGRwkbGeometryType type = OGR_G_GetGeometryType( geometry );
    shape.type = type;
    shape.z = OGR_G_Is3D( geometry );
    shape.m = OGR_G_IsMeasured( geometry );
    const OGRwkbGeometryType flat = wkbFlatten( type );
    shape.family = familyOf( flat );
    if ( flat == wkbGeometryCollection )
    {
      // a collection of one kind is that kind
      Shape::Family family = Shape::None;
      for ( int i = 0; i < OGR_G_GetGeometryCount( geometry ); ++i )
      {
        const Shape::Family part = familyOf( wkbFlatten( OGR_G_GetGeometryType( OGR_G_GetGeometryRef( geometry, i ) ) ) );
        family = family == Shape::None || family == part ? part : Shape::Mixed;
      }
      shape.family = family == Shape::None ? Shape::Mixed : family;
    }
    collect( geometry, shape );
    if ( linear )
      OGR_G_DestroyGeometry( linear );
  }

  bool textIsGeometry( const QByteArray &text, OGRGeometryH geometry )
  {
    OGRGeometryH parsed = nullptr;
    QByteArray copy = text.trimmed();
    char *cursor = copy.data();
    if ( !copy.isEmpty() && OGR_G_CreateFromWkt( &cursor, nullptr, &parsed ) != OGRERR_NONE )
      parsed = nullptr;
    const bool noneRead = !parsed || OGR_G_IsEmpty( parsed );
    const bool noneBack = !geometry || OGR_G_IsEmpty( geometry );
    bool same = noneRead == noneBack;
    if ( same && !noneRead )
    {
      const size_t size = OGR_G_WkbSize( parsed );
      same = size == static_cast<size_t>( OGR_G_WkbSize( geometry ) );
      if ( same )
      {
        std::vector<unsigned char> a( size );
        std::vector<unsigned char> b( size );
        same = OGR_G_ExportToIsoWkb( parsed, wkbNDR, a.data() ) == OGRERR_NONE && OGR_G_ExportToIsoWkb( geometry, wkbNDR, b.data() ) == OGRERR_NONE && a == b;
      }
    }
    if ( parsed )
      OGR_G_DestroyGeometry( parsed );
    return same;
  }

  QVariant numericText( const QString &text )
  {
    static const QRegularExpression sLiteral( QStringLiteral( "^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$" ) );
    if ( !sLiteral.match( text ).hasMatch() )
      return QVariant();
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong whole = trimmed.toLongLong( &ok );
    if ( ok )
      return whole;
    const double real = trimmed.toDouble( &ok );
    return ok ? QVariant( real ) : QVariant();
  }

  //! A date of any year (the toolkit writes none past 9999 as text), and its time.
  QString shownDate( const QDate &date )
  {
    return QStringLiteral( "%1-%2-%3" ).arg( date.year() ).arg( date.month(), 2, 10, QLatin1Char( '0' ) ).arg( date.day(), 2, 10, QLatin1Char( '0' ) );
  }

  //! A value whose text is empty that is not a text: what it is, said all the same.
  QString shownWithoutText( const QVariant &value )
  {
    if ( value.userType() == QMetaType::QDate && value.toDate().isValid() )
      return shownDate( value.toDate() );
    if ( value.userType() == QMetaType::QDateTime && value.toDateTime().isValid() )
    {
      const QDateTime time = value.toDateTime();
      return QStringLiteral( "%1 %2" ).arg( shownDate( time.date() ), time.time().toString( QStringLiteral( "HH:mm:ss.zzz" ) ) );
    }
    if ( value.userType() == QMetaType::QByteArray )
      return QObject::tr( "%n byte(s)", nullptr, value.toByteArray().size() );
    return QObject::tr( "a value of type %1 without a text" ).arg( QString::fromLatin1( value.typeName() ? value.typeName() : "?" ) );
  }

  QString shown( const QVariant &value )
  {
    if ( isNull( value ) )
      return QStringLiteral( "NULL" );
    QString text;
    if ( value.userType() == QMetaType::Double )
      return number( value.toDouble() );
    if ( !SkrValueConversion::toText( value, text ) )
      text = value.toString();
    if ( value.userType() == QMetaType::QString )
      return QStringLiteral( "'%1'" ).arg( text.length() > 80 ? text.left( 77 ) + QStringLiteral( "..." ) : text );
    if ( text.isEmpty() )
      return shownWithoutText( value );
    return text;
  }

  bool listItems( const QString &text, QStringList &items )
  {
    return SkrListValue::textItems( text, items );
  }

  bool sameItems( const QStringList &given, const QStringList &stored )
  {
    if ( given.size() != stored.size() )
      return false;
    for ( int i = 0; i < given.size(); ++i )
    {
      if ( given.at( i ) == stored.at( i ) )
        continue;
      bool a = false;
      bool b = false;
      const double x = given.at( i ).toDouble( &a );
      const double y = stored.at( i ).toDouble( &b );
      if ( !a || !b || !SkrValueConversion::sameValue( x, y ) )
        return false;
    }
    return true;
  }
}

bool SkrWriteVerifier::sameGeometry( const QString &driverName, const QByteArray &given, const std::string &stored )
{
  using namespace SkrWriteVerifierDetail;
  if ( static_cast<size_t>( given.size() ) == stored.size() && ( stored.empty() || std::memcmp( given.constData(), stored.data(), stored.size() ) == 0 ) )
    return true;
  if ( given.isEmpty() || stored.empty() )
    return false;
  const Comparison comparison( driverName );
  const auto sameCoordinate = [&comparison]( double a, double b ) { return comparison.sameCoordinate( a, b, 0 ); };
  const char *at = given.constData();
  const char *back = stored.data();
  return sameLayout( at, given.constData() + given.size(), back, stored.data() + stored.size(), sameCoordinate )
         && at == given.constData() + given.size() && back == stored.data() + stored.size();
}

QVariant SkrWriteVerifier::givenValue( const Given &given, int index, Comparison &comparison ) const
{
  using namespace SkrWriteVerifierDetail;
  if ( index < 0 || index >= given.values.size() )
    return QVariant();
  const ValueView &value = given.values.at( index );
  switch ( value.form )
  {
    case ValueForm::Unwritten:
      return unwritten();
    case ValueForm::OgrNull:
    case ValueForm::OgrSet:
      return comparison.scratch.value( value, mCodec );
    case ValueForm::Variant:
      return variantOf( value );
    case ValueForm::Absent:
    default:
      return QVariant();
  }
}

bool SkrWriteVerifier::sameFeature( const Given &row, const Stored &stored, Comparison &comparison, QString &difference, bool valuesOnly ) const
{
  if ( !sameValues( row, stored, comparison, difference ) )
    return false;
  if ( valuesOnly || row.geometryUnwritten )
    return true;
  return sameGeometryOf( row, stored, comparison, difference );
}

bool SkrWriteVerifier::sameValues( const Given &row, const Stored &stored, Comparison &comparison, QString &difference ) const
{
  using namespace SkrWriteVerifierDetail;
  const int fieldCount = mFieldNames.size();
  for ( int i = 0; i < fieldCount; ++i )
  {
    if ( mFieldsChosen && !mFieldWritten.value( i ) )
      continue;
    if ( comparison.geometryText.value( i ) && stored.feature && comparison.storedFields.at( i ) >= 0 )
    {
      // the driver writes the column from the geometry, whatever the value given: it holds
      // the geometry read back (which is compared with the one given), or else the value given
      const int index = comparison.storedFields.at( i );
      const QByteArray text = OGR_F_IsFieldSetAndNotNull( stored.feature, index ) ? QByteArray( OGR_F_GetFieldAsString( stored.feature, index ) ) : QByteArray();
      if ( textIsGeometry( text, stored.geometry ) )
        continue;
    }
    // read back as the very value it was given, it is the same
    if ( stored.feature && i < row.values.size() && comparison.storedFields.at( i ) >= 0 )
    {
      const int index = comparison.storedFields.at( i );
      const StoredKind kind = i < comparison.storedKinds.size() ? comparison.storedKinds.at( i ) : storedKindOf( OGR_F_GetDefnRef( stored.feature ), index );
      // (a number or date read back as text: that text, exactly, is the value given)
      if ( ( kind.known && kind.type == OFTString && textIsKept( row.values.at( i ), stored.feature, index, mCodec ) )
           || sameAsKept( row.values.at( i ), stored.feature, index, kind )
           || ( comparison.forms.reading == Reading::DateAsDateTime && dateKeptAsMidnight( row.values.at( i ), stored.feature, index, kind ) ) )
        continue;
    }
    const QVariant written = givenValue( row, i, comparison );
    if ( isUnwritten( written ) )
      continue;
    QVariant given = written;
    if ( mNumericTexts.value( i ) && given.userType() == QMetaType::QString )
    {
      // a text the column keeps as the number it reads as
      const QVariant number = numericText( given.toString() );
      if ( number.isValid() )
        given = number;
    }
    const int storedIndex = comparison.storedFields.at( i );
    if ( storedIndex < 0 )
    {
      if ( isNull( given ) )
        continue;
      difference = QObject::tr( "%1: field %2 did not arrive (it was written with %3)" ).arg( describe( row ), mFieldNames.at( i ), shown( written ) );
      return false;
    }
    const QVariant back = stored.value( storedIndex, mCodec );
    bool same = false;
    QStringList givenItems;
    QStringList storedItems;
    if ( given.userType() == QMetaType::QString && back.userType() == QMetaType::QString && given != back
         && listItems( given.toString(), givenItems ) && listItems( back.toString(), storedItems ) )
      same = sameItems( givenItems, storedItems ); // a list, in the text forms OGR gives
    else
      same = sameValue( given, back, mWholeNumbers.value( i ), comparison.forms );
    if ( !same )
    {
      difference = QObject::tr( "%1: field %2 holds %3 instead of %4" ).arg( describe( row ), mFieldNames.at( i ), shown( back ), shown( written ) );
      return false;
    }
  }
  return true;
}

bool SkrWriteVerifier::sameGeometryOf( const Given &row, const Stored &stored, Comparison &comparison, QString &difference ) const
{
  using namespace SkrWriteVerifierDetail;
  // the geometry: read back as the very bytes it was given (a binary format), it is the same
  const qint64 size = row.wkbSize;
  OGRGeometryH storedGeometry = stored.geometry;
  bool storedExported = false;
  // (a pairing by geometry made its WKB)
  if ( !comparison.transform && size > 0 && storedGeometry && stored.wkbKnown && stored.wkb.size() == static_cast<size_t>( size )
       && std::memcmp( stored.wkb.data(), row.wkb, static_cast<size_t>( size ) ) == 0 )
    return true;
  if ( !comparison.transform && size > 0 && storedGeometry && OGR_G_WkbSize( storedGeometry ) == size )
  {
    comparison.wkb.resize( static_cast<int>( size ) );
    storedExported = OGR_G_ExportToIsoWkb( storedGeometry, wkbNDR, reinterpret_cast<unsigned char *>( comparison.wkb.data() ) ) == OGRERR_NONE;
    if ( storedExported && std::memcmp( comparison.wkb.constData(), row.wkb, static_cast<size_t>( size ) ) == 0 )
      return true;
    // a point read back within the format's precision
    auto sameCoordinate = [&comparison]( int k, double x, double y )
    {
      return comparison.sameCoordinate( x, y, k == 0 ? comparison.gridX : ( k == 1 ? comparison.gridY : 0 ) );
    };
    if ( storedExported && samePoints( row.wkb, comparison.wkb.constData(), static_cast<int>( size ), sameCoordinate ) )
      return true;
    // lines and rings read back in place, a ring in either direction
    if ( storedExported && sameLinesOrRings( row.wkb, comparison.wkb.constData(), static_cast<int>( size ), sameCoordinate ) )
      return true;
  }
  OGRGeometryH givenGeometry = nullptr;
  // a simple geometry is read as it was given, unless it is to be transformed
  const bool givenRead = !comparison.transform && size > 0 && shapeOfWkb( row.wkb, static_cast<int>( size ), comparison.givenShape );
  if ( size > 0 && !givenRead )
  {
    if ( OGR_G_CreateFromWkbEx( row.wkb, nullptr, &givenGeometry, static_cast<size_t>( size ) ) != OGRERR_NONE )
      givenGeometry = nullptr;
    if ( givenGeometry && comparison.transform && OGR_G_Transform( givenGeometry, comparison.transform ) != OGRERR_NONE )
    {
      OGR_G_DestroyGeometry( givenGeometry );
      difference = QObject::tr( "%1: its geometry cannot be compared in the reference system it reads back in" ).arg( describe( row ) );
      return false;
    }
  }
  Shape &a = comparison.givenShape;
  Shape &b = comparison.storedShape;
  if ( !givenRead )
    shapeOf( givenGeometry, a );
  if ( givenGeometry )
    OGR_G_DestroyGeometry( givenGeometry );
  if ( size > 0 && a.family == Shape::None )
  {
    // what was given could not be read: it cannot have arrived
    difference = QObject::tr( "%1: its geometry was not one GDAL reads" ).arg( describe( row ) );
    return false;
  }
  // read back as a simple geometry, it is read from the WKB just made of it
  if ( !storedExported || !shapeOfWkb( comparison.wkb.constData(), comparison.wkb.size(), b ) )
    shapeOf( storedGeometry, b );
  return sameShapes( row, comparison, difference );
}

bool SkrWriteVerifier::sameShapes( const Given &row, const Comparison &comparison, QString &difference ) const
{
  using namespace SkrWriteVerifierDetail;
  const Shape &a = comparison.givenShape;
  const Shape &b = comparison.storedShape;
  if ( a.family == Shape::None || b.family == Shape::None )
  {
    if ( a.family == b.family )
      return true;
    difference = a.family == Shape::None ? QObject::tr( "%1: it reads back with a geometry (%2) it was not written with" ).arg( describe( row ), typeName( b.type ) )
                 : QObject::tr( "%1: its geometry (%2) did not arrive" ).arg( describe( row ), typeName( a.type ) );
    return false;
  }
  if ( a.family != b.family )
  {
    difference = QObject::tr( "%1: its geometry reads back as a %2 instead of a %3" ).arg( describe( row ), typeName( b.type ), typeName( a.type ) );
    return false;
  }
  if ( a.z && !b.z && !mZMayBeDropped )
  {
    difference = QObject::tr( "%1: the z values of its geometry did not arrive (it reads back as %2)" ).arg( describe( row ), typeName( b.type ) );
    return false;
  }
  if ( a.m && !b.m && !mMMayBeDropped )
  {
    difference = QObject::tr( "%1: the m values of its geometry did not arrive (it reads back as %2)" ).arg( describe( row ), typeName( b.type ) );
    return false;
  }
  if ( a.paths.size() != b.paths.size() )
  {
    difference = QObject::tr( "%1: its geometry reads back with %2 parts or rings instead of %3" ).arg( describe( row ) ).arg( b.paths.size() ).arg( a.paths.size() );
    return false;
  }
  return samePaths( row, comparison, difference );
}

bool SkrWriteVerifier::samePaths( const Given &row, const Comparison &comparison, QString &difference ) const
{
  using namespace SkrWriteVerifierDetail;
  const Shape &a = comparison.givenShape;
  const Shape &b = comparison.storedShape;
  // z and m values are compared where they read back: a value the format added must be 0
  const bool compareZ = b.z;
  const bool compareM = b.m;
  // the coordinates of point i of the one and point j of the other
  auto samePoint = [&]( int i, int j )
  {
    const double *x = a.coordinates.constData() + 4 * i;
    const double *y = b.coordinates.constData() + 4 * j;
    if ( !comparison.sameCoordinate( x[0], y[0], comparison.gridX ) || !comparison.sameCoordinate( x[1], y[1], comparison.gridY ) )
      return false;
    // a value the format adds is 0; one it holds comes back (with the precision of the format's text)
    if ( compareZ && !comparison.sameCoordinate( x[2], y[2], 0 ) )
      return false;
    if ( compareM && !comparison.sameCoordinate( x[3], y[3], 0 ) )
      return false;
    return true;
  };
  auto samePath = [&]( const Shape::Path &p, const Shape::Path &q, bool reversed )
  {
    if ( p.count != q.count )
      return false;
    for ( int k = 0; k < p.count; ++k )
    {
      if ( !samePoint( p.first + k, reversed ? q.first + q.count - 1 - k : q.first + k ) )
        return false;
    }
    return true;
  };
  QVarLengthArray<bool, 16> used( b.paths.size() );
  std::fill( used.begin(), used.end(), false );
  for ( int p = 0; p < a.paths.size(); ++p )
  {
    const Shape::Path &path = a.paths.at( p );
    int match = -1;
    // in place first, a ring in either direction; then any other part (a format may order them anew)
    if ( !used.at( p ) && ( samePath( path, b.paths.at( p ), false ) || ( path.ring && samePath( path, b.paths.at( p ), true ) ) ) )
      match = p;
    for ( int q = 0; match < 0 && q < b.paths.size(); ++q )
    {
      if ( q != p && !used.at( q ) && ( samePath( path, b.paths.at( q ), false ) || ( path.ring && samePath( path, b.paths.at( q ), true ) ) ) )
        match = q;
    }
    if ( match >= 0 )
    {
      used[match] = true;
      continue;
    }
    // the first coordinate that differs, in place, for the message
    const Shape::Path &other = b.paths.at( p );
    if ( path.count != other.count )
    {
      difference = QObject::tr( "%1: part %2 of its geometry reads back with %3 points instead of %4" ).arg( describe( row ) ).arg( p + 1 ).arg( other.count ).arg( path.count );
      return false;
    }
    for ( int k = 0; k < path.count; ++k )
    {
      if ( samePoint( path.first + k, other.first + k ) )
        continue;
      const double *x = a.coordinates.constData() + 4 * ( path.first + k );
      const double *y = b.coordinates.constData() + 4 * ( other.first + k );
      auto coordinates = []( const double * c, bool z, bool m )
      {
        QString text = number( c[0] ) + QLatin1Char( ' ' ) + number( c[1] );
        if ( z )
          text += QLatin1Char( ' ' ) + number( c[2] );
        if ( m )
          text += QLatin1Char( ' ' ) + number( c[3] );
        return text;
      };
      difference = QObject::tr( "%1: point %2 of part %3 of its geometry reads back as (%4) instead of (%5)" )
                   .arg( describe( row ) ).arg( k + 1 ).arg( p + 1 ).arg( coordinates( y, compareZ, compareM ), coordinates( x, compareZ, compareM ) );
      return false;
    }
    difference = QObject::tr( "%1: part %2 of its geometry does not read back as it was written" ).arg( describe( row ) ).arg( p + 1 );
    return false;
  }
  return true;
}

bool SkrWriteVerifier::compare( Reader &reader, Comparison &comparison, QString *difference ) const
{
  using namespace SkrWriteVerifierDetail;
  auto fail = [difference]( const QString &message )
  {
    if ( difference )
      *difference = message;
    return false;
  };

  // a format that sorts what it writes: paired by geometry
  if ( mPairing == InOrder && comparison.forms.sorted )
    return compareByGeometry( reader, comparison, difference );

  const qint64 given = mKept->count();
  QString first;
  qint64 readBack = 0;
  bool ok = true;
  // features that read back otherwise, where the comparison goes on past them (in the order given only)
  std::vector<qint64> *differing = mPairing == InOrder ? comparison.differing : nullptr;
  QStringList differences;

  // Features read back in the order given are compared with the records as they come; those
  // paired by their id through an index of the records by that key (the key, where the record
  // lies), in the order given among those of one key.
  const bool indexed = mPairing == ByFeatureId;
  std::vector<std::pair<quint64, qint64>> index;
  std::vector<bool> seen;
  Kept::Window along( Kept::ALONG );
  Kept::Window at( Kept::AT );
  Given row;
  const char *data = nullptr;
  quint32 length = 0;
  qint64 offset = 0;
  qint64 next = 0;
  auto unreadable = [&]()
  {
    return fail( QObject::tr( "the features written cannot be compared: what was kept of them cannot be read" ) );
  };
  //! The record at \a place into \a feature, read through \a window.
  auto load = [&]( qint64 place, Kept::Window & window, Given & feature )
  {
    qint64 after = 0;
    return mKept->record( place, window, data, length, after ) && feature.read( data, length );
  };
  if ( indexed )
  {
    index.reserve( static_cast<size_t>( given ) );
    for ( qint64 place = 0; place < mKept->size(); place = next )
    {
      if ( !mKept->record( place, along, data, length, next ) || !row.read( data, length ) )
        return unreadable();
      index.emplace_back( static_cast<quint64>( row.fid ), place );
    }
    std::stable_sort( index.begin(), index.end(), []( const std::pair<quint64, qint64> &a, const std::pair<quint64, qint64> &b ) { return a.first < b.first; } );
    seen.resize( index.size() );
  }
  auto range = [&index]( quint64 key )
  {
    return std::equal_range( index.begin(), index.end(), std::make_pair( key, qint64( 0 ) ),
                             []( const std::pair<quint64, qint64> &a, const std::pair<quint64, qint64> &b ) { return a.first < b.first; } );
  };

  Stored stored;
  Given other;
  while ( reader.next( stored ) )
  {
    const qint64 number = readBack++;
    qint64 paired = -1;
    if ( mPairing == ByFeatureId )
    {
      // the last given of that id
      const auto found = range( static_cast<quint64>( stored.fid ) );
      if ( found.first != found.second )
        paired = ( found.second - 1 ) - index.begin();
      if ( paired < 0 && !mOtherFeaturesAllowed )
      {
        first = QObject::tr( "feature %1 reads back, which was not written" ).arg( stored.fid );
        ok = false;
      }
      else if ( paired >= 0 && seen.at( static_cast<size_t>( paired ) ) )
      {
        first = QObject::tr( "feature %1 reads back more than once" ).arg( stored.fid );
        ok = false;
      }
      if ( ok && paired >= 0 && !load( index.at( static_cast<size_t>( paired ) ).second, at, row ) )
        return unreadable();
    }
    else if ( number < given )
    {
      // the next one given
      if ( !mKept->record( offset, along, data, length, next ) || !row.read( data, length ) )
        return unreadable();
      offset = next;
      paired = number;
    }
    if ( ok && paired >= 0 )
    {
      if ( mPairing == ByFeatureId )
        seen[static_cast<size_t>( paired )] = true;
      QString unlike;
      if ( !sameFeature( row, stored, comparison, unlike ) )
      {
        if ( differing )
        {
          differing->push_back( row.row );
          differences << unlike;
        }
        else
        {
          first = unlike;
          ok = false;
        }
      }
    }
    if ( !ok )
      break;
    if ( mPairing == InOrder && paired < 0 && !mOtherFeaturesAllowed )
    {
      // more than was given: counted to the end for the message
      while ( reader.next( stored ) )
        ++readBack;
      first = QObject::tr( "the written layer reads back with %1 features, %2 were written" ).arg( readBack ).arg( given );
      ok = false;
      break;
    }
  }
  reader.release( stored );
  const QString readError = reader.error();
  if ( !ok )
  {
    if ( differing )
      differing->clear();
    return fail( first );
  }
  if ( differing && !differing->empty() )
  {
    if ( readBack != given )
    {
      // a feature less besides: the features cannot be told apart
      differing->clear();
      return fail( differences.first() );
    }
    // those that differ, the first few said
    constexpr int SAID = 5;
    QStringList said = differences.mid( 0, SAID );
    if ( differences.size() > SAID )
      said << QObject::tr( "and %1 more" ).arg( differences.size() - SAID );
    return fail( said.join( QStringLiteral( "; " ) ) );
  }

  if ( indexed )
  {
    // the first given that did not arrive, in the order given
    Given missing;
    for ( size_t candidate = 0; candidate < index.size(); ++candidate )
    {
      if ( seen.at( candidate ) )
        continue;
      if ( !load( index.at( candidate ).second, at, other ) )
        return unreadable();
      if ( missing.row < 0 || other.row < missing.row )
      {
        missing.row = other.row;
        missing.fid = other.fid;
      }
    }
    if ( missing.row >= 0 )
    {
      return fail( notArrived( missing, readBack, given, readError ) );
    }
  }
  else if ( readBack < given )
  {
    QString message = QObject::tr( "the written layer reads back with %1 of the %2 features written" ).arg( readBack ).arg( given );
    if ( !readError.isEmpty() )
      message += QStringLiteral( " (%1)" ).arg( readError );
    return fail( message );
  }
  return true;
}

namespace SkrWriteVerifierDetail
{
  /**
   * The features given by the key of their geometry (keyOf()), for pairing with them the
   * features of a format that sorts what it writes: in buckets by the top bits of the key (a
   * few features each), in the order given within a bucket. A key is found in its bucket at
   * once, not by a search through all the keys; a feature once paired is marked, and each
   * bucket knows its first one not yet paired, so that the many features of one geometry are
   * not passed over again for each of them.
   */
  class GeometryIndex
  {
    public:
      struct Entry
      {
        quint64 key = 0;
        //! Where its record lies; -1 once it is paired.
        qint64 place = -1;
      };

      //! The features \a given (in the order given; taken): buckets of four to eight on average.
      void build( std::vector<Entry> &given )
      {
        mBits = 0;
        while ( mBits < 48 && ( static_cast<size_t>( 1 ) << ( mBits + 3 ) ) <= given.size() )
          ++mBits;
        mBuckets.assign( ( static_cast<size_t>( 1 ) << mBits ), Bucket() );
        for ( const Entry &entry : given )
          ++mBuckets[bucketOf( entry.key )].end;
        size_t start = 0;
        for ( Bucket &bucket : mBuckets )
        {
          bucket.first = start;
          start += bucket.end;
          bucket.end = bucket.first;
        }
        // in the order given within a bucket
        mEntries.resize( given.size() );
        for ( const Entry &entry : given )
          mEntries[mBuckets[bucketOf( entry.key )].end++] = entry;
        std::vector<Entry>().swap( given );
      }

      size_t bucketOf( quint64 key ) const
      {
        return mBits > 0 ? static_cast<size_t>( key >> ( 64 - mBits ) ) : 0;
      }

      //! The entries of the bucket \a bucket that may not be paired yet: from first() to end().
      size_t first( size_t bucket ) const { return mBuckets[bucket].first; }
      size_t end( size_t bucket ) const { return mBuckets[bucket].end; }

      size_t size() const { return mEntries.size(); }
      const Entry &at( size_t entry ) const { return mEntries[entry]; }

      //! Marks the entry \a entry of the bucket \a bucket paired.
      void pair( size_t entry, size_t bucket )
      {
        mEntries[entry].place = -1;
        Bucket &b = mBuckets[bucket];
        while ( b.first < b.end && mEntries[b.first].place < 0 )
          ++b.first;
      }

      //! Where the bucket \a bucket and its first entry lie, for reading them ahead of their use.
      const void *bucketAddress( size_t bucket ) const { return &mBuckets[bucket]; }
      const void *entryAddress( size_t entry ) const { return mEntries.data() + std::min( entry, mEntries.size() ); }

    private:
      struct Bucket
      {
        size_t first = 0;
        size_t end = 0;
      };
      int mBits = 0;
      std::vector<Bucket> mBuckets;
      std::vector<Entry> mEntries;
  };

  /**
   * Whether the whole number kept as \a view and field \a index of \a feature read back, a field
   * of the kind \a kind, are surely other values: both set, of the same kind (an integer or a
   * 64-bit integer of no subtype but 16 bits, which the value rule compares exactly), with other
   * bytes. Such a feature cannot be the one given, and is passed over without comparing it
   * whole (many features of one geometry, told apart by a number).
   */
  bool otherWholeNumber( const ValueView &view, OGRFeatureH feature, int index, const StoredKind &kind )
  {
    if ( view.form != ValueForm::OgrSet || !kind.known || kind.type != view.type || kind.subType != view.subType )
      return false;
    if ( ( view.type != OFTInteger && view.type != OFTInteger64 ) || ( view.subType != OFSTNone && view.subType != OFSTInt16 ) )
      return false;
    if ( !OGR_F_IsFieldSetAndNotNull( feature, index ) )
      return false;
    const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
    if ( view.type == OFTInteger )
      return view.size == sizeof raw->Integer && std::memcmp( &raw->Integer, view.data, view.size ) != 0;
    return view.size == sizeof raw->Integer64 && std::memcmp( &raw->Integer64, view.data, view.size ) != 0;
  }

  //! Asks the processor to read the memory at \a address into its cache: it is used soon.
  inline void readAhead( const void *address )
  {
#if defined( __GNUC__ ) || defined( __clang__ )
    if ( address )
      __builtin_prefetch( address );
#else
    Q_UNUSED( address )
#endif
  }
}

bool SkrWriteVerifier::compareByGeometry( Reader &reader, Comparison &comparison, QString *difference ) const
{
  using namespace SkrWriteVerifierDetail;
  auto fail = [difference]( const QString &message )
  {
    if ( difference )
      *difference = message;
    return false;
  };
  auto unreadable = [&]()
  {
    return fail( QObject::tr( "the features written cannot be compared: what was kept of them cannot be read" ) );
  };

  const qint64 given = mKept->count();
  const char *data = nullptr;
  quint32 length = 0;
  Given row;
  Given other;
  // (read through the map of the kept file, which the pairing reads at random next)
  Kept::Window at( Kept::AT );
  GeometryIndex index;
  {
    std::vector<GeometryIndex::Entry> entries;
    entries.reserve( static_cast<size_t>( given ) );
    qint64 next = 0;
    for ( qint64 place = 0; place < mKept->size(); place = next )
    {
      if ( !mKept->record( place, at, data, length, next ) || !row.readGeometry( data, length ) )
        return unreadable();
      entries.push_back( { keyOf( row.wkb, row.wkbSize ), place } );
    }
    index.build( entries );
  }
  //! The record at \a place into \a feature.
  auto load = [&]( qint64 place, Given & feature )
  {
    qint64 after = 0;
    return mKept->record( place, at, data, length, after ) && feature.read( data, length );
  };

  // The features read back arrive in an order of their own (FlatGeobuf's spatial index), and
  // each needs the record of its own: they are read a few ahead, and what each will need (its
  // bucket, its entries, its record) is asked for in turn for all of them, so that the
  // processor reads it for many at once rather than waiting for each.
  static constexpr int AHEAD = 64;
  std::vector<Stored> ahead( AHEAD );
  // what was read is let go of however the comparison ends
  struct Release
  {
    Reader &reader;
    std::vector<Stored> &stored;
    ~Release()
    {
      for ( Stored &feature : stored )
        reader.release( feature );
    }
  } release { reader, ahead };
  quint64 keys[AHEAD];
  size_t buckets[AHEAD];
  qint64 readBack = 0;
  QString first;
  QString ignored;
  bool ok = true;
  bool more = true;
  while ( ok && more )
  {
    int count = 0;
    while ( count < AHEAD && ( more = reader.next( ahead[count] ) ) )
    {
      Stored &stored = ahead[count];
      stored.wkbKnown = true;
      stored.wkb.clear();
      if ( stored.geometry && !OGR_G_IsEmpty( stored.geometry ) )
      {
        stored.wkb.resize( OGR_G_WkbSize( stored.geometry ) );
        if ( OGR_G_ExportToIsoWkb( stored.geometry, wkbNDR, reinterpret_cast<unsigned char *>( stored.wkb.data() ) ) != OGRERR_NONE )
          stored.wkbKnown = false;
      }
      keys[count] = keyOf( stored.wkb.data(), static_cast<int>( stored.wkb.size() ) );
      buckets[count] = index.bucketOf( keys[count] );
      readAhead( index.bucketAddress( buckets[count] ) );
      ++count;
    }
    for ( int i = 0; i < count; ++i )
      readAhead( index.entryAddress( index.first( buckets[i] ) ) );
    for ( int i = 0; i < count; ++i )
    {
      for ( size_t entry = index.first( buckets[i] ); entry < index.end( buckets[i] ); ++entry )
      {
        if ( index.at( entry ).key == keys[i] && index.at( entry ).place >= 0 )
        {
          // a record of a point and a few values spans two or three lines of the cache
          const char *record = mKept->address( index.at( entry ).place );
          for ( int line = 0; record && line < 3; ++line )
            readAhead( record + 64 * line );
          break;
        }
      }
    }

    for ( int i = 0; ok && i < count; ++i )
    {
      ++readBack;
      const Stored &stored = ahead[i];
      const size_t bucket = buckets[i];
      auto sameGeometry = [&stored]( const Given & feature )
      {
        return stored.wkbKnown && static_cast<size_t>( feature.wkbSize ) == stored.wkb.size()
               && ( stored.wkb.empty() || std::memcmp( feature.wkb, stored.wkb.data(), stored.wkb.size() ) == 0 );
      };
      // a candidate a whole number of which surely differs is passed over without more ado
      auto surelyOther = [&]( const Given & feature )
      {
        if ( !stored.feature || !comparison.geometryText.isEmpty() )
          return false;
        for ( int i = 0; i < feature.values.size() && i < comparison.storedFields.size() && i < comparison.storedKinds.size(); ++i )
        {
          if ( ( mFieldsChosen && !mFieldWritten.value( i ) ) || comparison.storedFields.at( i ) < 0 )
            continue;
          if ( otherWholeNumber( feature.values.at( i ), stored.feature, comparison.storedFields.at( i ), comparison.storedKinds.at( i ) ) )
            return true;
        }
        return false;
      };
      // the first feature of that geometry not yet paired that agrees, in the order given
      qint64 paired = -1;
      qint64 closest = -1;
      for ( size_t entry = index.first( bucket ); paired < 0 && entry < index.end( bucket ); ++entry )
      {
        const GeometryIndex::Entry &candidate = index.at( entry );
        if ( candidate.key != keys[i] || candidate.place < 0 )
          continue;
        if ( !load( candidate.place, row ) )
          return unreadable();
        if ( !sameGeometry( row ) )
          continue;
        if ( closest < 0 )
          closest = static_cast<qint64>( entry );
        if ( !surelyOther( row ) && sameFeature( row, stored, comparison, ignored ) )
          paired = static_cast<qint64>( entry );
      }
      if ( paired < 0 )
      {
        // none agrees: the difference to the feature it is likeliest to be says what came
        // back (one of its geometry, else one of its values, else the first not yet read)
        if ( closest < 0 )
        {
          qint64 earliest = -1;
          for ( size_t entry = 0; entry < index.size(); ++entry )
          {
            if ( index.at( entry ).place < 0 )
              continue;
            if ( !load( index.at( entry ).place, other ) )
              return unreadable();
            if ( ( earliest < 0 || other.row < earliest ) && sameFeature( other, stored, comparison, ignored, true ) )
            {
              earliest = other.row;
              closest = static_cast<qint64>( entry );
            }
          }
        }
        if ( closest >= 0 )
        {
          if ( !load( index.at( static_cast<size_t>( closest ) ).place, row ) )
            return unreadable();
          if ( sameFeature( row, stored, comparison, first ) )
            paired = closest;
        }
        else
        {
          first = QObject::tr( "a feature reads back that was not written (or not as it was written)" );
          if ( stored.geometry )
          {
            char *text = nullptr;
            if ( OGR_G_ExportToIsoWkt( stored.geometry, &text ) == OGRERR_NONE && text )
              first += QStringLiteral( ": %1" ).arg( QString::fromUtf8( text ).left( 200 ) );
            CPLFree( text );
          }
        }
        ok = paired >= 0;
      }
      if ( paired >= 0 )
        index.pair( static_cast<size_t>( paired ), index.bucketOf( index.at( static_cast<size_t>( paired ) ).key ) );
    }
  }
  const QString readError = reader.error();
  if ( !ok )
    return fail( first );

  // the first given that did not arrive, in the order given
  Given missing;
  for ( size_t entry = 0; entry < index.size(); ++entry )
  {
    if ( index.at( entry ).place < 0 )
      continue;
    if ( !load( index.at( entry ).place, other ) )
      return unreadable();
    if ( missing.row < 0 || other.row < missing.row )
    {
      missing.row = other.row;
      missing.fid = other.fid;
    }
  }
  if ( missing.row >= 0 )
  {
    return fail( notArrived( missing, readBack, given, readError ) );
  }
  return true;
}
