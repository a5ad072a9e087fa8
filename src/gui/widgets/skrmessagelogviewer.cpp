/*
 * Collects log messages into one read-only text tab per tag and signals unseen ones through a
 * status bar button. Each message from the log arrives in logMessage(), which gets its tab from
 * tabFor(), appends a stamped entry and, while the viewer is hidden, shows the button. Showing the
 * viewer by whatever route ends in showEvent(), which resets that unseen state.
 */
#include "skrmessagelogviewer.h"

#include "skrmessagelog.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

SkrMessageLogViewer::SkrMessageLogViewer( QStatusBar *statusBar, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );

  if ( statusBar )
  {
    // The status bar is the parent and may destroy the button before the viewer goes; the QPointer
    // then turns null, which is why later uses test it.
    mButton = new QToolButton( statusBar );
    mButton->setObjectName( QStringLiteral( "mMessageLogViewerButton" ) );
    mButton->setAutoRaise( true );
    mButton->setToolButtonStyle( Qt::ToolButtonTextBesideIcon );
    mButton->setText( tr( "Messages" ) );
    mButton->setToolTip( tr( "New messages in the log" ) );
    mButton->setIcon( style()->standardIcon( QStyle::SP_MessageBoxInformation ) );
    mButton->hide();
    statusBar->addPermanentWidget( mButton, 0 );
    connect( mButton, &QToolButton::clicked, this, &SkrMessageLogViewer::buttonClicked );
  }

  connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this, &SkrMessageLogViewer::logMessage );
}

SkrMessageLogViewer::~SkrMessageLogViewer() = default;

QStringList SkrMessageLogViewer::tags() const
{
  QStringList result;
  for ( int i = 0; i < tabWidget->count(); ++i )
    result << tabWidget->tabText( i ).remove( '&' );
  return result;
}

QString SkrMessageLogViewer::messages( const QString &tag ) const
{
  const QString title = tag.isEmpty() ? tr( "General" ) : tag;
  for ( int i = 0; i < tabWidget->count(); ++i )
  {
    if ( tabWidget->tabText( i ).remove( '&' ) == title )
    {
      if ( QPlainTextEdit *edit = qobject_cast<QPlainTextEdit *>( tabWidget->widget( i ) ) )
        return edit->toPlainText();
    }
  }
  return QString();
}

void SkrMessageLogViewer::setMaximumLines( int lines )
{
  // A negative count becomes 0, which the text edit takes as no limit.
  mMaximumLines = std::max( 0, lines );
  for ( int i = 0; i < tabWidget->count(); ++i )
  {
    if ( QPlainTextEdit *edit = qobject_cast<QPlainTextEdit *>( tabWidget->widget( i ) ) )
      edit->setMaximumBlockCount( mMaximumLines );
  }
}

// Finds the tab by its title, or makes it on the first message of a tag. An empty tag and a tag
// spelled like the translated "General" share one tab.
QPlainTextEdit *SkrMessageLogViewer::tabFor( const QString &tag )
{
  const QString title = tag.isEmpty() ? tr( "General" ) : tag;
  for ( int i = 0; i < tabWidget->count(); ++i )
  {
    // the style may add mnemonics to tab texts
    if ( tabWidget->tabText( i ).remove( '&' ) == title )
      return qobject_cast<QPlainTextEdit *>( tabWidget->widget( i ) );
  }

  QPlainTextEdit *edit = new QPlainTextEdit( tabWidget );
  edit->setReadOnly( true );
  edit->setLineWrapMode( QPlainTextEdit::NoWrap );
  // The limit counts lines, not messages: a message of three lines uses up three.
  edit->setMaximumBlockCount( mMaximumLines );
  edit->setObjectName( QStringLiteral( "log_" ) + title );
  QString label = title;
  tabWidget->addTab( edit, label.replace( '&', QLatin1String( "&&" ) ) );
  return edit;
}

void SkrMessageLogViewer::logMessage( const QString &message, const QString &tag, int level )
{
  QPlainTextEdit *edit = tabFor( tag );

  QString levelText;
  switch ( level )
  {
    case SkrMessageLog::INFO:
      levelText = tr( "INFO" );
      break;
    case SkrMessageLog::WARNING:
      levelText = tr( "WARNING" );
      break;
    case SkrMessageLog::CRITICAL:
      levelText = tr( "CRITICAL" );
      break;
    default:
      // An unknown level is still logged, with its number in place of a name.
      levelText = QString::number( level );
  }

  const QString stamp = QDateTime::currentDateTime().toString( Qt::ISODate );
  // continuation lines are indented so each message stays recognisable
  QString text = message;
  text.replace( '\n', QLatin1String( "\n    " ) );
  // The three texts are filled in by one arg() call, so a "%1" inside the message itself is left
  // as it is.
  edit->appendPlainText( QStringLiteral( "%1\t%2\t%3" ).arg( stamp, levelText, text ) );

  // isVisible() is also false while a parent, such as a closed dock, is hidden.
  if ( mButton && !isVisible() )
  {
    // The icon follows the highest level since the viewer was last seen, so a lesser message does
    // not replace a warning icon. Starting from -1, a level of 0 already sets it.
    if ( level > mHighestUnseenLevel )
    {
      mHighestUnseenLevel = level;
      mButton->setIcon( style()->standardIcon( level >= SkrMessageLog::WARNING ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation ) );
    }
    mButton->show();
  }
}

void SkrMessageLogViewer::clear()
{
  while ( tabWidget->count() > 0 )
  {
    // removeTab() does not delete the page, so it is fetched first and deleted afterwards.
    QWidget *w = tabWidget->widget( 0 );
    tabWidget->removeTab( 0 );
    delete w;
  }
}

void SkrMessageLogViewer::on_tabWidget_tabCloseRequested( int index )
{
  // Must be fetched before removeTab(), after which the index means the next tab. A later message
  // with the same tag starts a new, empty tab.
  QWidget *w = tabWidget->widget( index );
  tabWidget->removeTab( index );
  delete w;
}

void SkrMessageLogViewer::buttonClicked()
{
  // the viewer usually lives in a dock: show that as well
  if ( QWidget *p = parentWidget() )
  {
    p->show();
    p->raise();
  }
  show();
  raise();
}

// Runs for each way of showing the viewer, not just the button, so the two cannot disagree.
void SkrMessageLogViewer::showEvent( QShowEvent *e )
{
  QDialog::showEvent( e );
  mHighestUnseenLevel = -1;
  if ( mButton )
    mButton->hide();
}
