#include "skrogrutils.h"
#include "skrapplication.h"
#include "skrogrconversions.h"
#include "skrlocalfile.h"
#include "skrlogger.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QtEndian>

#include <gdal.h>
#include <cpl_string.h>

#include <algorithm>
#include <cstring>

bool SkrOgrUtils::hasHotJournal( const QString &path )
{
  // SQLite's journal starts with these eight bytes while it holds a commit; it is removed,
  // emptied or its header zeroed as the commit ends
  static const unsigned char magic[8] = { 0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7 };
  QByteArray head;
  if ( !SkrLocalFile::readHead( path + QStringLiteral( "-journal" ), sizeof( magic ), head ) )
    return false;
  return head.size() == sizeof( magic ) && std::memcmp( head.constData(), magic, sizeof( magic ) ) == 0;
}

void SkrOgrUtils::registerDrivers()
{
  SkrApplication::registerOgrDrivers();
}

//
// ErrorCapture
//

SkrOgrUtils::ErrorCapture::ErrorCapture()
{
  CPLPushErrorHandlerEx( &ErrorCapture::handler, this );
}

SkrOgrUtils::ErrorCapture::~ErrorCapture()
{
  CPLPopErrorHandler();
}

void CPL_STDCALL SkrOgrUtils::ErrorCapture::handler( CPLErr level, CPLErrorNum number, const char *message )
{
  Q_UNUSED( number )
  ErrorCapture *self = static_cast<ErrorCapture *>( CPLGetErrorHandlerUserData() );
  if ( !self )
    return;
  const QString text = QString::fromUtf8( message ? message : "" ).trimmed();
  if ( level == CE_Failure || level == CE_Fatal )
    self->mFailures << text;
  else if ( level == CE_Warning )
    self->mWarnings << text;
}

QString SkrOgrUtils::ErrorCapture::message() const
{
  if ( !mFailures.isEmpty() )
    return mFailures.join( QLatin1Char( '\n' ) );
  if ( !mWarnings.isEmpty() )
    return mWarnings.last();
  return QString();
}

void SkrOgrUtils::ErrorCapture::clear()
{
  mFailures.clear();
  mWarnings.clear();
}

//
// Quoting
//

QString SkrOgrUtils::quotedIdentifier( const QString &name )
{
  QString quoted = name;
  quoted.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) );
  return QLatin1Char( '"' ) + quoted + QLatin1Char( '"' );
}

QString SkrOgrUtils::quotedValue( const QString &value )
{
  QString quoted = value;
  quoted.replace( QLatin1Char( '\'' ), QLatin1String( "''" ) );
  return QLatin1Char( '\'' ) + quoted + QLatin1Char( '\'' );
}

QString SkrOgrUtils::quotedCommandToken( const QString &name )
{
  QString quoted = name;
  quoted.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) );
  quoted.replace( QLatin1Char( '"' ), QLatin1String( "\\\"" ) );
  return QLatin1Char( '"' ) + quoted + QLatin1Char( '"' );
}

//
// Types
//

Skerry::WkbType SkrOgrUtils::wkbType( OGRwkbGeometryType type )
{
  if ( type == wkbNone )
    return Skerry::WKBNoGeometry;

  const bool hasZ = OGR_GT_HasZ( type );
  Skerry::WkbType flat = Skerry::WKBUnknown;
  switch ( wkbFlatten( OGR_GT_GetLinear( type ) ) )
  {
    case wkbPoint:
      flat = Skerry::WKBPoint;
      break;
    case wkbLineString:
      flat = Skerry::WKBLineString;
      break;
    case wkbPolygon:
    case wkbTriangle:
      flat = Skerry::WKBPolygon;
      break;
    case wkbMultiPoint:
      flat = Skerry::WKBMultiPoint;
      break;
    case wkbMultiLineString:
      flat = Skerry::WKBMultiLineString;
      break;
    case wkbMultiPolygon:
    case wkbPolyhedralSurface:
    case wkbTIN:
      flat = Skerry::WKBMultiPolygon;
      break;
    default:
      return Skerry::WKBUnknown;
  }
  if ( hasZ )
    return static_cast<Skerry::WkbType>( static_cast<unsigned int>( flat ) | 0x80000000u );
  return flat;
}

QVariant::Type SkrOgrUtils::variantType( OGRFieldType type, OGRFieldSubType subType )
{
  return SkrOgrConversions::variantTypeFromOgr( type, subType );
}

bool SkrOgrUtils::ogrFieldType( QVariant::Type type, const QString &typeName, OGRFieldType &ogrType, OGRFieldSubType &subType )
{
  subType = OFSTNone;
  // a string list is created from its type name
  if ( type != QVariant::StringList && SkrOgrConversions::ogrTypeFromVariant( type, ogrType, subType ) )
    return true;

  const QString name = typeName.trimmed();
  if ( name.compare( QLatin1String( "Boolean" ), Qt::CaseInsensitive ) == 0 )
  {
    ogrType = OFTInteger;
    subType = OFSTBoolean;
    return true;
  }
  for ( int t = 0; t <= OFTMaxType; ++t )
  {
    if ( name.compare( QLatin1String( OGR_GetFieldTypeName( static_cast<OGRFieldType>( t ) ) ), Qt::CaseInsensitive ) == 0 )
    {
      ogrType = static_cast<OGRFieldType>( t );
      return true;
    }
  }
  return false;
}

namespace
{
  //! The multi type of the kind of \a flat (point, line or polygon, single or multi); wkbUnknown for others.
  OGRwkbGeometryType multiKind( OGRwkbGeometryType flat )
  {
    switch ( flat )
    {
      case wkbPoint:
      case wkbMultiPoint:
        return wkbMultiPoint;
      case wkbLineString:
      case wkbMultiLineString:
        return wkbMultiLineString;
      case wkbPolygon:
      case wkbMultiPolygon:
        return wkbMultiPolygon;
      default:
        return wkbUnknown;
    }
  }

  /**
   * Adds the single parts of \a geom (a collection, with nested ones down to a depth of 16,
   * or a single or multi geometry) to \a multi, made at the first part as the multi type of
   * its kind. False when a part is of another kind than the first or of none of them.
   */
  bool addCollectionParts( OGRGeometryH &multi, OGRGeometryH geom, int depth )
  {
    const OGRwkbGeometryType flat = wkbFlatten( OGR_G_GetGeometryType( geom ) );
    if ( flat == wkbGeometryCollection || ( flat != wkbUnknown && multiKind( flat ) == flat ) )
    {
      if ( depth >= 16 )
        return false;
      for ( int i = 0; i < OGR_G_GetGeometryCount( geom ); ++i )
      {
        if ( !addCollectionParts( multi, OGR_G_GetGeometryRef( geom, i ), depth + 1 ) )
          return false;
      }
      return true;
    }
    const OGRwkbGeometryType kind = multiKind( flat );
    if ( kind == wkbUnknown )
      return false;
    if ( !multi )
      multi = OGR_G_CreateGeometry( kind );
    return wkbFlatten( OGR_G_GetGeometryType( multi ) ) == kind && OGR_G_AddGeometry( multi, geom ) == OGRERR_NONE;
  }

  /**
   * The geometry whose WKB stands for \a geometry: \a geometry itself when it is linear
   * and not a surface or triangle, else a converted copy that goes to \a owned for the
   * caller to destroy. Z and m are kept (the WKB of a geometry with m has ISO type codes).
   * Null when there is nothing to export; then \a mixedKinds (when given) tells whether
   * that is because \a geometry is a collection mixing points, lines and polygons.
   */
  OGRGeometryH exportableGeometry( OGRGeometryH geometry, OGRGeometryH &owned, bool *mixedKinds )
  {
    owned = nullptr;
    if ( mixedKinds )
      *mixedKinds = false;
    if ( !geometry || OGR_G_IsEmpty( geometry ) )
      return nullptr;

    OGRGeometryH geom = geometry;
    OGRwkbGeometryType type = OGR_G_GetGeometryType( geom );

    // the common case: a linear type below a collection, flat or with z (bit 31), or with
    // m (the ISO codes 2001-2006 and 3001-3006)
    unsigned int code = static_cast<unsigned int>( type ) & ~0x80000000u;
    if ( code > 2000 && code < 4000 )
      code %= 1000;
    if ( code >= wkbPoint && code < wkbGeometryCollection )
      return geom;

    // conversions report their troubles as a null result
    SkrOgrUtils::ErrorCapture quiet;

    const bool collection = wkbFlatten( type ) == wkbGeometryCollection;
    if ( OGR_GT_IsNonLinear( type ) || ( collection && OGR_G_HasCurveGeometry( geom, TRUE ) ) )
    {
      owned = OGR_G_GetLinearGeometry( geom, 0, nullptr );
      if ( !owned )
        return nullptr;
      geom = owned;
      type = OGR_G_GetGeometryType( geom );
    }

    if ( wkbFlatten( type ) == wkbGeometryCollection )
    {
      // A collection whose parts are all points, all lines or all polygons is the
      // multi-geometry of that kind; one that mixes them has no form here.
      OGRGeometryH multi = nullptr;
      const bool made = addCollectionParts( multi, geom, 0 ) && multi;
      if ( owned )
        OGR_G_DestroyGeometry( owned );
      owned = made ? multi : nullptr;
      if ( !made )
      {
        if ( multi )
          OGR_G_DestroyGeometry( multi );
        // the reader of the feature tells which feature of which file
        if ( mixedKinds )
          *mixedKinds = true;
        return nullptr;
      }
      geom = owned;
      type = OGR_G_GetGeometryType( geom );
    }

    const OGRwkbGeometryType flat = wkbFlatten( type );
    if ( flat == wkbPolyhedralSurface || flat == wkbTIN || flat == wkbTriangle )
    {
      OGRwkbGeometryType target = flat == wkbTriangle ? wkbPolygon : wkbMultiPolygon;
      if ( OGR_GT_HasZ( type ) )
        target = OGR_GT_SetZ( target );
      if ( OGR_GT_HasM( type ) )
        target = OGR_GT_SetM( target );
      OGRGeometryH source = owned ? owned : OGR_G_Clone( geom );
      owned = OGR_G_ForceTo( source, target, nullptr );
      if ( !owned )
        return nullptr;
      geom = owned;
      type = OGR_G_GetGeometryType( geom );
    }
    return geom;
  }
}

unsigned char *SkrOgrUtils::exportWkb( OGRGeometryH geometry, size_t &size, bool *mixedKinds )
{
  size = 0;
  OGRGeometryH owned = nullptr;
  OGRGeometryH geom = exportableGeometry( geometry, owned, mixedKinds );
  if ( !geom )
    return nullptr;

  const int wkbSize = OGR_G_WkbSize( geom );
  unsigned char *wkb = nullptr;
  if ( wkbSize > 0 )
  {
    wkb = new unsigned char[static_cast<size_t>( wkbSize )];
    if ( OGR_G_ExportToWkb( geom, wkbNDR, wkb ) == OGRERR_NONE )
    {
      size = static_cast<size_t>( wkbSize );
    }
    else
    {
      delete[] wkb;
      wkb = nullptr;
    }
  }
  if ( owned )
    OGR_G_DestroyGeometry( owned );
  return wkb;
}

Skerry::WkbType SkrOgrUtils::exportedType( OGRGeometryH geometry )
{
  OGRGeometryH owned = nullptr;
  bool mixedKinds = false;
  OGRGeometryH geom = exportableGeometry( geometry, owned, &mixedKinds );
  if ( !geom )
    return mixedKinds ? Skerry::WKBUnknown : Skerry::WKBNoGeometry;
  const Skerry::WkbType type = wkbType( OGR_G_GetGeometryType( geom ) );
  if ( owned )
    OGR_G_DestroyGeometry( owned );
  return type;
}

size_t SkrOgrUtils::exportWkb( OGRGeometryH geometry, std::vector<unsigned char> &buffer, bool *mixedKinds )
{
  OGRGeometryH owned = nullptr;
  OGRGeometryH geom = exportableGeometry( geometry, owned, mixedKinds );
  if ( !geom )
    return 0;

  size_t size = 0;
  const int wkbSize = OGR_G_WkbSize( geom );
  if ( wkbSize > 0 )
  {
    if ( buffer.size() < static_cast<size_t>( wkbSize ) )
      buffer.resize( static_cast<size_t>( wkbSize ) );
    if ( OGR_G_ExportToWkb( geom, wkbNDR, buffer.data() ) == OGRERR_NONE )
      size = static_cast<size_t>( wkbSize );
  }
  if ( owned )
    OGR_G_DestroyGeometry( owned );
  return size;
}

//
// Shapefile integrity
//

namespace
{
  //! The sibling of \a base with extension \a ext in either case; empty when there is none.
  QString sidecar( const QString &base, const char *ext )
  {
    const QString lower = base + QLatin1Char( '.' ) + QLatin1String( ext );
    if ( QFileInfo::exists( lower ) )
      return lower;
    const QString upper = base + QLatin1Char( '.' ) + QString::fromLatin1( ext ).toUpper();
    if ( QFileInfo::exists( upper ) )
      return upper;
    return QString();
  }
}

bool SkrOgrUtils::checkShapefile( const QString &shpPath, QString &error )
{
  const QFileInfo info( shpPath );
  if ( !info.isFile() || info.suffix().compare( QLatin1String( "shp" ), Qt::CaseInsensitive ) != 0 )
    return true;
  const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName();

  // the files are read as sidecars of the source being opened: in its place, regular files
  // only (a link to a pipe, a device or a file elsewhere is refused, not read)
  QString why;
  qint64 shpSize = 0;
  QByteArray shpHeader;
  if ( !SkrLocalFile::readSidecarHead( shpPath, 100, shpHeader, &why, &shpSize ) )
  {
    error = QObject::tr( "Cannot read %1: %2" ).arg( shpPath, why );
    return false;
  }
  if ( shpHeader.size() < 100 )
  {
    error = QObject::tr( "The file %1 is too short to be a shapefile (%2 bytes)." ).arg( shpPath ).arg( shpSize );
    return false;
  }
  const uchar *h = reinterpret_cast<const uchar *>( shpHeader.constData() );
  if ( qFromBigEndian<qint32>( h ) != 9994 )
  {
    error = QObject::tr( "The file %1 is not a shapefile: its header is not one." ).arg( shpPath );
    return false;
  }
  const qint64 declared = static_cast<qint64>( qFromBigEndian<quint32>( h + 24 ) ) * 2;
  if ( declared > shpSize )
  {
    error = QObject::tr( "The file %1 is truncated: its header announces %2 bytes but it holds %3." )
            .arg( shpPath ).arg( declared ).arg( shpSize );
    return false;
  }

  const QString shxPath = sidecar( base, "shx" );
  if ( !shxPath.isEmpty() )
  {
    QFile shx;
    if ( !SkrLocalFile::openSidecar( shxPath, shx, &why ) )
    {
      error = QObject::tr( "Cannot read %1: %2" ).arg( shxPath, why );
      return false;
    }
    const qint64 shxSize = shx.size();
    const QByteArray header = shx.read( 100 );
    if ( header.size() < 100 )
    {
      error = QObject::tr( "The index file %1 is truncated." ).arg( shxPath );
      return false;
    }
    const uchar *x = reinterpret_cast<const uchar *>( header.constData() );
    const qint64 shxDeclared = static_cast<qint64>( qFromBigEndian<quint32>( x + 24 ) ) * 2;
    if ( shxDeclared > shxSize )
    {
      error = QObject::tr( "The index file %1 is truncated: its header announces %2 bytes but it holds %3." )
              .arg( shxPath ).arg( shxDeclared ).arg( shxSize );
      return false;
    }
    // the records, a block at a time: the file is never held whole
    const qint64 records = ( shxSize - 100 ) / 8;
    constexpr qint64 BLOCK = 8192;
    for ( qint64 first = 0; first < records; first += BLOCK )
    {
      const qint64 count = std::min( BLOCK, records - first );
      const QByteArray block = shx.read( count * 8 );
      if ( block.size() < count * 8 )
      {
        error = QObject::tr( "The index file %1 is truncated." ).arg( shxPath );
        return false;
      }
      for ( qint64 i = 0; i < count; ++i )
      {
        const uchar *r = reinterpret_cast<const uchar *>( block.constData() ) + i * 8;
        const qint64 offset = static_cast<qint64>( qFromBigEndian<quint32>( r ) ) * 2;
        const qint64 length = static_cast<qint64>( qFromBigEndian<quint32>( r + 4 ) ) * 2;
        if ( offset + 8 + length > shpSize )
        {
          error = QObject::tr( "The file %1 is truncated: shape %2 lies beyond its end." ).arg( shpPath ).arg( first + i );
          return false;
        }
      }
    }
  }

  const QString dbfPath = sidecar( base, "dbf" );
  if ( !dbfPath.isEmpty() )
  {
    QByteArray header;
    qint64 dbfSize = 0;
    if ( !SkrLocalFile::readSidecarHead( dbfPath, 32, header, &why, &dbfSize ) )
    {
      error = QObject::tr( "Cannot read %1: %2" ).arg( dbfPath, why );
      return false;
    }
    if ( header.size() < 32 )
    {
      error = QObject::tr( "The attribute file %1 is truncated." ).arg( dbfPath );
      return false;
    }
    const uchar *d = reinterpret_cast<const uchar *>( header.constData() );
    const qint64 records = qFromLittleEndian<quint32>( d + 4 );
    const qint64 headerLength = qFromLittleEndian<quint16>( d + 8 );
    const qint64 recordLength = qFromLittleEndian<quint16>( d + 10 );
    const qint64 needed = headerLength + records * recordLength;
    if ( needed > dbfSize )
    {
      error = QObject::tr( "The attribute file %1 is truncated: it announces %2 records of %3 bytes but holds %4 bytes." )
              .arg( dbfPath ).arg( records ).arg( recordLength ).arg( dbfSize );
      return false;
    }
  }
  return true;
}

//
// Driver lists
//

namespace
{
  bool isVectorDriver( GDALDriverH driver )
  {
    const char *vector = GDALGetMetadataItem( driver, GDAL_DCAP_VECTOR, nullptr );
    return vector && CPLTestBool( vector );
  }

  //! A display name safe inside the ";"- and ","-separated driver lists.
  QString listName( const QString &name )
  {
    QString n = name;
    n.replace( QLatin1Char( ';' ), QLatin1Char( ' ' ) );
    n.replace( QLatin1Char( ',' ), QLatin1Char( ' ' ) );
    return n.simplified();
  }

  /**
   * Entries "display name,driver;" for the drivers of \a names (driver short name to
   * display name; an empty display name takes the driver's long name) that GDAL has,
   * in the order of \a order.
   */
  QString driverEntries( const QList<QPair<QString, QString>> &names )
  {
    SkrOgrUtils::registerDrivers();
    QString list;
    for ( const QPair<QString, QString> &entry : names )
    {
      GDALDriverH driver = GDALGetDriverByName( entry.first.toUtf8().constData() );
      if ( !driver || !isVectorDriver( driver ) )
        continue;
      QString display = entry.second;
      if ( display.isEmpty() )
        display = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_LONGNAME, nullptr ) );
      if ( display.isEmpty() )
        display = entry.first;
      list += listName( display ) + QLatin1Char( ',' ) + entry.first + QLatin1Char( ';' );
    }
    return list;
  }
}

QString SkrOgrUtils::fileVectorFilters()
{
  registerDrivers();

  QMap<QString, QString> filters; // sorted by lower-case name
  QStringList allPatterns;
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
  {
    GDALDriverH driver = GDALGetDriver( i );
    if ( !isVectorDriver( driver ) )
      continue;
    QString extensions = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_EXTENSIONS, nullptr ) );
    if ( extensions.isEmpty() )
      extensions = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_EXTENSION, nullptr ) );
    const QStringList exts = extensions.split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
    if ( exts.isEmpty() )
      continue;

    QString name = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_LONGNAME, nullptr ) ).trimmed();
    if ( name.isEmpty() )
      name = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    name.replace( QLatin1String( ";;" ), QLatin1String( ";" ) );

    QStringList patterns;
    for ( const QString &ext : exts )
    {
      const QString lower = QStringLiteral( "*.%1" ).arg( ext.toLower() );
      const QString upper = QStringLiteral( "*.%1" ).arg( ext.toUpper() );
      if ( !patterns.contains( lower ) )
        patterns << lower;
      if ( !patterns.contains( upper ) )
        patterns << upper;
      if ( !allPatterns.contains( lower ) )
        allPatterns << lower << upper;
    }
    const QString key = name.toLower() + QChar( 0x1f ) + QString::fromUtf8( GDALGetDriverShortName( driver ) );
    filters.insert( key, QStringLiteral( "%1 (%2)" ).arg( name, patterns.join( QLatin1Char( ' ' ) ) ) );
  }
  if ( filters.isEmpty() )
    return QString();

  QStringList list;
  list << QObject::tr( "All supported vector files (%1)" ).arg( allPatterns.join( QLatin1Char( ' ' ) ) );
  list << QObject::tr( "All files (*)" );
  list << filters.values();
  return list.join( QLatin1String( ";;" ) );
}

QString SkrOgrUtils::databaseDrivers()
{
  // The display names are the connection types the connection strings are built for.
  static const QList<QPair<QString, QString>> sDrivers
  {
    { QStringLiteral( "PGeo" ), QStringLiteral( "ESRI Personal GeoDatabase" ) },
    { QStringLiteral( "SDE" ), QStringLiteral( "ESRI ArcSDE" ) },
    { QStringLiteral( "IDB" ), QStringLiteral( "Informix DataBlade" ) },
    { QStringLiteral( "Ingres" ), QStringLiteral( "Ingres" ) },
    { QStringLiteral( "MySQL" ), QStringLiteral( "MySQL" ) },
    { QStringLiteral( "MSSQLSpatial" ), QStringLiteral( "MSSQL" ) },
    { QStringLiteral( "OCI" ), QStringLiteral( "Oracle Spatial" ) },
    { QStringLiteral( "ODBC" ), QStringLiteral( "ODBC" ) },
    { QStringLiteral( "OGDI" ), QStringLiteral( "OGDI Vectors" ) },
    { QStringLiteral( "PostgreSQL" ), QStringLiteral( "PostgreSQL" ) },
  };
  return driverEntries( sDrivers );
}

QString SkrOgrUtils::directoryDrivers()
{
  static const QList<QPair<QString, QString>> sDrivers
  {
    { QStringLiteral( "AVCBin" ), QString() },
    { QStringLiteral( "OpenFileGDB" ), QString() },
    { QStringLiteral( "FileGDB" ), QString() },
    { QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "ESRI Shapefiles" ) },
    { QStringLiteral( "TIGER" ), QString() },
    { QStringLiteral( "UK .NTF" ), QString() },
    { QStringLiteral( "VFK" ), QString() },
  };
  return driverEntries( sDrivers );
}

QString SkrOgrUtils::protocolDrivers()
{
  static const QList<QPair<QString, QString>> sDrivers
  {
    { QStringLiteral( "GeoJSON" ), QStringLiteral( "GeoJSON" ) },
    { QStringLiteral( "WFS" ), QString() },
    { QStringLiteral( "OAPIF" ), QString() },
    { QStringLiteral( "CouchDB" ), QString() },
    { QStringLiteral( "Elasticsearch" ), QString() },
    { QStringLiteral( "CSW" ), QString() },
    { QStringLiteral( "Carto" ), QString() },
  };
  return driverEntries( sDrivers );
}
