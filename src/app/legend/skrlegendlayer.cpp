/*
 * Keeps one map layer's row in the legend tree in step with the layer and offers the layer's
 * context menu entries. Signals from the layer lead to updateAfterLayerModification(), which goes
 * through rebuildSymbologyRows() to one of three row builders (new renderer, classic renderer,
 * raster); each builder hands a finished list to replaceSymbologyRows(), and the icon is refreshed
 * last. Feature counting reads the whole layer on the calling thread with a copy of the renderer,
 * after canvas rendering has been stopped. Visibility and overview flags live in the canvas
 * record, from which the tree builds the canvas's layer set.
 */
#include "skrlegendlayer.h"

#include "skerryapp.h"
#include "skrcategorizedsymbolrendererv2.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrlegend.h"
#include "skrlegendsymbologyitem.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrrendercontext.h"
#include "skrrenderer.h"
#include "skrshowntext.h"
#include "skrsymbol.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalBlocker>

#include <functional>
#include <memory>

namespace
{
  /**
   * Reads every feature of \a layer (attributes, no geometry) and hands it to \a visit,
   * with a progress dialog the user may abort. False when aborted.
   */
  bool countFeatures( SkrVectorLayer *layer, const std::function<void( SkrFeature & )> &visit )
  {
    // The expected count just scales the progress bar; the loop ends when nextFeature() does, so a
    // wrong estimate doesn't change the result.
    const int expected = layer->pendingFeatureCount();
    QProgressDialog dialog( QString(), SkrLegendLayer::tr( "Abort" ), 0, expected );
    SkrShownText::setLabelText( &dialog, SkrLegendLayer::tr( "Updating feature count for layer %1" ).arg( layer->name() ) );
    dialog.setWindowModality( Qt::WindowModal );

    // Attributes are needed because the callers classify each feature with symbolForFeature();
    // geometry is left out as no caller uses it.
    layer->select( layer->pendingAllAttributesList(), SkrRectangle( 0, 0, 0, 0 ), false, false );
    SkrFeature feature;
    int read = 0;
    while ( layer->nextFeature( feature ) )
    {
      visit( feature );
      ++read;
      // Progress and the Abort button are handled once per 50 features to keep the loop fast. For
      // a window-modal dialog setValue() also processes events, which is what lets a click on
      // Abort reach wasCanceled().
      if ( read % 50 == 0 )
      {
        // With 120 expected and 150 read the estimate has proved too low; a maximum of 0 turns the
        // bar into a busy indicator instead of letting it finish early.
        if ( read > expected )
          dialog.setMaximum( 0 );
        dialog.setValue( read );
        if ( dialog.wasCanceled() )
          return false;
      }
    }
    dialog.setValue( expected );
    return true;
  }

  /**
   * Takes data-defined rotation and size off \a renderer: with them the renderer hands out
   * per-feature copies of its class symbols, which match none of its legend symbols.
   */
  void clearDataDefined( SkrFeatureRendererV2 *renderer )
  {
    renderer->setRotationField( QString() );
    // The size scale setter is called on the concrete classes, so a renderer of another type keeps
    // its size scaling. Features whose symbol is then a copy are left out of the counts.
    if ( SkrSingleSymbolRendererV2 *r = dynamic_cast<SkrSingleSymbolRendererV2 *>( renderer ) )
      r->setSizeScaleField( QString() );
    else if ( SkrCategorizedSymbolRendererV2 *r = dynamic_cast<SkrCategorizedSymbolRendererV2 *>( renderer ) )
      r->setSizeScaleField( QString() );
    else if ( SkrGraduatedSymbolRendererV2 *r = dynamic_cast<SkrGraduatedSymbolRendererV2 *>( renderer ) )
      r->setSizeScaleField( QString() );
  }

  //! Adds an entry that runs the main window's command \a slot (disabled while the main window lacks it).
  QAction *addMainWindowEntry( QMenu *menu, const QIcon &icon, const QString &text, const char *slot )
  {
    QAction *action = menu->addAction( icon, text );
    SkerryApp *app = SkerryApp::instance();
    // The meta-object looks methods up by full signature, so "removeLayer" is searched as
    // "removeLayer()"; an overload that takes arguments doesn't match.
    const QByteArray signature = QByteArray( slot ) + "()";
    if ( !app || app->metaObject()->indexOfMethod( signature.constData() ) < 0 )
    {
      action->setEnabled( false );
      return action;
    }
    // The lambda keeps the pointer and not the text, so slot must outlive the menu; the callers
    // pass string literals. With app as context the connection ends when the main window is
    // destroyed.
    QObject::connect( action, &QAction::triggered, app, [app, slot]() { QMetaObject::invokeMethod( app, slot ); } );
    return action;
  }
}

// A null layer is accepted: the node then gets a check box, an empty name, the generic icon and no
// tool tip, and no layer signals are connected.
SkrLegendLayer::SkrLegendLayer( SkrMapLayer *layer )
  : mCanvasLayer( layer, true, false )
{
  mKind = KindLayer;

  Qt::ItemFlags flags = Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  // Layers without geometry draw nothing on the canvas, so they get no check box. The flags must
  // be set before setCheckStateIfCheckable(), which reads them.
  if ( !vlayer || vlayer->hasGeometryType() )
    flags |= Qt::ItemIsUserCheckable;
  setFlags( flags );
  setCheckStateIfCheckable( 0, Qt::Checked );

  setText( 0, layer ? layer->name() : QString() );
  setBoldFont();

  const QSettings settings;
  // The stored preference replaces the visible flag given to the record in the initialiser list;
  // without a stored value new layers are visible.
  mCanvasLayer.setVisible( settings.value( QStringLiteral( "/skerry/new_layers_visible" ), true ).toBool() );
  mCanvasLayer.setInOverview( false );

  if ( vlayer )
  {
    SkrDebug( QStringLiteral( "Connecting signals for updating icons, layer %1" ).arg( layer->name() ) );
    connect( vlayer, &SkrVectorLayer::editingStarted, this, &SkrLegendLayer::updateIcon );
    connect( vlayer, &SkrVectorLayer::editingStopped, this, &SkrLegendLayer::updateIcon );
    // Two overloads share this slot name, so qOverload picks one. The vector signal passes on
    // whether just geometry changed, while the raster signal goes to the overload without
    // arguments, which forwards false and so always rebuilds.
    connect( vlayer, &SkrVectorLayer::layerModified, this, qOverload<bool>( &SkrLegendLayer::updateAfterLayerModification ) );
  }
  if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
    connect( rlayer, &SkrRasterLayer::dataChanged, this, qOverload<>( &SkrLegendLayer::updateAfterLayerModification ) );
  if ( layer )
    connect( layer, &SkrMapLayer::layerNameChanged, this, &SkrLegendLayer::layerNameChanged );

  updateIcon();
  if ( layer )
    setToolTip( 0, SkrShownText::toolTip( layer->publicSource() ) );
}

SkrLegendLayer::~SkrLegendLayer() = default;

void SkrLegendLayer::setBoldFont()
{
  QFont f = font( 0 );
  f.setBold( true );
  setFont( 0, f );
}

// Qt shows a check box as soon as an item holds a check state, even without the checkable flag, so
// setCheckState() must not be reached for a layer without geometry.
void SkrLegendLayer::setCheckStateIfCheckable( int column, Qt::CheckState state )
{
  if ( flags() & Qt::ItemIsUserCheckable )
    setCheckState( column, state );
}

void SkrLegendLayer::setDrawingOrder( int order )
{
  SkrDebug( QStringLiteral( "order %1: %2=>%3" ).arg( mapLayer() ? mapLayer()->name() : QString() ).arg( mDrawingOrder ).arg( order ) );
  mDrawingOrder = order;
}

QPixmap SkrLegendLayer::kindPixmap()
{
  SkrMapLayer *layer = mapLayer();
  if ( !layer )
    return SkerryApp::themePixmap( QStringLiteral( "/mIconLayer.png" ) );

  if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
  {
    switch ( vlayer->geometryType() )
    {
      case Skerry::Point:
        return SkerryApp::themePixmap( QStringLiteral( "/mIconPointLayer.png" ) );
      case Skerry::Line:
        return SkerryApp::themePixmap( QStringLiteral( "/mIconLineLayer.png" ) );
      case Skerry::Polygon:
        return SkerryApp::themePixmap( QStringLiteral( "/mIconPolygonLayer.png" ) );
      case Skerry::NoGeometry:
        return SkerryApp::themePixmap( QStringLiteral( "/mIconTableLayer.png" ) );
      default:
        return SkerryApp::themePixmap( QStringLiteral( "/mIconLayer.png" ) );
    }
  }

  if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
  {
    const QSettings settings;
    // With thumbnails switched off the result is a null pixmap, which leaves the raster's row
    // without an icon. The setting is read on each call, so a change shows at the next icon
    // update.
    if ( !settings.value( QStringLiteral( "/skerry/createRasterLegendIcons" ), true ).toBool() )
      return QPixmap();
    QPixmap pixmap( 32, 32 );
    rlayer->thumbnailAsPixmap( &pixmap );
    return pixmap;
  }

  return SkerryApp::themePixmap( QStringLiteral( "/mIconLayer.png" ) );
}

void SkrLegendLayer::updateIcon()
{
  // The editing icon takes precedence over the kind icon. When editing stops, the slot runs again
  // and the kind icon returns.
  QPixmap pixmap = kindPixmap();
  if ( mapLayer() && mapLayer()->isEditable() )
    pixmap = SkerryApp::themePixmap( QStringLiteral( "/mIconEditable.png" ) );

  // an icon change is no change of visibility or name: keep it from the tree's item handling
  SkrLegend *legend = ownerLegend();
  // QSignalBlocker accepts null, so this also works while the node is not yet in a tree, as when
  // the constructor calls it.
  const QSignalBlocker blocker( legend );
  setIcon( 0, QIcon( pixmap ) );
}

void SkrLegendLayer::layerNameChanged()
{
  if ( mapLayer() )
    setText( 0, mapLayer()->name() );
}

void SkrLegendLayer::showInOverview()
{
  mCanvasLayer.setInOverview( !mCanvasLayer.isInOverview() );
  // The flag is flipped even without a tree. With one, the layer set is handed over before the
  // overview is refreshed, so that the refresh works from the new flag.
  if ( SkrLegend *legend = ownerLegend() )
  {
    legend->updateMapCanvasLayerSet();
    legend->refreshOverview();
  }
}

void SkrLegendLayer::updateAfterLayerModification( bool onlyGeomChanged )
{
  // A pure geometry change leaves the classes and their symbols as they are, so the costly
  // rebuild, which may count every feature, is skipped.
  if ( onlyGeomChanged || !mapLayer() )
    return;
  // Outside a tree there is no screen scale to ask for, so 1.0 stands in.
  const double widthScale = ownerLegend() ? ownerLegend()->symbologyWidthScale() : 1.0;
  rebuildSymbologyRows( mapLayer()->id(), widthScale );
}

void SkrLegendLayer::updateAfterLayerModification()
{
  updateAfterLayerModification( false );
}

void SkrLegendLayer::setShowFeatureCount( bool show, bool update )
{
  // Returning early on an unchanged value avoids a needless recount. With update false the new
  // value is just recorded and takes effect at the next rebuild.
  if ( show == mShowFeatureCount )
    return;
  mShowFeatureCount = show;
  if ( update )
    updateAfterLayerModification( false );
}

// The new rows go under this node whatever layerId names, so callers should pass the id of the
// node's own layer, as updateAfterLayerModification() does.
void SkrLegendLayer::rebuildSymbologyRows( const QString &layerId, double widthScale )
{
  SkrMapLayer *layer = SkrMapLayerRegistry::instance()->mapLayer( layerId );
  if ( !layer )
    return;

  if ( layer->type() == SkrMapLayer::VectorLayer )
  {
    if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
    {
      if ( vlayer->isUsingRendererV2() )
        rendererV2SymbologyRows( vlayer );
      else
        classicSymbologyRows( vlayer, widthScale );
    }
  }
  else if ( layer->type() == SkrMapLayer::RasterLayer )
  {
    if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
      rasterSymbologyRows( rlayer );
  }
  // Runs for every known layer, including types without symbology rows, because the geometry type
  // or the raster thumbnail may have changed too.
  updateIcon();
}

void SkrLegendLayer::replaceSymbologyRows( const SymbologyRows &rows )
{
  if ( !mapLayer() )
    return;

  // Going backwards keeps the remaining indexes valid, since takeChild() shifts later children
  // down. takeChild() also gives up ownership, hence the delete.
  for ( int i = childCount() - 1; i >= 0; --i )
  {
    if ( dynamic_cast<SkrLegendSymbologyItem *>( child( i ) ) )
      delete takeChild( i );
  }

  // Inserting from index 0 keeps the order of the list and pushes children of other types behind
  // the symbology rows.
  int position = 0;
  for ( const QPair<QString, QPixmap> &row : rows )
  {
    SkrLegendSymbologyItem *item = new SkrLegendSymbologyItem();
    item->setText( 0, row.first );
    item->setIcon( 0, QIcon( row.second ) );
    insertChild( position++, item );
  }
}

void SkrLegendLayer::rendererV2SymbologyRows( SkrVectorLayer *layer )
{
  SkrFeatureRendererV2 *renderer = layer->rendererV2();
  if ( !renderer )
    return;

  SymbologyRows rows = renderer->legendSymbologyItems( QSize( 16, 16 ) );
  if ( mShowFeatureCount )
  {
    // counting reads the layer on this thread: the canvas must not read it meanwhile
    if ( SkrLegend *legend = ownerLegend() )
    {
      if ( SkrMapCanvas *canvas = legend->mapCanvas() )
        canvas->stopRendering( true );
    }
    // The result can be ignored: after an abort the rows are unchanged, so the classes appear with
    // plain labels. The option stays on, and the next rebuild counts again.
    appendRendererV2Counts( rows, layer );
  }
  replaceSymbologyRows( rows );
}

bool SkrLegendLayer::appendRendererV2Counts( SymbologyRows &rows, SkrVectorLayer *layer )
{
  if ( !layer || !layer->rendererV2() )
    return false;

  // Count with a copy of the renderer: the canvas's rendering thread may be using the
  // layer's own, and a copy can drop the data-defined settings that would hide the
  // class symbols behind per-feature copies.
  std::unique_ptr<SkrFeatureRendererV2> renderer( layer->rendererV2()->clone() );
  if ( !renderer )
    return false;
  // Done before startRender(), so that the copy is prepared for rendering without the data-defined
  // settings.
  clearDataDefined( renderer.get() );

  SkrRenderContext context;
  renderer->startRender( context, layer );

  // Symbols are matched by address, so the list must come from the same copy that classifies the
  // features; the symbols of the layer's own renderer would never match. Each starts at 0, so an
  // empty class shows "[0]".
  const SkrLegendSymbolList symbols = renderer->legendSymbolItems();
  QHash<const SkrSymbolV2 *, int> counts;
  for ( const QPair<QString, SkrSymbolV2 *> &entry : symbols )
    counts.insert( entry.second, 0 );

  const bool completed = countFeatures( layer, [&]( SkrFeature &feature )
  {
    const SkrSymbolV2 *symbol = renderer->symbolForFeature( feature );
    const auto it = counts.find( symbol );
    // A feature that falls in no class, or whose symbol is not in the legend, is left out of the
    // counts.
    if ( symbol && it != counts.end() )
      ++it.value();
  } );

  // stopped whether or not the count was completed
  renderer->stopRender( context );

  if ( !completed )
    return false;

  // Pixmaps are saved by label before the rows are cleared. A row "Road" whose symbol was met 12
  // times becomes "Road [12]" with its old pixmap; of rows with equal labels the first pixmap
  // serves all, and a label without a row gets an empty one.
  QHash<QString, QPixmap> pixmaps;
  for ( const QPair<QString, QPixmap> &row : qAsConst( rows ) )
  {
    if ( !pixmaps.contains( row.first ) )
      pixmaps.insert( row.first, row.second );
  }
  rows.clear();
  for ( const QPair<QString, SkrSymbolV2 *> &entry : symbols )
  {
    rows << qMakePair( QStringLiteral( "%1 [%2]" ).arg( entry.first ).arg( counts.value( entry.second ) ),
                       pixmaps.value( entry.first ) );
  }
  return true;
}

void SkrLegendLayer::classicSymbologyRows( SkrVectorLayer *layer, double widthScale )
{
  SymbologyRows rows;
  const SkrRenderer *renderer = layer->renderer();
  if ( !layer->hasGeometryType() || !renderer )
  {
    // An empty list still has to be passed on, as it removes rows left from an earlier renderer.
    replaceSymbologyRows( rows );
    return;
  }
  const QList<SkrSymbol *> symbols = renderer->symbols();

  const QSettings settings;
  // Optional heading rows, off by default, name the attributes the classes are based on: the alias
  // if there is one, otherwise the field name. They have no icon.
  if ( settings.value( QStringLiteral( "/skerry/showLegendClassifiers" ), false ).toBool() && renderer->needsAttributes() )
  {
    const SkrAttributeList attributes = renderer->classificationAttributes();
    for ( int idx : attributes )
    {
      QString text = layer->attributeAlias( idx );
      if ( text.isEmpty() )
        text = layer->pendingFields().value( idx ).name();
      rows << qMakePair( text, QPixmap() );
    }
  }

  QHash<SkrSymbol *, int> counts;
  if ( mShowFeatureCount )
  {
    // counting reads the layer on this thread: the canvas must not read it meanwhile
    if ( SkrLegend *legend = ownerLegend() )
    {
      if ( SkrMapCanvas *canvas = legend->mapCanvas() )
        canvas->stopRendering( true );
    }
    countClassicSymbols( layer, symbols, counts );
  }

  for ( SkrSymbol *symbol : symbols )
  {
    if ( !symbol )
      continue;
    // Stays null for other symbol types, which gives a row with text but no icon.
    QImage image;
    switch ( symbol->type() )
    {
      case Skerry::Point:
        image = symbol->getPointSymbolAsImage( widthScale );
        break;
      case Skerry::Line:
        image = symbol->getLineSymbolAsImage();
        break;
      case Skerry::Polygon:
        image = symbol->getPolygonSymbolAsImage();
        break;
      default:
        break;
    }
    // Bounds "10" and "20" with label "low" and 7 features give "10 - 20 low [7]"; equal bounds
    // "10" and "10" give just "10".
    QString text;
    const QString lower = symbol->lowerValue();
    const QString upper = symbol->upperValue();
    if ( !lower.isEmpty() )
      text += lower;
    if ( !upper.isEmpty() && upper != lower )
      text += QStringLiteral( " - " ) + upper;
    if ( !symbol->label().isEmpty() )
      text += QStringLiteral( " " ) + symbol->label();
    // A count of -1 marks an aborted count, so the brackets are left out instead of showing a
    // partial number; a count of 0 is shown.
    if ( mShowFeatureCount && counts.value( symbol, -1 ) >= 0 )
      text += QStringLiteral( " [%1]" ).arg( counts.value( symbol ) );
    rows << qMakePair( text, QPixmap::fromImage( image ) );
  }
  replaceSymbologyRows( rows );
}

bool SkrLegendLayer::countClassicSymbols( SkrVectorLayer *layer, const QList<SkrSymbol *> &symbols, QHash<SkrSymbol *, int> &counts )
{
  counts.clear();
  for ( SkrSymbol *symbol : symbols )
    counts.insert( symbol, 0 );
  // Without a renderer there is nothing to classify, so this counts as a finished count with every
  // symbol at 0.
  if ( !layer || !layer->renderer() )
    return true;

  // the canvas's rendering thread may be using the layer's own renderer
  std::unique_ptr<SkrRenderer> renderer( layer->renderer()->clone() );
  if ( !renderer )
    return false;
  // Features are classified with the copy's symbols, but the caller looks counts up by the symbols
  // it passed in. The two lists are paired by index, the copy's third symbol with the caller's
  // third, which relies on the clone keeping the order.
  const QList<SkrSymbol *> cloneSymbols = renderer->symbols();
  QHash<const SkrSymbol *, SkrSymbol *> original;
  for ( int i = 0; i < cloneSymbols.size() && i < symbols.size(); ++i )
    original.insert( cloneSymbols.at( i ), symbols.at( i ) );

  const bool completed = countFeatures( layer, [&]( SkrFeature &feature )
  {
    const SkrSymbol *symbol = renderer->symbolForFeature( &feature );
    auto it = counts.find( original.value( symbol ) );
    if ( symbol && it != counts.end() )
      ++it.value();
  } );
  if ( !completed )
  {
    // Overwrites the partial counts, which would otherwise look like real totals.
    for ( auto it = counts.begin(); it != counts.end(); ++it )
      it.value() = -1;
    return false;
  }
  return true;
}

void SkrLegendLayer::rasterSymbologyRows( SkrRasterLayer *layer )
{
  // The view's icon size is invalid unless one was set, and there is no view before the node is in
  // a tree; both cases fall back to 16 by 16.
  QSize size = treeWidget() ? treeWidget()->iconSize() : QSize();
  if ( !size.isValid() || size.isEmpty() )
    size = QSize( 16, 16 );

  SymbologyRows rows;
  const QList<QPair<QString, QColor> > items = layer->legendSymbologyItems();
  for ( const QPair<QString, QColor> &item : items )
  {
    QPixmap pixmap( size );
    pixmap.fill( item.second );
    rows << qMakePair( item.first, pixmap );
  }
  replaceSymbologyRows( rows );
}

// Entries for the tree are added even when the node has no legend, but then stay unconnected. Main
// window commands are given by slot name and looked up at run time, so renaming such a slot
// disables its entry here without a compile error.
void SkrLegendLayer::addLayerMenuEntries( QMenu *menu )
{
  SkrMapLayer *layer = mapLayer();
  if ( !menu || !layer )
    return;
  SkrLegend *legend = ownerLegend();
  SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer );
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );

  QAction *zoom = menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionZoomToLayer.png" ) ), tr( "&Zoom to Layer Extent" ) );
  if ( legend )
    connect( zoom, &QAction::triggered, legend, &SkrLegend::legendLayerZoom );

  if ( rlayer )
  {
    QAction *native = menu->addAction( tr( "&Zoom to Best Scale (100%)" ) );
    if ( legend )
      connect( native, &QAction::triggered, legend, &SkrLegend::legendLayerZoomNative );
    if ( rlayer->rasterType() != SkrRasterLayer::Palette )
    {
      QAction *stretch = menu->addAction( tr( "&Stretch Using Current Extent" ) );
      if ( legend )
        connect( stretch, &QAction::triggered, legend, &SkrLegend::legendLayerStretchUsingCurrentExtent );
    }
  }

  QAction *overview = menu->addAction( tr( "&Show in Overview" ) );
  overview->setCheckable( true );
  {
    const QSignalBlocker blocker( overview );
    overview->setChecked( isShownInOverview() );
  }
  // The slot inverts the stored flag and ignores the action's state, so the check mark must be set
  // from that flag first for the two to agree.
  connect( overview, &QAction::triggered, this, &SkrLegendLayer::showInOverview );

  addMainWindowEntry( menu, SkerryApp::themeIcon( QStringLiteral( "/mActionRemoveLayer.png" ) ), tr( "&Remove" ), "removeLayer" );
  addMainWindowEntry( menu, SkerryApp::themeIcon( QStringLiteral( "/mActionSetCRS.png" ) ), tr( "&Set Layer CRS" ), "setLayerCRS" );
  addMainWindowEntry( menu, SkerryApp::themeIcon( QStringLiteral( "/mActionSetProjectCRS.png" ) ), tr( "Set &Project CRS from Layer" ), "setProjectCRSFromLayer" );
  menu->addSeparator();

  if ( vlayer )
  {
    addMainWindowEntry( menu, SkerryApp::themeIcon( QStringLiteral( "/mActionOpenTable.png" ) ), tr( "&Open Attribute Table" ), "attributeTable" );

    SkrVectorDataProvider *provider = vlayer->dataProvider();
    // the main window's own action, not a copy: its state and shortcut are shared
    QAction *toggleEditing = SkerryApp::instance() ? SkerryApp::instance()->actionToggleEditing() : nullptr;
    // One of the editing capabilities is enough for the entry to appear.
    if ( provider && ( provider->capabilities() & SkrVectorDataProvider::EditingCapabilities ) && toggleEditing )
    {
      menu->addAction( toggleEditing );
      toggleEditing->setChecked( vlayer->isEditable() );
    }

    addMainWindowEntry( menu, QIcon(), tr( "Save As..." ), "saveAsVectorFile" );
    QAction *saveSelection = addMainWindowEntry( menu, QIcon(), tr( "Save Selection As..." ), "saveSelectionAsVectorFile" );
    // This may only disable: enabling here would undo what addMainWindowEntry() decided for a
    // missing command.
    if ( vlayer->selectedFeatureCount() == 0 )
      saveSelection->setEnabled( false );

    // The filter is offered only outside an edit session, for a provider that supports subsets and
    // a layer without joins.
    if ( !vlayer->isEditable() && provider && provider->supportsSubsetString()
         && vlayer->vectorJoins().isEmpty() )
      addMainWindowEntry( menu, QIcon(), tr( "&Query..." ), "layerSubsetString" );

    QAction *count = new QAction( tr( "Show Feature Count" ), menu );
    count->setCheckable( true );
    count->setChecked( mShowFeatureCount );
    // Connected after setChecked(), so that building the menu doesn't itself start a count. The
    // lambda is needed because the slot has a second parameter, whose default a direct connection
    // can't use.
    connect( count, &QAction::toggled, this, [this]( bool show ) { setShowFeatureCount( show ); } );
    menu->addAction( count );
    menu->addSeparator();
  }

  addMainWindowEntry( menu, QIcon(), tr( "&Properties" ), "layerProperties" );
}
