/*
 * Keeps at most one editor per renderer type in a stack and a map, and lets the type list decide
 * which is shown. The constructor opens the editor for the layer's renderer; rendererChanged()
 * makes others on demand, passing each the renderer shown before. mActiveWidget is the editor that
 * the symbol level box and apply() act on, and while it is null apply() does nothing. accept()
 * applies, then drops the layer's cached image and repaints.
 */
#include "skrrendererv2propertiesdialog.h"

#include <memory>

#include "skrfeaturerendererv2.h"
#include "skrrendererv2registry.h"
#include "skrrendererv2widget.h"
#include "skrsymbollayerv2widget.h"
#include "skrvectorlayer.h"

SkrRendererV2PropertiesDialog::SkrRendererV2PropertiesDialog( SkrVectorLayer *layer, SkrStyleV2 *style, bool embedded, QWidget *parent )
  : QDialog( parent )
  , mLayer( layer )
  , mStyle( style )
{
  setupUi( this );
  if ( embedded )
  {
    buttonBox->hide();
    // A QDialog is a window by default; Qt::Widget lets it sit inside its parent.
    setWindowFlags( Qt::Widget );
    layout()->setContentsMargins( 0, 0, 0, 0 );
  }
  // The editors have to be registered before createRendererWidget() is called below.
  SkrRendererV2Widget::registerBuiltInWidgets();
  SkrSymbolLayerV2Widget::registerBuiltInWidgets();

  // offered once the classic renderers are part of the application
  btnOldSymbology->setVisible( false );
  connect( btnOldSymbology, &QPushButton::clicked, this, [this] { emit useNewSymbology( false ); } );

  SkrRendererV2Registry *registry = SkrRendererV2Registry::instance();
  const QStringList names = registry->renderersList();
  for ( const QString &name : names )
  {
    SkrRendererV2AbstractMetadata *m = registry->rendererMetadata( name );
    if ( m )
      cboRenderers->addItem( m->icon(), m->visibleName(), name );
  }

  // This return comes before the two connections at the end, so rendererChanged() can use mLayer
  // without a null check.
  if ( !mLayer || !mLayer->hasGeometryType() )
  {
    cboRenderers->setEnabled( false );
    chkSymbolLevels->setEnabled( false );
    stackedWidget->setCurrentWidget( pageNoRenderer );
    return;
  }

  // the editor of the layer's renderer (a default one when it has none)
  std::unique_ptr<SkrFeatureRendererV2> fallback;
  SkrFeatureRendererV2 *current = mLayer->rendererV2();
  if ( !current )
  {
    // The default renderer is freed when the constructor returns, so an editor must work on a copy
    // and not keep this pointer.
    fallback.reset( SkrFeatureRendererV2::defaultRenderer( mLayer->geometryType() ) );
    current = fallback.get();
  }
  // A type that isn't listed gives -1, which leaves the list with nothing chosen.
  const int idx = current ? cboRenderers->findData( current->type() ) : -1;
  {
    const QSignalBlocker blocker( cboRenderers );
    cboRenderers->setCurrentIndex( idx );
  }
  SkrRendererV2AbstractMetadata *m = current ? registry->rendererMetadata( current->type() ) : nullptr;
  mActiveWidget = m ? m->createRendererWidget( mLayer, mStyle, current ) : nullptr;
  if ( mActiveWidget )
  {
    // Filed under its type so that switching away and back finds this editor with its edits.
    mWidgets.insert( current->type(), mActiveWidget );
    stackedWidget->addWidget( mActiveWidget );
    stackedWidget->setCurrentWidget( mActiveWidget );
  }
  {
    const QSignalBlocker blocker( chkSymbolLevels );
    chkSymbolLevels->setChecked( current && current->usingSymbolLevels() );
    chkSymbolLevels->setEnabled( current && ( current->capabilities() & SkrFeatureRendererV2::SymbolLevels ) );
  }

  connect( cboRenderers, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrRendererV2PropertiesDialog::rendererChanged );
  connect( chkSymbolLevels, &QCheckBox::toggled, this, &SkrRendererV2PropertiesDialog::symbolLevelsToggled );
}

QString SkrRendererV2PropertiesDialog::currentRendererName() const
{
  return cboRenderers->currentData().toString();
}

bool SkrRendererV2PropertiesDialog::setCurrentRendererName( const QString &name )
{
  const int idx = cboRenderers->findData( name );
  // The list is disabled for a layer without geometry, and then even a listed name is refused.
  if ( idx < 0 || !cboRenderers->isEnabled() )
    return false;
  // When the index changes, its signal runs rendererChanged(), so the switch is done before this
  // returns.
  cboRenderers->setCurrentIndex( idx );
  return true;
}

void SkrRendererV2PropertiesDialog::setOldSymbologyOffered( bool offered )
{
  btnOldSymbology->setVisible( offered );
}

void SkrRendererV2PropertiesDialog::rendererChanged()
{
  const QString name = currentRendererName();
  SkrRendererV2Widget *w = mWidgets.value( name );
  if ( !w )
  {
    SkrRendererV2AbstractMetadata *m = SkrRendererV2Registry::instance()->rendererMetadata( name );
    // the new editor starts from what is shown now
    SkrFeatureRendererV2 *shown = mActiveWidget ? mActiveWidget->renderer() : mLayer->rendererV2();
    w = m ? m->createRendererWidget( mLayer, mStyle, shown ) : nullptr;
    if ( !w )
    {
      stackedWidget->setCurrentWidget( pageNoRenderer );
      // With no active editor, the next type chosen starts from the layer's own renderer.
      mActiveWidget = nullptr;
      chkSymbolLevels->setEnabled( false );
      return;
    }
    mWidgets.insert( name, w );
    stackedWidget->addWidget( w );
  }
  mActiveWidget = w;
  stackedWidget->setCurrentWidget( w );
  SkrFeatureRendererV2 *r = w->renderer();
  // Blocked so that showing the renderer's flag doesn't write it back through
  // symbolLevelsToggled().
  const QSignalBlocker blocker( chkSymbolLevels );
  chkSymbolLevels->setChecked( r && r->usingSymbolLevels() );
  chkSymbolLevels->setEnabled( r && ( r->capabilities() & SkrFeatureRendererV2::SymbolLevels ) );
}

void SkrRendererV2PropertiesDialog::symbolLevelsToggled( bool on )
{
  // Kept in the editor's renderer so that the box shows it again when the user comes back to this
  // type.
  if ( mActiveWidget && mActiveWidget->renderer() )
    mActiveWidget->renderer()->setUsingSymbolLevels( on );
}

void SkrRendererV2PropertiesDialog::apply()
{
  if ( !mLayer || !mActiveWidget || !mActiveWidget->renderer() )
    return;
  SkrFeatureRendererV2 *r = mActiveWidget->renderer()->clone();
  // A checked box counts only with the SymbolLevels capability; for other renderers the flag is
  // stored as false.
  r->setUsingSymbolLevels( chkSymbolLevels->isChecked() && ( r->capabilities() & SkrFeatureRendererV2::SymbolLevels ) );
  mLayer->setRendererV2( r );
  // a layer drawn by a classic renderer would otherwise keep drawing with it
  mLayer->setUsingRendererV2( true );
}

void SkrRendererV2PropertiesDialog::accept()
{
  apply();
  if ( mLayer )
  {
    mLayer->setCacheImage( nullptr );
    mLayer->triggerRepaint();
  }
  QDialog::accept();
}
