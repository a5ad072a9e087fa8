/*
 * Drives the provider dialogs from inside their own modal loops and then checks the layers they
 * leave in the global registry. initTestCase starts a PostgreSQL and a map server, stores a
 * connection named local for each service and builds one application window, which the tests
 * share. init gives each test a new project, so the layer counts are those of what that test
 * added. The code run inside a dialog copies what it sees into local variables, and the checks
 * follow once runDialog has returned, because a failing check returns just from the function or
 * lambda it stands in.
 */
#include "skrtestmapserver.h"
#include "skrtestpostgres.h"
#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrbrowsermodel.h"
#include "skrdatasourceuri.h"
#include "skrlayeritem.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrpostgresconnections.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrresources.h"
#include "skrsourceaccess.h"
#include "skrvectorlayer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

// The PostGIS, WMS and WFS dialogs and browser entries against servers of the test's own (and the SpatiaLite dialog),
// driven from the main window, and a project holding the three kinds of layers.
class TestSkrProviderDialogs : public QObject
{
    Q_OBJECT

  private:
    // Built at the end of initTestCase and deleted by cleanupTestCase. It stays null if the setup
    // stops early, and deleting a null pointer does nothing.
    SkerryApp *mApp = nullptr;
    SkrTestPostgres mPg;
    SkrTestMapServer mMapServer;
    // Takes the project file that the round trip writes; the directory is removed together with
    // the test object.
    QTemporaryDir mDir;

    /**
     * Triggers \a action and hands the provider dialog that opens to \a drive; the dialog is
     * closed afterwards if \a drive left it open. Returns whether a dialog opened.
     */
    bool runDialog( QAction *action, const std::function<void( QDialog * )> &drive )
    {
      // Set from inside the timer's handler while trigger() below is still waiting. It is both the
      // result and the guard that keeps a second dialog, such as a message box opened during the
      // drive, from being driven as well.
      bool opened = false;
      QTimer timer;
      // The handler captures the locals by reference. That holds because the timer is a local too:
      // it is destroyed on return, so no tick can come after the variables are gone.
      connect( &timer, &QTimer::timeout, [&]
      {
        QDialog *dialog = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
        // A tick that comes before the dialog is up returns without stopping the timer, so the
        // next one looks again 20 ms later.
        if ( !dialog || opened )
          return;
        opened = true;
        // Stopped before the drive, since clicks in there can run event loops of their own in
        // which a running timer would tick again.
        timer.stop();
        drive( dialog );
        // A drive that returned early, for instance because a table was not listed, leaves the
        // dialog open. Without the reject its modal loop would go on and trigger() below would not
        // come back.
        if ( dialog->isVisible() )
          dialog->reject();
      } );
      timer.start( 20 );
      // Blocks for as long as the modal dialog is open; the timer ticks in the dialog's event
      // loop. If the action opens no dialog, trigger() returns at once, the timer is stopped and
      // the result is false.
      action->trigger();
      timer.stop();
      return opened;
    }

    // Finds the button by its text, including the ampersand that marks the shortcut key. A button
    // relabelled "Add" or a translated one would not match, and the result would be null.
    static QPushButton *addButton( QDialog *dialog )
    {
      for ( QAbstractButton *b : dialog->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) )->buttons() )
      {
        if ( b->text() == QLatin1String( "&Add" ) )
          return qobject_cast<QPushButton *>( b );
      }
      return nullptr;
    }

    //! The rows of \a tree (every level) whose column \a column reads \a text.
    static QList<QTreeWidgetItem *> rows( QTreeWidget *tree, int column, const QString &text )
    {
      QList<QTreeWidgetItem *> found;
      // A std::function rather than auto, so that the lambda can call itself by name. An item is
      // tested before its children, so a matching parent comes before matches below it, and
      // matches nested at any depth are found.
      std::function<void( QTreeWidgetItem * )> walk = [&]( QTreeWidgetItem * item )
      {
        if ( item->text( column ) == text )
          found << item;
        for ( int i = 0; i < item->childCount(); ++i )
          walk( item->child( i ) );
      };
      for ( int i = 0; i < tree->topLevelItemCount(); ++i )
        walk( tree->topLevelItem( i ) );
      return found;
    }

    // Filters the registry twice: by class through qobject_cast, then by the provider's name,
    // compared exactly. The case counts: the WMS provider is "wms", the WFS provider "WFS". The
    // callers compare the size with 1 before they use first().
    template <typename T> static QList<T *> layersOf( const QString &provider )
    {
      QList<T *> found;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        T *t = qobject_cast<T *>( l );
        if ( t && t->providerType() == provider )
          found << t;
      }
      return found;
    }

    //! Lists \a index's children (in the foreground) and returns the child named \a name.
    static QModelIndex child( SkrBrowserModel &model, const QModelIndex &index, const QString &name )
    {
      // Populating comes before the rows are counted, so that the loop below runs over children
      // that have been listed. An index without an item gives an invalid index, and so does a name
      // that no child has; the callers test isValid() on the result.
      if ( SkrDataItem *item = model.dataItem( index ) )
        item->populate( true );
      else
        return QModelIndex();
      for ( int r = 0; r < model.rowCount( index ); ++r )
      {
        const QModelIndex c = model.index( r, 0, index );
        if ( model.data( c ).toString() == name )
          return c;
      }
      return QModelIndex();
    }

    /**
     * The window's way with data from the network while it lives: each host is asked about
     * once (answered yes), and the hosts asked about are remembered.
     */
    struct NetworkQuestions
    {
      // Takes one entry for each question, without removing repeats, so a host asked about twice
      // makes the list longer and the comparison in the tests fails.
      QStringList asked;
      NetworkQuestions()
      {
        // Answers given earlier are dropped first; a remembered yes for the same host would keep
        // the question from being asked and leave the list empty.
        SkrSourceAccess::forgetAnswers();
        // The lambda holds a pointer to this object, so it must not outlive it. The destructor
        // replaces it for that reason, and a copy of the struct would still have its questions
        // recorded in the original.
        SkrSourceAccess::setAsker( [this]( const QString & host, const QString & ) { asked << host; return true; } );
        SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAsk );
      }
      ~NetworkQuestions()
      {
        // Puts back a policy that asks nothing, takes out the asker that points into this object,
        // and forgets the yes, so that the next test to create the struct is asked afresh.
        SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
        SkrSourceAccess::setAsker( SkrSourceAccess::Asker() );
        SkrSourceAccess::forgetAnswers();
      }
    };

  private slots:
    // The order matters: servers first, then the connections that name their ports and addresses,
    // then the window. The error text of a server that fails to start is part of the failure
    // message.
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      QString error;
      QVERIFY2( mPg.start( &error ), qPrintable( QStringLiteral( "The test's PostgreSQL server did not start: " ) + error ) );
      QVERIFY2( mMapServer.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ), qPrintable( QStringLiteral( "The test's map server did not start: " ) + error ) );
      // Two polygons, so the tests can expect a feature count of 2. The table lonely has no
      // geometry column: it is there to be left out of the dialog's list.
      QVERIFY2( mPg.exec( QStringLiteral( "CREATE TABLE parcels (gid serial PRIMARY KEY, name text, geom geometry(Polygon,4326));"
                                         "INSERT INTO parcels (name, geom) VALUES ('west', ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 1,0 0))',4326)),"
                                         "('east', ST_GeomFromText('POLYGON((10 0,11 0,11 1,10 1,10 0))',4326));"
                                         "CREATE TABLE lonely (id serial PRIMARY KEY, name text)" ), &error ), qPrintable( error ) );

      // a stored connection that keeps its password (in a store of the test's own), and two servers
      SkrTestUtils::useSecretsInMemory( true );
      // The name local is the key that the dialog tests select and the browser test looks up. The
      // password is saved with the connection, and the project test relies on reading it back in
      // the connection's URI.
      SkrPostgresConnections::Connection c;
      c.host = mPg.host();
      c.port = QString::number( mPg.port() );
      c.database = mPg.database();
      c.user = mPg.user();
      c.password = mPg.password();
      c.sslMode = SkrDataSourceURI::SSLdisable;
      c.savePassword = true;
      QVERIFY( SkrPostgresConnections::write( QStringLiteral( "local" ), c ) );
      QSettings settings;
      // Both services point to the same address: the one map server answers as WMS and as WFS.
      settings.setValue( QStringLiteral( "/WMS/connections/local/url" ), mMapServer.url() );
      settings.setValue( QStringLiteral( "/WFS/connections/local/url" ), mMapServer.url() );

      skerryInitResources();
      // These settings are written before the window is constructed. A tips dialog would be a
      // modal widget too, and runDialog drives the first one it meets.
      settings.setValue( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "useGlobal" ) );
      settings.setValue( QStringLiteral( "/skerry/showTips" ), false );
      mApp = new SkerryApp( nullptr, false );
      SkrProject::instance()->setBadLayerHandler( nullptr );
    }

    void cleanupTestCase()
    {
      // The tests leave a changed project behind; clearing the flag keeps it from counting as
      // unsaved. The window is deleted while the servers still run, since its layers may hold
      // connections to them.
      SkrProject::instance()->dirty( false );
      delete mApp;
      SkrTestUtils::useSecretsInMemory( false );
      mMapServer.stop();
      mPg.stop();
    }

    void init()
    {
      // Starts from a project without layers. The tests that expect exactly one or three layers
      // depend on it.
      mApp->fileNew( false );
    }

    void commandsAreOffered()
    {
      for ( const char *name : { "mActionAddPgLayer", "mActionAddWmsLayer", "mActionAddWfsLayer" } )
      {
        QAction *action = mApp->findChild<QAction *>( QString::fromLatin1( name ) );
        // The pointer is tested before isEnabled() is called on it, and the action's name is the
        // message, so a failure tells which of the three is missing or disabled.
        QVERIFY2( action && action->isEnabled(), name );
      }
    }

    void postgisDialogAddsTables()
    {
      QStringList listed;
      const bool opened = runDialog( mApp->findChild<QAction *>( QStringLiteral( "mActionAddPgLayer" ) ), [&]( QDialog * dialog )
      {
        QComboBox *connections = dialog->findChild<QComboBox *>( QStringLiteral( "cmbConnections" ) );
        // If the name is not in the list, findText gives -1 and the combo box is left without a
        // selection, so nothing is connected to under another name.
        connections->setCurrentIndex( connections->findText( QStringLiteral( "local" ) ) );
        dialog->findChild<QPushButton *>( QStringLiteral( "btnConnect" ) )->click();
        QTreeWidget *tables = dialog->findChild<QTreeWidget *>( QStringLiteral( "mTablesTreeWidget" ) );
        // Read directly after the click, so the test also relies on the connection listing its
        // tables before click() returns. Column 1 holds the table's name.
        for ( int i = 0; i < tables->topLevelItemCount(); ++i )
          listed << tables->topLevelItem( i )->text( 1 );
        const QList<QTreeWidgetItem *> parcels = rows( tables, 1, QStringLiteral( "parcels" ) );
        // Gives up without adding anything; runDialog then closes the dialog, and the failure
        // shows in the layer count further down.
        if ( parcels.size() != 1 )
          return;
        // Whatever the dialog selected by itself is dropped, so that Add takes the one table
        // chosen here.
        tables->clearSelection();
        parcels.first()->setSelected( true );
        addButton( dialog )->click();
      } );
      QVERIFY( opened );
      // tables with geometry only, as the connection asks
      QCOMPARE( listed, QStringList( { "parcels" } ) );
      const QList<SkrVectorLayer *> layers = layersOf<SkrVectorLayer>( QStringLiteral( "postgres" ) );
      QCOMPARE( layers.size(), 1 );
      QVERIFY( layers.first()->isValid() );
      QCOMPARE( layers.first()->name(), QStringLiteral( "parcels" ) );
      QCOMPARE( layers.first()->featureCount(), 2L );
    }

    // The SpatiaLite dialog opens with its column titles whole, before a database fills the list.
    void spatialiteDialogShowsItsColumnTitlesWhole()
    {
      // Collects each column that is too narrow instead of stopping at the first, so that one
      // failure message names them all with their widths.
      QStringList cut;
      const bool opened = runDialog( mApp->findChild<QAction *>( QStringLiteral( "mActionAddSpatiaLiteLayer" ) ), [&]( QDialog * dialog )
      {
        QTreeWidget *tables = dialog->findChild<QTreeWidget *>( QStringLiteral( "mTablesTreeWidget" ) );
        QHeaderView *header = tables->header();
        for ( int c = 0; c < tables->columnCount(); ++c )
        {
          if ( header->sectionSize( c ) < header->sectionSizeHint( c ) )
            cut << QStringLiteral( "%1: %2 < %3" ).arg( tables->headerItem()->text( c ) ).arg( header->sectionSize( c ) ).arg( header->sectionSizeHint( c ) );
        }
        // The other half of the condition: columns that are each wide enough could still be wider
        // together than the visible list, and the last titles would be scrolled out of sight.
        if ( header->length() > tables->viewport()->width() )
          cut << QStringLiteral( "columns %1 wider than the list %2" ).arg( header->length() ).arg( tables->viewport()->width() );
      } );
      QVERIFY( opened );
      QVERIFY2( cut.isEmpty(), qPrintable( cut.join( QStringLiteral( "; " ) ) ) );
    }

    void wmsDialogAddsLayers()
    {
      // Lives until the end of the test, so questions asked while the layer is added are recorded
      // as well, not just those on connecting.
      NetworkQuestions questions;
      QStringList askedOnConnect;
      QStringList listed;
      QStringList formats;
      const bool opened = runDialog( mApp->findChild<QAction *>( QStringLiteral( "mActionAddWmsLayer" ) ), [&]( QDialog * dialog )
      {
        QComboBox *connections = dialog->findChild<QComboBox *>( QStringLiteral( "cmbConnections" ) );
        connections->setCurrentIndex( connections->findText( QStringLiteral( "local" ) ) );
        dialog->findChild<QPushButton *>( QStringLiteral( "btnConnect" ) )->click();
        // A copy taken between connecting and adding. At the end it is compared with the full
        // list: equal lists mean that adding the layer asked nothing more.
        askedOnConnect = questions.asked;
        QTreeWidget *layers = dialog->findChild<QTreeWidget *>( QStringLiteral( "lstLayers" ) );
        // The number of matches goes in as text, so "1", "1" says that both layers are in the tree
        // exactly once, at whatever depth.
        for ( const QString &name : { QStringLiteral( "countries" ), QStringLiteral( "cities" ) } )
          listed << QString::number( rows( layers, 0, name ).size() );
        QComboBox *format = dialog->findChild<QComboBox *>( QStringLiteral( "cmbFormat" ) );
        for ( int i = 0; i < format->count(); ++i )
          formats << format->itemText( i );
        const QList<QTreeWidgetItem *> countries = rows( layers, 0, QStringLiteral( "countries" ) );
        if ( countries.size() != 1 )
          return;
        layers->clearSelection();
        countries.first()->setSelected( true );
        addButton( dialog )->click();
      } );
      QVERIFY( opened );
      QCOMPARE( listed, QStringList( { "1", "1" } ) );
      QCOMPARE( formats, QStringList( { "image/png", "image/jpeg" } ) );
      const QList<SkrRasterLayer *> layers = layersOf<SkrRasterLayer>( QStringLiteral( "wms" ) );
      QCOMPARE( layers.size(), 1 );
      QVERIFY( layers.first()->isValid() );
      // The new layer is named by the title "Countries", while the request goes by the name
      // "countries", which is checked in the source on the next line.
      QCOMPARE( layers.first()->name(), QStringLiteral( "Countries" ) );
      QVERIFY( layers.first()->source().contains( QStringLiteral( "layers=countries" ) ) );
      // the server is asked about once, before its capabilities are read
      QCOMPARE( askedOnConnect, QStringList( { QStringLiteral( "127.0.0.1" ) } ) );
      QCOMPARE( questions.asked, askedOnConnect );
    }

    void wfsDialogAddsFeatureTypes()
    {
      NetworkQuestions questions;
      QStringList askedOnConnect;
      QString mapExtent;
      QStringList listed;
      const bool opened = runDialog( mApp->findChild<QAction *>( QStringLiteral( "mActionAddWfsLayer" ) ), [&]( QDialog * dialog )
      {
        // Read before anything is clicked, so it shows what the dialog was given as it opened. The
        // test asks just that it is not empty.
        mapExtent = dialog->property( "MapExtent" ).toString();
        QComboBox *connections = dialog->findChild<QComboBox *>( QStringLiteral( "cmbConnections" ) );
        connections->setCurrentIndex( connections->findText( QStringLiteral( "local" ) ) );
        dialog->findChild<QPushButton *>( QStringLiteral( "btnConnect" ) )->click();
        askedOnConnect = questions.asked;
        QTreeWidget *types = dialog->findChild<QTreeWidget *>( QStringLiteral( "treeWidget" ) );
        for ( int i = 0; i < types->topLevelItemCount(); ++i )
          listed << types->topLevelItem( i )->text( 1 );
        // Sorted, so that the comparison does not depend on the order in which the server names
        // its types.
        listed.sort();
        const QList<QTreeWidgetItem *> cities = rows( types, 1, QStringLiteral( "ms:cities" ) );
        if ( cities.size() != 1 )
          return;
        cities.first()->setSelected( true );
        addButton( dialog )->click();
      } );
      QVERIFY( opened );
      QVERIFY( !mapExtent.isEmpty() );
      QCOMPARE( listed, QStringList( { "ms:cities", "ms:countries" } ) );
      const QList<SkrVectorLayer *> layers = layersOf<SkrVectorLayer>( QStringLiteral( "WFS" ) );
      QCOMPARE( layers.size(), 1 );
      QVERIFY( layers.first()->isValid() );
      QCOMPARE( layers.first()->geometryType(), Skerry::Point );
      QCOMPARE( layers.first()->featureCount(), 243L );
      // as in the WMS dialog: asked about once, before its capabilities are read, and not
      // again when the chosen layer is added
      QCOMPARE( askedOnConnect, QStringList( { QStringLiteral( "127.0.0.1" ) } ) );
      QCOMPARE( questions.asked, askedOnConnect );
    }

    void browserListsConnections()
    {
      SkrBrowserModel model;
      QModelIndex postgis, wms, wfs;
      // The top-level entries are looked up by name, since their order and the presence of others
      // are not part of the test.
      for ( int r = 0; r < model.rowCount(); ++r )
      {
        const QModelIndex index = model.index( r, 0 );
        const QString name = model.data( index ).toString();
        if ( name == QLatin1String( "PostGIS" ) )
          postgis = index;
        else if ( name == QLatin1String( "WMS" ) )
          wms = index;
        else if ( name == QLatin1String( "WFS" ) )
          wfs = index;
      }
      QVERIFY( postgis.isValid() && wms.isValid() && wfs.isValid() );

      // Read from the inside out: the connection local, its schema public, the table parcels. Each
      // step lists the children of the one before.
      const QModelIndex parcels = child( model, child( model, child( model, postgis, QStringLiteral( "local" ) ), QStringLiteral( "public" ) ), QStringLiteral( "parcels" ) );
      QVERIFY( parcels.isValid() );
      SkrLayerItem *item = qobject_cast<SkrLayerItem *>( model.dataItem( parcels ) );
      QVERIFY( item );
      QCOMPARE( item->providerKey(), QStringLiteral( "postgres" ) );
      // the path is shown: it holds no password, the source does to open the layer
      QVERIFY( !item->path().contains( mPg.password() ) );
      // Built from nothing but what the browser item offers, as a check that its URI is enough to
      // open the table.
      SkrVectorLayer fromBrowser( item->uri(), item->newLayerName(), item->providerKey(), false );
      QVERIFY( fromBrowser.isValid() );

      const QModelIndex countries = child( model, child( model, wms, QStringLiteral( "local" ) ), QStringLiteral( "Countries" ) );
      QVERIFY( countries.isValid() );
      QCOMPARE( qobject_cast<SkrLayerItem *>( model.dataItem( countries ) )->layerType(), SkrLayerItem::Raster );
      const QModelIndex cities = child( model, child( model, wfs, QStringLiteral( "local" ) ), QStringLiteral( "Cities" ) );
      QVERIFY( cities.isValid() );
      QCOMPARE( qobject_cast<SkrLayerItem *>( model.dataItem( cities ) )->providerKey(), QStringLiteral( "WFS" ) );
    }

    void projectRoundTripKeepsNoPassword()
    {
      SkrDataSourceURI pg( SkrPostgresConnections::uri( SkrPostgresConnections::read( QStringLiteral( "local" ) ) ) );
      pg.setDataSource( QStringLiteral( "public" ), QStringLiteral( "parcels" ), QStringLiteral( "geom" ) );
      // Makes sure that the password is in the URI to begin with; otherwise the check of the
      // written file would pass without proving anything.
      QVERIFY( pg.uri().contains( mPg.password() ) );
      QVERIFY( mApp->addVectorLayer( pg.uri(), QStringLiteral( "parcels" ), QStringLiteral( "postgres" ) ) );
      QVERIFY( mApp->addRasterLayer( QStringLiteral( "url=" ) + mMapServer.url(), QStringLiteral( "countries" ), QStringLiteral( "wms" ),
                                     QStringList( { "countries" } ), QStringList( { "" } ), QStringLiteral( "image/png" ), QStringLiteral( "EPSG:4326" ) ) );
      SkrDataSourceURI wfs;
      wfs.setParam( QStringLiteral( "url" ), mMapServer.url() );
      wfs.setParam( QStringLiteral( "typename" ), QStringLiteral( "ms:cities" ) );
      mApp->addWfsLayer( wfs.uri(), QStringLiteral( "ms:cities" ) );
      // addWfsLayer gives no result that is checked here, so this count is what shows that the
      // third layer arrived.
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 3 );

      const QString path = mDir.filePath( QStringLiteral( "providers.skr" ) );
      mApp->stopCanvasDrawing();
      QVERIFY( SkrProject::instance()->write( QFileInfo( path ) ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QString text = QString::fromUtf8( file.readAll() );
      QVERIFY( !text.contains( mPg.password() ) );
      QVERIFY( text.contains( QStringLiteral( "passwordRemoved=\"1\"" ) ) );

      // Empties the registry, so that the three layers counted after reading come from the file.
      mApp->fileNew( false );
      QVERIFY( SkrProject::instance()->read( QFileInfo( path ) ) );
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 3 );
      QStringList providers;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        // The file holds no password, so a valid PostGIS layer here means that the password was
        // supplied from elsewhere when the project was read.
        QVERIFY2( l->isValid(), qPrintable( l->name() ) );
        if ( SkrVectorLayer *v = qobject_cast<SkrVectorLayer *>( l ) )
          providers << v->providerType() + ':' + QString::number( v->featureCount() );
        else if ( SkrRasterLayer *r = qobject_cast<SkrRasterLayer *>( l ) )
          providers << r->providerType();
      }
      // Sorting puts capitals before small letters, hence "WFS:243", "postgres:2", "wms". The
      // vector layers carry their feature count, which shows that the data can be read again.
      providers.sort();
      QCOMPARE( providers, QStringList( { "WFS:243", "postgres:2", "wms" } ) );
    }
};

SKERRY_TEST_MAIN( TestSkrProviderDialogs )
#include "testskrproviderdialogs.moc"
