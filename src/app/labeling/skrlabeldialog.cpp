/*
 * Moves a label's settings between the SkrLabel object and a page of widgets. The constructor
 * builds the page and calls init(), which reads the label; nothing is written back until the
 * caller runs apply(). The font and the two colours live in mFont, mFontColor and mBufferColor,
 * which the change slots and the size box update and apply() reads. Fields are matched by name:
 * the combos show names behind an empty first entry, while setLabelField() takes a field index.
 */
#include "skrlabeldialog.h"

#include <QColorDialog>
#include <QDoubleValidator>
#include <QFontDialog>

#include <limits>

#include "skrlabel.h"
#include "skrlabelattributes.h"

namespace
{
  //! The placement buttons' alignments, in the order they are compared and written.
  struct LabelDialogPlacement
  {
    // A pointer to a member, not to a widget, so the table can be constant and shared; each use
    // binds it to the dialog at hand.
    QRadioButton *Ui::SkrLabelDialogBase::*button;
    // The edges of the label that sit at the point, hence the opposite of the button's name: above
    // left is right plus bottom.
    int alignment;
  };

  const LabelDialogPlacement LABEL_DIALOG_PLACEMENTS[] =
  {
    { &Ui::SkrLabelDialogBase::radioAboveLeft, Qt::AlignRight | Qt::AlignBottom },
    { &Ui::SkrLabelDialogBase::radioBelowLeft, Qt::AlignRight | Qt::AlignTop },
    { &Ui::SkrLabelDialogBase::radioAboveRight, Qt::AlignLeft | Qt::AlignBottom },
    { &Ui::SkrLabelDialogBase::radioBelowRight, Qt::AlignLeft | Qt::AlignTop },
    { &Ui::SkrLabelDialogBase::radioLeft, Qt::AlignRight | Qt::AlignVCenter },
    { &Ui::SkrLabelDialogBase::radioRight, Qt::AlignLeft | Qt::AlignVCenter },
    { &Ui::SkrLabelDialogBase::radioAbove, Qt::AlignBottom | Qt::AlignHCenter },
    { &Ui::SkrLabelDialogBase::radioBelow, Qt::AlignTop | Qt::AlignHCenter },
    { &Ui::SkrLabelDialogBase::radioOver, Qt::AlignHCenter | Qt::AlignVCenter },
  };
}

// The dialog keeps the pointer and never deletes the label. With a null label init() and apply()
// return at once, so the page stays with the form's defaults.
SkrLabelDialog::SkrLabelDialog( SkrLabel *label, QWidget *parent )
  : QWidget( parent )
  , mLabel( label )
  , mFontColor( Qt::black )
  , mBufferColor( Qt::black )
  , mFont( QStringLiteral( "Helvetica" ) )
{
  setupUi( this );
  // made once: init() may run any number of times
  leMinimumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, this ) );
  leMaximumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, this ) );
  // the angle keeps its fractions; -1 means automatic
  spinAngle->setRange( -1, 360 );
  // Shown in place of the number at the minimum, which is why the range starts at -1 and not at 0.
  spinAngle->setSpecialValueText( tr( "Auto" ) );
  init();
  connect( btnDefaultFont, &QAbstractButton::clicked, this, &SkrLabelDialog::changeFont );
  connect( pbnDefaultBufferColor, &QAbstractButton::clicked, this, &SkrLabelDialog::changeBufferColor );
  connect( pbnDefaultFontColor, &QAbstractButton::clicked, this, &SkrLabelDialog::changeFontColor );
}

// The one table both init() and apply() loop over, so a combo added here is read and written
// alike.
QList<QPair<QComboBox *, int>> SkrLabelDialog::fieldCombos() const
{
  return
  {
    { cboLabelField, SkrLabel::Text },
    { cboFontField, SkrLabel::Family },
    { cboBoldField, SkrLabel::Bold },
    { cboItalicField, SkrLabel::Italic },
    { cboUnderlineField, SkrLabel::Underline },
    { cboStrikeOutField, SkrLabel::StrikeOut },
    { cboFontSizeField, SkrLabel::Size },
    { cboFontSizeTypeField, SkrLabel::SizeTypeField },
    { cboFontColorField, SkrLabel::Color },
    { cboBufferSizeField, SkrLabel::BufferSize },
    { cboXCoordinateField, SkrLabel::XCoordinate },
    { cboYCoordinateField, SkrLabel::YCoordinate },
    { cboXOffsetField, SkrLabel::XOffset },
    { cboYOffsetField, SkrLabel::YOffset },
    { cboAlignmentField, SkrLabel::Alignment },
    { cboAngleField, SkrLabel::Angle },
  };
}

int SkrLabelDialog::fieldListPosition( const QString &name, const QStringList &names )
{
  const int position = names.indexOf( name );
  return position < 0 ? 0 : position;
}

// Returns the map's key rather than a position, since keys may have gaps: with keys 0 "id" and 3
// "name", "name" stands at combo position 2 but gives 3. Needs a label that is not null.
int SkrLabelDialog::layerFieldIndex( const QString &name ) const
{
  const SkrFieldMap &fields = mLabel->fields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    if ( it.value().name() == name )
      return it.key();
  }
  return -1;
}

void SkrLabelDialog::init()
{
  if ( !mLabel )
    return;
  const SkrLabelAttributes *a = mLabel->labelAttributes();
  QStringList names;
  // The empty first entry stands for no field; fieldListPosition() falls back to it for a name not
  // in the list.
  names << QString();
  const SkrFieldMap &fields = mLabel->fields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    names << it.value().name();

  const QList<QPair<QComboBox *, int>> combos = fieldCombos();
  for ( int i = 0; i < combos.size(); ++i )
  {
    QComboBox *combo = combos.at( i ).first;
    combo->clear();
    combo->addItems( names );
    combo->setCurrentIndex( fieldListPosition( mLabel->labelField( combos.at( i ).second ), names ) );
    if ( combo == cboBufferSizeField )
    {
      cboBufferTransparencyField->clear();
      cboBufferTransparencyField->addItems( names );
    }
  }

  chkUseScaleDependentRendering->setChecked( mLabel->scaleBasedVisibility() );
  leMinimumScale->setText( QString::number( mLabel->minScale(), 'f', 6 ) );
  leMaximumScale->setText( QString::number( mLabel->maxScale(), 'f', 6 ) );

  leDefaultLabel->setText( a->text() );
  mFont.setFamily( a->family() );
  if ( a->size() > 0 )
    mFont.setPointSizeF( a->size() );
  // Position 0 is points and 1 map units; a size that is not set shows as points. apply() reads
  // the positions the same way.
  cboFontSizeUnits->setCurrentIndex( a->sizeIsSet() && a->sizeType() != SkrLabelAttributes::PointUnits ? 1 : 0 );
  spinFontSize->setValue( a->size() );
  mFont.setBold( a->boldIsSet() && a->bold() );
  mFont.setItalic( a->italicIsSet() && a->italic() );
  mFont.setUnderline( a->underlineIsSet() && a->underline() );
  mFont.setStrikeOut( a->strikeOutIsSet() && a->strikeOut() );
  mFontColor = a->color();

  if ( a->offsetIsSet() )
  {
    cboOffsetUnits->setCurrentIndex( a->offsetType() == SkrLabelAttributes::PointUnits ? 0 : 1 );
    spinXOffset->setValue( a->xOffset() );
    spinYOffset->setValue( a->yOffset() );
  }
  else
  {
    cboOffsetUnits->setCurrentIndex( 0 );
    spinXOffset->setValue( 0 );
    spinYOffset->setValue( 0 );
  }

  spinAngle->setValue( a->angleIsAuto() ? -1 : a->angle() );

  for ( const LabelDialogPlacement &placement : LABEL_DIALOG_PLACEMENTS )
  {
    // The flags must match exactly; if no entry does, the buttons stay as they were.
    if ( a->alignment() == placement.alignment )
    {
      ( this->*placement.button )->setChecked( true );
      break;
    }
  }

  mBufferColor = a->bufferColor();
  cboBufferSizeUnits->setCurrentIndex( a->bufferSizeIsSet() && a->bufferSizeType() != SkrLabelAttributes::PointUnits ? 1 : 0 );
  spinBufferSize->setValue( a->bufferSize() );

  chkUseMultiline->setChecked( a->multilineEnabled() );
  chkSelectedOnly->setChecked( a->selectedOnly() );
  chkUseBuffer->setChecked( a->bufferEnabled() );
}

void SkrLabelDialog::apply()
{
  if ( !mLabel )
    return;
  SkrLabelAttributes *a = mLabel->labelAttributes();
  a->setText( leDefaultLabel->text() );
  a->setFamily( mFont.family() );
  // The size comes from mFont, not from the box, so with 0 in the box the last size above 0 is
  // written.
  a->setSize( mFont.pointSizeF(), cboFontSizeUnits->currentIndex() == 0 ? SkrLabelAttributes::PointUnits : SkrLabelAttributes::MapUnits );
  a->setBold( mFont.bold() );
  a->setItalic( mFont.italic() );
  a->setUnderline( mFont.underline() );
  a->setStrikeOut( mFont.strikeOut() );
  a->setColor( mFontColor );
  a->setOffset( spinXOffset->value(), spinYOffset->value(),
                cboOffsetUnits->currentIndex() == 0 ? SkrLabelAttributes::PointUnits : SkrLabelAttributes::MapUnits );
  // The exact comparison works because -1 is the box's minimum; -0.5 would count as an angle, not
  // as automatic.
  a->setAutoAngle( spinAngle->value() == -1 );
  a->setAngle( spinAngle->value() );
  for ( const LabelDialogPlacement &placement : LABEL_DIALOG_PLACEMENTS )
  {
    // With no button checked the label keeps its alignment.
    if ( ( this->*placement.button )->isChecked() )
      a->setAlignment( placement.alignment );
  }
  a->setMultilineEnabled( chkUseMultiline->isChecked() );
  a->setSelectedOnly( chkSelectedOnly->isChecked() );
  a->setBufferEnabled( chkUseBuffer->isChecked() );
  a->setBufferColor( mBufferColor );
  a->setBufferSize( spinBufferSize->value(), cboBufferSizeUnits->currentIndex() == 0 ? SkrLabelAttributes::PointUnits : SkrLabelAttributes::MapUnits );

  // The empty entry matches no field name, so the property gets -1, meaning no field.
  for ( const auto &entry : fieldCombos() )
    mLabel->setLabelField( entry.second, layerFieldIndex( entry.first->currentText() ) );

  mLabel->setScaleBasedVisibility( chkUseScaleDependentRendering->isChecked() );
  // toFloat() gives 0 for text that is not a number, an empty box included.
  mLabel->setMinScale( leMinimumScale->text().toFloat() );
  mLabel->setMaxScale( leMaximumScale->text().toFloat() );
}

void SkrLabelDialog::changeFont()
{
  const double size = mFont.pointSizeF();
  bool ok = false;
  // On cancel getFont() returns the font it was given, so mFont is unchanged when the method
  // leaves early.
  mFont = QFontDialog::getFont( &ok, mFont, this );
  if ( !ok )
    return;
  if ( mFont.pointSizeF() != size )
    spinFontSize->setValue( mFont.pointSizeF() );
  lblSample->setFont( mFont );
}

void SkrLabelDialog::changeFontColor()
{
  const QColor color = QColorDialog::getColor( mFontColor );
  if ( !color.isValid() )
    return;
  mFontColor = color;
  QPalette palette = lblSample->palette();
  palette.setColor( lblSample->foregroundRole(), mFontColor );
  lblSample->setPalette( palette );
}

void SkrLabelDialog::changeBufferColor()
{
  const QColor color = QColorDialog::getColor( mBufferColor );
  if ( !color.isValid() )
    return;
  mBufferColor = color;
  QPalette palette = lblSample->palette();
  palette.setColor( lblSample->backgroundRole(), mBufferColor );
  lblSample->setPalette( palette );
}

// The activated signal fires for the user's choice only, so init() filling the combo does not emit
// labelSourceSet().
void SkrLabelDialog::on_cboLabelField_activated( int index )
{
  Q_UNUSED( index )
  emit labelSourceSet();
}

// Connected through its name by setupUi(), so renaming the slot or the box breaks the link without
// a compile error.
void SkrLabelDialog::on_spinFontSize_valueChanged( double d )
{
  // a font refuses sizes of 0 or less and keeps its size
  if ( d > 0 )
    mFont.setPointSizeF( d );
  lblSample->setFont( mFont );
}
