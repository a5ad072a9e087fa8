/*
 * Converts the rows of a transparency table to a tab-separated text file and back. Writing builds
 * the whole text in memory and passes it on in one call; reading sorts each data line by its field
 * count into usable rows or a list of refused lines for the caller to report.
 */
#include "skrtransparentpixelfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "skrreplacingfile.h"

bool SkrTransparentPixelFile::write( const QString &path, QString &error ) const
{
  QStringList lines;
  lines << QStringLiteral( "# " ) + QCoreApplication::translate( "SkrTransparentPixelFile", "Skerry Generated Transparent Pixel Value Export File" );
  lines << QStringLiteral( "#" ) << QStringLiteral( "#" );
  lines << QStringLiteral( "# " ) + headers.join( QLatin1Char( '\t' ) );
  for ( const QStringList &row : rows )
  {
    QStringList cells;
    for ( const QString &cell : row )
    {
      // a cell is one field: blanks would split it when read back
      QString text = cell.simplified();
      text.replace( QLatin1Char( ' ' ), QString() );
      // The reader drops empty fields, so an empty cell would leave its row one field short; "0.0"
      // keeps the count. A cell "1 000" is written as "1000".
      cells << ( text.isEmpty() ? QStringLiteral( "0.0" ) : text );
    }
    lines << cells.join( QLatin1Char( '\t' ) );
  }
  return SkrReplacingFile::write( path, lines.join( QLatin1Char( '\n' ) ).toUtf8(), &error );
}

bool SkrTransparentPixelFile::read( const QString &path, int fieldCount, QStringList &badLines, QString &error )
{
  // Cleared before the open, so after a failed read no rows of an earlier one remain.
  rows.clear();
  badLines.clear();
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    error = file.errorString();
    return false;
  }
  QTextStream in( &file );
  in.setCodec( "UTF-8" );
  static const QRegularExpression blanks( QStringLiteral( "\\s+" ) );
  int number = 0;
  while ( !in.atEnd() )
  {
    const QString line = in.readLine();
    ++number;
    if ( line.isEmpty() || line.simplified().startsWith( QLatin1Char( '#' ) ) )
      continue;
    const QStringList fields = line.split( blanks, Qt::SkipEmptyParts );
    if ( fields.size() == fieldCount )
      rows << fields;
    else
      badLines << QStringLiteral( "%1:\t[%2]" ).arg( number ).arg( line );
  }
  return true;
}
