/*
 * Shows local help pages in one reusable window, held by a static guarded pointer. showPage()
 * checks the file, reuses or rebuilds the window for the active modal dialog and hands the path to
 * setPage(). Clicked links come back through followLink(), which scrolls within the page or passes
 * a neighbouring file to the same setPage().
 */
#include "skrhelpviewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
  // Becomes null by itself when the window is closed or destroyed with its parent, so a dead
  // window is not reused.
  QPointer<SkrHelpViewer> sViewer;
}

SkrHelpViewer::SkrHelpViewer( QWidget *parent )
  : QWidget( parent, Qt::Window )
{
  setObjectName( QStringLiteral( "SkrHelpViewer" ) );
  setAttribute( Qt::WA_DeleteOnClose );
  QVBoxLayout *layout = new QVBoxLayout( this );
  mBrowser = new QTextBrowser( this );
  mBrowser->setObjectName( QStringLiteral( "mHelpBrowser" ) );
  // links are looked at before they are followed
  mBrowser->setOpenLinks( false );
  mBrowser->setOpenExternalLinks( false );
  connect( mBrowser, &QTextBrowser::anchorClicked, this, &SkrHelpViewer::followLink );
  layout->addWidget( mBrowser );
  QDialogButtonBox *buttons = new QDialogButtonBox( QDialogButtonBox::Close, this );
  connect( buttons, &QDialogButtonBox::rejected, this, &QWidget::close );
  layout->addWidget( buttons );
  resize( 560, 480 );
}

SkrHelpViewer *SkrHelpViewer::instance()
{
  return sViewer.data();
}

bool SkrHelpViewer::showPage( const QString &page )
{
  const QFileInfo info( page );
  if ( !info.isFile() || !info.isReadable() )
    return false;
  // a modal dialog blocks every window but its own: the help it asked for is one of them
  QWidget *owner = QApplication::activeModalWidget();
  // Deleting clears sViewer, so the next test builds a window under the new owner. Without a modal
  // dialog the owner is null, and a parentless window is kept.
  if ( sViewer && sViewer->parentWidget() != owner )
    delete sViewer.data();
  if ( !sViewer )
    sViewer = new SkrHelpViewer( owner );
  sViewer->setPage( info.absoluteFilePath() );
  sViewer->show();
  sViewer->raise();
  sViewer->activateWindow();
  return true;
}

void SkrHelpViewer::setPage( const QString &page )
{
  mBrowser->setSource( QUrl::fromLocalFile( page ) );
  // Read after setSource(), since the title belongs to the page just loaded.
  const QString title = mBrowser->documentTitle();
  setWindowTitle( title.isEmpty() ? tr( "Help" ) : tr( "Help - %1" ).arg( title ) );
}

QString SkrHelpViewer::page() const
{
  return mBrowser->source().toLocalFile();
}

QString SkrHelpViewer::pageTitle() const
{
  return mBrowser->documentTitle();
}

void SkrHelpViewer::followLink( const QUrl &url )
{
  // Relative links need the current page as their base: from /help/a.html, b.html becomes
  // /help/b.html.
  const QUrl target = mBrowser->source().resolved( url );
  // another place in the same page
  if ( target.adjusted( QUrl::RemoveFragment ) == mBrowser->source().adjusted( QUrl::RemoveFragment ) )
  {
    mBrowser->scrollToAnchor( target.fragment() );
    return;
  }
  // another page of the help, beside this one; nothing from elsewhere
  if ( !target.isLocalFile() )
    return;
  const QFileInfo info( target.toLocalFile() );
  // The directories must be equal: /help/b.html passes, /help/sub/c.html is ignored.
  const QString helpDir = QFileInfo( page() ).absoluteDir().absolutePath();
  if ( info.isFile() && info.absoluteDir().absolutePath() == helpDir )
    setPage( info.absoluteFilePath() );
}
