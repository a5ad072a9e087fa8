/*
 * Qt tests that work the open dialog and the connection editor through their child widgets and
 * check what reaches QSettings, the list of sources and the message boxes. Stored connections are
 * the shared state: SkrOgrConnections keeps them in groups by type and name, and the dialogs read
 * them from there, so a test stores them before it creates a dialog. Modal windows would block
 * accept(), so a SkrModalCloser has to exist before the call; it answers them and records their
 * titles and texts. Several tests also follow a password to show where it may and may not end up.
 */
#include "skrtestutils.h"

#include "skrnewogrconnection.h"
#include "skrogrhelperfunctions.h"
#include "skrogrconnections.h"
#include "skropenvectorlayerdialog.h"

#include <QMessageBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

// The open-vector-layer dialog, the stored OGR connections and the connection editor.
class TestSkrOpenVectorLayerDialog : public QObject
{
    Q_OBJECT

  private:
    // The lookup needs both the object name and the class to match. A miss ends the whole test
    // program through qFatal() with the name in the message, so callers can use the result without
    // a null check.
    template<class T> static T *child( QObject &dialog, const char *name )
    {
      T *w = dialog.findChild<T *>( QLatin1String( name ) );
      if ( !w )
        qFatal( "no child %s", name );
      return w;
    }

    // Removes every top-level group of the default QSettings, so window geometry and /UI/encoding
    // go along with the connections. childGroups() returns a list of its own, which makes it
    // possible to remove groups inside the loop.
    static void clearConnections()
    {
      QSettings settings;
      for ( const QString &g : settings.childGroups() )
        settings.remove( g );
    }

    // Database gis and port 5432 are fixed here and come back in the strings that accept_data()
    // expects. No password is set, which is what makes the dialog ask for one where the type calls
    // for it.
    static void storePlain( const QString &type, const QString &name, const QString &host, const QString &user )
    {
      SkrOgrConnections::Connection c;
      c.host = host;
      c.database = QStringLiteral( "gis" );
      c.port = QStringLiteral( "5432" );
      c.user = user;
      SkrOgrConnections::write( type, name, c );
    }

  private slots:
    // Qt Test calls init() before each test function and each data row, so no test can rely on
    // connections another one stored.
    void init()
    {
      clearConnections();
    }

    // the settings layout: six values, never a password in them
    void storedConnectionsRoundTrip()
    {
      SkrOgrConnections::Connection c;
      c.host = "db.example";
      c.database = "gis";
      c.port = "5433";
      c.user = "anna";
      c.password = "s3cret";
      c.savePassword = false;
      // Writing succeeds although a password was given, because savePassword is false and so
      // leaving it out is what was asked for.
      QVERIFY( SkrOgrConnections::write( "ESRI ArcSDE", "main", c ) );

      QSettings settings;
      QCOMPARE( settings.value( "/ESRI ArcSDE/connections/main/host" ).toString(), QString( "db.example" ) );
      QCOMPARE( settings.value( "/ESRI ArcSDE/connections/main/username" ).toString(), QString( "anna" ) );
      // toString() gives an empty string for a missing key too, so this holds whether the key is
      // absent or empty.
      QCOMPARE( settings.value( "/ESRI ArcSDE/connections/main/password" ).toString(), QString() );
      QCOMPARE( settings.value( "/ESRI ArcSDE/connections/main/save" ).toString(), QString( "false" ) );

      const SkrOgrConnections::Connection back = SkrOgrConnections::read( "ESRI ArcSDE", "main" );
      QCOMPARE( QStringList( { back.host, back.database, back.port, back.user, back.password } ),
                QStringList( { "db.example", "gis", "5433", "anna", "" } ) );
      QVERIFY( !back.savePassword );

      // "selected" beside the connections is no connection
      SkrOgrConnections::setSelected( "ESRI ArcSDE", "main" );
      QCOMPARE( SkrOgrConnections::connectionNames( "ESRI ArcSDE" ), QStringList( { "main" } ) );

      // a connection exists by its host key alone
      settings.setValue( "/MySQL/connections/empty host/host", QString() );
      settings.setValue( "/MySQL/connections/no host/database", "x" );
      // The empty host text still counts, because the presence of the key decides; a database key
      // alone does not make a connection.
      QVERIFY( SkrOgrConnections::exists( "MySQL", "empty host" ) );
      QVERIFY( !SkrOgrConnections::exists( "MySQL", "no host" ) );

      SkrOgrConnections::remove( "ESRI ArcSDE", "main" );
      QVERIFY( SkrOgrConnections::connectionNames( "ESRI ArcSDE" ).isEmpty() );
      QVERIFY( !settings.contains( "/ESRI ArcSDE/connections/main/host" ) );
    }

    // Settings written before passwords went to the secret store hold it in "password" with
    // "save" "true": a project's connection string gets it, and where no store takes it, it
    // stays there, an edit of the connection included; a new password does not go there.
    void passwordOfEarlierSettings()
    {
      QString error;
      // Probes for a working secret store. What follows holds only without one, so if the probe is
      // accepted it is deleted again and the test is skipped.
      if ( SkrOgrConnections::storeSecret( "probe/probe", "x", error ) )
      {
        SkrOgrConnections::deleteSecret( "probe/probe" );
        QSKIP( "a secret store is reachable here" );
      }
      QSettings settings;
      // The keys are set directly, since write() would not put a new password into the settings.
      const QString group = "/MySQL/connections/old";
      settings.setValue( group + "/host", "db.example" );
      settings.setValue( group + "/database", "gis" );
      settings.setValue( group + "/port", "" );
      settings.setValue( group + "/username", "bob" );
      settings.setValue( group + "/password", "old-pw" );
      settings.setValue( group + "/save", "true" );

      // The wanted string names no port and the stored port is empty; database, host and user
      // agree, so the stored password is found.
      SkrOgrConnectionString::Connection wanted;
      QVERIFY( SkrOgrConnectionString::parse( "MySQL:gis,host=db.example,user=bob", wanted ) );
      QCOMPARE( storedOgrPassword( wanted ), QString( "old-pw" ) );

      SkrOgrConnections::Connection c = SkrOgrConnections::read( "MySQL", "old" );
      QCOMPARE( c.password, QString( "old-pw" ) );
      QVERIFY( c.savePassword );
      // Only the port changes while the password stays as it was read, so write() has nothing new
      // to keep secret: it succeeds, gives no message and leaves the old password in place.
      c.port = "3307";
      QString message;
      QVERIFY( SkrOgrConnections::write( "MySQL", "old", c, &message ) );
      QVERIFY2( message.isEmpty(), qPrintable( message ) );
      QCOMPARE( settings.value( group + "/password" ).toString(), QString( "old-pw" ) );
      QCOMPARE( settings.value( group + "/save" ).toString(), QString( "true" ) );
      QCOMPARE( settings.value( group + "/port" ).toString(), QString( "3307" ) );

      c.password = "new-pw";
      // A false result does not mean that the settings are untouched: the old password is cleared
      // and save becomes false, so the outdated password is not offered again.
      QVERIFY( !SkrOgrConnections::write( "MySQL", "old", c, &message ) );
      QVERIFY( message.contains( "not stored" ) );
      QCOMPARE( settings.value( group + "/password" ).toString(), QString() );
      QCOMPARE( settings.value( group + "/save" ).toString(), QString( "false" ) );
    }

    // asked to keep a password with no secret store reachable: not stored, and the user is told
    void passwordWithoutSecretStore()
    {
      QString error;
      // The same probe as in passwordOfEarlierSettings(): with a reachable store the password
      // would be kept and the failure expected below would not occur.
      if ( SkrOgrConnections::storeSecret( "probe/probe", "x", error ) )
      {
        SkrOgrConnections::deleteSecret( "probe/probe" );
        QSKIP( "a secret store is reachable here" );
      }
      SkrOgrConnections::Connection c;
      c.host = "h";
      c.user = "anna";
      c.password = "s3cret";
      c.savePassword = true;
      QString message;
      QVERIFY( !SkrOgrConnections::write( "PostgreSQL", "pg", c, &message ) );
      QVERIFY( message.contains( "not stored" ) );
      QSettings settings;
      QCOMPARE( settings.value( "/PostgreSQL/connections/pg/password" ).toString(), QString() );
      QCOMPARE( settings.value( "/PostgreSQL/connections/pg/save" ).toString(), QString( "false" ) );
      // nowhere in the settings file either
      settings.sync();
      // QSettings writes to disk with a delay, so without the sync() before this the file could
      // lack the latest values and the search would prove nothing. Reading the raw bytes finds the
      // password under any key, provided that the settings live in a file.
      QFile file( settings.fileName() );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QVERIFY( !file.readAll().contains( "s3cret" ) );
    }

    void accept_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<QString>( "text" ); // dataset, URI or connection name
      QTest::addColumn<QString>( "type" ); // protocol or database type
      QTest::addColumn<bool>( "accepted" );
      QTest::addColumn<QStringList>( "sources" );
      QTest::addColumn<QString>( "message" );

      QTest::newRow( "files" ) << "file" << "/a.shp;/b.gpkg" << "" << true << QStringList( { "/a.shp", "/b.gpkg" } ) << "";
      // Every part between semicolons is kept, empty ones too: two semicolons in a row and one at
      // the end give four sources, the second and fourth of them empty.
      QTest::newRow( "files, empty part" ) << "file" << "/a.shp;;/b.shp;" << "" << true << QStringList( { "/a.shp", "", "/b.shp", "" } ) << "";
      QTest::newRow( "no file" ) << "file" << "" << "" << false << QStringList() << "No layers selected.";
      QTest::newRow( "directory" ) << "directory" << "/data/shapes" << "" << true << QStringList( { "/data/shapes" } ) << "";
      QTest::newRow( "no directory" ) << "directory" << "" << "" << false << QStringList() << "No directory selected.";
      QTest::newRow( "geojson" ) << "protocol" << "/vsimem/x.geojson" << "GeoJSON" << true << QStringList( { "/vsimem/x.geojson" } ) << "";
      QTest::newRow( "no uri" ) << "protocol" << "" << "GeoJSON" << false << QStringList() << "No protocol URI entered.";
      QTest::newRow( "no connection" ) << "database" << "" << "PostgreSQL" << false << QStringList() << "No database selected.";
      // a password is asked for; the prompt answered empty
      QTest::newRow( "postgres, prompt" ) << "database" << "pg" << "PostgreSQL" << true
                                          << QStringList( { "PG:dbname='gis' host='h' port='5432' user='anna' " } ) << "";
      // MSSQL goes on without asking
      QTest::newRow( "mssql, no prompt" ) << "database" << "ms" << "MSSQL" << true
                                          << QStringList( { "MSSQL:;server=h,5432;uid=anna;database=gis" } ) << "";
      // a stored value that the driver form cannot carry is refused with a message
      QTest::newRow( "mysql, hostile host" ) << "database" << "bad" << "MySQL" << false << QStringList() << "The host cannot hold any of ,= in this kind of connection.";
    }

    void accept()
    {
      QFETCH( QString, kind );
      QFETCH( QString, text );
      QFETCH( QString, type );
      QFETCH( bool, accepted );
      QFETCH( QStringList, sources );
      QFETCH( QString, message );

      // All three connections are stored for every row, whatever its kind, and each is marked as
      // selected for its type. Choosing a type in the dialog then brings up the right connection
      // without a further step.
      storePlain( "PostgreSQL", "pg", "h", "anna" );
      storePlain( "MSSQL", "ms", "h", "anna" );
      storePlain( "MySQL", "bad", "h,user=root", "anna" );
      SkrOgrConnections::setSelected( "PostgreSQL", "pg" );
      SkrOgrConnections::setSelected( "MSSQL", "ms" );
      SkrOgrConnections::setSelected( "MySQL", "bad" );

      SkrOpenVectorLayerDialog dialog;
      // A new dialog starts on files; this is checked before a radio button is touched.
      QCOMPARE( dialog.selectedSourceType(), QString( "file" ) );
      if ( kind == "file" )
        child<QRadioButton>( dialog, "radioSrcFile" )->setChecked( true );
      else if ( kind == "directory" )
        child<QRadioButton>( dialog, "radioSrcDirectory" )->setChecked( true );
      else if ( kind == "protocol" )
        child<QRadioButton>( dialog, "radioSrcProtocol" )->setChecked( true );
      else
        child<QRadioButton>( dialog, "radioSrcDatabase" )->setChecked( true );
      QCOMPARE( dialog.selectedSourceType(), kind );

      if ( kind == "file" || kind == "directory" )
        child<QLineEdit>( dialog, "inputSrcDataset" )->setText( text );
      else if ( kind == "protocol" )
      {
        QComboBox *types = child<QComboBox>( dialog, "cmbProtocolTypes" );
        types->setCurrentIndex( types->findText( type ) );
        child<QLineEdit>( dialog, "protocolURI" )->setText( text );
      }
      else
      {
        QComboBox *types = child<QComboBox>( dialog, "cmbDatabaseTypes" );
        // findText() returns -1 for a type that is not in the list, and setCurrentIndex( -1 )
        // would quietly leave the box without a choice, so the row stops here instead.
        QVERIFY( types->findText( type ) >= 0 );
        types->setCurrentIndex( types->findText( type ) );
        QComboBox *connections = child<QComboBox>( dialog, "cmbConnections" );
        // The row without a connection empties the box itself, since a PostgreSQL connection has
        // been stored and selected above.
        if ( text.isEmpty() )
          connections->clear();
        else
          QCOMPARE( connections->currentText(), text );
      }

      // The key must be gone beforehand, or the last check could not tell whether accept() wrote
      // it.
      QSettings().remove( "/UI/encoding" );
      SkrModalCloser closer( QDialog::Accepted );
      dialog.show();
      // Called directly, as the OK button would do. result() stays 0, which equals Rejected, when
      // accept() returns early with a message.
      dialog.accept();
      QCOMPARE( dialog.result() == QDialog::Accepted, accepted );
      QCOMPARE( dialog.selectedDataSources(), sources );
      // The message is the text of the last window. If none opened, the index is -1 and value()
      // gives an empty string, so the comparison fails without reading out of range.
      if ( !message.isEmpty() )
        QCOMPARE( closer.texts().value( closer.count() - 1 ), message );
      // The whole list of titles is compared, so exactly one window may have opened: the password
      // prompt, with the user's name in its title.
      if ( type == "PostgreSQL" && accepted )
        QCOMPARE( closer.titles(), QStringList( { "Password for anna" } ) );
      // The encoding is remembered only when the dialog closes with success; a refused input must
      // leave the settings without it.
      QCOMPARE( QSettings().contains( "/UI/encoding" ), accepted );
    }

    void cancelledPasswordPromptOpensNothing()
    {
      storePlain( "PostgreSQL", "pg", "h", "anna" );
      SkrOpenVectorLayerDialog dialog;
      child<QRadioButton>( dialog, "radioSrcDatabase" )->setChecked( true );
      QComboBox *types = child<QComboBox>( dialog, "cmbDatabaseTypes" );
      types->setCurrentIndex( types->findText( "PostgreSQL" ) );
      SkrModalCloser closer( QDialog::Rejected );
      dialog.show();
      dialog.accept();
      // The dialog still ends as accepted when the prompt is cancelled, so a caller has to look at
      // selectedDataSources() and not just at the result.
      QCOMPARE( dialog.result(), int( QDialog::Accepted ) );
      QVERIFY( dialog.selectedDataSources().isEmpty() );
    }

    void connectionListPosition()
    {
      storePlain( "PostgreSQL", "a", "h", "u" );
      storePlain( "PostgreSQL", "b", "h", "u" );
      storePlain( "PostgreSQL", "c", "h", "u" );
      QSettings settings;
      settings.setValue( "/ogr/connections/selectedtype", "PostgreSQL" );
      // Pairs of stored selection and expected entry. A known name is shown again, an unknown one
      // (gone) falls back to the last entry, c, and no stored selection gives the first, a.
      const QList<QPair<QString, QString>> cases { { "b", "b" }, { "gone", "c" }, { QString(), "a" } };
      for ( const auto &c : cases )
      {
        // A null string stands for no key at all. That differs from a stored name that is not
        // found, which leads to the other end of the list.
        if ( c.first.isNull() )
          settings.remove( "/PostgreSQL/connections/selected" );
        else
          settings.setValue( "/PostgreSQL/connections/selected", c.first );
        // A fresh dialog for each case, so that its position comes from the settings and not from
        // the case before.
        SkrOpenVectorLayerDialog dialog;
        child<QRadioButton>( dialog, "radioSrcDatabase" )->setChecked( true );
        QCOMPARE( child<QComboBox>( dialog, "cmbDatabaseTypes" )->currentText(), QString( "PostgreSQL" ) );
        QCOMPARE( child<QComboBox>( dialog, "cmbConnections" )->currentText(), c.second );
      }
    }

    void editorSavesWithoutPassword()
    {
      SkrNewOgrConnection editor( nullptr );
      QComboBox *types = child<QComboBox>( editor, "cmbDatabaseTypes" );
      types->setCurrentIndex( types->findText( "PostgreSQL" ) );
      child<QLineEdit>( editor, "txtName" )->setText( "new" );
      child<QLineEdit>( editor, "txtHost" )->setText( "localhost" );
      child<QLineEdit>( editor, "txtUsername" )->setText( "anna" );
      child<QLineEdit>( editor, "txtPassword" )->setText( "s3cret" );
      child<QCheckBox>( editor, "chkStorePassword" )->setChecked( false );
      // No SkrModalCloser exists here, so saving under an unused name must not open a modal
      // window; one would block the test.
      editor.accept();
      QCOMPARE( editor.result(), int( QDialog::Accepted ) );
      QVERIFY( SkrOgrConnections::exists( "PostgreSQL", "new" ) );
      QCOMPARE( QSettings().value( "/PostgreSQL/connections/new/password" ).toString(), QString() );
      // Saving also makes the new connection the selected one of its type, which is the entry the
      // open dialog then shows.
      QCOMPARE( SkrOgrConnections::selected( "PostgreSQL" ), QString( "new" ) );

      // a second new connection of that name asks first; Cancel keeps the editor open
      SkrNewOgrConnection again( nullptr );
      types = child<QComboBox>( again, "cmbDatabaseTypes" );
      types->setCurrentIndex( types->findText( "PostgreSQL" ) );
      child<QLineEdit>( again, "txtName" )->setText( "new" );
      child<QLineEdit>( again, "txtHost" )->setText( "other" );
      {
        SkrModalCloser closer( QMessageBox::Cancel );
        // Showing the editor gives the later isVisible() check its meaning: a dialog that was
        // never shown would be invisible in any case.
        again.show();
        again.accept();
        QCOMPARE( closer.titles(), QStringList( { "Save connection" } ) );
      }
      QVERIFY( again.isVisible() );
      // The stored host is still the first one, so Cancel has left the existing connection as it
      // was and other was not written.
      QCOMPARE( SkrOgrConnections::read( "PostgreSQL", "new" ).host, QString( "localhost" ) );

      // editing keeps name and type
      SkrNewOgrConnection edit( nullptr, "PostgreSQL", "new" );
      QVERIFY( !child<QLineEdit>( edit, "txtName" )->isEnabled() );
      QCOMPARE( child<QLineEdit>( edit, "txtHost" )->text(), QString( "localhost" ) );
      QCOMPARE( child<QLineEdit>( edit, "txtPassword" )->text(), QString() );
    }

    // a test through OGR against a server that is not there reports OGR's own reason, never the password
    void connectionTestFailure()
    {
      SkrNewOgrConnection editor( nullptr );
      QComboBox *types = child<QComboBox>( editor, "cmbDatabaseTypes" );
      types->setCurrentIndex( types->findText( "PostgreSQL" ) );
      child<QLineEdit>( editor, "txtHost" )->setText( "127.0.0.1" );
      // Port 1 on the local machine is expected to have no server behind it, so the attempt fails
      // without a network.
      child<QLineEdit>( editor, "txtPort" )->setText( "1" );
      child<QLineEdit>( editor, "txtDatabase" )->setText( "nothing" );
      child<QLineEdit>( editor, "txtUsername" )->setText( "anna" );
      child<QLineEdit>( editor, "txtPassword" )->setText( "s3cret" );
      {
        SkrModalCloser closer( QMessageBox::Ok );
        QVERIFY( !editor.testConnection() );
        QCOMPARE( closer.titles(), QStringList( { "Test connection" } ) );
        // Only the fixed opening is compared; the reason after it comes from the library and may
        // vary in wording.
        QVERIFY( closer.texts().value( 0 ).startsWith( "Connection failed - Check settings and try again.\n\nExtended error information:\n" ) );
        QVERIFY( !closer.texts().value( 0 ).contains( "s3cret" ) );
      }

      // a refused value never reaches OGR
      child<QLineEdit>( editor, "txtPort" )->setText( "1 host=evil" );
      // A new closer starts with empty lists, so value( 0 ) is the text of this second attempt.
      // The port 1 host=evil is turned down for not being a number, the same rule that the
      // PostgreSQL port rows test in createDatabaseURI().
      SkrModalCloser second( QMessageBox::Ok );
      QVERIFY( !editor.testConnection() );
      QVERIFY( second.texts().value( 0 ).contains( "port must be a number" ) );
    }
};

SKERRY_TEST_MAIN( TestSkrOpenVectorLayerDialog )
#include "testskropenvectorlayerdialog.moc"
