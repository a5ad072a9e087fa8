/*
 * Turns the argument list into a SkrCommandLine value and holds the rules for its parts: extents,
 * snapshot formats, project files and the display test. parse() walks the arguments once, stops at
 * the first error or at the help option, and afterwards checks what only the whole line can show,
 * such as the pixel count or a trust option without a project. File arguments pass through
 * absoluteFileName(), which rewrites plain paths and the file named inside a driver's syntax.
 * Faults come back as text in the error field; nothing is printed here.
 */
#include "skrcommandline.h"

#include "skerry.h"
#include "skrogrconnectionstring.h"
#include "skrrectangle.h"
#include "skrsourceaccess.h"
#include "skrsourcelayers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QObject>
#include <QProcessEnvironment>

#include <cmath>

namespace
{
  /**
   * \a syntax (a driver's open syntax: "GPKG:roads.gpkg:roads", "NETCDF:\"f.nc\":var") with
   * the file it names made absolute against the current directory. The file is the first
   * field after the prefix, between colons or in double quotes, that is a path (it holds a
   * slash, or names something on disk); as it stands when that is absolute, or not there.
   */
  QString withAbsoluteSyntaxFile( const QString &syntax )
  {
    // A start of 0 means that no colon was found: indexOf() gives -1 and the + 1 makes it 0, which
    // ends the loop, here and at its foot. In "GPKG:roads.gpkg:roads" the colon is at 4, so the
    // first field starts at 5.
    int start = syntax.indexOf( QLatin1Char( ':' ) ) + 1;
    while ( start > 0 && start <= syntax.size() )
    {
      const bool quoted = start < syntax.size() && syntax.at( start ) == QLatin1Char( '"' );
      const int close = quoted ? syntax.indexOf( QLatin1Char( '"' ), start + 1 ) : -1;
      // Without a closing quote the field has no end, so the syntax is given back unchanged.
      if ( quoted && close < 0 )
        break;
      // The end is one past the field, after the closing quote or at the next colon. In
      // NETCDF:"f.nc":var the start is 7, close is 12 and end is 13, and the field is the 4
      // characters between the quotes.
      int end = quoted ? close + 1 : syntax.indexOf( QLatin1Char( ':' ), start );
      if ( end < 0 )
        end = syntax.size();
      const QString field = quoted ? syntax.mid( start + 1, close - start - 1 ) : syntax.mid( start, end - start );
      // the first field that is a path (a slash in it, or something on disk) is the file
      const bool onDisk = !field.isEmpty() && QFileInfo::exists( field );
      // A path that is not there ends the search. Going on could rewrite a later field, such as a
      // table name that happens to match a file in the current directory.
      if ( !onDisk && field.contains( QLatin1Char( '/' ) ) )
        return syntax;
      if ( onDisk )
      {
        if ( !QDir::isRelativePath( field ) )
          return syntax;
        const QString absolute = QFileInfo( field ).absoluteFilePath();
        // a path that holds a colon or quote stays as it was given: it could not be written back
        if ( absolute.contains( QLatin1Char( '"' ) ) || ( !quoted && absolute.contains( QLatin1Char( ':' ) ) ) )
          return syntax;
        // Only the field is exchanged, the text on both sides is copied. Run in /data,
        // "GPKG:roads.gpkg:roads" has start 5 and end 15 and becomes
        // "GPKG:/data/roads.gpkg:roads".
        return syntax.left( start ) + ( quoted ? QStringLiteral( "\"%1\"" ).arg( absolute ) : absolute ) + syntax.mid( end );
      }
      if ( end >= syntax.size() )
        break;
      // Searching from the end of the field skips colons inside its quotes.
      start = syntax.indexOf( QLatin1Char( ':' ), end ) + 1;
    }
    return syntax;
  }

  QString absoluteFileName( const QString &argument )
  {
    // a database connection, an address or a GDAL virtual path is no file name here: GDAL
    // takes them as they stand; a driver's open syntax keeps its form, the file it names
    // made absolute as a file name is
    if ( SkrOgrConnectionString::isConnectionString( argument ) || SkrSourceAccess::isRemote( argument )
         || argument.startsWith( QLatin1String( "/vsi" ) ) )
      return argument;
    if ( SkrSourceLayers::isOpenSyntax( argument ) )
      return withAbsoluteSyntaxFile( argument );
    // absoluteFilePath() works on the name alone, so a file that does not exist yet, such as a
    // snapshot still to be written, gets its path too.
    return QDir::toNativeSeparators( QFileInfo( argument ).absoluteFilePath() );
  }
}

SkrCommandLine SkrCommandLine::parse( const QStringList &arguments )
{
  SkrCommandLine cl;
  if ( arguments.size() <= 1 )
    cl.initialExtent = QStringLiteral( "-1,-1,1,1" );

  // a snapshot size must be a positive number, and not so large that the image cannot be made
  auto readSize = [&cl]( const QString &option, const QString &value, int &size )
  {
    // toInt() also fails on a number beyond the range of int, so 99999999999 gets the first
    // message and 20000 the second. In both cases size keeps the value it had.
    bool ok = false;
    const int number = value.toInt( &ok );
    if ( !ok || number <= 0 )
      cl.error = QObject::tr( "The value of %1 must be a positive whole number, not \"%2\"." ).arg( option, value );
    else if ( number > maxSnapshotSide() )
      cl.error = QObject::tr( "The value of %1 must be at most %2, not %3." ).arg( option ).arg( maxSnapshotSide() ).arg( number );
    else
      size = number;
  };

  const int count = arguments.size();
  bool filesOnly = false;
  // The error test in the condition makes the first fault the one reported; no later argument can
  // overwrite it.
  for ( int i = 1; i < count && cl.error.isEmpty(); ++i )
  {
    // This stays the option itself when a branch below moves i on to its value, so the messages
    // can still name the option.
    const QString &arg = arguments.at( i );
    const bool hasValue = i + 1 < count;
    auto is = [&arg]( const char *longForm, const char *shortForm )
    {
      return arg == QLatin1String( longForm ) || arg == QLatin1String( shortForm );
    };
    // Names the options that read the next argument. A new one has to be added here as well, or
    // its ++i would read past the end of the list when it stands last.
    const bool valueOption = is( "--snapshot", "-s" ) || is( "--width", "-w" ) || is( "--height", "-h" ) ||
                             is( "--lang", "-l" ) || is( "--project", "-p" ) || is( "--extent", "-e" ) ||
                             is( "--optionspath", "-o" ) || is( "--configpath", "-c" ) || arg == QLatin1String( "--drawtimelimit" );

    // Tested first, so that after "--" even "--help" or a second "--" is a file name.
    if ( filesOnly )
      cl.files << absoluteFileName( arg );
    else if ( arg == QLatin1String( "--" ) )
      filesOnly = true;
    else if ( is( "--help", "-?" ) )
    {
      // Returns without the checks after the loop, so the help is given even when an earlier
      // "--trust" has no project. The short form is "-?" because "-h" belongs to "--height".
      cl.helpRequested = true;
      return cl;
    }
    // the usage text names "--nologo"; the one-dash and short forms are accepted too
    else if ( arg == QLatin1String( "--nologo" ) || is( "-nologo", "-n" ) )
      cl.hideSplash = true;
    else if ( is( "--noplugins", "-P" ) )
      cl.restorePlugins = false;
    else if ( is( "--nocustomization", "-C" ) )
      cl.customization = false;
    else if ( arg == QLatin1String( "--allownetwork" ) )
      cl.allowNetwork = true;
    else if ( arg == QLatin1String( "--trust" ) )
      cl.trustProject = true;
    else if ( valueOption && !hasValue )
      cl.error = QObject::tr( "The option %1 needs a value." ).arg( arg );
    else if ( is( "--snapshot", "-s" ) )
      cl.snapshotFileName = absoluteFileName( arguments.at( ++i ) );
    else if ( arg == QLatin1String( "--drawtimelimit" ) )
    {
      // Zero passes here, unlike in readSize(), because it stands for no limit. A given -1 is
      // refused, so the field's default of -1 can only mean that the option was not given.
      const QString value = arguments.at( ++i );
      bool ok = false;
      const int seconds = value.toInt( &ok );
      if ( !ok || seconds < 0 || seconds > maxDrawTimeLimit() )
        cl.error = QObject::tr( "The value of --drawtimelimit must be a whole number of seconds from 0 (no limit) to %1, not \"%2\"." )
                   .arg( maxDrawTimeLimit() ).arg( value );
      else
        cl.drawTimeLimit = seconds;
    }
    else if ( is( "--width", "-w" ) )
      readSize( arg, arguments.at( ++i ), cl.snapshotWidth );
    else if ( is( "--height", "-h" ) )
      readSize( arg, arguments.at( ++i ), cl.snapshotHeight );
    else if ( is( "--lang", "-l" ) )
      cl.language = arguments.at( ++i );
    else if ( is( "--project", "-p" ) )
      cl.projectFileName = absoluteFileName( arguments.at( ++i ) );
    else if ( is( "--extent", "-e" ) )
    {
      // The text itself is kept for later use; rect serves only the check and is dropped.
      cl.initialExtent = arguments.at( ++i );
      SkrRectangle rect;
      if ( !parseExtent( cl.initialExtent, rect ) )
        cl.error = QObject::tr( "The extent \"%1\" is not four numbers xmin,ymin,xmax,ymax." ).arg( cl.initialExtent );
    }
    else if ( is( "--optionspath", "-o" ) )
      cl.optionsPath = arguments.at( ++i );
    else if ( is( "--configpath", "-c" ) )
      cl.configPath = arguments.at( ++i );
    else if ( arg.startsWith( QLatin1Char( '-' ) ) && arg.size() > 1 )
      cl.error = QObject::tr( "Unknown option %1 (a file whose name starts with \"-\" goes after \"--\")." ).arg( arg );
    else
      cl.files << absoluteFileName( arg );
  }
  // This has to wait for the end of the loop, because "--trust" may stand before the project it
  // refers to, as in "--trust town.skr".
  if ( cl.error.isEmpty() && cl.trustProject && cl.projectFileName.isEmpty() && projectFileFromArguments( cl.files ).isEmpty() )
    cl.error = QObject::tr( "--trust trusts the project the run reads, and none is named (give it with --project, or a file ending in .skr)." );
  // Called for its error only, the format is dropped. A wrong suffix is thus reported while the
  // command line is read.
  if ( cl.error.isEmpty() && !cl.snapshotFileName.isEmpty() )
    snapshotFormat( cl.snapshotFileName, &cl.error );
  // Each side can be within its own limit while the product is not: 16384 x 6103 is 99991552
  // pixels and passes, 16384 x 6104 is 100007936 and is refused. Exactly 100000000 still passes.
  if ( cl.error.isEmpty() && static_cast<qint64>( cl.snapshotWidth ) * cl.snapshotHeight > maxSnapshotPixels() )
    cl.error = QObject::tr( "A snapshot of %1 x %2 pixels is larger than the %3 million pixels allowed." )
               .arg( cl.snapshotWidth ).arg( cl.snapshotHeight ).arg( maxSnapshotPixels() / 1000000 );
  return cl;
}

QString SkrCommandLine::usage( const QString &programName )
{
  // The text is joined from pieces so that arg() sees only the literal it belongs to. The program
  // name is added with +, so a percent sign in it is not taken for a place marker.
  QString text;
  // the development version only when there is one: no empty brackets
  const QString devVersion = QString::fromUtf8( Skerry::SKERRY_DEV_VERSION ? Skerry::SKERRY_DEV_VERSION : "" );
  text += QStringLiteral( "Skerry - %1 '%2'" ).arg( QString::fromUtf8( Skerry::SKERRY_VERSION ),
                                                    QString::fromUtf8( Skerry::SKERRY_RELEASE_NAME ) );
  if ( !devVersion.isEmpty() )
    text += QStringLiteral( " (%1)" ).arg( devVersion );
  text += QLatin1Char( '\n' );
  text += QStringLiteral( "Skerry (SKERRY) is a viewer for spatial data sets, including\n"
                          "raster and vector data.\n" );
  text += QStringLiteral( "Usage: " ) + programName + QStringLiteral( " [options] [FILES]\n" );
  // The suffixes are asked for at run time, so the help names the same formats that
  // snapshotFormat() accepts.
  text += QStringLiteral( "  options:\n"
                          "\t[--snapshot filename]\twrite the map of the files and project given\n"
                          "\t\t\tto an image file and exit, without a window (no\n"
                          "\t\t\tdisplay is needed); its format by the name's suffix:\n"
                          "\t\t\t%1 (none: PNG),\n"
                          "\t\t\twith a world file beside it (.pgw, .jgw, .tfw...)\n" ).arg( snapshotSuffixes().join( QLatin1Char( ' ' ) ) );
  text += QStringLiteral( "\t[--width width]\twidth of snapshot to emit\n"
                          "\t[--height height]\theight of snapshot to emit\n"
                          "\t[--lang language]\tuse language for interface text\n"
                          "\t[--project projectfile]\tload the given SKERRY project\n"
                          "\t[--extent xmin,ymin,xmax,ymax]\tset initial map extent\n"
                          "\t[--nologo]\thide splash screen\n"
                          "\t[--noplugins]\tdon't restore plugins on startup\n"
                          "\t[--nocustomization]\tdon't apply GUI customization\n"
                          "\t[--allownetwork]\tlet the snapshot read data from the network\n"
                          "\t\t\t(web addresses, and database servers off this machine)\n"
                          "\t[--drawtimelimit seconds]\tthe time one draw of the map may take\n"
                          "\t\t\t(0: no limit); otherwise the setting /skerry/drawTimeLimit\n"
                          "\t\t\t(60 by default) in ~/.config/Skerry/SKERRY.conf, or in\n"
                          "\t\t\tSkerry/SKERRY.ini of the folder --configpath names\n"
                          "\t[--trust]\t\ttrust the project given, as the window's trust bar\n"
                          "\t\t\tdoes (recorded for its path and content): its code,\n"
                          "\t\t\tformats off the safe list, pictures outside its folder\n"
                          "\t\t\tand databases it reaches with your own credentials\n"
                          "\t[--optionspath path]\tuse the given QSettings path\n"
                          "\t[--configpath path]\tuse the given path for all user configuration\n"
                          "\t[--help]\t\tthis text\n\n" );
  text += QStringLiteral( "  FILES:\n"
                          "    Files specified on the command line can include rasters,\n"
                          "    vectors, and SKERRY project files (.skr): \n"
                          "     1. Rasters - Supported formats include GeoTiff, DEM \n"
                          "        and others supported by GDAL\n"
                          "     2. Vectors - Supported formats include ESRI Shapefiles,\n"
                          "        GeoPackage and the others supported by OGR\n"
                          "    A file of several layers gives all of them. A snapshot's map\n"
                          "    is in the CRS of the project or of the first file that has an\n"
                          "    extent (features; of its lowest layer: the raster of a file of\n"
                          "    several) and shows that file; other files are reprojected into\n"
                          "    it, and --extent is in its coordinates.\n"
                          "  TRUST:\n"
                          "    A project not trusted opens only what is safe for anyone's\n"
                          "    file; its other layers wait (exit status 6, or 5 when none is\n"
                          "    left). --trust trusts it, once for its content; the window's\n"
                          "    trust bar and setTrusted() in Python keep the same record.\n"
                          "    What the command line names is your own: PG: connections\n"
                          "    connect as psql would (PGHOST, PGUSER, PGPASSWORD, ~/.pgpass,\n"
                          "    services).\n" );
  // These numbers repeat the ExitStatus enum by hand, so a change there has to be made here too.
  text += QStringLiteral( "  EXIT STATUS:\n"
                          "    0 the application was left, 1 the snapshot was written,\n"
                          "    2 this text was printed, 3 the command line is wrong,\n"
                          "    4 the snapshot could not be written, 5 the project or a file\n"
                          "    to open could not be read for the snapshot, or there is no\n"
                          "    layer to draw (none with features, none within --extent or\n"
                          "    the project's view),\n"
                          "    6 the snapshot was written without the layers of the project\n"
                          "    that could not be loaded, or without pictures that wait for the\n"
                          "    project's trust (named on the standard error stream),\n"
                          "    7 the snapshot was written, but data could not be read while\n"
                          "    drawing, or the draw took longer than it may: the image is\n"
                          "    incomplete, 8 there is no display to show the window on\n"
                          "    (a snapshot needs none)\n" );
  return text;
}

bool SkrCommandLine::parseExtent( const QString &text, SkrRectangle &rect )
{
  double coords[4];
  int pos = 0;
  // The first three numbers each end at a comma and the fourth takes all that is left. So "1,2,3"
  // fails for want of a third comma, and "1,2,3,4,5" fails because "4,5" is not a number.
  for ( int i = 0; i < 3; ++i )
  {
    const int comma = text.indexOf( QLatin1Char( ',' ), pos );
    if ( comma < 0 )
      return false;
    bool ok = false;
    coords[i] = text.mid( pos, comma - pos ).toDouble( &ok );
    if ( !ok )
      return false;
    pos = comma + 1;
  }
  bool ok = false;
  coords[3] = text.mid( pos ).toDouble( &ok );
  if ( !ok )
    return false;
  for ( double c : coords )
  {
    if ( !std::isfinite( c ) )
      return false;
  }

  rect = SkrRectangle( coords[0], coords[1], coords[2], coords[3] );
  return true;
}

// Keeps those entries of a fixed list that QImageWriter reports, in the order of the list. A
// format whose Qt image plugin is absent drops out, and the usage text, the check and its message
// follow, since they all ask here.
QStringList SkrCommandLine::snapshotSuffixes()
{
  // the formats of map images (with a world file beside them), as far as the toolkit writes them
  static const char *const sSuffixes[] = { "png", "jpg", "jpeg", "tif", "tiff", "bmp", "webp" };
  const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
  QStringList suffixes;
  for ( const char *suffix : sSuffixes )
  {
    if ( writers.contains( QByteArray( suffix ) ) )
      suffixes << QStringLiteral( ".%1" ).arg( QLatin1String( suffix ) );
  }
  return suffixes;
}

// Goes by what follows the last dot, in lower case: "map.v2.PNG" gives "png", and so does "map",
// which has no suffix. Another suffix must first be in snapshotSuffixes(); then "jpg" and "tif"
// are changed to "jpeg" and "tiff", and the rest, such as "webp", is returned as it is.
QByteArray SkrCommandLine::snapshotFormat( const QString &fileName, QString *error )
{
  const QString suffix = QFileInfo( fileName ).suffix().toLower();
  if ( suffix.isEmpty() )
    return QByteArrayLiteral( "png" );
  const QStringList suffixes = snapshotSuffixes();
  if ( suffixes.contains( QLatin1Char( '.' ) + suffix ) )
  {
    // as the toolkit's writers name the format
    if ( suffix == QLatin1String( "jpg" ) )
      return QByteArrayLiteral( "jpeg" );
    if ( suffix == QLatin1String( "tif" ) )
      return QByteArrayLiteral( "tiff" );
    return suffix.toLatin1();
  }
  if ( error )
  {
    *error = QObject::tr( "A snapshot is written as an image in the format its name's suffix names: %1 (no suffix: PNG). "
                          "\"%2\" names no such format" ).arg( suffixes.join( QStringLiteral( ", " ) ), QFileInfo( fileName ).fileName() );
    if ( suffix == QLatin1String( "svg" ) || suffix == QLatin1String( "pdf" ) )
      *error += QObject::tr( " (SVG and PDF are written by the print composer of the window)" );
    *error += QLatin1Char( '.' );
  }
  // The empty result marks the failure, also for a caller that passed no error pointer.
  return QByteArray();
}

bool SkrCommandLine::lacksDisplay( const QProcessEnvironment &environment )
{
  // One variable with a value is enough to answer false. value() gives an empty string for a name
  // that is not set, so unset and empty count alike.
  for ( const char *name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" } )
  {
    if ( !environment.value( QLatin1String( name ) ).isEmpty() )
      return false;
  }
  return true;
}

bool SkrCommandLine::isProjectFile( const QString &file )
{
  // suffix() is the part after the last dot, so "Town.SKR" is a project and "town.skr.bak" is not.
  return QFileInfo( file ).suffix().compare( QLatin1String( "skr" ), Qt::CaseInsensitive ) == 0;
}

QString SkrCommandLine::projectFileFromArguments( const QStringList &files )
{
  // The order of the arguments decides: of "a.tif", "b.skr" and "c.skr" the result is b.skr.
  for ( const QString &file : files )
  {
    if ( isProjectFile( file ) )
      return absoluteFileName( file );
  }
  return QString();
}
