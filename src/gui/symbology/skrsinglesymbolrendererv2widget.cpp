/*
 * Edits a renderer that draws features with one symbol. The widget owns the renderer it edits: one
 * obtained from the renderer passed in when the class fits, otherwise a new one built around a
 * symbol derived from it. An embedded selector works on that renderer's symbol, and two combos set
 * the rotation and size scale fields. Changes from either side are announced through
 * rendererChanged(), after which renderer() gives the current state.
 */
#include "skrsinglesymbolrendererv2widget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "skrsinglesymbolrendererv2.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2selectordialog.h"

SkrSingleSymbolRendererV2Widget::SkrSingleSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer,
    QWidget *parent )
  : SkrRendererV2Widget( layer, style, parent )
{
  mRenderer.reset( copyOfClass<SkrSingleSymbolRendererV2>( renderer ) );
  // A renderer without a symbol is dropped as well, because the selector below is built on the
  // symbol.
  if ( mRenderer && !mRenderer->symbol() )
    mRenderer.reset();
  if ( !mRenderer )
  {
    mRenderer.reset( new SkrSingleSymbolRendererV2( symbolFromRenderer( renderer ) ) );
    // The passed renderer may be null. When it is of another kind, its rotation field and symbol
    // levels setting are carried over, so that switching the renderer type keeps them.
    if ( renderer )
    {
      mRenderer->setRotationField( renderer->rotationField() );
      mRenderer->setUsingSymbolLevels( renderer->usingSymbolLevels() );
    }
  }

  QVBoxLayout *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  mSelector = new SkrSymbolV2SelectorDialog( mRenderer->symbol(), style, layer, this, true );
  layout->addWidget( mSelector );
  // Signal to signal: the selector has already changed the symbol, so there is nothing to copy
  // back.
  connect( mSelector, &SkrSymbolV2SelectorDialog::symbolModified, this, &SkrRendererV2Widget::rendererChanged );

  QFormLayout *form = new QFormLayout();
  mRotationCombo = new QComboBox( this );
  mRotationCombo->setObjectName( QStringLiteral( "cboRotationField" ) );
  mRotationCombo->setToolTip( tr( "Field holding the rotation of the markers, in degrees" ) );
  mSizeScaleCombo = new QComboBox( this );
  mSizeScaleCombo->setObjectName( QStringLiteral( "cboSizeScaleField" ) );
  mSizeScaleCombo->setToolTip( tr( "Field holding a factor for the marker size or line width" ) );
  form->addRow( tr( "Rotation field" ), mRotationCombo );
  form->addRow( tr( "Size scale field" ), mSizeScaleCombo );
  layout->addLayout( form );

  // Filled before the connections, so that setting up the combos does not announce a change.
  fillNumericFieldCombo( mRotationCombo, mRenderer->rotationField() );
  fillNumericFieldCombo( mSizeScaleCombo, mRenderer->sizeScaleField() );
  // fills have neither a rotation nor a size to drive
  const bool dataDefined = mRenderer->symbol() && mRenderer->symbol()->type() != SkrSymbolV2::Fill;
  // A marker enables both combos, a line only the size scale, and a fill or a missing symbol
  // neither.
  mRotationCombo->setEnabled( dataDefined && mRenderer->symbol()->type() == SkrSymbolV2::Marker );
  mSizeScaleCombo->setEnabled( dataDefined );
  connect( mRotationCombo, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSingleSymbolRendererV2Widget::rotationFieldChanged );
  connect( mSizeScaleCombo, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSingleSymbolRendererV2Widget::sizeScaleFieldChanged );
}

// Members are destroyed before the QWidget base deletes its children. Left to the base, the
// selector would outlive mRenderer and the symbol it refers to, so it is deleted first.
SkrSingleSymbolRendererV2Widget::~SkrSingleSymbolRendererV2Widget()
{
  // the selector refers to the renderer's symbol
  delete mSelector;
  mSelector = nullptr;
}

SkrRendererV2Widget *SkrSingleSymbolRendererV2Widget::create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer )
{
  return new SkrSingleSymbolRendererV2Widget( layer, style, renderer );
}

SkrFeatureRendererV2 *SkrSingleSymbolRendererV2Widget::renderer()
{
  // The widget keeps ownership; the pointer is valid only while the widget exists.
  return mRenderer.get();
}

void SkrSingleSymbolRendererV2Widget::rotationFieldChanged()
{
  mRenderer->setRotationField( mRotationCombo->currentText() );
  emit rendererChanged();
}

void SkrSingleSymbolRendererV2Widget::sizeScaleFieldChanged()
{
  mRenderer->setSizeScaleField( mSizeScaleCombo->currentText() );
  emit rendererChanged();
}
