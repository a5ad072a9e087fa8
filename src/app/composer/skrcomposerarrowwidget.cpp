/*
 * Ties the arrow's properties to the form's controls in both directions. A user's change reaches
 * the arrow through a slot that writes it between beginCommand() and endCommand(), and the arrow's
 * itemChanged signal brings the state back through setGuiElementValues(). That refill runs with
 * the controls' signals blocked, so that showing a value does not count as editing it. The arrow
 * is held by a guarded pointer, and code that uses it checks for null first.
 */
#include "skrcomposerarrowwidget.h"

#include "skrcomposerarrow.h"
#include "skrcomposeritemwidget.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

SkrComposerArrowWidget::SkrComposerArrowWidget( SkrComposerArrow *arrow )
  : QWidget( nullptr )
  , mArrow( arrow )
{
  // setupUi() also connects the on_<control>_<signal> slots by name, so a control or slot that is
  // renamed alone loses its connection without a compile error.
  setupUi( this );
  mRadioButtonGroup = new QButtonGroup( this );
  mRadioButtonGroup->addButton( mDefaultMarkerRadioButton );
  mRadioButtonGroup->addButton( mNoMarkerRadioButton );
  mRadioButtonGroup->addButton( mSvgMarkerRadioButton );
  mRadioButtonGroup->setExclusive( true );

  // The marker file fields start disabled; setGuiElementValues() enables them when the arrow uses
  // SVG markers.
  enableSvgInputElements( false );
  toolBox->addItem( new SkrComposerItemWidget( this, arrow ), tr( "General options" ) );
  setGuiElementValues();
  if ( arrow )
    connect( arrow, &SkrComposerItem::itemChanged, this, &SkrComposerArrowWidget::setGuiElementValues );
}

SkrComposerArrowWidget::~SkrComposerArrowWidget() = default;

void SkrComposerArrowWidget::blockControlSignals( bool block )
{
  // A control whose change signal leads to a write on the arrow has to be in this list, or a
  // refill would open undo commands. Blocking is a flag and not a counter: calls do not nest, and
  // the first call with false unblocks.
  const QList<QObject *> controls
  {
    mArrowColorButton, mOutlineWidthSpinBox, mArrowHeadWidthSpinBox, mDefaultMarkerRadioButton, mNoMarkerRadioButton,
    mSvgMarkerRadioButton, mStartMarkerLineEdit, mStartMarkerToolButton, mEndMarkerLineEdit, mEndMarkerToolButton
  };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerArrowWidget::enableSvgInputElements( bool enable )
{
  mStartMarkerLineEdit->setEnabled( enable );
  mStartMarkerToolButton->setEnabled( enable );
  mEndMarkerLineEdit->setEnabled( enable );
  mEndMarkerToolButton->setEnabled( enable );
}

void SkrComposerArrowWidget::setGuiElementValues()
{
  if ( !mArrow )
    return;
  blockControlSignals( true );
  mOutlineWidthSpinBox->setValue( mArrow->outlineWidth() );
  mArrowHeadWidthSpinBox->setValue( mArrow->arrowHeadWidth() );
  // The toggled slots do not run while signals are blocked, so each case sets the state of the SVG
  // fields itself.
  switch ( mArrow->markerMode() )
  {
    case SkrComposerArrow::DefaultMarker:
      mDefaultMarkerRadioButton->setChecked( true );
      enableSvgInputElements( false );
      break;
    case SkrComposerArrow::NoMarker:
      mNoMarkerRadioButton->setChecked( true );
      enableSvgInputElements( false );
      break;
    default:
      mSvgMarkerRadioButton->setChecked( true );
      enableSvgInputElements( true );
      break;
  }
  mStartMarkerLineEdit->setText( mArrow->startMarker() );
  mEndMarkerLineEdit->setText( mArrow->endMarker() );
  blockControlSignals( false );
}

void SkrComposerArrowWidget::on_mOutlineWidthSpinBox_valueChanged( double d )
{
  if ( !mArrow )
    return;
  // The spin box emits at every step; the merge id lets successive steps join into one undo entry.
  mArrow->beginCommand( tr( "Arrow outline width" ), SkrComposerMergeCommand::ArrowOutlineWidth );
  mArrow->setOutlineWidth( d );
  mArrow->update();
  mArrow->endCommand();
}

void SkrComposerArrowWidget::on_mArrowHeadWidthSpinBox_valueChanged( double d )
{
  if ( !mArrow )
    return;
  mArrow->beginCommand( tr( "Arrowhead width" ), SkrComposerMergeCommand::ArrowHeadWidth );
  mArrow->setArrowHeadWidth( d );
  mArrow->update();
  mArrow->endCommand();
}

void SkrComposerArrowWidget::on_mArrowColorButton_clicked()
{
  if ( !mArrow )
    return;
  const QColor newColor = QColorDialog::getColor( mArrow->arrowColor(), nullptr, tr( "Arrow color" ), QColorDialog::ShowAlphaChannel );
  // A cancelled dialog returns an invalid colour; leaving before beginCommand() keeps the undo
  // stack untouched.
  if ( !newColor.isValid() )
    return;
  mArrow->beginCommand( tr( "Arrow color changed" ) );
  mArrow->setArrowColor( newColor );
  mArrow->update();
  mArrow->endCommand();
}

// Takes an int because the header only forward-declares SkrComposerArrow and cannot name its
// nested enum. The value is cast unchecked, so it must be one of the MarkerMode values.
void SkrComposerArrowWidget::setMarkerMode( int mode )
{
  if ( !mArrow )
    return;
  mArrow->beginCommand( tr( "Arrow marker changed" ) );
  mArrow->setMarkerMode( static_cast<SkrComposerArrow::MarkerMode>( mode ) );
  mArrow->update();
  mArrow->endCommand();
}

void SkrComposerArrowWidget::on_mDefaultMarkerRadioButton_toggled( bool toggled )
{
  // Changing the choice toggles two buttons, the old one off and the new one on. Only the one
  // going on writes, so one click makes one command.
  if ( toggled )
    setMarkerMode( SkrComposerArrow::DefaultMarker );
}

void SkrComposerArrowWidget::on_mNoMarkerRadioButton_toggled( bool toggled )
{
  if ( toggled )
    setMarkerMode( SkrComposerArrow::NoMarker );
}

void SkrComposerArrowWidget::on_mSvgMarkerRadioButton_toggled( bool toggled )
{
  // Runs for both directions: choosing another mode toggles this button off and so disables the
  // file fields.
  enableSvgInputElements( toggled );
  if ( toggled )
    setMarkerMode( SkrComposerArrow::SvgMarker );
}

void SkrComposerArrowWidget::applyMarker( bool start, const QString &path )
{
  if ( !mArrow )
    return;
  const QFileInfo info( path );
  // A missing file, a directory or an empty field gives a null string, which is stored as no
  // marker. The text in the field is not changed here.
  const QString marker = info.exists() && info.isFile() ? path : QString();
  mArrow->beginCommand( start ? tr( "Arrow start marker" ) : tr( "Arrow end marker" ) );
  if ( start )
    mArrow->setStartMarker( marker );
  else
    mArrow->setEndMarker( marker );
  mArrow->update();
  mArrow->endCommand();
}

void SkrComposerArrowWidget::on_mStartMarkerLineEdit_editingFinished()
{
  // editingFinished comes on Enter or when the focus leaves the field, so a half-typed path is not
  // tested against the disk.
  applyMarker( true, mStartMarkerLineEdit->text() );
}

void SkrComposerArrowWidget::on_mEndMarkerLineEdit_editingFinished()
{
  applyMarker( false, mEndMarkerLineEdit->text() );
}

void SkrComposerArrowWidget::browseMarker( bool start )
{
  if ( !mArrow )
    return;
  QLineEdit *field = start ? mStartMarkerLineEdit : mEndMarkerLineEdit;
  const QString startDirectory = QFileInfo( field->text() ).absolutePath();
  const QString svgFileName = QFileDialog::getOpenFileName( nullptr, start ? tr( "Start marker svg file" ) : tr( "End marker svg file" ), startDirectory );
  // The string is null when the dialog is cancelled. The arrow is checked again because the dialog
  // runs its own event loop, in which the arrow can be deleted.
  if ( svgFileName.isNull() || !mArrow )
    return;
  field->blockSignals( true );
  field->setText( svgFileName );
  field->blockSignals( false );
  // setText() does not emit editingFinished, so the chosen path has to be applied explicitly.
  applyMarker( start, svgFileName );
}

void SkrComposerArrowWidget::on_mStartMarkerToolButton_clicked()
{
  browseMarker( true );
}

void SkrComposerArrowWidget::on_mEndMarkerToolButton_clicked()
{
  browseMarker( false );
}
