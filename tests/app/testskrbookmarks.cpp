/*
 * Drives the bookmarks window over a real SQLite file and a visible map canvas, and checks both
 * the widgets and the stored rows. Before each test, init() puts a fresh database at the user path
 * and resets the shared canvas; cleanup() closes whatever the test left open. Tests fill the table
 * through a second connection with insert(), work the window through its named child widgets and
 * read the table back with rows(). A SkrModalCloser answers the message boxes, so it has to exist
 * before the click that opens one.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrbookmarks.h"
#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeView>

#include <cmath>
#include <memory>

// Lets a rectangle be stored in a QVariant, which the "expected" column of zoomToBookmark_data()
// and its QFETCH need.
Q_DECLARE_METATYPE( SkrRectangle )

// The bookmarks window against a private copy of the master database: adding the
// canvas extent, renaming, deleting exactly the selected rows, zooming (with and without
// reprojection) and the refusals for a missing database and broken rows.
class TestSkrBookmarks : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<SkrMapCanvas> mCanvas;

    static QString userDb() { return SkrApplication::skerryUserDbFilePath(); }

    //! A connection of the test's own, beside the window's "bookmarks" connection.
    static QSqlDatabase fixtureDb()
    {
      const QString name = QStringLiteral( "fixture" );
      // Passing false fetches the registered connection without opening it, so the path can be set
      // before open(). Calling addDatabase() again under the same name would replace the
      // connection that is in use.
      QSqlDatabase db = QSqlDatabase::contains( name ) ? QSqlDatabase::database( name, false ) : QSqlDatabase::addDatabase( QStringLiteral( "QSQLITE" ), name );
      db.setDatabaseName( userDb() );
      db.open();
      return db;
    }

    //! Rows of tbl_bookmarks as "name|project|xmin|ymin|xmax|ymax|srid", in id order.
    static QStringList rows()
    {
      QStringList result;
      QSqlQuery q( fixtureDb() );
      q.exec( QStringLiteral( "SELECT name,project_name,xmin,ymin,xmax,ymax,projection_srid FROM tbl_bookmarks ORDER BY bookmark_id" ) );
      while ( q.next() )
      {
        QStringList cols;
        // A NULL becomes an empty field. A row inserted as ("a", 0, 0, 4, 3, 0) with no project
        // reads "a||0|0|4|3|0".
        for ( int i = 0; i < 7; ++i )
          cols << q.value( i ).toString();
        result << cols.join( '|' );
      }
      return result;
    }

    // Coordinates and srid come as QVariant so that a test can also store text or NULL where a
    // number belongs. The project name is stored as an empty string.
    static void insert( const QString &name, const QVariant &xmin, const QVariant &ymin, const QVariant &xmax, const QVariant &ymax, const QVariant &srid )
    {
      QSqlQuery q( fixtureDb() );
      q.prepare( QStringLiteral( "INSERT INTO tbl_bookmarks (name,project_name,xmin,ymin,xmax,ymax,projection_srid) VALUES (?,'',?,?,?,?,?)" ) );
      // addBindValue() fills the placeholders by position, so this order has to match the column
      // list above.
      for ( const QVariant &v : { QVariant( name ), xmin, ymin, xmax, ymax, srid } )
        q.addBindValue( v );
      QVERIFY2( q.exec(), qPrintable( q.lastError().text() ) );
    }

    static QTreeView *view( SkrBookmarks *dialog ) { return dialog->findChild<QTreeView *>( QStringLiteral( "lstBookmarks" ) ); }

    // click() runs the connected slots before it returns, so a handler that opens a modal box
    // stays in here until the box is answered. A missing button fails the test but leaves only
    // this helper.
    static void click( SkrBookmarks *dialog, const char *button )
    {
      QPushButton *b = dialog->findChild<QPushButton *>( QLatin1String( button ) );
      QVERIFY( b );
      b->click();
    }

    static void closeDialog( SkrBookmarks *dialog )
    {
      dialog->close();
      // A deleteLater() is normally carried out once control is back in the event loop. Sending
      // the deferred deletions here destroys the window at once, so that openDialog() can be
      // checked straight away.
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( !SkrBookmarks::openDialog() );
    }

    void setCanvasCrs( const QString &definition, bool onTheFly )
    {
      mCanvas->mapRenderer()->setDestinationCrs( SkrCoordinateReferenceSystem( definition ) );
      mCanvas->mapRenderer()->setProjectionsEnabled( onTheFly );
    }

  private slots:
    void initTestCase()
    {
      // The init() before each test copies this file. A failure here stops the whole run with a
      // clear cause.
      QVERIFY( QFile::exists( SkrApplication::skerryMasterDbFilePath() ) );
      mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
      // A 4:3 shape, the same as the 400 by 300 extent set in init() and the raw target of
      // zoomToBookmark().
      mCanvas->resize( 400, 300 );
      mCanvas->show();
    }

    void init()
    {
      QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
      // QFile::copy() does not overwrite, so the file of the previous test has to go first.
      QFile::remove( userDb() );
      QVERIFY( QFile::copy( SkrApplication::skerryMasterDbFilePath(), userDb() ) );
      // The copy takes over the permissions of the master file. If that is read-only, the window
      // could not write to the copy without this.
      QFile( userDb() ).setPermissions( QFile::ReadOwner | QFile::WriteOwner );
      setCanvasCrs( QStringLiteral( "EPSG:3857" ), true );
      mCanvas->setExtent( SkrRectangle( 1000, 2000, 1400, 2300 ) );
    }

    void cleanup()
    {
      // A failed check returns from the test before its own closeDialog(), so the window may still
      // be open here.
      if ( SkrBookmarks *d = SkrBookmarks::openDialog() )
        closeDialog( d );
      // Closing lets init() replace the file, and the next fixtureDb() call then opens the new
      // copy. If the connection was never made, this acts on an invalid database object and does
      // nothing.
      QSqlDatabase::database( QStringLiteral( "fixture" ), false ).close();
      SkrProject::instance()->setTitle( QString() );
    }

    void newBookmarkStoresExtentAndTypedName()
    {
      // Both kinds of quotes, a semicolon and SQL text have to come back unchanged. The title must
      // not hold a percent sign with a digit, as the chained arg() calls below would fill that in
      // too.
      const QString title = QStringLiteral( "O'Neil's \"harbour\"; DROP TABLE tbl_bookmarks; --" );
      SkrProject::instance()->setTitle( title );
      const long srsId = mCanvas->mapRenderer()->destinationCrs().srsid();
      QVERIFY( srsId > 0 );

      SkrBookmarks *dialog = SkrBookmarks::newBookmark( mCanvas.get(), nullptr );
      QVERIFY( dialog );
      // Read back from the canvas, which may have widened the extent set in init() to its own
      // shape.
      const SkrRectangle e = mCanvas->extent();
      // arg() prints a double with six significant digits by default, so this comparison relies on
      // extents with short numbers such as 1000 or 2300.
      QCOMPARE( rows(), QStringList { QStringLiteral( "New bookmark|%1|%2|%3|%4|%5|%6" ).arg( title ).arg( e.xMinimum() ).arg( e.yMinimum() ).arg( e.xMaximum() ).arg( e.yMaximum() ).arg( srsId ) } );

      // the new row's name is current and open for typing; the typed name survives closing the window
      QTreeView *v = view( dialog );
      QCOMPARE( v->currentIndex().row(), 0 );
      QCOMPARE( v->currentIndex().column(), 1 );
      QLineEdit *editor = qobject_cast<QLineEdit *>( v->indexWidget( v->currentIndex() ) );
      // Item view editors are children of the viewport, so the search there finds one that
      // indexWidget() does not report.
      if ( !editor )
        editor = v->viewport()->findChild<QLineEdit *>();
      QVERIFY( editor );
      QCOMPARE( editor->text(), QStringLiteral( "New bookmark" ) );
      const QString typed = QStringLiteral( "Bob's \"pier\" ; --" );
      // setText() changes just the editor. Nothing has committed the text when the window closes,
      // so closing has to do it. The text holds no bar, because rows() is split at bars below.
      editor->setText( typed );
      closeDialog( dialog );
      QCOMPARE( rows().value( 0 ).section( '|', 0, 0 ), typed );

      // a second bookmark from a reopened window goes below the first one
      dialog = SkrBookmarks::newBookmark( mCanvas.get(), nullptr );
      QVERIFY( dialog );
      QCOMPARE( view( dialog )->currentIndex().row(), 1 );
      QCOMPARE( rows().size(), 2 );
    }

    void deleteRemovesExactlySelectedRows_data()
    {
      QTest::addColumn<QList<int>>( "selectRows" );
      QTest::addColumn<int>( "answer" );
      QTest::addColumn<QStringList>( "remaining" );
      QTest::addColumn<QString>( "question" );

      const QStringList all { "a", "b", "c", "d", "e" };
      // Rows 3, 0 and 2 are d, a and c. Deleting by row number in this order would go wrong:
      // without d and a the list is b, c, e, and row 2 is then e instead of c.
      QTest::newRow( "three scattered, ok" ) << QList<int> { 3, 0, 2 } << int( QMessageBox::Ok ) << QStringList { "b", "e" } << "Are you sure you want to delete 3 bookmark(s)?";
      QTest::newRow( "last row" ) << QList<int> { 4 } << int( QMessageBox::Ok ) << QStringList { "a", "b", "c", "d" } << "Are you sure you want to delete 1 bookmark(s)?";
      QTest::newRow( "cancel keeps all" ) << QList<int> { 1, 2 } << int( QMessageBox::Cancel ) << all << "Are you sure you want to delete 2 bookmark(s)?";
      // A null question means that no box may appear, so the answer is not used here.
      QTest::newRow( "nothing selected" ) << QList<int>() << int( QMessageBox::Ok ) << all << QString();
    }

    void deleteRemovesExactlySelectedRows()
    {
      QFETCH( QList<int>, selectRows );
      QFETCH( int, answer );
      QFETCH( QStringList, remaining );
      QFETCH( QString, question );

      for ( const char *name : { "a", "b", "c", "d", "e" } )
        insert( QString::fromLatin1( name ), 0, 0, 4, 3, 0 );

      SkrBookmarks *dialog = SkrBookmarks::showBookmarks( mCanvas.get(), nullptr );
      QVERIFY( dialog );
      QTreeView *v = view( dialog );
      // Drops whatever the window selected when it opened, so that the rows from the data set are
      // the whole selection.
      v->clearSelection();
      for ( const int row : selectRows )
        v->selectionModel()->select( v->model()->index( row, 1 ), QItemSelectionModel::Select | QItemSelectionModel::Rows );

      SkrModalCloser closer( answer );
      click( dialog, "btnDelete" );
      // Comparing the whole list also catches a second box.
      QCOMPARE( closer.texts(), question.isEmpty() ? QStringList() : QStringList { question } );

      QStringList names;
      for ( const QString &row : rows() )
        names << row.section( '|', 0, 0 );
      QCOMPARE( names, remaining );
      // The open view has to lose the rows as well, without being reopened.
      QCOMPARE( v->model()->rowCount(), remaining.size() );
    }

    void zoomToBookmark_data()
    {
      QTest::addColumn<bool>( "onTheFly" );
      QTest::addColumn<QVariantList>( "cells" ); // xmin, ymin, xmax, ymax, srid
      QTest::addColumn<bool>( "doubleClick" );
      QTest::addColumn<QString>( "message" );   // title of the refusal, or empty
      QTest::addColumn<SkrRectangle>( "expected" );

      const SkrRectangle raw( 100, 200, 500, 500 );
      const QVariantList rawCells { 100, 200, 500, 500 };
      // 10..14 E, 50..53 N in Web Mercator metres
      const SkrRectangle mercator( 1113194.9079, 6446275.8410, 1558472.8711, 6982997.9204 );

      QTest::newRow( "canvas CRS, no transform" ) << true << ( rawCells + QVariantList { 1807 } ) << false << QString() << raw;
      // With srid 0 or NULL there is no CRS to transform from, so the numbers are taken as canvas
      // coordinates.
      QTest::newRow( "srid 0: raw" ) << true << ( rawCells + QVariantList { 0 } ) << false << QString() << raw;
      QTest::newRow( "srid NULL: raw" ) << true << ( rawCells + QVariantList { QVariant( QVariant::LongLong ) } ) << true << QString() << raw;
      // Double-clicking also opens a cell editor. With nine decimals, a rounded value written back
      // from it would show up when the rows are compared at the end.
      QTest::newRow( "double-click keeps digits" ) << true << QVariantList { 100.123456789, 200.987654321, 500.5, 500.25, 0 } << true << QString()
                                                  << SkrRectangle( 100.123456789, 200.987654321, 500.5, 500.25 );
      // Here x is degrees times 111319.4908, which is 6378137 * pi / 180, so 10 gives 1113194.908
      // and 14 gives 1558472.871.
      QTest::newRow( "other CRS reprojected" ) << true << QVariantList { 10, 50, 14, 53, 3452 } << false << QString() << mercator;
      QTest::newRow( "other CRS, double-click" ) << true << QVariantList { 10, 50, 14, 53, 3452 } << true << QString() << mercator;
      QTest::newRow( "on-the-fly off: raw" ) << false << ( rawCells + QVariantList { 3452 } ) << false << QString() << raw;
      // A point has no width or height, and still has none after the transform.
      QTest::newRow( "point reprojects to empty" ) << true << QVariantList { 10, 50, 10, 50, 3452 } << false << "Empty extent" << SkrRectangle();
      // Latitudes 91 to 95 lie beyond the pole.
      QTest::newRow( "outside the projection" ) << true << QVariantList { 0, 91, 1, 95, 3452 } << false << "Empty extent" << SkrRectangle();
      QTest::newRow( "text in xmin" ) << true << QVariantList { "abc", 0, 1, 1, 0 } << false << "Invalid bookmark" << SkrRectangle();
      QTest::newRow( "NULL ymax" ) << true << QVariantList { 0, 0, 1, QVariant( QVariant::Double ), 0 } << false << "Invalid bookmark" << SkrRectangle();
      // The coordinates are good in this row and the next, so the refusal can come from the srid
      // alone.
      QTest::newRow( "unknown CRS id" ) << true << ( rawCells + QVariantList { 999999 } ) << false << "Invalid bookmark" << SkrRectangle();
      QTest::newRow( "text in srid" ) << true << ( rawCells + QVariantList { "EPSG:4326" } ) << false << "Invalid bookmark" << SkrRectangle();
    }

    void zoomToBookmark()
    {
      QFETCH( bool, onTheFly );
      QFETCH( QVariantList, cells );
      QFETCH( bool, doubleClick );
      QFETCH( QString, message );
      QFETCH( SkrRectangle, expected );

      setCanvasCrs( QStringLiteral( "EPSG:3857" ), onTheFly );
      // The data set names the canvas CRS by this id. If the id changed, the "no transform" row
      // would quietly test a reprojection.
      QCOMPARE( mCanvas->mapRenderer()->destinationCrs().srsid(), 1807L );
      // Takes row 0, so the target is row 1. A zoom to the wrong row would be centred on 0, 0.
      insert( QStringLiteral( "other" ), -5, -5, 5, 5, 0 );
      insert( QStringLiteral( "target" ), cells.at( 0 ), cells.at( 1 ), cells.at( 2 ), cells.at( 3 ), cells.at( 4 ) );
      const SkrRectangle before = mCanvas->extent();
      const QStringList stored = rows();

      SkrBookmarks *dialog = SkrBookmarks::showBookmarks( mCanvas.get(), nullptr );
      QVERIFY( dialog );
      QTreeView *v = view( dialog );
      const QModelIndex target = v->model()->index( 1, 3 );
      SkrModalCloser closer;
      if ( doubleClick )
      {
        // visualRect() gives a usable position once the cell is scrolled into view.
        v->scrollTo( target );
        const QPoint pos = v->visualRect( target ).center();
        // An item view reports a double click just for the cell it last saw pressed, so a plain
        // click on the same spot goes first.
        QTest::mouseClick( v->viewport(), Qt::LeftButton, Qt::NoModifier, pos );
        QTest::mouseDClick( v->viewport(), Qt::LeftButton, Qt::NoModifier, pos );
      }
      else
      {
        v->setCurrentIndex( target );
        click( dialog, "btnZoomTo" );
      }

      if ( !message.isEmpty() )
      {
        QCOMPARE( closer.titles(), QStringList { message } );
        QCOMPARE( mCanvas->extent(), before );
        // The window is still open at this point; cleanup() closes it.
        return;
      }
      QCOMPARE( closer.count(), 0 );
      // the canvas widens the extent to its own shape around the same centre
      const SkrRectangle shown = mCanvas->extent();
      // A millionth of the width: 0.0004 for the raw extent and about 0.45 m for the Web Mercator
      // one.
      const double tolerance = expected.width() * 1e-6;
      QVERIFY2( std::abs( shown.center().x() - expected.center().x() ) < tolerance, qPrintable( shown.toString() ) );
      QVERIFY2( std::abs( shown.center().y() - expected.center().y() ) < tolerance, qPrintable( shown.toString() ) );
      QVERIFY( shown.width() >= expected.width() - tolerance && shown.height() >= expected.height() - tolerance );
      // One direction has to fit closely, or the map was zoomed out too far. The Web Mercator
      // target is about 445278 wide and 536722 high, so on a 4:3 canvas the height fits and the
      // width grows to about 715629.
      QVERIFY( std::abs( shown.width() - expected.width() ) < tolerance || std::abs( shown.height() - expected.height() ) < tolerance );

      // zooming (a double-click opens the cell's editor too) leaves the stored values alone
      closeDialog( dialog );
      QCOMPARE( rows(), stored );
    }

    void unusableDatabaseIsRefused_data()
    {
      QTest::addColumn<QByteArray>( "content" ); // what stands at the user database path; null: nothing
      QTest::addColumn<bool>( "opens" );

      // QByteArray() is null while QByteArray( "" ) is empty but not null. The test uses this to
      // tell a missing file from one of zero length.
      QTest::newRow( "missing" ) << QByteArray() << false;
      QTest::newRow( "not a database" ) << QByteArray( 4096, 'x' ) << false;
      // SQLite takes a file of zero length as a valid database without tables.
      QTest::newRow( "empty SQLite file gets the table" ) << QByteArray( "" ) << true;
    }

    void unusableDatabaseIsRefused()
    {
      QFETCH( QByteArray, content );
      QFETCH( bool, opens );

      QFile::remove( userDb() );
      if ( !content.isNull() )
      {
        // The file object lives in this block, so the content is flushed and the file closed
        // before the window opens it.
        QFile f( userDb() );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( content );
      }

      SkrModalCloser closer;
      SkrBookmarks *dialog = SkrBookmarks::newBookmark( mCanvas.get(), nullptr );
      QCOMPARE( dialog != nullptr, opens );
      if ( opens )
      {
        QCOMPARE( closer.count(), 0 );
        // One row shows that the table was created and the bookmark stored in it.
        QCOMPARE( rows().size(), 1 );
        return;
      }

      QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Error" ) } );
      // Just the start is compared; the text after the path is left open.
      QVERIFY( closer.texts().value( 0 ).startsWith( QStringLiteral( "Unable to open bookmarks database.\nDatabase: %1\n" ).arg( userDb() ) ) );
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( !SkrBookmarks::openDialog() );
      // the window never makes or changes the file
      QCOMPARE( QFile::exists( userDb() ), !content.isNull() );
      if ( !content.isNull() )
      {
        QFile f( userDb() );
        QVERIFY( f.open( QIODevice::ReadOnly ) );
        QCOMPARE( f.readAll(), content );
      }
    }
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included below
// it.
SKERRY_TEST_MAIN( TestSkrBookmarks )
#include "testskrbookmarks.moc"
