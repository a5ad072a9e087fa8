/*
 * Offers a layer's native field types and turns the user's input into a SkrField. The constructor
 * copies each native type into one entry of the type box, with its code, name and limits stored as
 * item data. Choosing an entry reads that data back to show the type name and set the ranges of
 * both spin boxes, and field() reads it once more for the result.
 */
#include "skraddattrdialog.h"

#include <QMessageBox>

#include "skrlogger.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

SkrAddAttrDialog::SkrAddAttrDialog( SkrVectorLayer *vlayer, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  if ( vlayer )
  {
    mStorageType = vlayer->storageType();
    if ( const SkrVectorDataProvider *provider = vlayer->dataProvider() )
    {
      const QList<SkrVectorDataProvider::NativeType> types = provider->nativeTypes();
      for ( int i = 0; i < types.size(); ++i )
      {
        const SkrVectorDataProvider::NativeType &t = types.at( i );
        SkrDebug( QStringLiteral( "name:%1 type:%2 typeName:%3 length:%4-%5 prec:%6-%7" )
                  .arg( t.mTypeDesc ).arg( t.mType ).arg( t.mTypeName )
                  .arg( t.mMinLen ).arg( t.mMaxLen ).arg( t.mMinPrec ).arg( t.mMaxPrec ) );
        mTypeBox->addItem( t.mTypeDesc );
        // The type slot and field() read these roles back by their offset, so a change of order
        // here has to be made there too.
        mTypeBox->setItemData( i, static_cast<int>( t.mType ), Qt::UserRole );
        mTypeBox->setItemData( i, t.mTypeName, Qt::UserRole + 1 );
        mTypeBox->setItemData( i, t.mMinLen, Qt::UserRole + 2 );
        mTypeBox->setItemData( i, t.mMaxLen, Qt::UserRole + 3 );
        mTypeBox->setItemData( i, t.mMinPrec, Qt::UserRole + 4 );
        mTypeBox->setItemData( i, t.mMaxPrec, Qt::UserRole + 5 );
      }
    }
  }
  // The first addItem() makes entry 0 current before its data is stored, so the limits are applied
  // again here. With no types the data is invalid, and both spin boxes get the range 0 to 0 and
  // are hidden.
  on_mTypeBox_currentIndexChanged( 0 );
}

// With limits 1 to 10 a value of 0 becomes 1. With 5 to 5 the box is hidden but still holds 5,
// which field() returns.
void SkrAddAttrDialog::setLimits( QSpinBox *spin, int min, int max )
{
  spin->setMinimum( min );
  spin->setMaximum( std::max( min, max ) );
  spin->setVisible( min < max );
  if ( spin->value() < min )
    spin->setValue( min );
  if ( spin->value() > max )
    spin->setValue( max );
}

void SkrAddAttrDialog::on_mTypeBox_currentIndexChanged( int idx )
{
  SkrShownText::setText( mTypeName, mTypeBox->itemData( idx, Qt::UserRole + 1 ).toString() );
  setLimits( mLength, mTypeBox->itemData( idx, Qt::UserRole + 2 ).toInt(), mTypeBox->itemData( idx, Qt::UserRole + 3 ).toInt() );
  setLimits( mPrec, mTypeBox->itemData( idx, Qt::UserRole + 4 ).toInt(), mTypeBox->itemData( idx, Qt::UserRole + 5 ).toInt() );
}

void SkrAddAttrDialog::accept()
{
  // The name is compared in lower case, so "Shape" and "SHAPE" are refused too.
  if ( mStorageType == QLatin1String( "ESRI Shapefile" ) && mNameEdit->text().toLower() == QLatin1String( "shape" ) )
  {
    SkrShownText::warning( this, tr( "Warning" ), tr( "Invalid field name. This field name is reserved and cannot be used." ) );
    return;
  }
  QDialog::accept();
}

SkrField SkrAddAttrDialog::field() const
{
  const int idx = mTypeBox->currentIndex();
  SkrDebug( QStringLiteral( "idx:%1 name:%2 type:%3 typeName:%4 length:%5 prec:%6 comment:%7" )
            .arg( idx ).arg( mNameEdit->text() ).arg( mTypeBox->itemData( idx, Qt::UserRole ).toInt() )
            .arg( mTypeBox->itemData( idx, Qt::UserRole + 1 ).toString() ).arg( mLength->value() ).arg( mPrec->value() )
            .arg( mCommentEdit->text() ) );
  return SkrField( mNameEdit->text(), static_cast<QVariant::Type>( mTypeBox->itemData( idx, Qt::UserRole ).toInt() ),
                   mTypeBox->itemData( idx, Qt::UserRole + 1 ).toString(), mLength->value(), mPrec->value(), mCommentEdit->text() );
}
