#include "skrwriteverifier.h"

#include "skrcsvreader.h"
#include "skrgeojsonreader.h"
#include "skrlocalfile.h"

#include "skrgeometry.h"
#include "skrogrconversions.h"
#include "skrsourceaccess.h"
#include "skrvalueconversion.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextCodec>
#include <QTime>
#include <QVarLengthArray>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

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

  //! How a format keeps coordinates.
  enum class Coordinates : quint8
  {
    Doubles, //!< the doubles given (binary formats, databases)
    Text,    //!< fifteen significant digits (GeoJSON: fifteen decimals), as GDAL writes them
    Grid,    //!< on the table's integer grid (MapInfo, see mapInfoGrid())
  };

  //! What a format without NULL or without empty texts keeps of them (GDAL's own rule).
  enum NullRule
  {
    NullKept,          //!< NULL is NULL, an empty text an empty text
    EmptyTextAsNull,   //!< a shapefile reads an empty text back as NULL
    NullAsEmptyCell,   //!< a CSV file writes both as an empty cell
    NullAsZeroOrEmpty, //!< a MapInfo table writes NULL as 0 or an empty text
    EmptyTextRefused,  //!< reads an empty text back as NULL: a writer refuses one as it is given (SkrWriteVerifier::cannotHold())
  };

  //! How a format reads back texts, dates and times.
  enum class Reading : quint8
  {
    AsWritten,      //!< as they were written (a CSV file: every value as text, read as the kind given)
    DatesAsStrings, //!< it types texts that read like dates when it reads: read back with DATE_AS_STRING=YES, as written
    TextsTyped,     //!< it types texts that read like dates and times, with no way to read them as written: a text agrees with the value it reads as
    DateAsDateTime, //!< it has no date type: a date reads back as that day's midnight
  };

  //! A column the driver writes from something else than the value given.
  enum class Derived : quint8
  {
    None,
    GeometryText, //!< the text of the geometry (a CSV file's WKT column, the column its .csvt types WKT), written from the geometry
  };

  /**
   * The forms each format keeps what it was given in, beside the value given: a comparison
   * accepts the value in the format's own form, and only it (what is read back must still be
   * that value). A format not listed keeps coordinates as text and everything else as given.
   */
  struct FormatForms
  {
    const char *driver;
    Coordinates coordinates;
    NullRule nulls;
    Reading reading;
    Derived derived;
    //! Whether it orders the features itself (FlatGeobuf's spatial index): they are paired by their geometry.
    bool sorted;
  };

  // clang-format off
  const FormatForms FORMAT_FORMS[] =
  {
    // driver           coordinates           NULL and empty text  dates, times, texts read     derived column          order
    { "GPKG",           Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "SQLite",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "SpatiaLite",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "PostgreSQL",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "Memory",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "MEM",            Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "Parquet",        Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "Arrow",          Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false },
    { "ESRI Shapefile", Coordinates::Doubles, EmptyTextAsNull,     Reading::AsWritten,          Derived::None,          false },
    { "FlatGeobuf",     Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          true  },
    { "OpenFileGDB",    Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false },
    { "FileGDB",        Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false },
    { "MapInfo File",   Coordinates::Grid,    NullAsZeroOrEmpty,   Reading::AsWritten,          Derived::None,          false },
    { "CSV",            Coordinates::Text,    NullAsEmptyCell,     Reading::AsWritten,          Derived::GeometryText,  false },
    { "GeoJSON",        Coordinates::Text,    NullKept,            Reading::DatesAsStrings,     Derived::None,          false },
    { "GeoJSONSeq",     Coordinates::Text,    NullKept,            Reading::TextsTyped,         Derived::None,          false },
    { "GML",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false },
    { "LIBKML",         Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false },
    { "ODS",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false },
  };
  // clang-format on

  //! The forms of the format of the OGR driver \a driver; no driver: the values given, as they are.
  const FormatForms &formsOf( const QString &driver )
  {
    static const FormatForms sGiven { "", Coordinates::Doubles, NullKept, Reading::AsWritten, Derived::None, false };
    static const FormatForms sText { "", Coordinates::Text, NullKept, Reading::AsWritten, Derived::None, false };
    if ( driver.isEmpty() )
      return sGiven;
    for ( const FormatForms &forms : FORMAT_FORMS )
    {
      if ( driver == QLatin1String( forms.driver ) )
        return forms;
    }
    return sText;
  }

  Precision precisionOf( const FormatForms &forms )
  {
    Precision precision;
    switch ( forms.coordinates )
    {
      case Coordinates::Doubles:
        break;
      case Coordinates::Grid:
        precision.grid = true;
        break;
      case Coordinates::Text:
        // as GDAL writes them, rounding a run of nines or zeros at their end
        precision.relative = 1e-12;
        precision.absolute = 1e-15;
        break;
    }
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

  /*
   * What the verifier keeps of the features given: a record each (see SkrWriteVerifier::Kept),
   * and in it each value in one of these forms, with its payload.
   */

  //! How a value given is kept.
  enum class ValueForm : quint8
  {
    Absent,    //!< a field the writer does not set: an invalid variant
    Unwritten, //!< SkrWriteVerifier::unwritten()
    OgrNull,   //!< a field of an OGR feature, null or unset: the null of its kind
    OgrSet,    //!< a field of an OGR feature: its raw value (OGRField) as bytes
    Variant,   //!< a variant (VariantTag)
  };

  //! The kinds of variants kept in a form of their own; any other goes through QDataStream.
  enum VariantTag : quint8
  {
    VInvalid,
    VNull, //!< the null of a kind (its type id)
    VInt,
    VUInt,
    VLongLong,
    VULongLong,
    VDouble,
    VBool,
    VString,
    VByteArray,
    VDate,
    VStream,
  };

  //! A value of a record: its form, its OGR type and subtype (or its VariantTag), its payload.
  struct ValueView
  {
    ValueForm form = ValueForm::Absent;
    quint8 type = 0;
    quint8 subType = 0;
    const char *data = nullptr;
    quint32 size = 0;
  };

  template <typename T> T readAs( const char *data )
  {
    T value;
    std::memcpy( &value, data, sizeof( T ) );
    return value;
  }

  /*
   * The numbers of a record's frame (its number, its id, the sizes of its geometry and of its
   * values, how many values) are written in as few bytes as they need: seven bits a byte, the
   * lowest first, the top bit set on all but the last. Most take one byte.
   */

  //! How many bytes \a value takes.
  inline size_t varintSize( quint64 value )
  {
    size_t size = 1;
    for ( ; value >= 0x80; value >>= 7 )
      ++size;
    return size;
  }

  //! Writes \a value at \a to; where it ends.
  inline char *putVarint( char *to, quint64 value )
  {
    for ( ; value >= 0x80; value >>= 7 )
      *to++ = static_cast<char>( ( value & 0x7f ) | 0x80 );
    *to++ = static_cast<char>( value );
    return to;
  }

  //! Reads a number at \a at (moved past it), not beyond \a end; false when there is none.
  inline bool getVarint( const char *&at, const char *end, quint64 &value )
  {
    value = 0;
    for ( int shift = 0; shift < 64 && at < end; shift += 7 )
    {
      const quint8 byte = static_cast<quint8>( *at++ );
      value |= static_cast<quint64>( byte & 0x7f ) << shift;
      if ( !( byte & 0x80 ) )
        return true;
    }
    return false;
  }

  //! A feature's id as it is kept: its difference to the feature's number (the same mostly), small either way.
  inline quint64 idKept( qint64 fid, qint64 row )
  {
    const qint64 difference = static_cast<qint64>( static_cast<quint64>( fid ) - static_cast<quint64>( row ) );
    return ( static_cast<quint64>( difference ) << 1 ) ^ static_cast<quint64>( difference >> 63 );
  }

  inline qint64 idOf( quint64 kept, qint64 row )
  {
    const qint64 difference = static_cast<qint64>( kept >> 1 ) ^ -static_cast<qint64>( kept & 1 );
    return static_cast<qint64>( static_cast<quint64>( row ) + static_cast<quint64>( difference ) );
  }

  //! A variant kept as \a view (form Variant).
  QVariant variantOf( const ValueView &view )
  {
    switch ( view.type )
    {
      case VInvalid:
        return QVariant();
      case VNull:
        return QVariant( static_cast<QVariant::Type>( readAs<quint32>( view.data ) ) );
      case VInt:
        return readAs<qint32>( view.data );
      case VUInt:
        return readAs<quint32>( view.data );
      case VLongLong:
        return readAs<qint64>( view.data );
      case VULongLong:
        return readAs<quint64>( view.data );
      case VDouble:
        return readAs<double>( view.data );
      case VBool:
        return view.data[0] != 0;
      case VString:
      {
        // UTF-16 as it was: copied, for the record may not be aligned for it
        QString text( static_cast<int>( view.size / 2 ), Qt::Uninitialized );
        std::memcpy( text.data(), view.data, view.size );
        return text;
      }
      case VByteArray:
        return QByteArray( view.data, static_cast<int>( view.size ) );
      case VDate:
        return QDate::fromJulianDay( readAs<qint64>( view.data ) );
      case VStream:
      default:
      {
        QVariant value;
        QDataStream stream( QByteArray::fromRawData( view.data, static_cast<int>( view.size ) ) );
        stream.setVersion( QDataStream::Qt_5_15 );
        stream >> value;
        return value;
      }
    }
  }

  /**
   * Turns kept OGR values back into the variants SkrOgrConversions::fieldValue() makes of
   * them: through a feature of its own with a field of each kind met, so that they are read
   * exactly as a feature's field is.
   */
  class Scratch
  {
    public:
      Scratch() = default;
      Scratch( const Scratch & ) = delete;
      Scratch &operator=( const Scratch & ) = delete;
      ~Scratch()
      {
        if ( mFeature )
          OGR_F_Destroy( mFeature );
        if ( mDefn )
          OGR_FD_Release( mDefn );
      }

      //! The variant the OGR value \a view (form OgrNull or OgrSet) reads as, its texts through \a codec (null: UTF-8).
      QVariant value( const ValueView &view, QTextCodec *codec )
      {
        const OGRFieldType type = static_cast<OGRFieldType>( view.type );
        const OGRFieldSubType subType = static_cast<OGRFieldSubType>( view.subType );
        if ( view.form == ValueForm::OgrNull )
          return QVariant( SkrOgrConversions::variantTypeFromOgr( type, subType ) );
        const int index = fieldFor( type, subType );
        OGRField field;
        std::memset( &field, 0, sizeof field );
        // lists are copied to memory aligned for their items
        std::vector<int> integers;
        std::vector<GIntBig> bigs;
        std::vector<double> reals;
        std::vector<char *> texts;
        switch ( type )
        {
          case OFTInteger:
            field.Integer = readAs<int>( view.data );
            break;
          case OFTInteger64:
            field.Integer64 = readAs<GIntBig>( view.data );
            break;
          case OFTReal:
            field.Real = readAs<double>( view.data );
            break;
          case OFTDate:
          case OFTTime:
          case OFTDateTime:
            std::memcpy( &field.Date, view.data, sizeof field.Date );
            break;
          case OFTBinary:
            field.Binary.nCount = static_cast<int>( view.size );
            field.Binary.paData = reinterpret_cast<GByte *>( const_cast<char *>( view.data ) );
            break;
          case OFTIntegerList:
            integers.resize( view.size / sizeof( int ) );
            std::memcpy( integers.data(), view.data, integers.size() * sizeof( int ) );
            field.IntegerList.nCount = static_cast<int>( integers.size() );
            field.IntegerList.paList = integers.data();
            break;
          case OFTInteger64List:
            bigs.resize( view.size / sizeof( GIntBig ) );
            std::memcpy( bigs.data(), view.data, bigs.size() * sizeof( GIntBig ) );
            field.Integer64List.nCount = static_cast<int>( bigs.size() );
            field.Integer64List.paList = bigs.data();
            break;
          case OFTRealList:
            reals.resize( view.size / sizeof( double ) );
            std::memcpy( reals.data(), view.data, reals.size() * sizeof( double ) );
            field.RealList.nCount = static_cast<int>( reals.size() );
            field.RealList.paList = reals.data();
            break;
          case OFTStringList:
            // NUL-terminated items one after the other
            for ( quint32 at = 0; at < view.size; at += static_cast<quint32>( std::strlen( view.data + at ) ) + 1 )
              texts.push_back( const_cast<char *>( view.data + at ) );
            field.StringList.nCount = static_cast<int>( texts.size() );
            texts.push_back( nullptr );
            field.StringList.paList = texts.data();
            break;
          case OFTString:
          default:
            field.String = const_cast<char *>( view.data );
            break;
        }
        // the feature copies what it is given
        OGR_F_SetFieldRaw( mFeature, index, &field );
        return SkrOgrConversions::fieldValue( mFeature, index, codec );
      }

    private:
      //! The field of the scratch feature of \a type and \a subType, made when first needed.
      int fieldFor( OGRFieldType type, OGRFieldSubType subType )
      {
        const int key = static_cast<int>( type ) << 8 | static_cast<int>( subType );
        const auto found = mFields.constFind( key );
        if ( found != mFields.constEnd() )
          return found.value();
        if ( !mDefn )
        {
          mDefn = OGR_FD_Create( "kept" );
          OGR_FD_Reference( mDefn );
        }
        // a feature has the fields of its definition when it is made: it is made anew
        if ( mFeature )
          OGR_F_Destroy( mFeature );
        OGRFieldDefnH field = OGR_Fld_Create( QByteArray::number( key ).constData(), type );
        OGR_Fld_SetSubType( field, subType );
        OGR_FD_AddFieldDefn( mDefn, field );
        OGR_Fld_Destroy( field );
        mFeature = OGR_F_Create( mDefn );
        const int index = OGR_FD_GetFieldCount( mDefn ) - 1;
        mFields.insert( key, index );
        return index;
      }

      OGRFeatureDefnH mDefn = nullptr;
      OGRFeatureH mFeature = nullptr;
      QHash<int, int> mFields;
  };

  //! The type and subtype of a field of the layer read back, looked up once for the layer.
  struct StoredKind
  {
    bool known = false;
    quint8 type = 0;
    quint8 subType = 0;
  };

  //! The kind of the field \a index of the layer \a defn read back (not known for none).
  StoredKind storedKindOf( OGRFeatureDefnH defn, int index )
  {
    StoredKind kind;
    OGRFieldDefnH field = defn && index >= 0 ? OGR_FD_GetFieldDefn( defn, index ) : nullptr;
    if ( field )
    {
      kind.known = true;
      kind.type = static_cast<quint8>( OGR_Fld_GetType( field ) );
      kind.subType = static_cast<quint8>( OGR_Fld_GetSubType( field ) );
    }
    return kind;
  }

  //! Whether field \a index of \a feature is set and not NULL, with its raw value in \a raw (see below).
  bool rawValueSet( OGRFeatureH feature, int index, const OGRField *&raw );

  /**
   * Whether field \a index of the OGR feature \a feature read back, a field of the kind \a kind,
   * holds the very value \a view kept: of the same kind, null alike or with the same bytes.
   * Such a value reads as the same variant as the one given, which the value rule takes as the same.
   */
  bool sameAsKept( const ValueView &view, OGRFeatureH feature, int index, const StoredKind &kind )
  {
    if ( view.form != ValueForm::OgrNull && view.form != ValueForm::OgrSet )
      return false;
    if ( !kind.known || kind.type != view.type || kind.subType != view.subType )
      return false;
    const OGRField *raw = nullptr;
    const bool storedNull = !rawValueSet( feature, index, raw );
    if ( view.form == ValueForm::OgrNull || storedNull )
      return view.form == ValueForm::OgrNull && storedNull;
    auto sameBytes = [&view]( const void *bytes, size_t size )
    {
      return view.size == size && ( size == 0 || std::memcmp( bytes, view.data, size ) == 0 );
    };
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
        return sameBytes( &raw->Integer, sizeof raw->Integer );
      case OFTInteger64:
        return sameBytes( &raw->Integer64, sizeof raw->Integer64 );
      case OFTReal:
        return !std::isnan( raw->Real ) && sameBytes( &raw->Real, sizeof raw->Real );
      case OFTDate:
      case OFTTime:
      case OFTDateTime:
      {
        if ( view.size != sizeof raw->Date )
          return false;
        decltype( raw->Date ) kept;
        std::memcpy( &kept, view.data, sizeof kept );
        return kept.Year == raw->Date.Year && kept.Month == raw->Date.Month && kept.Day == raw->Date.Day && kept.Hour == raw->Date.Hour
               && kept.Minute == raw->Date.Minute && kept.TZFlag == raw->Date.TZFlag && kept.Second == raw->Date.Second;
      }
      case OFTString:
        return raw->String && sameBytes( raw->String, std::strlen( raw->String ) + 1 );
      case OFTBinary:
        return raw->Binary.nCount >= 0 && sameBytes( raw->Binary.paData, static_cast<size_t>( raw->Binary.nCount ) );
      case OFTIntegerList:
        return raw->IntegerList.nCount >= 0 && sameBytes( raw->IntegerList.paList, raw->IntegerList.nCount * sizeof( int ) );
      case OFTInteger64List:
        return raw->Integer64List.nCount >= 0 && sameBytes( raw->Integer64List.paList, raw->Integer64List.nCount * sizeof( GIntBig ) );
      case OFTRealList:
        return raw->RealList.nCount >= 0 && sameBytes( raw->RealList.paList, raw->RealList.nCount * sizeof( double ) );
      case OFTStringList:
      {
        quint32 at = 0;
        for ( int i = 0; i < raw->StringList.nCount; ++i )
        {
          const char *item = raw->StringList.paList[i];
          const size_t size = std::strlen( item ) + 1;
          if ( at + size > view.size || std::memcmp( item, view.data + at, size ) != 0 )
            return false;
          at += static_cast<quint32>( size );
        }
        return at == view.size;
      }
      default:
        return false;
    }
  }

  /**
   * Whether the date kept as \a view reads back from the field \a index of \a feature, of the
   * kind \a kind, as that day's midnight, local or at UTC, in a format without a date type
   * (Reading::DateAsDateTime): sameInFormatForm()'s rule on the raw values, which spares
   * turning each into a local date and time (the system's time zone looked up for every value).
   */
  bool dateKeptAsMidnight( const ValueView &view, OGRFeatureH feature, int index, const StoredKind &kind )
  {
    if ( view.form != ValueForm::OgrSet || view.type != OFTDate || view.size != sizeof( OGRField::Date ) )
      return false;
    if ( !kind.known || kind.type != OFTDateTime || !OGR_F_IsFieldSetAndNotNull( feature, index ) )
      return false;
    const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
    decltype( raw->Date ) kept;
    std::memcpy( &kept, view.data, sizeof kept );
    // no offset but none (unknown, local) or UTC's: another one is another instant
    const bool atUtc = raw->Date.TZFlag <= 1 || raw->Date.TZFlag == 100;
    return atUtc && kept.Year == raw->Date.Year && kept.Month == raw->Date.Month && kept.Day == raw->Date.Day
           && raw->Date.Hour == 0 && raw->Date.Minute == 0 && raw->Date.Second == 0.0f;
  }
}

namespace SkrWriteVerifierDetail
{
  /*
   * What a text format (CSV) reads back as text, compared on the bytes read: a value kept as
   * OGR's own (a whole number, a decimal number, a date) is the same when the text read back
   * is, in the form GDAL writes it, exactly that value. The value rule asks no more of it, so
   * such a value needs no variant of either side; any other text goes on to the value rule.
   */

  /**
   * Lets the layer \a layer of a data set read back leave out the fields of none of the names
   * \a names (as the layer finds them: a CSV file's column of the geometry's text): nothing is
   * compared with them. A driver that does not leave fields out reads them all the same.
   */
  void leaveOutUncompared( OGRLayerH layer, const QStringList &names )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    const int count = OGR_FD_GetFieldCount( defn );
    QVector<bool> compared( count );
    for ( const QString &name : names )
    {
      const int index = OGR_FD_GetFieldIndex( defn, name.toUtf8().constData() );
      if ( index >= 0 && index < count )
        compared[index] = true;
    }
    QList<QByteArray> left;
    for ( int i = 0; i < count; ++i )
    {
      if ( !compared.at( i ) )
        left << QByteArray( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ) );
    }
    if ( left.isEmpty() )
      return;
    std::vector<const char *> list;
    for ( const QByteArray &name : qAsConst( left ) )
      list.push_back( name.constData() );
    list.push_back( nullptr );
    OGR_L_SetIgnoredFields( layer, const_cast<const char **>( list.data() ) );
  }

  /**
   * Whether field \a index (one of its definition's fields) of the OGR feature \a feature
   * holds a value, neither unset nor NULL, as OGR_F_IsFieldSetAndNotNull() says, read on the
   * raw value, which \a raw is set to.
   */
  bool rawValueSet( OGRFeatureH feature, int index, const OGRField *&raw )
  {
    raw = OGR_F_GetRawFieldRef( feature, index );
    // OGR_RawField_IsUnset() and OGR_RawField_IsNull(), on the markers they read
    const bool marked = raw && raw->Set.nMarker2 == raw->Set.nMarker1 && raw->Set.nMarker3 == raw->Set.nMarker1
                        && ( raw->Set.nMarker1 == OGRUnsetMarker || raw->Set.nMarker1 == OGRNullMarker );
    return raw && !marked;
  }

  //! Whether \a codec (null: UTF-8) reads the characters of numbers and dates as they are.
  bool readsNumbersAsIs( QTextCodec *codec )
  {
    if ( !codec )
      return true;
    // codecs live as long as the program: the last one asked about is remembered
    static thread_local QTextCodec *sCodec = nullptr;
    static thread_local bool sAsIs = false;
    if ( codec != sCodec )
    {
      static const char sCharacters[] = "0123456789 -+.eE/:+0.5e+1";
      sAsIs = codec->toUnicode( sCharacters ) == QLatin1String( sCharacters );
      sCodec = codec;
    }
    return sAsIs;
  }

  //! Whether the text \a text is a whole number as GDAL writes one ("-12"), read into \a value.
  bool wholeText( const char *text, qint64 &value )
  {
    const char *digits = text[0] == '-' ? text + 1 : text;
    const char *at = digits;
    quint64 magnitude = 0;
    // up to 18 digits are read here (they do not overflow), more by the library
    for ( unsigned digit = static_cast<unsigned char>( *at ) - '0'; digit < 10 && at - digits < 18; digit = static_cast<unsigned char>( *++at ) - '0' )
      magnitude = magnitude * 10 + digit;
    if ( at == digits )
      return false;
    if ( *at == '\0' )
    {
      value = digits == text ? static_cast<qint64>( magnitude ) : -static_cast<qint64>( magnitude );
      return true;
    }
    while ( *at >= '0' && *at <= '9' )
      ++at;
    if ( *at != '\0' )
      return false;
    const std::from_chars_result read = std::from_chars( text, at, value );
    return read.ec == std::errc() && read.ptr == at;
  }

  /**
   * Whether the text \a text is a decimal number as GDAL writes one ("-1.25", "3e+20":
   * digits, a point and digits, an exponent), read into \a value: the double nearest to it.
   * A text of at most 15 significant digits and a power of ten of at most 22 is read here, by
   * one division or multiplication of two doubles that hold the digits and the power exactly
   * (its one rounding is that of the nearest double); any other by the library.
   */
  bool realText( const char *text, double &value )
  {
    static const double sPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22
                                    };
    const char *at = text;
    const bool negative = *at == '-';
    if ( negative )
      ++at;
    quint64 digits = 0;
    int significant = 0;
    int scale = 0;
    auto digit = [&]( bool fraction )
    {
      // zeros before the first other digit count for nothing but the place of the point
      if ( digits == 0 && *at == '0' )
      {
        scale -= fraction ? 1 : 0;
        return;
      }
      if ( ++significant > 15 )
        return;
      digits = digits * 10 + static_cast<quint64>( *at - '0' );
      scale -= fraction ? 1 : 0;
    };
    const char *whole = at;
    for ( ; *at >= '0' && *at <= '9'; ++at )
      digit( false );
    if ( at == whole )
      return false;
    if ( *at == '.' )
    {
      const char *fraction = ++at;
      for ( ; *at >= '0' && *at <= '9'; ++at )
        digit( true );
      if ( at == fraction )
        return false;
    }
    int exponent = 0;
    if ( *at == 'e' || *at == 'E' )
    {
      ++at;
      const bool down = *at == '-';
      if ( *at == '+' || *at == '-' )
        ++at;
      const char *power = at;
      for ( ; *at >= '0' && *at <= '9'; ++at )
        exponent = std::min( exponent * 10 + ( *at - '0' ), 1000 );
      if ( at == power )
        return false;
      exponent = down ? -exponent : exponent;
    }
    if ( *at != '\0' )
      return false;
    // digits beyond what a double holds exactly, the power of ten of one that is rounded when made, an integer shift beyond the table: the library
    if ( significant > 15 || std::abs( exponent ) > 400 || scale + exponent < -22 || scale + exponent > 22 )
    {
      const std::from_chars_result read = std::from_chars( text, at, value );
      return read.ec == std::errc() && read.ptr == at;
    }
    const int power = scale + exponent;
    value = power < 0 ? static_cast<double>( digits ) / sPowers[-power] : static_cast<double>( digits ) * sPowers[power];
    if ( negative )
      value = -value;
    return true;
  }

  //! Whether the text \a text is a date as GDAL writes one (2024/01/31, or with hyphens), read into its parts.
  bool dateText( const char *text, int &year, int &month, int &day )
  {
    auto isDigit = []( char c ) { return c >= '0' && c <= '9'; };
    // each character in turn: a shorter text ends (NUL) where a digit or a separator is asked for
    if ( !isDigit( text[0] ) || !isDigit( text[1] ) || !isDigit( text[2] ) || !isDigit( text[3] ) || ( text[4] != '/' && text[4] != '-' )
         || !isDigit( text[5] ) || !isDigit( text[6] ) || text[7] != text[4] || !isDigit( text[8] ) || !isDigit( text[9] ) || text[10] != '\0' )
      return false;
    year = ( text[0] - '0' ) * 1000 + ( text[1] - '0' ) * 100 + ( text[2] - '0' ) * 10 + ( text[3] - '0' );
    month = ( text[5] - '0' ) * 10 + ( text[6] - '0' );
    day = ( text[8] - '0' ) * 10 + ( text[9] - '0' );
    return true;
  }

  //! Whether \a view (an OGR value given) is of a kind written as a text the value rule takes as the value: a whole number, a decimal number, a date.
  bool keptAsText( const ValueView &view )
  {
    if ( view.form != ValueForm::OgrSet )
      return false;
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
        // a boolean reads back from its own words only
        return view.subType != OFSTBoolean && view.size == sizeof( int );
      case OFTInteger64:
        return view.size == sizeof( GIntBig );
      case OFTReal:
        return view.size == sizeof( double );
      case OFTDate:
        return view.size == sizeof( OGRField::Date );
      default:
        return false;
    }
  }

  //! Whether the text \a text is, exactly, the value kept as \a view (one keptAsText()).
  bool textIsValue( const ValueView &view, const char *text )
  {
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
      {
        qint64 whole = 0;
        return wholeText( text, whole ) && whole == readAs<int>( view.data );
      }
      case OFTInteger64:
      {
        qint64 whole = 0;
        return wholeText( text, whole ) && whole == readAs<GIntBig>( view.data );
      }
      case OFTReal:
      {
        double real = 0;
        const double kept = readAs<double>( view.data );
        return std::isfinite( kept ) && realText( text, real ) && real == kept;
      }
      case OFTDate:
      {
        decltype( OGRField::Date ) kept;
        std::memcpy( &kept, view.data, sizeof kept );
        int year = 0;
        int month = 0;
        int day = 0;
        // a date that is no date of the calendar reads as none (QDate::isValid(), for the years of four digits)
        static const int sDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if ( !dateText( text, year, month, day ) || year != kept.Year || month != kept.Month || day != kept.Day || year < 1 || month < 1 || month > 12 )
          return false;
        const bool leap = year % 4 == 0 && ( year % 100 != 0 || year % 400 == 0 );
        return day >= 1 && day <= sDays[month - 1] + ( month == 2 && leap ? 1 : 0 );
      }
      default:
        return false;
    }
  }

  /**
   * Whether the text field \a index (a field of type OFTString) of the OGR feature \a feature
   * read back (through \a codec) is, exactly, the whole number, decimal number or date kept as
   * \a view (an OGR value given): the value rule takes such a text as the value given. False
   * for any other text, kind or codec, which the value rule compares.
   */
  bool textIsKept( const ValueView &view, OGRFeatureH feature, int index, QTextCodec *codec )
  {
    // the kinds written as such texts, before anything is asked of the feature
    if ( !keptAsText( view ) )
      return false;
    const OGRField *raw = nullptr;
    if ( !rawValueSet( feature, index, raw ) )
      return false;
    const char *text = raw->String;
    return text && readsNumbersAsIs( codec ) && textIsValue( view, text );
  }

  /*
   * A simple geometry given (a point, a line string, a polygon, a collection of one of them) is
   * read straight from its WKB into its paths, as shapeOf() reads the geometry OGR makes of
   * it; any other (curves, collections of kinds, parts of another dimension, empty parts,
   * another byte order) is made into an OGR geometry and read by shapeOf().
   */

  //! Reads the byte order and type of the geometry at \a at: ISO codes, little-endian; false for any other.
  bool wkbHead( const char *&at, const char *end, quint32 &flat, bool &z, bool &m )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || end - at < 5 || at[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( at + 1 );
    at += 5;
    const quint32 dimensions = code / 1000;
    flat = code % 1000;
    if ( dimensions > 3 )
      return false;
    z = dimensions == 1 || dimensions == 3;
    m = dimensions == 2 || dimensions == 3;
    return true;
  }

  bool wkbCount( const char *&at, const char *end, quint32 &count )
  {
    if ( end - at < 4 )
      return false;
    count = readAs<quint32>( at );
    at += 4;
    return count > 0;
  }

  //! Reads \a count points (x, y and z, m where given) at \a at as a path of \a shape.
  bool wkbPath( const char *&at, const char *end, quint32 count, bool z, bool m, bool ring, Shape &shape )
  {
    const int stride = ( 2 + ( z ? 1 : 0 ) + ( m ? 1 : 0 ) ) * static_cast<int>( sizeof( double ) );
    if ( count == 0 || static_cast<quint64>( end - at ) / stride < count || count > static_cast<quint32>( std::numeric_limits<int>::max() / 8 ) )
      return false;
    Shape::Path path;
    path.first = shape.coordinates.size() / 4;
    path.count = static_cast<int>( count );
    path.ring = ring;
    shape.coordinates.resize( shape.coordinates.size() + 4 * path.count );
    double *to = shape.coordinates.data() + 4 * path.first;
    for ( quint32 k = 0; k < count; ++k, at += stride, to += 4 )
    {
      std::memcpy( to, at, 2 * sizeof( double ) );
      to[2] = z ? readAs<double>( at + 2 * sizeof( double ) ) : 0;
      to[3] = m ? readAs<double>( at + ( z ? 3 : 2 ) * sizeof( double ) ) : 0;
    }
    shape.paths << path;
    return true;
  }

  //! Reads the point, line string or polygon of type \a flat whose head was read.
  bool wkbSingle( const char *&at, const char *end, quint32 flat, bool z, bool m, Shape &shape )
  {
    quint32 count = 0;
    switch ( flat )
    {
      case wkbPoint:
      {
        // a point of no coordinates (NaN) is an empty one
        if ( !wkbPath( at, end, 1, z, m, false, shape ) )
          return false;
        const double *point = shape.coordinates.constData() + shape.coordinates.size() - 4;
        return !std::isnan( point[0] ) && !std::isnan( point[1] );
      }
      case wkbLineString:
        return wkbCount( at, end, count ) && wkbPath( at, end, count, z, m, false, shape );
      case wkbPolygon:
      {
        quint32 rings = 0;
        if ( !wkbCount( at, end, rings ) )
          return false;
        for ( quint32 r = 0; r < rings; ++r )
        {
          if ( !wkbCount( at, end, count ) || !wkbPath( at, end, count, z, m, true, shape ) )
            return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  /**
   * Whether \a given and \a stored, ISO WKB of \a size bytes each, are points of one type (of
   * the same dimensions) whose coordinates agree by \a same (called with the number of the
   * coordinate, x, y, z or m, and the two values), as their paths would. False for any other
   * geometry and for a point of no coordinates (an empty one): their paths are compared.
   */
  template <typename Same> bool samePoints( const char *given, const char *stored, int size, Same same )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || size < 21 || given[0] != 1 || stored[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( given + 1 );
    if ( code != readAs<quint32>( stored + 1 ) || code % 1000 != wkbPoint || code / 1000 > 3 )
      return false;
    const quint32 dimensions = code / 1000;
    const int count = 2 + ( dimensions == 1 || dimensions == 3 ? 1 : 0 ) + ( dimensions >= 2 ? 1 : 0 );
    if ( size != 5 + count * static_cast<int>( sizeof( double ) ) )
      return false;
    double a[4];
    double b[4];
    std::memcpy( a, given + 5, count * sizeof( double ) );
    std::memcpy( b, stored + 5, count * sizeof( double ) );
    if ( std::isnan( a[0] ) || std::isnan( a[1] ) || std::isnan( b[0] ) || std::isnan( b[1] ) )
      return false;
    // the m value is the fourth coordinate of a path's point, after a z value or none
    const bool z = dimensions == 1 || dimensions == 3;
    for ( int k = 0; k < count; ++k )
    {
      if ( !same( k == 2 && !z ? 3 : k, a[k], b[k] ) )
        return false;
    }
    return true;
  }

  /**
   * Whether \a given and \a stored, ISO WKB of \a size bytes each, are line strings or
   * polygons (or collections of them) of one type and of the same parts, rings and counts of
   * points, whose points agree in place by \a same (as samePoints()), a ring also in the other
   * direction (a shapefile turns them): their paths would agree. False for anything else (an
   * empty part, parts in another order), which is compared by its paths.
   */
  template <typename Same> bool sameLinesOrRings( const char *given, const char *stored, int size, Same same )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || size < 9 || given[0] != 1 || stored[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( given + 1 );
    const quint32 flat = code % 1000;
    const quint32 dimensions = code / 1000;
    if ( code != readAs<quint32>( stored + 1 ) || dimensions > 3
         || ( flat != wkbLineString && flat != wkbPolygon && flat != wkbMultiLineString && flat != wkbMultiPolygon ) )
      return false;
    const bool z = dimensions == 1 || dimensions == 3;
    const int stride = 2 + ( z ? 1 : 0 ) + ( dimensions >= 2 ? 1 : 0 );
    const char *a = given + 5;
    const char *b = stored + 5;
    const char *end = given + size;
    // a count at a and b alike (not 0), read past
    auto count = [&]( quint32 &n )
    {
      if ( end - a < 4 )
        return false;
      n = readAs<quint32>( a );
      const bool alike = n > 0 && n == readAs<quint32>( b );
      a += 4;
      b += 4;
      return alike;
    };
    // n points at a and b alike, in order or (a ring) the other way round
    auto path = [&]( quint32 n, bool ring )
    {
      const size_t bytes = static_cast<size_t>( stride ) * sizeof( double );
      if ( static_cast<quint64>( end - a ) / bytes < n )
        return false;
      // (the same bytes are the same point: the rule is asked only where they differ)
      auto point = [&]( quint32 i, quint32 j )
      {
        if ( std::memcmp( a + i * bytes, b + j * bytes, bytes ) == 0 )
          return true;
        for ( int k = 0; k < stride; ++k )
        {
          if ( !same( k == 2 && !z ? 3 : k, readAs<double>( a + i * bytes + k * sizeof( double ) ), readAs<double>( b + j * bytes + k * sizeof( double ) ) ) )
            return false;
        }
        return true;
      };
      bool alike = std::memcmp( a, b, n * bytes ) == 0;
      if ( !alike )
      {
        alike = true;
        for ( quint32 i = 0; alike && i < n; ++i )
          alike = point( i, i );
      }
      for ( quint32 i = 0; !alike && ring && i < n; ++i )
      {
        if ( !point( i, n - 1 - i ) )
          break;
        alike = i == n - 1;
      }
      a += n * bytes;
      b += n * bytes;
      return alike;
    };
    // a line string or polygon whose head was read
    auto single = [&]( quint32 kind )
    {
      quint32 n = 0;
      if ( kind == wkbLineString )
        return count( n ) && path( n, false );
      quint32 rings = 0;
      if ( !count( rings ) )
        return false;
      for ( quint32 r = 0; r < rings; ++r )
      {
        if ( !count( n ) || !path( n, true ) )
          return false;
      }
      return true;
    };
    if ( flat == wkbLineString || flat == wkbPolygon )
      return single( flat ) && a == end;
    quint32 parts = 0;
    if ( !count( parts ) )
      return false;
    for ( quint32 p = 0; p < parts; ++p )
    {
      // each part of the collection's kind and dimensions, in both
      if ( end - a < 5 || a[0] != 1 || b[0] != 1 || readAs<quint32>( a + 1 ) != code - 3 || readAs<quint32>( b + 1 ) != code - 3 )
        return false;
      a += 5;
      b += 5;
      if ( !single( flat - 3 ) )
        return false;
    }
    return a == end;
  }

  /**
   * \a wkb (ISO WKB of \a size bytes) read into \a shape as shapeOf() reads the geometry OGR
   * makes of it, where it is a simple geometry of no empty part; false for any other.
   */
  bool shapeOfWkb( const char *wkb, int size, Shape &shape )
  {
    shape.family = Shape::None;
    shape.z = false;
    shape.m = false;
    shape.type = wkbNone;
    shape.coordinates.resize( 0 );
    shape.paths.resize( 0 );
    if ( !wkb || size <= 0 )
      return false;
    const char *at = wkb;
    const char *end = wkb + size;
    quint32 flat = 0;
    bool z = false;
    bool m = false;
    if ( !wkbHead( at, end, flat, z, m ) )
      return false;
    bool read = false;
    switch ( flat )
    {
      case wkbPoint:
      case wkbLineString:
      case wkbPolygon:
        read = wkbSingle( at, end, flat, z, m, shape );
        break;
      case wkbMultiPoint:
      case wkbMultiLineString:
      case wkbMultiPolygon:
      {
        quint32 parts = 0;
        read = wkbCount( at, end, parts );
        for ( quint32 p = 0; read && p < parts; ++p )
        {
          // each part of the collection's own kind and dimensions
          quint32 partFlat = 0;
          bool partZ = false;
          bool partM = false;
          read = wkbHead( at, end, partFlat, partZ, partM ) && partFlat == flat - 3 && partZ == z && partM == m
                 && wkbSingle( at, end, partFlat, z, m, shape );
        }
        break;
      }
      default:
        break;
    }
    if ( !read || at != end )
      return false;
    shape.type = OGR_GT_SetModifier( static_cast<OGRwkbGeometryType>( flat ), z ? TRUE : FALSE, m ? TRUE : FALSE );
    shape.z = z;
    shape.m = m;
    shape.family = familyOf( static_cast<OGRwkbGeometryType>( flat ) );
    return true;
  }
}

namespace SkrWriteVerifierDetail
{
  /**
   * The fields of the layer \a defn read back that a CSV driver fills from the geometry: the
   * column named WKT it reads the geometry from, or the one its .csvt types WKT (whose
   * geometry it names geom_ and the column's name).
   */
  QStringList geometryTextFields( OGRFeatureDefnH defn )
  {
    QStringList names;
    for ( int i = 0; i < OGR_FD_GetGeomFieldCount( defn ); ++i )
    {
      const QString geometry = QString::fromUtf8( OGR_GFld_GetNameRef( OGR_FD_GetGeomFieldDefn( defn, i ) ) );
      if ( geometry.isEmpty() )
        names << QStringLiteral( "WKT" );
      else if ( geometry.startsWith( QLatin1String( "geom_" ) ) )
        names << geometry.mid( 5 );
    }
    return names;
  }

  /**
   * Whether the text \a text of a column the driver writes from the geometry reads as the
   * geometry \a geometry read back (both none, or the same).
   */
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
}

//! What a comparison needs of the layer read back, made once per verify().
struct SkrWriteVerifier::Comparison
{
  explicit Comparison( const QString &driver )
    : forms( SkrWriteVerifierDetail::formsOf( driver ) )
    , precision( SkrWriteVerifierDetail::precisionOf( forms ) )
  {}

  //! The forms of the format read back.
  const SkrWriteVerifierDetail::FormatForms &forms;
  SkrWriteVerifierDetail::Precision precision;
  //! The field read back of each field given; -1 when it did not read back.
  QVector<int> storedFields;
  //! The kind of each of those fields, for a layer OGR reads (empty otherwise).
  QVector<SkrWriteVerifierDetail::StoredKind> storedKinds;
  //! By field given: whether the driver writes it from the geometry (see SkrWriteVerifierDetail::Derived).
  QVector<bool> geometryText;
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
  //! Reads the values given as they were handed to the driver.
  SkrWriteVerifierDetail::Scratch scratch;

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
  //! Whether \a wkb holds the geometry as ISO WKB (empty for none), where its pairing made it.
  bool wkbKnown = false;
  std::vector<char> wkb;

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
      case EmptyTextRefused:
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

  bool isTemporal( const QVariant &value )
  {
    return value.userType() == QMetaType::QDate || value.userType() == QMetaType::QTime || value.userType() == QMetaType::QDateTime;
  }

  /**
   * Whether \a stored, read back, is \a given in a form of the format \a forms that is not the
   * kind given (see Reading): a date as that day's midnight, a text as the date or time it
   * reads as. False where there is no such form, or it holds another value.
   */
  bool sameInFormatForm( const QVariant &given, const QVariant &stored, const FormatForms &forms )
  {
    switch ( forms.reading )
    {
      case Reading::DateAsDateTime:
      {
        if ( given.userType() != QMetaType::QDate || stored.userType() != QMetaType::QDateTime )
          return false;
        // midnight of that day, local or at UTC (no other offset: that is another instant)
        const QDateTime back = stored.toDateTime();
        const bool atUtc = back.timeSpec() != Qt::OffsetFromUTC || back.offsetFromUtc() == 0;
        return atUtc && back.date() == given.toDate() && back.time() == QTime( 0, 0 );
      }
      case Reading::TextsTyped:
      {
        if ( given.userType() != QMetaType::QString || !isTemporal( stored ) )
          return false;
        // the text GDAL types is its strict form of the value: another text of it is another text
        const QVariant typed = asKindOf( given.toString(), stored );
        QString text;
        if ( !typed.isValid() || !SkrValueConversion::sameValue( typed, stored ) || !SkrValueConversion::toText( stored, text ) )
          return false;
        const QString written = given.toString();
        return written == text || written == QString( text ).replace( QLatin1Char( 'T' ), QLatin1Char( ' ' ) );
      }
      case Reading::AsWritten:
      case Reading::DatesAsStrings:
        return false;
    }
    return false;
  }

  //! Whether \a stored, read back, is \a given: by the value rule, \a whole numbers exactly, in the forms of the format \a forms.
  bool sameValue( const QVariant &given, const QVariant &stored, bool whole, const FormatForms &forms )
  {
    if ( isNull( given ) || isNull( stored ) )
      return sameNull( given, stored, forms.nulls );
    if ( given.userType() != stored.userType() && sameInFormatForm( given, stored, forms ) )
      return true;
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

/**
 * The features given, as one record each in the order given: its number, its id, whether its
 * geometry was written, its geometry as ISO WKB and its values (SkrWriteVerifierDetail::ValueForm).
 * The records are kept in memory up to a bound and then in a temporary file of the verifier's
 * own, opened without a name (or removed as soon as it is made), which goes when it is closed:
 * what the verifier holds in memory does not grow with the layer. Where that file cannot be
 * written (a full disk), they stay in memory.
 */
class SkrWriteVerifier::Kept
{
  public:
    //! Records kept in memory before they go to the file.
    static constexpr size_t MEMORY_BOUND = 4 << 20;
    //! Once they go to the file, they go in pieces of this size: a piece is written while it is still in the processor's cache.
    static constexpr size_t PIECE = 256 << 10;
    //! What a window reads of the file at once, along the records and at a place.
    static constexpr qint64 ALONG = 1 << 20;
    static constexpr qint64 AT = 4 << 10;

    Kept() = default;
    Kept( const Kept & ) = delete;
    Kept &operator=( const Kept & ) = delete;
    ~Kept()
    {
      unmap();
      if ( mFile >= 0 )
        ::close( mFile );
    }

    //! Starts a record, returned to be filled; finish() ends it.
    std::vector<char> &begin()
    {
      mStart = mTail.size();
      mTail.resize( mStart + sizeof( quint32 ) );
      return mTail;
    }

    void finish()
    {
      const quint32 size = static_cast<quint32>( mTail.size() - mStart - sizeof( quint32 ) );
      std::memcpy( mTail.data() + mStart, &size, sizeof size );
      ++mCount;
      if ( !mInMemory && mTail.size() >= ( mFile >= 0 ? PIECE : MEMORY_BOUND ) )
        spill();
    }

    qint64 count() const { return mCount; }

    //! Where the record after the last lies.
    qint64 size() const { return mFileSize + static_cast<qint64>( mTail.size() ); }

    void clear()
    {
      unmap();
      mMapFailed = false;
      if ( mFile >= 0 )
        ::close( mFile );
      mFile = -1;
      mFileSize = 0;
      mTail.clear();
      mTail.shrink_to_fit();
      mCount = 0;
      mInMemory = false;
    }

    //! What is read of the file for the records at hand.
    struct Window
    {
      explicit Window( qint64 reach ) : reach( reach ) {}
      qint64 reach;
      qint64 start = -1;
      std::vector<char> bytes;
    };

    /**
     * The record at \a offset: its bytes in \a data (valid until \a window reads again or a
     * record is added) and their \a length, and where the next one starts in \a next. False
     * past the last record, or when the file cannot be read.
     */
    bool record( qint64 offset, Window &window, const char *&data, quint32 &length, qint64 &next ) const
    {
      const qint64 head = static_cast<qint64>( sizeof length );
      if ( offset < 0 || offset + head > size() )
        return false;
      if ( offset >= mFileSize )
      {
        const char *at = mTail.data() + ( offset - mFileSize );
        std::memcpy( &length, at, sizeof length );
        data = at + head;
        next = offset + head + length;
        return next <= size();
      }
      // a record lies whole in the file or whole in memory
      if ( window.reach <= AT && offset + head <= mFileSize && map() )
      {
        // records read here and there (paired by a key) are read through a map of the file: a
        // read of the file for each would cost a system call each
        std::memcpy( &length, mMap + offset, sizeof length );
        next = offset + head + length;
        data = mMap + offset + head;
        return next <= mFileSize;
      }
      if ( !load( offset, head, window ) )
        return false;
      std::memcpy( &length, window.bytes.data() + ( offset - window.start ), sizeof length );
      if ( !load( offset, head + length, window ) )
        return false;
      data = window.bytes.data() + ( offset - window.start ) + head;
      next = offset + head + length;
      return true;
    }

    /**
     * Where the bytes of the record at \a offset lie in memory (the file mapped), for reading
     * them ahead of their use; null where they are read from the file.
     */
    const char *address( qint64 offset ) const
    {
      if ( offset < 0 || offset >= size() )
        return nullptr;
      if ( offset >= mFileSize )
        return mTail.data() + ( offset - mFileSize );
      return map() ? mMap + offset : nullptr;
    }

  private:
    //! Makes \a window hold the \a size bytes of the file at \a offset.
    bool load( qint64 offset, qint64 size, Window &window ) const
    {
      if ( window.start >= 0 && offset >= window.start && offset + size <= window.start + static_cast<qint64>( window.bytes.size() ) )
        return true;
      if ( offset + size > mFileSize )
        return false;
      const qint64 length = std::min( mFileSize - offset, std::max( size, window.reach ) );
      window.bytes.resize( static_cast<size_t>( length ) );
      window.start = -1;
      qint64 done = 0;
      while ( done < length )
      {
        const ssize_t got = ::pread( mFile, window.bytes.data() + done, static_cast<size_t>( length - done ), static_cast<off_t>( offset + done ) );
        if ( got < 0 && errno == EINTR )
          continue;
        if ( got <= 0 )
          return false;
        done += got;
      }
      window.start = offset;
      return true;
    }

    //! Maps the file as it is now; false where it cannot be (its records are then read).
    bool map() const
    {
      if ( mMap && mMapSize == mFileSize )
        return true;
      if ( mMapFailed || mFile < 0 || mFileSize <= 0 )
        return false;
      unmap();
      void *map = ::mmap( nullptr, static_cast<size_t>( mFileSize ), PROT_READ, MAP_SHARED, mFile, 0 );
      if ( map == MAP_FAILED )
      {
        mMapFailed = true;
        return false;
      }
      ::madvise( map, static_cast<size_t>( mFileSize ), MADV_RANDOM );
      mMap = static_cast<const char *>( map );
      mMapSize = mFileSize;
      return true;
    }

    void unmap() const
    {
      if ( mMap )
        ::munmap( const_cast<char *>( mMap ), static_cast<size_t>( mMapSize ) );
      mMap = nullptr;
      mMapSize = 0;
    }

    //! Moves the records in memory to the file (made when first needed).
    void spill()
    {
      if ( mFile < 0 )
      {
        // the folder of temporary files the program gave GDAL (its own), else the system's
        const char *scratch = CPLGetConfigOption( "CPL_TMPDIR", nullptr );
        const QByteArray folder = scratch && *scratch ? QByteArray( scratch ) : QFile::encodeName( QDir::tempPath() );
#ifdef O_TMPFILE
        mFile = ::open( folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600 );
#endif
        if ( mFile < 0 )
        {
          QByteArray pattern = folder + "/skerry-kept-XXXXXX";
          mFile = ::mkostemp( pattern.data(), O_CLOEXEC );
          if ( mFile >= 0 )
            ::unlink( pattern.constData() );
        }
        if ( mFile < 0 )
        {
          mInMemory = true;
          return;
        }
      }
      size_t done = 0;
      while ( done < mTail.size() )
      {
        const ssize_t written = ::pwrite( mFile, mTail.data() + done, mTail.size() - done, static_cast<off_t>( mFileSize + static_cast<qint64>( done ) ) );
        if ( written < 0 && errno == EINTR )
          continue;
        if ( written <= 0 )
        {
          // what did not go to the file stays in memory, and so does all that follows
          mInMemory = true;
          return;
        }
        done += static_cast<size_t>( written );
      }
      mFileSize += static_cast<qint64>( done );
      mTail.clear();
    }

    std::vector<char> mTail;
    size_t mStart = 0;
    int mFile = -1;
    qint64 mFileSize = 0;
    qint64 mCount = 0;
    //! The file could not take more: the records stay in memory.
    bool mInMemory = false;
    //! The file mapped for reading (see map()), and its size then.
    mutable const char *mMap = nullptr;
    mutable qint64 mMapSize = 0;
    mutable bool mMapFailed = false;
};

//! A feature given, as its record is read.
struct SkrWriteVerifier::Given
{
  //! Its number in the order given, from 0.
  qint64 row = -1;
  qint64 fid = OGRNullFID;
  //! Given with its values alone (addValues()).
  bool geometryUnwritten = false;
  //! Its geometry as ISO WKB (empty: none).
  const char *wkb = nullptr;
  int wkbSize = 0;
  QVector<SkrWriteVerifierDetail::ValueView> values;

  //! Reads the geometry alone of the record \a data of \a size bytes (its values are left as they were); false when it is not one.
  bool readGeometry( const char *data, quint32 size )
  {
    const char *at = data;
    return readHead( at, data + size );
  }

  //! Reads the record \a data of \a size bytes; false when it is not one.
  bool read( const char *data, quint32 size )
  {
    using namespace SkrWriteVerifierDetail;
    const char *end = data + size;
    const char *at = data;
    quint64 count = 0;
    if ( !readHead( at, end ) || !getVarint( at, end, count ) || count > static_cast<quint64>( end - at ) )
      return false;
    values.resize( static_cast<int>( count ) );
    for ( ValueView &value : values )
    {
      quint64 length = 0;
      if ( end - at < 3 )
        return false;
      value.form = static_cast<ValueForm>( at[0] );
      value.type = static_cast<quint8>( at[1] );
      value.subType = static_cast<quint8>( at[2] );
      at += 3;
      if ( !getVarint( at, end, length ) || length > static_cast<quint64>( end - at ) )
        return false;
      value.size = static_cast<quint32>( length );
      value.data = at;
      at += length;
    }
    return true;
  }

  private:
    //! Reads the head of a record at \a at (moved past it and the geometry), not beyond \a end.
    bool readHead( const char *&at, const char *end )
    {
      using namespace SkrWriteVerifierDetail;
      quint64 number = 0;
      quint64 id = 0;
      quint64 size = 0;
      if ( !getVarint( at, end, number ) || !getVarint( at, end, id ) || at >= end )
        return false;
      row = static_cast<qint64>( number );
      fid = idOf( id, row );
      geometryUnwritten = *at++ != 0;
      if ( !getVarint( at, end, size ) || size > static_cast<quint64>( end - at ) )
        return false;
      wkbSize = static_cast<int>( size );
      wkb = at;
      at += size;
      return true;
    }
};

namespace SkrWriteVerifierDetail
{
  //! Appends to a record of SkrWriteVerifier::Kept.
  class RecordWriter
  {
    public:
      explicit RecordWriter( std::vector<char> &bytes ) : mBytes( bytes ) {}

      template <typename T> void put( T value )
      {
        append( &value, sizeof value );
      }

      void append( const void *data, size_t size )
      {
        if ( size == 0 )
          return;
        const size_t at = mBytes.size();
        mBytes.resize( at + size );
        std::memcpy( mBytes.data() + at, data, size );
      }

      //! The head of a record: the feature's number, its id, whether its geometry is unwritten.
      void head( qint64 row, qint64 fid, bool geometryUnwritten )
      {
        number( static_cast<quint64>( row ) );
        number( idKept( fid, row ) );
        put<quint8>( geometryUnwritten ? 1 : 0 );
      }

      //! A number of the record's frame (see putVarint()).
      void number( quint64 value )
      {
        char bytes[10];
        append( bytes, static_cast<size_t>( putVarint( bytes, value ) - bytes ) );
      }

      //! A value: its form, type and subtype, its payload of \a size bytes at \a data.
      void value( ValueForm form, quint8 type, quint8 subType, const void *data = nullptr, size_t size = 0 )
      {
        const size_t at = mBytes.size();
        mBytes.resize( at + valueSize( size ) );
        char *to = mBytes.data() + at;
        to[0] = static_cast<char>( form );
        to[1] = static_cast<char>( type );
        to[2] = static_cast<char>( subType );
        to = putVarint( to + 3, size );
        if ( size > 0 )
          std::memcpy( to, data, size );
      }

      //! A value as it goes into a record: its form, type and subtype, its payload.
      struct Piece
      {
        ValueForm form = ValueForm::Absent;
        quint8 type = 0;
        quint8 subType = 0;
        const void *data = nullptr;
        size_t size = 0;
        //! The payload where it is made for the record (the items of a list of texts).
        QByteArray made;
      };

      //! What a value of \a size bytes of payload takes in a record.
      static size_t valueSize( size_t size ) { return 3 + varintSize( size ) + size; }

      /**
       * Field \a index of the OGR feature \a feature as it is, into \a piece: its payload stays
       * the feature's (valid while the feature is not changed).
       */
      static void ogrPiece( OGRFeatureH feature, int index, Piece &piece )
      {
        OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
        const OGRFieldType type = OGR_Fld_GetType( defn );
        piece.type = static_cast<quint8>( type );
        piece.subType = static_cast<quint8>( OGR_Fld_GetSubType( defn ) );
        piece.data = nullptr;
        piece.size = 0;
        if ( !OGR_F_IsFieldSetAndNotNull( feature, index ) )
        {
          piece.form = ValueForm::OgrNull;
          return;
        }
        piece.form = ValueForm::OgrSet;
        const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
        auto payload = [&piece]( const void *data, size_t size )
        {
          piece.data = data;
          piece.size = size;
        };
        switch ( type )
        {
          case OFTInteger:
            payload( &raw->Integer, sizeof raw->Integer );
            return;
          case OFTInteger64:
            payload( &raw->Integer64, sizeof raw->Integer64 );
            return;
          case OFTReal:
            payload( &raw->Real, sizeof raw->Real );
            return;
          case OFTDate:
          case OFTTime:
          case OFTDateTime:
            payload( &raw->Date, sizeof raw->Date );
            return;
          case OFTString:
            payload( raw->String, std::strlen( raw->String ) + 1 );
            return;
          case OFTBinary:
            payload( raw->Binary.paData, static_cast<size_t>( std::max( 0, raw->Binary.nCount ) ) );
            return;
          case OFTIntegerList:
            payload( raw->IntegerList.paList, std::max( 0, raw->IntegerList.nCount ) * sizeof( int ) );
            return;
          case OFTInteger64List:
            payload( raw->Integer64List.paList, std::max( 0, raw->Integer64List.nCount ) * sizeof( GIntBig ) );
            return;
          case OFTRealList:
            payload( raw->RealList.paList, std::max( 0, raw->RealList.nCount ) * sizeof( double ) );
            return;
          case OFTStringList:
          {
            piece.made.clear();
            for ( int i = 0; i < raw->StringList.nCount; ++i )
              piece.made.append( raw->StringList.paList[i], static_cast<int>( std::strlen( raw->StringList.paList[i] ) ) + 1 );
            payload( piece.made.constData(), static_cast<size_t>( piece.made.size() ) );
            return;
          }
          default:
          {
            // a kind of its own (a wide string of old): its text, as a feature reads it (copied:
            // the feature keeps the text of one such field at a time)
            const char *text = OGR_F_GetFieldAsString( feature, index );
            piece.type = static_cast<quint8>( OFTString );
            piece.subType = 0;
            piece.made = QByteArray( text, static_cast<int>( std::strlen( text ) ) + 1 );
            payload( piece.made.constData(), static_cast<size_t>( piece.made.size() ) );
            return;
          }
        }
      }

      //! Writes \a piece (a value of valueSize() bytes) at \a to; where it ends.
      static char *writePiece( char *to, const Piece &piece )
      {
        to[0] = static_cast<char>( piece.form );
        to[1] = static_cast<char>( piece.type );
        to[2] = static_cast<char>( piece.subType );
        to = putVarint( to + 3, piece.size );
        if ( piece.size > 0 )
          std::memcpy( to, piece.data, piece.size );
        return to + piece.size;
      }

      //! The variant \a variant as it is.
      void variant( const QVariant &variant )
      {
        if ( isUnwritten( variant ) )
        {
          value( ValueForm::Unwritten, 0, 0 );
          return;
        }
        if ( !variant.isValid() )
        {
          value( ValueForm::Variant, VInvalid, 0 );
          return;
        }
        if ( variant.isNull() )
        {
          const quint32 type = static_cast<quint32>( variant.userType() );
          value( ValueForm::Variant, VNull, 0, &type, sizeof type );
          return;
        }
        switch ( variant.userType() )
        {
          case QMetaType::Int:
            number( VInt, static_cast<qint32>( variant.toInt() ) );
            return;
          case QMetaType::UInt:
            number( VUInt, static_cast<quint32>( variant.toUInt() ) );
            return;
          case QMetaType::LongLong:
            number( VLongLong, static_cast<qint64>( variant.toLongLong() ) );
            return;
          case QMetaType::ULongLong:
            number( VULongLong, static_cast<quint64>( variant.toULongLong() ) );
            return;
          case QMetaType::Double:
            number( VDouble, variant.toDouble() );
            return;
          case QMetaType::Bool:
            number( VBool, static_cast<char>( variant.toBool() ? 1 : 0 ) );
            return;
          case QMetaType::QString:
          {
            const QString text = variant.toString();
            value( ValueForm::Variant, VString, 0, text.constData(), static_cast<size_t>( text.size() ) * sizeof( QChar ) );
            return;
          }
          case QMetaType::QByteArray:
          {
            const QByteArray bytes = variant.toByteArray();
            value( ValueForm::Variant, VByteArray, 0, bytes.constData(), static_cast<size_t>( bytes.size() ) );
            return;
          }
          case QMetaType::QDate:
            number( VDate, static_cast<qint64>( variant.toDate().toJulianDay() ) );
            return;
          default:
          {
            QByteArray bytes;
            QDataStream stream( &bytes, QIODevice::WriteOnly );
            stream.setVersion( QDataStream::Qt_5_15 );
            stream << variant;
            value( ValueForm::Variant, VStream, 0, bytes.constData(), static_cast<size_t>( bytes.size() ) );
            return;
          }
        }
      }

    private:
      //! A variant of a kind kept as the bytes of \a number.
      template <typename T> void number( VariantTag tag, T number )
      {
        value( ValueForm::Variant, tag, 0, &number, sizeof number );
      }

      std::vector<char> &mBytes;
  };

  /**
   * A key of \a size bytes at \a data for an index: a hash of 64 bits in which every bit
   * depends on every byte (MurmurHash64A), so that its top bits alone spread the keys evenly
   * over buckets, whatever the bytes have in common (points on a grid, one geometry many times).
   */
  quint64 keyOf( const char *data, int size )
  {
    const quint64 m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    quint64 h = 0x9e3779b97f4a7c15ULL ^ ( static_cast<quint64>( size ) * m );
    const int whole = size & ~7;
    for ( int at = 0; at < whole; at += 8 )
    {
      quint64 k;
      std::memcpy( &k, data + at, sizeof k );
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
    }
    if ( size > whole )
    {
      quint64 rest = 0;
      std::memcpy( &rest, data + whole, static_cast<size_t>( size - whole ) );
      h ^= rest;
      h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
  }
}

namespace SkrWriteVerifierDetail
{
  /**
   * Whether \a given and \a stored (both in GIS order: x east, y north) are one reference
   * system: EPSG:4326 and OGC's CRS84 differ only in the order of their axes, which GIS order
   * sets aside, and are not transformed one into the other.
   */
  bool sameReferenceSystem( OGRSpatialReferenceH given, OGRSpatialReferenceH stored )
  {
    const char *const options[] = { "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr };
    return OSRIsSameEx( given, stored, options );
  }

  /**
   * Whether \a name, the name of a reference system a GeoJSON file gives, is one GDAL and this
   * program read alike, and reads nothing but the reference systems' own database: a code of
   * EPSG's, or OGC's CRS84.
   */
  bool plainReferenceName( const QString &name )
  {
    static const QRegularExpression sNames( QStringLiteral( "^(urn:ogc:def:crs:EPSG::[0-9]{1,6}|urn:ogc:def:crs:OGC:1\\.3:CRS84|EPSG:[0-9]{1,6})$" ) );
    return sNames.match( name ).hasMatch();
  }

  //! Whether the value a GeoJSON file holds, \a json, is NULL for GDAL (null, or no such property).
  bool jsonNull( const SkrGeoJsonReader::Value &json )
  {
    return json.kind == SkrGeoJsonReader::Value::Missing || json.kind == SkrGeoJsonReader::Value::Null;
  }

  //! Whether the whole number \a whole is held exactly by a double (and by every whole number about it).
  bool fitsDouble( qint64 whole )
  {
    const qint64 bound = qint64( 1 ) << 53;
    return whole >= -bound && whole <= bound;
  }

  //! Whether \a json is the real \a real: the very double, or by the value rule (\a whole: a whole number, exactly).
  bool jsonReal( const SkrGeoJsonReader::Value &json, double real, bool whole )
  {
    using Json = SkrGeoJsonReader::Value;
    if ( !std::isfinite( real ) || ( json.kind != Json::Integer && json.kind != Json::Real ) )
      return false;
    // a whole number beyond a double's is a 64-bit integer for GDAL
    if ( json.kind == Json::Integer && !fitsDouble( json.integer ) )
      return false;
    if ( json.real == real )
      return true;
    return !whole && SkrValueConversion::sameValue( QVariant( real ), QVariant( json.real ) );
  }

  //! Whether \a json is the text of the date \a year, \a month, \a day as GDAL writes it into GeoJSON.
  bool jsonDate( const SkrGeoJsonReader::Value &json, int year, int month, int day )
  {
    if ( json.kind != SkrGeoJsonReader::Value::String || year < 0 || year > 9999 )
      return false;
    if ( month < 0 || month > 99 || day < 0 || day > 99 )
      return false;
    // "%04d-%02d-%02d", put together digit by digit (the C library's formatting cost more
    // than the rest of the comparison of a feature)
    const char text[10] = { static_cast<char>( '0' + year / 1000 ), static_cast<char>( '0' + year / 100 % 10 ), static_cast<char>( '0' + year / 10 % 10 ),
                            static_cast<char>( '0' + year % 10 ), '-', static_cast<char>( '0' + month / 10 ), static_cast<char>( '0' + month % 10 ), '-',
                            static_cast<char>( '0' + day / 10 ), static_cast<char>( '0' + day % 10 )
                          };
    return json.text == std::string_view( text, sizeof text );
  }

  /**
   * Whether the value kept as \a view reads back from a GeoJSON file that holds \a json as
   * GDAL reads it (with dates as texts), by the value rule; \a whole: whole numbers exactly.
   * False where it does not, or where this cannot tell: the file is then read by GDAL.
   */
  bool sameAsJson( const ValueView &view, const SkrGeoJsonReader::Value &json, bool whole )
  {
    using Json = SkrGeoJsonReader::Value;
    switch ( view.form )
    {
      case ValueForm::Absent:
      case ValueForm::Unwritten:
        return true;
      case ValueForm::OgrNull:
        return jsonNull( json );
      case ValueForm::OgrSet:
        switch ( static_cast<OGRFieldType>( view.type ) )
        {
          case OFTInteger:
          {
            const int value = readAs<int>( view.data );
            if ( view.subType == OFSTBoolean && ( json.kind == Json::True || json.kind == Json::False ) )
              return value == ( json.kind == Json::True ? 1 : 0 );
            return json.kind == Json::Integer && json.integer == value;
          }
          case OFTInteger64:
            return json.kind == Json::Integer && json.integer == readAs<GIntBig>( view.data );
          case OFTReal:
            return jsonReal( json, readAs<double>( view.data ), whole );
          case OFTString:
            // kept with its NUL
            return json.kind == Json::String && view.size > 0 && json.text == std::string_view( view.data, view.size - 1 );
          case OFTDate:
          {
            if ( view.size != sizeof( OGRField::Date ) )
              return false;
            decltype( OGRField::Date ) kept;
            std::memcpy( &kept, view.data, sizeof kept );
            return jsonDate( json, kept.Year, kept.Month, kept.Day );
          }
          default:
            return false;
        }
      case ValueForm::Variant:
      {
        const QVariant value = variantOf( view );
        if ( isNull( value ) )
          return jsonNull( json );
        switch ( value.userType() )
        {
          case QMetaType::Int:
          case QMetaType::LongLong:
          case QMetaType::UInt:
            return json.kind == Json::Integer && json.integer == value.toLongLong();
          case QMetaType::Double:
            return jsonReal( json, value.toDouble(), whole );
          case QMetaType::Bool:
            return json.kind == ( value.toBool() ? Json::True : Json::False );
          case QMetaType::QString:
            return json.kind == Json::String && json.text == value.toString().toStdString();
          case QMetaType::QDate:
          {
            const QDate date = value.toDate();
            return jsonDate( json, date.year(), date.month(), date.day() );
          }
          default:
            return false;
        }
      }
    }
    return false;
  }

  /**
   * Whether the geometries \a given and \a stored (ISO WKB, little-endian) are laid out alike
   * (the same kinds, parts and points) with each coordinate the same by \a comparison's rule;
   * \a at and \a back walk them. False for a kind it does not know.
   */
  template <typename Same> bool sameLayout( const char *&at, const char *givenEnd, const char *&back, const char *storedEnd, const Same &same, int depth = 0 )
  {
    if ( depth > 32 || givenEnd - at < 5 || storedEnd - back < 5 || at[0] != 1 || back[0] != 1 )
      return false;
    const quint32 type = readAs<quint32>( at + 1 );
    if ( readAs<quint32>( back + 1 ) != type || ( type / 1000 != 0 && type / 1000 != 1 ) )
      return false;
    at += 5;
    back += 5;
    const int dimension = type / 1000 == 1 ? 3 : 2;
    auto count = [&]( quint32 & n )
    {
      if ( givenEnd - at < 4 || storedEnd - back < 4 || readAs<quint32>( at ) != readAs<quint32>( back ) )
        return false;
      n = readAs<quint32>( at );
      at += 4;
      back += 4;
      return true;
    };
    auto points = [&]( quint32 n )
    {
      const qint64 size = static_cast<qint64>( n ) * dimension * 8;
      if ( givenEnd - at < size || storedEnd - back < size )
        return false;
      for ( qint64 i = 0; i < static_cast<qint64>( n ) * dimension; ++i )
      {
        if ( !same( readAs<double>( at + 8 * i ), readAs<double>( back + 8 * i ) ) )
          return false;
      }
      at += size;
      back += size;
      return true;
    };
    quint32 n = 0;
    switch ( type % 1000 )
    {
      case wkbPoint:
        return points( 1 );
      case wkbLineString:
        return count( n ) && points( n );
      case wkbPolygon:
      {
        if ( !count( n ) )
          return false;
        quint32 ring = 0;
        for ( quint32 i = 0; i < n; ++i )
        {
          if ( !count( ring ) || !points( ring ) )
            return false;
        }
        return true;
      }
      case wkbMultiPoint:
      case wkbMultiLineString:
      case wkbMultiPolygon:
      case wkbGeometryCollection:
      {
        if ( !count( n ) )
          return false;
        for ( quint32 i = 0; i < n; ++i )
        {
          if ( !sameLayout( at, givenEnd, back, storedEnd, same, depth + 1 ) )
            return false;
        }
        return true;
      }
      default:
        return false;
    }
  }
}

//! The records kept, read one after the other in the order given.
class SkrWriteVerifier::KeptInOrder
{
  public:
    explicit KeptInOrder( const Kept &kept )
      : mKept( kept )
      , mAlong( Kept::ALONG )
    {}

    //! Reads the next record into \a row: false past the last, or where a record cannot be read.
    bool next( Given &row )
    {
      const char *data = nullptr;
      quint32 length = 0;
      qint64 after = 0;
      if ( mCount >= mKept.count() || !mKept.record( mOffset, mAlong, data, length, after ) || !row.read( data, length ) )
        return false;
      mOffset = after;
      ++mCount;
      return true;
    }

    //! Whether every record was read.
    bool atEnd() const { return mCount == mKept.count(); }

  private:
    const Kept &mKept;
    Kept::Window mAlong;
    qint64 mOffset = 0;
    qint64 mCount = 0;
};

bool SkrWriteVerifier::readsStraight() const
{
  if ( mPairing != InOrder || mOtherFeaturesAllowed || ( mCodec && mCodec->name() != "UTF-8" ) )
    return false;
  for ( bool numeric : mNumericTexts )
  {
    if ( numeric )
      return false;
  }
  for ( int i = 0; i < mFieldNames.size(); ++i )
  {
    for ( int j = i + 1; j < mFieldNames.size(); ++j )
    {
      if ( mFieldNames.at( i ).compare( mFieldNames.at( j ), Qt::CaseInsensitive ) == 0 )
        return false;
    }
  }
  return true;
}

bool SkrWriteVerifier::sameWkb( const Given &given, const std::string &wkb, const Comparison &comparison )
{
  using namespace SkrWriteVerifierDetail;
  if ( static_cast<size_t>( given.wkbSize ) == wkb.size() && ( wkb.empty() || std::memcmp( given.wkb, wkb.data(), wkb.size() ) == 0 ) )
    return true;
  const auto sameCoordinate = [&comparison]( double a, double b ) { return comparison.sameCoordinate( a, b, 0 ); };
  const char *at = given.wkb;
  const char *back = wkb.data();
  return given.wkbSize != 0 && !wkb.empty() && sameLayout( at, given.wkb + given.wkbSize, back, wkb.data() + wkb.size(), sameCoordinate )
         && at == given.wkb + given.wkbSize && back == wkb.data() + wkb.size();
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

bool SkrWriteVerifier::agreesAsCsv( const QString &path ) const
{
  using namespace SkrWriteVerifierDetail;
  if ( !readsStraight() )
    return false;
  SkrCsvReader reader( path );
  if ( !reader.start() )
    return false;

  // the column of each field (-1: none of its name); a field GDAL would read as a geometry too is left to GDAL
  const std::vector<std::string> &columns = reader.columns();
  const int fieldCount = mFieldNames.size();
  std::vector<int> columnOf( static_cast<size_t>( fieldCount ), -1 );
  for ( int i = 0; i < fieldCount; ++i )
  {
    const QByteArray name = mFieldNames.at( i ).toUtf8();
    if ( EQUAL( name.constData(), "WKT" ) || STARTS_WITH_CI( name.constData(), "_WKT" ) )
      return false;
    for ( size_t c = 0; c < columns.size(); ++c )
    {
      if ( qstricmp( columns[c].c_str(), name.constData() ) != 0 )
        continue;
      if ( columns[c] != name.constData() )
        return false;
      columnOf[static_cast<size_t>( i )] = static_cast<int>( c );
    }
  }

  // every value reads back as a text: the value given, exactly (an empty cell: NULL or an empty text)
  const auto sameAsCsv = []( const ValueView & view, const std::string_view * text )
  {
    switch ( view.form )
    {
      case ValueForm::Absent:
      case ValueForm::Unwritten:
        return true;
      case ValueForm::OgrNull:
        return !text || text->empty();
      case ValueForm::OgrSet:
        if ( !text )
          return false;
        if ( view.type == OFTString )
          return view.size > 0 && *text == std::string_view( view.data, view.size - 1 );
        if ( keptAsText( view ) && text->size() < 64 )
        {
          char number[64];
          std::memcpy( number, text->data(), text->size() );
          number[text->size()] = '\0';
          return textIsValue( view, number );
        }
        return false;
      case ValueForm::Variant:
        break;
    }
    return false;
  };

  Comparison comparison( mDriverName );
  KeptInOrder kept( *mKept );
  Given row;
  while ( reader.next() )
  {
    if ( !kept.next( row ) )
      return false;
    const std::vector<std::string_view> &values = reader.values();
    for ( int i = 0; i < fieldCount; ++i )
    {
      if ( mFieldsChosen && !mFieldWritten.value( i ) )
        continue;
      const int column = columnOf[static_cast<size_t>( i )];
      const std::string_view *text = column < 0 ? nullptr : &values[static_cast<size_t>( column )];
      if ( i >= row.values.size() ? text && !text->empty() : !sameAsCsv( row.values.at( i ), text ) )
        return false;
    }
    if ( row.geometryUnwritten || ( row.wkbSize == 0 && reader.wkb().empty() ) )
      continue;
    if ( !reader.hasGeometry() || !sameWkb( row, reader.wkb(), comparison ) )
      return false;
  }
  return reader.atEnd() && kept.atEnd();
}

bool SkrWriteVerifier::agreesAsJson( const QString &path ) const
{
  using namespace SkrWriteVerifierDetail;
  using Json = SkrGeoJsonReader::Value;
  // what this reading knows of: the features in the order given, texts in UTF-8, a field each
  // of the names given that GDAL's names (which do not tell cases apart) find alone
  if ( !readsStraight() )
    return false;
  SkrGeoJsonReader reader( path, mFieldNames );
  if ( !reader.start() )
    return false;

  Comparison comparison( mDriverName );
  if ( !mSrsWkt.isEmpty() )
  {
    // in the reference system the file names (GDAL's WGS 84 where it names none) as given: else GDAL transforms
    const QString name = reader.crsName().isEmpty() ? QStringLiteral( "OGC:CRS84" ) : reader.crsName();
    if ( !reader.crsName().isEmpty() && !plainReferenceName( name ) )
      return false;
    comparison.given = OSRNewSpatialReference( nullptr );
    comparison.stored = OSRNewSpatialReference( nullptr );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    const bool read = OSRSetFromUserInput( comparison.given, mSrsWkt.toUtf8().constData() ) == OGRERR_NONE
                      && OSRSetFromUserInput( comparison.stored, name.toUtf8().constData() ) == OGRERR_NONE;
    CPLPopErrorHandler();
    if ( !read )
      return false;
    OSRSetAxisMappingStrategy( comparison.given, OAMS_TRADITIONAL_GIS_ORDER );
    OSRSetAxisMappingStrategy( comparison.stored, OAMS_TRADITIONAL_GIS_ORDER );
    if ( !sameReferenceSystem( comparison.given, comparison.stored ) )
      return false;
  }

  const int fieldCount = mFieldNames.size();
  // the kinds of each field's values: GDAL types a field by all of them
  enum Seen : quint8
  {
    SeenInteger = 1,
    SeenLargeInteger = 2,
    SeenReal = 4,
    SeenBoolean = 8,
    SeenString = 16,
  };
  std::vector<quint8> seen( static_cast<size_t>( fieldCount ) );
  KeptInOrder kept( *mKept );
  Given row;
  while ( reader.next() )
  {
    if ( !kept.next( row ) )
      return false;
    const std::vector<Json> &values = reader.values();
    for ( int i = 0; i < fieldCount; ++i )
    {
      if ( mFieldsChosen && !mFieldWritten.value( i ) )
        continue;
      const Json &json = values[static_cast<size_t>( i )];
      switch ( json.kind )
      {
        case Json::Integer:
          seen[i] |= fitsDouble( json.integer ) ? SeenInteger : SeenLargeInteger;
          break;
        case Json::Real:
          seen[i] |= SeenReal;
          break;
        case Json::True:
        case Json::False:
          seen[i] |= SeenBoolean;
          break;
        case Json::String:
          seen[i] |= SeenString;
          break;
        default:
          break;
      }
      if ( i >= row.values.size() ? !jsonNull( json ) : !sameAsJson( row.values.at( i ), json, mWholeNumbers.value( i ) ) )
        return false;
    }
    if ( row.geometryUnwritten )
      continue;
    if ( !sameWkb( row, reader.wkb(), comparison ) )
      return false;
  }
  if ( !reader.atEnd() || !kept.atEnd() )
    return false;
  for ( quint8 kinds : seen )
  {
    // a field GDAL reads as reals that holds whole numbers a double does not hold, or one of
    // booleans and other values, may read back as other values than the file's
    if ( ( kinds & SeenLargeInteger && kinds & SeenReal ) || ( kinds & SeenBoolean && kinds & ~SeenBoolean ) )
      return false;
  }
  return true;
}

SkrWriteVerifier::SkrWriteVerifier( const QString &driverName )
  : mDriverName( driverName == QLatin1String( "SpatiaLite" ) ? QStringLiteral( "SQLite" ) : driverName )
  , mKept( new Kept )
{
}

SkrWriteVerifier::~SkrWriteVerifier() = default;

void SkrWriteVerifier::setFieldNames( const QStringList &names )
{
  mFieldNames = names;
  mWholeNumbers.resize( names.size() );
}

void SkrWriteVerifier::setFieldsWritten( const QList<int> &indexes )
{
  mFieldsWritten = QSet<int>( indexes.begin(), indexes.end() );
  mFieldsChosen = true;
  mFieldWritten.clear();
  for ( int index : indexes )
  {
    if ( index < 0 )
      continue;
    if ( mFieldWritten.size() <= index )
      mFieldWritten.resize( index + 1 );
    mFieldWritten[index] = true;
  }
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
  // found by writing each kind of geometry alone and reading it back: what is not listed
  // keeps a feature whole or refuses it as it is written
  if ( driverName == QLatin1String( "FlatGeobuf" ) )
    return NoGeometryLeftOut | EmptyNotKept;
  if ( driverName == QLatin1String( "MapInfo File" ) )
    return EmptyNotKept | PointsAndCollectionsSplit;
  if ( driverName == QLatin1String( "GMT" ) )
    return EmptyNotKept | CollectionsSplit;
  return GeometriesKept;
}

QString SkrWriteVerifier::geometryRefusal( int rules, OGRGeometryH geometry, const QString &driverName )
{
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
    const OGRwkbGeometryType flat = wkbFlatten( OGR_G_GetGeometryType( geometry ) );
    const bool splits = ( rules & CollectionsSplit ) ? OGR_GT_IsSubClassOf( flat, wkbGeometryCollection ) != FALSE
                        : flat == wkbMultiPoint || flat == wkbGeometryCollection;
    if ( splits && OGR_G_GetGeometryCount( geometry ) > 1 )
      return QObject::tr( "its geometry is a %1 of %2 parts, which the format %3 writes as a feature per part" )
             .arg( QString::fromUtf8( OGRGeometryTypeToName( flat ) ) ).arg( OGR_G_GetGeometryCount( geometry ) ).arg( driverName );
  }
  return QString();
}

qint64 SkrWriteVerifier::featureCount() const
{
  return mKept->count();
}

void SkrWriteVerifier::clear()
{
  mKept->clear();
}

void SkrWriteVerifier::addValues( qint64 fid, const QVector<QVariant> &values )
{
  SkrWriteVerifierDetail::RecordWriter record( mKept->begin() );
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
  const size_t wkbSize = geometry && !OGR_G_IsEmpty( geometry ) ? OGR_G_WkbSize( geometry ) : 0;
  const qint64 row = mKept->count();
  const quint64 id = SkrWriteVerifierDetail::idKept( OGR_F_GetFID( feature ), row );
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
  bytes.resize( start + size );
  char *to = bytes.data() + start;
  to = SkrWriteVerifierDetail::putVarint( to, static_cast<quint64>( row ) );
  to = SkrWriteVerifierDetail::putVarint( to, id );
  *to++ = 0; // its geometry is written
  unsigned char *wkbAt = reinterpret_cast<unsigned char *>( to ) + SkrWriteVerifierDetail::varintSize( wkbSize );
  if ( wkbSize > 0 && OGR_G_ExportToIsoWkb( geometry, wkbNDR, wkbAt ) == OGRERR_NONE )
    to = SkrWriteVerifierDetail::putVarint( to, wkbSize ) + wkbSize;
  else
    to = SkrWriteVerifierDetail::putVarint( to, 0 ); // kept without it
  to = SkrWriteVerifierDetail::putVarint( to, static_cast<quint64>( fields ) );
  for ( const RecordWriter::Piece &piece : pieces )
    to = RecordWriter::writePiece( to, piece );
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
  record.head( mKept->count(), fid, false );
  record.number( static_cast<quint64>( iso.size() ) );
  record.append( iso.constData(), static_cast<size_t>( iso.size() ) );
  record.number( static_cast<quint64>( mFieldNames.size() ) );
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
  return QObject::tr( "feature %1 (number %2 written)" ).arg( fid == OGRNullFID ? QStringLiteral( "without id" ) : QString::number( fid ) ).arg( given.row + 1 );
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
  using namespace SkrWriteVerifierDetail;
  // the values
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

  if ( valuesOnly || row.geometryUnwritten )
    return true;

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

bool SkrWriteVerifier::verify( const QString &path, const QString &layerName, QString *difference ) const
{
  auto fail = [difference]( const QString &message )
  {
    if ( difference )
      *difference = message;
    return false;
  };
  // a GeoJSON file is read straight from the file where it holds what this reading knows of:
  // GDAL parses such a file twice (its fields as it opens, then its features); anything else,
  // and any difference, is read back by GDAL, whose reading decides
  if ( mDriverName == QLatin1String( "GeoJSON" ) && agreesAsJson( path ) )
    return true;
  // so is a CSV file (GDAL makes a feature of every record, and parses its geometry)
  if ( mDriverName == QLatin1String( "CSV" ) && agreesAsCsv( path ) )
    return true;
  const QByteArray name = QFile::encodeName( path );
  const SkrSourceAccess::Confinement confinement( name, QString() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  CPLErrorReset();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  // read as GDAL reads the file back for anyone: with the driver it picks (KML files: the one
  // that reads what KML keeps beside the name and description); a format that types texts as
  // it reads them, as it wrote them
  const char *const asWritten[] = { "DATE_AS_STRING=YES", nullptr };
  const bool datesAsStrings = SkrWriteVerifierDetail::formsOf( mDriverName ).reading == SkrWriteVerifierDetail::Reading::DatesAsStrings;
  GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, datesAsStrings ? asWritten : nullptr, nullptr );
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
    ok = featureCount() == 0 || fail( QObject::tr( "the written file has no layer %1" ).arg( layerName ) );
  }
  else
  {
    // a MapInfo table keeps its coordinates on an integer grid, which its .map file gives
    double gridX = 0;
    double gridY = 0;
    if ( mDriverName == QLatin1String( "MapInfo File" ) && path.endsWith( QLatin1String( ".tab" ), Qt::CaseInsensitive ) )
      SkrWriteVerifierDetail::mapInfoGrid( path, gridX, gridY );
    // the data set is read here alone: what nothing is compared with is left out
    SkrWriteVerifierDetail::leaveOutUncompared( layer, mFieldNames );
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
  Comparison comparison( mDriverName );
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

  Comparison comparison( mDriverName );
  comparison.gridX = gridX;
  comparison.gridY = gridY;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  comparison.storedFields.reserve( mFieldNames.size() );
  for ( const QString &fieldName : mFieldNames )
    comparison.storedFields << OGR_FD_GetFieldIndex( defn, fieldName.toUtf8().constData() );
  for ( int index : qAsConst( comparison.storedFields ) )
    comparison.storedKinds << storedKindOf( defn, index );
  if ( comparison.forms.derived == Derived::GeometryText )
  {
    const QStringList derived = geometryTextFields( defn );
    for ( const QString &fieldName : mFieldNames )
      comparison.geometryText << derived.contains( fieldName, Qt::CaseInsensitive );
  }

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
      if ( !sameReferenceSystem( comparison.given, comparison.stored ) )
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

  // a format that sorts what it writes: paired by geometry
  if ( mPairing == InOrder && comparison.forms.sorted )
    return compareByGeometry( reader, comparison, difference );

  const qint64 given = mKept->count();
  QString first;
  qint64 readBack = 0;
  bool ok = true;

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
      if ( !sameFeature( row, stored, comparison, first ) )
        ok = false;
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
    return fail( first );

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
