/*
 * Turns typed numbers and a chosen reference point into a placement of one composer item. Checking
 * a box fills x and y with the present place of that point, and the set button reads the four
 * fields back and moves the item so that the checked point lies there. The nine boxes form an
 * exclusive group, so the new box's slot fills the fields while the slot of the box just unchecked
 * does nothing. Numbers are written and read with a decimal point whatever the user's locale is.
 */
#include "skritempositiondialog.h"

#include <QButtonGroup>
#include <QDoubleValidator>

namespace
{
  QString positionText( double value )
  {
    return QString::number( value, 'g', 6 );
  }

  //! A validator of floating-point numbers written with a decimal point.
  QDoubleValidator *positionValidator( QObject *parent )
  {
    QDoubleValidator *validator = new QDoubleValidator( parent );
    validator->setLocale( QLocale::c() );
    return validator;
  }
}

SkrItemPositionDialog::SkrItemPositionDialog( SkrComposerItem *item, QWidget *parent )
  : QDialog( parent )
  , mItem( item )
{
  setupUi( this );

  mPositionButtonGroup = new QButtonGroup( this );
  for ( QCheckBox *box : { mUpperLeftCheckBox, mUpperMiddleCheckBox, mUpperRightCheckBox, mMiddleLeftCheckBox, mMiddleCheckBox,
                           mMiddleRightCheckBox, mLowerLeftCheckBox, mLowerMiddleCheckBox, mLowerRightCheckBox } )
    mPositionButtonGroup->addButton( box );
  // Check boxes are independent by default; the exclusive group makes them behave like radio
  // buttons.
  mPositionButtonGroup->setExclusive( true );

  for ( QLineEdit *edit : { mXLineEdit, mYLineEdit, mWidthLineEdit, mHeightLineEdit } )
    edit->setValidator( positionValidator( edit ) );

  // This comes after setupUi(), which connects the slots by name: the change of state then runs
  // the box's slot, which fills x and y for the upper left corner.
  mUpperLeftCheckBox->setCheckState( Qt::Checked );

  if ( mItem )
  {
    // The size fields are filled once, when the dialog is built. Later placements leave in them
    // what the user typed.
    mWidthLineEdit->setText( positionText( mItem->rect().width() ) );
    mHeightLineEdit->setText( positionText( mItem->rect().height() ) );
  }
}

SkrItemPositionDialog::~SkrItemPositionDialog() = default;

bool SkrItemPositionDialog::readPosition( QPointF &point ) const
{
  bool xOk = false;
  bool yOk = false;
  const double x = mXLineEdit->text().toDouble( &xOk );
  const double y = mYLineEdit->text().toDouble( &yOk );
  // Both numbers must be readable, and an empty field is not. The caller's point is written only
  // on success.
  if ( !xOk || !yOk )
    return false;
  point = QPointF( x, y );
  return true;
}

bool SkrItemPositionDialog::readSize( QSizeF &size ) const
{
  bool wOk = false;
  bool hOk = false;
  const double w = mWidthLineEdit->text().toDouble( &wOk );
  const double h = mHeightLineEdit->text().toDouble( &hOk );
  // As with the position, one unreadable field rejects the pair and leaves the caller's size
  // alone.
  if ( !wOk || !hOk )
    return false;
  size = QSizeF( w, h );
  return true;
}

SkrComposerItem::ItemPositionMode SkrItemPositionDialog::checkedReferencePoint() const
{
  const QList<QPair<QCheckBox *, SkrComposerItem::ItemPositionMode>> boxes
  {
    { mUpperLeftCheckBox, SkrComposerItem::UpperLeft }, { mUpperMiddleCheckBox, SkrComposerItem::UpperMiddle },
    { mUpperRightCheckBox, SkrComposerItem::UpperRight }, { mMiddleLeftCheckBox, SkrComposerItem::MiddleLeft },
    { mMiddleCheckBox, SkrComposerItem::Middle }, { mMiddleRightCheckBox, SkrComposerItem::MiddleRight },
    { mLowerLeftCheckBox, SkrComposerItem::LowerLeft }, { mLowerMiddleCheckBox, SkrComposerItem::LowerMiddle },
    { mLowerRightCheckBox, SkrComposerItem::LowerRight },
  };
  for ( const auto &entry : boxes )
  {
    if ( entry.first->checkState() == Qt::Checked )
      return entry.second;
  }
  // Reached only when no box is checked.
  return SkrComposerItem::UpperLeft;
}

void SkrItemPositionDialog::on_mSetPositionButton_clicked()
{
  if ( !mItem )
    return;
  QPointF position;
  // Without a readable position nothing is moved, even if the size is valid.
  if ( !readPosition( position ) )
    return;
  QSizeF size;
  // a size that is not a positive number moves the item without resizing it
  if ( readSize( size ) && size.width() > 0 && size.height() > 0 )
    mItem->setItemPosition( position.x(), position.y(), size.width(), size.height(), checkedReferencePoint() );
  else
    mItem->setItemPosition( position.x(), position.y(), checkedReferencePoint() );
  mItem->update();
}

void SkrItemPositionDialog::on_mCloseButton_clicked()
{
  // Placements took effect when they were set, so closing neither applies nor reverts anything.
  accept();
}

void SkrItemPositionDialog::showReferencePoint( int state, double fx, double fy )
{
  // Switching boxes also reports the one that was unchecked. Ignoring that report keeps it from
  // overwriting the fields with the old point.
  if ( state != Qt::Checked || !mItem )
    return;
  // The translation of the item's transform is taken as its upper left corner and the fraction of
  // the size is added. With a translation of 10, 20 and a size of 100 x 50, the centre gives 10 +
  // 0.5 * 100 = 60 and 20 + 0.5 * 50 = 45.
  const double x = mItem->transform().dx() + fx * mItem->rect().width();
  const double y = mItem->transform().dy() + fy * mItem->rect().height();
  mXLineEdit->setText( positionText( x ) );
  mYLineEdit->setText( positionText( y ) );
}

// The fractions run from 0 at the left or upper edge through 0.5 to 1 at the right or lower edge.
// They must agree with the table in checkedReferencePoint(), or the fields would show one point
// and the button would place another.
void SkrItemPositionDialog::on_mUpperLeftCheckBox_stateChanged( int state ) { showReferencePoint( state, 0, 0 ); }
void SkrItemPositionDialog::on_mUpperMiddleCheckBox_stateChanged( int state ) { showReferencePoint( state, 0.5, 0 ); }
void SkrItemPositionDialog::on_mUpperRightCheckBox_stateChanged( int state ) { showReferencePoint( state, 1, 0 ); }
void SkrItemPositionDialog::on_mMiddleLeftCheckBox_stateChanged( int state ) { showReferencePoint( state, 0, 0.5 ); }
void SkrItemPositionDialog::on_mMiddleCheckBox_stateChanged( int state ) { showReferencePoint( state, 0.5, 0.5 ); }
void SkrItemPositionDialog::on_mMiddleRightCheckBox_stateChanged( int state ) { showReferencePoint( state, 1, 0.5 ); }
void SkrItemPositionDialog::on_mLowerLeftCheckBox_stateChanged( int state ) { showReferencePoint( state, 0, 1 ); }
void SkrItemPositionDialog::on_mLowerMiddleCheckBox_stateChanged( int state ) { showReferencePoint( state, 0.5, 1 ); }
void SkrItemPositionDialog::on_mLowerRightCheckBox_stateChanged( int state ) { showReferencePoint( state, 1, 1 ); }
