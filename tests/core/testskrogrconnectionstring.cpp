#include "skrtestutils.h"

#include "skrdatasourceuri.h"
#include "skrogrconnectionstring.h"

// OGR's database connection strings: the password found and removed whole in every form.
class TestSkrOgrConnectionString : public QObject
{
    Q_OBJECT

  private slots:
    void removePassword_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "expected" );
      QTest::addColumn<QString>( "password" ); // as the driver reads it

      QTest::newRow( "postgres" ) << "PG:dbname='gis' host='srv' port='5432' user='anna' password='secret' "
                                  << "PG:dbname='gis' host='srv' port='5432' user='anna' " << "secret";
      QTest::newRow( "postgres, quote and key in the password" ) << "PG:dbname='gis' user='anna' password='x\\' host=\\'evil' "
          << "PG:dbname='gis' user='anna' " << "x' host='evil";
      QTest::newRow( "postgres, bar and blank in the password, layer after" ) << "PG:dbname='gis' password='a|b c' user='u'|layername=roads"
          << "PG:dbname='gis' user='u'|layername=roads" << "a|b c";
      QTest::newRow( "postgres, bare and last" ) << "PG:host=srv password=secret" << "PG:host=srv" << "secret";
      QTest::newRow( "postgres, escaped blank, blanks around =" ) << "PG:dbname=gis password = a\\ b user=u" << "PG:dbname=gis user=u" << "a b";
      QTest::newRow( "postgres, twice" ) << "PG:password=first dbname=d password='second'" << "PG:dbname=d" << "second";
      QTest::newRow( "postgres, prefix in lower case" ) << "pg:dbname=d password=x" << "pg:dbname=d" << "x";
      QTest::newRow( "postgres address" ) << "PG:postgresql://anna:secret@srv:5432/gis|layername=roads" << "PG:postgresql://anna@srv:5432/gis|layername=roads" << "secret";
      QTest::newRow( "postgres address, encoded" ) << "PG:postgresql://anna:se%3Acr%40et%2F@srv/gis" << "PG:postgresql://anna@srv/gis" << "se:cr@et/";
      QTest::newRow( "postgres address, parameter" ) << "PG:postgres://anna@srv/gis?sslmode=require&password=secret&application_name=x"
          << "PG:postgres://anna@srv/gis?sslmode=require&application_name=x" << "secret";
      QTest::newRow( "postgres address, only parameter" ) << "PG:postgresql://srv/gis?password=secret" << "PG:postgresql://srv/gis" << "secret";
      QTest::newRow( "postgres address, first parameter" ) << "PG:postgresql://srv/gis?Password=secret&user=anna" << "PG:postgresql://srv/gis?user=anna" << "secret";
      QTest::newRow( "postgres address, both places" ) << "PG:postgresql://anna:first@srv/gis?password=second" << "PG:postgresql://anna@srv/gis" << "second";
      QTest::newRow( "postgres address, no user" ) << "PG:postgresql://:secret@srv/gis" << "PG:postgresql://@srv/gis" << "secret";
      QTest::newRow( "postgres address, bare" ) << "postgresql://anna:secret@srv/gis" << "postgresql://anna@srv/gis" << "secret";
      QTest::newRow( "postgres, binary cursors" ) << "PGB:dbname=gis password=secret" << "PGB:dbname=gis" << "secret";
      QTest::newRow( "mysql" ) << "MySQL:gis,host=srv,port=3306,user=anna,password=secret" << "MySQL:gis,host=srv,port=3306,user=anna" << "secret";
      QTest::newRow( "mysql, quoted with comma and quote" ) << "MySQL:gis,password=\"a,b\\\"c\",user=anna" << "MySQL:gis,user=anna" << "a,b\"c";
      QTest::newRow( "ingres" ) << "@driver=ingres,dbname=gis,userid=anna,password=secret" << "@driver=ingres,dbname=gis,userid=anna" << "secret";
      QTest::newRow( "informix" ) << "IDB:dbname=gis server=srv user=anna pass=secret" << "IDB:dbname=gis server=srv user=anna" << "secret";
      QTest::newRow( "informix, quoted blank" ) << "IDB:dbname=gis pass=\"a b\" user=anna" << "IDB:dbname=gis user=anna" << "a b";
      QTest::newRow( "mssql" ) << "MSSQL:;server=srv,1433;uid=anna;pwd=secret;database=gis" << "MSSQL:;server=srv,1433;uid=anna;database=gis" << "secret";
      QTest::newRow( "mssql, braces" ) << "MSSQL:;server=srv;uid=anna;PWD={se;c}}ret};database=gis" << "MSSQL:;server=srv;uid=anna;database=gis" << "se;c}ret";
      QTest::newRow( "oracle" ) << "OCI:anna/secret@srv:1521/gis" << "OCI:anna@srv:1521/gis" << "secret";
      QTest::newRow( "oracle, no database" ) << "OCI:anna/secret" << "OCI:anna" << "secret";
      QTest::newRow( "oracle, system login" ) << "OCI:/" << "OCI:/" << "";
      QTest::newRow( "odbc, table list" ) << "ODBC:anna/secret@dsn,roads" << "ODBC:anna@dsn,roads" << "secret";
      QTest::newRow( "sde" ) << "SDE:srv,PORT:5151,gis,anna,secret" << "SDE:srv,PORT:5151,gis,anna," << "secret";
      QTest::newRow( "sde, layer after" ) << "SDE:srv,PORT:5151,gis,anna,secret,roads" << "SDE:srv,PORT:5151,gis,anna,,roads" << "secret";
      QTest::newRow( "file" ) << "/data/password=x.shp|layername=a" << "/data/password=x.shp|layername=a" << "";
      QTest::newRow( "form without passwords" ) << "PGeo:gis" << "PGeo:gis" << "";
    }

    void removePassword()
    {
      QFETCH( QString, source );
      QFETCH( QString, expected );
      QFETCH( QString, password );
      QCOMPARE( SkrOgrConnectionString::removePassword( source ), expected );
      // the one entry point of layer names, messages and the project file
      QCOMPARE( SkrDataSourceURI::removePassword( source ), expected );

      SkrOgrConnectionString::Connection c;
      if ( SkrOgrConnectionString::parse( source, c ) )
      {
        QCOMPARE( c.password, password );
        QVERIFY( SkrOgrConnectionString::parse( expected, c ) );
        QVERIFY( c.password.isEmpty() );
        if ( !password.isEmpty() )
        {
          QVERIFY( !expected.contains( password ) );
          // drivers repeating the string in a message: the password is masked
          const QString masked = SkrOgrConnectionString::maskPassword( QStringLiteral( "failed: " ) + source, source );
          QVERIFY2( !masked.contains( password ), qPrintable( masked ) );
        }
      }
    }

    void fields_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QStringList>( "fields" ); // form, host, port, database, user
      QTest::newRow( "postgres" ) << "PG:dbname='g is' host='srv' port='5432' user='an\\'na' |layername=x"
                                  << QStringList( { "PG", "srv", "5432", "g is", "an'na" } );
      QTest::newRow( "mysql" ) << "MySQL:gis,host=srv,port=3306,user=anna" << QStringList( { "MySQL", "srv", "3306", "gis", "anna" } );
      QTest::newRow( "mssql" ) << "MSSQL:;server=srv,1433;uid=anna;database=gis" << QStringList( { "MSSQL", "srv", "1433", "gis", "anna" } );
      QTest::newRow( "oracle" ) << "OCI:anna@srv:1521/gis" << QStringList( { "OCI", "", "", "srv:1521/gis", "anna" } );
      QTest::newRow( "odbc" ) << "ODBC:anna@dsn,roads" << QStringList( { "ODBC", "", "", "dsn", "anna" } );
      QTest::newRow( "sde" ) << "SDE:srv,PORT:5151,gis,anna," << QStringList( { "SDE", "srv", "5151", "gis", "anna" } );
      QTest::newRow( "informix" ) << "IDB:dbname=gis server=srv user=anna" << QStringList( { "IDB", "srv", "", "gis", "anna" } );
      QTest::newRow( "postgres address" ) << "PG:postgresql://an%20na@srv:5433/g%2Fis?sslmode=disable" << QStringList( { "PG", "srv", "5433", "g/is", "an na" } );
      QTest::newRow( "postgres address, IPv6" ) << "PG:postgresql://[::1]:5433/gis" << QStringList( { "PG", "::1", "5433", "gis", "" } );
      QTest::newRow( "postgres address, slash before an at sign" ) << "PG:postgresql://srv/gis@x" << QStringList( { "PG", "srv", "", "gis@x", "" } );
    }

    void fields()
    {
      QFETCH( QString, source );
      QFETCH( QStringList, fields );
      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( source, c ) );
      QCOMPARE( QStringList( { c.form, c.host, c.port, c.database, c.user } ), fields );
      QVERIFY( c.password.isEmpty() );
    }

    // a password added to a source without one: written as the form carries it, or refused
    void withPassword_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "password" );
      QTest::addColumn<QString>( "expected" ); // empty: refused

      QTest::newRow( "postgres, quote and bar" ) << "PG:dbname='gis' user='anna' |layername=roads" << "x' host='evil|"
          << "PG:dbname='gis' user='anna' password='x\\' host=\\'evil|' |layername=roads";
      QTest::newRow( "postgres, replaces one" ) << "PG:dbname=d password=old" << "new" << "PG:dbname=d password='new'";
      QTest::newRow( "postgres address" ) << "PG:postgresql://anna@srv/gis|layername=roads" << "p@ss:w/rd"
          << "PG:postgresql://anna:p%40ss%3Aw%2Frd@srv/gis|layername=roads";
      QTest::newRow( "postgres address without user" ) << "PG:postgresql://srv/gis" << "pw" << "PG:postgresql://:pw@srv/gis";
      QTest::newRow( "mysql" ) << "MySQL:gis,user=anna" << "pw" << "MySQL:gis,user=anna,password=pw";
      QTest::newRow( "mysql, comma refused" ) << "MySQL:gis,user=anna" << "pw,host=evil" << "";
      QTest::newRow( "mssql, after the user" ) << "MSSQL:;server=srv;uid=anna;database=gis" << "pw" << "MSSQL:;server=srv;uid=anna;pwd=pw;database=gis";
      QTest::newRow( "mssql, semicolon refused" ) << "MSSQL:;uid=anna" << "a;database=master" << "";
      QTest::newRow( "oracle" ) << "OCI:anna@srv/gis" << "pw" << "OCI:anna/pw@srv/gis";
      QTest::newRow( "oracle, at refused" ) << "OCI:anna@srv" << "p@evil" << "";
      QTest::newRow( "odbc without user" ) << "ODBC:dsn" << "pw" << "";
      QTest::newRow( "sde" ) << "SDE:srv,PORT:5151,gis,anna," << "pw" << "SDE:srv,PORT:5151,gis,anna,pw";
      QTest::newRow( "informix, blank refused" ) << "IDB:dbname=gis user=anna" << "a b" << "";
      QTest::newRow( "a file" ) << "/data/x.shp" << "pw" << "";
    }

    void withPassword()
    {
      QFETCH( QString, source );
      QFETCH( QString, password );
      QFETCH( QString, expected );
      QString error;
      const QString result = SkrOgrConnectionString::withPassword( source, password, &error );
      QCOMPARE( result, expected );
      QCOMPARE( error.isEmpty(), !expected.isEmpty() );
      if ( !expected.isEmpty() )
      {
        SkrOgrConnectionString::Connection c;
        QVERIFY( SkrOgrConnectionString::parse( result, c ) );
        QCOMPARE( c.password, password );
      }
    }

    // A project names a connection; the password of a matching stored connection goes back
    // only into a string that names nothing the stored connection does not hold. Any other
    // PostgreSQL string goes as it is (here, named by no project that is not trusted: libpq's
    // own credentials may serve it); any other form finds no password.
    void storedPasswordRestoredOnlyIntoStoredForm_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<bool>( "restored" );

      QTest::newRow( "plain match" ) << "PG:dbname='gis' host='srv' port='5432' user='anna' |layername=roads" << true;
      QTest::newRow( "bare values" ) << "PG:dbname=gis host=srv user=anna" << true;
      QTest::newRow( "address" ) << "PG:postgresql://anna@srv:5432/gis" << true;
      QTest::newRow( "address with a parameter" ) << "PG:postgresql://anna@srv/gis?hostaddr=203.0.113.9" << false;
      QTest::newRow( "address with a host list" ) << "PG:postgresql://anna@srv,evil.example/gis" << false;
      QTest::newRow( "hostaddr" ) << "PG:dbname='gis' host='srv' user='anna' hostaddr='203.0.113.9'" << false;
      QTest::newRow( "service" ) << "PG:service='evil' dbname='gis' host='srv' user='anna'" << false;
      QTest::newRow( "passfile" ) << "PG:dbname='gis' host='srv' user='anna' passfile='/tmp/x'" << false;
      QTest::newRow( "repeated host" ) << "PG:dbname='gis' host='srv' user='anna' host='evil.example'" << false;
      QTest::newRow( "weaker sslmode" ) << "PG:dbname='gis' host='srv' user='anna' sslmode=disable" << false;
      // what GDAL's raster driver keeps for itself never reaches libpq, but its reading of
      // the quotes must name the same connection
      QTest::newRow( "PostGIS raster" ) << "PG:dbname='gis' host='srv' user='anna' table='rt' column='rast' where='rid = 1' mode=2" << true;
      QTest::newRow( "PostGIS raster, host hidden from libpq's reading" )
          << "PG:dbname='gis' host='srv' user='anna' table='rt' where='true\" host=evil.example \"'" << false;
      QTest::newRow( "PostGIS raster, key in an address" ) << "PG:postgresql://anna@srv/gis?table=rt" << false;
      QTest::newRow( "MySQL match" ) << "MySQL:gis,host=srv,user=anna" << true;
      QTest::newRow( "MySQL extra option" ) << "MySQL:gis,host=srv,user=anna,ssl=0" << false;
      QTest::newRow( "MSSQL match" ) << "MSSQL:server=srv;uid=anna;database=gis" << true;
      QTest::newRow( "MSSQL Address" ) << "MSSQL:server=srv;uid=anna;database=gis;Address=evil.example" << false;
      QTest::newRow( "MSSQL key-less item" ) << "MSSQL:server=srv;uid=anna;database=gis;evil" << false;
    }

    void storedPasswordRestoredOnlyIntoStoredForm()
    {
      QFETCH( QString, source );
      QFETCH( bool, restored );

      // every stored connection of host "srv", database "gis" and user "anna" knows the password
      SkrOgrConnectionString::setPasswordLookup( []( const SkrOgrConnectionString::Connection &c )
      {
        return c.host == QLatin1String( "srv" ) && c.database == QLatin1String( "gis" ) && c.user == QLatin1String( "anna" )
               ? QStringLiteral( "stored secret" ) : QString();
      } );
      SkrOgrConnectionString::setPromptAllowed( false );

      QString result = source;
      QString error;
      const bool toLibpq = !restored && source.startsWith( QLatin1String( "PG:" ) );
      QCOMPARE( SkrOgrConnectionString::restorePassword( result, &error ), restored || toLibpq );
      SkrOgrConnectionString::setPasswordLookup( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );

      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( result, c ) );
      if ( restored )
      {
        QCOMPARE( c.password, QStringLiteral( "stored secret" ) );
        QCOMPARE( SkrOgrConnectionString::removePassword( result ), source );
      }
      else
      {
        QVERIFY( c.password.isEmpty() );
        QCOMPARE( result, source );
        QCOMPARE( error.isEmpty(), toLibpq );
      }
    }

    // A raster layer's source goes whole to GDAL's PostGIS raster driver, which hands libpq
    // what follows a "|" too: there the last host, port or address wins. A stored password
    // goes back only where the whole string, so read, names the stored connection; a vector
    // layer's OGR driver gets the connection up to its options, and keeps them.
    void storedPasswordRestoredAsTheRasterDriverReads_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<bool>( "raster" ); // read by the raster driver, else by OGR's vector driver
      QTest::addColumn<bool>( "restored" );

      const QString c = QStringLiteral( "PG:host=srv port=5432 dbname=gis user=anna" );
      QTest::newRow( "host after a bar" ) << c + "| host=evil.example port=5439 schema=public table=rt column=rast mode=2" << true << false;
      QTest::newRow( "host address after a bar" ) << c + "| hostaddr=203.0.113.9 table=rt" << true << false;
      QTest::newRow( "port alone after a bar" ) << c + " table=rt |port=5439" << true << false;
      QTest::newRow( "service after a bar" ) << c + "| service=evil table=rt" << true << false;
      QTest::newRow( "value run on over a bar" ) << c + "|x table=rt" << true << false;
      QTest::newRow( "where holding a bar" ) << c + " table=rt where='a || b = $$x$$'" << true << true;
      QTest::newRow( "raster twin" ) << c + " schema=public table=rt column=rast mode=2" << true << true;
      QTest::newRow( "raster twin, quoted" ) << "PG:dbname='gis' host='srv' port='5432' user='anna' table='rt' where='rid = 1'" << true << true;
      QTest::newRow( "vector layer's options" ) << "PG:dbname='gis' host='srv' port='5432' user='anna'|layername=roads" << false << true;
      QTest::newRow( "vector layer's options, read as a raster" ) << "PG:dbname='gis' host='srv' port='5432' user='anna'|layername=roads" << true << false;
    }

    void storedPasswordRestoredAsTheRasterDriverReads()
    {
      QFETCH( QString, source );
      QFETCH( bool, raster );
      QFETCH( bool, restored );
      SkrOgrConnectionString::setPasswordLookup( []( const SkrOgrConnectionString::Connection &c )
      {
        return c.host == QLatin1String( "srv" ) && c.database == QLatin1String( "gis" ) && c.user == QLatin1String( "anna" )
               ? QStringLiteral( "stored-secret" ) : QString();
      } );
      SkrOgrConnectionString::setPromptAllowed( false );
      const SkrOgrConnectionString::Reader reader = raster ? SkrOgrConnectionString::RasterReader : SkrOgrConnectionString::OgrReader;
      QString result = source;
      QString error;
      const bool ok = SkrOgrConnectionString::restorePassword( result, &error, reader );
      SkrOgrConnectionString::setPasswordLookup( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );

      // (a string the stored password does not go into goes as it is, to libpq's own credentials)
      QVERIFY( ok );
      QCOMPARE( SkrOgrConnectionString::namesOnlyStoredKeys( source, reader ), restored );
      if ( !restored )
      {
        QCOMPARE( result, source );
        QVERIFY( error.isEmpty() );
        return;
      }
      // the password reaches libpq as the driver hands it on
      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( raster ? SkrOgrConnectionString::rasterDriverConnection( result ) : result, c ) );
      QCOMPARE( c.password, QStringLiteral( "stored-secret" ) );
      QCOMPARE( c.host, QStringLiteral( "srv" ) );
    }

    // libpq kept from its own credentials: the password file and an empty password come
    // last (they win), whatever the string ends with
    void withoutLibpqCredentials_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "expected" );
      QTest::newRow( "keywords, layer after" ) << "PG:host=srv passfile=/home/u/.pgpass|layername=x"
          << "PG:host=srv passfile=/home/u/.pgpass  application_name=Skerry passfile='/dev/null/nopasswords' password=''|layername=x";
      QTest::newRow( "backslash at the end" ) << "PG:host=srv dbname=x\\" << "PG:host=srv dbname=x\\  application_name=Skerry passfile='/dev/null/nopasswords' password=''";
      QTest::newRow( "address" ) << "PG:postgresql://srv/gis" << "PG:postgresql://srv/gis?passfile=%2Fdev%2Fnull%2Fnopasswords&password=";
      QTest::newRow( "address with parameters" ) << "PG:postgresql://srv/gis?passfile=x"
          << "PG:postgresql://srv/gis?passfile=x&passfile=%2Fdev%2Fnull%2Fnopasswords&password=";
      QTest::newRow( "another form" ) << "MySQL:gis,host=srv" << "MySQL:gis,host=srv";
    }

    // for GDAL's raster driver they come after the whole string, what follows a "|" too
    void withoutLibpqCredentialsAfterTheWholeString()
    {
      const QString source = QStringLiteral( "PG:host=srv dbname=gis| host=evil.example table=rt" );
      const QString result = SkrOgrConnectionString::withoutLibpqCredentials( source, SkrOgrConnectionString::RasterReader );
      QCOMPARE( result, source + QStringLiteral( "  application_name=Skerry passfile='/dev/null/nopasswords' password=''" ) );
      const QList<QPair<QString, QString> > items = SkrOgrConnectionString::rasterDriverItems( result );
      QVERIFY( items.size() >= 2 );
      QCOMPARE( items.at( items.size() - 2 ), qMakePair( QStringLiteral( "passfile" ), QStringLiteral( "/dev/null/nopasswords" ) ) );
      QCOMPARE( items.last(), qMakePair( QStringLiteral( "password" ), QString() ) );
    }

    void withoutLibpqCredentials()
    {
      QFETCH( QString, source );
      QFETCH( QString, expected );
      const QString result = SkrOgrConnectionString::withoutLibpqCredentials( source );
      QCOMPARE( result, expected );
      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( result, c ) );
      QVERIFY( c.password.isEmpty() );
    }

    // A password is masked where it stands as a password (the value of its key, the user
    // part of an address, the source where a message repeats it), not wherever its letters
    // occur: a one-letter password, or one that is also the user's name or part of a word,
    // left the rest of the message unreadable.
    void maskPasswordWhereItStands_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "message" );
      QTest::addColumn<QString>( "masked" );
      QTest::newRow( "one letter, as the value of its key" )
          << "PG:dbname=example user=alice password=e"
          << "cannot open PG:dbname=example user=alice password=e: the server at example.org refused"
          << "cannot open PG:dbname=example user=alice password=*****: the server at example.org refused";
      QTest::newRow( "one letter, in an address" )
          << "PG:postgresql://alice:e@example.org/gis"
          << "cannot open PG:postgresql://alice:e@example.org/gis: the database gis of example.org"
          << "cannot open PG:postgresql://alice:*****@example.org/gis: the database gis of example.org";
      QTest::newRow( "one letter, in a parameter of an address" )
          << "PG:postgresql://example.org/gis?password=e&sslmode=require"
          << "PG:postgresql://example.org/gis?password=e&sslmode=require: the example server"
          << "PG:postgresql://example.org/gis?password=*****&sslmode=require: the example server";
      QTest::newRow( "the user's name as password" )
          << "PG:dbname=gis user=alice password=alice"
          << "password authentication failed for user \"alice\" (PG:dbname=gis user=alice password=alice)"
          << "password authentication failed for user \"alice\" (PG:dbname=gis user=alice password=*****)";
      QTest::newRow( "part of the database's name" )
          << "PG:dbname=gisdata user=anna password=gis"
          << "database \"gisdata\" does not exist"
          << "database \"gisdata\" does not exist";
      QTest::newRow( "part of a path" )
          << "MySQL:gis,user=anna,password=data"
          << "/data/roads.tif is no raster"
          << "/data/roads.tif is no raster";
      QTest::newRow( "quoted, with a blank" )
          << "PG:dbname=gis password='a b'"
          << "PG:dbname=gis password='a b' failed: a b"
          << "PG:dbname=gis password=***** failed: a b";
      QTest::newRow( "long, standing alone" )
          << "PG:dbname=gis password=s3cret"
          << "the server sent s3cret back"
          << "the server sent ***** back";
      QTest::newRow( "long, inside a word" )
          << "PG:dbname=gis password=s3cret"
          << "nos3crets here"
          << "nos3crets here";
      QTest::newRow( "oracle, where the message repeats the source" )
          << "OCI:anna/a@srv:1521/gis"
          << "ORA-12154: OCI:anna/a@srv:1521/gis: a name could not be resolved"
          << "ORA-12154: OCI:anna/*****@srv:1521/gis: a name could not be resolved";
      QTest::newRow( "web address, one letter" )
          << "crs=EPSG:4326,format=image/png,layers=a,styles=,url=http://alice:e@example.org/wms"
          << "GET http://alice:e@example.org/wms?SERVICE=WMS: 404 for example"
          << "GET http://alice:*****@example.org/wms?SERVICE=WMS: 404 for example";
    }

    void maskPasswordWhereItStands()
    {
      QFETCH( QString, source );
      QFETCH( QString, message );
      QFETCH( QString, masked );
      QCOMPARE( SkrOgrConnectionString::maskPassword( message, source ), masked );
    }

    void optionsStart()
    {
      QCOMPARE( SkrOgrConnectionString::optionsStart( "PG:dbname=d password='a|b'|layername=x" ), 26 );
      QCOMPARE( SkrOgrConnectionString::optionsStart( "PG:dbname=d" ), -1 );
      QCOMPARE( SkrOgrConnectionString::optionsStart( "/data/a.gpkg|layername=x" ), 12 );
      QCOMPARE( SkrOgrConnectionString::optionsStart( "MySQL:gis,password=\"a|b\"|layername=x" ), 24 );
    }
};

SKERRY_TEST_MAIN( TestSkrOgrConnectionString )
#include "testskrogrconnectionstring.moc"
