/*
 * Lists the ramps of a style library in a combo box and hands out copies of the chosen one. The
 * item data, not the visible text, tells the entries apart: a library ramp carries its name, while
 * the source and new-ramp entries carry reserved keys. populate rebuilds the list silently and
 * keeps the new-ramp entry last, which newRampIndex relies on. Choosing a ramp emits
 * colorRampChanged; choosing the last entry leads through entryActivated to the dialogs of
 * addNewColorRamp, and mLastIndex brings back the former choice if they are cancelled.
 */
#include "skrcolorrampcombobox.h"

#include <QInputDialog>
#include <QMessageBox>

#include "skrshowntext.h"
#include "skrstylev2.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectorcolorbrewercolorrampv2dialog.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorgradientcolorrampv2dialog.h"
#include "skrvectorrandomcolorrampv2.h"
#include "skrvectorrandomcolorrampv2dialog.h"

namespace
{
  //! Item data of the "[source]" entry.
  const char *const COLOR_RAMP_COMBO_SOURCE_KEY = "\x01source";
  //! Item data of the new-ramp entry.
  const char *const COLOR_RAMP_COMBO_NEW_KEY = "\x01new";
}

SkrColorRampComboBox::SkrColorRampComboBox( QWidget *parent )
  : QComboBox( parent )
{
  setIconSize( rampIconSize() );
  addItem( tr( "New color ramp..." ), QString::fromLatin1( COLOR_RAMP_COMBO_NEW_KEY ) );
  connect( this, qOverload<int>( &QComboBox::activated ), this, &SkrColorRampComboBox::entryActivated );
  connect( this, qOverload<int>( &QComboBox::currentIndexChanged ), this, [this]( int index )
  {
    // The new-ramp entry is an action and not a ramp. Recording it in mLastIndex would leave
    // entryActivated with nothing to go back to.
    if ( index >= 0 && index != newRampIndex() )
    {
      mLastIndex = index;
      emit colorRampChanged();
    }
  } );
}

SkrColorRampComboBox::~SkrColorRampComboBox() = default;

void SkrColorRampComboBox::populate( SkrStyleV2 *style )
{
  // clear and addItem move the current index; blocked, they do not announce a ramp that nobody
  // chose.
  const QSignalBlocker blocker( this );
  mStyle = style;
  clear();
  if ( mSourceRamp )
    addItem( SkrSymbolLayerV2Utils::colorRampPreviewIcon( mSourceRamp.get(), rampIconSize() ), tr( "[source]" ), QString::fromLatin1( COLOR_RAMP_COMBO_SOURCE_KEY ) );
  if ( mStyle )
  {
    const QStringList names = mStyle->colorRampNames();
    for ( const QString &name : names )
    {
      // colorRamp gives an object that has to be freed here; it serves just for the preview.
      std::unique_ptr<SkrVectorColorRampV2> ramp( mStyle->colorRamp( name ) );
      if ( ramp )
        addItem( SkrSymbolLayerV2Utils::colorRampPreviewIcon( ramp.get(), rampIconSize() ), name, name );
    }
  }
  addItem( tr( "New color ramp..." ), QString::fromLatin1( COLOR_RAMP_COMBO_NEW_KEY ) );
  // With the new-ramp entry alone there is no ramp to choose, so nothing is selected.
  setCurrentIndex( count() > 1 ? 0 : -1 );
  // Set by hand because the blocked signal did not reach the handler that normally does it.
  mLastIndex = currentIndex();
}

SkrVectorColorRampV2 *SkrColorRampComboBox::currentColorRamp() const
{
  const QString key = currentData().toString();
  if ( key == QLatin1String( COLOR_RAMP_COMBO_SOURCE_KEY ) )
    return mSourceRamp ? mSourceRamp->clone() : nullptr;
  if ( key.isEmpty() || key == QLatin1String( COLOR_RAMP_COMBO_NEW_KEY ) || !mStyle )
    return nullptr;
  return mStyle->colorRamp( key );
}

void SkrColorRampComboBox::setSourceColorRamp( const SkrVectorColorRampV2 *ramp )
{
  // Has to be read before populate clears the list.
  const QString current = currentData().toString();
  mSourceRamp.reset( ramp ? ramp->clone() : nullptr );
  populate( mStyle );
  // populate has already put the index on the source entry, which comes first, so this emits no
  // change. When the source is removed, the earlier library ramp is looked up again; if the source
  // itself was chosen, its key is gone and the first entry stays.
  if ( mSourceRamp )
    setCurrentIndex( 0 );
  else
    setCurrentRampName( current );
}

bool SkrColorRampComboBox::setCurrentRampName( const QString &name )
{
  const int idx = findData( name );
  // findData would find the new-ramp key too, so that key is turned down explicitly.
  if ( idx < 0 || name.isEmpty() || name == QLatin1String( COLOR_RAMP_COMBO_NEW_KEY ) )
    return false;
  setCurrentIndex( idx );
  return true;
}

// activated is emitted for choices by the user and not for setCurrentIndex, so moving the index in
// code never opens the dialogs.
void SkrColorRampComboBox::entryActivated( int index )
{
  if ( index != newRampIndex() )
    return;
  const QString name = addNewColorRamp();
  if ( name.isEmpty() )
  {
    // back to what was chosen before
    const QSignalBlocker blocker( this );
    // A cancelled run ends before populate, so the remembered index still fits the list.
    setCurrentIndex( mLastIndex >= 0 && mLastIndex < newRampIndex() ? mLastIndex : -1 );
  }
}

QString SkrColorRampComboBox::addNewColorRamp()
{
  if ( !mStyle )
    return QString();

  const QStringList kinds { tr( "Gradient" ), tr( "Random" ), tr( "ColorBrewer" ) };
  bool ok = false;
  const QString kind = QInputDialog::getItem( this, tr( "Color ramp type" ), tr( "Please select color ramp type:" ), kinds, 0, false, &ok );
  if ( !ok || kind.isEmpty() )
    return QString();

  std::unique_ptr<SkrVectorColorRampV2> ramp;
  int result = QDialog::Rejected;
  if ( kind == kinds.at( 0 ) )
  {
    SkrVectorGradientColorRampV2 *gradient = new SkrVectorGradientColorRampV2();
    // The ramp is owned before its dialog opens, so every early return below frees it. The dialog
    // works on the same object through the raw pointer.
    ramp.reset( gradient );
    SkrVectorGradientColorRampV2Dialog dlg( gradient, this );
    result = dlg.exec();
  }
  else if ( kind == kinds.at( 1 ) )
  {
    SkrVectorRandomColorRampV2 *random = new SkrVectorRandomColorRampV2();
    ramp.reset( random );
    SkrVectorRandomColorRampV2Dialog dlg( random, this );
    result = dlg.exec();
  }
  else
  {
    SkrVectorColorBrewerColorRampV2 *brewer = new SkrVectorColorBrewerColorRampV2();
    ramp.reset( brewer );
    SkrVectorColorBrewerColorRampV2Dialog dlg( brewer, this );
    result = dlg.exec();
  }
  if ( result != QDialog::Accepted )
    return QString();

  // A name of blanks is trimmed to nothing and counts as cancelled.
  const QString name = QInputDialog::getText( this, tr( "Color ramp name" ), tr( "Please enter name for new color ramp:" ),
                       QLineEdit::Normal, tr( "new ramp" ), &ok ).trimmed();
  if ( !ok || name.isEmpty() )
    return QString();
  if ( mStyle->colorRampNames().contains( name )
       && SkrShownText::question( this, tr( "Color ramp name" ), tr( "A color ramp named \"%1\" exists already. Replace it?" ).arg( name ),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No ) != QMessageBox::Yes )
    return QString();

  // Ownership passes to the style; ramp is empty afterwards.
  mStyle->addColorRamp( name, ramp.release() );
  if ( !mStyle->save() )
    SkrShownText::warning( this, tr( "Color ramp" ), tr( "The style library could not be saved: %1" ).arg( mStyle->errorString() ) );
  // The list must be rebuilt first, as the new name cannot be found in the old one.
  populate( mStyle );
  setCurrentRampName( name );
  return name;
}
