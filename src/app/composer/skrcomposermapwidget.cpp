/*
 * Links the controls of a panel with one composer map: size, scale, extent, rotation, preview,
 * grid and annotation. setGuiElementValues() runs on the map's itemChanged and extentChanged
 * signals and writes the map's values into the controls with their signals blocked; the slots
 * carry edits the other way, most of them between beginCommand() and endCommand(). Line edits hold
 * rounded text, so their slots first compare it with the map's value in the same format and act
 * only on a difference. Choices in the combo boxes are matched by their translated text, not by
 * position.
 */
#include "skrcomposermapwidget.h"

#include "skrcomposeritemwidget.h"
#include "skrcomposermap.h"
#include "skrmaprenderer.h"

#include <QColorDialog>
#include <QDoubleValidator>
#include <QFontDialog>

#include <cmath>

namespace
{
  // Six significant digits: 123.4567 becomes "123.457" and 1234567 becomes "1.23457e+06".
  QString mapWidgetNumber( double value )
  {
    return QString::number( value, 'g', 6 );
  }

  //! The scale as the scale field shows it: a whole number.
  QString mapWidgetScale( double scale )
  {
    return QString::number( scale, 'f', 0 );
  }

  //! An extent coordinate as the extent fields show it.
  QString mapWidgetCoordinate( double value )
  {
    return QString::number( value, 'f', 3 );
  }

  //! The number of \a edit; false when it does not read as a finite number.
  bool mapWidgetValue( const QLineEdit *edit, double &value )
  {
    bool ok = false;
    value = edit->text().toDouble( &ok );
    return ok && std::isfinite( value );
  }
}

SkrComposerMapWidget::SkrComposerMapWidget( SkrComposerMap *composerMap )
  : QWidget( nullptr )
  , mComposerMap( composerMap )
{
  setupUi( this );
  toolBox->addItem( new SkrComposerItemWidget( this, composerMap ), tr( "General options" ) );

  for ( QLineEdit *edit : { mWidthLineEdit, mHeightLineEdit, mScaleLineEdit, mXMinLineEdit, mXMaxLineEdit, mYMinLineEdit, mYMaxLineEdit } )
  {
    QDoubleValidator *validator = new QDoubleValidator( edit );
    validator->setLocale( QLocale::c() );
    edit->setValidator( validator );
  }

  // The first item put into an empty combo box becomes current and emits currentIndexChanged; the
  // grid and annotation slots would then write that entry into the map before its own values have
  // been shown.
  blockControlSignals( true );
  mPreviewModeComboBox->insertItem( 0, tr( "Cache" ) );
  mPreviewModeComboBox->insertItem( 1, tr( "Render" ) );
  mPreviewModeComboBox->insertItem( 2, tr( "Rectangle" ) );
  mGridTypeComboBox->insertItem( 0, tr( "Solid" ) );
  mGridTypeComboBox->insertItem( 1, tr( "Cross" ) );
  mAnnotationPositionComboBox->insertItem( 0, tr( "Inside frame" ) );
  mAnnotationPositionComboBox->insertItem( 1, tr( "Outside frame" ) );
  mAnnotationDirectionComboBox->insertItem( 0, tr( "Horizontal" ) );
  mAnnotationDirectionComboBox->insertItem( 1, tr( "Vertical" ) );
  mAnnotationDirectionComboBox->insertItem( 2, tr( "Horizontal and Vertical" ) );
  // Also inserted at 2, which moves "Horizontal and Vertical" to 3. The position does not matter,
  // because the entries are set and read by text.
  mAnnotationDirectionComboBox->insertItem( 2, tr( "Boundary direction" ) );

  if ( composerMap )
  {
    connect( composerMap, &SkrComposerItem::itemChanged, this, &SkrComposerMapWidget::setGuiElementValues );
    // moving or zooming the content changes the extent shown in the fields
    connect( composerMap, &SkrComposerMap::extentChanged, this, &SkrComposerMapWidget::setGuiElementValues );
  }
  // Without a map fillGuiElements() returns before it touches the signals, so the call after it is
  // what ends the blocking; with a map they are already on again by then.
  fillGuiElements();
  blockControlSignals( false );
}

SkrComposerMapWidget::~SkrComposerMapWidget() = default;

// blockSignals() keeps one flag and no count, so a call with false ends the blocking whatever was
// set before. A control that fillGuiElements() writes and that has a slot here has to be listed.
void SkrComposerMapWidget::blockControlSignals( bool block )
{
  const QList<QObject *> controls
  {
    mPreviewModeComboBox, mUpdatePreviewButton, mWidthLineEdit, mHeightLineEdit, mScaleLineEdit, mRotationSpinBox,
    mKeepLayerListCheckBox, mDrawCanvasItemsCheckBox, mXMinLineEdit, mXMaxLineEdit, mYMinLineEdit, mYMaxLineEdit,
    mSetToMapCanvasExtentButton, mGridCheckBox, mGridTypeComboBox, mIntervalXSpinBox, mIntervalYSpinBox, mOffsetXSpinBox,
    mOffsetYSpinBox, mCrossWidthSpinBox, mLineWidthSpinBox, mLineColorButton, mDrawAnnotationCheckBox,
    mAnnotationPositionComboBox, mAnnotationDirectionComboBox, mAnnotationFontButton, mDistanceToMapFrameSpinBox,
    mCoordinatePrecisionSpinBox
  };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerMapWidget::setGuiElementValues()
{
  fillGuiElements();
}

void SkrComposerMapWidget::fillGuiElements()
{
  if ( !mComposerMap )
    return;
  // With signals on, the setters would reach the slots, which would open undo commands and write
  // rounded spin box values back into the map, whose signals call this method again.
  blockControlSignals( true );

  mWidthLineEdit->setText( mapWidgetNumber( mComposerMap->rect().width() ) );
  mHeightLineEdit->setText( mapWidgetNumber( mComposerMap->rect().height() ) );
  mScaleLineEdit->setText( mapWidgetScale( mComposerMap->scale() ) );

  QString mode;
  switch ( mComposerMap->previewMode() )
  {
    case SkrComposerMap::Cache:
      mode = tr( "Cache" );
      break;
    case SkrComposerMap::Render:
      mode = tr( "Render" );
      break;
    case SkrComposerMap::Rectangle:
      mode = tr( "Rectangle" );
      break;
  }
  // The texts must be the ones put in by the constructor, translated by the same tr() calls; an
  // unknown text gives -1 and the box stays as it is.
  const int modeIndex = mPreviewModeComboBox->findText( mode );
  if ( modeIndex >= 0 )
    mPreviewModeComboBox->setCurrentIndex( modeIndex );
  mUpdatePreviewButton->setEnabled( mComposerMap->previewMode() != SkrComposerMap::Rectangle );

  const SkrRectangle extent = mComposerMap->extent();
  mXMinLineEdit->setText( mapWidgetCoordinate( extent.xMinimum() ) );
  mXMaxLineEdit->setText( mapWidgetCoordinate( extent.xMaximum() ) );
  mYMinLineEdit->setText( mapWidgetCoordinate( extent.yMinimum() ) );
  mYMaxLineEdit->setText( mapWidgetCoordinate( extent.yMaximum() ) );

  mRotationSpinBox->setValue( mComposerMap->rotation() );

  mKeepLayerListCheckBox->setCheckState( mComposerMap->keepLayerSet() ? Qt::Checked : Qt::Unchecked );
  mDrawCanvasItemsCheckBox->setCheckState( mComposerMap->drawCanvasItems() ? Qt::Checked : Qt::Unchecked );
  mDrawAnnotationCheckBox->setCheckState( mComposerMap->showGridAnnotation() ? Qt::Checked : Qt::Unchecked );
  mGridCheckBox->setChecked( mComposerMap->gridEnabled() );

  mIntervalXSpinBox->setValue( mComposerMap->gridIntervalX() );
  mIntervalYSpinBox->setValue( mComposerMap->gridIntervalY() );
  mOffsetXSpinBox->setValue( mComposerMap->gridOffsetX() );
  mOffsetYSpinBox->setValue( mComposerMap->gridOffsetY() );
  mCrossWidthSpinBox->setValue( mComposerMap->crossLength() );
  mDistanceToMapFrameSpinBox->setValue( mComposerMap->annotationFrameDistance() );
  mCoordinatePrecisionSpinBox->setValue( mComposerMap->gridAnnotationPrecision() );
  mLineWidthSpinBox->setValue( mComposerMap->gridPen().widthF() );
  mLineColorButton->setColor( mComposerMap->gridPen().color() );

  mGridTypeComboBox->setCurrentIndex( mGridTypeComboBox->findText( mComposerMap->gridStyle() == SkrComposerMap::Cross ? tr( "Cross" ) : tr( "Solid" ) ) );
  mAnnotationPositionComboBox->setCurrentIndex( mAnnotationPositionComboBox->findText(
        mComposerMap->gridAnnotationPosition() == SkrComposerMap::InsideMapFrame ? tr( "Inside frame" ) : tr( "Outside frame" ) ) );
  QString direction;
  switch ( mComposerMap->gridAnnotationDirection() )
  {
    case SkrComposerMap::Horizontal:
      direction = tr( "Horizontal" );
      break;
    case SkrComposerMap::Vertical:
      direction = tr( "Vertical" );
      break;
    case SkrComposerMap::HorizontalAndVertical:
      direction = tr( "Horizontal and Vertical" );
      break;
    default:
      direction = tr( "Boundary direction" );
      break;
  }
  mAnnotationDirectionComboBox->setCurrentIndex( mAnnotationDirectionComboBox->findText( direction ) );

  blockControlSignals( false );
}

// updateBoundingRect() comes before update() so that the repaint covers the new bounds. Callers
// pass true where a setting can change how far the grid annotation reaches, and leave it out for
// line width, cross width and grid style.
void SkrComposerMapWidget::repaintMap( bool boundingRect )
{
  if ( !mComposerMap )
    return;
  if ( boundingRect )
    mComposerMap->updateBoundingRect();
  mComposerMap->update();
}

void SkrComposerMapWidget::on_mWidthLineEdit_editingFinished()
{
  double width = 0;
  // A map 123.4567 wide shows "123.457". Leaving the field untouched gives the same text and
  // returns here; otherwise the width would be set to the rounded 123.457. Zero, negative and
  // unreadable input is dropped without a command.
  if ( !mComposerMap || mWidthLineEdit->text() == mapWidgetNumber( mComposerMap->rect().width() )
       || !mapWidgetValue( mWidthLineEdit, width ) || width <= 0 )
    return;
  const QRectF rect = mComposerMap->rect();
  mComposerMap->beginCommand( tr( "Change item width" ) );
  // The width changes while the height and the place in the scene, read from the transform, stay.
  mComposerMap->setSceneRect( QRectF( mComposerMap->transform().dx(), mComposerMap->transform().dy(), width, rect.height() ) );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mHeightLineEdit_editingFinished()
{
  double height = 0;
  if ( !mComposerMap || mHeightLineEdit->text() == mapWidgetNumber( mComposerMap->rect().height() )
       || !mapWidgetValue( mHeightLineEdit, height ) || height <= 0 )
    return;
  const QRectF rect = mComposerMap->rect();
  mComposerMap->beginCommand( tr( "Change item height" ) );
  mComposerMap->setSceneRect( QRectF( mComposerMap->transform().dx(), mComposerMap->transform().dy(), rect.width(), height ) );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mPreviewModeComboBox_activated( int i )
{
  Q_UNUSED( i )
  if ( !mComposerMap || mComposerMap->isDrawing() )
    return;
  const QString text = mPreviewModeComboBox->currentText();
  if ( text == tr( "Cache" ) )
  {
    mComposerMap->setPreviewMode( SkrComposerMap::Cache );
    mUpdatePreviewButton->setEnabled( true );
  }
  else if ( text == tr( "Render" ) )
  {
    mComposerMap->setPreviewMode( SkrComposerMap::Render );
    mUpdatePreviewButton->setEnabled( true );
  }
  else if ( text == tr( "Rectangle" ) )
  {
    mComposerMap->setPreviewMode( SkrComposerMap::Rectangle );
    mUpdatePreviewButton->setEnabled( false );
  }
  mComposerMap->cache();
  mComposerMap->update();
}

void SkrComposerMapWidget::on_mScaleLineEdit_editingFinished()
{
  // Editing finishes twice for one edit, on Return and when the field loses the focus; a
  // field that still shows the map's own value holds no edit (the value read back from it
  // would move the map by its rounding). The other fields below do the same.
  double scale = 0;
  // A scale of 25000.4 shows as "25000", which compares equal, so an untouched field does not set
  // the map to 25000. Scales of 0 or less are refused.
  if ( !mComposerMap || mScaleLineEdit->text() == mapWidgetScale( mComposerMap->scale() )
       || !mapWidgetValue( mScaleLineEdit, scale ) || scale <= 0 )
    return;
  mComposerMap->beginCommand( tr( "Map scale changed" ) );
  mComposerMap->setNewScale( scale );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mRotationSpinBox_valueChanged( double value )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Map rotation changed" ), SkrComposerMergeCommand::ComposerMapRotation );
  mComposerMap->setMapRotation( value );
  mComposerMap->endCommand();
  mComposerMap->cache();
  mComposerMap->update();
}

// Grows the canvas extent on one side until it has the item's ratio of width to height, so the
// whole canvas extent stays covered. xMinimum and yMaximum stay fixed. With an item of ratio 2, a
// canvas extent of 400 by 100 (ratio 4) gets yMinimum lowered to a height of 400 / 2 = 200, and
// one of 100 by 100 (ratio 1) gets xMaximum raised to a width of 100 * 2 = 200.
SkrRectangle SkrComposerMapWidget::extentWithAspectOf( const SkrRectangle &canvasExtent, const SkrRectangle &itemExtent )
{
  SkrRectangle newExtent = canvasExtent;
  // The ratios divide by both heights; when one is 0 or less the canvas extent is returned
  // unchanged.
  if ( itemExtent.height() <= 0 || newExtent.height() <= 0 )
    return newExtent;
  const double currentRatio = itemExtent.width() / itemExtent.height();
  const double newRatio = newExtent.width() / newExtent.height();
  if ( newRatio > currentRatio )
    newExtent.setYMinimum( newExtent.yMaximum() - newExtent.width() / currentRatio );
  else if ( newRatio < currentRatio )
    newExtent.setXMaximum( newExtent.xMinimum() + newExtent.height() * currentRatio );
  return newExtent;
}

void SkrComposerMapWidget::on_mSetToMapCanvasExtentButton_clicked()
{
  if ( !mComposerMap || !mComposerMap->mapRenderer() )
    return;
  const SkrRectangle newExtent = extentWithAspectOf( mComposerMap->mapRenderer()->extent(), mComposerMap->extent() );
  if ( newExtent.isEmpty() )
    return;

  blockControlSignals( true );
  mXMinLineEdit->setText( mapWidgetNumber( newExtent.xMinimum() ) );
  mXMaxLineEdit->setText( mapWidgetNumber( newExtent.xMaximum() ) );
  mYMinLineEdit->setText( mapWidgetNumber( newExtent.yMinimum() ) );
  mYMaxLineEdit->setText( mapWidgetNumber( newExtent.yMaximum() ) );
  blockControlSignals( false );

  mComposerMap->beginCommand( tr( "Map extent changed" ) );
  mComposerMap->setNewExtent( newExtent );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mUpdatePreviewButton_clicked()
{
  if ( !mComposerMap || mComposerMap->isDrawing() )
    return;
  mUpdatePreviewButton->setEnabled( false );
  // The flag is cleared before cache() is called and the repaint requested after it, so that the
  // repaint follows the new picture.
  mComposerMap->setCacheUpdated( false );
  mComposerMap->cache();
  mComposerMap->update();
  mUpdatePreviewButton->setEnabled( true );
}

void SkrComposerMapWidget::on_mKeepLayerListCheckBox_stateChanged( int state )
{
  if ( !mComposerMap )
    return;
  if ( state == Qt::Checked )
  {
    // The set is stored before the flag goes on, so that the map is not told to keep a set it has
    // not taken yet. Unchecking empties the stored set and clears the flag.
    mComposerMap->storeCurrentLayerSet();
    mComposerMap->setKeepLayerSet( true );
  }
  else
  {
    mComposerMap->setLayerSet( QStringList() );
    mComposerMap->setKeepLayerSet( false );
  }
}

void SkrComposerMapWidget::on_mDrawCanvasItemsCheckBox_stateChanged( int state )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Canvas items toggled" ) );
  mComposerMap->setDrawCanvasItems( state == Qt::Checked );
  mUpdatePreviewButton->setEnabled( false );
  mComposerMap->setCacheUpdated( false );
  mComposerMap->cache();
  mComposerMap->update();
  mUpdatePreviewButton->setEnabled( true );
  mComposerMap->endCommand();
}

// Serves all four extent fields, since setNewExtent() takes a whole rectangle. Once one field
// differs from the map, all four are read from their text, so the untouched ones go in with the
// three decimals they show.
void SkrComposerMapWidget::applyExtentFields()
{
  if ( !mComposerMap )
    return;
  const SkrRectangle current = mComposerMap->extent();
  if ( mXMinLineEdit->text() == mapWidgetCoordinate( current.xMinimum() ) && mXMaxLineEdit->text() == mapWidgetCoordinate( current.xMaximum() )
       && mYMinLineEdit->text() == mapWidgetCoordinate( current.yMinimum() ) && mYMaxLineEdit->text() == mapWidgetCoordinate( current.yMaximum() ) )
    return;
  double xMin = 0;
  double xMax = 0;
  double yMin = 0;
  double yMax = 0;
  // A refused combination leaves the texts as they are, so a move can be typed in two steps: with
  // X from 0 to 400, a minimum of 500 has no effect yet, and a maximum of 900 then sets 500 to
  // 900.
  if ( !mapWidgetValue( mXMinLineEdit, xMin ) || !mapWidgetValue( mXMaxLineEdit, xMax ) || !mapWidgetValue( mYMinLineEdit, yMin )
       || !mapWidgetValue( mYMaxLineEdit, yMax ) )
    return;
  // an empty or turned-over extent is no extent
  if ( xMin >= xMax || yMin >= yMax )
    return;
  mComposerMap->beginCommand( tr( "Map extent changed" ) );
  mComposerMap->setNewExtent( SkrRectangle( xMin, yMin, xMax, yMax ) );
  mComposerMap->endCommand();
}

// setupUi() connects by name, so each field needs a slot of its own, though all four do the same.
void SkrComposerMapWidget::on_mXMinLineEdit_editingFinished() { applyExtentFields(); }
void SkrComposerMapWidget::on_mXMaxLineEdit_editingFinished() { applyExtentFields(); }
void SkrComposerMapWidget::on_mYMinLineEdit_editingFinished() { applyExtentFields(); }
void SkrComposerMapWidget::on_mYMaxLineEdit_editingFinished() { applyExtentFields(); }

void SkrComposerMapWidget::on_mGridCheckBox_toggled( bool state )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid checkbox toggled" ) );
  mComposerMap->setGridEnabled( state );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mIntervalXSpinBox_editingFinished()
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid interval changed" ) );
  // editingFinished carries no value, so it is read from the spin box; the other interval slot and
  // the offset slots do likewise.
  mComposerMap->setGridIntervalX( mIntervalXSpinBox->value() );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mIntervalYSpinBox_editingFinished()
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid interval changed" ) );
  mComposerMap->setGridIntervalY( mIntervalYSpinBox->value() );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mOffsetXSpinBox_editingFinished()
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid offset changed" ) );
  mComposerMap->setGridOffsetX( mOffsetXSpinBox->value() );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mOffsetYSpinBox_editingFinished()
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid offset changed" ) );
  mComposerMap->setGridOffsetY( mOffsetYSpinBox->value() );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mLineWidthSpinBox_valueChanged( double d )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid pen changed" ) );
  mComposerMap->setGridPenWidth( d );
  repaintMap();
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mLineColorButton_clicked()
{
  if ( !mComposerMap )
    return;
  const QColor newColor = QColorDialog::getColor( mLineColorButton->color(), nullptr );
  // getColor() returns an invalid colour on cancel; the command is opened only after this test, so
  // cancelling leaves no undo step.
  if ( newColor.isValid() )
  {
    mComposerMap->beginCommand( tr( "Grid pen changed" ) );
    mLineColorButton->setColor( newColor );
    mComposerMap->setGridPenColor( newColor );
    mComposerMap->endCommand();
  }
  mComposerMap->update();
}

void SkrComposerMapWidget::on_mGridTypeComboBox_currentIndexChanged( const QString &text )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid type changed" ) );
  // The text is compared with the translation used when the box was filled; any text other than
  // "Cross" selects the solid style.
  mComposerMap->setGridStyle( text == tr( "Cross" ) ? SkrComposerMap::Cross : SkrComposerMap::Solid );
  repaintMap();
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mCrossWidthSpinBox_valueChanged( double d )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Grid cross width changed" ) );
  mComposerMap->setCrossLength( d );
  repaintMap();
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mAnnotationFontButton_clicked()
{
  if ( !mComposerMap )
    return;
  bool ok = false;
  const QFont font = QFontDialog::getFont( &ok, mComposerMap->gridAnnotationFont(), nullptr );
  // Cancelling returns before a command is opened.
  if ( !ok )
    return;
  mComposerMap->beginCommand( tr( "Annotation font changed" ) );
  mComposerMap->setGridAnnotationFont( font );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mDistanceToMapFrameSpinBox_valueChanged( double d )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Annotation distance changed" ), SkrComposerMergeCommand::ComposerMapAnnotationDistance );
  mComposerMap->setAnnotationFrameDistance( d );
  // The distance shifts the annotation, which may lie outside the map frame, so the bounds are
  // worked out again before the repaint.
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mAnnotationPositionComboBox_currentIndexChanged( const QString &text )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Annotation position changed" ) );
  mComposerMap->setGridAnnotationPosition( text == tr( "Inside frame" ) ? SkrComposerMap::InsideMapFrame : SkrComposerMap::OutsideMapFrame );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mDrawAnnotationCheckBox_stateChanged( int state )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Annotation toggled" ) );
  mComposerMap->setShowGridAnnotation( state == Qt::Checked );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mAnnotationDirectionComboBox_currentIndexChanged( const QString &text )
{
  if ( !mComposerMap )
    return;
  // BoundaryDirection needs no test of its own: it is the value for its own entry and for any
  // unknown text, matching the default branch in fillGuiElements().
  SkrComposerMap::GridAnnotationDirection direction = SkrComposerMap::BoundaryDirection;
  if ( text == tr( "Horizontal" ) )
    direction = SkrComposerMap::Horizontal;
  else if ( text == tr( "Vertical" ) )
    direction = SkrComposerMap::Vertical;
  else if ( text == tr( "Horizontal and Vertical" ) )
    direction = SkrComposerMap::HorizontalAndVertical;
  mComposerMap->beginCommand( tr( "Changed annotation direction" ) );
  mComposerMap->setGridAnnotationDirection( direction );
  repaintMap( true );
  mComposerMap->endCommand();
}

void SkrComposerMapWidget::on_mCoordinatePrecisionSpinBox_valueChanged( int value )
{
  if ( !mComposerMap )
    return;
  mComposerMap->beginCommand( tr( "Changed annotation precision" ) );
  mComposerMap->setGridAnnotationPrecision( value );
  // A different number of decimals changes the length of the labels, so the bounds may change with
  // it.
  repaintMap( true );
  mComposerMap->endCommand();
}
