/*
 * Shows one shape's properties and writes the user's changes back to it. setGuiElementValues fills
 * the controls at the start and after each itemChanged, with their signals blocked; the on_...
 * slots, connected by name in setupUi, each wrap a change in a command. The shape type travels as
 * translated text in both directions, so the same three strings appear in the constructor, the
 * fill and the slot, and must stay alike. The slots do nothing once the shape is gone.
 */
#include "skrcomposershapewidget.h"

#include "skrcomposeritemwidget.h"
#include "skrcomposershape.h"

#include <QColorDialog>

SkrComposerShapeWidget::SkrComposerShapeWidget( SkrComposerShape *composerShape )
  : QWidget( nullptr )
  , mComposerShape( composerShape )
{
  setupUi( this );
  toolBox->addItem( new SkrComposerItemWidget( this, composerShape ), tr( "General options" ) );

  // Adding the first entry makes it current; unblocked, that would turn whatever shape is given
  // into an ellipse.
  blockControlSignals( true );
  mShapeComboBox->addItem( tr( "Ellipse" ) );
  mShapeComboBox->addItem( tr( "Rectangle" ) );
  mShapeComboBox->addItem( tr( "Triangle" ) );
  // Needs the three entries above, since it finds the shape's type by its text.
  setGuiElementValues();
  // setGuiElementValues has normally lifted the blocking already, but with a null shape it returns
  // early, and then this line is what makes the controls live again.
  blockControlSignals( false );

  if ( composerShape )
    connect( composerShape, &SkrComposerItem::itemChanged, this, &SkrComposerShapeWidget::setGuiElementValues );
}

SkrComposerShapeWidget::~SkrComposerShapeWidget() = default;

void SkrComposerShapeWidget::blockControlSignals( bool block )
{
  const QList<QObject *> controls { mShapeComboBox, mOutlineColorButton, mOutlineWidthSpinBox, mFillColorButton, mRotationSpinBox, mTransparentCheckBox };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerShapeWidget::setGuiElementValues()
{
  if ( !mComposerShape )
    return;
  blockControlSignals( true );
  mOutlineWidthSpinBox->setValue( mComposerShape->lineWidth() );
  // The spin box holds whole degrees: a rotation of 45.9 shows as 45, while the shape keeps 45.9
  // because the blocked control reports nothing.
  mRotationSpinBox->setValue( static_cast<int>( mComposerShape->rotation() ) );
  QString name;
  switch ( mComposerShape->shapeType() )
  {
    case SkrComposerShape::Ellipse:
      name = tr( "Ellipse" );
      break;
    case SkrComposerShape::Rectangle:
      name = tr( "Rectangle" );
      break;
    case SkrComposerShape::Triangle:
      name = tr( "Triangle" );
      break;
  }
  // Both the entries and this name come from tr() with the same source text, so they match in any
  // language.
  const int index = mShapeComboBox->findText( name );
  if ( index >= 0 )
    mShapeComboBox->setCurrentIndex( index );
  const bool transparent = mComposerShape->transparentFill();
  mTransparentCheckBox->setCheckState( transparent ? Qt::Checked : Qt::Unchecked );
  // Set here as well as in the check box's slot, because that slot does not run while signals are
  // blocked.
  mFillColorButton->setEnabled( !transparent );
  blockControlSignals( false );
}

void SkrComposerShapeWidget::on_mShapeComboBox_currentIndexChanged( const QString &text )
{
  if ( !mComposerShape )
    return;
  mComposerShape->beginCommand( tr( "Shape type changed" ) );
  // A text that matches none of the three leaves the type unchanged.
  if ( text == tr( "Ellipse" ) )
    mComposerShape->setShapeType( SkrComposerShape::Ellipse );
  else if ( text == tr( "Rectangle" ) )
    mComposerShape->setShapeType( SkrComposerShape::Rectangle );
  else if ( text == tr( "Triangle" ) )
    mComposerShape->setShapeType( SkrComposerShape::Triangle );
  mComposerShape->update();
  mComposerShape->endCommand();
}

void SkrComposerShapeWidget::on_mOutlineColorButton_clicked()
{
  if ( !mComposerShape )
    return;
  const QColor color = QColorDialog::getColor( mComposerShape->outlineColor(), nullptr, tr( "Select outline color" ), QColorDialog::ShowAlphaChannel );
  // Cancelling gives an invalid colour, and the slot ends before a command is opened.
  if ( !color.isValid() )
    return;
  mComposerShape->beginCommand( tr( "Shape outline color" ) );
  mComposerShape->setOutlineColor( color );
  mComposerShape->update();
  mComposerShape->endCommand();
}

void SkrComposerShapeWidget::on_mOutlineWidthSpinBox_valueChanged( double d )
{
  if ( !mComposerShape )
    return;
  // Width and rotation pass merge ids, as a spin box sends a value for each step; the other
  // changes of this panel pass none.
  mComposerShape->beginCommand( tr( "Shape outline width" ), SkrComposerMergeCommand::ShapeOutlineWidth );
  mComposerShape->setLineWidth( d );
  mComposerShape->update();
  mComposerShape->endCommand();
}

void SkrComposerShapeWidget::on_mTransparentCheckBox_stateChanged( int state )
{
  if ( !mComposerShape )
    return;
  mComposerShape->beginCommand( tr( "Shape transparency toggled" ) );
  // Only a full check counts as transparent; a partly checked state would count as filled.
  const bool transparent = state == Qt::Checked;
  mComposerShape->setTransparentFill( transparent );
  // The fill colour cannot be picked while the fill is transparent.
  mFillColorButton->setEnabled( !transparent );
  mComposerShape->update();
  mComposerShape->endCommand();
}

void SkrComposerShapeWidget::on_mFillColorButton_clicked()
{
  if ( !mComposerShape )
    return;
  // The dialog offers an alpha channel, so a fill can also be partly see-through without the check
  // box.
  const QColor color = QColorDialog::getColor( mComposerShape->fillColor(), nullptr, tr( "Select fill color" ), QColorDialog::ShowAlphaChannel );
  if ( !color.isValid() )
    return;
  mComposerShape->beginCommand( tr( "Shape fill color" ) );
  mComposerShape->setFillColor( color );
  mComposerShape->update();
  mComposerShape->endCommand();
}

void SkrComposerShapeWidget::on_mRotationSpinBox_valueChanged( int val )
{
  if ( !mComposerShape )
    return;
  mComposerShape->beginCommand( tr( "Shape rotation changed" ), SkrComposerMergeCommand::ShapeRotation );
  mComposerShape->setRotation( val );
  mComposerShape->update();
  mComposerShape->endCommand();
}
