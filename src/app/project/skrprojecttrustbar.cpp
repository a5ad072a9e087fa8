/*
 * Lays a message bar over the top edge of a host widget, outside the host's layout, and records
 * the user's trust when its button is pressed. showFor() looks for the host's bar by object name
 * and makes one only when there is none, then sets the file, which also resets the text and the
 * button. The "left out" messages replace that text, so they have to be set after showFor(). Once
 * the trust is stored, projectTrusted() lets the listeners act on it.
 */
#include "skrprojecttrustbar.h"

#include "skrprojecttrust.h"
#include "skrshowntext.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace
{
  const char *const TRUST_BAR_NAME = "mProjectTrustBar";
}

// The host must not be null, as the event filter is installed on it; showFor() checks that before
// it comes here.
SkrProjectTrustBar::SkrProjectTrustBar( QWidget *host )
  : QFrame( host )
{
  setObjectName( QLatin1String( TRUST_BAR_NAME ) );
  setFrameShape( QFrame::StyledPanel );
  setAutoFillBackground( true );
  QPalette pal = palette();
  pal.setColor( QPalette::Window, QColor( 255, 242, 204 ) );
  // The text colour is fixed along with the pale background, otherwise a dark desktop theme could
  // put light text on it.
  pal.setColor( QPalette::WindowText, Qt::black );
  setPalette( pal );

  mLabel = new QLabel( this );
  mLabel->setObjectName( QStringLiteral( "mTrustText" ) );
  mLabel->setWordWrap( true );
  // it names files and servers a project names
  mLabel->setTextFormat( Qt::PlainText );
  mTrustButton = new QPushButton( tr( "Trust this project" ), this );
  mTrustButton->setObjectName( QStringLiteral( "mTrustButton" ) );
  QToolButton *closeButton = new QToolButton( this );
  closeButton->setObjectName( QStringLiteral( "mTrustCloseButton" ) );
  closeButton->setText( QStringLiteral( "\u2715" ) );
  closeButton->setAutoRaise( true );
  closeButton->setToolTip( tr( "Hide this message; the project's code stays skipped" ) );

  QHBoxLayout *layout = new QHBoxLayout( this );
  layout->setContentsMargins( 8, 4, 4, 4 );
  layout->addWidget( mLabel, 1 );
  layout->addWidget( mTrustButton );
  layout->addWidget( closeButton );

  connect( mTrustButton, &QPushButton::clicked, this, &SkrProjectTrustBar::trustProject );
  connect( closeButton, &QToolButton::clicked, this, &QWidget::hide );
  // No layout of the host manages the bar, so it watches the host's resize events to keep its
  // width.
  host->installEventFilter( this );
}

SkrProjectTrustBar *SkrProjectTrustBar::barOf( QWidget *host )
{
  // Only direct children count, so a bar that belongs to a widget nested in the host is not
  // mistaken for the host's own.
  return host ? host->findChild<SkrProjectTrustBar *>( QLatin1String( TRUST_BAR_NAME ), Qt::FindDirectChildrenOnly ) : nullptr;
}

SkrProjectTrustBar *SkrProjectTrustBar::showFor( QWidget *host, const QString &projectFile )
{
  if ( !host )
    return nullptr;
  SkrProjectTrustBar *bar = barOf( host );
  if ( !bar )
    bar = new SkrProjectTrustBar( host );
  // The text is set before the bar is placed because the height comes from the size hint, which
  // depends on the text. Raising it puts it above the host's other children.
  bar->setProjectFile( projectFile );
  bar->placeOverHost();
  bar->show();
  bar->raise();
  return bar;
}

QString SkrProjectTrustBar::text() const
{
  return mLabel->text();
}

bool SkrProjectTrustBar::isProjectFile( const QString &file )
{
  // Only the part after the last dot counts, in any letter case, and the file need not exist:
  // "a.SKR" is a project, "a.skr.qml" is not.
  return QFileInfo( file ).suffix().compare( QLatin1String( "skr" ), Qt::CaseInsensitive ) == 0;
}

void SkrProjectTrustBar::setProjectFile( const QString &projectFile )
{
  mProjectFile = projectFile;
  if ( isProjectFile( projectFile ) )
  {
    SkrShownText::setText( mLabel, tr( "The code of the project %1 (form scripts, Python and command actions) was skipped: the project is not trusted." )
                                   .arg( QFileInfo( projectFile ).fileName() ) );
    mTrustButton->setText( tr( "Trust this project" ) );
  }
  else
  {
    // code that came with a layer's style file
    SkrShownText::setText( mLabel, tr( "The code of the style file %1 (form scripts, Python and command actions) was skipped: the file is not trusted." )
                                   .arg( QFileInfo( projectFile ).fileName() ) );
    mTrustButton->setText( tr( "Trust this file" ) );
  }
  mLabel->setToolTip( SkrShownText::toolTip( projectFile ) );
}

// Works on the file that showFor() set last. With databases, both values go into one arg() call,
// so a "%2" within the project's name is not replaced by the list.
void SkrProjectTrustBar::setLayersLeftOut( const QStringList &databases )
{
  if ( databases.isEmpty() )
    SkrShownText::setText( mLabel, tr( "Layers of the project %1 were left out: their formats open from a project only once it is trusted." )
                                   .arg( QFileInfo( mProjectFile ).fileName() ) );
  else
    SkrShownText::setText( mLabel, tr( "Layers of the project %1 were left out: their formats, or the databases they read (%2), open from a project "
                                       "only once it is trusted." ).arg( QFileInfo( mProjectFile ).fileName(), databases.join( QStringLiteral( "; " ) ) ) );
  mTrustButton->setText( tr( "Trust this project" ) );
}

void SkrProjectTrustBar::setPicturesLeftOut()
{
  SkrShownText::setText( mLabel, tr( "Pictures of the project %1 were left out: they lie outside its folder and the SVG folders, "
                                     "and are read from there only once the project is trusted." )
                                 .arg( QFileInfo( mProjectFile ).fileName() ) );
  mTrustButton->setText( tr( "Trust this project" ) );
}

void SkrProjectTrustBar::trustProject()
{
  // Fails for a file that does not exist (any more); the bar then stays up and no signal is sent.
  if ( !SkrProjectTrust::setTrusted( mProjectFile, true ) )
    return;
  hide();
  // Emitted after hiding, so that a listener which shows the bar again is not undone.
  emit projectTrusted( mProjectFile );
}

void SkrProjectTrustBar::placeOverHost()
{
  QWidget *host = parentWidget();
  if ( !host )
    return;
  const int height = sizeHint().height();
  setGeometry( 0, 0, host->width(), height );
}

bool SkrProjectTrustBar::eventFilter( QObject *watched, QEvent *event )
{
  if ( watched == parentWidget() && event->type() == QEvent::Resize )
    placeOverHost();
  // The resize is only observed and passed on, so the host still handles it itself.
  return QFrame::eventFilter( watched, event );
}
