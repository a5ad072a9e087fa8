/*
 * Drives the dialog that picks groups and layers of another project for embedding, by entering a
 * path in its line edit and reading back its tree and selection. One small project file, written
 * to a temporary directory before the test functions run, is the input of most cases. load() plays
 * the user who enters a path, and rows() flattens the resulting tree into strings that compare in
 * one go. The refusal cases make that same file the current project, which is shared state and has
 * to be cleared again.
 */
#include "skrtestutils.h"

#include "skrembedlayerdialog.h"
#include "skrproject.h"

#include <QMessageBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

// Picking groups and layers of another project file to embed.
class TestSkrEmbedLayerDialog : public QObject
{
    Q_OBJECT

  private:
    // Deleted with its contents along with the test object, so the files and the link need no
    // cleanup.
    QTemporaryDir mDir;
    QString mOther;

    static void load( SkrEmbedLayerDialog &dialog, const QString &path )
    {
      QLineEdit *edit = dialog.findChild<QLineEdit *>( "mProjectFileLineEdit" );
      edit->setText( path );
      // setText() does not emit editingFinished, so the signal is invoked by name to make the
      // dialog take up the path.
      QMetaObject::invokeMethod( edit, "editingFinished" );
    }

    // Walks the tree depth first, parents before children, and writes one space per ancestor, the
    // text, a colon and the user-role value. A layer two groups down, such as "paths", becomes "
    // paths:layer".
    static QStringList rows( QTreeWidget *tree )
    {
      QStringList texts;
      QTreeWidgetItemIterator it( tree );
      for ( ; *it; ++it )
      {
        QString indent;
        for ( QTreeWidgetItem *p = ( *it )->parent(); p; p = p->parent() )
          indent += ' ';
        texts << indent + ( *it )->text( 0 ) + ':' + ( *it )->data( 0, Qt::UserRole ).toString();
      }
      return texts;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      mOther = mDir.filePath( "other.skr" );
      QFile f( mOther );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      // The entries marked embedded, a layer and a group with a child, must not show up in the
      // tree, while the layer without a file group still gets a row.
      f.write( R"(<!DOCTYPE skerry><skerry version="1.0">
  <legend>
    <legendgroup name="roads">
      <legendlayer name="main roads"><filegroup><legendlayerfile layerid="main_1"/></filegroup></legendlayer>
      <legendgroup name="small"><legendlayer name="paths"><filegroup><legendlayerfile layerid="paths_2"/></filegroup></legendlayer></legendgroup>
    </legendgroup>
    <legendlayer name="rivers"><filegroup><legendlayerfile layerid="rivers_3"/></filegroup></legendlayer>
    <legendlayer name="borrowed" embedded="1"><filegroup><legendlayerfile layerid="x_4"/></filegroup></legendlayer>
    <legendgroup name="borrowed group" embedded="1"><legendlayer name="inner"/></legendgroup>
    <legendlayer name="no file group"/>
  </legend>
</skerry>)" );
      f.close();
    }

    void readsTheOtherProjectsTree()
    {
      SkrEmbedLayerDialog dialog;
      load( dialog, mOther );
      QTreeWidget *tree = dialog.findChild<QTreeWidget *>( "mTreeWidget" );
      QCOMPARE( rows( tree ), QStringList( { "roads:group", " main roads:layer", " small:group", "  paths:layer", "rivers:layer", "no file group:layer" } ) );
      QCOMPARE( dialog.loadedProjectPath(), mOther );

      // a group and a layer chosen; a row inside a chosen group is not chosen twice
      QTreeWidgetItem *roads = tree->topLevelItem( 0 );
      // The child goes first, so that selecting its group afterwards has to drop it again.
      roads->child( 0 )->setSelected( true );
      roads->setSelected( true );
      tree->topLevelItem( 1 )->setSelected( true );
      QVERIFY( !roads->child( 0 )->isSelected() );
      // Groups are reported by name but layers by layer id, hence "roads" here and "rivers_3", not
      // "rivers", below.
      QCOMPARE( dialog.selectedGroupEntries(), ( QList<QPair<QString, QString>>() << qMakePair( QString( "roads" ), mOther ) ) );
      QCOMPARE( dialog.selectedLayerEntries(), ( QList<QPair<QString, QString>>() << qMakePair( QString( "rivers_3" ), mOther ) ) );
    }

    // the current project cannot be embedded into itself, however its path is spelled
    void refusesTheCurrentProject_data()
    {
      QTest::addColumn<QString>( "path" );
      QVERIFY( QFile::link( mOther, mDir.filePath( "link.skr" ) ) );
      // The directory must exist for "sub/.." to resolve where the system follows a path step by
      // step.
      QDir().mkpath( mDir.filePath( "sub" ) );
      QTest::newRow( "same path" ) << mOther;
      QTest::newRow( "symbolic link" ) << mDir.filePath( "link.skr" );
      QTest::newRow( "dot segments" ) << mDir.filePath( "sub/../other.skr" );
    }

    void refusesTheCurrentProject()
    {
      QFETCH( QString, path );
      SkrProject::instance()->setFileName( mOther );
      SkrEmbedLayerDialog dialog;
      // The message box opens inside load(), so the closer has to be there before that call.
      SkrModalCloser closer( QMessageBox::Ok );
      load( dialog, path );
      QCOMPARE( closer.titles(), QStringList( { "Recursive embeding not possible" } ) );
      QCOMPARE( dialog.findChild<QTreeWidget *>( "mTreeWidget" )->topLevelItemCount(), 0 );
      QVERIFY( dialog.loadedProjectPath().isEmpty() );
      // The instance is shared, so other.skr would otherwise stay the current project for the
      // tests that follow.
      SkrProject::instance()->setFileName( QString() );
    }

    void badFilesShowNothing()
    {
      QFile f( mDir.filePath( "broken.skr" ) );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      // Ends in the middle of an attribute, so the XML is not well formed.
      f.write( "<skerry><legend><legendlayer name=" );
      f.close();
      SkrEmbedLayerDialog dialog;
      load( dialog, f.fileName() );
      QCOMPARE( dialog.findChild<QTreeWidget *>( "mTreeWidget" )->topLevelItemCount(), 0 );
      // Reuses the dialog, so the path must still be empty after two failures in a row.
      load( dialog, mDir.filePath( "missing.skr" ) );
      QVERIFY( dialog.loadedProjectPath().isEmpty() );
    }
};

// The .moc include that follows holds the meta-object code, which a Q_OBJECT class defined in a
// .cpp file needs in order to link.
SKERRY_TEST_MAIN( TestSkrEmbedLayerDialog )
#include "testskrembedlayerdialog.moc"
