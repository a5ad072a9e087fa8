#include "skrwriteverifier.h"

#include "skrlocalfile.h"

#include "skrgeometry.h"
#include "skrogrconversions.h"
#include "skrsourceaccess.h"
#include "skrvalueconversion.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMultiHash>
#include <QObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextCodec>
#include <QTime>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>

namespace SkrWriteVerifierDetail
{
  //! How closely the coordinates of a format come back.
  struct Precision
  {
    //! Relative to the larger of the two coordinates.
    double relative = 0;
    //! Whatever the size of the coordinates.
    double absolute = 0;
    //! A MapInfo table: coordinates on the table's integer grid (see gridOf()).
    bool grid = false;
  };

  //! The formats that store coordinates as the doubles they are given.
  bool storesDoubles( const QString &driver )
  {
    static const QStringList sDrivers
    {
      QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ), QStringLiteral( "SpatiaLite" ), QStringLiteral( "ESRI Shapefile" ),
      QStringLiteral( "FlatGeobuf" ), QStringLiteral( "PostgreSQL" ), QStringLiteral( "Memory" ), QStringLiteral( "MEM" ),
      QStringLiteral( "OpenFileGDB" ), QStringLiteral( "FileGDB" ), QStringLiteral( "Parquet" ), QStringLiteral( "Arrow" ),
    };
    return sDrivers.contains( driver );
  }

  Precision precisionOf( const QString &driver )
  {
    Precision precision;
    if ( driver.isEmpty() || storesDoubles( driver ) )
      return precision;
    if ( driver == QLatin1String( "MapInfo File" ) )
    {
      precision.grid = true;
      return precision;
    }
    // text formats: fifteen significant digits (GeoJSON: fifteen decimals), as GDAL writes
    // them, rounding a run of nines or zeros at their end
    precision.relative = 1e-12;
    precision.absolute = 1e-15;
    return precision;
  }

  //! A geometry as its paths of coordinates: a point, a line, a ring each.
  struct Shape
  {
    enum Family
    {
      None,
      Points,
      Lines,
      Polygons,
      Mixed,
    };
    Family family = None;
    bool z = false;
    bool m = false;
    //! x, y, z, m of every point
    QVector<double> coordinates;
    struct Path
    {
      int first = 0;
      int count = 0;
      bool ring = false;
    };
    QVector<Path> paths;
    //! The geometry type, for messages.
    OGRwkbGeometryType type = wkbNone;
  };

  Shape::Family familyOf( OGRwkbGeometryType flat )
  {
    switch ( flat )
    {
      case wkbPoint:
      case wkbMultiPoint:
        return Shape::Points;
      case wkbLineString:
      case wkbMultiLineString:
      case wkbCircularString:
      case wkbCompoundCurve:
      case wkbMultiCurve:
        return Shape::Lines;
      case wkbPolygon:
      case wkbMultiPolygon:
      case wkbCurvePolygon:
      case wkbMultiSurface:
      case wkbTriangle:
      case wkbTIN:
      case wkbPolyhedralSurface:
        return Shape::Polygons;
      default:
        return Shape::Mixed;
    }
  }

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

  //! \a geometry (owned by the caller) as its paths; an empty geometry as none.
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

  //! What a format without NULL or without empty texts keeps of them (GDAL's own rule).
  enum NullRule
  {
    NullKept,          //!< NULL is NULL, an empty text an empty text
    EmptyTextAsNull,   //!< a shapefile reads an empty text back as NULL
    NullAsEmptyCell,   //!< a CSV file writes both as an empty cell
    NullAsZeroOrEmpty, //!< a MapInfo table writes NULL as 0 or an empty text
  };

  NullRule nullRuleOf( const QString &driver )
  {
    if ( driver == QLatin1String( "ESRI Shapefile" ) )
      return EmptyTextAsNull;
    if ( driver == QLatin1String( "CSV" ) )
      return NullAsEmptyCell;
    if ( driver == QLatin1String( "MapInfo File" ) )
      return NullAsZeroOrEmpty;
    return NullKept;
  }

  /**
   * The step of the coordinate grid of the MapInfo table \a tabPath, from the scales in the
   * header of its .map file; 0 where it cannot be read.
   */
  void mapInfoGrid( const QString &tabPath, double &gridX, double &gridY )
  {
    gridX = 0;
    gridY = 0;
    const QString base = tabPath.left( tabPath.length() - 4 );
    QString mapPath = base + QStringLiteral( ".map" );
    if ( !QFileInfo::exists( mapPath ) )
      mapPath = base + QStringLiteral( ".MAP" );
    QByteArray header;
    if ( !SkrLocalFile::readHead( mapPath, 0x180, header ) || header.size() < 0x180 )
      return;
    // the header block's scales from coordinates to grid units, little-endian doubles at 0x170 and 0x178
    double scales[2];
    std::memcpy( scales, header.constData() + 0x170, sizeof scales );
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian )
      return;
    if ( std::isfinite( scales[0] ) && scales[0] > 0 )
      gridX = 1 / scales[0];
    if ( std::isfinite( scales[1] ) && scales[1] > 0 )
      gridY = 1 / scales[1];
  }

  QString typeName( OGRwkbGeometryType type )
  {
    return QString::fromUtf8( OGRGeometryTypeToName( type ) );
  }

  QString number( double value )
  {
    return QString::number( value, 'g', 17 );
  }
}

//! What a comparison needs of the layer read back, made once per verify().
struct SkrWriteVerifier::Comparison
{
  SkrWriteVerifierDetail::Precision precision;
  SkrWriteVerifierDetail::NullRule nullRule = SkrWriteVerifierDetail::NullKept;
  //! The field read back of each field given; -1 when it did not read back.
  QVector<int> storedFields;
  //! The transformation of the geometries given into the reference system read back; null when they agree.
  OGRCoordinateTransformationH transform = nullptr;
  OGRSpatialReferenceH given = nullptr;
  OGRSpatialReferenceH stored = nullptr;
  //! Coordinates of a MapInfo table: its grid, when it could be read.
  double gridX = 0;
  double gridY = 0;
  SkrWriteVerifierDetail::Shape givenShape;
  SkrWriteVerifierDetail::Shape storedShape;
  //! The geometry read back as WKB.
  QByteArray wkb;

  Comparison() = default;
  Comparison( const Comparison & ) = delete;
  Comparison &operator=( const Comparison & ) = delete;
  ~Comparison()
  {
    if ( transform )
      OCTDestroyCoordinateTransformation( transform );
    if ( given )
      OSRDestroySpatialReference( given );
    if ( stored )
      OSRDestroySpatialReference( stored );
  }

  bool sameCoordinate( double a, double b, double grid ) const
  {
    if ( a == b )
      return true;
    if ( std::isnan( a ) || std::isnan( b ) )
      return std::isnan( a ) && std::isnan( b );
    double tolerance = precision.relative * std::max( std::fabs( a ), std::fabs( b ) ) + precision.absolute;
    if ( precision.grid )
      tolerance = std::max( tolerance, grid > 0 ? grid : 1e-6 * std::max( 1.0, std::max( std::fabs( a ), std::fabs( b ) ) ) );
    return std::fabs( a - b ) <= tolerance;
  }
};

//! A feature read back: by OGR, or handed over by a ReadBack.
struct SkrWriteVerifier::Stored
{
  qint64 fid = OGRNullFID;
  //! The feature OGR read; null for one a ReadBack handed over.
  OGRFeatureH feature = nullptr;
  //! The values a ReadBack handed over, by the index of its fields.
  QVector<QVariant> values;
  //! Its geometry (the feature's, or made from the WKB handed over); null for none.
  OGRGeometryH geometry = nullptr;

  QVariant value( int index, QTextCodec *codec ) const
  {
    return feature ? SkrOgrConversions::fieldValue( feature, index, codec ) : values.value( index );
  }
};

//! Reads the features back one after the other, for compare().
class SkrWriteVerifier::Reader
{
  public:
    virtual ~Reader() = default;
    //! The next feature into \a stored (released first); false at the end.
    virtual bool next( Stored &stored ) = 0;
    //! Lets go of what next() made.
    virtual void release( Stored &stored ) = 0;
    //! Why the reading ended before its end; empty when it did not.
    virtual QString error() const = 0;
};

//! The features of an OGR layer.
class SkrWriteVerifier::OgrReader : public SkrWriteVerifier::Reader
{
  public:
    explicit OgrReader( OGRLayerH layer ) : mLayer( layer ) {}
    bool next( SkrWriteVerifier::Stored &stored ) override;
    void release( SkrWriteVerifier::Stored &stored ) override;
    QString error() const override
    {
      return QString::fromUtf8( CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "" );
    }

  private:
    OGRLayerH mLayer;
};

//! The features a ReadBack hands over.
class SkrWriteVerifier::HandedReader : public SkrWriteVerifier::Reader
{
  public:
    explicit HandedReader( SkrWriteVerifier::ReadBack &readBack ) : mReadBack( readBack ) {}
    bool next( SkrWriteVerifier::Stored &stored ) override;
    void release( SkrWriteVerifier::Stored &stored ) override;
    QString error() const override { return mReadBack.error(); }

  private:
    SkrWriteVerifier::ReadBack &mReadBack;
    QByteArray mWkb;
};

bool SkrWriteVerifier::OgrReader::next( SkrWriteVerifier::Stored &stored )
{
  release( stored );
  OGRFeatureH feature = OGR_L_GetNextFeature( mLayer );
  if ( !feature )
    return false;
  stored.feature = feature;
  stored.fid = OGR_F_GetFID( feature );
  stored.geometry = OGR_F_GetGeometryRef( feature );
  return true;
}

void SkrWriteVerifier::OgrReader::release( SkrWriteVerifier::Stored &stored )
{
  if ( stored.feature )
    OGR_F_Destroy( stored.feature );
  stored.feature = nullptr;
  stored.geometry = nullptr;
}

bool SkrWriteVerifier::HandedReader::next( SkrWriteVerifier::Stored &stored )
{
  release( stored );
  qint64 fid = OGRNullFID;
  mWkb.clear();
  if ( !mReadBack.next( fid, stored.values, mWkb ) )
    return false;
  stored.fid = fid;
  if ( !mWkb.isEmpty() && ( OGR_G_CreateFromWkbEx( mWkb.constData(), nullptr, &stored.geometry, static_cast<size_t>( mWkb.size() ) ) != OGRERR_NONE ) )
    stored.geometry = nullptr;
  return true;
}

void SkrWriteVerifier::HandedReader::release( SkrWriteVerifier::Stored &stored )
{
  if ( stored.geometry )
    OGR_G_DestroyGeometry( stored.geometry );
  stored.geometry = nullptr;
}

namespace SkrWriteVerifierDetail
{
  //! What unwritten() gives: a value of a kind of its own.
  struct Unwritten
  {
  };
}

Q_DECLARE_METATYPE( SkrWriteVerifierDetail::Unwritten )

namespace SkrWriteVerifierDetail
{
  bool isUnwritten( const QVariant &value )
  {
    return value.userType() == qMetaTypeId<Unwritten>();
  }

  /**
   * \a text as the number a column of SQLite's numeric affinity keeps it as (a well-formed
   * integer or real literal, blanks around it allowed); an invalid variant when it is none.
   */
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

  //! Whether \a variant is a whole number kind.
  bool isWhole( const QVariant &variant )
  {
    switch ( variant.userType() )
    {
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Long:
      case QMetaType::ULong:
        return true;
      default:
        return false;
    }
  }

  bool isNull( const QVariant &value )
  {
    return !value.isValid() || value.isNull();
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
    return text;
  }

  //! The items of a list value as the text forms OGR gives: "(3:a,b,c)" or a JSON array (CSV); empty when it is none.
  bool listItems( const QString &text, QStringList &items )
  {
    items.clear();
    const QString trimmed = text.trimmed();
    if ( trimmed.startsWith( QLatin1Char( '[' ) ) )
    {
      const QJsonDocument document = QJsonDocument::fromJson( trimmed.toUtf8() );
      if ( !document.isArray() )
        return false;
      for ( const QJsonValue &item : document.array() )
      {
        if ( item.isString() )
          items << item.toString();
        else if ( item.isDouble() )
          items << number( item.toDouble() );
        else
          items << QString::fromUtf8( QJsonDocument( QJsonArray { item } ).toJson( QJsonDocument::Compact ) ).mid( 1 ).chopped( 1 );
      }
      return true;
    }
    if ( !trimmed.startsWith( QLatin1Char( '(' ) ) || !trimmed.endsWith( QLatin1Char( ')' ) ) )
      return false;
    const int colon = trimmed.indexOf( QLatin1Char( ':' ) );
    bool ok = false;
    const int count = trimmed.mid( 1, colon - 1 ).toInt( &ok );
    if ( colon < 0 || !ok )
      return false;
    const QString body = trimmed.mid( colon + 1, trimmed.length() - colon - 2 );
    if ( count == 0 )
      return body.isEmpty();
    items = body.split( QLatin1Char( ',' ) );
    return items.size() == count;
  }

  //! Whether the list items \a given and \a stored agree: texts as they are, numbers by the value rule.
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

  /**
   * \a text, read back from a format that reads every value as text (CSV), as a value of
   * the kind of \a given; an invalid variant when it does not read as one.
   */
  QVariant asKindOf( const QString &text, const QVariant &given )
  {
    const QString trimmed = text.trimmed();
    bool ok = false;
    if ( given.userType() == QMetaType::Bool )
    {
      if ( trimmed == QLatin1String( "1" ) || trimmed.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 )
        return true;
      if ( trimmed == QLatin1String( "0" ) || trimmed.compare( QLatin1String( "false" ), Qt::CaseInsensitive ) == 0 )
        return false;
      return QVariant();
    }
    if ( isWhole( given ) )
    {
      const qlonglong whole = trimmed.toLongLong( &ok );
      return ok ? QVariant( whole ) : QVariant();
    }
    if ( given.userType() == QMetaType::Double || given.userType() == QMetaType::Float )
    {
      const double real = trimmed.toDouble( &ok );
      return ok ? QVariant( real ) : QVariant();
    }
    if ( given.userType() == QMetaType::QDate || given.userType() == QMetaType::QTime || given.userType() == QMetaType::QDateTime )
    {
      OGRField field;
      if ( !OGRParseDate( trimmed.toUtf8().constData(), &field, 0 ) )
        return QVariant();
      const float second = field.Date.Second;
      const int wholeSecond = static_cast<int>( second );
      const int ms = std::min( 999, static_cast<int>( std::lround( ( second - wholeSecond ) * 1000 ) ) );
      const QDate date( field.Date.Year, field.Date.Month, field.Date.Day );
      const QTime time( field.Date.Hour, field.Date.Minute, wholeSecond, ms );
      if ( given.userType() == QMetaType::QDate )
        return date;
      if ( given.userType() == QMetaType::QTime )
        return time;
      if ( field.Date.TZFlag == 100 )
        return QDateTime( date, time, Qt::UTC );
      if ( field.Date.TZFlag > 1 )
        return QDateTime( date, time, Qt::OffsetFromUTC, ( field.Date.TZFlag - 100 ) * 15 * 60 );
      return QDateTime( date, time );
    }
    return QVariant();
  }

  //! Whether \a given and \a stored, one of them NULL, agree by the format's rule \a rule.
  bool sameNull( const QVariant &given, const QVariant &stored, NullRule rule )
  {
    if ( isNull( given ) == isNull( stored ) )
      return true;
    const QVariant &value = isNull( given ) ? stored : given;
    switch ( rule )
    {
      case NullKept:
        return false;
      case EmptyTextAsNull:
        return isNull( stored ) && value.userType() == QMetaType::QString && value.toString().isEmpty();
      case NullAsEmptyCell:
        return value.userType() == QMetaType::QString && value.toString().isEmpty();
      case NullAsZeroOrEmpty:
        if ( !isNull( given ) )
          return false;
        if ( value.userType() == QMetaType::QString )
          return value.toString().isEmpty();
        if ( isWhole( value ) || value.userType() == QMetaType::Double || value.userType() == QMetaType::Bool )
          return value.toDouble() == 0;
        return false;
    }
    return false;
  }

  //! Whether \a stored, read back, is \a given: by the value rule, \a whole numbers exactly.
  bool sameValue( const QVariant &given, const QVariant &stored, bool whole, NullRule rule )
  {
    if ( isNull( given ) || isNull( stored ) )
      return sameNull( given, stored, rule );
    QVariant back = stored;
    if ( stored.userType() == QMetaType::QString && given.userType() != QMetaType::QString )
    {
      back = asKindOf( stored.toString(), given );
      if ( !back.isValid() )
        return false;
    }
    if ( whole || isWhole( given ) )
    {
      // a whole number comes back exactly, whatever column holds it
      const double givenReal = given.toDouble();
      qlonglong givenWhole = given.toLongLong();
      if ( !isWhole( given ) )
      {
        if ( !std::isfinite( givenReal ) || givenReal != std::trunc( givenReal ) || std::fabs( givenReal ) >= 9.2e18 )
          return SkrValueConversion::sameValue( given, back );
        givenWhole = static_cast<qlonglong>( givenReal );
      }
      if ( isWhole( back ) )
        return back.toLongLong() == givenWhole;
      if ( back.userType() == QMetaType::Double || back.userType() == QMetaType::Float )
      {
        const double real = back.toDouble();
        return std::isfinite( real ) && std::fabs( real ) < 9.2e18 && real == std::trunc( real ) && static_cast<qlonglong>( real ) == givenWhole;
      }
      if ( back.userType() == QMetaType::Bool )
        return givenWhole == ( back.toBool() ? 1 : 0 );
    }
    return SkrValueConversion::sameValue( given, back );
  }
}

SkrWriteVerifier::SkrWriteVerifier( const QString &driverName )
  : mDriverName( driverName == QLatin1String( "SpatiaLite" ) ? QStringLiteral( "SQLite" ) : driverName )
{
}

SkrWriteVerifier::~SkrWriteVerifier() = default;

void SkrWriteVerifier::setFieldNames( const QStringList &names )
{
  mFieldNames = names;
  mWholeNumbers.resize( names.size() );
}

void SkrWriteVerifier::setWholeNumbers( int index )
{
  if ( index < 0 )
    return;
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
  return QVariant::fromValue( SkrWriteVerifierDetail::Unwritten() );
}

void SkrWriteVerifier::clear()
{
  mFids.clear();
  mValues.clear();
  mWkb.clear();
  mWkbEnds.clear();
  mGeometryUnwritten.clear();
}

void SkrWriteVerifier::addValues( qint64 fid, const QVector<QVariant> &values )
{
  mGeometryUnwritten.insert( mFids.size() );
  addFeature( fid, values, QByteArray() );
}

void SkrWriteVerifier::addFeature( OGRFeatureH feature )
{
  if ( !feature )
    return;
  const int count = OGR_F_GetFieldCount( feature );
  if ( mFids.isEmpty() && mFieldNames.size() != count )
  {
    QStringList names;
    for ( int i = 0; i < count; ++i )
      names << QString::fromUtf8( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( feature, i ) ) );
    const QVector<bool> whole = mWholeNumbers;
    setFieldNames( names );
    for ( int i = 0; i < std::min( whole.size(), mWholeNumbers.size() ); ++i )
      mWholeNumbers[i] = whole.at( i );
  }
  mFids << OGR_F_GetFID( feature );
  for ( int i = 0; i < mFieldNames.size(); ++i )
  {
    // a field the writer did not set (one the format has of its own) is not compared
    const bool written = !mFieldsChosen || mFieldsWritten.contains( i );
    mValues << ( written && i < count ? SkrOgrConversions::fieldValue( feature, i, mCodec ) : QVariant() );
  }
  OGRGeometryH geometry = OGR_F_GetGeometryRef( feature );
  if ( geometry && !OGR_G_IsEmpty( geometry ) )
  {
    const int size = OGR_G_WkbSize( geometry );
    const int start = mWkb.size();
    mWkb.resize( start + size );
    if ( OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( mWkb.data() + start ) ) != OGRERR_NONE )
      mWkb.resize( start );
  }
  mWkbEnds << mWkb.size();
}

void SkrWriteVerifier::addFeature( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb )
{
  mFids << fid;
  for ( int i = 0; i < mFieldNames.size(); ++i )
    mValues << values.value( i );
  if ( !wkb.isEmpty() )
  {
    // kept in ISO form, as read back
    OGRGeometryH geometry = nullptr;
    if ( OGR_G_CreateFromWkbEx( wkb.constData(), nullptr, &geometry, wkb.size() ) == OGRERR_NONE && geometry )
    {
      if ( !OGR_G_IsEmpty( geometry ) )
      {
        const int start = mWkb.size();
        mWkb.resize( start + OGR_G_WkbSize( geometry ) );
        if ( OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( mWkb.data() + start ) ) != OGRERR_NONE )
          mWkb.resize( start );
      }
      OGR_G_DestroyGeometry( geometry );
    }
    else
    {
      // kept as it is: it will not read back as it
      mWkb.append( wkb );
    }
  }
  mWkbEnds << mWkb.size();
}

void SkrWriteVerifier::addFeature( qint64 fid, const QVector<QVariant> &values, const SkrGeometry *geometry )
{
  if ( !geometry || geometry->isNull() || !geometry->asWkb() || geometry->wkbSize() == 0 )
  {
    addFeature( fid, values, QByteArray() );
    return;
  }
  addFeature( fid, values, QByteArray::fromRawData( reinterpret_cast<const char *>( geometry->asWkb() ), static_cast<int>( geometry->wkbSize() ) ) );
}

QString SkrWriteVerifier::describe( int row ) const
{
  const qint64 fid = mFids.value( row, OGRNullFID );
  if ( fid != OGRNullFID && mPairing == ByFeatureId )
    return QObject::tr( "feature %1" ).arg( fid );
  return QObject::tr( "feature %1 (number %2 written)" ).arg( fid == OGRNullFID ? QStringLiteral( "without id" ) : QString::number( fid ) ).arg( row + 1 );
}

bool SkrWriteVerifier::sameFeature( int row, const Stored &stored, Comparison &comparison, QString &difference, bool valuesOnly ) const
{
  using namespace SkrWriteVerifierDetail;
  // the values
  const int fieldCount = mFieldNames.size();
  const int base = row * fieldCount;
  for ( int i = 0; i < fieldCount; ++i )
  {
    if ( mFieldsChosen && !mFieldsWritten.contains( i ) )
      continue;
    const QVariant &written = mValues.at( base + i );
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
      same = sameValue( given, back, mWholeNumbers.value( i ), comparison.nullRule );
    if ( !same )
    {
      difference = QObject::tr( "%1: field %2 holds %3 instead of %4" ).arg( describe( row ), mFieldNames.at( i ), shown( back ), shown( written ) );
      return false;
    }
  }

  if ( valuesOnly || mGeometryUnwritten.contains( row ) )
    return true;

  // the geometry: read back as the very bytes it was given (a binary format), it is the same
  const qint64 start = row == 0 ? 0 : mWkbEnds.at( row - 1 );
  const qint64 size = mWkbEnds.at( row ) - start;
  OGRGeometryH storedGeometry = stored.geometry;
  if ( !comparison.transform && size > 0 && storedGeometry && OGR_G_WkbSize( storedGeometry ) == size )
  {
    comparison.wkb.resize( static_cast<int>( size ) );
    if ( OGR_G_ExportToIsoWkb( storedGeometry, wkbNDR, reinterpret_cast<unsigned char *>( comparison.wkb.data() ) ) == OGRERR_NONE
         && std::memcmp( comparison.wkb.constData(), mWkb.constData() + start, static_cast<size_t>( size ) ) == 0 )
      return true;
  }
  OGRGeometryH givenGeometry = nullptr;
  if ( size > 0 )
  {
    if ( OGR_G_CreateFromWkbEx( mWkb.constData() + start, nullptr, &givenGeometry, static_cast<size_t>( size ) ) != OGRERR_NONE )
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
  shapeOf( givenGeometry, a );
  if ( givenGeometry )
    OGR_G_DestroyGeometry( givenGeometry );
  if ( size > 0 && a.family == Shape::None )
  {
    // what was given could not be read: it cannot have arrived
    difference = QObject::tr( "%1: its geometry was not one GDAL reads" ).arg( describe( row ) );
    return false;
  }
  shapeOf( storedGeometry, b );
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
  QVector<bool> used( b.paths.size() );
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

bool SkrWriteVerifier::verify( const QString &path, const QString &layerName, QString *difference ) const
{
  auto fail = [difference]( const QString &message )
  {
    if ( difference )
      *difference = message;
    return false;
  };
  const QByteArray name = QFile::encodeName( path );
  const SkrSourceAccess::Confinement confinement( name, QString() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  CPLErrorReset();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  // read as GDAL reads the file back for anyone: with the driver it picks (KML files: the one
  // that reads what KML keeps beside the name and description)
  GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  const QString openError = QString::fromUtf8( CPLGetLastErrorMsg() );
  CPLPopErrorHandler();
  if ( !dataset )
    return fail( QObject::tr( "the written file does not read back: %1" ).arg( openError.isEmpty() ? QObject::tr( "it does not open" ) : openError ) );
  OGRLayerH layer = layerName.isEmpty() ? nullptr : GDALDatasetGetLayerByName( dataset, layerName.toUtf8().constData() );
  const int layers = GDALDatasetGetLayerCount( dataset );
  if ( !layer && ( layerName.isEmpty() || layers == 1 ) && layers > 0 )
    layer = GDALDatasetGetLayer( dataset, 0 );
  for ( int i = 0; !layer && i < layers; ++i )
  {
    // a format that names its layers itself (GPX: waypoints, routes, tracks...): the one that holds features
    OGRLayerH candidate = GDALDatasetGetLayer( dataset, i );
    if ( OGR_L_GetFeatureCount( candidate, TRUE ) > 0 )
      layer = candidate;
  }
  bool ok = false;
  if ( !layer )
  {
    // a table of no features and no fields may leave nothing to read back (a GeoJSON file of no features)
    ok = mFids.isEmpty() || fail( QObject::tr( "the written file has no layer %1" ).arg( layerName ) );
  }
  else
  {
    // a MapInfo table keeps its coordinates on an integer grid, which its .map file gives
    double gridX = 0;
    double gridY = 0;
    if ( mDriverName == QLatin1String( "MapInfo File" ) && path.endsWith( QLatin1String( ".tab" ), Qt::CaseInsensitive ) )
      SkrWriteVerifierDetail::mapInfoGrid( path, gridX, gridY );
    ok = compare( layer, difference, gridX, gridY );
  }
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALClose( dataset );
  CPLPopErrorHandler();
  return ok;
}

bool SkrWriteVerifier::verify( OGRLayerH layer, QString *difference ) const
{
  return compare( layer, difference, 0, 0 );
}

void SkrWriteVerifier::ReadBackList::add( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb )
{
  mFids << fid;
  mValues << values;
  mWkb << wkb;
}

bool SkrWriteVerifier::ReadBackList::next( qint64 &fid, QVector<QVariant> &values, QByteArray &wkb )
{
  if ( mNext >= mFids.size() )
    return false;
  fid = mFids.at( mNext );
  values = mValues.at( mNext );
  wkb = mWkb.at( mNext );
  ++mNext;
  return true;
}

bool SkrWriteVerifier::verify( ReadBack &readBack, QString *difference ) const
{
  Comparison comparison;
  comparison.precision = SkrWriteVerifierDetail::precisionOf( mDriverName );
  comparison.nullRule = SkrWriteVerifierDetail::nullRuleOf( mDriverName );
  const QStringList names = readBack.fieldNames();
  comparison.storedFields.reserve( mFieldNames.size() );
  for ( const QString &fieldName : mFieldNames )
    comparison.storedFields << names.indexOf( fieldName );
  HandedReader reader( readBack );
  return compare( reader, comparison, difference );
}

bool SkrWriteVerifier::compare( OGRLayerH layer, QString *difference, double gridX, double gridY ) const
{
  using namespace SkrWriteVerifierDetail;
  if ( !layer )
  {
    if ( difference )
      *difference = QObject::tr( "the written layer does not read back" );
    return false;
  }

  Comparison comparison;
  comparison.precision = precisionOf( mDriverName );
  comparison.nullRule = nullRuleOf( mDriverName );
  comparison.gridX = gridX;
  comparison.gridY = gridY;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  comparison.storedFields.reserve( mFieldNames.size() );
  for ( const QString &fieldName : mFieldNames )
    comparison.storedFields << OGR_FD_GetFieldIndex( defn, fieldName.toUtf8().constData() );

  // the geometries given are compared in the reference system the layer reads back in
  OGRSpatialReferenceH storedSrs = OGR_L_GetSpatialRef( layer );
  if ( !mSrsWkt.isEmpty() && storedSrs )
  {
    comparison.given = OSRNewSpatialReference( nullptr );
    comparison.stored = OSRClone( storedSrs );
    OSRSetAxisMappingStrategy( comparison.stored, OAMS_TRADITIONAL_GIS_ORDER );
    if ( OSRSetFromUserInput( comparison.given, mSrsWkt.toUtf8().constData() ) == OGRERR_NONE )
    {
      OSRSetAxisMappingStrategy( comparison.given, OAMS_TRADITIONAL_GIS_ORDER );
      if ( !OSRIsSame( comparison.given, comparison.stored ) )
      {
        CPLPushErrorHandler( CPLQuietErrorHandler );
        comparison.transform = OCTNewCoordinateTransformation( comparison.given, comparison.stored );
        CPLPopErrorHandler();
        if ( comparison.transform )
        {
          // GDAL transformed them as it wrote them, and wrote them as text
          comparison.precision.relative = std::max( comparison.precision.relative, 1e-11 );
          comparison.precision.absolute = std::max( comparison.precision.absolute, 1e-9 );
        }
      }
    }
  }

  OGR_L_ResetReading( layer );
  CPLPushErrorHandler( CPLQuietErrorHandler );
  OgrReader reader( layer );
  const bool ok = compare( reader, comparison, difference );
  CPLPopErrorHandler();
  OGR_L_ResetReading( layer );
  return ok;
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

  const int given = mFids.size();
  QString first;
  qint64 readBack = 0;
  bool ok = true;

  const bool sorted = mPairing == InOrder && mDriverName == QLatin1String( "FlatGeobuf" );
  QHash<qint64, int> byId;
  QMultiHash<QByteArray, int> byGeometry;
  QVector<bool> seen;
  if ( mPairing == ByFeatureId || sorted )
  {
    seen.resize( given );
    for ( int row = 0; row < given; ++row )
    {
      if ( mPairing == ByFeatureId )
        byId.insert( mFids.at( row ), row );
      else
      {
        const qint64 start = row == 0 ? 0 : mWkbEnds.at( row - 1 );
        byGeometry.insert( mWkb.mid( static_cast<int>( start ), static_cast<int>( mWkbEnds.at( row ) - start ) ), row );
      }
    }
  }
  QByteArray wkb;
  Stored stored;
  while ( reader.next( stored ) )
  {
    const qint64 index = readBack++;
    int row = -1;
    if ( mPairing == ByFeatureId )
    {
      row = byId.value( stored.fid, -1 );
      if ( row < 0 && !mOtherFeaturesAllowed )
      {
        first = QObject::tr( "feature %1 reads back, which was not written" ).arg( stored.fid );
        ok = false;
      }
      else if ( row >= 0 && seen.at( row ) )
      {
        first = QObject::tr( "feature %1 reads back more than once" ).arg( stored.fid );
        ok = false;
      }
    }
    else if ( sorted )
    {
      // paired by its geometry: the first feature of that geometry not yet paired that agrees
      OGRGeometryH geometry = stored.geometry;
      wkb.clear();
      if ( geometry && !OGR_G_IsEmpty( geometry ) )
      {
        wkb.resize( OGR_G_WkbSize( geometry ) );
        OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( wkb.data() ) );
      }
      QString ignored;
      for ( auto it = byGeometry.constFind( wkb ); it != byGeometry.constEnd() && it.key() == wkb; ++it )
      {
        if ( !seen.at( it.value() ) && sameFeature( it.value(), stored, comparison, ignored ) )
        {
          row = it.value();
          break;
        }
      }
      if ( row < 0 )
      {
        // none agrees: the difference to the feature it is likeliest to be says what came
        // back (one of its geometry, else one of its values, else the first not yet read)
        int closest = -1;
        for ( auto it = byGeometry.constFind( wkb ); closest < 0 && it != byGeometry.constEnd() && it.key() == wkb; ++it )
        {
          if ( !seen.at( it.value() ) )
            closest = it.value();
        }
        QString ignored;
        for ( int other = 0; closest < 0 && other < given; ++other )
        {
          if ( !seen.at( other ) && sameFeature( other, stored, comparison, ignored, true ) )
            closest = other;
        }
        if ( closest >= 0 )
        {
          if ( sameFeature( closest, stored, comparison, first ) )
            row = closest;
        }
        else
        {
          first = QObject::tr( "a feature reads back that was not written (or not as it was written)" );
          if ( geometry )
          {
            char *text = nullptr;
            if ( OGR_G_ExportToIsoWkt( geometry, &text ) == OGRERR_NONE && text )
              first += QStringLiteral( ": %1" ).arg( QString::fromUtf8( text ).left( 200 ) );
            CPLFree( text );
          }
        }
        ok = row >= 0;
      }
      if ( row >= 0 )
        seen[row] = true;
      if ( !ok )
        break;
      continue;
    }
    else
    {
      row = index < given ? static_cast<int>( index ) : -1;
    }
    if ( ok && row >= 0 )
    {
      if ( mPairing == ByFeatureId )
        seen[row] = true;
      if ( !sameFeature( row, stored, comparison, first ) )
        ok = false;
    }
    if ( !ok )
      break;
    if ( mPairing == InOrder && row < 0 && !mOtherFeaturesAllowed )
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
    return fail( first );

  if ( !seen.isEmpty() )
  {
    for ( int row = 0; row < given; ++row )
    {
      if ( !seen.at( row ) )
      {
        QString message = QObject::tr( "%1 did not arrive: the written layer reads back with %2 of the %3 features written" ).arg( describe( row ) ).arg( readBack ).arg( given );
        if ( !readError.isEmpty() )
          message += QStringLiteral( " (%1)" ).arg( readError );
        return fail( message );
      }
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
