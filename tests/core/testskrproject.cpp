/*
 * Saves projects through SkrProject, reads them again and compares layers, properties, paths and
 * passwords, also for input that cannot be read and targets that cannot be written. Small plugin
 * layer classes stand in for real data: one is valid when its file exists, the other when its
 * connection string holds a password, so a test can make a layer good or bad at will. The project
 * and the layer registry are shared by the tests, so init() empties both before each one. Most
 * tests follow one path: fill the project, write, clear the registry, read, then look up the
 * layers by ids noted beforehand. Tests that need vector layers are skipped when their header is
 * not there.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcredentials.h"
#include "skrgdalguard.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrpluginlayer.h"
#include "skrpluginlayerregistry.h"
#include "skrproject.h"
#include "skrprojectbadlayerhandler.h"
#include "skrprojectversion.h"

#if __has_include( "skrvectorlayer.h" )
#include "skrcategorizedsymbolrendererv2.h"
#include "skrsymbolv2.h"
#include "skrvectorlayer.h"
#include "skrxmlutils.h"
#define TEST_HAS_VECTOR_LAYER
#endif

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/stat.h>

namespace
{
  // The two type names tie a layer to the factory that makes it: the layer passes its name to the
  // base class and the registered type is built with the same one. If they differed, a saved layer
  // could not be made again when the project is read.
  const QString TEST_LAYER_TYPE = QStringLiteral( "testfile" );
  const QString CONNECTION_LAYER_TYPE = QStringLiteral( "testconnection" );

  // Creates the folders above the file first, so that callers can name paths in folders not made
  // yet. An existing file is replaced; a write that comes up short counts as failure.
  bool writeText( const QString &path, const QByteArray &bytes )
  {
    QDir().mkpath( QFileInfo( path ).absolutePath() );
    QFile f( path );
    return f.open( QIODevice::WriteOnly | QIODevice::Truncate ) && f.write( bytes ) == bytes.size();
  }

  // Gives an empty array for a file that cannot be opened, just as for an empty one. Callers that
  // compare contents should therefore know that the file was written.
  QByteArray readText( const QString &path )
  {
    QFile f( path );
    return f.open( QIODevice::ReadOnly ) ? f.readAll() : QByteArray();
  }
}

/**
 * A plugin layer over a file: valid when its source file exists. Its symbology is a
 * colour, its own part of the project element a "note".
 */
class FileLayer : public SkrPluginLayer
{
    Q_OBJECT
  public:
    // Sets the source and judges it at once, so the file has to exist before the layer is made.
    // Without arguments, as the factory calls it, the source is empty and the layer starts out
    // invalid.
    explicit FileLayer( const QString &name = QString(), const QString &source = QString() )
      : SkrPluginLayer( TEST_LAYER_TYPE, name )
    {
      mDataSource = source;
      setValid( QFileInfo( source ).isFile() );
    }

    // The starting colour differs from the green that a test sets, so a colour lost on the way is
    // noticed.
    QString colour = QStringLiteral( "blue" );
    QString note;

    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    // Takes the text of the colour element. If the element is missing the colour becomes empty and
    // does not stay blue, so a file without it leaves a visible trace.
    bool readSymbology( const QDomNode &node, QString & ) override
    {
      colour = node.firstChildElement( QStringLiteral( "colour" ) ).text();
      return true;
    }
    // Writes the element that readSymbology() looks for; the two must keep to the same name.
    bool writeSymbology( QDomNode &node, QDomDocument &doc, QString & ) const override
    {
      QDomElement e = doc.createElement( QStringLiteral( "colour" ) );
      e.appendChild( doc.createTextNode( colour ) );
      node.appendChild( e );
      return true;
    }

  protected:
    // Relies on source() being set already, as it judges the file afresh: a layer from the factory
    // was made without a source and is invalid up to here. Returning false is what makes the
    // project count the layer as bad.
    bool readXml( const QDomNode &node ) override
    {
      note = node.firstChildElement( QStringLiteral( "note" ) ).text();
      QString error;
      readSymbology( node, error );
      setValid( QFileInfo( source() ).isFile() );
      return isValid();
    }
    // Adds the note and then the symbology to the same node, the pair that readXml() takes out
    // again.
    bool writeXml( QDomNode &node, QDomDocument &doc ) override
    {
      QDomElement e = doc.createElement( QStringLiteral( "note" ) );
      e.appendChild( doc.createTextNode( note ) );
      node.appendChild( e );
      QString error;
      return writeSymbology( node, doc, error );
    }
};

// Factory for FileLayer. Each call gives a new, empty layer; its source and contents come from the
// project element afterwards.
class FileLayerType : public SkrPluginLayerType
{
  public:
    FileLayerType() : SkrPluginLayerType( TEST_LAYER_TYPE ) {}
    SkrPluginLayer *createLayer() override { return new FileLayer(); }
};

/**
 * A plugin layer over a database connection that needs a password: valid when its source
 * (a connection string) holds one.
 */
class ConnectionLayer : public SkrPluginLayer
{
    Q_OBJECT
  public:
    // Like FileLayer, but judged by its source text alone. No database is contacted, so the tests
    // with passwords need no server.
    explicit ConnectionLayer( const QString &name = QString(), const QString &source = QString() )
      : SkrPluginLayer( CONNECTION_LAYER_TYPE, name )
    {
      mDataSource = source;
      setValid( hasPassword() );
    }

    // Two things give false: a source that does not parse as a connection string and one whose
    // password is empty. A source from which the project has taken the password is thus invalid
    // until one is put back.
    bool hasPassword() const
    {
      SkrOgrConnectionString::Connection c;
      return SkrOgrConnectionString::parse( source(), c ) && !c.password.isEmpty();
    }

    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

  protected:
    // Valid only if a password has been put into the source before this is called. The tests use
    // that to see whether the project found or asked for one in time.
    bool readXml( const QDomNode & ) override
    {
      setValid( hasPassword() );
      return isValid();
    }
};

// Factory for ConnectionLayer, registered under the other type name.
class ConnectionLayerType : public SkrPluginLayerType
{
  public:
    ConnectionLayerType() : SkrPluginLayerType( CONNECTION_LAYER_TYPE ) {}
    SkrPluginLayer *createLayer() override { return new ConnectionLayer(); }
};

//! Answers every request with one password and records the realms it was asked for.
class AnsweringCredentials : public SkrCredentials
{
  public:
    // Makes itself the instance that is asked for credentials, so creating the object in a test is
    // enough to catch the requests.
    explicit AnsweringCredentials( const QString &answer ) : mAnswer( answer ) { SkrCredentials::setInstance( this ); }

    // One entry for each request, in order. An empty list after a read proves that nobody was
    // asked; a test may clear it between reads.
    QStringList realms;
    QStringList users;

  protected:
    // Notes the user name as it is proposed and leaves it as it is, filling in only the password.
    // True means the request was answered.
    bool request( const QString &realm, QString &username, QString &password, const QString & ) override
    {
      realms << realm;
      users << username;
      password = mAnswer;
      return true;
    }

  private:
    QString mAnswer;
};

//! Stands in for the stored connections: a password for Bob's MySQL connection only.
QString storedBobPassword( const SkrOgrConnectionString::Connection &connection )
{
  // Form, user and host must all match. For other connections the result is empty, which means
  // that no password is known, and the project goes on to ask.
  if ( connection.form == QLatin1String( "MySQL" ) && connection.user == QLatin1String( "bob" ) && connection.host == QLatin1String( "srv" ) )
    return QStringLiteral( "stored" );
  return QString();
}

//! Records what it is handed and, when asked, points each layer at a replacement file.
class RecordingHandler : public SkrProjectBadLayerHandler
{
  public:
    QStringList ids;
    QStringList types;
    // Left empty, the handler only records. Otherwise it is the path that is put into the plugin
    // layers it is handed.
    QString repairWith;
    // Counts only those attempts for which SkrProject::read() gave true, so it can be lower than
    // the number of layers changed.
    int repaired = 0;
    int calls = 0;

    // Called by the project with the elements it could not load. The ids and types are noted
    // before any repair, so they show the order and the state in which the elements arrived.
    void handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom ) override
    {
      ++calls;
      QVERIFY( !projectDom.isNull() );
      for ( QDomNode node : layers )
      {
        ids << node.firstChildElement( QStringLiteral( "id" ) ).text();
        types << node.toElement().attribute( QStringLiteral( "type" ) );
        // Only plugin layers are tried, so elements of other types stay bad and the tests can tell
        // the two outcomes apart.
        if ( !repairWith.isEmpty() && node.toElement().attribute( QStringLiteral( "type" ) ) == QLatin1String( "plugin" ) )
        {
          QDomElement ds = node.firstChildElement( QStringLiteral( "datasource" ) );
          // The path is the text node below the datasource element, hence firstChild(). A QDomNode
          // is a handle on shared data, so the change is seen through node as well, which is then
          // read.
          ds.firstChild().setNodeValue( repairWith );
          if ( SkrProject::instance()->read( node ) )
            ++repaired;
        }
      }
    }
};

// The test class. Slots named here run in this order, with init() before and cleanup() after each
// of them and after each data row. A test may therefore leave layers and properties behind, but
// files in mDir stay.
class TestSkrProject : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void version_data();
    void version();

    void roundTrip();
    void vectorLayersRoundTrip();
    void largeStyleRoundTrip();
    void entriesKeepTypeAndOrder_data();
    void entriesKeepTypeAndOrder();
    void entryConversionsAndKeys();
    void relativePathsAfterMove();
    void absolutePaths();
    void badLayersReachHandler();
    void layersNotLoadedAreKept();
    void badInputKeepsProject_data();
    void badInputKeepsProject();
    void embeddedLayers();
    void olderAndNewerVersions();
    void writeFailureKeepsFile();
    void writesOnlyWhatReadsBack_data();
    void writesOnlyWhatReadsBack();
    void passwordsStayOutOfProject();
    void passwordReachesProvider();
    void filesInsideSyntaxesStartAtTheProject_data();
    void filesInsideSyntaxesStartAtTheProject();

  private:
    FileLayer *addFileLayer( const QString &name, const QString &source, const QString &crs );
    QString projectXml( const QString &version, const QString &layers, const QString &properties = QString() ) const;

    // One folder for the whole run. Tests keep to subfolders or file names of their own in it,
    // because nothing clears it in between.
    QTemporaryDir mDir;
    // Points to the application's single project, borrowed from SkrProject::instance() and not
    // deleted here.
    SkrProject *mProject = nullptr;
};

// Registers the two layer types once for the run; without them no layer of these types could be
// made when a project is read.
void TestSkrProject::initTestCase()
{
  QVERIFY( mDir.isValid() );
  mProject = SkrProject::instance();
  QVERIFY( SkrPluginLayerRegistry::instance()->addPluginLayerType( new FileLayerType() ) );
  // a second type of the same name is refused and stays the caller's
  FileLayerType duplicate;
  // The refused type is a local object that goes away at the end of this function. Had the
  // registry kept it in spite of the refusal, it would be left with a pointer to nothing.
  QVERIFY( !SkrPluginLayerRegistry::instance()->addPluginLayerType( &duplicate ) );
  QVERIFY( SkrPluginLayerRegistry::instance()->addPluginLayerType( new ConnectionLayerType() ) );
}

// Gives each test an empty registry, an empty project and the stock handler. The layers go first,
// since removing them may still touch the project that is then cleared.
void TestSkrProject::init()
{
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  mProject->clear();
  // Takes away a handler that the previous test may have set; its counts belong to that test.
  mProject->setBadLayerHandler( nullptr );
}

// Puts back settings that are not part of the project. Doing it here and not at the end of the
// test matters because a failed QVERIFY leaves the test function at once.
void TestSkrProject::cleanup()
{
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  SkrOgrConnectionString::setPasswordLookup( nullptr );
  SkrOgrConnectionString::setPromptAllowed( true );
}

// Writes the file, then makes the layer, in this order because the constructor checks that the
// file exists. The registry takes the layer over, so the returned pointer is no longer usable
// after removeAllMapLayers(); note the id before that.
FileLayer *TestSkrProject::addFileLayer( const QString &name, const QString &source, const QString &crs )
{
  writeText( source, "data of " + name.toUtf8() );
  FileLayer *layer = new FileLayer( name, source );
  layer->setCrs( SkrCoordinateReferenceSystem( crs ) );
  // The note is derived from the name, so that "beta" must come back with "beta note" and a mix-up
  // between two layers would show.
  layer->note = name + QStringLiteral( " note" );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
  return layer;
}

// Builds a small project by hand, for contents the program would not write itself. The parts go in
// as they are, so they must be XML already. All three are filled in by one call of arg(), so a
// percent sign in one part is not replaced by the next.
QString TestSkrProject::projectXml( const QString &version, const QString &layers, const QString &properties ) const
{
  return QStringLiteral( "<!DOCTYPE skerry SYSTEM 'SYSTEM'><skerry version=\"%1\"><title>t</title><projectlayers>%2</projectlayers><properties>%3</properties></skerry>" )
         .arg( version, layers, properties );
}

// Pairs of version texts with the order expected between them. The name after the dash has no part
// in the comparison.
void TestSkrProject::version_data()
{
  QTest::addColumn<QString>( "a" );
  QTest::addColumn<QString>( "b" );
  QTest::addColumn<int>( "order" ); // -1 a < b, 0 equal, 1 a > b

  QTest::newRow( "equal, names differ" ) << "1.8.0-Harbour" << "1.8.0-Other" << 0;
  // Parts that are not given count as 0, so "2" and "2.0.0" are the same version.
  QTest::newRow( "missing parts are 0" ) << "2" << "2.0.0" << 0;
  QTest::newRow( "major wins" ) << "2.0.0" << "1.99.99" << 1;
  QTest::newRow( "minor" ) << "1.7.4" << "1.8.0" << -1;
  QTest::newRow( "sub" ) << "1.8.1" << "1.8.0" << 1;
  // Compared as texts, "1.10.0" would come before "1.9.0" because 1 sorts before 9. As numbers 10
  // is more than 9.
  QTest::newRow( "numeric not textual" ) << "1.10.0" << "1.9.0" << 1;
  QTest::newRow( "garbage is 0.0.0" ) << "abc" << "0.0.1" << -1;
  QTest::newRow( "empty" ) << "" << "0.0.0" << 0;
  // The first text must equal 0.0.0. Reading its first part as -1 or as 1 would give another
  // order, so the dash at the start must not lead to any number.
  QTest::newRow( "negative is 0" ) << "-1.2.3" << "0.0.0-1.2.3" << 0;
}

// Derives the result of all six operators from one expected order. That catches an operator that
// disagrees with the others, for instance >= giving false for equal versions.
void TestSkrProject::version()
{
  QFETCH( QString, a );
  QFETCH( QString, b );
  QFETCH( int, order );
  const SkrProjectVersion va( a ), vb( b );
  QCOMPARE( va == vb, order == 0 );
  QCOMPARE( va != vb, order != 0 );
  QCOMPARE( va > vb, order > 0 );
  QCOMPARE( va >= vb, order >= 0 );
  QCOMPARE( va < vb, order < 0 );
  QCOMPARE( va <= vb, order <= 0 );

  const SkrProjectVersion parsed( QStringLiteral( "1.8.2-Harbour" ) );
  QCOMPARE( parsed.majorVersion(), 1 );
  QCOMPARE( parsed.minorVersion(), 8 );
  QCOMPARE( parsed.subVersion(), 2 );
  QCOMPARE( parsed.name(), QStringLiteral( "Harbour" ) );
  QCOMPARE( parsed.text(), QStringLiteral( "1.8.2-Harbour" ) );
  // A version made from three numbers has no name, and its text then ends without a dash.
  QCOMPARE( SkrProjectVersion( 3, 1, 0 ).text(), QStringLiteral( "3.1.0" ) );
}

// The main test of saving and loading: two layers, entries and an element added by the application
// go out and come back. The two layers differ in CRS, colour and properties, so that values
// swapped between them are found.
void TestSkrProject::roundTrip()
{
  const QString dir = mDir.path() + QStringLiteral( "/roundtrip" );
  FileLayer *a = addFileLayer( QStringLiteral( "alpha" ), dir + QStringLiteral( "/data/a.txt" ), QStringLiteral( "EPSG:4326" ) );
  FileLayer *b = addFileLayer( QStringLiteral( "beta" ), dir + QStringLiteral( "/data/b.txt" ), QStringLiteral( "EPSG:3857" ) );
  a->setCustomProperty( QStringLiteral( "labeling/fieldName" ), QStringLiteral( "NAME" ) );
  b->setCustomProperty( QStringLiteral( "list" ), QStringList { QStringLiteral( "x" ), QStringLiteral( "y" ) } );
  b->colour = QStringLiteral( "green" );
  // Noted now because the layers are deleted further down; the ids are the only way to find their
  // successors after the read.
  const QString idA = a->id(), idB = b->id();

  mProject->title( QStringLiteral( "Two layers" ) );
  // Setting the title marks the project as changed. Checked here so that the clean state after the
  // write means something.
  QVERIFY( mProject->isDirty() );
  mProject->writeEntry( QStringLiteral( "Gui" ), QStringLiteral( "/CanvasColorRedPart" ), 12 );
  mProject->writeEntry( QStringLiteral( "Measure" ), QStringLiteral( "/Ratio" ), 0.1 );

  // the application adds its own element while the project is written and reads it back
  QMetaObject::Connection writer = connect( mProject, &SkrProject::writeProject, this, []( QDomDocument & doc )
  {
    // The receiver gets the document by reference while it is being built, so what it appends to
    // the root ends up in the file.
    QDomElement legend = doc.createElement( QStringLiteral( "legend" ) );
    legend.setAttribute( QStringLiteral( "updateDrawingOrder" ), QStringLiteral( "true" ) );
    doc.documentElement().appendChild( legend );
  } );
  const QString file = dir + QStringLiteral( "/project.skr" );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  // The project outlives this test, so a receiver left connected would add its element to later
  // projects too.
  disconnect( writer );
  // A successful write clears the mark for changes and takes over the name of the file it wrote.
  QVERIFY( !mProject->isDirty() );
  QCOMPARE( mProject->fileName(), file );

  // Registry and project are both emptied, so whatever is found after the read must come from the
  // file.
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  mProject->clear();
  QCOMPARE( mProject->title(), QString() );

  QSignalSpy loaded( mProject, &SkrProject::layerLoaded );
  QSignalSpy oldVersion( mProject, &SkrProject::oldProjectVersionWarning );
  int layersWhenRead = -1;
  bool legendSeen = false;
  // Notes how many layers are there at the moment of the signal. The value -1 set before would
  // remain if the signal never came.
  QMetaObject::Connection reader = connect( mProject, &SkrProject::readProject, this, [&]( const QDomDocument & doc )
  {
    layersWhenRead = SkrMapLayerRegistry::instance()->count();
    legendSeen = !doc.documentElement().firstChildElement( QStringLiteral( "legend" ) ).isNull();
  } );
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  disconnect( reader );

  // Both layers are in the registry when readProject is sent, so a receiver such as a legend can
  // look them up by id.
  QCOMPARE( layersWhenRead, 2 );
  QVERIFY( legendSeen );
  QCOMPARE( oldVersion.count(), 0 );
  // Progress is told once before the first layer and once after each: 0, 1 and 2 of 2 make three
  // signals. The first and last are checked below.
  QCOMPARE( loaded.count(), 3 );
  QCOMPARE( loaded.first().at( 0 ).toInt(), 0 );
  QCOMPARE( loaded.last().at( 0 ).toInt(), 2 );
  QCOMPARE( loaded.last().at( 1 ).toInt(), 2 );

  QCOMPARE( mProject->title(), QStringLiteral( "Two layers" ) );
  QCOMPARE( mProject->fileName(), file );
  // Loading fills the title, entries and layers, which would otherwise count as changes; after a
  // read the project must be clean.
  QVERIFY( !mProject->isDirty() );
  QCOMPARE( mProject->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/CanvasColorRedPart" ) ), 12 );
  QCOMPARE( mProject->readDoubleEntry( QStringLiteral( "Measure" ), QStringLiteral( "/Ratio" ) ), 0.1 );

  FileLayer *ra = qobject_cast<FileLayer *>( SkrMapLayerRegistry::instance()->mapLayer( idA ) );
  FileLayer *rb = qobject_cast<FileLayer *>( SkrMapLayerRegistry::instance()->mapLayer( idB ) );
  QVERIFY( ra );
  QVERIFY( rb );
  // The file holds ./data/a.txt and the layer gets the absolute path back, built from the folder
  // of the project file.
  QCOMPARE( ra->source(), dir + QStringLiteral( "/data/a.txt" ) );
  QCOMPARE( rb->source(), dir + QStringLiteral( "/data/b.txt" ) );
  QCOMPARE( ra->name(), QStringLiteral( "alpha" ) );
  QCOMPARE( ra->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  QCOMPARE( rb->crs().authid(), QStringLiteral( "EPSG:3857" ) );
  QCOMPARE( ra->customProperty( QStringLiteral( "labeling/fieldName" ) ).toString(), QStringLiteral( "NAME" ) );
  QCOMPARE( rb->customProperty( QStringLiteral( "list" ) ).toStringList(), QStringList( { QStringLiteral( "x" ), QStringLiteral( "y" ) } ) );
  QCOMPARE( rb->colour, QStringLiteral( "green" ) );
  QCOMPARE( rb->note, QStringLiteral( "beta note" ) );
  QCOMPARE( rb->pluginLayerType(), TEST_LAYER_TYPE );

  // the file itself: root, version, one maplayer per layer, relative sources
  QDomDocument doc;
  // The content is parsed anew and compared on its own. Otherwise an error made the same way in
  // writing and reading would cancel out unseen.
  QVERIFY( doc.setContent( readText( file ) ) );
  QCOMPARE( doc.documentElement().tagName(), QStringLiteral( "skerry" ) );
  QCOMPARE( doc.documentElement().attribute( QStringLiteral( "version" ) ), QString::fromLatin1( Skerry::SKERRY_VERSION ) );
  QCOMPARE( doc.documentElement().firstChildElement( QStringLiteral( "projectlayers" ) ).elementsByTagName( QStringLiteral( "maplayer" ) ).count(), 2 );
  QVERIFY( readText( file ).contains( "<datasource>./data/a.txt</datasource>" ) );
}

// The same round trip with real vector layers through the OGR provider. The data are copied next
// to the project first, so the shared test data are not touched.
void TestSkrProject::vectorLayersRoundTrip()
{
#ifndef TEST_HAS_VECTOR_LAYER
  QSKIP( "vector layers are not built yet" );
#else
  const QString dir = mDir.path() + QStringLiteral( "/vector" );
  QDir().mkpath( dir );
  const QString nc = SkrTestUtils::copyTestData( QStringLiteral( "nc.gpkg" ), dir );
  const QString world = SkrTestUtils::copyTestData( QStringLiteral( "naturalearth_lowres.shp" ), dir );
  SkrVectorLayer *l1 = new SkrVectorLayer( nc, QStringLiteral( "nc" ), QStringLiteral( "ogr" ) );
  SkrVectorLayer *l2 = new SkrVectorLayer( world, QStringLiteral( "world" ), QStringLiteral( "ogr" ) );
  QVERIFY( l1->isValid() );
  QVERIFY( l2->isValid() );
  l2->setCustomProperty( QStringLiteral( "k" ), QStringLiteral( "v" ) );
  const QString id1 = l1->id(), id2 = l2->id();
  const QString crs1 = l1->crs().authid(), crs2 = l2->crs().authid();
  // Makes sure the two files have different CRSs. If they were equal, the comparisons at the end
  // could not reveal a CRS given to the wrong layer.
  QVERIFY( crs1 != crs2 );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << l1 << l2 );

  const QString file = dir + QStringLiteral( "/vector.skr" );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );

  SkrMapLayer *r1 = SkrMapLayerRegistry::instance()->mapLayer( id1 );
  SkrMapLayer *r2 = SkrMapLayerRegistry::instance()->mapLayer( id2 );
  QVERIFY( r1 && r2 );
  QCOMPARE( r1->type(), SkrMapLayer::VectorLayer );
  // Only the start is compared, as a provider's source may carry more after the file name, such as
  // the name of a layer inside it.
  QVERIFY( r1->source().startsWith( nc ) );
  QVERIFY( r2->source().startsWith( world ) );
  QCOMPARE( r1->crs().authid(), crs1 );
  QCOMPARE( r2->crs().authid(), crs2 );
  QCOMPARE( r2->customProperty( QStringLiteral( "k" ) ).toString(), QStringLiteral( "v" ) );
#endif
}

// Shows that a project may be larger than the limit for other XML, and that nothing of a very long
// style is lost. The test builds the classes, writes, reads and compares them one by one.
void TestSkrProject::largeStyleRoundTrip()
{
#ifndef TEST_HAS_VECTOR_LAYER
  QSKIP( "vector layers are not built yet" );
#else
  // A style of 120,000 classes makes a project of some 65 MB, twice what is read from the
  // network: saved without a word, it could not be opened again.
  const QString dir = mDir.path() + QStringLiteral( "/large" );
  QDir().mkpath( dir );
  const QString nc = SkrTestUtils::copyTestData( QStringLiteral( "nc.gpkg" ), dir );
  SkrVectorLayer *layer = new SkrVectorLayer( nc, QStringLiteral( "nc" ), QStringLiteral( "ogr" ) );
  QVERIFY( layer->isValid() );
  const int classes = 120000;
  SkrCategoryList categories;
  for ( int i = 0; i < classes; ++i )
  {
    SkrSymbolV2 *symbol = SkrSymbolV2::defaultSymbol( Skerry::Polygon );
    // 7919 is odd, so multiplying by it and keeping 24 bits gives a different colour for each
    // class. Class 1 gets 7919, and class 3000 gets 23757000, which the mask takes down to
    // 6979784.
    symbol->setColor( QColor::fromRgb( static_cast<QRgb>( i ) * 7919u & 0xffffffu ) );
    // The value is padded to six digits, so class 42 is "000042". Read back as a number it would
    // lose its zeros. The accent in the label checks that text outside ASCII survives.
    categories << SkrRendererCategoryV2( QStringLiteral( "%1" ).arg( i, 6, 10, QLatin1Char( '0' ) ), symbol,
                                         QStringLiteral( "Parcel class %1 \u00e9" ).arg( i ) );
  }
  // The renderer goes to the layer with its categories and symbols, so nothing is deleted here.
  layer->setRendererV2( new SkrCategorizedSymbolRendererV2( QStringLiteral( "NAME" ), categories ) );
  const QString id = layer->id();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );

  const QString file = dir + QStringLiteral( "/large.skr" );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  // Keeps the test honest: if the style were written more briefly or the limit were raised, the
  // file might no longer exceed it, and the test would pass without showing anything.
  QVERIFY2( QFileInfo( file ).size() > 2 * SkrXmlUtils::maxSize(), qPrintable( QString::number( QFileInfo( file ).size() ) ) );

  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  // A read can succeed although a layer was put aside as bad, so this is asked separately.
  QVERIFY( mProject->badLayerIds().isEmpty() );
  SkrVectorLayer *read = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
  QVERIFY( read && read->isValid() );
  SkrCategorizedSymbolRendererV2 *renderer = dynamic_cast<SkrCategorizedSymbolRendererV2 *>( read->rendererV2() );
  QVERIFY( renderer );
  QCOMPARE( renderer->classAttribute(), QStringLiteral( "NAME" ) );
  // whole: every class with its value, label and colour
  const SkrCategoryList back = renderer->categories();
  QCOMPARE( back.size(), classes );
  for ( int i = 0; i < classes; ++i )
  {
    const SkrRendererCategoryV2 &category = back.at( i );
    // A plain comparison, with QFAIL only on a difference, so the message can name the class and
    // show what came back. The mask drops the alpha byte, which rgb() sets to ff for an opaque
    // colour and which the wanted number does not have.
    if ( category.value().toString() != QStringLiteral( "%1" ).arg( i, 6, 10, QLatin1Char( '0' ) )
         || category.label() != QStringLiteral( "Parcel class %1 \u00e9" ).arg( i ) || !category.symbol()
         || ( category.symbol()->color().rgb() & 0xffffffu ) != ( static_cast<QRgb>( i ) * 7919u & 0xffffffu ) )
      QFAIL( qPrintable( QStringLiteral( "class %1 came back as %2" ).arg( i ).arg( category.dump() ) ) );
  }
#endif
}

// The type of the variant decides which writeEntry() is called, and xmlType is the type name the
// entry must have after the read.
void TestSkrProject::entriesKeepTypeAndOrder_data()
{
  QTest::addColumn<QString>( "scope" );
  QTest::addColumn<QString>( "key" );
  QTest::addColumn<QVariant>( "value" );
  QTest::addColumn<QString>( "xmlType" );

  QTest::newRow( "int" ) << "Digitizing" << "/TopologicalEditing" << QVariant( -42 ) << "int";
  // The sum is 0.30000000000000004 and not 0.3. Written with too few digits it would come back as
  // another number.
  QTest::newRow( "double exact" ) << "Measure" << "/Factor" << QVariant( 0.1 + 0.2 ) << "double";
  QTest::newRow( "bool" ) << "Paths" << "/Flag" << QVariant( true ) << "bool";
  QTest::newRow( "string" ) << "Gui" << "/Name" << QVariant( QStringLiteral( "  café <&> \"q\"  " ) ) << "QString";
  QTest::newRow( "empty string" ) << "Gui" << "/Empty" << QVariant( QString( "" ) ) << "QString";
  // XML readers often drop text that is nothing but white space, so such a value needs care or it
  // comes back empty.
  QTest::newRow( "white space only" ) << "Gui" << "/Blank" << QVariant( QStringLiteral( " \t\n " ) ) << "QString";
  // XML 1.0 has no way to write the character 01, and a parser turns a carriage return with a line
  // feed into a line feed alone. The literal is split after \x01 because the b would otherwise be
  // read as part of the hex number.
  QTest::newRow( "control chars and CR" ) << "Gui" << "/Ctrl" << QVariant( QStringLiteral( "a\x01" "b\r\nc" ) ) << "QString";
  // The list must keep its order, the repeated z, the empty item and the blank. Sorting, removing
  // doubles or skipping empties would each change it.
  QTest::newRow( "list order, empties, dups" ) << "Identify" << "/disabledLayers"
      << QVariant( QStringList { QStringLiteral( "z" ), QString(), QStringLiteral( "a" ), QStringLiteral( "z" ), QStringLiteral( " " ) } ) << "QStringList";
  QTest::newRow( "empty list" ) << "Identify" << "/none" << QVariant( QStringList() ) << "QStringList";
  QTest::newRow( "deep key" ) << "Snapping" << "/a/b/c/d" << QVariant( 7 ) << "int";
  // An XML name may not hold a blank or start with a digit, and a colon marks a namespace. Scope
  // and key therefore cannot serve as element names as they stand.
  QTest::newRow( "names that are not XML names" ) << "WMS Service 1" << "/2nd key/x:y" << QVariant( QStringLiteral( "v" ) ) << "QString";
  // The key adds nothing to the scope, so the value sits on the scope's own node. The neighbour
  // below the same scope has to live beside it.
  QTest::newRow( "key alone" ) << "WebService" << "/" << QVariant( QStringLiteral( "url" ) ) << "QString";
}

// Writes one entry and a neighbour, goes through a file, and compares the stored value first and
// the typed reading after that.
void TestSkrProject::entriesKeepTypeAndOrder()
{
  QFETCH( QString, scope );
  QFETCH( QString, key );
  QFETCH( QVariant, value );
  QFETCH( QString, xmlType );

  // a neighbour under the same scope must survive too
  QVERIFY( mProject->writeEntry( scope, QStringLiteral( "/neighbour/value" ), QStringLiteral( "n" ) ) );
  // writeEntry() picks the type from the C++ type of its argument, so the variant is turned back
  // into a plain value for the right overload.
  switch ( value.type() )
  {
    case QVariant::Int:
      QVERIFY( mProject->writeEntry( scope, key, value.toInt() ) );
      break;
    case QVariant::Double:
      QVERIFY( mProject->writeEntry( scope, key, value.toDouble() ) );
      break;
    case QVariant::Bool:
      QVERIFY( mProject->writeEntry( scope, key, value.toBool() ) );
      break;
    case QVariant::StringList:
      QVERIFY( mProject->writeEntry( scope, key, value.toStringList() ) );
      break;
    default:
      QVERIFY( mProject->writeEntry( scope, key, value.toString() ) );
      break;
  }

  const QString file = mDir.path() + QStringLiteral( "/entries.skr" );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  // Without this the values could still be those set above and not those from the file.
  mProject->clear();
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );

  // Looks at the property itself. The read functions convert, so a number that came back as a text
  // would go unnoticed through them.
  const SkrProjectProperty *node = mProject->properties().find( SkrProjectProperty::keyPath( scope, key ) );
  QVERIFY( node );
  QCOMPARE( SkrProjectProperty::typeName( node->value() ), xmlType );
  QCOMPARE( node->value(), value );
  QCOMPARE( mProject->readEntry( scope, QStringLiteral( "/neighbour/value" ) ), QStringLiteral( "n" ) );

  // Starts as false and must be set by the reader, which shows that the value was found and is not
  // the default handed in.
  bool ok = false;
  switch ( value.type() )
  {
    case QVariant::Int:
      QCOMPARE( mProject->readNumEntry( scope, key, 0, &ok ), value.toInt() );
      break;
    case QVariant::Double:
      QCOMPARE( mProject->readDoubleEntry( scope, key, 0, &ok ), value.toDouble() );
      break;
    case QVariant::Bool:
      QCOMPARE( mProject->readBoolEntry( scope, key, false, &ok ), value.toBool() );
      break;
    case QVariant::StringList:
      QCOMPARE( mProject->readListEntry( scope, key, &ok ), value.toStringList() );
      break;
    default:
      QCOMPARE( mProject->readEntry( scope, key, QStringLiteral( "def" ), &ok ), value.toString() );
      break;
  }
  QVERIFY( ok );
}

// What the read functions do with a value of another type or none: convert if they can, otherwise
// return the default and set ok to false.
void TestSkrProject::entryConversionsAndKeys()
{
  const QString s = QStringLiteral( "Scope" );
  // The blanks around the number are meant: the text must still be read as 12.
  mProject->writeEntry( s, QStringLiteral( "/num" ), QStringLiteral( " 12 " ) );
  mProject->writeEntry( s, QStringLiteral( "/text" ), "abc" ); // a C string is text, not a bool
  mProject->writeEntry( s, QStringLiteral( "/flag" ), 1 );
  mProject->writeEntry( s, QStringLiteral( "/sub/one" ), 1 );
  mProject->writeEntry( s, QStringLiteral( "/sub/two" ), 2 );

  bool ok = false;
  QCOMPARE( mProject->readNumEntry( s, QStringLiteral( "/num" ), 0, &ok ), 12 );
  QVERIFY( ok );
  QCOMPARE( mProject->readEntry( s, QStringLiteral( "/text" ) ), QStringLiteral( "abc" ) );
  // The entry exists, but "abc" is no number. The caller gets its default of 5, the same as for a
  // missing entry, and only ok tells that it is one.
  QCOMPARE( mProject->readNumEntry( s, QStringLiteral( "/text" ), 5, &ok ), 5 );
  QVERIFY( !ok );
  QCOMPARE( mProject->readBoolEntry( s, QStringLiteral( "/flag" ), false, &ok ), true );
  QVERIFY( ok );
  QCOMPARE( mProject->readNumEntry( s, QStringLiteral( "/missing" ), 9, &ok ), 9 );
  QVERIFY( !ok );
  QCOMPARE( mProject->readEntry( s, QStringLiteral( "/missing" ), QStringLiteral( "d" ), &ok ), QStringLiteral( "d" ) );
  QVERIFY( !ok );
  QCOMPARE( mProject->readListEntry( s, QStringLiteral( "/missing" ), &ok ), QStringList() );
  QVERIFY( !ok );

  // Entries and groups are listed apart: "sub" holds entries and so appears only in subkeyList().
  // The names come sorted and not in the order of writing, which was num, text, flag.
  QCOMPARE( mProject->entryList( s, QStringLiteral( "/" ) ), QStringList( { QStringLiteral( "flag" ), QStringLiteral( "num" ), QStringLiteral( "text" ) } ) );
  QCOMPARE( mProject->subkeyList( s, QStringLiteral( "/" ) ), QStringList( { QStringLiteral( "sub" ) } ) );
  QCOMPARE( mProject->entryList( s, QStringLiteral( "/sub" ) ), QStringList( { QStringLiteral( "one" ), QStringLiteral( "two" ) } ) );

  QVERIFY( mProject->removeEntry( s, QStringLiteral( "/sub/one" ) ) );
  // There is nothing left to remove the second time, and the return value says so.
  QVERIFY( !mProject->removeEntry( s, QStringLiteral( "/sub/one" ) ) );
  QVERIFY( mProject->removeEntry( s, QStringLiteral( "/sub/two" ) ) );
  // With its last entry gone the group "sub" disappears too, so no empty groups remain in the
  // lists.
  QCOMPARE( mProject->subkeyList( s, QStringLiteral( "/" ) ), QStringList() );

  // no scope, no entry
  QVERIFY( !mProject->writeEntry( QString(), QStringLiteral( "/k" ), 1 ) );

  // The earlier calls have marked the project as changed. Only after this reset does the next
  // check show that writing an entry does it.
  mProject->dirty( false );
  mProject->writeEntry( s, QStringLiteral( "/num" ), 3 );
  QVERIFY( mProject->isDirty() );
  mProject->clearProperties();
  QCOMPARE( mProject->entryList( s, QStringLiteral( "/" ) ), QStringList() );
}

// A project moved together with its data must still find them. The first half checks the path
// functions, the second moves the folder and reads the project in its new place.
void TestSkrProject::relativePathsAfterMove()
{
  const QString before = mDir.path() + QStringLiteral( "/before" );
  const QString after = mDir.path() + QStringLiteral( "/after" );
  FileLayer *layer = addFileLayer( QStringLiteral( "moved" ), before + QStringLiteral( "/data/m.txt" ), QStringLiteral( "EPSG:4326" ) );
  const QString id = layer->id();

  // Relative paths start from the folder of the project file, so the name has to be set before
  // writePath() can shorten anything.
  mProject->setFileName( before + QStringLiteral( "/p.skr" ) );
  const QString stored = mProject->writePath( before + QStringLiteral( "/other/x.shp|layername=roads" ) );
  // Only the file part becomes relative. What follows the bar belongs to the provider and stays as
  // it is.
  QCOMPARE( stored, QStringLiteral( "./other/x.shp|layername=roads" ) );
  QCOMPARE( mProject->writePath( mDir.path() + QStringLiteral( "/x.tif" ) ), QStringLiteral( "../x.tif" ) );
  QCOMPARE( mProject->readPath( stored ), before + QStringLiteral( "/other/x.shp|layername=roads" ) );
  // A connection string is no path and must pass unchanged; a ./ put in front of it would spoil
  // it.
  QCOMPARE( mProject->writePath( QStringLiteral( "dbname='x' host=y" ) ), QStringLiteral( "dbname='x' host=y" ) );

  // Without an argument, write() uses the name set above.
  QVERIFY2( mProject->write(), qPrintable( mProject->error() ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  // The old folder no longer exists after this, so a path kept in absolute form could not lead to
  // the file any more.
  QVERIFY( QDir().rename( before, after ) );
  RecordingHandler *handler = new RecordingHandler;
  mProject->setBadLayerHandler( handler );
  QVERIFY2( mProject->read( QFileInfo( after + QStringLiteral( "/p.skr" ) ) ), qPrintable( mProject->error() ) );
  // The handler is there to be left alone: a call would mean that the layer was not found in the
  // new place.
  QCOMPARE( handler->calls, 0 );
  SkrMapLayer *moved = SkrMapLayerRegistry::instance()->mapLayer( id );
  QVERIFY( moved );
  QCOMPARE( moved->source(), after + QStringLiteral( "/data/m.txt" ) );
  QVERIFY( moved->isValid() );
}

// With the entry Paths/Absolute set to true the file holds full paths, and writePath() returns its
// argument unchanged.
void TestSkrProject::absolutePaths()
{
  const QString dir = mDir.path() + QStringLiteral( "/absolute" );
  addFileLayer( QStringLiteral( "abs" ), dir + QStringLiteral( "/data/abs.txt" ), QStringLiteral( "EPSG:4326" ) );
  mProject->writeEntry( QStringLiteral( "Paths" ), QStringLiteral( "/Absolute" ), true );
  const QString file = dir + QStringLiteral( "/abs.skr" );
  QVERIFY( mProject->write( QFileInfo( file ) ) );
  QVERIFY( readText( file ).contains( QStringLiteral( "<datasource>%1/data/abs.txt</datasource>" ).arg( dir ).toUtf8() ) );
  QCOMPARE( mProject->writePath( dir + QStringLiteral( "/a" ) ), dir + QStringLiteral( "/a" ) );
}

// The handler must get each layer that does not load, in one call, and can repair it from there.
// The cases are a missing file, a raster without a file, an unregistered plugin type and an
// unknown layer type.
void TestSkrProject::badLayersReachHandler()
{
  const QString dir = mDir.path() + QStringLiteral( "/bad" );
  FileLayer *good = addFileLayer( QStringLiteral( "good" ), dir + QStringLiteral( "/good.txt" ), QStringLiteral( "EPSG:4326" ) );
  FileLayer *gone = addFileLayer( QStringLiteral( "gone" ), dir + QStringLiteral( "/gone.txt" ), QStringLiteral( "EPSG:4326" ) );
  const QString goodId = good->id(), goneId = gone->id();
  const QString file = dir + QStringLiteral( "/bad.skr" );
  QVERIFY( mProject->write( QFileInfo( file ) ) );

  // add a raster layer and a layer of an unknown plugin type to the file
  QByteArray xml = readText( file );
  xml.replace( "</projectlayers>",
               "<maplayer type=\"raster\"><id>r1</id><datasource>/nowhere.tif</datasource><layername>r</layername></maplayer>"
               "<maplayer type=\"plugin\" name=\"nosuchtype\"><id>p1</id><datasource>x</datasource><layername>p</layername></maplayer>"
               "<maplayer type=\"strange\"><id>s1</id></maplayer>"
               "</projectlayers>" );
  QVERIFY( writeText( file, xml ) );
  // Deleted only after the write, so the project knows the layer but finds no file when it reads.
  QFile::remove( dir + QStringLiteral( "/gone.txt" ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  RecordingHandler *handler = new RecordingHandler;
  // Any existing file will do, as a FileLayer asks no more of its source.
  handler->repairWith = dir + QStringLiteral( "/good.txt" );
  mProject->setBadLayerHandler( handler );
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );

  QCOMPARE( handler->calls, 1 );
  // The ids come in the order of the file, with the layer that did load left out.
  QCOMPARE( handler->ids, QStringList( { goneId, QStringLiteral( "r1" ), QStringLiteral( "p1" ), QStringLiteral( "s1" ) } ) );
  QCOMPARE( handler->types, QStringList( { QStringLiteral( "plugin" ), QStringLiteral( "raster" ), QStringLiteral( "plugin" ), QStringLiteral( "strange" ) } ) );
  // the missing file was repaired through read( node ); the unknown type cannot be
  QCOMPARE( handler->repaired, 1 );
  // The handler changed two plugin layers, the missing one and p1. Only the first loads, under its
  // old id, as no type "nosuchtype" is registered.
  QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( goodId ) );
  QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( goneId ) );
  QVERIFY( !SkrMapLayerRegistry::instance()->mapLayer( QStringLiteral( "p1" ) ) );

  // the stock handler only reports
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  mProject->setBadLayerHandler( nullptr );
  QVERIFY( mProject->read( QFileInfo( file ) ) );
  // The repair was never saved, so the file still names the deleted path. This time nobody changes
  // it, and only the good layer is loaded.
  QCOMPARE( SkrMapLayerRegistry::instance()->count(), 1 );

  // a node that is not a layer element
  QDomDocument doc;
  QDomNode notALayer = doc.createElement( QStringLiteral( "legend" ) );
  // read() for a node expects the element of a layer. Another element is refused with an error and
  // not taken as an empty layer.
  QVERIFY( !mProject->read( notALayer ) );
  QVERIFY( !mProject->error().isEmpty() );
}

// Layers that fail to load must not vanish from the file at the next save. The test follows them
// through saving, reading again, repair, replacement and removal.
void TestSkrProject::layersNotLoadedAreKept()
{
  const QString dir = mDir.path() + QStringLiteral( "/kept" );
  const QString aId = addFileLayer( QStringLiteral( "a" ), dir + QStringLiteral( "/a.txt" ), QStringLiteral( "EPSG:4326" ) )->id();
  const QString bId = addFileLayer( QStringLiteral( "b" ), dir + QStringLiteral( "/b.txt" ), QStringLiteral( "EPSG:4326" ) )->id();
  const QString file = dir + QStringLiteral( "/kept.skr" );
  QVERIFY( mProject->write( QFileInfo( file ) ) );
  // a raster whose file is gone and an embedded layer whose project is gone
  QByteArray xml = readText( file );
  xml.replace( "</projectlayers>",
               "<maplayer type=\"raster\"><id>r1</id><datasource>./nowhere.tif</datasource><layername>r</layername><extra keep=\"me\"/></maplayer>"
               "<maplayer embedded=\"1\" project=\"./gone.skr\" id=\"e1\"/>"
               "</projectlayers>" );
  QVERIFY( writeText( file, xml ) );
  QFile::remove( dir + QStringLiteral( "/b.txt" ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  // the elements of the layers as the file has them
  auto layerElements = []( const QByteArray &bytes )
  {
    // Gives the text of each layer element by its id, so that two states of the file can be
    // compared whole. A map is used, so the order in the file does not matter for the comparison.
    QDomDocument doc;
    doc.setContent( bytes );
    QMap<QString, QString> elements;
    const QDomElement layers = doc.documentElement().firstChildElement( QStringLiteral( "projectlayers" ) );
    for ( QDomElement e = layers.firstChildElement( QStringLiteral( "maplayer" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "maplayer" ) ) )
    {
      // An embedded layer is only a reference and has its id as an attribute; other layers have it
      // in a child element.
      const QString id = e.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) ? e.attribute( QStringLiteral( "id" ) )
                         : e.firstChildElement( QStringLiteral( "id" ) ).text();
      QString text;
      QTextStream stream( &text );
      // The same indentation of 0 for both states, so a difference in the texts comes from the
      // elements and not from the layout of the file.
      e.save( stream, 0 );
      elements.insert( id, text );
    }
    return elements;
  };
  const QMap<QString, QString> original = layerElements( readText( file ) );
  // The four are a, b, r1 and e1. Were two of them stored under one id, the number would be lower
  // and the later comparisons would miss one.
  QCOMPARE( original.size(), 4 );

  // the project opens with what loads; the rest is kept, in the order of the file
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  QCOMPARE( SkrMapLayerRegistry::instance()->count(), 1 );
  // Of the four only a has its file, so the other three are kept, in file order.
  QCOMPARE( mProject->badLayerIds(), QStringList( { bId, QStringLiteral( "r1" ), QStringLiteral( "e1" ) } ) );
  QCOMPARE( mProject->badLayerName( bId ), QStringLiteral( "b" ) );
  // The element of e1 has no name in it, so the id stands in for the name.
  QCOMPARE( mProject->badLayerName( QStringLiteral( "e1" ) ), QStringLiteral( "e1" ) );
  // A layer that did load is not among the kept ones, and asking for it gives a null element.
  QVERIFY( mProject->badLayerElement( aId ).isNull() );
  // Having put layers aside is no change by the user: the file can be saved without losing
  // anything, so there is nothing to ask for.
  QVERIFY( !mProject->isDirty() );

  // saving writes them back unchanged, and they stay when the saved file is read again
  QVERIFY( mProject->write() );
  // This covers a as well, which is written from the loaded layer while the others are written
  // from their kept elements. All must match the file as it was.
  QCOMPARE( layerElements( readText( file ) ), original );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QVERIFY( mProject->read( QFileInfo( file ) ) );
  QCOMPARE( mProject->badLayerIds().size(), 3 );

  // repaired: the layer's element with a source that exists loads the layer, which from
  // then on is written as a loaded layer (once)
  QDomElement repaired = mProject->badLayerElement( bId );
  QDomElement source = repaired.firstChildElement( QStringLiteral( "datasource" ) );
  // The absolute path of an existing file is put into the text node. Layer b then shares the file
  // of a but keeps its own id.
  source.firstChild().setNodeValue( dir + QStringLiteral( "/a.txt" ) );
  QDomNode node = repaired;
  QVERIFY( mProject->read( node ) );
  QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( bId ) );
  // Sorted before comparing, because after a repair only the set of remaining ids matters here.
  QStringList left = mProject->badLayerIds();
  left.sort();
  QCOMPARE( left, QStringList( { QStringLiteral( "e1" ), QStringLiteral( "r1" ) } ) );
  QVERIFY( mProject->write() );
  QMap<QString, QString> written = layerElements( readText( file ) );
  // The same four ids as at the start: the repaired layer is neither lost nor written under
  // another id.
  QCOMPARE( written.keys(), original.keys() );
  QVERIFY( written.value( bId ).contains( QStringLiteral( "a.txt" ) ) );

  // replaced: another element is kept in its place; given up: it is no longer written
  QDomElement other = mProject->badLayerElement( QStringLiteral( "r1" ) );
  other.firstChildElement( QStringLiteral( "datasource" ) ).firstChild().setNodeValue( QStringLiteral( "./elsewhere.tif" ) );
  QVERIFY( mProject->replaceBadLayer( QStringLiteral( "r1" ), other ) );
  // Two refusals: an id that is not among the kept layers, and an element that is no layer.
  // Accepting the second would put a foreign element among the layers of the file.
  QVERIFY( !mProject->replaceBadLayer( QStringLiteral( "nosuchid" ), other ) );
  QVERIFY( !mProject->replaceBadLayer( QStringLiteral( "r1" ), QDomDocument().createElement( QStringLiteral( "legend" ) ) ) );
  // Clears the mark, so that the check after the removal sees the effect of removeBadLayer()
  // alone.
  mProject->dirty( false );
  QVERIFY( mProject->removeBadLayer( QStringLiteral( "e1" ) ) );
  QVERIFY( mProject->isDirty() );
  QVERIFY( !mProject->removeBadLayer( QStringLiteral( "e1" ) ) );
  QVERIFY( mProject->write() );
  written = layerElements( readText( file ) );
  QVERIFY( !written.contains( QStringLiteral( "e1" ) ) );
  QVERIFY( written.value( QStringLiteral( "r1" ) ).contains( QStringLiteral( "./elsewhere.tif" ) ) );
  // The child element that the program does not know is still there, as the element is kept whole
  // and only its source was changed.
  QVERIFY( written.value( QStringLiteral( "r1" ) ).contains( QStringLiteral( "keep=\"me\"" ) ) );

  // a new project starts without them
  mProject->clear();
  // Kept elements belong to the project they came from. If they stayed, the next project to be
  // saved would contain them.
  QVERIFY( mProject->badLayerIds().isEmpty() );
}

// "content" is used by the kind "file" only; the other kinds build or omit their input in the test
// itself.
void TestSkrProject::badInputKeepsProject_data()
{
  QTest::addColumn<QByteArray>( "content" );
  QTest::addColumn<QString>( "kind" ); // "file", "missing", "directory", "self", "cycle"

  QTest::newRow( "malformed XML" ) << QByteArray( "<skerry version=\"0.1.0\"><projectlayers></skerry>" ) << "file";
  QTest::newRow( "empty file" ) << QByteArray() << "file";
  // The size is given because the first byte is zero, where a C string would end and leave an
  // empty array.
  QTest::newRow( "binary" ) << QByteArray( "\x00\x01\x02\xff", 4 ) << "file";
  QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE skerry [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  // Each entity from b to j consists of ten references to the one before it. The title asks for j,
  // which would unfold to ten to the power of nine copies of a, from a file that is itself quite
  // small.
  for ( int i = 1; i < 10; ++i )
    laughs += QStringLiteral( "<!ENTITY %1 \"%2\">" ).arg( QChar( 'a' + i ) ).arg( QStringLiteral( "&%1;" ).arg( QChar( 'a' + i - 1 ) ).repeated( 10 ) ).toLatin1();
  laughs += "]><skerry version=\"0.1.0\"><title>&j;</title><projectlayers/></skerry>";
  QTest::newRow( "entity expansion" ) << laughs << "file";
  QTest::newRow( "wrong root" ) << QByteArray( "<map version=\"1.8.0\"><projectlayers/></map>" ) << "file";
  QTest::newRow( "missing file" ) << QByteArray() << "missing";
  QTest::newRow( "directory" ) << QByteArray() << "directory";
  QTest::newRow( "embeds itself" ) << QByteArray() << "self";
  QTest::newRow( "embedding cycle" ) << QByteArray() << "cycle";
}

// A read that fails must leave the open project as it was. The test builds the input, sets up an
// open project, reads and then checks each part of its state.
void TestSkrProject::badInputKeepsProject()
{
  QFETCH( QByteArray, content );
  QFETCH( QString, kind );

  // The folder is named after the data row, with blanks replaced, so the rows do not find each
  // other's files.
  const QString dir = mDir.path() + QStringLiteral( "/badinput/" ) + QString::fromLatin1( QTest::currentDataTag() ).replace( ' ', '_' );
  QDir().mkpath( dir );
  QString file = dir + QStringLiteral( "/input.skr" );
  // The kind "missing" has no branch in this chain: nothing is made, and the path simply does not
  // exist.
  if ( kind == QLatin1String( "file" ) )
  {
    QVERIFY( writeText( file, content ) );
  }
  else if ( kind == QLatin1String( "directory" ) )
  {
    QVERIFY( QDir().mkpath( file ) );
  }
  else if ( kind == QLatin1String( "self" ) )
  {
    // The project names itself as the source of an embedded layer. Following the reference without
    // keeping track would never end.
    QVERIFY( writeText( file, projectXml( QStringLiteral( "0.1.0" ),
                                          QStringLiteral( "<maplayer embedded=\"1\" project=\"./input.skr\" id=\"L\"/>" ) ).toUtf8() ) );
  }
  else if ( kind == QLatin1String( "cycle" ) )
  {
    QVERIFY( writeText( file, projectXml( QStringLiteral( "0.1.0" ),
                                          QStringLiteral( "<maplayer embedded=\"1\" project=\"./other.skr\" id=\"L\"/>" ) ).toUtf8() ) );
    // Each file names the other, so neither refers to itself directly. To notice the loop the
    // reader has to remember the projects it is in the middle of.
    QVERIFY( writeText( dir + QStringLiteral( "/other.skr" ), projectXml( QStringLiteral( "0.1.0" ),
                        QStringLiteral( "<maplayer embedded=\"1\" project=\"./input.skr\" id=\"L\"/>" ) ).toUtf8() ) );
  }

  // the project that is open
  const QString openFile = mDir.path() + QStringLiteral( "/open.skr" );
  // The name need not exist as a file; it only has to be the same after the failed read.
  mProject->setFileName( openFile );
  mProject->title( QStringLiteral( "open" ) );
  mProject->writeEntry( QStringLiteral( "Gui" ), QStringLiteral( "/kept" ), 5 );
  RecordingHandler *handler = new RecordingHandler;
  mProject->setBadLayerHandler( handler );
  int readSignals = 0;
  // Counts the signals with which the project announces a finished read.
  QMetaObject::Connection c = connect( mProject, &SkrProject::readProject, this, [&readSignals]( const QDomDocument & ) { ++readSignals; } );

  const bool result = mProject->read( QFileInfo( file ) );
  disconnect( c );
  QVERIFY( !result );
  QVERIFY( !mProject->error().isEmpty() );
  // Neither the signal nor the handler may be called, since their receivers would take the failed
  // project for the open one.
  QCOMPARE( readSignals, 0 );
  QCOMPARE( handler->calls, 0 );
  QCOMPARE( mProject->fileName(), openFile );
  QCOMPARE( mProject->title(), QStringLiteral( "open" ) );
  QCOMPARE( mProject->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/kept" ) ), 5 );
}

// An embedded layer is stored as a reference to another project and loaded from there. The test
// makes such a reference, reads it back, and then refers to the reference from a third project.
void TestSkrProject::embeddedLayers()
{
  const QString dir = mDir.path() + QStringLiteral( "/embed" );
  // the source project, with a relative source of its own
  FileLayer *layer = addFileLayer( QStringLiteral( "shared" ), dir + QStringLiteral( "/source/data/s.txt" ), QStringLiteral( "EPSG:3857" ) );
  const QString id = layer->id();
  const QString sourceProject = dir + QStringLiteral( "/source/source.skr" );
  QVERIFY( mProject->write( QFileInfo( sourceProject ) ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  // a second project embeds it
  mProject->clear();
  const QString mainProject = dir + QStringLiteral( "/main/main.skr" );
  QDir().mkpath( dir + QStringLiteral( "/main" ) );
  // The name is set first because the reference to the other project is written relative to this
  // file.
  mProject->setFileName( mainProject );
  QList<QDomNode> broken;
  QList<QPair<SkrVectorLayer *, QDomElement> > vectorLayers;
  // The function reports nodes it could not load in "broken" and collects vector layers in the
  // last argument. With a file layer the latter has nothing to show here.
  QVERIFY2( mProject->createEmbeddedLayer( id, sourceProject, broken, vectorLayers ), qPrintable( mProject->error() ) );
  QVERIFY( broken.isEmpty() );
  SkrMapLayer *embedded = SkrMapLayerRegistry::instance()->mapLayer( id );
  QVERIFY( embedded );
  // The path is worked out from the folder of the source project, not from that of the project
  // that embeds the layer.
  QCOMPARE( embedded->source(), dir + QStringLiteral( "/source/data/s.txt" ) );
  // Gives the file of the project that the layer comes from; for a layer that is not embedded the
  // result is empty.
  QCOMPARE( mProject->layerIsEmbedded( id ), sourceProject );
  QVERIFY( !mProject->createEmbeddedLayer( QStringLiteral( "nosuchid" ), sourceProject, broken, vectorLayers ) );
  QVERIFY( !mProject->error().isEmpty() );

  QVERIFY( mProject->write() );
  const QByteArray xml = readText( mainProject );
  QVERIFY( xml.contains( "embedded=\"1\"" ) );
  QVERIFY( xml.contains( "project=\"../source/source.skr\"" ) );
  // Only the reference is written. With a copy of the source in it, the two projects could come to
  // disagree.
  QVERIFY( !xml.contains( "<datasource>" ) );

  // a project cannot embed from itself
  QVERIFY( !mProject->createEmbeddedLayer( id, mainProject, broken, vectorLayers ) );
  // Refused with an error even though the file exists and holds a layer with this id; the
  // reference would lead back to itself.
  QVERIFY( !mProject->error().isEmpty() );

  // read back: the layer comes from the source project again
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  // Removing the layer also ends its record as an embedded one. Otherwise a later layer with the
  // same id would be written as a reference.
  QCOMPARE( mProject->layerIsEmbedded( id ), QString() );
  QVERIFY2( mProject->read( QFileInfo( mainProject ) ), qPrintable( mProject->error() ) );
  QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( id ) );
  // The path is put together from ../source/source.skr and may still contain the two dots, so both
  // sides are brought to one form before comparing.
  QCOMPARE( QFileInfo( mProject->layerIsEmbedded( id ) ).canonicalFilePath(), QFileInfo( sourceProject ).canonicalFilePath() );

  // a chain: a third project embeds it from the second, which embeds it from the first
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  mProject->clear();
  mProject->setFileName( dir + QStringLiteral( "/third.skr" ) );
  QVERIFY2( mProject->createEmbeddedLayer( id, mainProject, broken, vectorLayers ), qPrintable( mProject->error() ) );
  // The project named is the nearest one, from which the layer was embedded, while its data source
  // below leads to the file of the first project.
  QCOMPARE( mProject->layerIsEmbedded( id ), mainProject );
  QCOMPARE( SkrMapLayerRegistry::instance()->mapLayer( id )->source(), dir + QStringLiteral( "/source/data/s.txt" ) );
}

// Both an older and a newer version must load. Only the older one is announced by a signal, so
// that the user can be told.
void TestSkrProject::olderAndNewerVersions()
{
  const QString dir = mDir.path() + QStringLiteral( "/versions" );
  const QString oldFile = dir + QStringLiteral( "/old.skr" );
  const QString newFile = dir + QStringLiteral( "/new.skr" );
  const QString props = QStringLiteral( "<Gui><x type=\"int\">3</x></Gui>" );
  QVERIFY( writeText( oldFile, projectXml( QStringLiteral( "0.0.9-Old" ), QString(), props ).toUtf8() ) );
  QVERIFY( writeText( newFile, projectXml( QStringLiteral( "99.0.0-Future" ), QString(), props ).toUtf8() ) );

  QSignalSpy spy( mProject, &SkrProject::oldProjectVersionWarning );
  QVERIFY( mProject->read( QFileInfo( oldFile ) ) );
  QCOMPARE( spy.count(), 1 );
  // The signal carries the version text in full, with the name after the dash.
  QCOMPARE( spy.first().at( 0 ).toString(), QStringLiteral( "0.0.9-Old" ) );

  QVERIFY( mProject->read( QFileInfo( newFile ) ) );
  // The spy keeps counting over both reads, so a count still at 1 means that the newer file gave
  // no signal.
  QCOMPARE( spy.count(), 1 );
  // Shows that the newer file was really read and not just accepted.
  QCOMPARE( mProject->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/x" ) ), 3 );
  QCOMPARE( mProject->title(), QStringLiteral( "t" ) );
}

// A write that cannot succeed must report an error and leave what is on the disk. The missing
// folder, the folder as a target and the missing name are tried in turn.
void TestSkrProject::writeFailureKeepsFile()
{
  const QString dir = mDir.path() + QStringLiteral( "/writefail" );
  const QString file = dir + QStringLiteral( "/kept.skr" );
  QVERIFY( QDir().mkpath( dir ) );
  mProject->title( QStringLiteral( "first" ) );
  QVERIFY( mProject->write( QFileInfo( file ) ) );
  const QByteArray first = readText( file );

  // a file name inside a missing directory
  QVERIFY( !mProject->write( QFileInfo( dir + QStringLiteral( "/missing/dir/p.skr" ) ) ) );
  // Folders are not created by write(); a wrong path gives an error and no new tree of folders.
  QVERIFY( !mProject->error().isEmpty() );

  // a file name that is a directory: nothing is written, the old file stays
  QVERIFY( !mProject->write( QFileInfo( dir ) ) );
  QVERIFY( !mProject->error().isEmpty() );
  QCOMPARE( readText( file ), first );

  // Clearing also drops the file name, so the write without an argument has no target left.
  mProject->clear();
  QVERIFY( !mProject->write() ); // no file name
  QVERIFY( !mProject->error().isEmpty() );
}

void TestSkrProject::writesOnlyWhatReadsBack_data()
{
  // a spoiler makes the project unwritable (a title, a layer, an entry, a receiver of the
  // write, the name of the file); the write then fails and the earlier file stays
  QTest::addColumn<QString>( "spoiler" );
  // The name of the row is also its value, and the test decides by it what to spoil. The double
  // backslash makes \x01 visible text in the name; the real character is put in later.
  for ( const char *name : { "title \\x01", "title \\x00", "title \\x1b", "title U+FFFF", "layer name \\x01", "entry 300 deep",
                             "root removed", "receiver 10000 deep", "fifo", "link to a fifo", "name with NUL" } )
    QTest::newRow( name ) << QString::fromLatin1( name );
}

// First saves a good project, then spoils it or its target in one way and expects the write to
// fail with the good file untouched. At the end the same project must be writable once more.
void TestSkrProject::writesOnlyWhatReadsBack()
{
  QFETCH( QString, spoiler );
  const QString dir = mDir.path() + QStringLiteral( "/readsback" );
  QVERIFY( QDir().mkpath( dir ) );
  const QString file = dir + QStringLiteral( "/kept.skr" );
  mProject->title( QStringLiteral( "kept" ) );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  const QByteArray before = readText( file );

  // Unless a row chooses another target, the write aims at the good file itself, which is the case
  // where a failure could destroy something.
  QString target = file;
  QMetaObject::Connection receiver;
  if ( spoiler.startsWith( QLatin1String( "title" ) ) )
  {
    // Turns the end of the row's name into the character meant. What matches none of the three
    // endings is the row with U+FFFF.
    const QChar bad = spoiler.endsWith( QLatin1String( "x01" ) ) ? QChar( 0x01 ) : spoiler.endsWith( QLatin1String( "x00" ) ) ? QChar( 0 )
                      : spoiler.endsWith( QLatin1String( "x1b" ) ) ? QChar( 0x1b ) : QChar( 0xffff );
    mProject->title( QStringLiteral( "a" ) + bad + QStringLiteral( "b" ) );
  }
  else if ( spoiler == QLatin1String( "layer name \\x01" ) )
  {
    addFileLayer( QStringLiteral( "bad\x01name" ), dir + QStringLiteral( "/data.txt" ), QStringLiteral( "EPSG:4326" ) );
  }
  else if ( spoiler == QLatin1String( "entry 300 deep" ) )
  {
    // A path of 300 parts below one scope, more levels than the project accepts. This row differs
    // from the others: the entry is refused, so the write succeeds and the row ends early after
    // reading the file back.
    QStringList parts;
    for ( int i = 0; i < 300; ++i )
      parts << QStringLiteral( "k%1" ).arg( i );
    // refused where it is made: the file could not hold it
    QVERIFY( !mProject->writeEntry( QStringLiteral( "Deep" ), parts.join( '/' ), 1 ) );
    QVERIFY( mProject->readEntry( QStringLiteral( "Deep" ), parts.join( '/' ) ).isNull() );
    QVERIFY( mProject->write( QFileInfo( file ) ) );
    mProject->clear();
    QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
    return;
  }
  else if ( spoiler == QLatin1String( "root removed" ) )
  {
    // Takes the whole content out of the document just before it is written. What is left has no
    // root element and could not be opened as a project.
    receiver = connect( mProject, &SkrProject::writeProject, this, []( QDomDocument & doc ) { doc.removeChild( doc.documentElement() ); } );
  }
  else if ( spoiler == QLatin1String( "receiver 10000 deep" ) )
  {
    receiver = connect( mProject, &SkrProject::writeProject, this, []( QDomDocument & doc )
    {
      // Each new element is put inside the one before, giving 10000 levels below the root. The XML
      // is well formed, so only a limit on depth can refuse it.
      QDomNode parent = doc.documentElement();
      for ( int i = 0; i < 10000; ++i )
        parent = parent.appendChild( doc.createElement( QStringLiteral( "n" ) ) );
    } );
  }
  else if ( spoiler == QLatin1String( "fifo" ) || spoiler == QLatin1String( "link to a fifo" ) )
  {
    // Opening a pipe for writing waits until somebody reads from it, so the write has to notice
    // the kind of file before it opens it. An earlier pipe is removed first, as both rows with a
    // pipe share this folder.
    const QString fifo = dir + QStringLiteral( "/fifo" );
    QFile::remove( fifo );
    QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
    target = fifo;
    if ( spoiler == QLatin1String( "link to a fifo" ) )
    {
      target = dir + QStringLiteral( "/fifo.link" );
      // A link left from before would make QFile::link() fail. The link has to be followed to see
      // that a pipe is behind it.
      QFile::remove( target );
      QVERIFY( QFile::link( fifo, target ) );
    }
  }
  else if ( spoiler == QLatin1String( "name with NUL" ) )
  {
    // The system's file functions take C strings and would stop at the zero character. The write
    // would then hit kept.skr, the good file, and not the name asked for.
    target = file + QChar( 0 ) + QStringLiteral( ".other" );
  }

  // Taken after the pipe and link are made and before the write. With hidden and system entries
  // included, a temporary file left behind by the failed write would show in the second list.
  const QStringList entries = QDir( dir ).entryList( QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot );
  QVERIFY( !mProject->write( QFileInfo( target ) ) );
  QVERIFY( !mProject->error().isEmpty() );
  // Has to happen before the good write at the end, or the receiver would spoil that one as well.
  if ( receiver )
    disconnect( receiver );
  QCOMPARE( readText( file ), before );
  QCOMPARE( QDir( dir ).entryList( QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot ), entries );
  // The pipe must still be a pipe. A write that puts a finished temporary file in place of the
  // target would have turned it into a regular file.
  if ( spoiler.contains( QLatin1String( "fifo" ) ) )
    QVERIFY( QFileInfo( dir + QStringLiteral( "/fifo" ) ).exists() && !QFileInfo( dir + QStringLiteral( "/fifo" ) ).isFile() );

  // the earlier file reads back, and so does the project once the spoiler is gone
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  // Replaces the spoiled title; the layer with the bad name went with the line above. Tab, line
  // feed and the accented letter are allowed in XML and must come back unchanged.
  mProject->title( QStringLiteral( "tab\tline\n\u00e9" ) );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  mProject->clear();
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  QCOMPARE( mProject->title(), QStringLiteral( "tab\tline\n\u00e9" ) );
}

// The moc output for the classes with Q_OBJECT is included right after this. The member functions
// that follow are ordinary definitions of slots already declared in the class, so they may stand
// behind it.
SKERRY_TEST_MAIN( TestSkrProject )
#include "testskrproject.moc"

void TestSkrProject::passwordsStayOutOfProject()
{
  // Follows two connections through a save, a read with passwords at hand, a read where nobody can
  // be asked, and a file that still has a password in it.
  const QString dir = mDir.path() + QStringLiteral( "/passwords" );
  QDir().mkpath( dir );
  // passwords with quotes, a key, a comma and a bar in them
  const QString pg = QStringLiteral( "PG:dbname='gis' host='srv' user='anna' password='s3cr\\'et host=\\'evil|x' |layername=roads" );
  // The password here is m,y"pw. Its comma would end the value if the quotes were ignored, and its
  // escaped quote would end it if the backslash were.
  const QString mysql = QStringLiteral( "MySQL:gis,host=srv,user=bob,password=\"m,y\\\"pw\"" );
  // The password in the first source is s3cr'et host='evil|x. Cut at the inner quote it would
  // leave a second host= behind, and cut at the bar it would upset the layer name.
  ConnectionLayer *roads = new ConnectionLayer( QStringLiteral( "roads" ), pg );
  ConnectionLayer *rivers = new ConnectionLayer( QStringLiteral( "rivers" ), mysql );
  QVERIFY( roads->isValid() && rivers->isValid() );
  const QString roadsId = roads->id(), riversId = rivers->id();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << roads << rivers );
  // The public form leaves out the password with its key and keeps the rest, including the blank
  // before the bar.
  QCOMPARE( roads->publicSource(), QStringLiteral( "PG:dbname='gis' host='srv' user='anna' |layername=roads" ) );

  const QString file = dir + QStringLiteral( "/passwords.skr" );
  QVERIFY2( mProject->write( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  const QByteArray written = readText( file );
  // The pieces are taken from different places in the passwords, so that a password removed only
  // in part is found as well as a whole one.
  for ( const char *secret : { "s3cr", "evil", "m,y", "pw&quot;", "password=" } )
    QVERIFY2( !written.contains( secret ), secret );
  // The mark tells the next read that a password was taken out and must be found again. Without it
  // the source would look like one that needs none.
  QCOMPARE( written.count( "passwordRemoved=\"1\"" ), 2 );
  QVERIFY( written.contains( "user='anna' |layername=roads</datasource>" ) );

  // read back: the stored password for Bob's connection, the user asked for Anna's
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  // From here on the requests go to this object. The answer holds a comma and quotes, so it has to
  // be quoted properly when it is put into the source.
  AnsweringCredentials credentials( QStringLiteral( "typed, with 'quote'" ) );
  SkrOgrConnectionString::setPasswordLookup( &storedBobPassword );
  QVERIFY2( mProject->read( QFileInfo( file ) ), qPrintable( mProject->error() ) );
  QVERIFY( mProject->badLayerIds().isEmpty() );
  // Only Anna's connection was asked for, since Bob's password came from the lookup, which is
  // tried first. The realm is the connection without password and without layer name.
  QCOMPARE( credentials.realms, QStringList( { QStringLiteral( "PG:dbname='gis' host='srv' user='anna' " ) } ) );
  // The user name from the source is proposed, so the user need only type the password.
  QCOMPARE( credentials.users, QStringList( { QStringLiteral( "anna" ) } ) );
  SkrOgrConnectionString::Connection c;
  const SkrMapLayer *readRoads = SkrMapLayerRegistry::instance()->mapLayer( roadsId );
  const SkrMapLayer *readRivers = SkrMapLayerRegistry::instance()->mapLayer( riversId );
  QVERIFY( readRoads && readRivers );
  QVERIFY( SkrOgrConnectionString::parse( readRoads->source(), c ) );
  // Parsing gives back exactly what was typed, so the quotes in it were escaped on the way into
  // the source.
  QCOMPARE( c.password, QStringLiteral( "typed, with 'quote'" ) );
  QVERIFY( readRoads->source().endsWith( QLatin1String( "|layername=roads" ) ) );
  QVERIFY( SkrOgrConnectionString::parse( readRivers->source(), c ) );
  QCOMPARE( c.password, QStringLiteral( "stored" ) );
  // and written again without them
  QVERIFY( mProject->write() );
  // The layers now hold passwords from the user and from the lookup. Neither may reach the file,
  // whatever way it came in.
  QVERIFY( !readText( file ).contains( "typed" ) );
  QVERIFY( !readText( file ).contains( "stored" ) );

  // unattended, nothing is asked: the layers are not loaded and are kept as they were
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  SkrOgrConnectionString::setPasswordLookup( nullptr );
  SkrOgrConnectionString::setPromptAllowed( false );
  // Empties the record of the earlier read, so that any entry found afterwards comes from the
  // unattended one.
  credentials.realms.clear();
  QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
  // The read as a whole succeeds although neither layer loads; missing passwords are a matter of
  // the layers and not of the project.
  QVERIFY( mProject->read( QFileInfo( file ) ) );
  QVERIFY( credentials.realms.isEmpty() );
  QCOMPARE( SkrMapLayerRegistry::instance()->count(), 0 );
  QCOMPARE( mProject->badLayerIds().size(), 2 );
  bool told = false;
  // Searches all messages, since others may be logged during the read. Somebody who finds the
  // layers missing must be able to see why.
  for ( const QList<QVariant> &entry : qAsConst( log ) )
    told = told || entry.at( 0 ).toString().contains( QLatin1String( "No password is known" ) );
  QVERIFY( told );
  QVERIFY( mProject->write() );
  const QByteArray kept = readText( file );
  // The kept elements still carry the mark. If it were lost here, a later read with a user present
  // would not ask for the passwords.
  QCOMPARE( kept.count( "passwordRemoved=\"1\"" ), 2 );
  QVERIFY( kept.contains( "user='anna' |layername=roads</datasource>" ) );
  QVERIFY( !kept.contains( "password=" ) );

  // an older file with a password in a layer that does not load: not written back with it
  QByteArray older = kept;
  // This element has its password in clear and no mark. Its type also fails to load, so it goes
  // through the path of kept elements, which are otherwise written unchanged.
  older.replace( "</projectlayers>", "<maplayer type=\"raster\"><id>old1</id><datasource>PG:dbname='gis' host='127.0.0.1' port='1' "
                 "user='anna' password='old-secret' table=t</datasource><layername>old</layername></maplayer></projectlayers>" );
  QVERIFY( writeText( file, older ) );
  QVERIFY( mProject->read( QFileInfo( file ) ) );
  QCOMPARE( mProject->badLayerIds().size(), 3 );
  QVERIFY( mProject->write() );
  // Keeping an element as it was ends at the password, which is taken out of kept layers too.
  QVERIFY( !readText( file ).contains( "old-secret" ) );
}

// Checks that the typed password arrives at a real provider and that the log does not repeat it.
// The failed connection is wanted, because its message shows the source.
void TestSkrProject::passwordReachesProvider()
{
#ifndef TEST_HAS_VECTOR_LAYER
  QSKIP( "vector layers are not built yet" );
#else
  // no database listens there: the provider fails, telling the source it was given
  const QString file = mDir.path() + QStringLiteral( "/pg.skr" );
  // Written by hand with the current version, so no warning about an older file comes in between.
  // The mark on the datasource is what makes the project ask.
  QVERIFY( writeText( file, projectXml( QString::fromLatin1( Skerry::SKERRY_VERSION ),
                                        QStringLiteral( "<maplayer type=\"vector\"><id>pg1</id>"
                                            "<datasource passwordRemoved=\"1\">PG:dbname='gis' host='127.0.0.1' port='1' user='anna' </datasource>"
                                            "<layername>roads</layername><provider encoding=\"UTF-8\">ogr</provider></maplayer>" ) ).toUtf8() ) );
  AnsweringCredentials credentials( QStringLiteral( "typed-pw" ) );
  QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
  QVERIFY( mProject->read( QFileInfo( file ) ) );
  // Asked once and not again after the connection failed.
  QCOMPARE( credentials.realms.size(), 1 );
  QCOMPARE( mProject->badLayerIds(), QStringList( { QStringLiteral( "pg1" ) } ) );

  bool passwordGiven = false;
  for ( const QList<QVariant> &entry : qAsConst( log ) )
  {
    const QString message = entry.at( 0 ).toString();
    QVERIFY2( !message.contains( QLatin1String( "typed-pw" ) ), qPrintable( message ) );
    // The masked form in the message proves two things: the provider was given a password, and it
    // was hidden before logging. A source without one would show no password= at all.
    passwordGiven = passwordGiven || message.contains( QLatin1String( "port='1' user='anna' password=*****" ) );
  }
  QVERIFY( passwordGiven );
#endif
}

// The rows take a source from its stored form to the resolved one and back. Written and stored
// forms may differ, as a bare file name comes back with ./ in front.
void TestSkrProject::filesInsideSyntaxesStartAtTheProject_data()
{
  QTest::addColumn<QString>( "stored" );    // as a project stores it
  QTest::addColumn<bool>( "plain" );        // a file provider's source (plain names are files)
  QTest::addColumn<QString>( "resolved" );  // read from the project folder /p ("=" the same)
  QTest::addColumn<QString>( "written" );   // written back relative to /p ("=" as stored)
  // a project's files are read from its folder, never the working folder, and written back in
  // the syntax's own form

  QTest::newRow( "GPKG: bare name" ) << "GPKG:data.gpkg:pts" << true << "GPKG:/p/data.gpkg:pts" << "GPKG:./data.gpkg:pts";
  QTest::newRow( "GPKG: ./" ) << "GPKG:./data.gpkg:pts" << true << "GPKG:/p/data.gpkg:pts" << "=";
  // From /p the path ../up.gpkg leads to /up.gpkg, and seen from /p that is ../up.gpkg again.
  QTest::newRow( "GPKG: ../" ) << "GPKG:../up.gpkg:pts" << true << "GPKG:/up.gpkg:pts" << "=";
  QTest::newRow( "NETCDF: quoted" ) << "NETCDF:\"sub/f.nc\":var" << true << "NETCDF:\"/p/sub/f.nc\":var" << "NETCDF:\"./sub/f.nc\":var";
  QTest::newRow( "HDF5: a path inside the file" ) << "HDF5:\"f.h5\"://grp/ds" << true << "HDF5:\"/p/f.h5\"://grp/ds" << "HDF5:\"./f.h5\"://grp/ds";
  // The number between the colons is part of the syntax and the file comes last, so the path is
  // not always found right after the prefix.
  QTest::newRow( "GTIFF_DIR: file after the index" ) << "GTIFF_DIR:2:f.tif" << true << "GTIFF_DIR:2:/p/f.tif" << "GTIFF_DIR:2:./f.tif";
  // The doubled slash is right: /vsizip/ is the prefix and /p/data.zip the absolute path after it.
  // The part inside the archive stays attached.
  QTest::newRow( "/vsizip/" ) << "/vsizip/data.zip/pts.shp" << true << "/vsizip//p/data.zip/pts.shp" << "/vsizip/./data.zip/pts.shp";
  QTest::newRow( "/vsizip/ in braces" ) << "/vsizip/{d.zip}/a.shp" << true << "/vsizip/{/p/d.zip}/a.shp" << "/vsizip/{./d.zip}/a.shp";
  // Two prefixes are nested and only the innermost path is a file on the disk. Both must be kept,
  // and the folder goes in after the second.
  QTest::newRow( "/vsizip/ of /vsigzip/" ) << "/vsitar//vsigzip/d.tar.gz/a.shp" << true << "/vsitar//vsigzip//p/d.tar.gz/a.shp" << "/vsitar//vsigzip/./d.tar.gz/a.shp";
  QTest::newRow( "vrt:// with options" ) << "vrt://dem.tif?bands=1" << true << "vrt:///p/dem.tif?bands=1" << "vrt://./dem.tif?bands=1";
  // (a plain path is written relative by the layer itself)
  QTest::newRow( "plain name of a file provider" ) << "dem.tif" << true << "/p/dem.tif" << "/p/dem.tif";
  // the twins: what names no file of the project, or one already absolute, stays as it is
  QTest::newRow( "plain name of another provider" ) << "Point?crs=EPSG:4326" << false << "=" << "=";
  // Reading leaves an absolute path alone, but writing makes it relative to /p like any other:
  // /q/data.gpkg becomes ../q/data.gpkg.
  QTest::newRow( "GPKG: absolute elsewhere" ) << "GPKG:/q/data.gpkg:pts" << true << "=" << "GPKG:../q/data.gpkg:pts";
  QTest::newRow( "connection string" ) << "PG:dbname=gis host=h" << true << "=" << "=";
  QTest::newRow( "address" ) << "/vsicurl/http://h/x.tif" << true << "=" << "=";
  // The text is the data itself. It contains no path, though plain is true here and a simple rule
  // would treat it as a file name.
  QTest::newRow( "inline GeoJSON" ) << "{\"type\": \"Point\", \"coordinates\": [1, 2]}" << true << "=" << "=";
  QTest::newRow( "memory file" ) << "/vsimem/x.tif" << true << "=" << "=";
  QTest::newRow( "SQLite address" ) << "file:d.sqlite?mode=ro" << true << "=" << "=";
}

// Resolves the stored form, writes it back and resolves it once more. The second resolving shows
// that a project saved and opened again still means the same file.
void TestSkrProject::filesInsideSyntaxesStartAtTheProject()
{
  QFETCH( QString, stored );
  QFETCH( bool, plain );
  QFETCH( QString, resolved );
  QFETCH( QString, written );
  // A row may give "=" for a form that equals the stored one; it is replaced here before anything
  // is compared.
  if ( resolved == QLatin1String( "=" ) )
    resolved = stored;
  if ( written == QLatin1String( "=" ) )
    written = stored;
  // The test makes no folder /p. The functions are called directly with its name, so no project
  // has to be open and no file has to exist.
  const QString read = SkrGdalGuard::resolvedIn( stored, QStringLiteral( "/p" ), plain );
  QCOMPARE( read, resolved );
  // written back in the syntax's own form, and read again as the same file
  const QString back = SkrGdalGuard::relativeTo( read, QStringLiteral( "/p" ) );
  QCOMPARE( back, written );
  QCOMPARE( SkrGdalGuard::resolvedIn( back, QStringLiteral( "/p" ), plain ), resolved );
}
