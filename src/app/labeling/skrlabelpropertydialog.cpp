/*
 * Fills a form from one feature's label attributes and gathers the user's edits in mChangedValues,
 * keyed by attribute index. The constructor does all the reading, through fillFromLabel(), with
 * signals blocked so that filling does not count as editing. From then on the editors' slots hand
 * their values to recordChange(), which finds the attribute in mPropertyColumns and drops values
 * of unbound properties. The label text bypasses that map and is stored under mLabelFieldIndex.
 */
#include "skrlabelpropertydialog.h"

#include <QColorDialog>
#include <QDoubleValidator>
#include <QFontDialog>
#include <QIntValidator>

#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpallabeling.h"
#include "skrvectorlayer.h"

SkrLabelPropertyDialog::SkrLabelPropertyDialog( const QString &layerId, SkrFeatureId featureId, SkrMapRenderer *renderer, QWidget *parent,
    Qt::WindowFlags f )
  : QDialog( parent, f )
  , mRenderer( renderer )
{
  setupUi( this );
  // the dialog opens its own colour dialogs
  mFontColorButton->setColorDialogEnabled( false );
  mBufferColorButton->setColorDialogEnabled( false );
  // The alignment entries must exist before fillFromLabel(), which selects them by text. The index
  // changes they cause here record nothing, because mPropertyColumns is still empty.
  fillHorizontalAlignments();
  fillVerticalAlignments();
  fillFromLabel( layerId, featureId );
}

// Opaque red gives "#ff0000"; the same red with alpha 128 gives "#80ff0000".
QString SkrLabelPropertyDialog::colorName( const QColor &color )
{
  return color.name( color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb );
}

// Each early return comes before any member is set, so mPropertyColumns stays empty and
// mLabelFieldIndex stays -1. The dialog can then still be shown, but it records no edit.
void SkrLabelPropertyDialog::fillFromLabel( const QString &layerId, SkrFeatureId featureId )
{
  if ( !mRenderer )
    return;
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( layerId ) );
  if ( !vlayer )
    return;
  SkrFeature f;
  if ( !vlayer->featureAtId( featureId, f, false, true ) )
    return;
  SkrPalLabeling *engine = dynamic_cast<SkrPalLabeling *>( mRenderer->labelingEngine() );
  if ( !engine )
    return;

  // The setters below can emit change signals, and mPropertyColumns is filled before the bound
  // values are set. Without blocking, the stored values would be recorded as edits.
  blockEditorSignals( true );
  // filling is no edit: the text field too stays quiet until the user types
  mLabelTextLineEdit->blockSignals( true );
  const QString labelField = vlayer->customProperty( QStringLiteral( "labeling/fieldName" ) ).toString();
  if ( !labelField.isEmpty() )
  {
    mLabelFieldIndex = vlayer->fieldNameIndex( labelField );
    if ( mLabelFieldIndex >= 0 )
    {
      mLabelTextLineEdit->setText( f.attribute( mLabelFieldIndex ).toString() );
      // Integer and floating-point fields get a validator that restricts typing; other types
      // accept free text. The dialog is the validators' parent and deletes them.
      const QVariant::Type type = vlayer->pendingFields().value( mLabelFieldIndex ).type();
      if ( type == QVariant::Int || type == QVariant::UInt || type == QVariant::LongLong )
        mLabelTextLineEdit->setValidator( new QIntValidator( this ) );
      else if ( type == QVariant::Double )
        mLabelTextLineEdit->setValidator( new QDoubleValidator( this ) );
    }
  }
  mLabelTextLineEdit->blockSignals( false );

  // The layer-wide settings are shown first; the loop further down replaces those that are bound
  // to an attribute with the feature's own values.
  const SkrPalLayerSettings &settings = engine->layer( layerId );
  mFont = settings.labelTextFont;
  mFontSizeSpinBox->setValue( mFont.pointSizeF() );
  mFontColorButton->setColor( settings.labelTextColor );
  mBufferColorButton->setColor( settings.bufferColor );
  mLabelDistanceSpinBox->setValue( settings.distance );
  mBufferSizeSpinBox->setValue( settings.bufferSize );
  // The same defaults as SkrMapToolLabel::labelAlignment() uses when no alignment is bound.
  mHaliComboBox->setCurrentIndex( mHaliComboBox->findText( QStringLiteral( "Left" ) ) );
  mValiComboBox->setCurrentIndex( mValiComboBox->findText( QStringLiteral( "Bottom" ) ) );

  // Must come before the loop, which enables the editors of bound properties again. An unbound
  // property has no attribute that could take an edit.
  disableEditors();

  // Kept as a member because recordChange() and fontPropertyBound() use it after the filling.
  mPropertyColumns = settings.dataDefinedFields;
  for ( auto it = mPropertyColumns.constBegin(); it != mPropertyColumns.constEnd(); ++it )
  {
    const QVariant value = f.attribute( it.value() );
    switch ( it.key() )
    {
      case SkrPalLayerSettings::PropFontSize:
        mFontSizeSpinBox->setEnabled( true );
        mFontSizeSpinBox->setValue( value.toDouble() );
        // A null or non-numeric attribute converts to 0, which is no valid point size, so mFont
        // keeps the layer's size.
        if ( value.toDouble() > 0 )
          mFont.setPointSizeF( value.toDouble() );
        break;
      // The style properties and the family have no editor of their own. They go into mFont, which
      // the font dialog starts from.
      case SkrPalLayerSettings::PropBold:
        mFont.setBold( value.toBool() );
        break;
      case SkrPalLayerSettings::PropItalic:
        mFont.setItalic( value.toBool() );
        break;
      case SkrPalLayerSettings::PropUnderline:
        mFont.setUnderline( value.toBool() );
        break;
      case SkrPalLayerSettings::PropStrikeout:
        mFont.setStrikeOut( value.toBool() );
        break;
      case SkrPalLayerSettings::PropFontFamily:
        if ( !value.toString().isEmpty() )
          mFont.setFamily( value.toString() );
        break;
      case SkrPalLayerSettings::PropColor:
        mFontColorButton->setEnabled( true );
        // Text that names no colour leaves the layer's colour on the button.
        if ( QColor::isValidColor( value.toString() ) )
          mFontColorButton->setColor( QColor( value.toString() ) );
        break;
      case SkrPalLayerSettings::PropBufferSize:
        mBufferSizeSpinBox->setEnabled( true );
        mBufferSizeSpinBox->setValue( value.toDouble() );
        break;
      case SkrPalLayerSettings::PropBufferColor:
        mBufferColorButton->setEnabled( true );
        if ( QColor::isValidColor( value.toString() ) )
          mBufferColorButton->setColor( QColor( value.toString() ) );
        break;
      case SkrPalLayerSettings::PropPositionX:
        mXCoordSpinBox->setEnabled( true );
        mXCoordSpinBox->setValue( value.toDouble() );
        break;
      case SkrPalLayerSettings::PropPositionY:
        mYCoordSpinBox->setEnabled( true );
        mYCoordSpinBox->setValue( value.toDouble() );
        break;
      case SkrPalLayerSettings::PropHorizontalAlignment:
        mHaliComboBox->setEnabled( true );
        // The stored text must match an entry exactly: "Center" selects index 1, while an unlisted
        // text gives -1 and leaves nothing selected.
        mHaliComboBox->setCurrentIndex( mHaliComboBox->findText( value.toString() ) );
        break;
      case SkrPalLayerSettings::PropVerticalAlignment:
        mValiComboBox->setEnabled( true );
        mValiComboBox->setCurrentIndex( mValiComboBox->findText( value.toString() ) );
        break;
      case SkrPalLayerSettings::PropLabelDistance:
        mLabelDistanceSpinBox->setEnabled( true );
        mLabelDistanceSpinBox->setValue( value.toDouble() );
        break;
      case SkrPalLayerSettings::PropRotation:
        mRotationSpinBox->setEnabled( true );
        mRotationSpinBox->setValue( value.toDouble() );
        break;
      default:
        break;
    }
  }
  // One button serves six properties, so a single bound one is enough to enable it;
  // on_mFontPushButton_clicked() drops changes to the unbound ones.
  mFontPushButton->setEnabled( fontPropertyBound() );
  blockEditorSignals( false );
}

void SkrLabelPropertyDialog::disableEditors()
{
  for ( QWidget *w : std::initializer_list<QWidget *> { mFontSizeSpinBox, mBufferSizeSpinBox, mFontPushButton, mFontColorButton, mBufferColorButton,
                                                        mLabelDistanceSpinBox, mXCoordSpinBox, mYCoordSpinBox, mHaliComboBox, mValiComboBox,
                                                        mRotationSpinBox } )
    w->setEnabled( false );
}

// Lists the same widgets as disableEditors(); an editor added to one list belongs in the other
// too. The text field is in neither and is blocked separately while filling. QObject does not
// count nested blocks, so one call with false unblocks at once.
void SkrLabelPropertyDialog::blockEditorSignals( bool block )
{
  for ( QObject *o : std::initializer_list<QObject *> { mFontSizeSpinBox, mBufferSizeSpinBox, mFontPushButton, mFontColorButton, mBufferColorButton,
                                                        mLabelDistanceSpinBox, mXCoordSpinBox, mYCoordSpinBox, mHaliComboBox, mValiComboBox,
                                                        mRotationSpinBox } )
    o->blockSignals( block );
}

bool SkrLabelPropertyDialog::fontPropertyBound() const
{
  for ( SkrPalLayerSettings::DataDefinedProperties p : { SkrPalLayerSettings::PropFontSize, SkrPalLayerSettings::PropBold, SkrPalLayerSettings::PropItalic,
        SkrPalLayerSettings::PropUnderline, SkrPalLayerSettings::PropStrikeout, SkrPalLayerSettings::PropFontFamily } )
  {
    if ( mPropertyColumns.contains( p ) )
      return true;
  }
  return false;
}

void SkrLabelPropertyDialog::fillHorizontalAlignments()
{
  mHaliComboBox->addItems( { QStringLiteral( "Left" ), QStringLiteral( "Center" ), QStringLiteral( "Right" ) } );
}

void SkrLabelPropertyDialog::fillVerticalAlignments()
{
  mValiComboBox->addItems( { QStringLiteral( "Bottom" ), QStringLiteral( "Base" ), QStringLiteral( "Half" ), QStringLiteral( "Top" ) } );
}

// A later edit of the same attribute replaces the earlier one. With PropFontSize bound to
// attribute 4, setting 10 and then 12 leaves the single entry 4 to 12.
void SkrLabelPropertyDialog::recordChange( SkrPalLayerSettings::DataDefinedProperties p, const QVariant &value )
{
  auto it = mPropertyColumns.constFind( p );
  if ( it != mPropertyColumns.constEnd() )
    mChangedValues.insert( it.value(), value );
}

void SkrLabelPropertyDialog::on_mLabelDistanceSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropLabelDistance, d );
}

void SkrLabelPropertyDialog::on_mXCoordSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropPositionX, d );
}

void SkrLabelPropertyDialog::on_mYCoordSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropPositionY, d );
}

void SkrLabelPropertyDialog::on_mFontSizeSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropFontSize, d );
}

void SkrLabelPropertyDialog::on_mBufferSizeSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropBufferSize, d );
}

void SkrLabelPropertyDialog::on_mRotationSpinBox_valueChanged( double d )
{
  recordChange( SkrPalLayerSettings::PropRotation, d );
}

// Compares the chosen font with the previous one property by property. Going from 10 pt regular to
// 10 pt bold records PropBold alone, so attributes behind the unchanged properties are not
// written.
void SkrLabelPropertyDialog::on_mFontPushButton_clicked()
{
  bool ok = false;
  const QFont before = mFont;
  const QFont font = QFontDialog::getFont( &ok, mFont, nullptr, tr( "Label font" ) );
  if ( !ok )
    return;
  // The next opening starts from this font and compares against it, so switching bold on and, in a
  // second visit, off again records false.
  mFont = font;
  // only what the user changed
  if ( font.pointSizeF() != before.pointSizeF() )
    recordChange( SkrPalLayerSettings::PropFontSize, font.pointSizeF() );
  if ( font.bold() != before.bold() )
    recordChange( SkrPalLayerSettings::PropBold, font.bold() );
  if ( font.italic() != before.italic() )
    recordChange( SkrPalLayerSettings::PropItalic, font.italic() );
  if ( font.underline() != before.underline() )
    recordChange( SkrPalLayerSettings::PropUnderline, font.underline() );
  if ( font.strikeOut() != before.strikeOut() )
    recordChange( SkrPalLayerSettings::PropStrikeout, font.strikeOut() );
  if ( font.family() != before.family() )
    recordChange( SkrPalLayerSettings::PropFontFamily, font.family() );
}

void SkrLabelPropertyDialog::on_mFontColorButton_clicked()
{
  const QColor color = QColorDialog::getColor( mFontColorButton->color(), nullptr, tr( "Font color" ), QColorDialog::ShowAlphaChannel );
  // Cancelling yields an invalid colour; the button and the recorded values then stay as they are.
  if ( !color.isValid() )
    return;
  // The button's own dialog is disabled in the constructor, so the new colour has to be set here.
  // It also becomes the starting colour of the next dialog.
  mFontColorButton->setColor( color );
  recordChange( SkrPalLayerSettings::PropColor, colorName( color ) );
}

void SkrLabelPropertyDialog::on_mBufferColorButton_clicked()
{
  const QColor color = QColorDialog::getColor( mBufferColorButton->color(), nullptr, tr( "Buffer color" ), QColorDialog::ShowAlphaChannel );
  if ( !color.isValid() )
    return;
  mBufferColorButton->setColor( color );
  recordChange( SkrPalLayerSettings::PropBufferColor, colorName( color ) );
}

// The entry's text is stored, not its index, because fillFromLabel() and the label tools read the
// attribute as text.
void SkrLabelPropertyDialog::on_mHaliComboBox_currentIndexChanged( const QString &text )
{
  recordChange( SkrPalLayerSettings::PropHorizontalAlignment, text );
}

void SkrLabelPropertyDialog::on_mValiComboBox_currentIndexChanged( const QString &text )
{
  recordChange( SkrPalLayerSettings::PropVerticalAlignment, text );
}

// Stores the text as a string whatever the field's type, so 42 typed for an integer field is
// recorded as "42". An index of -1 means there is no field to write to.
void SkrLabelPropertyDialog::on_mLabelTextLineEdit_textChanged( const QString &text )
{
  if ( mLabelFieldIndex != -1 )
    mChangedValues.insert( mLabelFieldIndex, text );
}
