/*
 * Connects the signals of the plugin interface to one relay function, so that each emission
 * becomes a call with a name, an address and a text. Signals without arguments use lambdas, the
 * others go through slots. This object is the receiver of every connection, so deleting it ends
 * them all.
 */
#include "skrpythonsignalrelay.h"

#include "skerryinterface.h"

SkrPythonSignalRelay::SkrPythonSignalRelay( SkerryInterface *iface, const Relay &relay )
  : mRelay( relay )
{
  // Without an interface the object is valid but relays nothing.
  if ( !iface )
    return;
  connect( iface, SIGNAL( currentLayerChanged( SkrMapLayer * ) ), this, SLOT( currentLayerChanged( SkrMapLayer * ) ) );
  connect( iface, SIGNAL( composerAdded( SkrComposerView * ) ), this, SLOT( composerAdded( SkrComposerView * ) ) );
  connect( iface, SIGNAL( composerWillBeRemoved( SkrComposerView * ) ), this, SLOT( composerWillBeRemoved( SkrComposerView * ) ) );
  connect( iface, &SkerryInterface::initializationCompleted, this, [this] { mRelay( "initializationCompleted", nullptr, QString() ); } );
  connect( iface, &SkerryInterface::newProjectCreated, this, [this] { mRelay( "newProjectCreated", nullptr, QString() ); } );
  connect( iface, &SkerryInterface::projectRead, this, [this] { mRelay( "projectRead", nullptr, QString() ); } );
  // Looked up at run time in its normalized form, without const and reference; an interface that
  // lacks the signal is simply not connected.
  if ( iface->metaObject()->indexOfSignal( "currentThemeChanged(QString)" ) >= 0 )
    connect( iface, SIGNAL( currentThemeChanged( QString ) ), this, SLOT( currentThemeChanged( QString ) ) );
}

void SkrPythonSignalRelay::currentThemeChanged( const QString &theme )
{
  mRelay( "currentThemeChanged", nullptr, theme );
}

void SkrPythonSignalRelay::currentLayerChanged( SkrMapLayer *layer )
{
  mRelay( "currentLayerChanged", layer, QString() );
}

void SkrPythonSignalRelay::composerAdded( SkrComposerView *view )
{
  mRelay( "composerAdded", view, QString() );
}

void SkrPythonSignalRelay::composerWillBeRemoved( SkrComposerView *view )
{
  mRelay( "composerWillBeRemoved", view, QString() );
}
