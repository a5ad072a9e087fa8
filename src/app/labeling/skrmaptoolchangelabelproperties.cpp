/*
 * Splits a click in two: the press picks and outlines a label, and the release runs the property
 * dialog and writes its changes to the feature.
 */
#include "skrmaptoolchangelabelproperties.h"

#include "skrlabelpropertydialog.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

SkrMapToolChangeLabelProperties::SkrMapToolChangeLabelProperties( SkrMapCanvas *canvas )
  : SkrMapToolLabel( canvas )
{
}

void SkrMapToolChangeLabelProperties::canvasPressEvent( QMouseEvent *e )
{
  // Clearing first means that a press that hits no label leaves no band, and the release then does
  // nothing.
  removeRubberBands();
  if ( !pickLabel( e, mCurrentLabel ) )
    return;
  SkrVectorLayer *vlayer = labelLayer();
  if ( vlayer && vlayer->isEditable() )
    buildRubberBands();
}

void SkrMapToolChangeLabelProperties::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  SkrVectorLayer *vlayer = labelLayer();
  // The press builds mLabelBand only for an editable layer, so the band stands for that condition
  // here.
  if ( !mLabelBand || !mCanvas || !vlayer )
    return;

  SkrLabelPropertyDialog d( mCurrentLabel.layerID, mCurrentLabel.featureId, mCanvas->mapRenderer() );
  if ( d.exec() == QDialog::Accepted && !d.changedValues().isEmpty() )
  {
    const QMap<int, QVariant> &changes = d.changedValues();
    vlayer->beginEditCommand( tr( "Label properties changed" ) );
    bool ok = true;
    // Stops at the first refused value; the command is then destroyed instead of ended.
    for ( auto it = changes.constBegin(); it != changes.constEnd() && ok; ++it )
      ok = vlayer->changeAttributeValue( mCurrentLabel.featureId, it.key(), it.value(), true );
    if ( ok )
    {
      vlayer->endEditCommand();
      mCanvas->refresh();
    }
    else
      vlayer->destroyEditCommand();
  }
  removeRubberBands();
}
