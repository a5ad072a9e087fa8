/*
 * Keeps an SVG fill layer and the controls that show it in step. setSymbolLayer() copies the
 * layer's values into the controls with signals blocked. From then on each slot writes its
 * control's value to the same layer and emits changed(). The list, the text field and the file
 * dialog all go through setPath(), so the three ways of choosing an image behave alike. Until a
 * layer has been accepted, mLayer is null and nothing is written.
 */
#include "skrsvgfillsymbollayerwidget.h"

#include "skrsvgfillsymbollayer.h"
#include "skrsymbollayerv2utils.h"

SkrSVGFillSymbolLayerWidget::SkrSVGFillSymbolLayerWidget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  // Filled before the connections are made, so building the list cannot trigger setName().
  fillSvgList( viewImages );
  connect( viewImages, &QListWidget::currentRowChanged, this, &SkrSVGFillSymbolLayerWidget::setName );
  connect( leFile, &QLineEdit::editingFinished, this, &SkrSVGFillSymbolLayerWidget::setFileFromLineEdit );
  connect( btnBrowse, &QToolButton::clicked, this, &SkrSVGFillSymbolLayerWidget::browse );
  connect( spinTextureWidth, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSVGFillSymbolLayerWidget::setTextureWidth );
  connect( spinAngle, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSVGFillSymbolLayerWidget::setAngle );
  connect( btnChangeOutline, &QPushButton::clicked, this, &SkrSVGFillSymbolLayerWidget::changeOutline );
}

void SkrSVGFillSymbolLayerWidget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrSVGFillSymbolLayer *typed = dynamic_cast<SkrSVGFillSymbolLayer *>( layer );
  if ( !typed || layer->layerType() != QLatin1String( "SVGFill" ) )
    return;
  mLayer = typed;

  // Unblocked, setValue() would run setTextureWidth() or setAngle(), writing the spin box's
  // rounded value back to the layer and emitting changed(). The image list is not among these
  // because selectSvg() blocks it itself.
  const QSignalBlocker b1( spinTextureWidth ), b2( spinAngle ), b3( leFile );
  spinTextureWidth->setValue( mLayer->patternWidth() );
  spinAngle->setValue( mLayer->angle() );
  leFile->setText( mLayer->svgFilePath() );
  selectSvg( viewImages, mLayer->svgFilePath() );
  updateOutlineIcon();
}

SkrSymbolLayerV2 *SkrSVGFillSymbolLayerWidget::symbolLayer()
{
  return mLayer;
}

void SkrSVGFillSymbolLayerWidget::setPath( const QString &path )
{
  // Pressing Return in an untouched field also emits editingFinished; comparing the paths keeps
  // that from being reported as a change.
  if ( !mLayer || path == mLayer->svgFilePath() )
    return;
  mLayer->setSvgFilePath( path );
  {
    const QSignalBlocker blocker( leFile );
    leFile->setText( path );
  }
  selectSvg( viewImages, path );
  emit changed();
}

void SkrSVGFillSymbolLayerWidget::updateOutlineIcon()
{
  if ( mLayer && mLayer->subSymbol() )
    btnChangeOutline->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mLayer->subSymbol(), btnChangeOutline->iconSize() ) );
}

void SkrSVGFillSymbolLayerWidget::setName()
{
  if ( viewImages->currentItem() )
    setPath( viewImages->currentItem()->data( Qt::UserRole ).toString() );
}

void SkrSVGFillSymbolLayerWidget::setFileFromLineEdit()
{
  setPath( leFile->text().trimmed() );
}

void SkrSVGFillSymbolLayerWidget::browse()
{
  const QString file = chooseSvgFile( mLayer ? mLayer->svgFilePath() : QString() );
  if ( !file.isEmpty() )
    setPath( file );
}

void SkrSVGFillSymbolLayerWidget::setTextureWidth()
{
  if ( !mLayer )
    return;
  mLayer->setPatternWidth( spinTextureWidth->value() );
  emit changed();
}

void SkrSVGFillSymbolLayerWidget::setAngle()
{
  if ( !mLayer )
    return;
  mLayer->setAngle( spinAngle->value() );
  emit changed();
}

void SkrSVGFillSymbolLayerWidget::changeOutline()
{
  // editSubSymbol() accepts a null layer and emits changed() itself, so only the button's icon is
  // left to do here.
  if ( editSubSymbol( mLayer ) )
    updateOutlineIcon();
}
