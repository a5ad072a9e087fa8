/*
 * Qt tests that pin the exact text createDatabaseURI() builds for a database type, and what
 * happens to values that contain that text's own separators. Apart from protocols(), the tests
 * take their rows from the function of the same name ending in _data. PostgreSQL strings are read
 * back by parsePg(), which shares no code with the builder, so quoting is judged by what a reader
 * would understand. Forms without quoting must give an empty string and an error instead. The
 * round trip then hands built strings to the code that removes, restores and parses passwords.
 */
#include "skrtestutils.h"

#include "skrdatasourceuri.h"
#include "skrogrconnectionstring.h"
#include "skrogrhelperfunctions.h"

#include <QMap>

// OGR connection strings: the driver forms, and values that must not change what a string means.
class TestSkrOgrSourceStrings : public QObject
{
    Q_OBJECT

  private:
    /**
     * Reads a libpq connection string as libpq does: blank-separated key=value pairs, values
     * in single quotes with backslash escapes or bare up to the next blank.
     */
    static QMap<QString, QString> parsePg( const QString &conninfo, bool &ok )
    {
      // Three things turn ok false: a key without '=', a quoted value that is not closed, and a
      // repeated key. The first two return at once with the pairs read so far; a repeated key lets
      // the reading go on.
      QMap<QString, QString> result;
      ok = true;
      int i = 0;
      const int n = conninfo.size();
      while ( i < n )
      {
        while ( i < n && conninfo[i].isSpace() )
          ++i;
        if ( i >= n )
          break;
        const int eq = conninfo.indexOf( '=', i );
        if ( eq < 0 )
        {
          ok = false;
          return result;
        }
        // Trimming allows blanks between the key and '='. A blank right after '=' gives an empty
        // bare value, and text that directly follows a closing quote starts the next key.
        const QString key = conninfo.mid( i, eq - i ).trimmed();
        i = eq + 1;
        QString value;
        if ( i < n && conninfo[i] == '\'' )
        {
          ++i;
          bool closed = false;
          while ( i < n )
          {
            // A backslash takes the next character literally, so \' adds a quote instead of ending
            // the value. As the very last character it is added itself, and the value then counts
            // as not closed.
            if ( conninfo[i] == '\\' && i + 1 < n )
            {
              value += conninfo[i + 1];
              i += 2;
              continue;
            }
            if ( conninfo[i] == '\'' )
            {
              closed = true;
              ++i;
              break;
            }
            value += conninfo[i++];
          }
          if ( !closed )
          {
            ok = false;
            return result;
          }
        }
        else
        {
          // Backslashes mean nothing special in this branch. The value ends at the first blank, so
          // an unquoted x host=evil would give the value x and then a further key, host.
          while ( i < n && !conninfo[i].isSpace() )
            value += conninfo[i++];
        }
        // Example: the password x' host='evil, written without escapes, gives password='x'
        // host='evil'. The host was read earlier, so ok turns false here; insert() then keeps the
        // later value.
        if ( result.contains( key ) )
          ok = false; // a second value for a key: the string was bent
        result.insert( key, value );
      }
      return result;
    }

  private slots:
    void driverForms_data()
    {
      QTest::addColumn<QString>( "type" );
      QTest::addColumn<QStringList>( "fields" ); // host, database, port, user, password
      QTest::addColumn<QString>( "expected" );

      // The five values differ, so two swapped fields show up in the expected text. A form takes
      // only the fields it has room for: PGeo uses the database alone, while Ingres and ODBC leave
      // out host and port.
      const QStringList all { "srv", "gis", "5432", "anna", "secret" };
      QTest::newRow( "personal geodatabase" ) << "ESRI Personal GeoDatabase" << all << "PGeo:gis";
      QTest::newRow( "sde" ) << "ESRI ArcSDE" << all << "SDE:srv,PORT:5432,gis,anna,secret";
      // This form goes by position, so empty parts keep their commas. Only the port has a default,
      // 5151.
      QTest::newRow( "sde, default port, nothing else" ) << "ESRI ArcSDE" << QStringList( { "", "", "", "", "" } ) << "SDE:,PORT:5151,,,";
      QTest::newRow( "informix" ) << "Informix DataBlade" << all << "IDB:dbname=gis server=srv user=anna pass=secret";
      // A password without a user is dropped. The MySQL, MSSQL, Oracle, ODBC and PostgreSQL rows
      // with a password but no user expect the same.
      QTest::newRow( "informix, password without user" ) << "Informix DataBlade" << QStringList( { "", "gis", "", "", "secret" } ) << "IDB:dbname=gis";
      QTest::newRow( "ingres" ) << "Ingres" << all << "@driver=ingres,dbname=gis,userid=anna,password=secret";
      QTest::newRow( "mysql" ) << "MySQL" << all << "MySQL:gis,host=srv,port=5432,user=anna,password=secret";
      // The port depends on the host: without a host, 3306 is left out. PostgreSQL's row with port
      // 5432 and no host follows the same rule.
      QTest::newRow( "mysql, port without host" ) << "MySQL" << QStringList( { "", "gis", "3306", "", "pw" } ) << "MySQL:gis";
      QTest::newRow( "mssql" ) << "MSSQL" << all << "MSSQL:;server=srv,5432;uid=anna;pwd=secret;database=gis";
      // An empty user selects trusted_connection=yes in place of uid and pwd, and the empty host
      // removes the server part.
      QTest::newRow( "mssql, trusted" ) << "MSSQL" << QStringList( { "", "gis", "", "", "pw" } ) << "MSSQL:;trusted_connection=yes;database=gis";
      QTest::newRow( "oracle" ) << "Oracle Spatial" << all << "OCI:anna/secret@srv:5432/gis";
      // The lone slash appears when user and password are both empty; a password by itself, two
      // rows down, gives no slash. Without a host, the database follows the @ directly.
      QTest::newRow( "oracle, nothing" ) << "Oracle Spatial" << QStringList( { "", "", "", "", "" } ) << "OCI:/";
      QTest::newRow( "oracle, user only, database only" ) << "Oracle Spatial" << QStringList( { "", "gis", "", "anna", "" } ) << "OCI:anna@gis";
      QTest::newRow( "oracle, password only" ) << "Oracle Spatial" << QStringList( { "", "", "", "", "pw" } ) << "OCI:";
      QTest::newRow( "odbc" ) << "ODBC" << all << "ODBC:anna/secret@gis";
      QTest::newRow( "odbc, no password" ) << "ODBC" << QStringList( { "", "gis", "", "anna", "" } ) << "ODBC:anna@gis";
      QTest::newRow( "odbc, no user" ) << "ODBC" << QStringList( { "", "gis", "", "", "pw" } ) << "ODBC:gis";
      QTest::newRow( "ogdi" ) << "OGDI Vectors" << all << "";
      // The blank after each pair, the last one included, belongs to the expected text. dbname is
      // written even when it is empty, as the next row shows, while other empty keys are left out.
      QTest::newRow( "postgres" ) << "PostgreSQL" << all << "PG:dbname='gis' host='srv' port='5432' user='anna' password='secret' ";
      QTest::newRow( "postgres, empty" ) << "PostgreSQL" << QStringList( { "", "", "", "", "" } ) << "PG:dbname='' ";
      QTest::newRow( "postgres, port and password alone" ) << "PostgreSQL" << QStringList( { "", "gis", "5432", "", "pw" } ) << "PG:dbname='gis' ";
      QTest::newRow( "unknown type" ) << "Nonsense" << all << "";
      QTest::newRow( "type in other case" ) << "postgresql" << all << "";
    }

    void driverForms()
    {
      QFETCH( QString, type );
      QFETCH( QStringList, fields );
      QFETCH( QString, expected );
      QString error;
      QCOMPARE( createDatabaseURI( type, fields[0], fields[1], fields[2], fields[3], fields[4], &error ), expected );
      // Rows that expect an empty string, such as OGDI or an unknown type, must leave the error
      // empty too. That sets them apart from refused values, where the same empty result comes
      // with a reason.
      QVERIFY2( error.isEmpty(), qPrintable( error ) );
    }

    // values that would add or change keys in PostgreSQL's string are carried as they are
    void hostilePostgresValues_data()
    {
      QTest::addColumn<QString>( "value" );
      QTest::newRow( "quote" ) << "pa'ss";
      QTest::newRow( "quote then key" ) << "x' host='evil";
      QTest::newRow( "backslash" ) << "a\\b\\";
      // Escaping only the quote is not enough: a\' would become a\\', which reads as one backslash
      // followed by a closing quote, and user= would then start a new key.
      QTest::newRow( "backslash quote" ) << "a\\' user='root";
      QTest::newRow( "space and key" ) << "x host=evil";
      QTest::newRow( "comma semicolon at" ) << "a,b;c@d";
      QTest::newRow( "only a quote" ) << "'";
    }

    void hostilePostgresValues()
    {
      QFETCH( QString, value );
      // The 7 rows times 4 fields give 28 strings. This list has no port, so index 2 is the user
      // and 3 the password; the port is fixed because it must be a number.
      for ( int field = 0; field < 4; ++field )
      {
        QStringList v { "srv", "gis", "anna", "secret" };
        v[field] = value;
        QString error;
        const QString uri = createDatabaseURI( "PostgreSQL", v[0], v[1], "5432", v[2], v[3], &error );
        QVERIFY2( uri.startsWith( "PG:" ), qPrintable( error ) );
        bool ok = false;
        const QMap<QString, QString> parsed = parsePg( uri.mid( 3 ), ok );
        QVERIFY2( ok, qPrintable( uri ) );
        // QMap returns its keys sorted, hence the alphabetical order. Comparing the full list
        // catches an added key with a new name, which the check for repeated keys in parsePg()
        // would let pass.
        QCOMPARE( parsed.keys(), QStringList( { "dbname", "host", "password", "port", "user" } ) );
        QCOMPARE( parsed["host"], v[0] );
        QCOMPARE( parsed["dbname"], v[1] );
        QCOMPARE( parsed["user"], v[2] );
        QCOMPARE( parsed["password"], v[3] );
        QCOMPARE( parsed["port"], QString( "5432" ) );
      }
    }

    // forms without quoting refuse what they cannot carry: nothing is built, the reason is told
    void hostileValuesRefused_data()
    {
      QTest::addColumn<QString>( "type" );
      QTest::addColumn<int>( "field" ); // 0 host, 1 database, 2 port, 3 user, 4 password
      QTest::addColumn<QString>( "value" );
      // A comma separates the parts of this form, so the value would otherwise read as password=pw
      // followed by a second host part.
      QTest::newRow( "mysql comma in password" ) << "MySQL" << 4 << "pw,host=evil";
      QTest::newRow( "mysql comma in database" ) << "MySQL" << 1 << "gis,user=root";
      QTest::newRow( "mysql host= in user" ) << "MySQL" << 3 << "anna host=evil";
      QTest::newRow( "mssql semicolon" ) << "MSSQL" << 4 << "pw;database=master";
      // There is no semicolon in this one, so it could not end the pwd part, and it is refused all
      // the same.
      QTest::newRow( "mssql key in password" ) << "MSSQL" << 4 << "database=master";
      QTest::newRow( "mssql brace" ) << "MSSQL" << 3 << "{x}";
      QTest::newRow( "oracle at in password" ) << "Oracle Spatial" << 4 << "pw@evilhost";
      QTest::newRow( "oracle slash in user" ) << "Oracle Spatial" << 3 << "anna/x";
      QTest::newRow( "oracle space" ) << "Oracle Spatial" << 0 << "a b";
      QTest::newRow( "odbc at" ) << "ODBC" << 4 << "p@ss";
      QTest::newRow( "odbc colon in dsn" ) << "ODBC" << 1 << "dsn:table";
      QTest::newRow( "sde comma" ) << "ESRI ArcSDE" << 4 << "a,b";
      QTest::newRow( "informix space" ) << "Informix DataBlade" << 4 << "pw server=evil";
      QTest::newRow( "ingres comma" ) << "Ingres" << 3 << "anna,password=x";
      // Quoting does not help here: a line break is refused even in the form that can quote.
      QTest::newRow( "postgres line break" ) << "PostgreSQL" << 4 << "pw\nhost=evil";
      QTest::newRow( "port not a number" ) << "PostgreSQL" << 2 << "5432' host='evil";
      QTest::newRow( "mysql port not a number" ) << "MySQL" << 2 << "1,user=root";
    }

    void hostileValuesRefused()
    {
      QFETCH( QString, type );
      QFETCH( int, field );
      QFETCH( QString, value );
      QStringList v { "srv", "gis", "5432", "anna", "secret" };
      // The port is part of this list, so user and password sit at 3 and 4, one higher than in
      // hostilePostgresValues().
      v[field] = value;
      QString error;
      // A null QString equals an empty one in this comparison, so it asks for no text and does not
      // insist on a null string.
      QCOMPARE( createDatabaseURI( type, v[0], v[1], v[2], v[3], v[4], &error ), QString() );
      QVERIFY( !error.isEmpty() );
    }

    // what the connection dialog builds loses its password whole and gets it back the same
    void passwordRoundTrip_data()
    {
      QTest::addColumn<QString>( "type" );
      QTest::addColumn<QStringList>( "fields" ); // host, database, port, user, password
      // The blank in this password goes only to types that can carry it. Informix, for one, gets
      // plain, because a blank is among its refused values above.
      const QStringList all { "srv", "gis", "5432", "anna", "se cret" };
      const QStringList plain { "srv", "gis", "5432", "anna", "secret" };
      QTest::newRow( "sde" ) << "ESRI ArcSDE" << plain;
      QTest::newRow( "informix" ) << "Informix DataBlade" << plain;
      QTest::newRow( "ingres" ) << "Ingres" << all;
      QTest::newRow( "mysql" ) << "MySQL" << all;
      QTest::newRow( "mssql" ) << "MSSQL" << all;
      QTest::newRow( "oracle" ) << "Oracle Spatial" << plain;
      QTest::newRow( "oracle, no host" ) << "Oracle Spatial" << QStringList( { "", "gis", "", "anna", "secret" } );
      QTest::newRow( "odbc" ) << "ODBC" << plain;
      QTest::newRow( "postgres" ) << "PostgreSQL" << all;
      // The end of this password can be found only by honouring the escapes. The next row hides
      // password=' inside the user, so a plain search for that key would cut at the wrong place.
      QTest::newRow( "postgres, hostile password" ) << "PostgreSQL" << QStringList( { "srv", "gis", "", "anna", "x' host='evil\\' |a" } );
      QTest::newRow( "postgres, hostile user" ) << "PostgreSQL" << QStringList( { "srv", "gis", "", "a' password='b", "pw" } );
    }

    void passwordRoundTrip()
    {
      QFETCH( QString, type );
      QFETCH( QStringList, fields );
      const QString uri = createDatabaseURI( type, fields[0], fields[1], fields[2], fields[3], fields[4] );
      QVERIFY( !uri.isEmpty() );
      const QString without = createDatabaseURI( type, fields[0], fields[1], fields[2], fields[3], QString() );
      // Both directions must match to the character. In MSSQL the pwd part stands between uid and
      // database, so withPassword() has to put it back there; adding it at the end would fail.
      QCOMPARE( SkrDataSourceURI::removePassword( uri ), without );
      QCOMPARE( SkrOgrConnectionString::withPassword( without, fields[4] ), uri );

      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( uri, c ) );
      QCOMPARE( c.password, fields[4] );
      QCOMPARE( c.user, fields[3] );
      // For Oracle and ODBC only user and password are compared; what the parse puts into database
      // is left open.
      if ( type != QLatin1String( "Oracle Spatial" ) && type != QLatin1String( "ODBC" ) )
        QCOMPARE( c.database, fields[1] );
    }

    void protocols()
    {
      // A GeoJSON URI passes through unchanged, while CouchDB gives an empty string even though a
      // URI was supplied.
      QCOMPARE( createProtocolURI( "GeoJSON", "/data/x.geojson" ), QString( "/data/x.geojson" ) );
      QCOMPARE( createProtocolURI( "GeoJSON", "" ), QString() );
      QCOMPARE( createProtocolURI( "CouchDB", "http://localhost:5984" ), QString() );
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a .cpp file
// needs its meta-object code compiled in that same source.
SKERRY_TEST_MAIN( TestSkrOgrSourceStrings )
#include "testskrogrsourcestrings.moc"
