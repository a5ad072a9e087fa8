/*
 * Keeps a panel of page, print and grid controls in step with one composition. A size change goes
 * round a loop: a slot works out millimetres, pushSizeToComposition() hands them over, and
 * displayCompositionWidthHeight() reads the page back and sets the size boxes, the orientation and
 * the preset from it. The display methods block the controls' signals while they write, since a
 * changed box would otherwise start its slot again. The print and grid slots write one property
 * straight into the composition. The composition is held by a guarded pointer that turns null when
 * it is destroyed, so the slots test it before using it.
 */
#include "skrcompositionwidget.h"

#include "skrcomposition.h"

#include <QColorDialog>

#include <algorithm>
#include <cmath>

namespace
{
  const double COMPOSITION_MM_PER_INCH = 25.4;
  //! Two sizes match when they differ by no more than this (millimetres): exact but for rounding.
  const double COMPOSITION_SIZE_EPSILON = std::ldexp( 1.0, -50 );

  bool samePaperSide( double a, double b )
  {
    // At the magnitude of the presets neighbouring doubles lie further apart than the tolerance,
    // so in effect the sides must be equal: 297 matches 297 but not 297.00001. This works for
    // presets because they reach the composition as exact millimetres and not as the rounded text
    // of a box.
    return -COMPOSITION_SIZE_EPSILON < a - b && a - b <= COMPOSITION_SIZE_EPSILON;
  }
}

SkrCompositionWidget::SkrCompositionWidget( QWidget *parent, SkrComposition *c )
  : QWidget( parent )
  , mComposition( c )
{
  setupUi( this );
  blockControlSignals( true );

  // The lists must be filled before the size is displayed: the display finds the preset and the
  // orientation by their texts and asks the unit box how to show the numbers.
  fillPaperPresets();
  // The order matters, since inches() takes entry 1 for inches. The first entry becomes current in
  // an empty box, so the panel starts in millimetres.
  mPaperUnitsComboBox->addItem( tr( "mm" ) );
  mPaperUnitsComboBox->addItem( tr( "inch" ) );
  mPaperOrientationComboBox->insertItem( 0, tr( "Landscape" ) );
  mPaperOrientationComboBox->insertItem( 1, tr( "Portrait" ) );
  mPaperOrientationComboBox->setCurrentIndex( 0 );

  displayCompositionWidthHeight();

  if ( mComposition )
  {
    mResolutionSpinBox->setValue( mComposition->printResolution() );
    mPrintAsRasterCheckBox->setCheckState( mComposition->printAsRaster() ? Qt::Checked : Qt::Unchecked );
    mPenWidthSpinBox->setValue( mComposition->gridPen().widthF() );
    mGridColorButton->setColor( mComposition->gridPen().color() );
    mGridStyleComboBox->insertItem( 0, tr( "Solid" ) );
    mGridStyleComboBox->insertItem( 1, tr( "Dots" ) );
    mGridStyleComboBox->insertItem( 2, tr( "Crosses" ) );
    const SkrComposition::GridStyle style = mComposition->gridStyle();
    // The numbers follow the order in which the three styles were inserted above. A style that is
    // neither Solid nor Dots is shown as Crosses.
    mGridStyleComboBox->setCurrentIndex( style == SkrComposition::Solid ? 0 : style == SkrComposition::Dots ? 1 : 2 );
    mSelectionToleranceSpinBox->setValue( mComposition->selectionTolerance() );
  }

  blockControlSignals( false );
  refreshSnappingControls();
}

SkrCompositionWidget::~SkrCompositionWidget() = default;

void SkrCompositionWidget::refreshSnappingControls()
{
  if ( !mComposition )
    return;
  // the boxes show the composition's values; a value with more decimals than its box keeps them
  blockControlSignals( true );
  mSnapToGridCheckBox->setCheckState( mComposition->snapToGridEnabled() ? Qt::Checked : Qt::Unchecked );
  mGridResolutionSpinBox->setValue( mComposition->snapGridResolution() );
  mOffsetXSpinBox->setValue( mComposition->snapGridOffsetX() );
  mOffsetYSpinBox->setValue( mComposition->snapGridOffsetY() );
  blockControlSignals( false );
}

void SkrCompositionWidget::fillPaperPresets()
{
  // Inch papers are stored converted, for example 8.5 x 11 inches as 8.5 * 25.4 = 215.9 and 11 *
  // 25.4 = 279.4. The names are translated, and the same translated text is used later as the
  // lookup key.
  const SkrPaperPreset presets[] =
  {
    { tr( "A5 (148x210 mm)" ), 148, 210 },
    { tr( "A4 (210x297 mm)" ), 210, 297 },
    { tr( "A3 (297x420 mm)" ), 297, 420 },
    { tr( "A2 (420x594 mm)" ), 420, 594 },
    { tr( "A1 (594x841 mm)" ), 594, 841 },
    { tr( "A0 (841x1189 mm)" ), 841, 1189 },
    { tr( "B5 (176 x 250 mm)" ), 176, 250 },
    { tr( "B4 (250 x 353 mm)" ), 250, 353 },
    { tr( "B3 (353 x 500 mm)" ), 353, 500 },
    { tr( "B2 (500 x 707 mm)" ), 500, 707 },
    { tr( "B1 (707 x 1000 mm)" ), 707, 1000 },
    { tr( "B0 (1000 x 1414 mm)" ), 1000, 1414 },
    { tr( "Legal (8.5x14 inches)" ), 215.9, 355.6 },
    { tr( "ANSI A (Letter; 8.5x11 inches)" ), 215.9, 279.4 },
    { tr( "ANSI B (Tabloid; 11x17 inches)" ), 279.4, 431.8 },
    { tr( "ANSI C (17x22 inches)" ), 431.8, 558.8 },
    { tr( "ANSI D (22x34 inches)" ), 558.8, 863.6 },
    { tr( "ANSI E (34x44 inches)" ), 863.6, 1117.6 },
    { tr( "Arch A (9x12 inches)" ), 228.6, 304.8 },
    { tr( "Arch B (12x18 inches)" ), 304.8, 457.2 },
    { tr( "Arch C (18x24 inches)" ), 457.2, 609.6 },
    { tr( "Arch D (24x36 inches)" ), 609.6, 914.4 },
    { tr( "Arch E (36x48 inches)" ), 914.4, 1219.2 },
    { tr( "Arch E1 (30x42 inches)" ), 762, 1066.8 },
  };
  // "Custom" must stay entry 0, because displayCompositionWidthHeight() uses 0 for a page that
  // matches no preset. It has no entry in mPresets, which is how applyPresetPaper() recognises it.
  mPaperSizeComboBox->addItem( tr( "Custom" ) );
  for ( const SkrPaperPreset &preset : presets )
  {
    // The list text and the map key must be the same string, as the list is searched by preset
    // name and the map by list text.
    mPaperSizeComboBox->addItem( preset.name );
    mPresets.insert( preset.name, preset );
  }
  // Entry 2 is A4, after "Custom" and A5. It stands until a composition's page is displayed.
  mPaperSizeComboBox->setCurrentIndex( 2 );
}

bool SkrCompositionWidget::inches() const
{
  return mPaperUnitsComboBox->currentIndex() == 1;
}

bool SkrCompositionWidget::landscape() const
{
  // Compares translated texts, so the entry has to be added with the same tr() string as here.
  return mPaperOrientationComboBox->currentText() == tr( "Landscape" );
}

void SkrCompositionWidget::showSizeInUnits( QDoubleSpinBox *box, double millimetres )
{
  // A side of 279.4 mm is shown as 279.4 / 25.4 = 11 when the unit is inches. The box rounds to
  // its own number of decimals, so what it shows may be less exact than the page.
  box->setValue( inches() ? millimetres / COMPOSITION_MM_PER_INCH : millimetres );
}

double SkrCompositionWidget::sizeInMillimetres( const QDoubleSpinBox *box ) const
{
  // The reverse of showSizeInUnits(): 11 in the box gives 279.4 mm when the unit is inches. The
  // unit box has to show the unit in which the number was typed.
  return inches() ? box->value() * COMPOSITION_MM_PER_INCH : box->value();
}

void SkrCompositionWidget::enableSizeBoxes( bool custom )
{
  mPaperWidthDoubleSpinBox->setEnabled( custom );
  mPaperHeightDoubleSpinBox->setEnabled( custom );
  mPaperUnitsComboBox->setEnabled( custom );
}

void SkrCompositionWidget::blockControlSignals( bool block )
{
  // A new control whose slot writes into the composition belongs in this list, otherwise
  // displaying a value would write it back. Blocking is an on/off flag of each object and does not
  // nest: a call with false lifts it even if an outer caller had set it.
  const QList<QObject *> controls
  {
    mPaperSizeComboBox, mPaperWidthDoubleSpinBox, mPaperHeightDoubleSpinBox, mPaperUnitsComboBox, mPaperOrientationComboBox,
    mPrintAsRasterCheckBox, mResolutionSpinBox, mSnapToGridCheckBox, mGridResolutionSpinBox, mOffsetXSpinBox, mOffsetYSpinBox,
    mPenWidthSpinBox, mGridColorButton, mGridStyleComboBox, mSelectionToleranceSpinBox
  };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrCompositionWidget::displayCompositionWidthHeight()
{
  // Without a composition the boxes keep what they show, and the signals are left as they were.
  if ( !mComposition )
    return;
  const double width = mComposition->paperWidth();
  const double height = mComposition->paperHeight();

  blockControlSignals( true );
  showSizeInUnits( mPaperWidthDoubleSpinBox, width );
  showSizeInUnits( mPaperHeightDoubleSpinBox, height );
  // A square page counts as portrait, because only a height smaller than the width gives
  // landscape.
  const int orientation = mPaperOrientationComboBox->findText( height < width ? tr( "Landscape" ) : tr( "Portrait" ) );
  if ( orientation >= 0 )
    mPaperOrientationComboBox->setCurrentIndex( orientation );

  // Stays 0, the "Custom" entry, when no preset fits.
  int preset = 0;
  for ( auto it = mPresets.constBegin(); it != mPresets.constEnd(); ++it )
  {
    const SkrPaperPreset &p = it.value();
    // Both ways round are accepted, since the presets are stored upright: a page of 297 x 210 is
    // shown as landscape above and still matches A4 with 210 x 297. Typing the size of a preset as
    // a custom size therefore selects that preset.
    if ( ( samePaperSide( p.width, width ) && samePaperSide( p.height, height ) ) || ( samePaperSide( p.width, height ) && samePaperSide( p.height, width ) ) )
    {
      // findText() gives -1 for a name that is not listed, which becomes 0 and so "Custom".
      preset = std::max( 0, mPaperSizeComboBox->findText( p.name ) );
      break;
    }
  }
  mPaperSizeComboBox->setCurrentIndex( preset );
  // The slot of the size list usually does this, but its signal is blocked here, so the boxes are
  // enabled or disabled by hand.
  enableSizeBoxes( preset == 0 );
  blockControlSignals( false );
}

// The single way by which this panel changes the page size. A size that is not finite or not
// positive is dropped, but the display still runs, so the boxes return to the real page instead of
// keeping a refused number.
void SkrCompositionWidget::pushSizeToComposition( double width, double height )
{
  if ( !mComposition )
    return;
  // the composition refuses sizes below a millimetre; the panel then shows the page it kept
  if ( std::isfinite( width ) && std::isfinite( height ) && width > 0 && height > 0 )
    mComposition->setPaperSize( width, height );
  // Reads the composition again rather than trusting the arguments, which also selects the
  // matching preset and orientation.
  displayCompositionWidthHeight();
}

void SkrCompositionWidget::applyPresetPaper()
{
  if ( !mComposition )
    return;
  // "Custom" is not in the map, so choosing it ends here and the page keeps its size.
  const auto it = mPresets.constFind( mPaperSizeComboBox->currentText() );
  if ( it == mPresets.constEnd() )
    return;
  // Sorting the sides makes the result independent of how the preset was stored. A4 gives 297 and
  // 210, sent as 297 x 210 for landscape and 210 x 297 for portrait.
  const double longSide = std::max( it->width, it->height );
  const double shortSide = std::min( it->width, it->height );
  if ( landscape() )
    pushSizeToComposition( longSide, shortSide );
  else
    pushSizeToComposition( shortSide, longSide );
}

void SkrCompositionWidget::on_mPaperSizeComboBox_currentIndexChanged( const QString &text )
{
  // Needed here for "Custom" above all: applyPresetPaper() then returns without refreshing the
  // display, so nothing else would enable the boxes.
  enableSizeBoxes( text == tr( "Custom" ) );
  applyPresetPaper();
}

void SkrCompositionWidget::on_mPaperOrientationComboBox_currentIndexChanged( const QString &text )
{
  Q_UNUSED( text )
  if ( !mComposition )
    return;
  // A preset is sent again from its exact table values, turned to the new orientation.
  if ( mPaperSizeComboBox->currentText() != tr( "Custom" ) )
  {
    applyPresetPaper();
    return;
  }
  // A custom page is turned by sorting its own sides, taken from the composition and not from the
  // rounded boxes. 100 x 200 becomes 200 x 100 for landscape, and a page that already lies that
  // way is unchanged.
  const double width = mComposition->paperWidth();
  const double height = mComposition->paperHeight();
  const double longSide = std::max( width, height );
  const double shortSide = std::min( width, height );
  if ( landscape() )
    pushSizeToComposition( longSide, shortSide );
  else
    pushSizeToComposition( shortSide, longSide );
}

void SkrCompositionWidget::on_mPaperUnitsComboBox_currentIndexChanged( const QString &text )
{
  Q_UNUSED( text )
  // only the display changes: the page keeps its millimetres
  if ( !mComposition )
    return;
  blockControlSignals( true );
  showSizeInUnits( mPaperWidthDoubleSpinBox, mComposition->paperWidth() );
  showSizeInUnits( mPaperHeightDoubleSpinBox, mComposition->paperHeight() );
  blockControlSignals( false );
}

void SkrCompositionWidget::on_mPaperWidthDoubleSpinBox_editingFinished()
{
  // Only the edited side comes from its box. The other is taken from the composition, so the
  // rounding of its box cannot alter it.
  if ( mComposition )
    pushSizeToComposition( sizeInMillimetres( mPaperWidthDoubleSpinBox ), mComposition->paperHeight() );
}

void SkrCompositionWidget::on_mPaperHeightDoubleSpinBox_editingFinished()
{
  if ( mComposition )
    pushSizeToComposition( mComposition->paperWidth(), sizeInMillimetres( mPaperHeightDoubleSpinBox ) );
}

void SkrCompositionWidget::on_mResolutionSpinBox_valueChanged( int value )
{
  if ( mComposition )
    mComposition->setPrintResolution( value );
}

void SkrCompositionWidget::on_mPrintAsRasterCheckBox_stateChanged( int state )
{
  // Anything but a full check mark, including a partly checked state, counts as off.
  if ( mComposition )
    mComposition->setPrintAsRaster( state == Qt::Checked );
}

void SkrCompositionWidget::on_mSnapToGridCheckBox_stateChanged( int state )
{
  if ( mComposition )
    mComposition->setSnapToGridEnabled( state == Qt::Checked );
}

void SkrCompositionWidget::on_mGridResolutionSpinBox_valueChanged( double d )
{
  if ( mComposition )
    mComposition->setSnapGridResolution( d );
}

void SkrCompositionWidget::on_mOffsetXSpinBox_valueChanged( double d )
{
  if ( mComposition )
    mComposition->setSnapGridOffsetX( d );
}

void SkrCompositionWidget::on_mOffsetYSpinBox_valueChanged( double d )
{
  if ( mComposition )
    mComposition->setSnapGridOffsetY( d );
}

void SkrCompositionWidget::on_mPenWidthSpinBox_valueChanged( double d )
{
  if ( !mComposition )
    return;
  // Works on a copy of the pen, so its colour and other properties survive the change of width.
  QPen pen = mComposition->gridPen();
  pen.setWidthF( d );
  mComposition->setGridPen( pen );
}

void SkrCompositionWidget::on_mGridColorButton_clicked()
{
  // A cancelled colour dialog returns an invalid colour, and then neither the button nor the grid
  // changes.
  const QColor color = QColorDialog::getColor( mGridColorButton->color(), nullptr );
  if ( !color.isValid() )
    return;
  // The button is updated even without a composition, since it supplies the starting colour of the
  // next dialog.
  mGridColorButton->setColor( color );
  if ( !mComposition )
    return;
  QPen pen = mComposition->gridPen();
  pen.setColor( color );
  mComposition->setGridPen( pen );
}

void SkrCompositionWidget::on_mGridStyleComboBox_currentIndexChanged( const QString &text )
{
  if ( !mComposition )
    return;
  // The style is chosen by its translated text, so these strings must equal those inserted in the
  // constructor. An unknown text leaves the style as it is.
  if ( text == tr( "Solid" ) )
    mComposition->setGridStyle( SkrComposition::Solid );
  else if ( text == tr( "Dots" ) )
    mComposition->setGridStyle( SkrComposition::Dots );
  else if ( text == tr( "Crosses" ) )
    mComposition->setGridStyle( SkrComposition::Crosses );
}

void SkrCompositionWidget::on_mSelectionToleranceSpinBox_valueChanged( double d )
{
  if ( mComposition )
    mComposition->setSelectionTolerance( d );
}
