/*
 * Runs SkrMapLayer through its public interface by way of TestLayer, a small subclass that
 * supplies the symbology and project hooks the base class calls. The tests mostly write a layer
 * out, to a project element, a style file or the style database, and read the result into a second
 * layer to compare. Failures are provoked through the colour: an empty one makes writing the
 * symbology fail, and a missing element makes reading fail. The project directory, the relative
 * path switch and one application setting are shared by the whole process, so cleanup() resets
 * them between tests.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrmaplayer.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include <memory>

/**
 * A minimal concrete layer: its symbology is one "testsymbology" element with a colour,
 * its own part of the project element one "testpart" element.
 */
class TestLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    explicit TestLayer( const QString &name = QStringLiteral( "test layer" ), const QString &source = QString() )
      : SkrMapLayer( VectorLayer, name, source )
    {
      // No data is opened here, so the layer declares itself valid. readXml() later replaces this
      // with the outcome of reading the symbology.
      setValid( true );
    }

    // The default matters: loadNamedStyleFailures() expects "red" to survive a failed load, and
    // the other tests store different colours so that a successful load can be told from an
    // untouched layer.
    QString colour = QStringLiteral( "red" );
    // Stored only by writeXml() and readXml(), not by the symbology methods, so it covers the part
    // of the project element that belongs to the subclass.
    QString subclassValue;
    //! A CRS the "data" claims; readXml() applies it as a provider would.
    QString dataCrs;

    // The cast yields null for a layer of another class; the copy is then refused before the
    // colour changes.
    bool copySymbologySettings( const SkrMapLayer &other ) override
    {
      const TestLayer *o = qobject_cast<const TestLayer *>( &other );
      if ( !o )
        return false;
      colour = o->colour;
      return true;
    }
    bool hasCompatibleSymbology( const SkrMapLayer &other ) const override
    {
      return qobject_cast<const TestLayer *>( &other );
    }
    // Looks only at direct children of the node. On failure the colour keeps its old value, which
    // the failed style loads rely on. An element without the attribute still succeeds and gives an
    // empty colour.
    bool readSymbology( const QDomNode &node, QString &errorMessage ) override
    {
      const QDomElement e = node.firstChildElement( QStringLiteral( "testsymbology" ) );
      if ( e.isNull() )
      {
        errorMessage = QStringLiteral( "no testsymbology element" );
        return false;
      }
      colour = e.attribute( QStringLiteral( "colour" ) );
      return true;
    }
    // The empty colour is checked before anything is created, so a refused write leaves the node
    // as it was. Tests clear the colour to force this path, and look for the message in what
    // saveNamedStyle() returns.
    bool writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const override
    {
      if ( colour.isEmpty() )
      {
        errorMessage = QStringLiteral( "no colour" );
        return false;
      }
      QDomElement e = doc.createElement( QStringLiteral( "testsymbology" ) );
      e.setAttribute( QStringLiteral( "colour" ), colour );
      node.appendChild( e );
      return true;
    }

  protected:
    // A missing "testpart" gives an empty subclassValue and is no error. Only the symbology
    // decides the return value and the validity of the layer.
    bool readXml( const QDomNode &node ) override
    {
      subclassValue = node.namedItem( QStringLiteral( "testpart" ) ).toElement().text();
      if ( !dataCrs.isEmpty() )
        setCrs( SkrCoordinateReferenceSystem( dataCrs ), false );
      QString error;
      const bool ok = readSymbology( node, error );
      setValid( ok );
      return ok;
    }
    // The own part is appended first, so it is already in the node when writeSymbology() fails.
    // The error text is dropped here, as the signature offers no way to return it; the caller sees
    // only false.
    bool writeXml( QDomNode &node, QDomDocument &doc ) override
    {
      QDomElement part = doc.createElement( QStringLiteral( "testpart" ) );
      part.appendChild( doc.createTextNode( subclassValue ) );
      node.appendChild( part );
      QString error;
      return writeSymbology( node, doc, error );
    }
};

// Each private slot is a test function that QtTest calls by itself. Where a slot of the same name
// ending in _data exists, it fills a table first and the test then runs once per row.
class TestSkrMapLayer : public QObject
{
    Q_OBJECT

  private:
    //! The "maplayer" element \a layer writes, as text.
    static QString layerXml( SkrMapLayer &layer )
    {
      // writeXML() appends to a parent, so a root element is made to hold the result. A failed
      // write returns a null string, from which parse() gets a null element.
      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "projectlayers" ) );
      doc.appendChild( root );
      if ( !layer.writeXML( root, doc ) )
        return QString();
      return doc.toString();
    }
    // The caller passes in the document so that it can go on using it with the returned element,
    // as relativePaths() does to add a child. Text that does not parse, or that has no "maplayer"
    // under the root, gives a null element.
    static QDomElement parse( QDomDocument &doc, const QString &xml )
    {
      doc.setContent( xml );
      return doc.documentElement().firstChildElement( QStringLiteral( "maplayer" ) );
    }
    // A short write counts as failure. The file is closed when the function returns, so a caller
    // can have the layer read it straight away.
    static bool writeFile( const QString &path, const QByteArray &content )
    {
      QFile f( path );
      return f.open( QIODevice::WriteOnly ) && f.write( content ) == content.size();
    }

  private slots:
    // QtTest calls this after each test function and each data row, also when one stops early at a
    // failed check. Without it the "absolute wanted" row would leave relative paths switched off,
    // and identity() would leave capitalising switched on for later tests.
    void cleanup()
    {
      SkrMapLayer::setProjectDirectory( QString() );
      SkrMapLayer::setWriteRelativePaths( true );
      QSettings().remove( QStringLiteral( "/skerry/capitaliseLayerName" ) );
    }

    void xmlRoundTrip()
    {
      // The names and texts here hold an ampersand, angle brackets, quotes and a line break, which
      // must be escaped on writing and come back unchanged.
      TestLayer layer( QStringLiteral( "roads & rivers" ), QStringLiteral( "/data/roads.shp" ) );
      layer.setTitle( QStringLiteral( "Roads <main>" ) );
      layer.setAbstract( QStringLiteral( "All the roads\nand rivers" ) );
      layer.setTransparency( 100 );
      layer.toggleScaleBasedVisibility( true );
      // Neither scale has an exact binary value, so enough digits must be written to restore the
      // float. QCOMPARE compares floats with a tolerance; the comparison of the whole text at the
      // end of the test is the stricter one.
      layer.setMinimumScale( 0.1f );
      layer.setMaximumScale( 12345.678f );
      layer.setCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:32633" ) ) );
      QVERIFY( layer.crs().isValid() );
      layer.setCustomProperty( QStringLiteral( "labeling/fieldName" ), QStringLiteral( "name \"quoted\" <x>" ) );
      layer.setCustomProperty( QStringLiteral( "labeling/dataDefinedProperty9" ), 3 );
      // The empty entry in the middle must keep its place: dropping it would turn three entries
      // into two.
      layer.setCustomProperty( QStringLiteral( "list" ), QStringList() << QStringLiteral( "a" ) << QString() << QStringLiteral( "c d" ) );
      layer.colour = QStringLiteral( "#00ff00" );
      layer.subclassValue = QStringLiteral( "own part" );

      const QString xml = layerXml( layer );
      QDomDocument doc;
      const QDomElement element = parse( doc, xml );
      QVERIFY( !element.isNull() );
      QCOMPARE( element.attribute( QStringLiteral( "type" ) ), QStringLiteral( "vector" ) );
      QCOMPARE( element.firstChildElement( QStringLiteral( "srs" ) ).firstChildElement().tagName(), QStringLiteral( "spatialrefsys" ) );

      TestLayer copy( QStringLiteral( "other" ) );
      // the data claims another CRS: the one stored in the project wins
      copy.dataCrs = QStringLiteral( "EPSG:4326" );
      // The spy exists before the read starts, so it would also record a signal caused by the CRS
      // that readXml() applies for the data. Reading is expected to emit none at all.
      QSignalSpy crsSpy( &copy, &SkrMapLayer::layerCrsChanged );
      QVERIFY( copy.readXML( element ) );
      QVERIFY( copy.isValid() );
      QCOMPARE( copy.id(), layer.id() );
      QCOMPARE( copy.name(), layer.name() );
      QCOMPARE( copy.title(), layer.title() );
      QCOMPARE( copy.abstract(), layer.abstract() );
      QCOMPARE( copy.source(), layer.source() );
      // The suffix makes the literal unsigned, since QCOMPARE needs both sides to have the same
      // type.
      QCOMPARE( copy.getTransparency(), 100u );
      QVERIFY( copy.hasScaleBasedVisibility() );
      QCOMPARE( copy.minimumScale(), 0.1f );
      QCOMPARE( copy.maximumScale(), 12345.678f );
      QCOMPARE( copy.crs().authid(), QStringLiteral( "EPSG:32633" ) );
      QCOMPARE( crsSpy.count(), 0 );
      QCOMPARE( copy.customPropertyKeys(), layer.customPropertyKeys() );
      QCOMPARE( copy.customProperty( QStringLiteral( "labeling/fieldName" ) ).toString(), QStringLiteral( "name \"quoted\" <x>" ) );
      QCOMPARE( copy.customProperty( QStringLiteral( "labeling/dataDefinedProperty9" ) ).toInt(), 3 );
      QCOMPARE( copy.customProperty( QStringLiteral( "list" ) ).toStringList(), layer.customProperty( QStringLiteral( "list" ) ).toStringList() );
      QCOMPARE( copy.colour, layer.colour );
      QCOMPARE( copy.subclassValue, layer.subclassValue );

      // writing the copy gives the very same element
      QCOMPARE( layerXml( copy ), xml );
    }

    void readXmlDefaults()
    {
      // a sparse element: generated id and default scales stay; bad transparency is clamped
      QDomDocument doc;
      // Here "maplayer" is itself the root, so the document element is passed directly instead of
      // going through parse(). The transparency of 999 lies above the limit and must come back as
      // 255.
      doc.setContent( QStringLiteral( "<maplayer><datasource>x.shp</datasource><layername>a</layername>"
                                      "<transparencyLevelInt>999</transparencyLevelInt>"
                                      "<testsymbology colour=\"blue\"/></maplayer>" ) );
      TestLayer layer;
      const QString generatedId = layer.id();
      // Set before reading: the element holds no custom properties, and the read must not drop
      // those the layer already has.
      layer.setCustomProperty( QStringLiteral( "kept" ), 1 );
      QVERIFY( layer.readXML( doc.documentElement() ) );
      QCOMPARE( layer.id(), generatedId );
      QCOMPARE( layer.getTransparency(), 255u );
      QCOMPARE( layer.maximumScale(), 100000000.0f );
      QVERIFY( !layer.hasScaleBasedVisibility() );
      QCOMPARE( layer.customProperty( QStringLiteral( "kept" ) ).toInt(), 1 );

      // The setter clamps just as the reader does: 300 becomes 255.
      layer.setTransparency( 300 );
      QCOMPARE( layer.getTransparency(), 255u );
    }

    void relativePaths_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<bool>( "relative" );
      QTest::addColumn<QString>( "stored" );
      QTest::addColumn<QString>( "readBack" ); // read with the project moved to /moved/proj
      QTest::addColumn<QString>( "provider" ); // as a layer of that provider writes it

      // With the project in /data/proj the source is stored as ./sub/roads.shp. Read with the
      // project in /moved/proj, the same text becomes /moved/proj/sub/roads.shp.
      QTest::newRow( "below" ) << "/data/proj/sub/roads.shp" << true << "./sub/roads.shp" << "/moved/proj/sub/roads.shp" << QString();
      // One level up from /data/proj is stored as "..", so /moved/proj/../other/x.tif is expected
      // back in its shortened form, /moved/other/x.tif.
      QTest::newRow( "beside" ) << "/data/other/x.tif" << true << "../other/x.tif" << "/moved/other/x.tif" << QString();
      // Only the path before the bar is made relative; the layer name after it is carried along
      // unchanged.
      QTest::newRow( "sublayer" ) << "/data/proj/a.gpkg|layername=roads" << true << "./a.gpkg|layername=roads" << "/moved/proj/a.gpkg|layername=roads" << QString();
      // The two paths share nothing but the root directory, so the source stays absolute and does
      // not follow the project when it moves.
      QTest::newRow( "no common root" ) << "/elsewhere/x.shp" << true << "/elsewhere/x.shp" << "/elsewhere/x.shp" << QString();
      // A path inside a connection string is not rewritten in either direction, although it lies
      // in the project directory.
      QTest::newRow( "connection" ) << "dbname='/data/proj/x.sqlite' table=\"t\" (geom)" << true << "dbname='/data/proj/x.sqlite' table=\"t\" (geom)" << "dbname='/data/proj/x.sqlite' table=\"t\" (geom)" << "spatialite";
      QTest::newRow( "absolute wanted" ) << "/data/proj/sub/roads.shp" << false << "/data/proj/sub/roads.shp" << "/data/proj/sub/roads.shp" << QString();
    }

    void relativePaths()
    {
      QFETCH( QString, source );
      QFETCH( bool, relative );
      QFETCH( QString, stored );
      QFETCH( QString, readBack );
      QFETCH( QString, provider );

      SkrMapLayer::setProjectDirectory( QStringLiteral( "/data/proj" ) );
      SkrMapLayer::setWriteRelativePaths( relative );
      TestLayer layer( QStringLiteral( "l" ), source );
      const QString xml = layerXml( layer );
      QDomDocument doc;
      QDomElement element = parse( doc, xml );
      QCOMPARE( element.firstChildElement( QStringLiteral( "datasource" ) ).text(), stored );
      // The provider is added by hand after writing, so it affects only the reads below and not
      // the stored text just checked.
      if ( !provider.isEmpty() )
      {
        QDomElement providerElement = doc.createElement( QStringLiteral( "provider" ) );
        providerElement.appendChild( doc.createTextNode( provider ) );
        element.appendChild( providerElement );
      }

      // Changing the directory between writing and reading stands for a project that was moved on
      // disk.
      SkrMapLayer::setProjectDirectory( QStringLiteral( "/moved/proj" ) );
      TestLayer copy;
      QVERIFY( copy.readXML( element ) );
      QCOMPARE( copy.source(), readBack );

      // without a project directory sources stay as stored
      SkrMapLayer::setProjectDirectory( QString() );
      TestLayer plain;
      QVERIFY( plain.readXML( element ) );
      QCOMPARE( plain.source(), stored );
    }

    void identity()
    {
      // layers named alike and made at once still get distinct ids of word characters
      QSet<QString> ids;
      // Each layer is destroyed before the next one is made, so the ids must differ even when no
      // two of the layers exist at the same time.
      for ( int i = 0; i < 200; ++i )
      {
        TestLayer layer( QStringLiteral( "same name/ä" ) );
        // Without the Unicode option \w matches only ASCII letters, digits and the underscore, so
        // the space, the slash and the umlaut of the name must all be gone from the id.
        QVERIFY( QRegularExpression( QStringLiteral( "^\\w+$" ) ).match( layer.id() ).hasMatch() );
        ids.insert( layer.id() );
      }
      QCOMPARE( ids.size(), 200 );

      TestLayer layer( QStringLiteral( "roads" ) );
      QCOMPARE( layer.type(), SkrMapLayer::VectorLayer );
      QCOMPARE( layer.name(), QStringLiteral( "roads" ) );
      QSignalSpy nameSpy( &layer, &SkrMapLayer::layerNameChanged );
      // Set after the layer was made, so "roads" above is checked without capitalising and only
      // the names set from here on are affected.
      QSettings().setValue( QStringLiteral( "/skerry/capitaliseLayerName" ), true );
      layer.setLayerName( QStringLiteral( "rivers" ) );
      QCOMPARE( layer.name(), QStringLiteral( "Rivers" ) );
      QCOMPARE( layer.originalName(), QStringLiteral( "rivers" ) );
      layer.setLayerName( QStringLiteral( "Rivers" ) ); // same shown name: no signal
      QCOMPARE( nameSpy.count(), 1 );
      QCOMPARE( SkrMapLayer::capitaliseLayerName( QString() ), QString() );
    }

    void publicSource_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "expected" );
      QTest::newRow( "file" ) << "/data/x.shp" << "/data/x.shp";
      // In the source itself the password reads 'se cr\'et'. Its end must be found past both the
      // space and the escaped quote, and only one space may remain between the neighbours.
      QTest::newRow( "quoted" ) << "dbname='d' password='se cr\\'et' table=\"t\"" << "dbname='d' table=\"t\"";
      QTest::newRow( "bare" ) << "host=h password=secret user=u" << "host=h user=u";
      // With nothing after the password, the space before it has to go as well.
      QTest::newRow( "last" ) << "host=h password=secret" << "host=h";
    }

    void publicSource()
    {
      QFETCH( QString, source );
      QFETCH( QString, expected );
      TestLayer layer( QStringLiteral( "l" ), source );
      QCOMPARE( layer.publicSource(), expected );
      // Only the public form is shortened; source() still returns the full text, password
      // included.
      QCOMPARE( layer.source(), source );
    }

    void namedStyleRoundTrip()
    {
      QTemporaryDir dir;
      TestLayer layer;
      layer.colour = QStringLiteral( "#123456" );
      layer.setTransparency( 42 );
      layer.toggleScaleBasedVisibility( true );
      layer.setMinimumScale( 100.0f );
      layer.setMaximumScale( 5000.5f );

      bool ok = false;
      const QString path = dir.filePath( QStringLiteral( "style.SML" ) );
      layer.saveNamedStyle( path, ok );
      QVERIFY( ok );
      QVERIFY( QFile::exists( path ) ); // written under the given name, upper-case extension kept

      QDomDocument doc;
      QFile f( path );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      QVERIFY( doc.setContent( &f ) );
      QCOMPARE( doc.documentElement().tagName(), QStringLiteral( "skerry" ) );
      QVERIFY( !doc.documentElement().firstChildElement( QStringLiteral( "testsymbology" ) ).isNull() );

      TestLayer other;
      // Reset because saving left it true; otherwise a load that never set it would pass.
      ok = false;
      other.loadNamedStyle( path, ok );
      QVERIFY( ok );
      QCOMPARE( other.colour, layer.colour );
      QCOMPARE( other.getTransparency(), 42u );
      QVERIFY( other.hasScaleBasedVisibility() );
      QCOMPARE( other.minimumScale(), 100.0f );
      QCOMPARE( other.maximumScale(), 5000.5f );

      // a symbology that cannot be written leaves no file and reports why
      layer.colour.clear();
      const QString failed = dir.filePath( QStringLiteral( "failed.sml" ) );
      const QString message = layer.saveNamedStyle( failed, ok );
      QVERIFY( !ok );
      QVERIFY( message.contains( QStringLiteral( "no colour" ) ) );
      QVERIFY( !QFile::exists( failed ) );

      // an unwritable place
      layer.colour = QStringLiteral( "red" );
      layer.saveNamedStyle( dir.filePath( QStringLiteral( "missing/dir/x.sml" ) ), ok );
      QVERIFY( !ok );
    }

    void loadNamedStyleFailures_data()
    {
      QTest::addColumn<QByteArray>( "content" ); // empty: no file
      QTest::addColumn<QString>( "expected" );
      // The byte array is spelled out in these rows because a bare string literal would be stored
      // as a QString, which does not match the column type.
      QTest::newRow( "missing" ) << QByteArray() << "does not exist";
      QTest::newRow( "not xml" ) << QByteArray( "this is <not xml" ) << "is not a valid XML document";
      // The length is given explicitly, since the leading zero byte would otherwise end the array
      // at once.
      QTest::newRow( "binary" ) << QByteArray( "\x00\x01\xff\xfe<", 5 ) << "is not a valid XML document";
      QTest::newRow( "wrong root" ) << QByteArray( "<style><testsymbology colour=\"x\"/></style>" ) << "root element is \"style\" instead of \"skerry\"";
      // The root element is right here, so the load gets as far as readSymbology(), whose message
      // must appear in the result.
      QTest::newRow( "no symbology" ) << QByteArray( "<skerry version=\"1\"/>" ) << "failed because:\nno testsymbology element";
    }

    void loadNamedStyleFailures()
    {
      QFETCH( QByteArray, content );
      QFETCH( QString, expected );
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "s.sml" ) );
      if ( !content.isEmpty() )
        QVERIFY( writeFile( path, content ) );

      TestLayer layer;
      layer.setTransparency( 10 );
      // Starts true, so the check below proves that the load itself cleared it.
      bool ok = true;
      const QString message = layer.loadNamedStyle( path, ok );
      QVERIFY( !ok );
      QVERIFY2( message.contains( expected ), qPrintable( message ) );
      QVERIFY( message.contains( path ) );
      // the layer is left as it was
      QCOMPARE( layer.colour, QStringLiteral( "red" ) );
      QCOMPARE( layer.getTransparency(), 10u );
    }

    // A style file is read in the encoding it declares or its byte order mark names, as
    // projects are: one in ISO-8859-1 kept its accents only as replacement characters, and
    // one in UTF-16 was no document at all.
    void styleFileEncodings_data()
    {
      QTest::addColumn<QString>( "codec" );
      QTest::addColumn<QString>( "declaration" );
      QTest::addColumn<bool>( "byteOrderMark" );
      QTest::newRow( "ISO-8859-1, declared" ) << "ISO-8859-1" << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" << false;
      QTest::newRow( "windows-1252, declared" ) << "windows-1252" << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" << false;
      QTest::newRow( "UTF-16 little-endian, byte order mark" ) << "UTF-16LE" << "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" << true;
      QTest::newRow( "UTF-16 big-endian, byte order mark" ) << "UTF-16BE" << "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" << true;
      QTest::newRow( "UTF-8, no declaration" ) << "UTF-8" << "" << false;
    }

    void styleFileEncodings()
    {
      QFETCH( QString, codec );
      QFETCH( QString, declaration );
      QFETCH( bool, byteOrderMark );
      // All the accented letters exist in both ISO-8859-1 and windows-1252, so every row can
      // encode the text without loss and any difference comes from the reading.
      const QString colour = QStringLiteral( "vert d'\u00e9t\u00e9 \u00fc\u00df" );
      // arg() applies to the literal only, before the declaration is put in front. Without a
      // declaration the text starts with a line break, which XML allows in that case.
      const QString text = declaration + QStringLiteral( "\n<!DOCTYPE skerry>\n<skerry version=\"1\"><testsymbology colour=\"%1\"/></skerry>\n" ).arg( colour );
      QTextCodec *textCodec = QTextCodec::codecForName( codec.toLatin1() );
      QVERIFY( textCodec );
      // the byte order mark, where there is one, written here: the codec would write its own
      const std::unique_ptr<QTextEncoder> encoder( textCodec->makeEncoder( QTextCodec::IgnoreHeader ) );
      QByteArray bytes = encoder->fromUnicode( text );
      // The mark is U+FEFF in the byte order of the text: FF FE for little-endian, FE FF for
      // big-endian. It must come before all other bytes.
      if ( byteOrderMark )
        bytes.prepend( codec == QLatin1String( "UTF-16LE" ) ? QByteArray( "\xff\xfe" ) : QByteArray( "\xfe\xff" ) );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "encoded.sml" ) );
      QVERIFY( writeFile( path, bytes ) );
      TestLayer layer;
      bool ok = false;
      const QString message = layer.loadNamedStyle( path, ok );
      QVERIFY2( ok, qPrintable( message ) );
      QCOMPARE( layer.colour, colour );
    }

    void defaultStyleBesideFile()
    {
      QTemporaryDir dir;
      // Two dots in the name show that only the last extension is replaced: roads.v1.shp gives
      // roads.v1.sml, not roads.sml.
      const QString data = dir.filePath( QStringLiteral( "roads.v1.shp" ) );
      QVERIFY( writeFile( data, "x" ) );
      TestLayer layer( QStringLiteral( "roads" ), data );
      QCOMPARE( layer.styleURI(), dir.filePath( QStringLiteral( "roads.v1.sml" ) ) );

      layer.colour = QStringLiteral( "blue" );
      bool ok = false;
      layer.saveDefaultStyle( ok );
      QVERIFY( ok );
      QVERIFY( QFile::exists( dir.filePath( QStringLiteral( "roads.v1.sml" ) ) ) );

      TestLayer other( QStringLiteral( "roads" ), data );
      other.loadDefaultStyle( ok );
      QVERIFY( ok );
      QCOMPARE( other.colour, QStringLiteral( "blue" ) );
    }

    void styleDatabase()
    {
      // sources that are not plain files keep their styles in the user's style database
      const QString source = QStringLiteral( "dbname='d' host=h password='pw' table=\"it's\"; DROP TABLE tbl_styles; --\"" );
      TestLayer layer( QStringLiteral( "t" ), source );
      // The style is filed under styleURI(), so the password must not end up in the database as
      // part of the key.
      QVERIFY( !layer.styleURI().contains( QStringLiteral( "pw" ) ) );
      layer.colour = QStringLiteral( "green" );
      bool ok = false;
      const QString message = layer.saveDefaultStyle( ok );
      QVERIFY2( ok, qPrintable( message ) );
      QVERIFY( QFile::exists( SkrMapLayer::styleDatabaseFilePath() ) );
      QVERIFY( SkrMapLayer::styleDatabaseFilePath().startsWith( SkrApplication::skerrySettingsDirPath() ) );

      // saved again: replaced, not duplicated
      layer.colour = QStringLiteral( "olive" );
      layer.saveDefaultStyle( ok );
      QVERIFY( ok );

      // a text XML cannot hold is refused, as in a style file: the stored style stays
      layer.colour = QStringLiteral( "bell%1" ).arg( QChar( 7 ) );
      const QString refused = layer.saveDefaultStyle( ok );
      QVERIFY( !ok );
      QVERIFY2( refused.contains( QStringLiteral( "U+0007" ) ), qPrintable( refused ) );

      // The same source gives the same key. Reading "olive" shows both that the second save
      // replaced "green" and that the refused one changed nothing.
      TestLayer other( QStringLiteral( "t" ), source );
      other.loadDefaultStyle( ok );
      QVERIFY( ok );
      QCOMPARE( other.colour, QStringLiteral( "olive" ) );

      QString sml;
      QVERIFY( other.loadNamedStyleFromDb( SkrMapLayer::styleDatabaseFilePath(), layer.styleURI(), sml ) );
      QVERIFY( sml.contains( QStringLiteral( "olive" ) ) );
      QVERIFY( !other.loadNamedStyleFromDb( SkrMapLayer::styleDatabaseFilePath(), QStringLiteral( "unknown" ), sml ) );
      // SQLite normally creates a missing database when opening it, so the lookup must fail
      // without leaving a new file behind.
      QVERIFY( !other.loadNamedStyleFromDb( QStringLiteral( "/nonexistent/db" ), layer.styleURI(), sml ) );
      QVERIFY( !QFile::exists( QStringLiteral( "/nonexistent/db" ) ) );

      // The text names no existing file and is looked up as a database key instead; the message
      // has to repeat it.
      const QString missing = other.loadNamedStyle( QStringLiteral( "host=x table=unknown" ), ok );
      QVERIFY( !ok );
      QVERIFY( missing.contains( QStringLiteral( "No style for host=x table=unknown" ) ) );
    }

    void sldFrame()
    {
      QTemporaryDir dir;
      TestLayer layer;
      bool ok = true;
      // the test layer has no SLD support: reported, no file written
      const QString message = layer.saveSldStyle( dir.filePath( QStringLiteral( "x.sld" ) ), ok );
      QVERIFY( !ok );
      QVERIFY( message.contains( QStringLiteral( "cannot write SLD" ) ) );
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "x.sld" ) ) ) );

      const QString wrongRoot = dir.filePath( QStringLiteral( "w.sld" ) );
      QVERIFY( writeFile( wrongRoot, "<skerry/>" ) );
      layer.loadSldStyle( wrongRoot, ok );
      QVERIFY( !ok );

      const QString sld = dir.filePath( QStringLiteral( "s.sld" ) );
      // The root element is the right one this time, so the load reaches the layer, which has no
      // SLD reading of its own and says so.
      QVERIFY( writeFile( sld, "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\"><NamedLayer/></StyledLayerDescriptor>" ) );
      QVERIFY( layer.loadSldStyle( sld, ok ).contains( QStringLiteral( "cannot read SLD" ) ) );
      QVERIFY( !ok );
    }

    void cacheImage()
    {
      TestLayer layer;
      QVERIFY( !layer.cacheImage() );
      // The layer takes over the image, which is why the test never deletes one. Once another
      // image is set, this pointer must no longer be used.
      QImage *image = new QImage( 4, 4, QImage::Format_ARGB32 );
      layer.setCacheImage( image );
      layer.setCacheImage( image ); // the same image again must not delete it
      QCOMPARE( layer.cacheImage(), image );
      QCOMPARE( layer.cacheImage()->width(), 4 );
      layer.setCacheImage( new QImage( 2, 2, QImage::Format_ARGB32 ) );
      QCOMPARE( layer.cacheImage()->width(), 2 );
      layer.setCacheImage( nullptr );
      QVERIFY( !layer.cacheImage() );
    }

    void scaleRangeAndMisc()
    {
      TestLayer layer;
      // This lies far above the default maximum of 100000000, yet counts as in range because
      // scale-based visibility is still off.
      QVERIFY( layer.isInScaleRange( 1e12 ) );
      layer.toggleScaleBasedVisibility( true );
      layer.setMinimumScale( 1000 );
      layer.setMaximumScale( 50000 );
      // The range includes its minimum and excludes its maximum: 1000 is inside, 999 and 50000 are
      // outside.
      QVERIFY( !layer.isInScaleRange( 999 ) );
      QVERIFY( layer.isInScaleRange( 1000 ) );
      QVERIFY( !layer.isInScaleRange( 50000 ) );

      QVERIFY( layer.undoStack() );
      // Repeated calls must return the same stack, or commands pushed through one pointer would be
      // missing from the next.
      QCOMPARE( layer.undoStack(), layer.undoStack() );

      layer.setCustomProperty( QStringLiteral( "k" ), 5 );
      QCOMPARE( layer.customProperty( QStringLiteral( "k" ) ).toInt(), 5 );
      layer.removeCustomProperty( QStringLiteral( "k" ) );
      // Once removed, the property yields the default passed in, or an invalid variant when none
      // is given.
      QCOMPARE( layer.customProperty( QStringLiteral( "k" ), QStringLiteral( "def" ) ).toString(), QStringLiteral( "def" ) );
      QVERIFY( !layer.customProperty( QStringLiteral( "k" ) ).isValid() );

      // the older signal names follow the current ones
      QSignalSpy status( &layer, &SkrMapLayer::setStatus );
      QSignalSpy progress( &layer, &SkrMapLayer::setProgress );
      emit layer.statusChanged( QStringLiteral( "drawing" ) );
      emit layer.drawingProgress( 3, 10 );
      QCOMPARE( status.count(), 1 );
      QCOMPARE( status.at( 0 ).at( 0 ).toString(), QStringLiteral( "drawing" ) );
      QCOMPARE( progress.at( 0 ).at( 1 ).toInt(), 10 );
    }
};

// Both classes with Q_OBJECT are defined in this source file, so the code moc generates for them
// has to be included after them; without it their meta-objects would be undefined at link time.
SKERRY_TEST_MAIN( TestSkrMapLayer )
#include "testskrmaplayer.moc"
