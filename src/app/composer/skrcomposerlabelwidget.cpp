/*
 * Shows the label's properties and writes edits back, each inside an undo command, while
 * itemChanged refills the panel through setGuiElementValues(). Text and margin report every change
 * of value, so a refill has to block their signals; the alignment buttons react to clicked, which
 * setChecked() does not emit. The six buttons go through two helpers, one for each axis. The label
 * is held by a guarded pointer that the slots check before use.
 */
#include "skrcomposerlabelwidget.h"

#include "skrcomposeritemwidget.h"
#include "skrcomposerlabel.h"

#include <QColorDialog>
#include <QFontDialog>

SkrComposerLabelWidget::SkrComposerLabelWidget( SkrComposerLabel *label )
  : QWidget( nullptr )
  , mComposerLabel( label )
{
  setupUi( this );
  // Only toPlainText() reaches the label, so formatting pasted into the editor would be lost; it
  // is refused at the start.
  mTextEdit->setAcceptRichText( false );
  toolBox->addItem( new SkrComposerItemWidget( this, label ), tr( "General options" ) );
  if ( label )
  {
    setGuiElementValues();
    connect( label, &SkrComposerItem::itemChanged, this, &SkrComposerLabelWidget::setGuiElementValues );
  }
}

SkrComposerLabelWidget::~SkrComposerLabelWidget() = default;

void SkrComposerLabelWidget::blockControlSignals( bool block )
{
  const QList<QObject *> controls
  {
    mTextEdit, mMarginDoubleSpinBox, mTopRadioButton, mMiddleRadioButton, mBottomRadioButton, mLeftRadioButton, mCenterRadioButton, mRightRadioButton
  };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerLabelWidget::setGuiElementValues()
{
  if ( !mComposerLabel )
    return;
  blockControlSignals( true );
  // shown as typed, markup included; refilled only when it differs, so the cursor stays
  if ( mTextEdit->toPlainText() != mComposerLabel->text() )
    mTextEdit->setPlainText( mComposerLabel->text() );
  mMarginDoubleSpinBox->setValue( mComposerLabel->margin() );
  // Qt ignores setChecked( false ) on the checked button of an exclusive group. Going from top to
  // middle, the first call has no effect and the second one switches the top button off. The
  // alignment is compared as a whole, so a value combining several flags matches no button.
  mTopRadioButton->setChecked( mComposerLabel->vAlign() == Qt::AlignTop );
  mMiddleRadioButton->setChecked( mComposerLabel->vAlign() == Qt::AlignVCenter );
  mBottomRadioButton->setChecked( mComposerLabel->vAlign() == Qt::AlignBottom );
  mLeftRadioButton->setChecked( mComposerLabel->hAlign() == Qt::AlignLeft );
  mCenterRadioButton->setChecked( mComposerLabel->hAlign() == Qt::AlignHCenter );
  mRightRadioButton->setChecked( mComposerLabel->hAlign() == Qt::AlignRight );
  blockControlSignals( false );
}

void SkrComposerLabelWidget::on_mTextEdit_textChanged()
{
  if ( !mComposerLabel )
    return;
  mComposerLabel->beginCommand( tr( "Label text changed" ), SkrComposerMergeCommand::ComposerLabelSetText );
  // If this leads to itemChanged, the refill finds the same text in the editor and leaves it and
  // the cursor alone.
  mComposerLabel->setText( mTextEdit->toPlainText() );
  mComposerLabel->update();
  mComposerLabel->endCommand();
}

void SkrComposerLabelWidget::on_mFontButton_clicked()
{
  if ( !mComposerLabel )
    return;
  bool ok = false;
  const QFont newFont = QFontDialog::getFont( &ok, mComposerLabel->font(), nullptr );
  // A cancelled dialog still returns a usable font, the initial one, so only the flag tells the
  // two cases apart.
  if ( !ok )
    return;
  mComposerLabel->beginCommand( tr( "Label font changed" ) );
  mComposerLabel->setFont( newFont );
  mComposerLabel->update();
  mComposerLabel->endCommand();
}

void SkrComposerLabelWidget::on_mFontColorButton_clicked()
{
  if ( !mComposerLabel )
    return;
  const QColor newColor = QColorDialog::getColor( mComposerLabel->fontColor(), nullptr );
  if ( !newColor.isValid() )
    return;
  mComposerLabel->beginCommand( tr( "Label font changed" ) );
  mComposerLabel->setFontColor( newColor );
  mComposerLabel->endCommand();
}

void SkrComposerLabelWidget::on_mMarginDoubleSpinBox_valueChanged( double d )
{
  if ( !mComposerLabel )
    return;
  mComposerLabel->beginCommand( tr( "Label margin changed" ) );
  mComposerLabel->setMargin( d );
  mComposerLabel->update();
  mComposerLabel->endCommand();
}

// The flag must be one of the three horizontal ones that setGuiElementValues() compares with, or
// no button would show the label's alignment.
void SkrComposerLabelWidget::setHAlignment( Qt::AlignmentFlag alignment )
{
  if ( !mComposerLabel )
    return;
  mComposerLabel->beginCommand( tr( "Label alignment changed" ) );
  mComposerLabel->setHAlign( alignment );
  mComposerLabel->update();
  mComposerLabel->endCommand();
}

// The vertical counterpart: centring takes Qt::AlignVCenter, since Qt::AlignCenter combines both
// axes and would match no button.
void SkrComposerLabelWidget::setVAlignment( Qt::AlignmentFlag alignment )
{
  if ( !mComposerLabel )
    return;
  mComposerLabel->beginCommand( tr( "Label alignment changed" ) );
  mComposerLabel->setVAlign( alignment );
  mComposerLabel->update();
  mComposerLabel->endCommand();
}

// clicked comes only from the button that was pressed, so these slots need no test of the button's
// state, as the toggled slots of a radio button would.
void SkrComposerLabelWidget::on_mLeftRadioButton_clicked() { setHAlignment( Qt::AlignLeft ); }
void SkrComposerLabelWidget::on_mCenterRadioButton_clicked() { setHAlignment( Qt::AlignHCenter ); }
void SkrComposerLabelWidget::on_mRightRadioButton_clicked() { setHAlignment( Qt::AlignRight ); }
void SkrComposerLabelWidget::on_mTopRadioButton_clicked() { setVAlignment( Qt::AlignTop ); }
void SkrComposerLabelWidget::on_mMiddleRadioButton_clicked() { setVAlignment( Qt::AlignVCenter ); }
void SkrComposerLabelWidget::on_mBottomRadioButton_clicked() { setVAlignment( Qt::AlignBottom ); }
