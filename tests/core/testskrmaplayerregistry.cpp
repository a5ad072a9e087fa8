/*
 * Checks how the layer registry adds, refuses, finds and removes layers, using a stub layer that
 * draws nothing. The tests share the one registry instance, so init() connects recorders before
 * each test and cleanup() cuts them and empties the registry after it. Signals and the destruction
 * of watched layers are written as text into a single list, so comparing that list checks the
 * order of events as well as their number. Layers are made with new and handed over: the registry
 * deletes those it accepted, while the test still has to delete those it refused.
 */
#include "skrtestutils.h"

#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"

#include <QDomDocument>
#include <QImage>
#include <QPointer>

//! A layer with no symbology of its own; counts its reloads.
class RegistryTestLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    explicit RegistryTestLayer( const QString &name, bool valid = true )
      : SkrMapLayer( VectorLayer, name, QString() )
    {
      // Passing false gives a layer that the registry has to refuse, see addAndRefuse().
      setValid( valid );
    }
    // Lets cachesAndReload() see that one reloadAllLayers() reaches a layer exactly once.
    int reloads = 0;
    void reload() override { ++reloads; }
    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

    //! Gives the layer the id \a id, as reading a project does.
    void forceId( const QString &id )
    {
      QDomDocument doc;
      // The two-argument arg() fills both places in one pass, so a percent sign inside the id is
      // not taken for a place marker.
      doc.setContent( QStringLiteral( "<maplayer><id>%1</id><layername>%2</layername></maplayer>" ).arg( id, name() ) );
      readXML( doc.documentElement() );
    }
};

class TestSkrMapLayerRegistry : public QObject
{
    Q_OBJECT

  private:
    SkrMapLayerRegistry *reg() { return SkrMapLayerRegistry::instance(); }

    //! Records the registry's signals and the layers' destruction, in order.
    QStringList mEvents;
    // Kept because the receiver is the test object, which outlives a single test: without a
    // disconnect in cleanup() the next init() would connect a second set and each event would be
    // logged twice.
    QList<QMetaObject::Connection> mConnections;

    void watch( SkrMapLayer *layer )
    {
      // The id is copied now because destroyed() is emitted from the QObject destructor, when the
      // SkrMapLayer part is gone and id() can no longer be called.
      const QString id = layer->id();
      connect( layer, &QObject::destroyed, this, [this, id] { mEvents << QStringLiteral( "destroyed %1" ).arg( id ); } );
    }

  private slots:
    void init()
    {
      mEvents.clear();
      mConnections << connect( reg(), &SkrMapLayerRegistry::layerWasAdded, this, [this]( SkrMapLayer *l ) { mEvents << QStringLiteral( "wasAdded %1" ).arg( l->id() ); } );
      mConnections << connect( reg(), &SkrMapLayerRegistry::layersAdded, this, [this]( const QList<SkrMapLayer *> &ls ) {
        QStringList ids;
        for ( SkrMapLayer *l : ls )
          ids << l->id();
        mEvents << QStringLiteral( "added %1" ).arg( ids.join( ',' ) );
      } );
      // A failed QVERIFY leaves only this lambda, so the test goes on; the failure is recorded and
      // the "willRemove" entry is then missing from the list.
      mConnections << connect( reg(), &SkrMapLayerRegistry::layersWillBeRemoved, this, [this]( const QStringList &ids ) {
        // the layers are still there, and still registered
        for ( const QString &id : ids )
          QVERIFY( reg()->mapLayer( id ) && reg()->mapLayer( id )->id() == id );
        mEvents << QStringLiteral( "willRemove %1" ).arg( ids.join( ',' ) );
      } );
      mConnections << connect( reg(), &SkrMapLayerRegistry::layerWillBeRemoved, this, [this]( const QString &id ) { mEvents << QStringLiteral( "willRemoveOne %1" ).arg( id ); } );
      mConnections << connect( reg(), &SkrMapLayerRegistry::removedAll, this, [this] { mEvents << QStringLiteral( "removedAll" ); } );
    }

    void cleanup()
    {
      // Disconnecting comes before the removal, so that emptying the registry does not run the
      // recorders. The watch() connections are not in this list; they end with their layers, and
      // init() clears what they wrote.
      for ( const QMetaObject::Connection &c : qAsConst( mConnections ) )
        disconnect( c );
      mConnections.clear();
      reg()->removeAllMapLayers();
      QCOMPARE( reg()->count(), 0 );
    }

    void instanceIsSingle()
    {
      QCOMPARE( SkrMapLayerRegistry::instance(), SkrMapLayerRegistry::instance() );
    }

    void addAndRefuse()
    {
      RegistryTestLayer *a = new RegistryTestLayer( QStringLiteral( "a" ) );
      RegistryTestLayer *b = new RegistryTestLayer( QStringLiteral( "b" ) );
      RegistryTestLayer *invalid = new RegistryTestLayer( QStringLiteral( "bad" ), false );
      RegistryTestLayer *twin = new RegistryTestLayer( QStringLiteral( "twin" ) );
      // twin is another object with the id of a, so a refusal must rest on the id and not on the
      // pointer.
      twin->forceId( a->id() );
      QCOMPARE( twin->id(), a->id() );

      // Of the six entries only the first a and b get in: the null and the invalid layer are
      // refused, the second a is registered already, and twin carries an id that is taken.
      const QList<SkrMapLayer *> added = reg()->addMapLayers( QList<SkrMapLayer *>() << a << nullptr << invalid << b << a << twin );
      QCOMPARE( added, QList<SkrMapLayer *>() << a << b );
      // One layerWasAdded for each accepted layer, then a single layersAdded for the whole call
      // with the ids in the order given.
      QCOMPARE( mEvents, QStringList() << "wasAdded " + a->id() << "wasAdded " + b->id()
                << "added " + a->id() + ',' + b->id() );
      QCOMPARE( reg()->count(), 2 );
      QCOMPARE( reg()->mapLayer( a->id() ), a );
      QCOMPARE( reg()->mapLayer( QStringLiteral( "unknown" ) ), nullptr );
      // The keys come sorted by id, not in the order of adding, and the ids are generated, hence
      // the qMin and qMax.
      QCOMPARE( reg()->mapLayers().keys(), QStringList() << qMin( a->id(), b->id() ) << qMax( a->id(), b->id() ) );

      // nothing accepted: no layersAdded
      mEvents.clear();
      QVERIFY( reg()->addMapLayers( QList<SkrMapLayer *>() << invalid << twin ).isEmpty() );
      QVERIFY( !reg()->addMapLayer( nullptr ) );
      QVERIFY( mEvents.isEmpty() );

      // without signals
      RegistryTestLayer *quiet = new RegistryTestLayer( QStringLiteral( "quiet" ) );
      QCOMPARE( reg()->addMapLayer( quiet, false ), quiet );
      QVERIFY( mEvents.isEmpty() );

      // refused layers stay the caller's: removing all does not delete them
      QPointer<RegistryTestLayer> invalidPtr( invalid ), twinPtr( twin );
      reg()->removeAllMapLayers();
      QVERIFY( invalidPtr && twinPtr );
      delete invalid;
      delete twin;
    }

    void removalSignalsComeBeforeDeletion()
    {
      RegistryTestLayer *a = new RegistryTestLayer( QStringLiteral( "a" ) );
      RegistryTestLayer *b = new RegistryTestLayer( QStringLiteral( "b" ) );
      RegistryTestLayer *c = new RegistryTestLayer( QStringLiteral( "c" ) );
      // The ids are copied because the layers are deleted before the expected events are put
      // together.
      const QString ida = a->id(), idb = b->id(), idc = c->id();
      reg()->addMapLayers( QList<SkrMapLayer *>() << a << b << c );
      watch( a );
      watch( b );
      watch( c );
      QPointer<SkrMapLayer> pa( a ), pb( b );

      mEvents.clear();
      // unknown and repeated ids are passed over
      reg()->removeMapLayers( QStringList() << ida << QStringLiteral( "unknown" ) << idb << ida );
      // The batch is announced once, with the repeated id listed once, before anything is deleted.
      // After that the layers go one at a time, each announced right before its own destruction.
      QCOMPARE( mEvents, QStringList() << "willRemove " + ida + ',' + idb
                << "willRemoveOne " + ida << "destroyed " + ida
                << "willRemoveOne " + idb << "destroyed " + idb );
      QVERIFY( !pa && !pb );
      QCOMPARE( reg()->count(), 1 );

      mEvents.clear();
      reg()->removeMapLayers( QStringList() << QStringLiteral( "unknown" ) );
      QVERIFY( mEvents.isEmpty() );

      RegistryTestLayer *d = new RegistryTestLayer( QStringLiteral( "d" ) );
      const QString idd = d->id();
      reg()->addMapLayers( QList<SkrMapLayer *>() << d );
      watch( d );
      mEvents.clear();
      reg()->removeAllMapLayers();
      // c is left over from the first part, so it goes together with d, and removing all follows
      // the sorted ids.
      const QStringList ids = QStringList() << qMin( idc, idd ) << qMax( idc, idd );
      QCOMPARE( mEvents, QStringList() << "willRemove " + ids.join( ',' )
                << "willRemoveOne " + ids[0] << "destroyed " + ids[0]
                << "willRemoveOne " + ids[1] << "destroyed " + ids[1]
                << "removedAll" );
      QCOMPARE( reg()->count(), 0 );

      // an empty registry still reports removedAll
      mEvents.clear();
      reg()->removeAllMapLayers();
      QCOMPARE( mEvents, QStringList() << "removedAll" );
    }

    void removalFromReceiver()
    {
      // a receiver that removes the same layers again does not cause a double delete
      RegistryTestLayer *a = new RegistryTestLayer( QStringLiteral( "a" ) );
      reg()->addMapLayers( QList<SkrMapLayer *>() << a );
      QPointer<SkrMapLayer> pa( a );
      // The handler starts a second removal while the first is under way. The nested call must not
      // announce the id again, or the handler would call itself without end.
      QMetaObject::Connection c = connect( reg(), &SkrMapLayerRegistry::layerWillBeRemoved, this, [this]( const QString &id ) {
        reg()->removeMapLayers( QStringList() << id );
      } );
      reg()->removeMapLayers( QStringList() << a->id() );
      // This connection is not in mConnections, so cleanup() would leave it active for the
      // following tests.
      disconnect( c );
      QVERIFY( !pa );
      QCOMPARE( reg()->count(), 0 );
    }

    void layerDeletedElsewhere()
    {
      RegistryTestLayer *a = new RegistryTestLayer( QStringLiteral( "a" ) );
      const QString id = a->id();
      reg()->addMapLayers( QList<SkrMapLayer *>() << a );
      // The registry has to notice the deletion by itself; a pointer left behind would be deleted
      // a second time in cleanup().
      delete a;
      QCOMPARE( reg()->count(), 0 );
      QVERIFY( !reg()->mapLayer( id ) );
    }

    void cachesAndReload()
    {
      RegistryTestLayer *a = new RegistryTestLayer( QStringLiteral( "a" ) );
      RegistryTestLayer *b = new RegistryTestLayer( QStringLiteral( "b" ) );
      reg()->addMapLayers( QList<SkrMapLayer *>() << a << b );
      // The image is handed over to the layer and is not deleted here.
      a->setCacheImage( new QImage( 2, 2, QImage::Format_ARGB32 ) );
      b->setCacheImage( new QImage( 2, 2, QImage::Format_ARGB32 ) );
      reg()->clearAllLayerCaches();
      QVERIFY( !a->cacheImage() && !b->cacheImage() );
      reg()->reloadAllLayers();
      QCOMPARE( a->reloads, 1 );
      QCOMPARE( b->reloads, 1 );
    }
};

SKERRY_TEST_MAIN( TestSkrMapLayerRegistry )
#include "testskrmaplayerregistry.moc"
