/*
 * Shows a warning about a failed snap, unless a stored setting has turned it off.
 */
#include "skrmaptoolvertexedit.h"

#include "skrmessageviewer.h"

#include <QSettings>

SkrMapToolVertexEdit::SkrMapToolVertexEdit( SkrMapCanvas *canvas )
  : SkrMapToolEdit( canvas )
{
}

SkrMapToolVertexEdit::~SkrMapToolVertexEdit() = default;

void SkrMapToolVertexEdit::showSnapToleranceWarning()
{
  QSettings settings;
  // A missing key counts as true, so the message appears until false is stored.
  if ( !settings.value( QStringLiteral( "/UI/displaySnapWarning" ), true ).toBool() )
    return;

  SkrMessageViewer viewer;
  viewer.setTitle( tr( "Snap tolerance" ) );
  viewer.setCheckBoxText( tr( "Don't show this message again" ) );
  viewer.setCheckBoxVisible( true );
  // This must be the key read above, or ticking the box would not silence the warning.
  viewer.setCheckBoxQSettingsLabel( QStringLiteral( "/UI/displaySnapWarning" ) );
  viewer.setMessageAsHtml( QStringLiteral( "<p>" ) + tr( "Could not snap segment." ) + QStringLiteral( "</p><p>" )
                           + tr( "Have you set the tolerance in Settings > Project Properties > General?" ) + QStringLiteral( "</p>" ) );
  viewer.exec();
}
