#ifndef SKRTESTUTILS_H
#define SKRTESTUTILS_H

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

class QFileDialog;
class QImage;
class SkrGeometry;
class SkrVectorDataProvider;

class SkrTestUtils
{
  public:
    /**
     * Points QSettings, XDG_CONFIG_HOME and the user's settings directory at a fresh
     * temporary directory, so no test reads or writes the user's own settings.
     * Called by SKERRY_TEST_MAIN before the application object exists.
     */
    static void isolateSettings();

    //! The temporary directory isolateSettings() made.
    static QString settingsRoot();

    /**
     * The arguments of a test program run as one part of its test functions: with
     * SKERRY_TEST_SHARD set to "k/n" (k from 1 to n) and no test function named in \a arguments,
     * the names of every n-th test function of \a testObject from the k-th on are appended, so
     * that n runs of the program share its functions out between them (each whole, with its
     * data rows). Otherwise \a arguments as they are.
     */
    static QStringList shardArguments( const QObject &testObject, const QStringList &arguments );

    /**
     * With \a inMemory, SkrPasswordStore keeps its passwords in memory (secretsInMemory())
     * in place of the desktop's secret store; without, the desktop's store again.
     */
    static void useSecretsInMemory( bool inMemory );
    //! The passwords kept while useSecretsInMemory() is on, by "<service>/<key>".
    static QMap<QString, QString> &secretsInMemory();

    //! Directory of the repository's test data (tests/testdata).
    static QString testDataDir();

    //! The id of the (last) feature of \a provider whose field "name" holds \a name; -1 when there is none.
    static qint64 idOfName( SkrVectorDataProvider *provider, const QString &name );

    /**
     * The lines of the program's sources (every .cpp and .h below src) for which \a match holds,
     * each as "<path below src>:<line number>: <line>", files whose path below src is in \a skipped
     * left out; \a filesRead counts the files read (-1 when one could not be read).
     */
    static QStringList sourceLines( const std::function<bool( const QString & )> &match, int &filesRead, const QStringList &skipped = QStringList() );

    //! The folder of the program's sources (src).
    static QString sourceDir();

    //! Copies a file of the test data (with its sidecar files) into \a dir; returns the copy's path.
    static QString copyTestData( const QString &fileName, const QString &dir );

    struct FieldDef
    {
      QString name;
      int ogrType; // OGRFieldType
    };

    /**
     * Writes a small vector data set with OGR: one layer \a layerName, fields and one
     * feature per entry of \a wkts with the attribute values of \a values (row by row).
     * \a epsg 0 writes no CRS. Returns false with the OGR message in \a error.
     */
    static bool writeVector( const QString &path, const QString &driver, const QString &layerName,
                             int ogrGeometryType, int epsg, const QList<FieldDef> &fields,
                             const QStringList &wkts, const QList<QVariantList> &values,
                             QString *error = nullptr );

    /**
     * Writes a GeoTIFF of \a bands bands of \a width x \a height with values from \a fill
     * (band, x, y) in GDAL type \a gdalType; geotransform and EPSG code as given (epsg 0: none).
     */
    static bool writeRaster( const QString &path, int width, int height, int bands, int gdalType,
                             const std::function<double( int, int, int )> &fill,
                             const double geoTransform[6], int epsg, double noData = 0, bool hasNoData = false );

    //! Copies the raster at \a from to \a to in the GDAL format \a driver; whether it was written.
    static bool copyRaster( const QString &from, const char *driver, const QString &to );

    /**
     * Whether a reader of a file straight from it (start(), next(), unsupported(), atEnd())
     * finds the file unsupported before its end, read as far as it goes.
     */
    template <typename Reader> static bool readsUnsupported( Reader &reader )
    {
      if ( reader.start() )
      {
        while ( reader.next() )
          ;
      }
      return reader.unsupported() && !reader.atEnd();
    }

    //! The ISO WKB (little-endian) of the OGR geometry \a geometry (an OGRGeometryH); empty for none.
    static QByteArray isoWkb( void *geometry );

    //! The ISO WKB (little-endian) of \a wkt as OGR reads it.
    static QByteArray isoWkbOfWkt( const char *wkt );

    //! The geometries of the first layer of the data set at \a path as OGR reads them, in feature order.
    static QList<std::shared_ptr<SkrGeometry> > ogrGeometries( const QString &path );

    /**
     * Types \a path into an open file dialog's file name field, as a user would. selectFile()
     * is no substitute: it leaves the field alone once the field has the keyboard focus, so an
     * answer given a moment too late would accept whatever the field held before.
     */
    static void typeIntoFileDialog( QFileDialog *dialog, const QString &path );

    /**
     * The features (and parts) of tests/testdata/mixed.geojson, which mixes geometry types,
     * that left no mark in \a image, a map of the extent 0,0 : 10,10 drawn 100 x 100 pixels
     * on white; empty when every one shows, and nothing lies where there is no feature.
     */
    static QStringList mixedGeometriesNotDrawn( const QImage &image );

    /**
     * Runs \a work, which is not to wait on the named pipe \a fifo, to read or to write it.
     * Should it still run after \a seconds (at least 30: work that is only slow, on a loaded
     * machine or under the sanitizers, is no wait), the pipe is opened and closed again and again,
     * and drained, so that a reader or writer stuck on it goes on and the test ends. True
     * when that was needed.
     */
    static bool blocksOnPipe( const QString &fifo, const std::function<void()> &work, int seconds );

    /**
     * A DXF drawing whose block B0 holds a line and whose blocks B1 ... B\a depth each insert
     * the block before twice (side by side); the drawing inserts B\a depth once: 2^depth lines.
     * With \a drawnBy "DIMENSION", a dimension of the drawing draws B\a depth instead; with
     * "BLOCK DIMENSION", a dimension in a block OUTER, which the drawing inserts.
     */
    static QByteArray nestedBlocksDxf( int depth, const QString &drawnBy = QStringLiteral( "INSERT" ) );

    //! A tar archive of one file \a name holding \a data.
    static QByteArray tarOf( const QByteArray &name, const QByteArray &data );

    //! Writes \a data to the file \a path of GDAL's file systems ("/vsizip/...", "/vsigzip/..."); false when it could not.
    static bool writeVsi( const QString &path, const QByteArray &data );

    /**
     * A black and white PNG whose header says \a width x \a height pixels, holding its first
     * rows only: a few hundred bytes that a decoder takes for a picture of that size.
     */
    static QByteArray pngOfSize( quint32 width, quint32 height );
};

/**
 * Closes the next modal dialog or message box that opens, remembering its title and
 * text; pressing the given standard button (or rejecting). Use for code paths that
 * show message boxes.
 */
class SkrModalCloser : public QObject
{
    Q_OBJECT
  public:
    explicit SkrModalCloser( int button = 0, QObject *parent = nullptr );
    ~SkrModalCloser() override;

    int count() const { return mTitles.size(); }
    QStringList titles() const { return mTitles; }
    QStringList texts() const { return mTexts; }

  private slots:
    void check();

  private:
    QTimer mTimer;
    int mButton;
    QStringList mTitles;
    QStringList mTexts;
};

/**
 * Fails the running test when a modal dialog or message box stays open with nothing to
 * answer it: after \a seconds the box's title and text go to the test output, the test
 * function is marked failed and the box is closed, so that the test goes on instead of
 * waiting for the test runner's time-out. Every test made with SKERRY_TEST_MAIN has one.
 */
class SkrModalWatchdog : public QObject
{
    Q_OBJECT
  public:
    explicit SkrModalWatchdog( int seconds = 30, QObject *parent = nullptr );

  private slots:
    void check();

  private:
    QTimer mTimer;
    QPointer<QWidget> mWatched;
    QElapsedTimer mOpenFor;
    int mLimitMs;
};

//! Like QTEST_MAIN, with isolated settings, the organisation and application names set and a modal watchdog.
#define SKERRY_TEST_MAIN( TestObject ) \
  int main( int argc, char *argv[] ) \
  { \
    SkrTestUtils::isolateSettings(); \
    QApplication app( argc, argv ); \
    QCoreApplication::setOrganizationName( QStringLiteral( "Skerry" ) ); \
    QCoreApplication::setApplicationName( QStringLiteral( "SKERRY" ) ); \
    app.setAttribute( Qt::AA_Use96Dpi, true ); \
    SkrModalWatchdog watchdog; \
    TestObject tc; \
    QTEST_SET_MAIN_SOURCE_PATH \
    return QTest::qExec( &tc, SkrTestUtils::shardArguments( tc, QCoreApplication::arguments() ) ); \
  }

#endif
