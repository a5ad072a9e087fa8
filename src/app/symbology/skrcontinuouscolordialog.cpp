/*
 * Turns a numeric field and two end colours into a renderer for a vector layer. The constructor
 * fills the controls from the layer's fields and, if its present renderer is of the same kind,
 * from that renderer. The controls are the only working state: the layer is untouched until
 * apply() reads them and builds two symbols and a renderer. Each combo box entry carries its field
 * index as item data, which serves both to find the renderer's field and to read the chosen one.
 */
#include "skrcontinuouscolordialog.h"

#include <QColorDialog>
#include <QKeyEvent>

#include <cmath>

#include "skrcontinuouscolorrenderer.h"
#include "skrlogger.h"
#include "skrsymbol.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

SkrContinuousColorDialog::SkrContinuousColorDialog( SkrVectorLayer *layer )
  : mLayer( layer )
{
  setupUi( this );
  SkrDebug( QStringLiteral( "entered." ) );

  connect( btnMinValue, &QAbstractButton::clicked, this, &SkrContinuousColorDialog::selectMinimumColor );
  connect( btnMaxValue, &QAbstractButton::clicked, this, &SkrContinuousColorDialog::selectMaximumColor );

  if ( mLayer )
  {
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      const QVariant::Type type = it->type();
      if ( type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double )
        classificationComboBox->addItem( mLayer->attributeDisplayName( it.key() ), it.key() );
    }
  }

  const int geometryType = mLayer ? mLayer->geometryType() : Skerry::UnknownGeometry;
  // Unknown geometry is treated like polygons. apply() makes the same distinction, so a colour is
  // read back from the brush or pen it was written to.
  const bool polygonColors = geometryType != Skerry::Point && geometryType != Skerry::Line;
  const SkrContinuousColorRenderer *renderer = mLayer ? dynamic_cast<const SkrContinuousColorRenderer *>( mLayer->renderer() ) : nullptr;
  if ( renderer )
  {
    // findData() gives -1 when the renderer's field is not among the numeric ones; nothing is then
    // selected, and apply() returns early until a field is chosen.
    classificationComboBox->setCurrentIndex( classificationComboBox->findData( renderer->classificationField() ) );
    const SkrSymbol *minimum = renderer->minimumSymbol();
    const SkrSymbol *maximum = renderer->maximumSymbol();
    if ( minimum && maximum )
    {
      btnMinValue->setColor( polygonColors ? minimum->brush().color() : minimum->pen().color() );
      btnMaxValue->setColor( polygonColors ? maximum->brush().color() : maximum->pen().color() );
    }
    // The minimum symbol's width stands for both, since apply() gives both symbols the same width.
    if ( minimum )
      outlinewidthspinbox->setValue( minimum->pen().widthF() );
    cb_polygonOutline->setChecked( renderer->drawPolygonOutline() );
  }
  else
  {
    cb_polygonOutline->setChecked( true );
    outlinewidthspinbox->setValue( 0.26 );
    btnMinValue->setColor( Qt::black );
    btnMaxValue->setColor( Qt::white );
  }

  if ( geometryType != Skerry::Polygon )
    cb_polygonOutline->hide();

  // setChecked() does not emit clicked(), so the width box is brought into line by hand.
  on_cb_polygonOutline_clicked();
}

SkrContinuousColorDialog::~SkrContinuousColorDialog()
{
  SkrDebug( QStringLiteral( "entered." ) );
}

void SkrContinuousColorDialog::apply()
{
  if ( !mLayer )
    return;
  // Without a numeric field there is nothing to colour by: the layer keeps its renderer.
  if ( classificationComboBox->count() == 0 || classificationComboBox->currentIndex() < 0 )
    return;
  const int classificationField = classificationComboBox->currentData().toInt();

  SkrVectorDataProvider *provider = mLayer->dataProvider();
  if ( !provider )
  {
    SkrDebug( QStringLiteral( "Warning, provider is null" ) );
    return;
  }

  bool ok = false;
  // A missing, non-numeric or infinite value becomes 0. For a field without any values both
  // symbols thus carry 0.
  double minimum = provider->minimumValue( classificationField ).toDouble( &ok );
  if ( !ok || !std::isfinite( minimum ) )
    minimum = 0;
  double maximum = provider->maximumValue( classificationField ).toDouble( &ok );
  if ( !ok || !std::isfinite( maximum ) )
    maximum = 0;

  const Skerry::GeometryType type = mLayer->geometryType();
  const bool polygonColors = type != Skerry::Point && type != Skerry::Line;
  // Each symbol stands for one end of the range, so only its lower value is filled, as text.
  auto makeSymbol = [&]( double value, const QColor &color )
  {
    SkrSymbol *symbol = new SkrSymbol( type, QVariant( value ).toString(), QString(), QString() );
    QPen pen( color );
    pen.setWidthF( outlinewidthspinbox->value() );
    if ( polygonColors )
      symbol->setBrush( QBrush( color ) );
    symbol->setPen( pen );
    return symbol;
  };
  SkrSymbol *minSymbol = makeSymbol( minimum, btnMinValue->color() );
  SkrSymbol *maxSymbol = makeSymbol( maximum, btnMaxValue->color() );

  SkrContinuousColorRenderer *renderer = new SkrContinuousColorRenderer( type );
  mLayer->setRenderer( renderer );
  renderer->setMinimumSymbol( minSymbol );
  renderer->setMaximumSymbol( maxSymbol );
  renderer->setClassificationField( classificationField );
  renderer->setDrawPolygonOutline( cb_polygonOutline->isChecked() );
}

void SkrContinuousColorDialog::selectMinimumColor()
{
  const QColor c = QColorDialog::getColor( btnMinValue->color(), this );
  // Cancelling the colour dialog returns an invalid colour, and the button then keeps its own.
  if ( c.isValid() )
    btnMinValue->setColor( c );
  activateWindow();
}

void SkrContinuousColorDialog::selectMaximumColor()
{
  const QColor c = QColorDialog::getColor( btnMaxValue->color(), this );
  if ( c.isValid() )
    btnMaxValue->setColor( c );
  activateWindow();
}

// setupUi() connects this slot through its name, so renaming it or the check box breaks the link
// without a compile error.
void SkrContinuousColorDialog::on_cb_polygonOutline_clicked()
{
  outlinewidthspinbox->setEnabled( cb_polygonOutline->isChecked() );
}

// QDialog's own handling is bypassed, so Escape does not close the page and Enter does not press a
// default button. Escape is ignored so that it travels on to the parent widget.
void SkrContinuousColorDialog::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
    e->ignore();
  else
    e->accept();
}
