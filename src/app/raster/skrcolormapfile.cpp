/*
 * Turns colour ramp entries into text lines and back, with the public fields as the data on both
 * sides. write() builds the whole text in memory and hands it over in one call, while read() goes
 * line by line and notes a bad line instead of stopping at it. Both treat everything after the
 * fifth comma as the label.
 */
#include "skrcolormapfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "skrreplacingfile.h"

namespace
{
  QString trColorMap( const char *text )
  {
    // The class has no tr() of its own, so the translation context is named here.
    return QCoreApplication::translate( "SkrColorMapFile", text );
  }

  //! A colour component: an integer from 0 to 255.
  bool colorMapComponent( const QString &text, int &value )
  {
    bool ok = false;
    // Blanks around the number are accepted; "256", "-1", "1.5" and an empty field are not.
    value = text.trimmed().toInt( &ok, 10 );
    return ok && value >= 0 && value <= 255;
  }
}

QString SkrColorMapFile::formatValue( double value )
{
  // Tries the shortest form first: 0.1 passes at once as "0.1", while 1234567 becomes
  // "1.23457e+06" with 6 digits, which reads back as another number, and passes with 7.
  for ( int precision = 6; precision <= 17; ++precision )
  {
    const QString text = QString::number( value, 'g', precision );
    if ( text.toDouble() == value )
      return text;
  }
  // Reached by NaN, which compares unequal even to itself; 17 digits are enough for any finite
  // double.
  return QString::number( value, 'g', 17 );
}

QString SkrColorMapFile::defaultLabel( int position )
{
  return trColorMap( "Color entry %1" ).arg( position );
}

bool SkrColorMapFile::write( const QString &path, QString &error ) const
{
  QByteArray text;
  QTextStream out( &text, QIODevice::WriteOnly );
  out.setCodec( "UTF-8" );
  out << "# " << trColorMap( "Skerry Generated Color Map Export File" ) << '\n';
  out << "INTERPOLATION:";
  switch ( interpolation )
  {
    case SkrColorRampShader::INTERPOLATED:
      out << "INTERPOLATED";
      break;
    case SkrColorRampShader::DISCRETE:
      out << "DISCRETE";
      break;
    default:
      out << "EXACT";
      break;
  }
  out << '\n';
  for ( int i = 0; i < items.size(); ++i )
  {
    const SkrColorRampShader::ColorRampItem &item = items.at( i );
    // a label is one line: line breaks inside it become blanks
    QString label = item.label.isEmpty() ? defaultLabel( i + 1 ) : item.label;
    // A "\r\n" pair becomes two blanks. An unreplaced break would split the entry into two lines
    // on reading.
    label.replace( QLatin1Char( '\r' ), QLatin1Char( ' ' ) ).replace( QLatin1Char( '\n' ), QLatin1Char( ' ' ) );
    out << formatValue( item.value ) << ',' << item.color.red() << ',' << item.color.green() << ',' << item.color.blue() << ','
        << item.color.alpha() << ',' << label << '\n';
  }
  // The stream buffers its output; without the flush the byte array could lack the end of the
  // text.
  out.flush();

  return SkrReplacingFile::write( path, text, &error );
}

bool SkrColorMapFile::read( const QString &path, QStringList &badLines, QString &error )
{
  // Cleared before the file is opened, so a failed open leaves no old entries. The interpolation
  // keeps its former value unless the file names one, which hasInterpolation tells.
  items.clear();
  badLines.clear();
  hasInterpolation = false;
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    error = file.errorString();
    return false;
  }
  QTextStream in( &file );
  in.setCodec( "UTF-8" );
  int number = 0;
  while ( !in.atEnd() )
  {
    const QString line = in.readLine();
    ++number;
    const QString trimmed = line.trimmed();
    if ( line.isEmpty() || trimmed.startsWith( QLatin1Char( '#' ) ) )
      continue;
    // The line is filled in last, so a "%1" in its text stays as it is.
    auto refuse = [&]() { badLines << QStringLiteral( "%1:\t[%2]" ).arg( number ).arg( line ); };

    // A line with a comma is tried as an entry instead, and is refused there because its first
    // field is no number.
    if ( trimmed.startsWith( QLatin1String( "INTERPOLATION" ), Qt::CaseInsensitive ) && !trimmed.contains( QLatin1Char( ',' ) ) )
    {
      const QStringList parts = trimmed.split( QLatin1Char( ':' ) );
      if ( parts.size() != 2 || parts.at( 0 ).trimmed().compare( QLatin1String( "INTERPOLATION" ), Qt::CaseInsensitive ) != 0 )
      {
        refuse();
        continue;
      }
      const QString kind = parts.at( 1 ).trimmed().toUpper();
      // When several lines name an interpolation, the last one wins.
      interpolation = kind == QLatin1String( "INTERPOLATED" ) ? SkrColorRampShader::INTERPOLATED
                      : kind == QLatin1String( "DISCRETE" ) ? SkrColorRampShader::DISCRETE : SkrColorRampShader::EXACT;
      hasInterpolation = true;
      continue;
    }

    // value, red, green, blue, alpha, then the label up to the end of the line
    const QStringList fields = line.split( QLatin1Char( ',' ) );
    // The label may be empty but its comma must be there: "1,0,0,0,255," has six fields,
    // "1,0,0,0,255" only five.
    if ( fields.size() < 6 )
    {
      refuse();
      continue;
    }
    bool ok = false;
    const double value = fields.at( 0 ).trimmed().toDouble( &ok );
    int r = 0, g = 0, b = 0, a = 0;
    if ( !ok || !colorMapComponent( fields.at( 1 ), r ) || !colorMapComponent( fields.at( 2 ), g ) || !colorMapComponent( fields.at( 3 ), b )
         || !colorMapComponent( fields.at( 4 ), a ) )
    {
      refuse();
      continue;
    }
    // Puts a label with commas together again: "12.5,255,0,0,255,a, b" splits into seven fields,
    // and the last two join to "a, b".
    const QString label = fields.mid( 5 ).join( QLatin1Char( ',' ) );
    items << SkrColorRampShader::ColorRampItem( value, QColor( r, g, b, a ), label );
  }
  return true;
}
