/*
 * Reads the program's argument list into a plain settings object, and offers the usage text and
 * two separate text readers beside it. The parser walks the list once, and an option that takes a
 * value moves the loop index on itself, so the value is not met again as a file. The extent stays
 * text while the options are read; parseExtent() is what turns such text into a rectangle. The
 * functions are static and share no state, so they can be called in any order.
 */
#include "skrcommandline.h"

#include "skerry.h"
#include "skrrectangle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
  QString absoluteFileName( const QString &argument )
  {
    // The file need not exist, since only the text and the current directory are used. A snapshot
    // that is still to be written gets a full path too.
    return QDir::toNativeSeparators( QFileInfo( argument ).absoluteFilePath() );
  }
}

SkrCommandLine SkrCommandLine::parse( const QStringList &arguments )
{
  SkrCommandLine cl;
  // Only the program name, or nothing at all, was passed. With a single "--nologo" the extent
  // stays empty unless "--extent" sets it.
  if ( arguments.size() <= 1 )
    cl.initialExtent = QStringLiteral( "-1,-1,1,1" );

  const int count = arguments.size();
  for ( int i = 1; i < count; ++i )
  {
    const QString &arg = arguments.at( i );
    // Guards the arguments.at( ++i ) calls below against reading past the end. For "--width 1024"
    // the branch moves i to the value and the loop then steps beyond it; a "--width" in last place
    // fails its test and drops through to the file branch.
    const bool hasValue = i + 1 < count;

    // "-h" is taken by the height option, so the short form for help is "-?".
    if ( arg == QLatin1String( "--help" ) || arg == QLatin1String( "-?" ) )
    {
      // What was read so far is kept: "--nologo --help a.tif" returns with hideSplash set and
      // files empty.
      cl.helpRequested = true;
      return cl;
    }
    // the usage text names "--nologo"; the one-dash and short forms are accepted too
    else if ( arg == QLatin1String( "--nologo" ) || arg == QLatin1String( "-nologo" ) || arg == QLatin1String( "-n" ) )
      cl.hideSplash = true;
    else if ( arg == QLatin1String( "--noplugins" ) || arg == QLatin1String( "-P" ) )
      cl.restorePlugins = false;
    else if ( arg == QLatin1String( "--nocustomization" ) || arg == QLatin1String( "-C" ) )
      cl.customization = false;
    else if ( hasValue && ( arg == QLatin1String( "--snapshot" ) || arg == QLatin1String( "-s" ) ) )
      cl.snapshotFileName = absoluteFileName( arguments.at( ++i ) );
    else if ( hasValue && ( arg == QLatin1String( "--width" ) || arg == QLatin1String( "-w" ) ) )
      cl.snapshotWidth = arguments.at( ++i ).toInt();
    else if ( hasValue && ( arg == QLatin1String( "--height" ) || arg == QLatin1String( "-h" ) ) )
      cl.snapshotHeight = arguments.at( ++i ).toInt();
    else if ( hasValue && ( arg == QLatin1String( "--lang" ) || arg == QLatin1String( "-l" ) ) )
      cl.language = arguments.at( ++i );
    else if ( hasValue && ( arg == QLatin1String( "--project" ) || arg == QLatin1String( "-p" ) ) )
      cl.projectFileName = absoluteFileName( arguments.at( ++i ) );
    else if ( hasValue && ( arg == QLatin1String( "--extent" ) || arg == QLatin1String( "-e" ) ) )
      cl.initialExtent = arguments.at( ++i );
    else if ( hasValue && ( arg == QLatin1String( "--optionspath" ) || arg == QLatin1String( "-o" ) ) )
      cl.optionsPath = arguments.at( ++i );
    else if ( hasValue && ( arg == QLatin1String( "--configpath" ) || arg == QLatin1String( "-c" ) ) )
      cl.configPath = arguments.at( ++i );
    else
      cl.files << absoluteFileName( arg );
  }
  return cl;
}

QString SkrCommandLine::usage( const QString &programName )
{
  QString text;
  // The three-argument arg() fills all places in one pass, so a percent sequence inside one of the
  // inserted texts is not replaced again.
  text += QStringLiteral( "Skerry - %1 '%2' (%3)\n" ).arg( QString::fromUtf8( Skerry::SKERRY_VERSION ),
                                                           QString::fromUtf8( Skerry::SKERRY_RELEASE_NAME ),
                                                           QString::fromUtf8( Skerry::SKERRY_DEV_VERSION ) );
  text += QStringLiteral( "Skerry (SKERRY) is a viewer for spatial data sets, including\n"
                          "raster and vector data.\n" );
  text += QStringLiteral( "Usage: " ) + programName + QStringLiteral( " [options] [FILES]\n" );
  // This list is kept by hand, apart from the tests in parse(); a new or renamed option has to be
  // changed in both places.
  text += QStringLiteral( "  options:\n"
                          "\t[--snapshot filename]\temit snapshot of loaded datasets to given file\n"
                          "\t[--width width]\twidth of snapshot to emit\n"
                          "\t[--height height]\theight of snapshot to emit\n"
                          "\t[--lang language]\tuse language for interface text\n"
                          "\t[--project projectfile]\tload the given SKERRY project\n"
                          "\t[--extent xmin,ymin,xmax,ymax]\tset initial map extent\n"
                          "\t[--nologo]\thide splash screen\n"
                          "\t[--noplugins]\tdon't restore plugins on startup\n"
                          "\t[--nocustomization]\tdon't apply GUI customization\n"
                          "\t[--optionspath path]\tuse the given QSettings path\n"
                          "\t[--configpath path]\tuse the given path for all user configuration\n"
                          "\t[--help]\t\tthis text\n\n" );
  text += QStringLiteral( "  FILES:\n"
                          "    Files specified on the command line can include rasters,\n"
                          "    vectors, and SKERRY project files (.skr): \n"
                          "     1. Rasters - Supported formats include GeoTiff, DEM \n"
                          "        and others supported by GDAL\n"
                          "     2. Vectors - Supported formats include ESRI Shapefiles\n"
                          "        and others supported by OGR and PostgreSQL layers using\n"
                          "        the PostGIS extension\n" );
  return text;
}

bool SkrCommandLine::parseExtent( const QString &text, SkrRectangle &rect )
{
  double coords[4];
  int pos = 0;
  // The first three numbers each end at a comma, the fourth is the rest of the text. For "1,2,3,4"
  // pos runs 0, 2, 4 and leaves the loop as 6, where the last number begins.
  for ( int i = 0; i < 3; ++i )
  {
    const int comma = text.indexOf( QLatin1Char( ',' ), pos );
    // "1,2" ends here in the second round, as no comma follows the 2.
    if ( comma < 0 )
      return false;
    bool ok = false;
    coords[i] = text.mid( pos, comma - pos ).toDouble( &ok );
    if ( !ok )
      return false;
    pos = comma + 1;
  }
  bool ok = false;
  // No further comma is looked for, so a fifth number makes this fail: "1,2,3,4,5" leaves "4,5",
  // which is not a number.
  coords[3] = text.mid( pos ).toDouble( &ok );
  if ( !ok )
    return false;

  // The one place that writes the result, reached after all four numbers were read.
  rect = SkrRectangle( coords[0], coords[1], coords[2], coords[3] );
  return true;
}

QString SkrCommandLine::projectFileFromArguments( const QStringList &arguments )
{
  // Works on the raw list without knowing the options, so the value after "--project" is tested
  // like any other argument. The test is case-sensitive.
  for ( const QString &arg : arguments )
  {
    const QString path = absoluteFileName( arg );
    if ( path.contains( QLatin1String( ".skr" ) ) )
      return path;
  }
  return QString();
}
