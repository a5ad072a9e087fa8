#include "skrmaptoolvertexedit.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmessageviewer.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QSettings>

SkrMapToolVertexEdit::SkrMapToolVertexEdit( SkrMapCanvas *canvas )
  : SkrMapToolEdit( canvas )
{
}

SkrMapToolVertexEdit::~SkrMapToolVertexEdit()
{
  deletePickMarker();
}

void SkrMapToolVertexEdit::deactivate()
{
  deletePickMarker();
  SkrMapToolEdit::deactivate();
}

void SkrMapToolVertexEdit::pickVertex( const QPoint &pos )
{
  deletePickMarker();
  mRecentSnappingResults.clear();
  mPressLayer = activeVectorLayer();

  try
  {
    mCanvasSnapper.snapToCurrentLayer( pos, mRecentSnappingResults, SkrSnapper::SnapToVertex, -1.0 );
  }
  catch ( SkrCsException & )
  {
    mRecentSnappingResults.clear();
    reportTransformError();
    return;
  }
  if ( mRecentSnappingResults.isEmpty() )
  {
    showSnapToleranceWarning();
    return;
  }

  mPickMarker = new SkrVertexMarker( mCanvas );
  mPickMarker->setIconType( SkrVertexMarker::ICON_X );
  mPickMarker->setCenter( mRecentSnappingResults.constFirst().snappedVertex );
}

SkrVectorLayer *SkrMapToolVertexEdit::pickedVertexLayer()
{
  deletePickMarker();
  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer || mRecentSnappingResults.isEmpty() || vlayer != mPressLayer )
    return nullptr;
  stopCanvasRendering();
  return vlayer;
}

void SkrMapToolVertexEdit::changeGeometry( SkrVectorLayer *vlayer, SkrFeatureId fId, SkrGeometry &geometry, const QString &commandName )
{
  vlayer->beginEditCommand( commandName );
  if ( vlayer->changeGeometry( fId, &geometry ) )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();
  if ( mCanvas )
    mCanvas->refresh();
}

void SkrMapToolVertexEdit::deletePickMarker()
{
  delete mPickMarker;
  mPickMarker = nullptr;
}

void SkrMapToolVertexEdit::showSnapToleranceWarning()
{
  QSettings settings;
  if ( !settings.value( QStringLiteral( "/UI/displaySnapWarning" ), true ).toBool() )
    return;

  SkrMessageViewer viewer;
  viewer.setTitle( tr( "Snap tolerance" ) );
  viewer.setCheckBoxText( tr( "Don't show this message again" ) );
  viewer.setCheckBoxVisible( true );
  viewer.setCheckBoxQSettingsLabel( QStringLiteral( "/UI/displaySnapWarning" ) );
  viewer.setMessageAsHtml( QStringLiteral( "<p>" ) + tr( "Could not snap segment." ) + QStringLiteral( "</p><p>" )
                           + tr( "Have you set the tolerance in Settings > Project Properties > General?" ) + QStringLiteral( "</p>" ) );
  viewer.exec();
}
