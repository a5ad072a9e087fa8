/*
 * Adjusts one symbol in place, either as a dialog or embedded in a page. Changes come in three
 * ways: the controls for the whole symbol write single values, a library symbol replaces the
 * layers, and the properties dialog edits a clone whose layers are taken over on OK. The setters
 * finish in symbolChanged(), which redraws the preview, while the two ways that replace layers
 * call updateSymbolInfo() to reload the controls as well. Both paths emit symbolModified().
 */
#include "skrsymbolv2selectordialog.h"

#include <QInputDialog>
#include <QMessageBox>

#include <cmath>
#include <memory>

#include "skrlinesymbolv2.h"
#include "skrmarkersymbolv2.h"
#include "skrfillsymbolv2.h"
#include "skrshowntext.h"
#include "skrstylev2.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2propertiesdialog.h"

SkrSymbolV2SelectorDialog::SkrSymbolV2SelectorDialog( SkrSymbolV2 *symbol, SkrStyleV2 *style, const SkrVectorLayer *vl, QWidget *parent,
    bool embedded )
  : QDialog( parent )
  , mSymbol( symbol )
  , mStyle( style )
  , mVectorLayer( vl )
{
  setupUi( this );
  if ( embedded )
  {
    buttonBox->hide();
    // Drops the window type a dialog has by default, so that it can sit inside its parent as an
    // ordinary child widget.
    setWindowFlags( Qt::Widget );
    layout()->setContentsMargins( 0, 0, 0, 0 );
  }
  btnColor->setColorDialogEnabled( true );
  btnColor->setColorDialogAlphaEnabled( true );
  btnColor->setColorDialogTitle( tr( "Symbol color" ) );

  connect( btnColor, &SkrColorButton::colorChanged, this, &SkrSymbolV2SelectorDialog::setSymbolColor );
  connect( spinSize, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSymbolV2SelectorDialog::setSymbolSize );
  connect( spinAngle, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSymbolV2SelectorDialog::setSymbolAngle );
  connect( cboUnit, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSymbolV2SelectorDialog::setSymbolUnit );
  connect( sliderTransparency, &QSlider::valueChanged, this, &SkrSymbolV2SelectorDialog::setSymbolTransparency );
  connect( btnAdvanced, &QPushButton::clicked, this, &SkrSymbolV2SelectorDialog::changeSymbolProperties );
  connect( btnSaveSymbol, &QPushButton::clicked, this, &SkrSymbolV2SelectorDialog::saveSymbol );
  connect( viewSymbols, &QListWidget::itemClicked, this, &SkrSymbolV2SelectorDialog::librarySymbolActivated );
  connect( viewSymbols, &QListWidget::itemActivated, this, &SkrSymbolV2SelectorDialog::librarySymbolActivated );

  // Without a symbol the dialog stays visible but disabled, and the lists and values are left
  // unfilled.
  if ( !mSymbol )
  {
    setEnabled( false );
    return;
  }
  if ( !mStyle )
  {
    viewSymbols->hide();
    lblLibrary->hide();
    btnSaveSymbol->hide();
  }
  populateList();
  updateSymbolInfo();
}

void SkrSymbolV2SelectorDialog::populateList()
{
  viewSymbols->clear();
  if ( !mStyle || !mSymbol )
    return;
  const QStringList names = mStyle->symbolNames();
  for ( const QString &name : names )
  {
    const SkrSymbolV2 *s = mStyle->symbolRef( name );
    // Symbols of another type are left out; setSymbolFromStyle() would refuse them too.
    if ( !s || s->type() != mSymbol->type() )
      continue;
    // The library hands out a const pointer; the icon is drawn from a temporary clone that is
    // freed at the end of each pass.
    std::unique_ptr<SkrSymbolV2> copy( s->clone() );
    QListWidgetItem *item = new QListWidgetItem( SkrSymbolLayerV2Utils::symbolPreviewIcon( copy.get(), viewSymbols->iconSize() ), name, viewSymbols );
    item->setData( Qt::UserRole, name );
    item->setToolTip( SkrShownText::toolTip( name ) );
  }
}

void SkrSymbolV2SelectorDialog::updateSymbolInfo()
{
  if ( !mSymbol )
    return;
  // The setters would otherwise run while the controls are being filled, writing displayed values
  // back to the symbol and announcing a change nobody made.
  const QSignalBlocker b1( btnColor ), b2( spinSize ), b3( spinAngle ), b4( cboUnit ), b5( sliderTransparency );
  btnColor->setColor( mSymbol->color() );
  cboUnit->setCurrentIndex( mSymbol->outputUnit() == SkrSymbolV2::MapUnit ? 1 : 0 );
  // Rounds before the cast: an alpha of 0.9 held as a double gives slightly less than 10, which
  // the cast alone would cut to 9.
  const int transparency = static_cast<int>( std::round( ( 1.0 - mSymbol->alpha() ) * 100 ) );
  sliderTransparency->setValue( transparency );
  lblTransparency->setText( tr( "Transparency %1%" ).arg( transparency ) );

  // by the symbol's class: one that only says it is of a kind (a binding's own) has no size
  SkrMarkerSymbolV2 *marker = dynamic_cast<SkrMarkerSymbolV2 *>( mSymbol );
  SkrLineSymbolV2 *line = dynamic_cast<SkrLineSymbolV2 *>( mSymbol );
  if ( marker )
  {
    lblSize->setText( tr( "Size" ) );
    spinSize->setValue( marker->size() );
    spinAngle->setValue( marker->angle() );
  }
  else if ( line )
  {
    lblSize->setText( tr( "Width" ) );
    spinSize->setValue( line->width() );
  }
  // Markers show size and angle, lines show width alone, and other symbols show neither.
  const bool hasSize = marker || line;
  lblSize->setVisible( hasSize );
  spinSize->setVisible( hasSize );
  lblAngle->setVisible( marker );
  spinAngle->setVisible( marker );
  updatePreview();
}

void SkrSymbolV2SelectorDialog::updatePreview()
{
  if ( mSymbol )
    lblPreview->setPixmap( QPixmap::fromImage( mSymbol->bigSymbolPreviewImage() ) );
}

// Common end of the single-value setters. The controls are not reloaded, as the one just used
// already shows the new value.
void SkrSymbolV2SelectorDialog::symbolChanged()
{
  updatePreview();
  emit symbolModified();
}

void SkrSymbolV2SelectorDialog::setSymbolColor( const QColor &color )
{
  if ( !mSymbol )
    return;
  mSymbol->setColor( color );
  symbolChanged();
}

// One spin box serves both a marker's size and a line's width; the symbol's class decides which is
// set.
void SkrSymbolV2SelectorDialog::setSymbolSize( double value )
{
  if ( !mSymbol )
    return;
  if ( SkrMarkerSymbolV2 *marker = dynamic_cast<SkrMarkerSymbolV2 *>( mSymbol ) )
    marker->setSize( value );
  else if ( SkrLineSymbolV2 *line = dynamic_cast<SkrLineSymbolV2 *>( mSymbol ) )
    line->setWidth( value );
  symbolChanged();
}

void SkrSymbolV2SelectorDialog::setSymbolAngle( double value )
{
  // The cast gives null for a null symbol as well, so no separate check is needed.
  SkrMarkerSymbolV2 *marker = dynamic_cast<SkrMarkerSymbolV2 *>( mSymbol );
  if ( !marker )
    return;
  marker->setAngle( value );
  symbolChanged();
}

// Entry 1 stands for map units and any other index for millimetres, matching updateSymbolInfo().
void SkrSymbolV2SelectorDialog::setSymbolUnit( int index )
{
  if ( !mSymbol )
    return;
  mSymbol->setOutputUnit( index == 1 ? SkrSymbolV2::MapUnit : SkrSymbolV2::MM );
  symbolChanged();
}

void SkrSymbolV2SelectorDialog::setSymbolTransparency( int value )
{
  if ( !mSymbol )
    return;
  // Reverses the conversion in updateSymbolInfo(): 25 % transparency becomes an alpha of 0.75. The
  // label is set here because the controls are not reloaded.
  mSymbol->setAlpha( 1.0 - value / 100.0 );
  lblTransparency->setText( tr( "Transparency %1%" ).arg( value ) );
  symbolChanged();
}

// Serves both clicks and activation, such as by Enter. If one action raises both signals, the same
// symbol is simply applied again.
void SkrSymbolV2SelectorDialog::librarySymbolActivated()
{
  if ( QListWidgetItem *item = viewSymbols->currentItem() )
    setSymbolFromStyle( item->data( Qt::UserRole ).toString() );
}

void SkrSymbolV2SelectorDialog::setSymbolFromStyle( const QString &name )
{
  if ( !mSymbol || !mStyle )
    return;
  const SkrSymbolV2 *s = mStyle->symbolRef( name );
  // Checked before anything is deleted, so an unknown name, another type or a library symbol
  // without layers leaves the edited symbol as it was.
  if ( !s || s->type() != mSymbol->type() || s->symbolLayerCount() == 0 )
    return;
  // Index 0 is deleted repeatedly because the remaining layers move down each time.
  while ( mSymbol->symbolLayerCount() > 0 )
    mSymbol->deleteSymbolLayer( 0 );
  // Clones keep the library symbol independent of later edits; going upwards from 0 keeps the
  // drawing order.
  for ( int i = 0; i < s->symbolLayerCount(); ++i )
    mSymbol->appendSymbolLayer( s->symbolLayer( i )->clone() );
  mSymbol->setOutputUnit( s->outputUnit() );
  mSymbol->setAlpha( s->alpha() );
  updateSymbolInfo();
  emit symbolModified();
}

void SkrSymbolV2SelectorDialog::changeSymbolProperties()
{
  if ( !mSymbol )
    return;
  // Declared before the dialog and so destroyed after it; the dialog works on this clone
  // throughout its life. Cancel just drops the clone.
  std::unique_ptr<SkrSymbolV2> copy( mSymbol->clone() );
  SkrSymbolV2PropertiesDialog dlg( copy.get(), mVectorLayer, this );
  if ( dlg.exec() != QDialog::Accepted )
    return;
  // take over the edited layers
  while ( mSymbol->symbolLayerCount() > 0 )
    mSymbol->deleteSymbolLayer( 0 );
  // Takes from the bottom and appends, which keeps the order. A taken layer no longer belongs to
  // the clone, so it is not destroyed along with it.
  while ( copy->symbolLayerCount() > 0 )
    mSymbol->appendSymbolLayer( copy->takeSymbolLayer( 0 ) );
  updateSymbolInfo();
  emit symbolModified();
}

void SkrSymbolV2SelectorDialog::saveSymbol()
{
  if ( !mSymbol || !mStyle )
    return;
  bool ok = false;
  const QString name = QInputDialog::getText( this, tr( "Symbol name" ), tr( "Please enter name for the symbol:" ), QLineEdit::Normal,
                       tr( "New symbol" ), &ok ).trimmed();
  if ( !ok || name.isEmpty() )
    return;
  // The question is asked only when the name is already in use, and anything but Yes keeps the
  // existing symbol.
  if ( mStyle->symbolNames().contains( name )
       && SkrShownText::question( this, tr( "Save symbol" ), tr( "A symbol named \"%1\" exists already. Replace it?" ).arg( name ),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No ) != QMessageBox::Yes )
    return;
  // Stores a clone, so further editing here does not reach the library. The library in memory is
  // changed before it is written, so the list is refreshed even when saving fails.
  mStyle->addSymbol( name, mSymbol->clone() );
  if ( !mStyle->save() )
    SkrShownText::warning( this, tr( "Save symbol" ), tr( "The style library could not be saved: %1" ).arg( mStyle->errorString() ) );
  populateList();
}
