/*
 * Provides the press and release halves of a vertex pick, and the geometry write that follows, for
 * tools derived from it. pickVertex() fills mRecentSnappingResults and mPressLayer;
 * pickedVertexLayer() checks them on release and gives the layer to change. The cross marker lives
 * only between the two calls, or until the tool is cleared or deactivated.
 */
#include "skrmaptoolvertexedit.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmessageviewer.h"
#include "skrtolerance.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QLocale>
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
  // Emptied before the snap, so a press that finds nothing cannot leave the release with the
  // vertex of an earlier one.
  mRecentSnappingResults.clear();
  mPressLayer = activeVectorLayer();

  try
  {
    mCanvasSnapper.snapToCurrentLayer( pos, mRecentSnappingResults, SkrSnapper::SnapToVertex, -1.0 );
  }
  catch ( SkrCsException & )
  {
    // The snapper may have added results before the transform failed; an empty list makes
    // pickedVertexLayer() return null.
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
  // The snapping results hold feature and vertex numbers of the pressed layer, which would point
  // at other features in another one. They are left in place for the caller to read.
  if ( !vlayer || mRecentSnappingResults.isEmpty() || vlayer != mPressLayer )
    return nullptr;
  stopCanvasRendering();
  return vlayer;
}

void SkrMapToolVertexEdit::changeGeometry( SkrVectorLayer *vlayer, SkrFeatureId fId, SkrGeometry &geometry, const QString &commandName )
{
  vlayer->beginEditCommand( commandName );
  // The geometry is passed by address and stays the caller's object.
  if ( vlayer->changeGeometry( fId, &geometry ) )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();
  if ( mCanvas )
    mCanvas->refresh();
}

void SkrMapToolVertexEdit::clearDrawings()
{
  deletePickMarker();
}

void SkrMapToolVertexEdit::deletePickMarker()
{
  delete mPickMarker;
  // Reset so that a later call, from the destructor for instance, deletes nothing twice.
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
  // The same key is read at the top of this method, so the user's choice in the check box decides
  // whether the next miss shows the message.
  viewer.setCheckBoxQSettingsLabel( QStringLiteral( "/UI/displaySnapWarning" ) );
  // what the click missed, and what to do: the search radius is the one the snapper used
  SkrTolerance::UnitType units;
  const double radius = SkrTolerance::vertexSearchRadiusSetting( units );
  const bool inPixels = units == SkrTolerance::Pixels;
  // Each translated text is escaped before it is joined to the tags, so a character such as < or &
  // in a translation shows as text.
  viewer.setMessageAsHtml( QStringLiteral( "<p>" )
                           + tr( "No vertex or segment of the edited layer lies within %1 %2 of the click." )
                           .arg( QLocale().toString( radius ), inPixels ? tr( "pixels" ) : tr( "map units" ) ).toHtmlEscaped()
                           + QStringLiteral( "</p><p>" )
                           + tr( "Click on a vertex or on the outline of a feature, not inside it. To reach further, raise "
                                 "\"Search radius for vertex edits\" under Settings > Options > Digitizing." ).toHtmlEscaped()
                           + QStringLiteral( "</p>" ) );
  viewer.exec();
}
