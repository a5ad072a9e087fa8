/*
 * Tests the CRS selector widget and its dialog against real database files. initTestCase()
 * replaces the user database with a copy of the master database, saves one custom CRS in it and
 * looks up the ids that the other tests compare with, so all of them depend on it. The tests then
 * select by search text, id and authority code, narrow the list with a WMS filter, and check the
 * signal sent when the selection changes. The last test follows accepted choices through the
 * settings into a new selector.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrgenericprojectionselector.h"
#include "skrprojectionselector.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

// The CRS selector over the generated system database and a copy of it as the user's database.
class TestSkrProjectionSelector : public QObject
{
    Q_OBJECT

  private:
    // Internal ids, filled in by initTestCase(). The initial 0 is also what the selector returns
    // when nothing is selected.
    long mUtm33Id = 0;
    long mWgs84Id = 0;
    long mUserId = 0;
    const QString mUserName = QStringLiteral( "Skerry test grid" );

  private slots:
    void initTestCase()
    {
      QVERIFY( QFile::exists( SkrApplication::srsDbFilePath() ) );
      QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
      // QFile::copy() does not overwrite, so a database left by an earlier run has to go first.
      QFile::remove( SkrApplication::skerryUserDbFilePath() );
      QVERIFY( QFile::copy( SkrApplication::skerryMasterDbFilePath(), SkrApplication::skerryUserDbFilePath() ) );
      // The copy takes over the permissions of its source, which may be read-only, and
      // saveAsUserCRS() has to write to it.
      QFile( SkrApplication::skerryUserDbFilePath() ).setPermissions( QFile::ReadOwner | QFile::WriteOwner );

      SkrCoordinateReferenceSystem user;
      QVERIFY( user.createFromProj4( QStringLiteral( "+proj=tmerc +lat_0=0 +lon_0=17.25 +k=0.9993 +x_0=123456 +y_0=0 +ellps=GRS80 +units=m +no_defs" ) ) );
      QVERIFY( user.saveAsUserCRS( mUserName ) );
      mUserId = user.srsid();
      // User CRSs are numbered from this value upwards, apart from the system ones.
      QVERIFY( mUserId >= USER_CRS_START_ID );

      SkrCoordinateReferenceSystem utm;
      QVERIFY( utm.createFromOgcWmsCrs( QStringLiteral( "EPSG:32633" ) ) );
      mUtm33Id = utm.srsid();
      QVERIFY( mUtm33Id > 0 );
      mWgs84Id = SkrCoordinateReferenceSystem( GEO_EPSG_CRS_AUTHID ).srsid();
      // QCOMPARE wants the same type on both sides, hence the long literal.
      QCOMPARE( mWgs84Id, 3452L );
    }

    void search_data()
    {
      QTest::addColumn<QString>( "search" );
      QTest::addColumn<QString>( "authId" );

      QTest::newRow( "authority id" ) << "EPSG:32633" << "EPSG:32633";
      QTest::newRow( "authority id, lower case" ) << "epsg:32633" << "EPSG:32633";
      QTest::newRow( "name" ) << "WGS 84 / UTM zone 33N" << "EPSG:32633";
      QTest::newRow( "name, other case" ) << "wgs 84 / utm zone 33n" << "EPSG:32633";
      // Values starting with @ are placeholders that search() replaces with the ids found in
      // initTestCase().
      QTest::newRow( "internal id" ) << "@utm" << "EPSG:32633";
      QTest::newRow( "geographic" ) << "EPSG:4326" << "EPSG:4326";
      QTest::newRow( "user CRS by name" ) << mUserName << "@user";
      QTest::newRow( "user CRS by authority id" ) << "@userauth" << "@user";
    }

    void search()
    {
      QFETCH( QString, search );
      QFETCH( QString, authId );
      // QFETCH makes local copies, so replacing the placeholders leaves the table untouched.
      // "@utm" becomes the plain decimal id, "@userauth" the USER: code.
      if ( search == QLatin1String( "@utm" ) )
        search = QString::number( mUtm33Id );
      else if ( search == QLatin1String( "@userauth" ) )
        search = QStringLiteral( "USER:%1" ).arg( mUserId );
      if ( authId == QLatin1String( "@user" ) )
        authId = QStringLiteral( "USER:%1" ).arg( mUserId );

      SkrProjectionSelector selector;
      QVERIFY( selector.crsCount() > 1000 );
      QSignalSpy spy( &selector, &SkrProjectionSelector::sridSelected );
      // Setting the text is enough: the selector selects a match by itself and emits sridSelected,
      // without a click.
      selector.setSearchText( search );

      QCOMPARE( selector.selectedAuthId(), authId );
      SkrCoordinateReferenceSystem crs;
      QVERIFY( crs.createFromOgcWmsCrs( authId ) );
      QCOMPARE( selector.selectedCrsId(), crs.srsid() );
      // The match has to be in the filtered list too, not just be the current selection.
      QVERIFY( selector.visibleCrsIds().contains( crs.srsid() ) );
      QVERIFY( !spy.isEmpty() );
      QCOMPARE( spy.last().at( 0 ).toString(), QString::number( crs.srsid() ) );
      // the search leaves out what does not match
      QVERIFY( !selector.visibleCrsIds().contains( authId == QLatin1String( "EPSG:4326" ) ? mUtm33Id : mWgs84Id ) );
    }

    void selectionByCode()
    {
      SkrProjectionSelector selector;
      selector.setSelectedCrsId( mUtm33Id );
      QCOMPARE( selector.selectedCrsId(), mUtm33Id );
      QCOMPARE( selector.selectedAuthId(), QStringLiteral( "EPSG:32633" ) );
      QCOMPARE( selector.selectedName(), QStringLiteral( "WGS 84 / UTM zone 33N" ) );
      QVERIFY2( selector.selectedProj4String().contains( QLatin1String( "+proj=utm" ) ) && selector.selectedProj4String().contains( QLatin1String( "+zone=33" ) ),
                qPrintable( selector.selectedProj4String() ) );

      // Codes are matched without regard to case.
      selector.setSelectedAuthId( QStringLiteral( "epsg:4326" ) );
      QCOMPARE( selector.selectedCrsId(), mWgs84Id );

      selector.setSelectedCrsId( mUserId );
      QCOMPARE( selector.selectedAuthId(), QStringLiteral( "USER:%1" ).arg( mUserId ) );
      QCOMPARE( selector.selectedName(), mUserName );

      // unknown ids and codes select nothing
      QSignalSpy spy( &selector, &SkrProjectionSelector::sridSelected );
      selector.setSelectedCrsId( 99999999 );
      QCOMPARE( selector.selectedCrsId(), 0L );
      QVERIFY( selector.selectedAuthId().isEmpty() );
      QVERIFY( selector.selectedProj4String().isEmpty() );
      // Losing the selection is a change and is reported once, with the id 0 as text.
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.last().at( 0 ).toString(), QStringLiteral( "0" ) );
      selector.setSelectedAuthId( QStringLiteral( "EPSG:0" ) );
      QCOMPARE( selector.selectedCrsId(), 0L );
      // Nothing was selected before the second unknown code, so there is no change and no further
      // signal.
      QCOMPARE( spy.count(), 1 );
    }

    void userCrsListed()
    {
      SkrProjectionSelector selector;
      QVERIFY( selector.visibleCrsIds().contains( mUserId ) );
      // the user's copy of the system rows is not listed twice
      QCOMPARE( selector.visibleCrsIds().count( mWgs84Id ), 1 );
    }

    void wmsFilter()
    {
      SkrProjectionSelector selector;
      // Selected before the filter is set and not part of it, so that the filter has a selection
      // to drop.
      selector.setSelectedCrsId( mUserId );
      QSignalSpy spy( &selector, &SkrProjectionSelector::sridSelected );

      // letter case as a server writes it
      selector.setOgcWmsCrsFilter( QSet<QString>() << QStringLiteral( "epsg:4326" ) << QStringLiteral( "EPSG:32633" ) << QStringLiteral( "EPSG:999999" ) );
      QList<long> visible = selector.visibleCrsIds();
      // Both lists are sorted, as the test is about which CRSs are visible and not about their
      // order.
      std::sort( visible.begin(), visible.end() );
      QList<long> expected { mWgs84Id, mUtm33Id };
      std::sort( expected.begin(), expected.end() );
      QCOMPARE( visible, expected );

      // the selection it hides is dropped, and hidden CRSs cannot be selected
      QCOMPARE( selector.selectedCrsId(), 0L );
      QCOMPARE( spy.count(), 1 );
      // The id exists, but the filter hides it, so it is treated like an unknown one.
      selector.setSelectedCrsId( mUserId );
      QCOMPARE( selector.selectedCrsId(), 0L );
      selector.setSelectedAuthId( QStringLiteral( "EPSG:32633" ) );
      QCOMPARE( selector.selectedCrsId(), mUtm33Id );

      // a search within the filter
      selector.setSearchText( QStringLiteral( "UTM" ) );
      // Without the filter the text would match other UTM zones too; WGS 84 passes the filter but
      // not the search.
      QCOMPARE( selector.visibleCrsIds(), QList<long>() << mUtm33Id );

      selector.setSearchText( QString() );
      // An empty set lifts the filter instead of hiding everything.
      selector.setOgcWmsCrsFilter( QSet<QString>() );
      QVERIFY( selector.visibleCrsIds().size() > 1000 );
    }

    void dialogRemembersRecent()
    {
      // Starts from an empty list, so the stored value can be compared as a whole.
      QSettings().remove( QStringLiteral( "/UI/recentProjections" ) );
      {
        SkrGenericProjectionSelector dialog;
        dialog.setMessage( QString() );
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok );
        QVERIFY( !ok->isEnabled() );
        dialog.accept(); // nothing selected: stays open
        // 0 is QDialog::Rejected, the result of a dialog that has not been accepted.
        QCOMPARE( dialog.result(), 0 );

        dialog.setSelectedCrsId( mWgs84Id );
        // The same dialog is accepted twice, so that two choices are remembered.
        dialog.accept();
        dialog.setSelectedCrsId( mUtm33Id );
        QVERIFY( ok->isEnabled() );
        QCOMPARE( dialog.selectedAuthId(), QStringLiteral( "EPSG:32633" ) );
        dialog.accept();
        QCOMPARE( dialog.result(), int( QDialog::Accepted ) );
      }
      const QStringList stored = QSettings().value( QStringLiteral( "/UI/recentProjections" ) ).toStringList();
      // The latest choice comes first, so UTM, accepted second, leads the list.
      QCOMPARE( stored, QStringList() << QString::number( mUtm33Id ) << QString::number( mWgs84Id ) );

      // A new selector has only the settings to learn the recent CRSs from, and keeps their order.
      SkrProjectionSelector selector;
      QCOMPARE( selector.recentCrsIds(), QList<long>() << mUtm33Id << mWgs84Id );
    }
};

SKERRY_TEST_MAIN( TestSkrProjectionSelector )
#include "testskrprojectionselector.moc"
