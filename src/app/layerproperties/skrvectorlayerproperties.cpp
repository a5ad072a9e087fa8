/*
 * Shows a vector layer's settings on tabbed pages and writes them back. The constructor builds the
 * pages and reset fills them from the layer; apply hands them back, collects what was refused and
 * reports it at the end, and okClicked closes the dialog only when nothing was refused. Some
 * actions reach the layer at once, among them aliases, joins, added or deleted fields and the
 * coordinate system. Edit-widget choices wait in maps keyed by field index until apply. A switch
 * of symbology also works at once, so clones of the renderers are kept for Cancel.
 */
#include "skrvectorlayerproperties.h"

#include <QApplication>
#include <QColorDialog>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextCodec>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "skerryapp.h"
#include "skraddattrdialog.h"
#include "skraddjoindialog.h"
#include "skrapplydialog.h"
#include "skrattributeaction.h"
#include "skrattributeactiondialog.h"
#include "skrattributetypedialog.h"
#include "skrcontexthelp.h"
#include "skrfeaturerendererv2.h"
#include "skrapplication.h"
#include "skrcontinuouscolordialog.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdiagramlayersettings.h"
#include "skrdiagramrendererv2.h"
#include "skrfieldcalculator.h"
#include "skrgraduatedsymboldialog.h"
#include "skrgenericprojectionselector.h"
#include "skrlabel.h"
#include "skrlabeldialog.h"
#include "skrlinearlyinterpolateddiagramrenderer.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrpiediagram.h"
#include "skrpluginentry.h"
#include "skrpluginregistry.h"
#include "skrproject.h"
#include "skrquerybuilder.h"
#include "skrrenderer.h"
#include "skrrendererv2propertiesdialog.h"
#include "skrrichtext.h"
#include "skrshowntext.h"
#include "skrsinglesymboldialog.h"
#include "skrsinglecategorydiagramrenderer.h"
#include "skrstylev2.h"
#include "skrsymbologyv2conversion.h"
#include "skruniquevaluedialog.h"
#include "skrtextdiagram.h"
#include "skrvectordataprovider.h"
#include "skrvectorjoininfo.h"
#include "skrvectoroverlayplugin.h"

// Shared by all instances and filled once, by fillEditTypeNames, with the translation in force at
// that moment. It is read both ways: from type to button text and from button text back to type.
QMap<int, QString> SkrVectorLayerProperties::sEditTypeNames;

namespace
{
  //! Index of the metadata page.
  constexpr int VLP_METADATA_TAB = 4;

  //! Column of the field index, the edit-widget button and the alias in the fields table.
  constexpr int VLP_FIELD_INDEX_COLUMN = 0;
  // The same positions appear as plain numbers in the headers that fillFieldsTable sets, and
  // setFieldRow fills columns 0 to 5 in list order. Moving a column means changing all of these
  // places.
  constexpr int VLP_FIELD_EDIT_WIDGET_COLUMN = 6;
  constexpr int VLP_FIELD_ALIAS_COLUMN = 7;
}

// The order of the steps matters: the widgets come first, then most of the connections, then
// reset, then the parts that reset does not cover, such as encoding, joins, diagrams and overlay
// pages. The saved page is chosen once all pages exist, and keepSymbology comes last. A null layer
// is accepted: reset then disables the whole dialog and the parts that need a layer are skipped.
SkrVectorLayerProperties::SkrVectorLayerProperties( SkrVectorLayer *layer, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mLayer( layer )
{
  // The slots named on_object_signal have no connect call in this constructor; Qt links them by
  // name while setupUi runs. Renaming such a slot or its widget cuts the link without a compile
  // error.
  setupUi( this );
  fillEditTypeNames();

  // OK applies first and closes only when the layer took everything
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrVectorLayerProperties::okClicked );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  // Cancel (and Escape) leave the layer's symbology as it was
  connect( this, &QDialog::rejected, this, &SkrVectorLayerProperties::restoreSymbology );
  connect( buttonBox->button( QDialogButtonBox::Apply ), &QPushButton::clicked, this, &SkrVectorLayerProperties::apply );

  // addAttribute and toggleEditing are overloaded, so qOverload picks the versions without
  // arguments for the buttons.
  connect( mAddAttributeButton, &QToolButton::clicked, this, qOverload<>( &SkrVectorLayerProperties::addAttribute ) );
  connect( mDeleteAttributeButton, &QToolButton::clicked, this, &SkrVectorLayerProperties::deleteAttribute );
  connect( mToggleEditingButton, &QToolButton::clicked, this, qOverload<>( &SkrVectorLayerProperties::toggleEditing ) );
  // The overload of toggleEditing that carries the layer is a signal, passed on here to the main
  // window. Without a main window nothing is connected, and toggleEditing() starts or ends editing
  // itself.
  if ( SkerryApp *app = SkerryApp::instance() )
  {
    connect( this, qOverload<SkrMapLayer *>( &SkrVectorLayerProperties::toggleEditing ), app, [app]( SkrMapLayer * l )
    {
      app->toggleEditing( l );
    } );
  }

  mAddAttributeButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionNewAttribute.png" ) ) );
  mDeleteAttributeButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionDeleteAttribute.png" ) ) );
  mToggleEditingButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionToggleEditing.png" ) ) );
  mCalculateFieldButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionCalculateField.png" ) ) );

  connect( btnUseNewSymbology, &QPushButton::clicked, this, &SkrVectorLayerProperties::useNewSymbology );
  // the legend type picks the classic page; the items are the renderers' own names
  connect( legendtypecombobox, qOverload<int>( &QComboBox::activated ), this, [this]( int index )
  {
    if ( mClassicPage )
      showClassicPage( legendtypecombobox->itemData( index ).toString() );
  } );

  connect( labelCheckBox, &QCheckBox::clicked, this, &SkrVectorLayerProperties::enableLabelOptions );
  // the classic labels
  if ( mLayer && mLayer->label() )
  {
    // The label page exists only where the layer has a label object. Later code tests mLabelPage
    // before it uses mLayer->label(), so the two must stay tied together.
    QVBoxLayout *labelLayout = new QVBoxLayout( labelOptionsFrame );
    labelLayout->setContentsMargins( 0, 0, 0, 0 );
    mLabelPage = new SkrLabelDialog( mLayer->label(), labelOptionsFrame );
    labelLayout->addWidget( mLabelPage );
    connect( mLabelPage, &SkrLabelDialog::labelSourceSet, this, &SkrVectorLayerProperties::setLabelCheckBox );
  }

  // the attribute actions
  QVBoxLayout *actionLayout = new QVBoxLayout( actionOptionsFrame );
  actionLayout->setContentsMargins( 0, 0, 0, 0 );
  mActionPage = new SkrAttributeActionDialog( mLayer ? mLayer->actions() : nullptr,
      mLayer ? mLayer->pendingFields() : SkrFieldMap(), actionOptionsFrame );
  actionLayout->addWidget( mActionPage );
  actionOptionsFrame->setEnabled( mLayer );

  if ( mLayer )
  {
    // The layer itself reports these changes, so the table and the buttons follow them whether
    // they were started in this dialog or elsewhere.
    connect( mLayer, &SkrVectorLayer::editingStarted, this, &SkrVectorLayerProperties::editingToggled );
    connect( mLayer, &SkrVectorLayer::editingStopped, this, &SkrVectorLayerProperties::editingToggled );
    connect( mLayer, &SkrVectorLayer::attributeAdded, this, &SkrVectorLayerProperties::attributeAdded );
    connect( mLayer, &SkrVectorLayer::attributeDeleted, this, &SkrVectorLayerProperties::attributeDeleted );
  }

  // Runs before the transparency slider is connected below, which is why reset calls the slider's
  // slot itself.
  reset();

  if ( mLayer && mLayer->dataProvider() )
  {
    const int capabilities = mLayer->dataProvider()->capabilities();
    if ( !( capabilities & SkrVectorDataProvider::CreateSpatialIndex ) )
      pbnIndex->setEnabled( false );
    if ( capabilities & SkrVectorDataProvider::SetEncoding )
    {
      cboProviderEncoding->addItems( SkrVectorDataProvider::availableEncodings() );
      const QString enc = mLayer->dataProvider()->encoding();
      // An encoding that the list does not have is put in front of it. The box then shows what the
      // provider uses, and apply sees no difference to write unless the user picks another one.
      int idx = cboProviderEncoding->findText( enc, Qt::MatchExactly | Qt::MatchCaseSensitive );
      if ( idx < 0 )
      {
        cboProviderEncoding->insertItem( 0, enc );
        idx = 0;
      }
      cboProviderEncoding->setCurrentIndex( idx );
    }
    else
      grpProviderOptions->hide();
  }

  updateFieldButtons();
  updateCrsText();
  if ( mLayer )
  {
    leEditForm->setText( mLayer->editForm() );
    leEditFormInit->setText( mLayer->editFormInit() );
  }
  // Connected after reset, which has already set the slider and its text for the layer.
  connect( sliderTransparency, &QSlider::valueChanged, this, &SkrVectorLayerProperties::sliderTransparency_valueChanged );

  if ( mLayer )
  {
    const QList<SkrVectorJoinInfo> &joins = mLayer->vectorJoins();
    for ( const SkrVectorJoinInfo &join : joins )
      addJoinToTree( join );
  }
  mJoinTreeWidget->setHeaderLabels( QStringList() << tr( "Join layer" ) << tr( "Join field" ) << tr( "Target field" ) );

  initDiagramPage();

  // a page for each overlay plugin, after the diagrams
  if ( mLayer )
  {
    const QList<SkrVectorOverlayPlugin *> plugins = overlayPlugins();
    for ( SkrVectorOverlayPlugin *plugin : plugins )
    {
      SkrApplyDialog *page = plugin->dialog( mLayer );
      if ( !page )
        continue;
      // a page, not a window of its own
      page->setWindowFlags( Qt::Widget );
      tabWidget->addTab( page, SkerryApp::themeIcon( QStringLiteral( "propertyicons/diagram.png" ) ), tr( "Overlay" ) );
      tabWidget->setCurrentIndex( tabWidget->count() - 1 );
      // apply goes through this list after the layer's own pages, in the order in which the
      // plugins were found.
      mOverlayPages << page;
    }
  }

  if ( mLayer )
  {
    mLayerTitleLineEdit->setText( mLayer->title() );
    mLayerAbstractTextEdit->setPlainText( mLayer->abstract() );
  }

  // Page 0 is the fallback: a saved row that is out of range or disabled for this layer leaves it
  // current.
  tabWidget->setCurrentIndex( 0 );
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/VectorLayerProperties/geometry" ), QByteArray() ).toByteArray() );
  const int row = settings.value( QStringLiteral( "/Windows/VectorLayerProperties/row" ), 0 ).toInt();
  if ( row >= 0 && row < tabWidget->count() && tabWidget->isTabEnabled( row ) )
    tabWidget->setCurrentIndex( row );
  // the first page may be one this layer cannot use
  leaveDisabledTab();

  setWindowTitle( tr( "Layer Properties - %1" ).arg( mLayer ? mLayer->name() : QString() ) );
  keepSymbology();
}

// Tests each plugin twice: type() sorts out the other kinds, and the dynamic_cast drops one that
// reports the overlay type without being of that class. The list therefore holds no null pointers,
// and the constructor can call dialog() on each entry without a test.
QList<SkrVectorOverlayPlugin *> SkrVectorLayerProperties::overlayPlugins()
{
  QList<SkrVectorOverlayPlugin *> plugins;
  const QList<SkrPluginEntry *> entries = SkrPluginRegistry::instance()->pluginEntries();
  for ( SkrPluginEntry *entry : entries )
  {
    SkerryPlugin *plugin = entry ? entry->plugin() : nullptr;
    if ( !plugin || plugin->type() != SkerryPlugin::VectorOverlay )
      continue;
    if ( SkrVectorOverlayPlugin *overlay = dynamic_cast<SkrVectorOverlayPlugin *>( plugin ) )
      plugins << overlay;
  }
  return plugins;
}

// The child widgets are destroyed in QWidget's destructor, after this body has run and the members
// of this class are gone. Cutting the label page's signal here keeps a late one from calling
// setLabelCheckBox on a dialog that is half destroyed. Geometry and current page are stored
// whether the dialog ended with OK or Cancel.
SkrVectorLayerProperties::~SkrVectorLayerProperties()
{
  if ( mLabelPage )
    disconnect( mLabelPage, &SkrLabelDialog::labelSourceSet, this, &SkrVectorLayerProperties::setLabelCheckBox );
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/VectorLayerProperties/geometry" ), saveGeometry() );
  settings.setValue( QStringLiteral( "/Windows/VectorLayerProperties/row" ), tabWidget->currentIndex() );
}

QString SkrVectorLayerProperties::displayName()
{
  return txtDisplayName->text();
}

void SkrVectorLayerProperties::setLegendType( const QString &type )
{
  legendtypecombobox->setItemText( legendtypecombobox->currentIndex(), type );
}

void SkrVectorLayerProperties::setDisplayField( const QString &name )
{
  displayFieldComboBox->setItemText( displayFieldComboBox->currentIndex(), name );
}

// ---- general

bool SkrVectorLayerProperties::readNumber( const QString &text, double &value )
{
  // Tries the user's locale first and the C locale second, because the texts that reset and
  // initDiagramPage write with QString::number use a point even where the user's decimal sign is a
  // comma. The output value changes only on success, so a caller's default survives a refusal.
  // Empty text, infinity and NaN are refused.
  const QString t = text.trimmed();
  if ( t.isEmpty() )
    return false;
  bool ok = false;
  double v = QLocale().toDouble( t, &ok );
  if ( !ok )
    v = QLocale::c().toDouble( t, &ok );
  if ( !ok || !std::isfinite( v ) )
    return false;
  value = v;
  return true;
}

// A filter can be built only while the provider supports one, no edit session runs and the layer
// has no joins. Code that changes the edit state or the joins, such as editingToggled and the two
// join buttons, has to call this again afterwards.
void SkrVectorLayerProperties::updateQueryBuilderAvailability()
{
  const bool editing = mLayer && mLayer->isEditable();
  pbnQueryBuilder->setEnabled( mLayer && mLayer->dataProvider() && mLayer->dataProvider()->supportsSubsetString()
                               && !editing && mLayer->vectorJoins().isEmpty() );
  if ( editing )
    pbnQueryBuilder->setToolTip( tr( "Stop editing mode to enable this." ) );
}

void SkrVectorLayerProperties::updateCrsText()
{
  if ( !mLayer )
    return;
  leSpatialRefSys->setText( mLayer->crs().displayName() );
  // Shows the start of a long name instead of its end.
  leSpatialRefSys->setCursorPosition( 0 );
}

// Refills the widgets from the layer, first in the constructor and again after a style was loaded
// or saved. Entries not yet applied in these widgets are replaced by the layer's values. With a
// null layer the dialog is disabled as a whole and nothing is read.
void SkrVectorLayerProperties::reset()
{
  if ( !mLayer )
  {
    setEnabled( false );
    return;
  }

  txtDisplayName->setText( mLayer->name() );
  pbnQueryBuilder->setWhatsThis( tr( "This button opens the query builder and allows you to create a subset of features to display on "
                                     "the map canvas rather than displaying all features in the layer" ) );
  txtSubsetSQL->setWhatsThis( tr( "The query used to limit the features in the layer is shown here. To enter or modify the query, "
                                  "click on the Query Builder button" ) );
  grpSubset->setEnabled( true );
  txtSubsetSQL->setPlainText( mLayer->subsetString() );
  // The user cannot type here: the text comes from the query builder, and apply compares it with
  // the layer's own subset.
  txtSubsetSQL->setEnabled( false );
  updateQueryBuilderAvailability();

  displayFieldComboBox->clear();
  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( const SkrField &f : fields )
    displayFieldComboBox->addItem( f.name() );
  // Field names are matched with case. Without a match the box stays on its first entry, and apply
  // then makes that one the display field.
  const int displayIndex = displayFieldComboBox->findText( mLayer->displayField(), Qt::MatchExactly | Qt::MatchCaseSensitive );
  if ( displayIndex >= 0 )
    displayFieldComboBox->setCurrentIndex( displayIndex );

  chkUseScaleDependentRendering->setChecked( mLayer->hasScaleBasedVisibility() );
  leMinimumScale->setText( QString::number( mLayer->minimumScale(), 'f', 6 ) );
  // The line edit owns its validator. The validator only guides the typing, since it also lets
  // unfinished input such as an empty text stand, so apply still checks the text with readNumber.
  leMinimumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, leMinimumScale ) );
  leMaximumScale->setText( QString::number( mLayer->maximumScale(), 'f', 6 ) );
  leMaximumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, leMaximumScale ) );

  // Filled only while empty, because reset can run several times and would repeat the entries. The
  // item data holds the untranslated renderer name, which showClassicPage compares; the visible
  // text may be translated. A layer without fields is offered Single Symbol alone.
  if ( legendtypecombobox->count() == 0 )
  {
    legendtypecombobox->addItem( tr( "Single Symbol" ), QStringLiteral( "Single Symbol" ) );
    if ( !fields.isEmpty() )
    {
      legendtypecombobox->addItem( tr( "Graduated Symbol" ), QStringLiteral( "Graduated Symbol" ) );
      legendtypecombobox->addItem( tr( "Continuous Color" ), QStringLiteral( "Continuous Color" ) );
      legendtypecombobox->addItem( tr( "Unique Value" ), QStringLiteral( "Unique Value" ) );
    }
  }

  updateSymbologyPage();

  // The label receives the layer's present fields before init() runs on its page further down, so
  // the page does not start from an older list.
  if ( mLabelPage )
    mLayer->label()->setFields( mLayer->pendingFields() );
  if ( mActionPage )
    mActionPage->loadActionTable();
  if ( mLabelPage )
    mLabelPage->init();

  // Set after the label page's init(): a labelSourceSet signal sent meanwhile would tick the box
  // through setLabelCheckBox, and the layer's own state has to win.
  labelCheckBox->setChecked( mLayer->hasLabelsEnabled() );
  labelOptionsFrame->setEnabled( mLayer->hasLabelsEnabled() );

  // The slider runs against the layer's value: 255 in the layer is 0 on the slider, and 128 gives
  // 127, shown as 49%. apply mirrors it back in the same way.
  const int sliderValue = 255 - static_cast<int>( mLayer->getTransparency() );
  sliderTransparency->setValue( sliderValue );
  // Called directly, because setValue sends no signal when the value stays the same, and during
  // the constructor's call of reset the slot is not connected yet.
  sliderTransparency_valueChanged( sliderValue );

  fillFieldsTable();
}

// Does nothing while the current page is enabled. Otherwise the first enabled page from the left
// is taken, and if there is none the current page stays.
void SkrVectorLayerProperties::leaveDisabledTab()
{
  if ( tabWidget->isTabEnabled( tabWidget->currentIndex() ) )
    return;
  for ( int i = 0; i < tabWidget->count(); ++i )
  {
    if ( tabWidget->isTabEnabled( i ) )
    {
      tabWidget->setCurrentIndex( i );
      return;
    }
  }
}

// Rebuilds the style page from the layer's state, for reset and after a switch of symbology. A
// layer without geometry gets a disabled tab, the old symbology gets the classic page of its
// renderer, and the new one gets the renderer properties dialog. The pages of the former state are
// removed first, since apply would otherwise write them to the layer.
void SkrVectorLayerProperties::updateSymbologyPage()
{
  removeRendererPages();

  const bool classic = mLayer->hasGeometryType() && !mLayer->isUsingRendererV2();
  // the legend type, the transparency and the way to the new symbology belong to the classic pages
  for ( QWidget *w : std::initializer_list<QWidget *> { legendtypelabel, legendtypecombobox, lblTransparencyPercent, sliderTransparency, btnUseNewSymbology } )
    w->setVisible( classic );

  const int styleTab = tabWidget->indexOf( tabWidgetPage1 );
  if ( !mLayer->hasGeometryType() )
  {
    // nothing to style
    tabWidget->setTabEnabled( styleTab, false );
    leaveDisabledTab();
    return;
  }
  tabWidget->setTabEnabled( styleTab, true );

  if ( classic )
  {
    const QString type = mLayer->renderer() ? mLayer->renderer()->name() : QStringLiteral( "Single Symbol" );
    const int index = legendtypecombobox->findData( type );
    // A renderer name that is not in the list falls back to entry 0. The page is then chosen from
    // the box's item data, so box and page agree.
    legendtypecombobox->setCurrentIndex( index >= 0 ? index : 0 );
    showClassicPage( legendtypecombobox->currentData().toString() );
    return;
  }

  mRendererPage = new SkrRendererV2PropertiesDialog( mLayer, SkrStyleV2::defaultStyle(), true, widgetStackRenderers );
  mRendererPage->setOldSymbologyOffered( true );
  // Only the wish for the old symbology is handled. The switch rebuilds the style page while this
  // dialog is still sending its signal, so the dialog has to outlive the call.
  connect( mRendererPage, &SkrRendererV2PropertiesDialog::useNewSymbology, this, [this]( bool use )
  {
    if ( !use )
      setUsingNewSymbology( false );
  } );
  widgetStackRenderers->addWidget( mRendererPage );
  widgetStackRenderers->setCurrentWidget( mRendererPage );
}

// Takes whichever page is open off the stack and clears every member that refers to it.
// mApplyClassicPage captured the bare page pointer, so it has to be emptied together with the
// page. apply tests these members to learn which page, if any, it should write.
void SkrVectorLayerProperties::removeRendererPages()
{
  for ( QWidget *page : std::initializer_list<QWidget *> { mRendererPage, mClassicPage } )
  {
    if ( !page )
      continue;
    widgetStackRenderers->removeWidget( page );
    // the page may be delivering a signal right now
    page->deleteLater();
  }
  mRendererPage = nullptr;
  mClassicPage = nullptr;
  mApplyClassicPage = nullptr;
}

// The former page is removed before the new one is built, so at most one is open. The generic
// lambda knows the concrete type of each dialog and can store a call of its apply(), although the
// four dialogs are kept through one pointer. A type that matches none of the three names gets the
// single-symbol page.
void SkrVectorLayerProperties::showClassicPage( const QString &type )
{
  removeRendererPages();
  auto use = [this]( auto *page )
  {
    mClassicPage = page;
    mApplyClassicPage = [page] { page->apply(); };
  };
  if ( type == QLatin1String( "Graduated Symbol" ) )
    use( new SkrGraduatedSymbolDialog( mLayer ) );
  else if ( type == QLatin1String( "Continuous Color" ) )
    use( new SkrContinuousColorDialog( mLayer ) );
  else if ( type == QLatin1String( "Unique Value" ) )
    use( new SkrUniqueValueDialog( mLayer ) );
  else
    use( new SkrSingleSymbolDialog( mLayer ) );
  // a page of this dialog, not a window of its own
  widgetStackRenderers->addWidget( mClassicPage );
  widgetStackRenderers->setCurrentWidget( mClassicPage );
}

void SkrVectorLayerProperties::useNewSymbology()
{
  if ( SkrShownText::question( this, tr( "Symbology" ), tr( "Do you wish to use the new symbology implementation for this layer?" ),
                               QMessageBox::Yes | QMessageBox::No ) == QMessageBox::Yes )
    setUsingNewSymbology( true );
}

// Takes clones, because the layer's own renderers can be replaced while the dialog is open. It
// runs at the end of the constructor and again in apply, so Cancel after Apply goes back to the
// applied state, not to the state at opening. Clearing the flag means that Cancel leaves the
// symbology alone until the next switch.
void SkrVectorLayerProperties::keepSymbology()
{
  mSymbologySwitched = false;
  if ( !mLayer )
    return;
  mKeptUsingV2 = mLayer->isUsingRendererV2();
  mKeptRenderer.reset( mLayer->renderer() ? mLayer->renderer()->clone() : nullptr );
  mKeptRendererV2.reset( mLayer->rendererV2() ? mLayer->rendererV2()->clone() : nullptr );
}

// Called on every reject, but acts only after a switch that was not applied since. release() gives
// the clones away and leaves the kept pointers null, so the flag is cleared to keep a second call
// from setting null renderers. Which symbology is in use is set after both renderers are in place.
void SkrVectorLayerProperties::restoreSymbology()
{
  if ( !mLayer || !mSymbologySwitched )
    return;
  mLayer->setRenderer( mKeptRenderer.release() );
  mLayer->setRendererV2( mKeptRendererV2.release() );
  mLayer->setUsingRendererV2( mKeptUsingV2 );
  mSymbologySwitched = false;
  // the pages showed the other symbology: they must not touch the layer any more
  removeRendererPages();
  emit refreshLegend( mLayer->id(), false );
  mLayer->setCacheImage( nullptr );
  mLayer->triggerRepaint();
}

// Converts the layer at once, without waiting for apply. Whether it worked is judged by asking the
// layer which symbology it uses now: on failure the page and the flag stay as they were, on
// success the flag tells restoreSymbology that there is something to undo.
void SkrVectorLayerProperties::setUsingNewSymbology( bool useNew )
{
  if ( useNew )
    SkrSymbologyV2Conversion::rendererV1toV2( mLayer );
  else
    SkrSymbologyV2Conversion::rendererV2toV1( mLayer );
  if ( mLayer->isUsingRendererV2() != useNew )
  {
    SkrShownText::warning( this, tr( "Symbology" ), tr( "The layer's style could not be converted; the layer keeps its symbology." ) );
    return;
  }
  mSymbologySwitched = true;
  updateSymbologyPage();
  emit refreshLegend( mLayer->id(), false );
  mLayer->triggerRepaint();
}

// The cast drops the fraction: 254 gives 99.6 and shows as 99%, so only 255 shows 100%.
void SkrVectorLayerProperties::sliderTransparency_valueChanged( int value )
{
  lblTransparencyPercent->setText( tr( "Transparency: %1%" ).arg( static_cast<int>( value / 255.0 * 100 ) ) );
}

void SkrVectorLayerProperties::setLabelCheckBox()
{
  labelCheckBox->setCheckState( Qt::Checked );
}

void SkrVectorLayerProperties::enableLabelOptions( bool enable )
{
  labelOptionsFrame->setEnabled( enable );
}

// apply has already shown the refusals itself. A false result only keeps the dialog open for a
// correction; the accepted entries are in the layer by then.
void SkrVectorLayerProperties::okClicked()
{
  if ( apply() )
    accept();
}

// Writes all pages to the layer in one pass. A refused entry does not stop the others: its reason
// joins the list, the layer keeps its old value, and the user gets one message at the end. The
// result is false for a null layer and after any refusal. The renderer pages have to be applied
// before keepSymbology runs, or the clones would hold the state before this call.
bool SkrVectorLayerProperties::apply()
{
  if ( !mLayer )
    return false;
  QStringList refusals;

  // subset: a filter the provider refuses leaves the layer's filter as it was
  grpSubset->setEnabled( true );
  const QString subset = txtSubsetSQL->toPlainText();
  // An unchanged subset is not set again, so a layer with unsaved edits can still take the other
  // settings without a refusal.
  if ( mLayer->subsetString() != subset )
  {
    // The number of provider errors before the call separates a new error from older ones. Without
    // it the message could give a reason that belongs to an earlier failure.
    const QStringList errorsBefore = mLayer->dataProvider() ? mLayer->dataProvider()->errors() : QStringList();
    if ( mLayer->setSubsetString( subset ) )
      mMetadataShown = false;
    else
    {
      QString reason;
      if ( mLayer->isModified() )
        reason = tr( "the layer has unsaved edits." );
      else if ( mLayer->dataProvider() && mLayer->dataProvider()->errors().size() > errorsBefore.size() )
        reason = mLayer->dataProvider()->errors().last();
      // One arg call with three texts fills all markers in a single pass. With chained calls a %2
      // inside the user's filter, as in LIKE '%2', would itself be taken for a marker.
      refusals << tr( "The subset \"%1\" was refused%2. The layer keeps its subset \"%3\"." )
               .arg( subset, reason.isEmpty() ? QString() : QStringLiteral( ": " ) + reason, mLayer->subsetString() );
      // Puts the box back to the filter in use, so that the next apply does not try the refused
      // text again.
      txtSubsetSQL->setPlainText( mLayer->subsetString() );
    }
  }

  // scale range: texts that are not numbers are refused, the layer keeps its value
  mLayer->toggleScaleBasedVisibility( chkUseScaleDependentRendering->isChecked() );
  double minScale = 0;
  double maxScale = 0;
  if ( readNumber( leMinimumScale->text(), minScale ) )
    mLayer->setMinimumScale( static_cast<float>( minScale ) );
  else
    refusals << tr( "The minimum scale \"%1\" is not a number; the layer keeps %2." ).arg( leMinimumScale->text() ).arg( mLayer->minimumScale() );
  if ( readNumber( leMaximumScale->text(), maxScale ) )
    mLayer->setMaximumScale( static_cast<float>( maxScale ) );
  else
    refusals << tr( "The maximum scale \"%1\" is not a number; the layer keeps %2." ).arg( leMaximumScale->text() ).arg( mLayer->maximumScale() );

  // The box is filled only for a provider with this capability. The comparison keeps an unchanged
  // encoding from being set again on each apply.
  if ( mLayer->dataProvider() && ( mLayer->dataProvider()->capabilities() & SkrVectorDataProvider::SetEncoding )
       && !cboProviderEncoding->currentText().isEmpty() && cboProviderEncoding->currentText() != mLayer->dataProvider()->encoding() )
    mLayer->setProviderEncoding( cboProviderEncoding->currentText() );

  mLayer->setDisplayField( displayFieldComboBox->currentText() );
  mLayer->setEditForm( leEditForm->text() );
  mLayer->setEditFormInit( leEditFormInit->text() );

  if ( mActionPage )
    mActionPage->apply();
  if ( mLabelPage )
    mLabelPage->apply();
  mLayer->enableLabels( labelCheckBox->isChecked() );

  mLayer->setLayerName( displayName() );

  // fields: the edit widget of every row, with the settings chosen for it
  for ( int row = 0; row < tblAttributes->rowCount(); ++row )
  {
    // The field index is read from the first column, because it need not equal the row number:
    // once field 1 is deleted, row 1 can show field 2. A row without an index or a button is
    // passed over.
    QTableWidgetItem *indexItem = tblAttributes->item( row, VLP_FIELD_INDEX_COLUMN );
    QPushButton *button = qobject_cast<QPushButton *>( tblAttributes->cellWidget( row, VLP_FIELD_EDIT_WIDGET_COLUMN ) );
    if ( !indexItem || !button )
      continue;
    const int idx = indexItem->text().toInt();
    // The button's text is the record of the chosen type. attributeTypeDialog changes it, and here
    // it is turned back into a type.
    const SkrVectorLayer::EditType type = editTypeFromButtonText( button->text() );
    mLayer->setEditType( idx, type );
    switch ( type )
    {
      case SkrVectorLayer::ValueMap:
        // Settings are written only where attributeTypeDialog left some for this field; otherwise
        // those already in the layer stay.
        if ( mPendingValueMaps.contains( idx ) )
        {
          // A reference to the layer's own map, so the assignment changes the layer and not a
          // copy.
          QMap<QString, QVariant> &map = mLayer->valueMap( idx );
          map.clear();
          map = mPendingValueMaps.value( idx );
        }
        break;
      case SkrVectorLayer::EditRange:
      case SkrVectorLayer::SliderRange:
      case SkrVectorLayer::DialRange:
        // The three range widgets share one entry for each field, so a change from an edit range
        // to a slider keeps the same settings.
        if ( mPendingRanges.contains( idx ) )
          mLayer->range( idx ) = mPendingRanges.value( idx );
        break;
      case SkrVectorLayer::CheckBox:
        if ( mPendingCheckboxValues.contains( idx ) )
          mLayer->setCheckedState( idx, mPendingCheckboxValues.value( idx ).first, mPendingCheckboxValues.value( idx ).second );
        break;
      case SkrVectorLayer::ValueRelation:
        if ( mPendingValueRelations.contains( idx ) )
          mLayer->valueRelation( idx ) = mPendingValueRelations.value( idx );
        break;
      default:
        break;
    }
  }

  // At most one of the two kinds of page is open. The transparency slider is visible only with the
  // classic pages, so its value is written only together with one of them.
  if ( mRendererPage )
    mRendererPage->apply();
  if ( mApplyClassicPage )
  {
    mApplyClassicPage();
    mLayer->setTransparency( static_cast<unsigned int>( 255 - sliderTransparency->value() ) );
  }

  // When this fails the layer's diagrams have not been touched, and the remaining settings are
  // still applied.
  if ( !applyDiagrams() )
    refusals << tr( "A number on the diagrams page is not a number; the layer keeps its diagrams." );

  for ( SkrApplyDialog *page : qAsConst( mOverlayPages ) )
    page->apply();

  mLayer->setTitle( mLayerTitleLineEdit->text() );
  mLayer->setAbstract( mLayerAbstractTextEdit->toPlainText() );
  // what was applied is what Cancel goes back to from now on
  keepSymbology();

  // Legend, map and project flag are updated even after a refusal, since the other entries did
  // take effect.
  emit refreshLegend( mLayer->id(), false );
  mLayer->setCacheImage( nullptr );
  mLayer->triggerRepaint();
  SkrProject::instance()->dirty( true );

  if ( !refusals.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Layer Properties" ), refusals.join( QLatin1Char( '\n' ) ) );
    return false;
  }
  return true;
}

QString SkrVectorLayerProperties::metadata()
{
  return mLayer ? mLayer->metadata() : QString();
}

// The report is built when its page is opened, not with the dialog, and is then kept. A changed
// subset or new extents clear mMetadataShown, and the next visit builds it again. The page is
// recognised by its fixed index, so tabs added in front of it require a change of
// VLP_METADATA_TAB.
void SkrVectorLayerProperties::on_tabWidget_currentChanged( int index )
{
  if ( index != VLP_METADATA_TAB || mMetadataShown || !mLayer )
    return;
  teMetadata->clear();
  teMetadata->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  // the program's report, its parts from the data escaped: it shows no picture but the program's own
  SkrRichText::setHtml( *teMetadata->document(), QStringLiteral( "<table width=\"100%\">" ) + metadata() + QStringLiteral( "</table>" ),
                        SkrPicturePlace::resourcesOnly() );
  mMetadataShown = true;
}

// The builder starts from the text in the box, which may not be applied yet. Its result goes back
// into the box only; the layer gets it in apply, where a refusal is handled.
void SkrVectorLayerProperties::on_pbnQueryBuilder_clicked()
{
  SkrQueryBuilder *qb = new SkrQueryBuilder( mLayer, this );
  qb->setSql( txtSubsetSQL->toPlainText() );
  if ( qb->exec() == QDialog::Accepted )
    txtSubsetSQL->setPlainText( qb->sql() );
  delete qb;
}

// Works on the data source at once, so Cancel does not take the index back.
void SkrVectorLayerProperties::on_pbnIndex_clicked()
{
  if ( !mLayer || !mLayer->dataProvider() )
    return;
  QApplication::setOverrideCursor( Qt::WaitCursor );
  const bool ok = mLayer->dataProvider()->createSpatialIndex();
  // Taken back before the message box opens, which would otherwise appear under the wait cursor.
  QApplication::restoreOverrideCursor();
  SkrShownText::information( this, tr( "Spatial Index" ), ok ? tr( "Creation of spatial index successful" ) : tr( "Creation of spatial index failed" ) );
}

// The new system is set on the layer at once and not on apply; Cancel restores only the symbology.
// The selector opens on the layer's present system, and the text is read from the layer again
// whatever the user chose.
void SkrVectorLayerProperties::on_pbnChangeSpatialRefSys_clicked()
{
  if ( !mLayer )
    return;
  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  selector->setMessage( QString() );
  selector->setSelectedCrsId( mLayer->crs().srsid() );
  if ( selector->exec() == QDialog::Accepted )
  {
    SkrCoordinateReferenceSystem srs( selector->selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId );
    mLayer->setCrs( srs, true );
  }
  delete selector;
  updateCrsText();
}

void SkrVectorLayerProperties::on_pbnUpdateExtents_clicked()
{
  if ( !mLayer )
    return;
  mLayer->updateExtents();
  // The report may quote the old extents, so it is built again when its page is next opened.
  mMetadataShown = false;
}

void SkrVectorLayerProperties::on_pbnSelectEditForm_clicked()
{
  QSettings settings;
  const QString dir = settings.value( QStringLiteral( "style/lastUIDir" ), QStringLiteral( "." ) ).toString();
  const QString uifilename = QFileDialog::getOpenFileName( this, tr( "Select edit form" ), dir, tr( "UI file" ) + QStringLiteral( " (*.ui)" ) );
  // A cancelled file dialog returns a null string, and the path in the box stays. The layer gets
  // the path only in apply.
  if ( !uifilename.isNull() )
    leEditForm->setText( uifilename );
}

void SkrVectorLayerProperties::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

// ---- style files

void SkrVectorLayerProperties::on_pbnLoadDefaultStyle_clicked()
{
  bool ok = false;
  // The style goes straight into the layer, so on success reset has to bring the widgets in line.
  // After a failure they stay, and the layer's message is shown.
  const QString msg = mLayer->loadDefaultStyle( ok );
  if ( ok )
    reset();
  else
    SkrShownText::information( this, tr( "Default Style" ), msg );
}

void SkrVectorLayerProperties::on_pbnSaveDefaultStyle_clicked()
{
  // The layer writes out its own state, so the entries on the pages have to be in it first. An
  // entry that apply refuses is saved with the value the layer kept.
  apply();
  bool ok = false;
  const QString msg = mLayer->saveDefaultStyle( ok );
  if ( !ok )
    SkrShownText::information( this, tr( "Default Style" ), msg );
}

// The suffix alone chooses the reader, in upper or lower case: .sld goes to the SLD loader and any
// other name to the program's own format. The filter picked in the file dialog has no influence.
// The folder is remembered even when loading fails, so the next attempt starts there.
void SkrVectorLayerProperties::on_pbnLoadStyle_clicked()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "style/lastStyleDir" ), QStringLiteral( "." ) ).toString();
  const QString fileName = QFileDialog::getOpenFileName( this, tr( "Load layer properties from style file" ), lastDir,
                           tr( "SKERRY Layer Style File" ) + QStringLiteral( " (*.sml);;" ) + tr( "SLD File" ) + QStringLiteral( " (*.sld)" ) );
  if ( fileName.isEmpty() )
    return;

  bool ok = false;
  QString msg;
  if ( fileName.endsWith( QLatin1String( ".sld" ), Qt::CaseInsensitive ) )
    msg = mLayer->loadSldStyle( fileName, ok );
  else
    msg = mLayer->loadNamedStyle( fileName, ok );
  if ( ok )
    reset();
  else
    SkrShownText::information( this, tr( "Load Style" ), msg );
  settings.setValue( QStringLiteral( "style/lastStyleDir" ), QFileInfo( fileName ).absolutePath() );
}

void SkrVectorLayerProperties::on_pbnSaveStyleAs_clicked()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "style/lastStyleDir" ), QStringLiteral( "." ) ).toString();
  QString outputFileName = QFileDialog::getSaveFileName( this, tr( "Save layer properties as style file" ), lastDir,
                           tr( "SKERRY Layer Style File" ) + QStringLiteral( " (*.sml);;" ) + tr( "SLD File" ) + QStringLiteral( " (*.sld)" ) );
  if ( outputFileName.isEmpty() )
    return;

  // Comes after the file name is known, so that cancelling the file dialog leaves the layer as it
  // was.
  apply();

  bool ok = false;
  QString msg;
  if ( outputFileName.endsWith( QLatin1String( ".sld" ), Qt::CaseInsensitive ) )
    msg = mLayer->saveSldStyle( outputFileName, ok );
  else
  {
    // The suffix is appended, never exchanged: "roads" becomes "roads.sml" and "roads.txt" becomes
    // "roads.txt.sml".
    if ( !outputFileName.endsWith( QLatin1String( ".sml" ), Qt::CaseInsensitive ) )
      outputFileName += QLatin1String( ".sml" );
    msg = mLayer->saveNamedStyle( outputFileName, ok );
  }
  if ( ok )
    reset();
  else
    SkrShownText::information( this, tr( "Saved Style" ), msg );
  settings.setValue( QStringLiteral( "style/lastStyleDir" ), QFileInfo( outputFileName ).absolutePath() );
}

// ---- fields

void SkrVectorLayerProperties::fillEditTypeNames()
{
  // The names are entered once for the whole program run. A new edit type needs an entry here, and
  // the translated names have to differ from one another, because editTypeFromButtonText finds the
  // type by its name.
  if ( !sEditTypeNames.isEmpty() )
    return;
  sEditTypeNames.insert( SkrVectorLayer::LineEdit, tr( "Line edit" ) );
  sEditTypeNames.insert( SkrVectorLayer::UniqueValues, tr( "Unique values" ) );
  sEditTypeNames.insert( SkrVectorLayer::UniqueValuesEditable, tr( "Unique values editable" ) );
  sEditTypeNames.insert( SkrVectorLayer::ValueMap, tr( "Value map" ) );
  sEditTypeNames.insert( SkrVectorLayer::Classification, tr( "Classification" ) );
  sEditTypeNames.insert( SkrVectorLayer::EditRange, tr( "Edit range" ) );
  sEditTypeNames.insert( SkrVectorLayer::SliderRange, tr( "Slider range" ) );
  sEditTypeNames.insert( SkrVectorLayer::CheckBox, tr( "Checkbox" ) );
  sEditTypeNames.insert( SkrVectorLayer::FileName, tr( "File name" ) );
  sEditTypeNames.insert( SkrVectorLayer::Enumeration, tr( "Enumeration" ) );
  sEditTypeNames.insert( SkrVectorLayer::Immutable, tr( "Immutable" ) );
  sEditTypeNames.insert( SkrVectorLayer::Hidden, tr( "Hidden" ) );
  sEditTypeNames.insert( SkrVectorLayer::TextEdit, tr( "Text edit" ) );
  sEditTypeNames.insert( SkrVectorLayer::Calendar, tr( "Calendar" ) );
  sEditTypeNames.insert( SkrVectorLayer::DialRange, tr( "Dial range" ) );
  sEditTypeNames.insert( SkrVectorLayer::ValueRelation, tr( "Value relation" ) );
  sEditTypeNames.insert( SkrVectorLayer::UuidGenerator, tr( "UUID generator" ) );
}

QString SkrVectorLayerProperties::editTypeButtonText( SkrVectorLayer::EditType type )
{
  fillEditTypeNames();
  return sEditTypeNames.value( type );
}

// The reverse of editTypeButtonText, done by a search through the names. A text that belongs to no
// type counts as LineEdit, so apply always gets a valid type.
SkrVectorLayer::EditType SkrVectorLayerProperties::editTypeFromButtonText( const QString &text )
{
  fillEditTypeNames();
  for ( auto it = sEditTypeNames.constBegin(); it != sEditTypeNames.constEnd(); ++it )
  {
    if ( it.value() == text )
      return static_cast<SkrVectorLayer::EditType>( it.key() );
  }
  return SkrVectorLayer::LineEdit;
}

// Rebuilds the whole table from the layer's pending fields. It runs after joins, the field
// calculator, a style change and the end of editing, since each of these can change the fields or
// their widgets. The map of buttons is emptied along with the rows, and setFieldRow enters the new
// buttons.
void SkrVectorLayerProperties::fillFieldsTable()
{
  // filling the table must not write aliases
  const QSignalBlocker blocker( tblAttributes );
  const SkrFieldMap &fields = mLayer->pendingFields();

  tblAttributes->clear();
  mEditWidgetButtons.clear();
  tblAttributes->setColumnCount( 8 );
  tblAttributes->setRowCount( fields.size() );
  tblAttributes->setHorizontalHeaderItem( 0, new QTableWidgetItem( tr( "Id" ) ) );
  tblAttributes->setHorizontalHeaderItem( 1, new QTableWidgetItem( tr( "Name" ) ) );
  tblAttributes->setHorizontalHeaderItem( 2, new QTableWidgetItem( tr( "Type" ) ) );
  tblAttributes->setHorizontalHeaderItem( 3, new QTableWidgetItem( tr( "Length" ) ) );
  tblAttributes->setHorizontalHeaderItem( 4, new QTableWidgetItem( tr( "Precision" ) ) );
  tblAttributes->setHorizontalHeaderItem( 5, new QTableWidgetItem( tr( "Comment" ) ) );
  tblAttributes->setHorizontalHeaderItem( 6, new QTableWidgetItem( tr( "Edit widget" ) ) );
  tblAttributes->setHorizontalHeaderItem( 7, new QTableWidgetItem( tr( "Alias" ) ) );
  tblAttributes->horizontalHeader()->setSectionResizeMode( 1, QHeaderView::Stretch );
  tblAttributes->horizontalHeader()->setSectionResizeMode( 7, QHeaderView::Stretch );
  tblAttributes->setSelectionBehavior( QAbstractItemView::SelectRows );
  tblAttributes->setSelectionMode( QAbstractItemView::ExtendedSelection );
  tblAttributes->verticalHeader()->hide();

  int row = 0;
  // The iterator's key is the field index, and row only counts lines; the two are passed on
  // separately because they can differ.
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++row )
    setFieldRow( row, it.key(), it.value() );

  tblAttributes->resizeColumnsToContents();
}

// The order of the texts has to match the headers in columns 0 to 5, and these cells are
// read-only. The alias cell keeps its edit flag. Both callers block the table's signals, because
// setting the alias item would otherwise reach on_tblAttributes_cellChanged and write the alias
// back to the layer.
void SkrVectorLayerProperties::setFieldRow( int row, int idx, const SkrField &field )
{
  const QStringList texts
  {
    QString::number( idx ), field.name(), field.typeName(), QString::number( field.length() ), QString::number( field.precision() ), field.comment()
  };
  for ( int column = 0; column < texts.size(); ++column )
  {
    QTableWidgetItem *item = new QTableWidgetItem( texts.at( column ) );
    item->setFlags( item->flags() & ~Qt::ItemIsEditable );
    tblAttributes->setItem( row, column, item );
  }

  QPushButton *button = new QPushButton( editTypeButtonText( mLayer->editType( idx ) ) );
  connect( button, &QPushButton::pressed, this, &SkrVectorLayerProperties::attributeTypeDialog );
  tblAttributes->setCellWidget( row, VLP_FIELD_EDIT_WIDGET_COLUMN, button );
  mEditWidgetButtons.insert( idx, button );

  tblAttributes->setItem( row, VLP_FIELD_ALIAS_COLUMN, new QTableWidgetItem( mLayer->attributeAlias( idx ) ) );
}

// One slot serves the buttons of all rows: sender() gives the button, and a reverse lookup in
// mEditWidgetButtons gives its field index, or -1 if there is none. The dialog starts from the
// pending choice where one exists and from the layer otherwise, so opening it again before apply
// shows the earlier choice. A cancelled dialog changes nothing, and accepted settings wait in the
// pending maps.
void SkrVectorLayerProperties::attributeTypeDialog()
{
  QPushButton *button = qobject_cast<QPushButton *>( sender() );
  const int index = button ? mEditWidgetButtons.key( button, -1 ) : -1;
  if ( index < 0 || !mLayer )
    return;

  SkrAttributeTypeDialog dialog( mLayer );
  dialog.setValueMapEntries( mPendingValueMaps.contains( index ) ? mPendingValueMaps.value( index ) : mLayer->valueMap( index ) );
  dialog.setRangeSettings( mPendingRanges.contains( index ) ? mPendingRanges.value( index ) : mLayer->range( index ) );
  dialog.setValueRelationSettings( mPendingValueRelations.contains( index ) ? mPendingValueRelations.value( index ) : mLayer->valueRelation( index ) );
  const QPair<QString, QString> checked = mPendingCheckboxValues.contains( index ) ? mPendingCheckboxValues.value( index ) : mLayer->checkedState( index );
  dialog.setCheckboxValues( checked );
  dialog.prepareForField( index, mPendingEditTypes.contains( index ) ? mPendingEditTypes.value( index ) : mLayer->editType( index ) );

  if ( !dialog.exec() )
    return;

  const SkrVectorLayer::EditType type = dialog.chosenEditType();
  mPendingEditTypes.insert( index, type );
  // Only the settings that belong to the chosen type are kept; the other types carry none beyond
  // the type itself.
  switch ( type )
  {
    case SkrVectorLayer::ValueMap:
      mPendingValueMaps.insert( index, dialog.valueMapEntries() );
      break;
    case SkrVectorLayer::EditRange:
    case SkrVectorLayer::SliderRange:
    case SkrVectorLayer::DialRange:
      mPendingRanges.insert( index, dialog.rangeSettings() );
      break;
    case SkrVectorLayer::CheckBox:
      mPendingCheckboxValues.insert( index, dialog.checkboxValues() );
      break;
    case SkrVectorLayer::ValueRelation:
      mPendingValueRelations.insert( index, dialog.valueRelationSettings() );
      break;
    default:
      break;
  }
  // apply reads the type from this text, while mPendingEditTypes only serves to open the dialog
  // again with the same choice.
  button->setText( editTypeButtonText( type ) );
}

// An edited alias goes into the layer at once, and Cancel does not take it back. The other columns
// are ignored, and so is a row whose field the layer no longer has.
void SkrVectorLayerProperties::on_tblAttributes_cellChanged( int row, int column )
{
  if ( column != VLP_FIELD_ALIAS_COLUMN || !mLayer )
    return;
  QTableWidgetItem *indexItem = tblAttributes->item( row, VLP_FIELD_INDEX_COLUMN );
  QTableWidgetItem *aliasItem = tblAttributes->item( row, column );
  if ( !indexItem || !aliasItem )
    return;
  const int idx = indexItem->text().toInt();
  if ( !mLayer->pendingFields().contains( idx ) )
    return;
  mLayer->addAttributeAlias( idx, aliasItem->text() );
}

void SkrVectorLayerProperties::addAttribute()
{
  SkrAddAttrDialog dialog( mLayer, this );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  mLayer->beginEditCommand( QStringLiteral( "Attribute added" ) );
  if ( !addAttribute( dialog.field() ) )
  {
    mLayer->destroyEditCommand();
    SkrShownText::information( this, tr( "Name conflict" ), tr( "The attribute could not be inserted. The name already exists in the table." ) );
  }
  else
    mLayer->endEditCommand();
}

// The table row is not made here: the attributeAdded slot appends it when the layer reports the
// new field.
bool SkrVectorLayerProperties::addAttribute( const SkrField &field )
{
  SkrDebug( QStringLiteral( "inserting attribute %1 of type %2" ).arg( field.name(), field.typeName() ) );
  mLayer->beginEditCommand( tr( "Added attribute" ) );
  if ( mLayer->addAttribute( field ) )
  {
    mLayer->endEditCommand();
    return true;
  }
  mLayer->destroyEditCommand();
  return false;
}

void SkrVectorLayerProperties::deleteAttribute()
{
  QList<int> indexes;
  const QList<QTableWidgetItem *> items = tblAttributes->selectedItems();
  for ( QTableWidgetItem *item : items )
  {
    // A selected row yields one item for each filled column, so counting only the index column
    // enters each field once. The list is complete before the first deletion, because
    // attributeDeleted takes rows out of the table while the loop below runs.
    if ( item->column() == VLP_FIELD_INDEX_COLUMN )
      indexes << item->text().toInt();
  }

  // each deletion is an undo step of its own; one the layer refuses leaves no step behind
  QStringList failed;
  for ( int idx : qAsConst( indexes ) )
  {
    // Read before the attempt, for the message on failure; a field without a name is listed by its
    // index.
    const QString name = mLayer->pendingFields().value( idx ).name();
    mLayer->beginEditCommand( tr( "Deleted attribute" ) );
    if ( mLayer->deleteAttribute( idx ) )
      mLayer->endEditCommand();
    else
    {
      mLayer->destroyEditCommand();
      failed << ( name.isEmpty() ? QString::number( idx ) : name );
    }
  }
  if ( !failed.isEmpty() )
    SkrShownText::warning( this, tr( "Delete attributes" ), tr( "These fields could not be deleted: %1" ).arg( failed.join( QStringLiteral( ", " ) ) ) );
}

// Appends the row at the end, whatever the field's index. The blocker keeps the alias cell from
// being written back, and its block ends before setCurrentCell, so the table still announces its
// new current cell.
void SkrVectorLayerProperties::attributeAdded( int idx )
{
  const int row = tblAttributes->rowCount();
  {
    const QSignalBlocker blocker( tblAttributes );
    tblAttributes->insertRow( row );
    setFieldRow( row, idx, mLayer->pendingFields().value( idx ) );
  }
  tblAttributes->setCurrentCell( row, VLP_FIELD_INDEX_COLUMN );
}

// Finds the row by the index shown in its first column. The button leaves the map along with its
// row, so that no later lookup works with a button that is gone.
void SkrVectorLayerProperties::attributeDeleted( int idx )
{
  for ( int row = 0; row < tblAttributes->rowCount(); ++row )
  {
    QTableWidgetItem *item = tblAttributes->item( row, VLP_FIELD_INDEX_COLUMN );
    if ( item && item->text().toInt() == idx )
    {
      mEditWidgetButtons.remove( idx );
      tblAttributes->removeRow( row );
      break;
    }
  }
}

// With a main window the layer is passed to it by the signal of the same name. Without one the
// dialog starts editing itself, and ends it by rollBack only while nothing was changed, so no
// edits are lost here. The updates at the end run in each case and also put the toggle button
// right when the layer did not follow.
void SkrVectorLayerProperties::toggleEditing()
{
  if ( !mLayer )
    return;
  if ( SkerryApp::instance() )
    emit toggleEditing( mLayer );
  else if ( !mLayer->isEditable() )
    mLayer->startEditing();
  else if ( !mLayer->isModified() )
    mLayer->rollBack();
  // without the main window a layer with changes is left to its owner
  updateQueryBuilderAvailability();
  updateFieldButtons();
}

// During editing the slots for added and deleted attributes keep the table current. When editing
// ends, saving or discarding may have changed the fields as a whole, so the table is built anew.
void SkrVectorLayerProperties::editingToggled()
{
  if ( !mLayer->isEditable() )
    fillFieldsTable();
  updateFieldButtons();
  updateQueryBuilderAvailability();
}

// Reads the state from the layer and not from the click, so a toggle that was not carried out sets
// the button back. While editing, each of the three field buttons follows its own capability bit;
// without a provider cap is 0 and they stay disabled.
void SkrVectorLayerProperties::updateFieldButtons()
{
  if ( !mLayer )
    return;
  if ( mLayer->isEditable() )
  {
    const int cap = mLayer->dataProvider() ? mLayer->dataProvider()->capabilities() : 0;
    mAddAttributeButton->setEnabled( cap & SkrVectorDataProvider::AddAttributes );
    mDeleteAttributeButton->setEnabled( cap & SkrVectorDataProvider::DeleteAttributes );
    mCalculateFieldButton->setEnabled( cap & SkrVectorDataProvider::ChangeAttributeValues );
    mToggleEditingButton->setChecked( true );
  }
  else
  {
    mAddAttributeButton->setEnabled( false );
    mDeleteAttributeButton->setEnabled( false );
    mCalculateFieldButton->setEnabled( false );
    mToggleEditingButton->setChecked( false );
  }
}

void SkrVectorLayerProperties::on_mCalculateFieldButton_clicked()
{
  if ( !mLayer )
    return;
  SkrFieldCalculator calc( mLayer );
  calc.exec();
  // a failed run takes its new field back: show the fields as they are now
  fillFieldsTable();
}

// ---- joins

void SkrVectorLayerProperties::addJoinToTree( const SkrVectorJoinInfo &join )
{
  // A join whose layer is not loaded gets no row here, though the layer still has it. The user
  // data of column 0 holds the join layer's id, which the remove button later uses as its key;
  // columns 1 and 2 hold the field indexes beside the names.
  SkrVectorLayer *joinLayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( join.joinLayerId ) );
  if ( !joinLayer )
    return;
  QTreeWidgetItem *item = new QTreeWidgetItem( mJoinTreeWidget );
  item->setText( 0, joinLayer->name() );
  item->setData( 0, Qt::UserRole, join.joinLayerId );
  item->setText( 1, joinLayer->pendingFields().value( join.joinField ).name() );
  item->setData( 1, Qt::UserRole, join.joinField );
  item->setText( 2, mLayer->pendingFields().value( join.targetField ).name() );
  item->setData( 2, Qt::UserRole, join.targetField );
}

void SkrVectorLayerProperties::on_mButtonAddJoin_clicked()
{
  if ( !mLayer )
    return;
  SkrAddJoinDialog d( mLayer );
  if ( d.exec() != QDialog::Accepted )
    return;

  SkrVectorJoinInfo info;
  info.targetField = d.selectedTargetFieldIndex();
  info.joinLayerId = d.selectedJoinLayerId();
  info.joinField = d.selectedJoinFieldIndex();
  info.memoryCache = d.cacheJoinLayerChecked();

  SkrVectorLayer *joinLayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( info.joinLayerId ) );
  // The selection is checked before the layer is touched, and all problems found go into one
  // message. The layers are asked again here, because the dialog returns only an id and two
  // indexes.
  QStringList problems;
  if ( !joinLayer )
    problems << tr( "The join layer is not loaded." );
  else
  {
    if ( !joinLayer->pendingFields().contains( info.joinField ) )
      problems << tr( "The join layer has no field %1." ).arg( info.joinField );
    if ( !mLayer->pendingFields().contains( info.targetField ) )
      problems << tr( "The layer has no field %1." ).arg( info.targetField );
  }
  if ( !problems.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Add vector join" ), tr( "The join was not added: %1" ).arg( problems.join( QLatin1Char( ' ' ) ) ) );
    return;
  }

  // joinLayer is not null from here on, since that case has returned above. A missing attribute
  // index only leads to a warning, and the join is still added.
  if ( d.createJoinIndexChecked() && joinLayer->dataProvider()
       && !joinLayer->dataProvider()->createAttributeIndex( info.joinField ) )
    SkrShownText::warning( this, tr( "Add vector join" ), tr( "The attribute index on the field \"%1\" of %2 could not be created; the join works without it." )
                           .arg( joinLayer->pendingFields().value( info.joinField ).name(), joinLayer->name() ) );

  // Whether the layer took the join is read from the number of its joins: the same number
  // afterwards means a refusal, and no row is added to the tree.
  const int joinsBefore = mLayer->vectorJoins().size();
  mLayer->addJoin( info );
  if ( mLayer->vectorJoins().size() == joinsBefore )
  {
    SkrShownText::warning( this, tr( "Add vector join" ), tr( "The layer refused the join with %1." ).arg( joinLayer->name() ) );
    return;
  }
  // The join takes effect without apply, so the fields are listed again at once. The query builder
  // is switched off as soon as a join exists.
  fillFieldsTable();
  addJoinToTree( info );
  updateQueryBuilderAvailability();
}

void SkrVectorLayerProperties::on_mButtonRemoveJoin_clicked()
{
  QTreeWidgetItem *currentJoinItem = mJoinTreeWidget->currentItem();
  if ( !mLayer || !currentJoinItem )
    return;
  // The layer id is read from the item before the item is deleted below. The join is removed at
  // once, without apply, and with the last one gone the query builder can become available again.
  mLayer->removeJoin( currentJoinItem->data( 0, Qt::UserRole ).toString() );
  fillFieldsTable();
  delete currentJoinItem;
  updateQueryBuilderAvailability();
}

// ---- diagrams

void SkrVectorLayerProperties::addDiagramCategory( int index, const QString &name, const QColor &color )
{
  // The row itself stores the category: the field index in the user data of column 0 and the color
  // as the background of column 1. applyDiagrams reads both from there, so no separate list has to
  // be kept in step.
  QTreeWidgetItem *item = new QTreeWidgetItem( mDiagramAttributesTreeWidget );
  item->setText( 0, name );
  item->setData( 0, Qt::UserRole, index );
  item->setBackground( 1, QBrush( color ) );
}

// Runs once, from the constructor. It first fills the boxes with the choices that suit the
// geometry and the fields, and then selects among them from the layer's diagram renderer, or by
// defaults where there is none. The selections go through findData and findText, so the entries
// have to be in place before.
void SkrVectorLayerProperties::initDiagramPage()
{
  mValueLineEdit->setValidator( new QDoubleValidator( mValueLineEdit ) );
  mMinimumDiagramScaleLineEdit->setValidator( new QDoubleValidator( mMinimumDiagramScaleLineEdit ) );
  mMaximumDiagramScaleLineEdit->setValidator( new QDoubleValidator( mMaximumDiagramScaleLineEdit ) );
  mDiagramAttributesTreeWidget->setHeaderLabels( QStringList() << tr( "Attribute" ) << tr( "Color" ) );

  // Entry 0 is millimetres and entry 1 map units; the selection further down relies on this order.
  mDiagramUnitComboBox->insertItem( 0, tr( "mm" ) );
  mDiagramUnitComboBox->insertItem( 1, tr( "Map units" ) );
  if ( !mLayer )
    return;

  const Skerry::GeometryType geomType = mLayer->geometryType();
  if ( geomType == Skerry::UnknownGeometry || geomType == Skerry::NoGeometry )
    mDiagramPage->setEnabled( false );

  // A polygon passes all three tests and gets five placements, a point only the first two, and a
  // line only the middle two.
  if ( geomType == Skerry::Point || geomType == Skerry::Polygon )
  {
    mPlacementComboBox->addItem( tr( "AroundPoint" ), SkrDiagramLayerSettings::AroundPoint );
    mPlacementComboBox->addItem( tr( "OverPoint" ), SkrDiagramLayerSettings::OverPoint );
  }
  if ( geomType == Skerry::Line || geomType == Skerry::Polygon )
  {
    mPlacementComboBox->addItem( tr( "Line" ), SkrDiagramLayerSettings::Line );
    mPlacementComboBox->addItem( tr( "Horizontal" ), SkrDiagramLayerSettings::Horizontal );
  }
  if ( geomType == Skerry::Polygon )
    mPlacementComboBox->addItem( tr( "Free" ), SkrDiagramLayerSettings::Free );

  // The line options make sense for lines only. For the other geometries the box is disabled, and
  // applyDiagrams takes that state as the sign to leave placementFlags at its default.
  if ( geomType == Skerry::Line )
  {
    mLineOptionsComboBox->addItem( tr( "On line" ), SkrDiagramLayerSettings::OnLine );
    mLineOptionsComboBox->addItem( tr( "Above line" ), SkrDiagramLayerSettings::AboveLine );
    mLineOptionsComboBox->addItem( tr( "Below Line" ), SkrDiagramLayerSettings::BelowLine );
    mLineOptionsComboBox->addItem( tr( "Map orientation" ), SkrDiagramLayerSettings::MapOrientation );
  }
  else
    mLineOptionsComboBox->setEnabled( false );

  mDiagramTypeComboBox->addItem( tr( "Pie chart" ) );
  mDiagramTypeComboBox->addItem( tr( "Text diagram" ) );

  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    mDiagramAttributesComboBox->addItem( it.value().name(), it.key() );
    // The size is scaled by a number, so text fields are left out here, while each field can be a
    // category.
    if ( it.value().type() != QVariant::String )
      mSizeAttributeComboBox->addItem( it.value().name(), it.key() );
  }
  for ( QComboBox *cb : { mDataDefinedXComboBox, mDataDefinedYComboBox } )
  {
    // -1 stands for no column, so it cannot be confused with field index 0.
    cb->addItem( tr( "None" ), -1 );
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
      cb->addItem( it.value().name(), it.key() );
  }

  const SkrDiagramRendererV2 *dr = mLayer->diagramRenderer();
  if ( !dr )
  {
    mDisplayDiagramsCheckBox->setChecked( false );
    mFixedSizeCheckBox->setChecked( true );
    mDiagramUnitComboBox->setCurrentIndex( 0 );
    mDiagramSizeSpinBox->setValue( 30 );
    mScaleDependentDiagramVisibilityCheckBox->setChecked( false );
    if ( geomType == Skerry::Line )
    {
      mPlacementComboBox->setCurrentIndex( mPlacementComboBox->findData( SkrDiagramLayerSettings::Horizontal ) );
      mLineOptionsComboBox->setCurrentIndex( mLineOptionsComboBox->findData( SkrDiagramLayerSettings::AboveLine ) );
    }
    else
      mPlacementComboBox->setCurrentIndex( mPlacementComboBox->findData( SkrDiagramLayerSettings::AroundPoint ) );
    mBackgroundColorButton->setColor( QColor( 255, 255, 255, 255 ) );
  }
  else
  {
    mDisplayDiagramsCheckBox->setChecked( true );
    // Any renderer other than the single-category one counts as sized by an attribute.
    mFixedSizeCheckBox->setChecked( dr->rendererName() == QLatin1String( "SingleCategory" ) );

    const QList<SkrDiagramSettings> settingList = dr->diagramSettings();
    if ( !settingList.isEmpty() )
    {
      const SkrDiagramSettings &s = settingList.first();
      mDiagramFont = s.font;
      mBackgroundColorButton->setColor( s.backgroundColor );
      mDiagramPenColorButton->setColor( s.penColor );
      mPenWidthSpinBox->setValue( s.penWidth );
      // One box stands for both sides, so the mean is shown: 20 by 40 gives 30, and the next apply
      // writes 30 by 30.
      mDiagramSizeSpinBox->setValue( ( s.size.width() + s.size.height() ) / 2.0 );
      mMinimumDiagramScaleLineEdit->setText( QString::number( s.minScaleDenominator, 'g', 6 ) );
      mMaximumDiagramScaleLineEdit->setText( QString::number( s.maxScaleDenominator, 'g', 6 ) );
      // -1 means that no limit is set. applyDiagrams writes -1 into both limits when the box is
      // not ticked, so the state survives a round trip.
      mScaleDependentDiagramVisibilityCheckBox->setChecked( s.minScaleDenominator != -1 && s.maxScaleDenominator != -1 );
      mDiagramUnitComboBox->setCurrentIndex( s.sizeType == SkrDiagramSettings::MM ? 0 : 1 );
      for ( int i = 0; i < s.categoryIndices.size(); ++i )
      {
        const int index = s.categoryIndices.at( i );
        // A category whose field is gone gets an empty name, and one without a color of its own
        // gets gray.
        addDiagramCategory( index, fields.value( index ).name(), s.categoryColors.value( i, Qt::gray ) );
      }
    }

    if ( dr->rendererName() == QLatin1String( "LinearlyInterpolated" ) )
    {
      if ( const SkrLinearlyInterpolatedDiagramRenderer *lidr = dynamic_cast<const SkrLinearlyInterpolatedDiagramRenderer *>( dr ) )
      {
        mDiagramSizeSpinBox->setEnabled( false );
        mValueLineEdit->setText( QString::number( lidr->upperValue(), 'g', 6 ) );
        mSizeSpinBox->setValue( static_cast<int>( ( lidr->upperSize().width() + lidr->upperSize().height() ) / 2 ) );
        // A field that is not in the box gives -1 from findData, which leaves the box without a
        // selection.
        mSizeAttributeComboBox->setCurrentIndex( mSizeAttributeComboBox->findData( lidr->classificationAttribute() ) );
      }
    }

    if ( const SkrDiagramLayerSettings *dls = mLayer->diagramLayerSettings() )
    {
      mDiagramDistanceSpinBox->setValue( dls->dist );
      mPrioritySlider->setValue( dls->priority );
      mDataDefinedXComboBox->setCurrentIndex( mDataDefinedXComboBox->findData( dls->xPosColumn ) );
      mDataDefinedYComboBox->setCurrentIndex( mDataDefinedYComboBox->findData( dls->yPosColumn ) );
      mPlacementComboBox->setCurrentIndex( mPlacementComboBox->findData( static_cast<int>( dls->placement ) ) );
      mLineOptionsComboBox->setCurrentIndex( mLineOptionsComboBox->findData( dls->placementFlags ) );
    }

    if ( dr->diagram() )
    {
      const QString name = dr->diagram()->diagramName();
      if ( name == QLatin1String( "Text" ) )
        mDiagramTypeComboBox->setCurrentIndex( mDiagramTypeComboBox->findText( tr( "Text diagram" ) ) );
      else if ( name == QLatin1String( "Pie" ) )
        mDiagramTypeComboBox->setCurrentIndex( mDiagramTypeComboBox->findText( tr( "Pie chart" ) ) );
    }
  }

  // the dependent widgets follow the two check boxes from the start
  on_mFixedSizeCheckBox_stateChanged( mFixedSizeCheckBox->checkState() );
  on_mScaleDependentDiagramVisibilityCheckBox_stateChanged( mScaleDependentDiagramVisibilityCheckBox->checkState() );
  if ( dr && dr->rendererName() == QLatin1String( "LinearlyInterpolated" ) )
    mDiagramSizeSpinBox->setEnabled( false );

  // Connected for the color cells only; the slot ignores the other column.
  connect( mDiagramAttributesTreeWidget, &QTreeWidget::itemDoubleClicked, this, &SkrVectorLayerProperties::handleDiagramItemDoubleClick );
}

// Returns false when a needed number cannot be read, and does so before anything in the layer
// changes. The scale limits are needed only with their box ticked, the upper value only when the
// size is not fixed. Diagrams switched off mean that the renderer is removed, which counts as
// success.
bool SkrVectorLayerProperties::applyDiagrams()
{
  if ( !mDisplayDiagramsCheckBox->isChecked() )
  {
    mLayer->setDiagramRenderer( nullptr );
    return true;
  }

  SkrDiagramSettings ds;
  ds.font = mDiagramFont;
  for ( int i = 0; i < mDiagramAttributesTreeWidget->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = mDiagramAttributesTreeWidget->topLevelItem( i );
    // Colors and indexes are parallel lists, so each row adds one entry to both. The order of the
    // rows becomes the order of the categories.
    ds.categoryColors << item->background( 1 ).color();
    ds.categoryIndices << item->data( 0, Qt::UserRole ).toInt();
  }
  ds.size = QSizeF( mDiagramSizeSpinBox->value(), mDiagramSizeSpinBox->value() );
  // Compared with the translated text that initDiagramPage inserted, so the two strings have to be
  // changed together. The diagram type further down is told apart in the same way.
  ds.sizeType = mDiagramUnitComboBox->currentText() == tr( "Map units" ) ? SkrDiagramSettings::MapUnits : SkrDiagramSettings::MM;
  ds.backgroundColor = mBackgroundColorButton->color();
  ds.penColor = mDiagramPenColorButton->color();
  ds.penWidth = mPenWidthSpinBox->value();
  if ( mScaleDependentDiagramVisibilityCheckBox->isChecked() )
  {
    // numbers the page cannot read are refused, not taken as 0
    if ( !readNumber( mMinimumDiagramScaleLineEdit->text(), ds.minScaleDenominator )
         || !readNumber( mMaximumDiagramScaleLineEdit->text(), ds.maxScaleDenominator ) )
      return false;
  }
  else
  {
    ds.minScaleDenominator = -1;
    ds.maxScaleDenominator = -1;
  }

  SkrDiagramRendererV2 *renderer = nullptr;
  if ( mFixedSizeCheckBox->isChecked() )
  {
    SkrSingleCategoryDiagramRenderer *single = new SkrSingleCategoryDiagramRenderer();
    single->setDiagramSettings( ds );
    renderer = single;
  }
  else
  {
    double upperValue = 0;
    if ( !readNumber( mValueLineEdit->text(), upperValue ) )
      return false;
    // Created only after the number was read, so the refusal above leaves no renderer behind.
    SkrLinearlyInterpolatedDiagramRenderer *linear = new SkrLinearlyInterpolatedDiagramRenderer();
    // The scale starts at size 0 for value 0 and reaches the size in mSizeSpinBox at the value the
    // user entered.
    linear->setLowerValue( 0.0 );
    linear->setLowerSize( QSizeF( 0.0, 0.0 ) );
    linear->setUpperValue( upperValue );
    linear->setUpperSize( QSizeF( mSizeSpinBox->value(), mSizeSpinBox->value() ) );
    linear->setClassificationAttribute( mSizeAttributeComboBox->currentData().toInt() );
    linear->setDiagramSettings( ds );
    renderer = linear;
  }
  if ( mDiagramTypeComboBox->currentText() == tr( "Text diagram" ) )
    renderer->setDiagram( new SkrTextDiagram() );
  else
    renderer->setDiagram( new SkrPieDiagram() );
  mLayer->setDiagramRenderer( renderer );

  SkrDiagramLayerSettings dls;
  dls.dist = mDiagramDistanceSpinBox->value();
  dls.priority = mPrioritySlider->value();
  dls.xPosColumn = mDataDefinedXComboBox->currentData().toInt();
  dls.yPosColumn = mDataDefinedYComboBox->currentData().toInt();
  // The boxes carry the enum values as item data, so the translated texts and their order do not
  // matter here.
  dls.placement = static_cast<SkrDiagramLayerSettings::Placement>( mPlacementComboBox->currentData().toInt() );
  if ( mLineOptionsComboBox->isEnabled() )
    dls.placementFlags = mLineOptionsComboBox->currentData().toInt();
  mLayer->setDiagramLayerSettings( dls );
  return true;
}

void SkrVectorLayerProperties::on_mAddCategoryPushButton_clicked()
{
  // A layer without fields has nothing to add. An attribute that is already in the list is added
  // again, as a category of its own.
  if ( mDiagramAttributesComboBox->currentIndex() < 0 )
    return;
  // every channel from 1 to 255, opaque
  QRandomGenerator *rng = QRandomGenerator::global();
  const int red = rng->bounded( 1, 256 );
  const int green = rng->bounded( 1, 256 );
  const int blue = rng->bounded( 1, 256 );
  addDiagramCategory( mDiagramAttributesComboBox->currentData().toInt(), mDiagramAttributesComboBox->currentText(), QColor( red, green, blue, 255 ) );
}

void SkrVectorLayerProperties::on_mRemoveCategoryPushButton_clicked()
{
  // Deleting an item also takes it out of its tree, and delete on a null pointer does nothing when
  // no row is current.
  delete mDiagramAttributesTreeWidget->currentItem();
}

// Only the color column reacts. A cancelled color dialog returns an invalid color, and the old one
// stays. The background set here is what applyDiagrams stores as the category's color.
void SkrVectorLayerProperties::handleDiagramItemDoubleClick( QTreeWidgetItem *item, int column )
{
  if ( !item || column != 1 )
    return;
  const QColor newColor = QColorDialog::getColor( Qt::white, this );
  if ( newColor.isValid() )
    item->setBackground( 1, QBrush( newColor ) );
}

void SkrVectorLayerProperties::on_mDiagramFontButton_clicked()
{
  bool ok = false;
  // After Cancel getFont returns the font it was given, so the result can be assigned without
  // testing ok.
  mDiagramFont = QFontDialog::getFont( &ok, mDiagramFont, this );
}

// A fixed size and a size scaled by an attribute exclude each other, so one group of widgets is
// enabled while the other is not. widget() is null for spacers and nested layouts, and these are
// skipped.
void SkrVectorLayerProperties::on_mFixedSizeCheckBox_stateChanged( int state )
{
  const bool fixed = state == Qt::Checked;
  mDiagramSizeSpinBox->setEnabled( fixed );
  mLinearlyScalingLabel->setEnabled( !fixed );
  for ( int i = 0; i < mLinearlyScalingLayout->count(); ++i )
  {
    if ( QWidget *w = mLinearlyScalingLayout->itemAt( i )->widget() )
      w->setEnabled( !fixed );
  }
}

// The limits can be edited only while they count: applyDiagrams does not read them when the box is
// not ticked.
void SkrVectorLayerProperties::on_mScaleDependentDiagramVisibilityCheckBox_stateChanged( int state )
{
  const bool on = state == Qt::Checked;
  for ( QWidget *w : std::initializer_list<QWidget *> { mMinimumDiagramScaleLabel, mMaximumDiagramScaleLabel, mMinimumDiagramScaleLineEdit, mMaximumDiagramScaleLineEdit } )
    w->setEnabled( on );
}

void SkrVectorLayerProperties::on_mFindMaximumValueButton_clicked()
{
  if ( !mLayer || !mLayer->dataProvider() || mSizeAttributeComboBox->currentIndex() < 0 )
    return;
  // the layer's maximum covers edited, added and joined fields, which the provider does not know
  const QVariant maximum = mLayer->maximumValue( mSizeAttributeComboBox->currentData().toInt() );
  // Only the text box changes; the layer gets the value in applyDiagrams. toString writes numbers
  // with a point, which readNumber accepts in its second try. Without a maximum the box becomes
  // empty, and applyDiagrams refuses that if the size is not fixed.
  mValueLineEdit->setText( maximum.toString() );
}

void SkrVectorLayerProperties::on_mBackgroundColorButton_clicked()
{
  const QColor newColor = QColorDialog::getColor( mBackgroundColorButton->color(), this, tr( "Background color" ), QColorDialog::ShowAlphaChannel );
  // An invalid color means that the dialog was cancelled. The button itself holds the color until
  // applyDiagrams reads it.
  if ( newColor.isValid() )
    mBackgroundColorButton->setColor( newColor );
}

void SkrVectorLayerProperties::on_mDiagramPenColorButton_clicked()
{
  // The alpha channel is offered here too, so a translucent outline can be chosen; it takes effect
  // with the next apply.
  const QColor newColor = QColorDialog::getColor( mDiagramPenColorButton->color(), this, tr( "Pen color" ), QColorDialog::ShowAlphaChannel );
  if ( newColor.isValid() )
    mDiagramPenColorButton->setColor( newColor );
}
