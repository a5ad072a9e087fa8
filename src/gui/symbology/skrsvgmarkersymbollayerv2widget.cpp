/*
 * Edits an SVG marker layer in place through its image, size, angle and offset controls.
 * setSymbolLayer() loads the controls from the layer without letting them signal; afterwards each
 * slot writes back the value it stands for and emits changed(). A path picked in the list, typed
 * or browsed for ends in setPath(), which updates the layer first and then the other controls.
 */
#include "skrsvgmarkersymbollayerv2widget.h"

#include "skrsvgmarkersymbollayerv2.h"

SkrSvgMarkerSymbolLayerV2Widget::SkrSvgMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  fillSvgList( viewImages );
  connect( viewImages, &QListWidget::currentRowChanged, this, &SkrSvgMarkerSymbolLayerV2Widget::setName );
  connect( leFile, &QLineEdit::editingFinished, this, &SkrSvgMarkerSymbolLayerV2Widget::setFileFromLineEdit );
  connect( btnBrowse, &QToolButton::clicked, this, &SkrSvgMarkerSymbolLayerV2Widget::browse );
  connect( spinSize, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSvgMarkerSymbolLayerV2Widget::setSize );
  connect( spinAngle, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSvgMarkerSymbolLayerV2Widget::setAngle );
  connect( spinOffsetX, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSvgMarkerSymbolLayerV2Widget::setOffset );
  connect( spinOffsetY, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSvgMarkerSymbolLayerV2Widget::setOffset );
}

void SkrSvgMarkerSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrSvgMarkerSymbolLayerV2 *typed = dynamic_cast<SkrSvgMarkerSymbolLayerV2 *>( layer );
  // The failed cast is tested first, so a null layer never reaches layerType(). A rejected layer
  // leaves the one edited before in place.
  if ( !typed || layer->layerType() != QLatin1String( "SvgMarker" ) )
    return;
  mLayer = typed;

  // The offset shows why the signals must be blocked: with the boxes at 0, 0 and a layer offset of
  // 3, 4, setting X would run setOffset() and store 3, 0, and the next line would then read 0 for
  // Y.
  const QSignalBlocker b1( spinSize ), b2( spinAngle ), b3( spinOffsetX ), b4( spinOffsetY ), b5( leFile );
  spinSize->setValue( mLayer->size() );
  spinAngle->setValue( mLayer->angle() );
  spinOffsetX->setValue( mLayer->offset().x() );
  spinOffsetY->setValue( mLayer->offset().y() );
  leFile->setText( mLayer->path() );
  selectSvg( viewImages, mLayer->path() );
}

SkrSymbolLayerV2 *SkrSvgMarkerSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrSvgMarkerSymbolLayerV2Widget::setPath( const QString &path )
{
  if ( !mLayer || path == mLayer->path() )
    return;
  mLayer->setPath( path );
  {
    const QSignalBlocker blocker( leFile );
    leFile->setText( path );
  }
  selectSvg( viewImages, path );
  // Emitted last, so that listeners find the layer, the field and the list already agreeing on the
  // new path.
  emit changed();
}

void SkrSvgMarkerSymbolLayerV2Widget::setName()
{
  // The current item is null when the row becomes -1. The path comes from the item's data, as
  // fillSvgList() gives the items no text.
  if ( viewImages->currentItem() )
    setPath( viewImages->currentItem()->data( Qt::UserRole ).toString() );
}

void SkrSvgMarkerSymbolLayerV2Widget::setFileFromLineEdit()
{
  setPath( leFile->text().trimmed() );
}

void SkrSvgMarkerSymbolLayerV2Widget::browse()
{
  // Without a layer the empty path makes chooseSvgFile() start in the directory last used.
  const QString file = chooseSvgFile( mLayer ? mLayer->path() : QString() );
  if ( !file.isEmpty() )
    setPath( file );
}

void SkrSvgMarkerSymbolLayerV2Widget::setSize()
{
  if ( !mLayer )
    return;
  mLayer->setSize( spinSize->value() );
  emit changed();
}

void SkrSvgMarkerSymbolLayerV2Widget::setAngle()
{
  if ( !mLayer )
    return;
  mLayer->setAngle( spinAngle->value() );
  emit changed();
}

void SkrSvgMarkerSymbolLayerV2Widget::setOffset()
{
  if ( !mLayer )
    return;
  // Serves both boxes: the layer takes the offset as one point, so X and Y are read together
  // whichever of them moved.
  mLayer->setOffset( QPointF( spinOffsetX->value(), spinOffsetY->value() ) );
  emit changed();
}
