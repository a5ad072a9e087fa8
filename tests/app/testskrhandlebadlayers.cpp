#include "skrtestutils.h"

#include "skrhandlebadlayers.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <ogr_api.h>

#include <functional>

// Repairing the layers of a project whose data moved.
class TestSkrHandleBadLayers : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    QString mProject;

    //! Runs \a action on the bad-layer dialog as soon as it is shown.
    static void whenDialogShown( const std::function<void( SkrHandleBadLayers * )> &action )
    {
      QTimer *timer = new QTimer;
      timer->setInterval( 20 );
      QObject::connect( timer, &QTimer::timeout, timer, [timer, action]
      {
        if ( SkrHandleBadLayers *d = qobject_cast<SkrHandleBadLayers *>( QApplication::activeModalWidget() ) )
        {
          timer->stop();
          timer->deleteLater();
          action( d );
        }
      } );
      timer->start();
    }

    static QStringList layerNames()
    {
      QStringList names;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        names << l->name();
      names.sort();
      return names;
    }

    //! Moves the files of the layer \a base from \a from to \a to.
    static void move( const QString &base, const QString &from, const QString &to )
    {
      for ( const char *suffix : { ".shp", ".shx", ".dbf", ".prj", ".cpg", ".gpkg" } )
        QFile::rename( from + '/' + base + QLatin1String( suffix ), to + '/' + base + QLatin1String( suffix ) );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      SkrProject::instance()->setBadLayerHandler( new SkrHandleBadLayersHandler() );
    }

    void init()
    {
      // a project of three layers: two shapefiles and a layer of a GeoPackage
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      SkrProject::instance()->clear();
      const QString data = mDir.filePath( "data" );
      QDir( data ).removeRecursively();
      QDir( mDir.filePath( "moved" ) ).removeRecursively();
      QDir().mkpath( data );
      QDir().mkpath( mDir.filePath( "moved" ) );
      QString error;
      for ( const char *name : { "first", "second" } )
        QVERIFY2( SkrTestUtils::writeVector( data + '/' + name + ".shp", "ESRI Shapefile", name, wkbPoint, 4326,
                                             { { "name", OFTString } }, { "POINT(1 1)" }, { { QString( name ) } }, &error ), qPrintable( error ) );
      QVERIFY2( SkrTestUtils::writeVector( data + "/third.gpkg", "GPKG", "roads", wkbLineString, 4326,
                                           { { "name", OFTString } }, { "LINESTRING(0 0,1 1)" }, { { "r" } }, &error ), qPrintable( error ) );
      QList<SkrMapLayer *> layers;
      layers << new SkrVectorLayer( data + "/first.shp", "first", "ogr" )
             << new SkrVectorLayer( data + "/second.shp", "second", "ogr" )
             << new SkrVectorLayer( data + "/third.gpkg|layername=roads", "roads", "ogr" );
      for ( SkrMapLayer *l : layers )
        QVERIFY( l->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( layers );
      mProject = mDir.filePath( "project.skr" );
      QVERIFY( SkrProject::instance()->write( QFileInfo( mProject ) ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      SkrProject::instance()->clear();

      move( "second", data, mDir.filePath( "moved" ) );
      move( "third", data, mDir.filePath( "moved" ) );
    }

    // one layer pointed at its new file, the other found through its new directory
    void repairedByTheDialog()
    {
      const QString moved = mDir.filePath( "moved" );
      QStringList seen;
      whenDialogShown( [&]( SkrHandleBadLayers *d )
      {
        QTableWidget *table = d->layerTable();
        for ( int row = 0; row < table->rowCount(); ++row )
          seen << table->item( row, 0 )->text() + '|' + table->item( row, 3 )->text().section( '/', -1 );
        // the new file of one row, typed; OK reads it again
        for ( int row = 0; row < table->rowCount(); ++row )
        {
          if ( table->item( row, 0 )->text() == "roads" )
            table->item( row, 3 )->setText( moved + "/third.gpkg" );
          else
            table->item( row, 3 )->setText( moved + "/second.shp" );
        }
        QCOMPARE( table->item( 0, 3 )->foreground().color(), QColor( Qt::green ) );
        d->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->click();
      } );
      SkrProject::instance()->read( QFileInfo( mProject ) );
      seen.sort();
      QCOMPARE( seen, QStringList( { "roads|third.gpkg", "second|second.shp" } ) );
      QCOMPARE( layerNames(), QStringList( { "first", "roads", "second" } ) );
      QVERIFY( SkrProject::instance()->badLayerIds().isEmpty() );
      // the sublayer choice after "|" stayed with the new path
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        if ( l->name() == "roads" )
          QCOMPARE( l->source(), moved + "/third.gpkg|layername=roads" );
    }

    // a file that does not load either keeps its row, red; cancelling keeps the layers in the project
    void cancelledLayersSurviveASave()
    {
      int warnings = 0;
      whenDialogShown( [&]( SkrHandleBadLayers *d )
      {
        QTableWidget *table = d->layerTable();
        // a file that is there but no vector data: the row stays and turns red
        QFile junk( mDir.filePath( "junk.shp" ) );
        junk.open( QIODevice::WriteOnly );
        junk.write( "not a shapefile" );
        junk.close();
        QTableWidgetItem *cell = table->item( 0, 3 );
        cell->setText( junk.fileName() );
        QCOMPARE( cell->foreground().color(), QColor( Qt::green ) ); // the file is there
        d->apply();
        QCOMPARE( d->remainingLayers(), 2 );
        QCOMPARE( cell->foreground().color(), QColor( Qt::red ) ); // but it does not load

        // Cancel asks; the answer Cancel goes back to the table, OK leaves
        {
          SkrModalCloser back( QMessageBox::Cancel );
          d->reject();
          QVERIFY( d->isVisible() );
          warnings += back.count();
        }
        SkrModalCloser leave( QMessageBox::Ok );
        d->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel )->click();
        warnings += leave.count();
      } );
      SkrProject::instance()->read( QFileInfo( mProject ) );
      QCOMPARE( warnings, 2 );
      QCOMPARE( layerNames(), QStringList( { "first" } ) );
      QCOMPARE( SkrProject::instance()->badLayerIds().size(), 2 );

      // saved and read again: both layers are still in the file
      const QString saved = mDir.filePath( "saved.skr" );
      QVERIFY( SkrProject::instance()->write( QFileInfo( saved ) ) );
      QFile f( saved );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      const QByteArray xml = f.readAll();
      QVERIFY( xml.contains( "<layername>second</layername>" ) );
      QVERIFY( xml.contains( "<layername>roads</layername>" ) );
    }
};

SKERRY_TEST_MAIN( TestSkrHandleBadLayers )
#include "testskrhandlebadlayers.moc"
