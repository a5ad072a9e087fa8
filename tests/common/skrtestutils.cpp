/*
 * Support code that the test programs link against: it gives a run its own settings, chooses which
 * test functions run, builds input files and byte streams, and deals with modal windows that would
 * stall a test. Most helpers are static and independent of each other, but two pieces of
 * process-wide state sit behind them: the temporary settings directory and the map of in-memory
 * passwords. isolateSettings() has to run before the application object is built, since it changes
 * environment variables and QSettings paths. The GDAL and OGR helpers open, write and close their
 * data set within one call, so a file is complete once the helper returns true. The two modal
 * window classes are polled by timers, which keep firing inside the nested event loop of an open
 * dialog.
 */
#include "skrtestutils.h"

#include <QMetaMethod>
#include <QRegularExpression>

#include "skrapplication.h"
#include "skrgeometry.h"
#include "skrpasswordstore.h"
#include "skrfeature.h"
#include "skrrectangle.h"
#include "skrvectordataprovider.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QtEndian>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
  // Owned here. Null until isolateSettings() runs and again after the exit handler has deleted it;
  // deleting the object removes the directory from disk.
  QTemporaryDir *sSettingsDir = nullptr;
}

void SkrTestUtils::isolateSettings()
{
  // A second call keeps the first directory and only applies the paths again, so settings written
  // in between survive.
  if ( !sSettingsDir )
  {
    sSettingsDir = new QTemporaryDir( QDir::tempPath() + QStringLiteral( "/skerry-test-XXXXXX" ) );
    // atexit() takes a plain function pointer, hence a lambda without captures. Setting the
    // pointer to null afterwards makes settingsRoot() return an empty string instead of reading a
    // deleted object.
    std::atexit( [] { delete sSettingsDir; sSettingsDir = nullptr; } );
  }
  const QString root = sSettingsDir->path();
  const QByteArray config = QFile::encodeName( root + QStringLiteral( "/config" ) );
  qputenv( "XDG_CONFIG_HOME", config );
  qputenv( "HOME", QFile::encodeName( root ) );
  // QSettings objects built without an explicit format follow this default. Both formats are
  // redirected below, so one built with NativeFormat lands in the temporary directory as well.
  QSettings::setDefaultFormat( QSettings::IniFormat );
  QSettings::setPath( QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral( "/settings" ) );
  QSettings::setPath( QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral( "/settings" ) );
  QSettings::setPath( QSettings::IniFormat, QSettings::SystemScope, root + QStringLiteral( "/system" ) );
  QSettings::setPath( QSettings::NativeFormat, QSettings::SystemScope, root + QStringLiteral( "/system" ) );
  SkrApplication::setSkerrySettingsDirPath( root + QStringLiteral( "/config/skerry" ) );
  // no tip of the day waits for an answer when a test builds the main window
  QSettings( QSettings::IniFormat, QSettings::UserScope, QStringLiteral( "Skerry" ), QStringLiteral( "SKERRY" ) )
  .setValue( QStringLiteral( "/skerry/showTips" ), false );
}

QStringList SkrTestUtils::shardArguments( const QObject &testObject, const QStringList &arguments )
{
  const QString shard = qEnvironmentVariable( "SKERRY_TEST_SHARD" );
  // An unset or malformed variable such as "2" or "a/b" does not match, and the arguments go back
  // unchanged.
  const QRegularExpression form( QStringLiteral( "^(\\d+)/(\\d+)$" ) );
  const QRegularExpressionMatch parts = form.match( shard );
  if ( !parts.hasMatch() )
    return arguments;
  const int part = parts.captured( 1 ).toInt();
  const int count = parts.captured( 2 ).toInt();
  // "0/3" and "4/3" both end the program here. A count of 0 cannot pass either, because part would
  // have to be at least 1 and at most 0, so the modulo further down never divides by zero.
  if ( part < 1 || part > count )
    qFatal( "SKERRY_TEST_SHARD %s: the part must lie between 1 and the number of parts", qPrintable( shard ) );

  // a function named on the command line (an argument not starting with '-' that is no
  // option's value) runs as asked
  static const QStringList withValue = { QStringLiteral( "-o" ), QStringLiteral( "-maxwarnings" ), QStringLiteral( "-eventdelay" ),
                                         QStringLiteral( "-keydelay" ), QStringLiteral( "-mousedelay" ), QStringLiteral( "-platform" ) };
  // Starts at 1 because argument 0 is the program itself.
  for ( int i = 1; i < arguments.size(); ++i )
  {
    // Steps over the option's value as well: in "-o out.txt" the file name must not be taken for a
    // test function, which would switch sharding off.
    if ( withValue.contains( arguments.at( i ) ) )
      ++i;
    else if ( !arguments.at( i ).startsWith( QLatin1Char( '-' ) ) )
      return arguments;
  }

  // the test functions as QTest finds them: private slots without arguments, other than the
  // set-up and clean-up functions and the data functions
  static const QStringList special = { QStringLiteral( "initTestCase" ), QStringLiteral( "cleanupTestCase" ),
                                       QStringLiteral( "init" ), QStringLiteral( "cleanup" ) };
  QStringList result = arguments;
  const QMetaObject *meta = testObject.metaObject();
  int index = 0;
  // methodOffset() is the first method the test class declares itself, so slots inherited from
  // QObject are left out.
  for ( int m = meta->methodOffset(); m < meta->methodCount(); ++m )
  {
    const QMetaMethod method = meta->method( m );
    const QString name = QString::fromLatin1( method.name() );
    if ( method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private || method.parameterCount() != 0
         || special.contains( name ) || name.endsWith( QLatin1String( "_data" ) ) )
      continue;
    // index grows only for functions that passed the filter above, so the parts neither overlap
    // nor leave gaps. With "2/3" the functions numbered 1, 4, 7 and so on, counted from 0, are
    // taken.
    if ( index++ % count == part - 1 )
      result << name;
  }
  // Happens when there are more parts than functions, for example "5/8" with four of them. Without
  // a name on the command line the run would repeat the work of the other parts.
  if ( result.size() == arguments.size() ) // QTest would run every function
    qFatal( "SKERRY_TEST_SHARD %s: no test function falls to this part", qPrintable( shard ) );
  return result;
}

QString SkrTestUtils::settingsRoot()
{
  return sSettingsDir ? sSettingsDir->path() : QString();
}

// Returns a reference to one map per process, so a test can look into the store or fill it
// beforehand. The contents stay when useSecretsInMemory() switches the store on or off; a test
// that needs an empty one clears it.
QMap<QString, QString> &SkrTestUtils::secretsInMemory()
{
  static QMap<QString, QString> sSecrets;
  return sSecrets;
}

namespace
{
  bool writeSecretInMemory( const QString &service, const QString &key, const QString &password, QString & )
  {
    SkrTestUtils::secretsInMemory()[service + '/' + key] = password;
    return true;
  }

  bool readSecretInMemory( const QString &service, const QString &key, QString &password, QString &error )
  {
    const QMap<QString, QString> &secrets = SkrTestUtils::secretsInMemory();
    // Asks for the key first, so that a stored empty password is told apart from a missing one.
    if ( !secrets.contains( service + '/' + key ) )
    {
      error = QStringLiteral( "none" );
      return false;
    }
    password = secrets.value( service + '/' + key );
    return true;
  }

  bool deleteSecretInMemory( const QString &service, const QString &key, QString & )
  {
    // Removing a key that is not there counts as success too.
    SkrTestUtils::secretsInMemory().remove( service + '/' + key );
    return true;
  }
}

void SkrTestUtils::useSecretsInMemory( bool inMemory )
{
  if ( inMemory )
    SkrPasswordStore::setFunctions( &writeSecretInMemory, &readSecretInMemory, &deleteSecretInMemory );
  else
    SkrPasswordStore::setFunctions( nullptr, nullptr, nullptr );
}

qint64 SkrTestUtils::idOfName( SkrVectorDataProvider *provider, const QString &name )
{
  const int index = provider->fieldNameIndex( QStringLiteral( "name" ) );
  qint64 id = -1;
  provider->select( SkrAttributeList() << index, SkrRectangle(), false, false );
  SkrFeature f;
  // Reads to the end instead of stopping at the first match, which is why the last of several
  // features with the same name wins.
  while ( provider->nextFeature( f ) )
  {
    if ( f.attribute( index ).toString() == name )
      id = f.id();
  }
  return id;
}

QString SkrTestUtils::testDataDir()
{
  return qEnvironmentVariable( "SKERRY_TEST_DATA" );
}

QString SkrTestUtils::sourceDir()
{
  // The path is relative to the test data folder: from tests/testdata two levels up and into src.
  // absolutePath() resolves the ".." parts, which keeps the relative paths in sourceLines() clean.
  return QDir( testDataDir() + QStringLiteral( "/../../src" ) ).absolutePath();
}

QStringList SkrTestUtils::sourceLines( const std::function<bool( const QString & )> &match, int &filesRead, const QStringList &skipped )
{
  const QDir src( sourceDir() );
  QStringList found;
  filesRead = 0;
  QDirIterator files( src.absolutePath(), { QStringLiteral( "*.cpp" ), QStringLiteral( "*.h" ) }, QDir::Files, QDirIterator::Subdirectories );
  while ( files.hasNext() )
  {
    const QString path = files.next();
    const QString relative = src.relativeFilePath( path );
    if ( skipped.contains( relative ) )
      continue;
    QFile file( path );
    if ( !file.open( QIODevice::ReadOnly ) )
    {
      // The lines found so far are still returned, so a caller has to look at filesRead before it
      // takes an empty list to mean that nothing matched.
      filesRead = -1;
      return found;
    }
    ++filesRead;
    const QStringList lines = QString::fromUtf8( file.readAll() ).split( '\n' );
    for ( int i = 0; i < lines.size(); ++i )
    {
      // match sees the line with its indentation; trimming applies only to the reported text. The
      // index is raised by one because line numbers count from 1.
      if ( match( lines.at( i ) ) )
        found << QStringLiteral( "%1:%2: %3" ).arg( relative ).arg( i + 1 ).arg( lines.at( i ).trimmed() );
    }
  }
  return found;
}

// Ten pixels make one map unit and pixel rows count downwards, so pixel ( 25, 75 ) is the map
// point 2.5, 2.5. The spots below are tied to that extent and image size; another size would test
// the wrong places.
QStringList SkrTestUtils::mixedGeometriesNotDrawn( const QImage &image )
{
  // ink in the 3 x 3 pixels around ( x, y )
  auto drawnAt = [&image]( int x, int y )
  {
    // Looks at the neighbours too, so a line or marker shifted by one pixel by rounding still
    // counts. The mask drops the alpha byte, and a colour that differs from pure white at all is
    // ink, so faint antialiased edges count.
    for ( int dy = -1; dy <= 1; ++dy )
      for ( int dx = -1; dx <= 1; ++dx )
        if ( image.valid( x + dx, y + dy ) && ( image.pixel( x + dx, y + dy ) & 0xffffff ) != 0xffffff )
          return true;
    return false;
  };
  // where each feature (each part of the multi-geometries and the collection) lies
  const QList<QPair<QString, QPoint>> spots
  {
    { "polygon", { 25, 75 } }, { "line", { 75, 75 } }, { "point", { 25, 25 } }, { "first point of the multipoint", { 65, 25 } },
    { "second point of the multipoint", { 85, 25 } }, { "first line of the multiline", { 65, 40 } },
    { "second line of the multiline", { 85, 40 } }, { "multipolygon", { 75, 10 } }, { "first polygon of the collection", { 50, 49 } },
    { "polygon of the collection nested in it", { 10, 10 } }
  };
  QStringList missing;
  for ( const auto &spot : spots )
  {
    if ( !drawnAt( spot.second.x(), spot.second.y() ) )
      missing << spot.first;
  }
  // A control spot, map point 5, 1, that must stay white. Without it an image filled with one
  // colour would pass, since each spot above would hold ink.
  if ( drawnAt( 50, 90 ) )
    missing << QStringLiteral( "(ink where there is no feature)" );
  return missing;
}

QString SkrTestUtils::copyTestData( const QString &fileName, const QString &dir )
{
  const QFileInfo source( testDataDir() + '/' + fileName );
  const QString base = source.completeBaseName();
  const QDir sourceDir = source.dir();
  const QStringList siblings = sourceDir.entryList( QStringList { base + QStringLiteral( ".*" ) }, QDir::Files );
  for ( const QString &sibling : siblings )
  {
    // The pattern "roads.*" also matches "roads.old.shp", whose complete base name is "roads.old";
    // such a file belongs to another data set and is left out.
    if ( QFileInfo( sibling ).completeBaseName() != base )
      continue;
    const QString target = dir + '/' + sibling;
    // QFile::copy() does not overwrite, so a copy left from an earlier call has to go first.
    QFile::remove( target );
    QFile::copy( sourceDir.filePath( sibling ), target );
    // A copy takes over the permissions of its source, and test data may be read-only; tests that
    // edit the copy need to write to it.
    QFile( target ).setPermissions( QFile::ReadOwner | QFile::WriteOwner );
  }
  return dir + '/' + source.fileName();
}

bool SkrTestUtils::writeVector( const QString &path, const QString &driverName, const QString &layerName,
                                int ogrGeometryType, int epsg, const QList<FieldDef> &fields,
                                const QStringList &wkts, const QList<QVariantList> &values, QString *error )
{
  GDALAllRegister();
  auto fail = [error]( const QString &msg ) {
    if ( error )
      *error = msg + QStringLiteral( ": " ) + QString::fromUtf8( CPLGetLastErrorMsg() );
    return false;
  };
  GDALDriverH driver = GDALGetDriverByName( driverName.toUtf8().constData() );
  if ( !driver )
    return fail( QStringLiteral( "no driver %1" ).arg( driverName ) );
  // Size 0 x 0, no bands and no pixel type is how GDAL creates a data set that holds vector layers
  // only.
  GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
  if ( !ds )
    return fail( QStringLiteral( "cannot create %1" ).arg( path ) );
  OGRSpatialReferenceH srs = nullptr;
  if ( epsg )
  {
    srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, epsg );
    // Keeps x before y as the WKT strings give them. Otherwise GDAL 3 follows the authority's axis
    // order, which for EPSG:4326 is latitude first.
    OSRSetAxisMappingStrategy( srs, OAMS_TRADITIONAL_GIS_ORDER );
  }
  OGRLayerH layer = GDALDatasetCreateLayer( ds, layerName.toUtf8().constData(), srs, static_cast<OGRwkbGeometryType>( ogrGeometryType ), nullptr );
  if ( srs )
    OSRDestroySpatialReference( srs );
  if ( !layer )
  {
    GDALClose( ds );
    return fail( QStringLiteral( "cannot create layer" ) );
  }
  for ( const FieldDef &f : fields )
  {
    OGRFieldDefnH fd = OGR_Fld_Create( f.name.toUtf8().constData(), static_cast<OGRFieldType>( f.ogrType ) );
    OGR_L_CreateField( layer, fd, TRUE );
    // The layer has made its own copy of the definition, so this one is still ours to free.
    OGR_Fld_Destroy( fd );
  }
  for ( int i = 0; i < wkts.size(); ++i )
  {
    OGRFeatureH feat = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    // An empty string gives a feature without geometry, which lets a test cover that case.
    if ( !wkts[i].isEmpty() )
    {
      QByteArray wkt = wkts[i].toUtf8();
      // The parser moves the pointer it is given along the text, so it gets a separate variable
      // over a writable copy.
      char *p = wkt.data();
      OGRGeometryH geom = nullptr;
      // On success the feature takes ownership of geom, which must not be destroyed here. Text
      // that does not parse leaves the feature without geometry and is not reported as an error.
      if ( OGR_G_CreateFromWkt( &p, nullptr, &geom ) == OGRERR_NONE )
        OGR_F_SetGeometryDirectly( feat, geom );
    }
    // value() returns an empty row when there are fewer rows than geometries; such features keep
    // their fields unset. Values beyond the last field are ignored by the loop condition.
    const QVariantList row = values.value( i );
    for ( int f = 0; f < row.size() && f < fields.size(); ++f )
    {
      const QVariant &v = row[f];
      // A null QVariant leaves the field unset rather than writing 0 or an empty string.
      if ( v.isNull() )
        continue;
      switch ( fields[f].ogrType )
      {
        case OFTInteger:
          OGR_F_SetFieldInteger( feat, f, v.toInt() );
          break;
        case OFTInteger64:
          OGR_F_SetFieldInteger64( feat, f, v.toLongLong() );
          break;
        case OFTReal:
          OGR_F_SetFieldDouble( feat, f, v.toDouble() );
          break;
        default:
          // Types without a case of their own, dates among them, go in as text, and OGR converts
          // it to the type of the field.
          OGR_F_SetFieldString( feat, f, v.toString().toUtf8().constData() );
      }
    }
    if ( OGR_L_CreateFeature( layer, feat ) != OGRERR_NONE )
    {
      OGR_F_Destroy( feat );
      GDALClose( ds );
      return fail( QStringLiteral( "cannot create feature %1" ).arg( i ) );
    }
    OGR_F_Destroy( feat );
  }
  // Closing flushes what the driver still holds in memory; before this the file may be incomplete.
  GDALClose( ds );
  return true;
}

bool SkrTestUtils::copyRaster( const QString &from, const char *driver, const QString &to )
{
  GDALAllRegister();
  GDALDatasetH source = GDALOpen( from.toUtf8().constData(), GA_ReadOnly );
  if ( !source )
    return false;
  // FALSE turns strict mode off: a driver that cannot keep everything in the source may write the
  // nearest it can, instead of failing.
  GDALDatasetH copy = GDALCreateCopy( GDALGetDriverByName( driver ), to.toUtf8().constData(), source, FALSE, nullptr, nullptr, nullptr );
  GDALClose( source );
  if ( !copy )
    return false;
  GDALClose( copy );
  return true;
}

bool SkrTestUtils::writeRaster( const QString &path, int width, int height, int bands, int gdalType,
                                const std::function<double( int, int, int )> &fill,
                                const double geoTransform[6], int epsg, double noData, bool hasNoData )
{
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName( "GTiff" );
  GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), width, height, bands, static_cast<GDALDataType>( gdalType ), nullptr );
  if ( !ds )
    return false;
  if ( geoTransform )
  {
    double gt[6];
    // GDALSetGeoTransform() takes a pointer to non-const values, so the caller's const array is
    // copied first.
    std::copy( geoTransform, geoTransform + 6, gt );
    GDALSetGeoTransform( ds, gt );
  }
  if ( epsg )
  {
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, epsg );
    char *wkt = nullptr;
    OSRExportToWkt( srs, &wkt );
    GDALSetProjection( ds, wkt );
    CPLFree( wkt );
    OSRDestroySpatialReference( srs );
  }
  std::vector<double> row( static_cast<size_t>( width ) );
  bool ok = true;
  for ( int b = 1; b <= bands && ok; ++b )
  {
    // GDAL counts bands from 1, and fill receives the same number, while x and y start at 0.
    GDALRasterBandH band = GDALGetRasterBand( ds, b );
    if ( hasNoData )
      GDALSetRasterNoDataValue( band, noData );
    for ( int y = 0; y < height && ok; ++y )
    {
      for ( int x = 0; x < width; ++x )
        row[static_cast<size_t>( x )] = fill( b, x, y );
      // Writes one row at a time from doubles, and GDAL converts to the band's type: 300 in a Byte
      // band is stored as 255. The first failure ends both loops through ok, and the data set is
      // still closed below.
      ok = GDALRasterIO( band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0, 0 ) == CE_None;
    }
  }
  GDALClose( ds );
  return ok;
}

void SkrTestUtils::typeIntoFileDialog( QFileDialog *dialog, const QString &path )
{
  // The name belongs to the line edit in Qt's own file dialog. Where no such child exists,
  // selectFile() is the way left.
  if ( QLineEdit *edit = dialog->findChild<QLineEdit *>( QStringLiteral( "fileNameEdit" ) ) )
    edit->setText( path );
  else
    dialog->selectFile( path );
}

SkrModalCloser::SkrModalCloser( int button, QObject *parent )
  : QObject( parent )
  , mButton( button )
{
  // The timer is never stopped, so one closer also answers windows that open later, one after the
  // other, for as long as it lives.
  connect( &mTimer, &QTimer::timeout, this, &SkrModalCloser::check );
  mTimer.start( 10 );
}

SkrModalCloser::~SkrModalCloser() = default;

void SkrModalCloser::check()
{
  QWidget *w = QApplication::activeModalWidget();
  if ( !w )
    return;
  // The title is noted before the window is answered, and each branch below adds exactly one text,
  // so titles() and texts() stay the same length and share their indexes.
  mTitles << w->windowTitle();
  if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
  {
    mTexts << box->text();
    if ( mButton )
    {
      // A box that lacks the wanted button falls through and is rejected, so that the test does
      // not hang.
      if ( QAbstractButton *b = box->button( static_cast<QMessageBox::StandardButton>( mButton ) ) )
      {
        b->click();
        return;
      }
    }
    box->reject();
    // Ends the box directly should it still be showing after reject().
    if ( box->isVisible() )
      box->done( 0 );
    return;
  }
  mTexts << QString();
  if ( QDialog *d = qobject_cast<QDialog *>( w ) )
  {
    // For a plain dialog mButton is compared with QDialog::Accepted, which is 1. A message box
    // value such as QMessageBox::Ok is a different number and therefore rejects the dialog.
    if ( mButton == QDialog::Accepted )
      d->accept();
    else
      d->reject();
    return;
  }
  w->close();
}

// A positive SKERRY_TEST_MODAL_TIMEOUT, in seconds, takes precedence over the argument: 5 gives a
// limit of 5000 ms. Unset, zero or not a number means that the argument counts.
SkrModalWatchdog::SkrModalWatchdog( int seconds, QObject *parent )
  : QObject( parent )
  , mLimitMs( qEnvironmentVariableIntValue( "SKERRY_TEST_MODAL_TIMEOUT" ) > 0
              ? qEnvironmentVariableIntValue( "SKERRY_TEST_MODAL_TIMEOUT" ) * 1000 : seconds * 1000 )
{
  connect( &mTimer, &QTimer::timeout, this, &SkrModalWatchdog::check );
  mTimer.start( 250 );
}

void SkrModalWatchdog::check()
{
  QWidget *w = QApplication::activeModalWidget();
  // Each change of the active modal window, including to none, restarts the clock, so the limit
  // applies to one window and not to a sequence of them. mWatched is a QPointer and turns null
  // when its window is deleted, so a new window at the same address is timed afresh.
  if ( w != mWatched )
  {
    mWatched = w;
    mOpenFor.start();
    return;
  }
  if ( !w || mOpenFor.elapsed() < mLimitMs )
    return;

  QString text;
  if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
    text = box->text();
  const QString what = QStringLiteral( "A modal %1 \"%2\" was left open for %3 s with nothing to answer it%4" )
                       .arg( QString::fromLatin1( w->metaObject()->className() ), w->windowTitle() )
                       .arg( mOpenFor.elapsed() / 1000 )
                       .arg( text.isEmpty() ? QString() : QStringLiteral( ": " ) + text );
  // Only records the failure; the test function carries on once the window is closed below.
  QTest::qFail( qPrintable( what ), __FILE__, __LINE__ );
  // Should the window survive being closed, the next check times it from zero instead of adding a
  // failure at each tick.
  mWatched = nullptr;
  if ( QDialog *d = qobject_cast<QDialog *>( w ) )
  {
    d->reject();
    if ( d->isVisible() )
      d->done( 0 );
  }
  else
  {
    w->close();
  }
}

QByteArray SkrTestUtils::isoWkb( void *geometry )
{
  if ( !geometry )
    return QByteArray();
  // The export is given no buffer length, so the array must have its full size beforehand.
  QByteArray bytes( OGR_G_WkbSize( static_cast<OGRGeometryH>( geometry ) ), 0 );
  OGR_G_ExportToIsoWkb( static_cast<OGRGeometryH>( geometry ), wkbNDR, reinterpret_cast<unsigned char *>( bytes.data() ) );
  return bytes;
}

QByteArray SkrTestUtils::isoWkbOfWkt( const char *wkt )
{
  OGRGeometryH geometry = nullptr;
  // A writable copy, since the parser wants a non-const pointer and advances it. Text that cannot
  // be parsed leaves geometry null, and the result is then empty.
  QByteArray text( wkt );
  char *cursor = text.data();
  OGR_G_CreateFromWkt( &cursor, nullptr, &geometry );
  const QByteArray bytes = isoWkb( geometry );
  OGR_G_DestroyGeometry( geometry );
  return bytes;
}

QList<std::shared_ptr<SkrGeometry> > SkrTestUtils::ogrGeometries( const QString &path )
{
  QList<std::shared_ptr<SkrGeometry> > list;
  GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  if ( !ds )
    return list;
  OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
  OGR_L_ResetReading( layer );
  while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
  {
    char *wkt = nullptr;
    // Borrowed from the feature and valid only until OGR_F_Destroy(). Features without geometry
    // add nothing, so the list can be shorter than the layer.
    OGRGeometryH g = OGR_F_GetGeometryRef( f );
    if ( g && OGR_G_ExportToIsoWkt( g, &wkt ) == OGRERR_NONE )
      list << std::shared_ptr<SkrGeometry>( SkrGeometry::fromWkt( QString::fromUtf8( wkt ) ) );
    // OGR allocates the text, so it has to be released with CPLFree() and not with delete or
    // free().
    CPLFree( wkt );
    OGR_F_Destroy( f );
  }
  GDALClose( ds );
  return list;
}

bool SkrTestUtils::blocksOnPipe( const QString &fifo, const std::function<void()> &work, int seconds )
{
  std::atomic<bool> done( false );
  std::atomic<bool> released( false );
  const QByteArray path = QFile::encodeName( fifo );
  // Runs beside work, which stays on the calling thread. The lambda uses the local variables by
  // reference, so the thread must be joined before the function returns, and work must not throw
  // past the join.
  std::thread watchdog( [&]
  {
    // work that is merely slow (a loaded machine, the sanitizers) is not taken for a wait
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds( std::max( seconds, 30 ) );
    while ( !done && std::chrono::steady_clock::now() < deadline )
      std::this_thread::sleep_for( std::chrono::milliseconds( 20 ) );
    if ( done )
      return;
    released = true;
    // a writer comes and goes until the work is over: a reader stuck in opening the pipe
    // goes on and then reads its end; a writer stuck in opening it goes on, and what it
    // writes is drained
    while ( !done )
    {
      // On Linux, opening a FIFO for reading and writing does not wait for a partner, and it
      // serves as both: a reader or a writer blocked in open() wakes up.
      const int fd = ::open( path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC );
      if ( fd < 0 )
        return;
      char buffer[65536];
      pollfd p { fd, POLLIN, 0 };
      // Empties the pipe so that a writer facing a full one can go on. It stops when 50 ms pass
      // without new data; closing the descriptor then lets a reader see the end of the file.
      while ( ::poll( &p, 1, 50 ) > 0 && ::read( fd, buffer, sizeof buffer ) > 0 )
        ;
      ::close( fd );
      std::this_thread::sleep_for( std::chrono::milliseconds( 20 ) );
    }
  } );
  work();
  done = true;
  watchdog.join();
  return released;
}

QByteArray SkrTestUtils::nestedBlocksDxf( int depth, const QString &drawnBy )
{
  // DXF is a sequence of line pairs, a group code followed by its value: here 2 names the block,
  // and 10, 20 and 30 hold the insertion point.
  const auto insert = []( int block, double x )
  {
    return QStringLiteral( "0\nINSERT\n8\n0\n2\nB%1\n10\n%2\n20\n0.0\n30\n0.0\n" ).arg( block ).arg( x ).toUtf8();
  };
  // Group code 2 names the block that holds the dimension's picture, so a reader that draws the
  // dimension has to expand the whole nest.
  const QByteArray dimension = QStringLiteral( "0\nDIMENSION\n8\n0\n2\nB%1\n10\n0.0\n20\n0.0\n30\n0.0\n11\n5.0\n21\n5.0\n31\n0.0\n70\n0\n"
                                               "13\n0.0\n23\n0.0\n33\n0.0\n14\n10.0\n24\n0.0\n34\n0.0\n" ).arg( depth ).toUtf8();
  QByteArray dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n";
  for ( int level = 0; level <= depth; ++level )
  {
    dxf += QStringLiteral( "0\nBLOCK\n8\n0\n2\nB%1\n70\n0\n10\n0.0\n20\n0.0\n30\n0.0\n3\nB%1\n" ).arg( level ).toUtf8();
    // The second copy sits 2^level to the right, so the lines never coincide: B1 has them at x = 0
    // and 2, B2 at 0, 2, 4 and 6. Depth 3 gives 8 lines. Each block is written after the one it
    // inserts.
    if ( level == 0 )
      dxf += "0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n1.0\n21\n1.0\n31\n0.0\n";
    else
      dxf += insert( level - 1, 0 ) + insert( level - 1, std::pow( 2.0, level ) );
    dxf += "0\nENDBLK\n8\n0\n";
  }
  // The default also covers a drawnBy value that is neither of the two names tested below.
  QByteArray drawn = insert( depth, 0 );
  if ( drawnBy == QLatin1String( "DIMENSION" ) )
    drawn = dimension;
  else if ( drawnBy == QLatin1String( "BLOCK DIMENSION" ) )
  {
    // Still inside the BLOCKS section, which is closed only in the return statement.
    dxf += "0\nBLOCK\n8\n0\n2\nOUTER\n70\n0\n10\n0.0\n20\n0.0\n30\n0.0\n3\nOUTER\n" + dimension + "0\nENDBLK\n8\n0\n";
    drawn = "0\nINSERT\n8\n0\n2\nOUTER\n10\n0.0\n20\n0.0\n30\n0.0\n";
  }
  return dxf + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + drawn + "0\nENDSEC\n0\nEOF\n";
}

QByteArray SkrTestUtils::tarOf( const QByteArray &name, const QByteArray &data )
{
  QByteArray header( 512, '\0' );
  auto put = [&header]( int offset, const QByteArray &value ) { header.replace( offset, value.size(), value ); };
  // The name field is 100 bytes long and the mode follows directly, so name must fit into that.
  put( 0, name );
  put( 100, "0000644" );
  put( 108, "0000000" );
  put( 116, "0000000" );
  // Sizes are octal text of 11 digits, with the zero byte after them left from the initial fill:
  // 1000 bytes become "00000001750".
  put( 124, QByteArray::number( data.size(), 8 ).rightJustified( 11, '0' ) );
  put( 136, "00000000000" );
  // The checksum is defined over the header with its own field filled with spaces, so they must be
  // in place before the sum, and the other fields must be final by then.
  put( 148, QByteArray( 8, ' ' ) );
  put( 156, "0" );
  // The literal is split so that the zero byte and the digits after it are not read as one octal
  // escape. The explicit length keeps that zero byte in the array.
  put( 257, QByteArray( "ustar\0" "00", 8 ) );
  int sum = 0;
  for ( char c : header )
    sum += static_cast<unsigned char>( c );
  put( 148, QByteArray::number( sum, 8 ).rightJustified( 6, '0' ) + QByteArray( "\0 ", 2 ) );
  QByteArray body = data;
  // Fills up to a multiple of 512: 700 bytes get 324 more. The outer modulo makes the padding 0,
  // not 512, when the size already fits or data is empty.
  body.append( QByteArray( ( 512 - data.size() % 512 ) % 512, '\0' ) );
  // Two blocks of zeros mark the end of the archive.
  return header + body + QByteArray( 1024, '\0' );
}

bool SkrTestUtils::writeVsi( const QString &path, const QByteArray &data )
{
  VSILFILE *f = VSIFOpenL( path.toUtf8().constData(), "wb" );
  if ( !f )
    return false;
  const bool written = VSIFWriteL( data.constData(), 1, static_cast<size_t>( data.size() ), f ) == static_cast<size_t>( data.size() );
  // The close comes first in the condition so that it also runs after a short write. Its result
  // matters, because buffered or compressed data may reach the file only then.
  return VSIFCloseL( f ) == 0 && written;
}

namespace
{
  //! The CRC of a PNG chunk over \a data.
  quint32 pngCrc( const QByteArray &data )
  {
    quint32 crc = 0xffffffffu;
    for ( const char c : data )
    {
      crc ^= static_cast<unsigned char>( c );
      // Bit by bit without a table. The bracket is all ones when the lowest bit is set and zero
      // otherwise, so the polynomial is applied only in the first case.
      for ( int k = 0; k < 8; ++k )
        crc = ( crc >> 1 ) ^ ( 0xedb88320u & ( 0u - ( crc & 1u ) ) );
    }
    return ~crc;
  }

  // The length counts data alone, while the CRC covers type and data but not the length. An IHDR
  // with 13 bytes of data therefore makes a chunk of 25 bytes.
  QByteArray pngChunk( const QByteArray &type, const QByteArray &data )
  {
    QByteArray out( 4, '\0' );
    qToBigEndian<quint32>( static_cast<quint32>( data.size() ), reinterpret_cast<uchar *>( out.data() ) );
    const QByteArray body = type + data;
    QByteArray crc( 4, '\0' );
    qToBigEndian<quint32>( pngCrc( body ), reinterpret_cast<uchar *>( crc.data() ) );
    return out + body + crc;
  }
}

QByteArray SkrTestUtils::pngOfSize( quint32 width, quint32 height )
{
  // The last three bytes, for compression, filter method and interlacing, keep the value 0, the
  // standard methods without interlacing.
  QByteArray header( 13, '\0' );
  qToBigEndian<quint32>( width, reinterpret_cast<uchar *>( header.data() ) );
  qToBigEndian<quint32>( height, reinterpret_cast<uchar *>( header.data() + 4 ) );
  header[8] = 1; // bits per pixel
  header[9] = 0; // grey
  // the first rows, each a filter byte and the row's bits, compressed (qCompress puts a length before zlib's stream)
  const QByteArray rows( static_cast<int>( 8 * ( 1 + ( width + 7 ) / 8 ) ), '\0' );
  const QByteArray deflated = qCompress( rows ).mid( 4 );
  return QByteArray( "\x89PNG\r\n\x1a\n", 8 ) + pngChunk( "IHDR", header ) + pngChunk( "IDAT", deflated ) + pngChunk( "IEND", QByteArray() );
}
