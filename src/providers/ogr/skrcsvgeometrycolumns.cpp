#include "skrcsvgeometrycolumns.h"

#include "skrlocalfile.h"
#include "skrreplacingfile.h"

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QPair>

#include <cpl_conv.h>
#include <cpl_csv.h>
#include <cpl_string.h>

namespace
{
  //! What the driver puts before the name of a geometry column it writes not named WKT.
  const QByteArray sRenamed( "_WKT" );
  const QByteArray sByteOrderMark( "\xEF\xBB\xBF" );

  //! A column of a header line: as the line holds it, and the name it reads as.
  struct HeaderColumn
  {
    QByteArray text;
    QByteArray name;
  };

  /**
   * The columns of the header line \a line split at \a delimiter where no quote is open,
   * into \a columns. False where the line ends in a quote (a name across lines).
   */
  bool splitHeader( const QByteArray &line, char delimiter, QList<HeaderColumn> &columns )
  {
    HeaderColumn column;
    bool quoted = false;
    for ( int i = 0; i < line.size(); ++i )
    {
      const char c = line.at( i );
      if ( c == delimiter && !quoted )
      {
        columns << column;
        column = HeaderColumn();
        continue;
      }
      column.text += c;
      if ( c != '"' )
        column.name += c;
      else if ( quoted && i + 1 < line.size() && line.at( i + 1 ) == '"' )
      {
        column.text += '"';
        column.name += '"';
        ++i;
      }
      else
        quoted = !quoted;
    }
    columns << column;
    return !quoted;
  }

  //! \a line without its line end, which goes to \a end.
  QByteArray withoutLineEnd( QByteArray line, QByteArray &end )
  {
    while ( line.endsWith( '\n' ) || line.endsWith( '\r' ) )
    {
      end.prepend( line.right( 1 ) );
      line.chop( 1 );
    }
    return line;
  }

  bool fail( QString *error, const QString &why )
  {
    if ( error )
      *error = why;
    return false;
  }
}

QList<QByteArray> SkrCsvGeometryColumns::renamedByDriver( OGRLayerH layer )
{
  QList<QByteArray> columns;
  OGRFeatureDefnH defn = layer ? OGR_L_GetLayerDefn( layer ) : nullptr;
  if ( !defn )
    return columns;
  // the driver names the geometry of a column geom_ and the column's name, and writes it
  // back under that name without geom_: as it is when it is WKT or begins with _WKT, else
  // behind _WKT
  for ( int i = 0; i < OGR_FD_GetGeomFieldCount( defn ); ++i )
  {
    const QByteArray geometry( OGR_GFld_GetNameRef( OGR_FD_GetGeomFieldDefn( defn, i ) ) );
    if ( !geometry.startsWith( "geom_" ) || geometry.size() == 5 )
      continue;
    const QByteArray name = geometry.mid( 5 );
    if ( name.compare( "WKT", Qt::CaseInsensitive ) == 0 || name.left( sRenamed.size() ).compare( sRenamed, Qt::CaseInsensitive ) == 0 )
      continue;
    // a column of the file under the name it would take could not be told from it
    if ( OGR_FD_GetFieldIndex( defn, ( sRenamed + name ).constData() ) >= 0 )
      continue;
    columns << name;
  }
  return columns;
}

bool SkrCsvGeometryColumns::restore( const QString &path, const QList<QByteArray> &columns, QString *error )
{
  // read as the data source's own file, where its place allows
  QFile file;
  QString why;
  if ( !SkrLocalFile::openSidecar( path, file, &why ) )
    return fail( error, QObject::tr( "Could not read %1: %2" ).arg( path, why ) );
  QByteArray lineEnd;
  QByteArray line = withoutLineEnd( file.readLine(), lineEnd );
  QByteArray start;
  if ( line.startsWith( sByteOrderMark ) )
  {
    start = sByteOrderMark;
    line.remove( 0, sByteOrderMark.size() );
  }
  const qint64 records = start.size() + line.size() + lineEnd.size();

  // the delimiter the driver read the file with is the one it wrote it with
  const char delimiter = CSVDetectSeperator( line.constData() );
  QList<HeaderColumn> header;
  if ( !splitHeader( line, delimiter, header ) )
    return fail( error, QObject::tr( "the first line of %1 is not a line of column names" ).arg( path ) );
  QList<int> places;
  for ( const QByteArray &name : columns )
  {
    int place = -1;
    for ( int i = 0; i < header.size(); ++i )
    {
      if ( header.at( i ).name == name )
        return true; // the driver kept the names: it did not write the file
      if ( header.at( i ).name == sRenamed + name )
        place = i;
    }
    if ( place < 0 )
      return true;
    char *escaped = CPLEscapeString( name.constData(), name.size(), CPLES_CSV );
    header[place].text = QByteArray( escaped );
    CPLFree( escaped );
    places << place;
  }
  if ( places.isEmpty() )
    return true;

  // the .csvt the driver wrote beside the file: one type for each column
  const QString typesPath = QFile::decodeName( CPLResetExtension( QFile::encodeName( path ).constData(), "csvt" ) );
  QByteArray typesText;
  if ( !SkrLocalFile::readSidecar( typesPath, typesText, &why ) )
    return fail( error, QObject::tr( "Could not read %1: %2" ).arg( typesPath, why ) );
  QByteArray typesEnd;
  QList<QByteArray> types = withoutLineEnd( typesText, typesEnd ).split( ',' );
  if ( types.size() != header.size() )
    return fail( error, QObject::tr( "%1 does not give a type for each column of %2" ).arg( typesPath, path ) );
  for ( const int place : qAsConst( places ) )
    types[place] = QByteArrayLiteral( "WKT" );

  QByteArray names = start;
  for ( int i = 0; i < header.size(); ++i )
  {
    if ( i > 0 )
      names += delimiter;
    names += header.at( i ).text;
  }
  names += lineEnd;
  // the new header, then the records as the driver wrote them
  const bool written = SkrReplacingFile::write( path, [&]( QIODevice & out, QString * fillError )
  {
    if ( out.write( names ) != names.size() || !file.seek( records ) )
      return false;
    char buffer[65536];
    for ( ;; )
    {
      const qint64 read = file.read( buffer, sizeof buffer );
      if ( read < 0 )
      {
        *fillError = QObject::tr( "Could not read %1: %2" ).arg( path, file.errorString() );
        return false;
      }
      if ( read == 0 )
        return true;
      if ( out.write( buffer, read ) != read )
        return false;
    }
  }, error );
  file.close();
  return written && SkrReplacingFile::write( typesPath, types.join( ',' ) + typesEnd, error );
}

QHash<int, int> SkrCsvGeometryColumns::geometryTextFields( OGRLayerH layer )
{
  QHash<int, int> fields;
  OGRFeatureDefnH defn = layer ? OGR_L_GetLayerDefn( layer ) : nullptr;
  if ( !defn )
    return fields;
  // the driver names the geometry of a column typed WKT geom_ and the column's name, and
  // the geometry of a column named WKT not at all
  for ( int i = 0; i < OGR_FD_GetGeomFieldCount( defn ); ++i )
  {
    const QByteArray geometry( OGR_GFld_GetNameRef( OGR_FD_GetGeomFieldDefn( defn, i ) ) );
    QByteArray column;
    if ( geometry.isEmpty() )
      column = QByteArrayLiteral( "WKT" );
    else if ( geometry.startsWith( "geom_" ) && geometry.size() > 5 )
      column = geometry.mid( 5 );
    else
      continue;
    const int field = OGR_FD_GetFieldIndex( defn, column.constData() );
    if ( field >= 0 && OGR_Fld_GetType( OGR_FD_GetFieldDefn( defn, field ) ) == OFTString )
      fields.insert( field, i );
  }
  return fields;
}

OGRGeometryH SkrCsvGeometryColumns::geometryOfText( const QByteArray &text, QString *reason )
{
  OGRGeometryH geometry = nullptr;
  const char *cursor = text.constData();
  if ( text.isEmpty() || OGR_G_CreateFromWkt( const_cast<char **>( &cursor ), nullptr, &geometry ) != OGRERR_NONE || !geometry )
  {
    if ( geometry )
      OGR_G_DestroyGeometry( geometry );
    if ( reason )
      *reason = QObject::tr( "the column holds the text (WKT) of the feature's geometry, and \"%1\" is not the text of a geometry" )
                .arg( QString::fromUtf8( text.left( 200 ) ) );
    return nullptr;
  }
  const QByteArray written = textOfGeometry( geometry );
  if ( written != text )
  {
    OGR_G_DestroyGeometry( geometry );
    if ( reason )
      *reason = QObject::tr( "the column holds the text (WKT) of the feature's geometry as the file writes it, which is \"%1\" for the geometry \"%2\"" )
                .arg( QString::fromUtf8( written.left( 200 ) ), QString::fromUtf8( text.left( 200 ) ) );
    return nullptr;
  }
  return geometry;
}

QByteArray SkrCsvGeometryColumns::textOfGeometry( OGRGeometryH geometry )
{
  // the driver writes ISO WKT, with OGR's own digits
  char *text = nullptr;
  if ( !geometry || OGR_G_ExportToIsoWkt( geometry, &text ) != OGRERR_NONE || !text )
  {
    CPLFree( text );
    return QByteArray();
  }
  const QByteArray written( text );
  CPLFree( text );
  return written;
}

bool SkrCsvGeometryColumns::writeGeometriesOfTexts( OGRLayerH layer, OGRFeatureH feature, const QList<int> &given, bool added, QString *reason )
{
  const QHash<int, int> texts = geometryTextFields( layer );
  if ( texts.isEmpty() )
    return true;
  // every text is judged before a geometry is written
  QList<QPair<int, OGRGeometryH> > geometries;
  auto refuse = [&]( const QString &why )
  {
    for ( const auto &geometry : qAsConst( geometries ) )
      OGR_G_DestroyGeometry( geometry.second );
    if ( reason )
      *reason = why;
    return false;
  };
  for ( const int field : given )
  {
    auto text = texts.constFind( field );
    if ( text == texts.constEnd() )
      continue;
    const int geometryField = text.value();
    const QString column = QString::fromUtf8( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( feature, field ) ) );
    if ( !OGR_F_IsFieldSetAndNotNull( feature, field ) )
    {
      if ( added )
        continue;
      return refuse( QObject::tr( "the column %1 holds the text of the feature's geometry, which the file writes from the geometry: it is emptied by removing the geometry, not its text" ).arg( column ) );
    }
    QString why;
    OGRGeometryH geometry = geometryOfText( QByteArray( OGR_F_GetFieldAsString( feature, field ) ), &why );
    if ( !geometry )
      return refuse( QObject::tr( "the text of column %1 cannot be written: %2" ).arg( column, why ) );
    if ( added && geometryField == 0 )
    {
      // the feature's own geometry is given with it: its text must be that geometry's
      const QByteArray own = textOfGeometry( OGR_F_GetGeomFieldRef( feature, 0 ) );
      const QByteArray named = textOfGeometry( geometry );
      OGR_G_DestroyGeometry( geometry );
      if ( own != named )
        return refuse( QObject::tr( "the column %1 holds the text of the feature's geometry, which is \"%2\", not \"%3\"" )
                       .arg( column, own.isEmpty() ? QObject::tr( "empty" ) : QString::fromUtf8( own.left( 200 ) ), QString::fromUtf8( named.left( 200 ) ) ) );
      continue;
    }
    geometries << qMakePair( geometryField, geometry );
  }
  for ( const auto &geometry : qAsConst( geometries ) )
    OGR_F_SetGeomFieldDirectly( feature, geometry.first, geometry.second );
  return true;
}
