// The main window's print composers: creating, listing, removing them, and their part of
// the project.

#include "skerryapp.h"

#include "skrcomposer.h"
#include "skrcomposermanager.h"
#include "skrcomposerview.h"
#include "skrproject.h"

#include <QDomDocument>
#include <QMenu>

// Keeps the set mPrintComposers and the composer menu in step. Composers enter both through
// registerComposer, whether opened by the user or rebuilt when the project's readProject signal
// arrives, and leave through removeComposer or removeAllComposers. Both removals announce the view
// first and delete the composer last. mLastComposerId numbers the titles and is raised before each
// use.
void SkerryApp::buildComposerCommands()
{
  connect( mActionNewPrintComposer, &QAction::triggered, this, [this] { openNewComposer(); } );
  connect( mActionShowComposerManager, &QAction::triggered, this, &SkerryApp::showComposerManager );
  mActionNewPrintComposer->setEnabled( true );
  mActionShowComposerManager->setEnabled( true );
  connect( SkrProject::instance(), &SkrProject::readProject, this, &SkerryApp::loadComposersFromProject );
}

void SkerryApp::registerComposer( SkrComposer *composer )
{
  mPrintComposers.insert( composer );
  mPrintComposersMenu->addAction( composer->activationAction() );
  connect( composer, &SkrComposer::composerAdded, this, &SkerryApp::composerAdded );
  connect( composer, &SkrComposer::composerWillBeRemoved, this, &SkerryApp::composerWillBeRemoved );
}

SkrComposer *SkerryApp::openNewComposer()
{
  ++mLastComposerId;
  SkrComposer *composer = new SkrComposer( this, tr( "Composer %1" ).arg( mLastComposerId ) );
  registerComposer( composer );
  composer->showWindow();
  emit composerAdded( composer->composerView() );
  markDirty();
  return composer;
}

void SkerryApp::removeComposer( SkrComposer *composer )
{
  // The set lookup compares the pointer without following it, so a composer already removed is
  // ignored, as null is.
  if ( !composer || !mPrintComposers.contains( composer ) )
    return;
  emit composerWillBeRemoved( composer->composerView() );
  mPrintComposers.remove( composer );
  mPrintComposersMenu->removeAction( composer->activationAction() );
  markDirty();
  delete composer;
}

bool SkerryApp::loadComposersFromProject( const QDomDocument &doc )
{
  if ( doc.isNull() )
    return false;
  const QDomNodeList composerNodes = doc.elementsByTagName( QStringLiteral( "Composer" ) );
  for ( int i = 0; i < composerNodes.size(); ++i )
  {
    const QDomElement composerElem = composerNodes.at( i ).toElement();
    ++mLastComposerId;
    SkrComposer *composer = new SkrComposer( this, tr( "Composer %1" ).arg( mLastComposerId ) );
    // Read before registerComposer makes the connections, so signals the composer emits while
    // reading are not relayed by this window.
    composer->readXML( composerElem, doc );
    registerComposer( composer );
    composer->showMinimized();
    composer->fitPageInView();
    // A missing attribute counts as 1 and leaves the window minimized. "0" closes it, and so does
    // text that is no number, since toInt() then gives 0.
    if ( composerElem.attribute( QStringLiteral( "visible" ), QStringLiteral( "1" ) ).toInt() < 1 )
      composer->close();
    emit composerAdded( composer->composerView() );
  }
  return true;
}

void SkerryApp::removeAllComposers()
{
  // Loops over a copy with the member already empty, so a listener that calls removeComposer
  // during the signal returns at its lookup and nothing is deleted twice.
  const QSet<SkrComposer *> composers = mPrintComposers;
  mPrintComposers.clear();
  for ( SkrComposer *composer : composers )
  {
    emit composerWillBeRemoved( composer->composerView() );
    mPrintComposersMenu->removeAction( composer->activationAction() );
    delete composer;
  }
  // The next composer is titled "Composer 1" again.
  mLastComposerId = 0;
  markDirty();
}

void SkerryApp::showComposerManager()
{
  SkrComposerManager manager( this, Qt::WindowFlags() );
  manager.exec();
}
