/*
 * Shows a tree of data sources in a dock and passes chosen layers on to the application. The model
 * is built at the first show, so until then the handlers find no model and do nothing. Double
 * click, context menu and button meet in addLayer(), which hands a vector URI over whole and takes
 * a raster URI apart first. Favourites live in the settings, and a change is followed by a reload
 * of the model. The properties dialog builds a short-lived layer to read its metadata and CRS,
 * under a guard that keeps the CRS question from appearing.
 */
#include "skrbrowserdockwidget.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrbrowsermodel.h"
#include "skrbrowsertreeview.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdataitem.h"
#include "skrlayeritem.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrrasterlayer.h"
#include "skrrichtext.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include "ui_skrbrowserlayerpropertiesbase.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
  // One function supplies the settings key, so the menu, adding and removing cannot drift apart.
  // The string is built at the first call.
  const QString &browserFavouritesKey()
  {
    static const QString sKey = QStringLiteral( "/browser/favourites" );
    return sKey;
  }

  //! Authority id of the project CRS that a layer without CRS takes while the properties dialog builds it.
  QString sBrowserDockProjectAuthId;

  //! CRS hook while the properties dialog builds its layer: the project's CRS, no question.
  void browserDockUseProjectCrs( SkrCoordinateReferenceSystem *crs )
  {
    // The hook is a plain function without a context argument, so the project's id reaches it
    // through the file-level string. With an empty id the CRS is left as it came.
    if ( crs && !sBrowserDockProjectAuthId.isEmpty() )
      crs->createFromOgcWmsCrs( sBrowserDockProjectAuthId );
  }

  /**
   * Installs browserDockUseProjectCrs() for its lifetime and restores the hook it found: the
   * user's saved "/Projections/defaultBehaviour" is never touched.
   */
  class BrowserDockCrsOverride
  {
    public:
      BrowserDockCrsOverride( bool active, const QString &projectAuthId )
        : mActive( active )
        , mPrevious( SkrCoordinateReferenceSystem::customSrsValidation() )
      {
        // An inactive guard leaves both the hook and the shared id alone, so the user's chosen
        // behaviour stays in force.
        if ( !mActive )
          return;
        // The id is set before the hook is installed, so the hook cannot run with an empty one. It
        // is shared, so active guards must not overlap: the inner one would clear it for the
        // outer.
        sBrowserDockProjectAuthId = projectAuthId;
        SkrCoordinateReferenceSystem::setCustomSrsValidation( &browserDockUseProjectCrs );
      }
      ~BrowserDockCrsOverride()
      {
        if ( !mActive )
          return;
        SkrCoordinateReferenceSystem::setCustomSrsValidation( mPrevious );
        sBrowserDockProjectAuthId.clear();
      }
      // A copy would restore the hook a second time, possibly after someone else had replaced it.
      BrowserDockCrsOverride( const BrowserDockCrsOverride & ) = delete;
      BrowserDockCrsOverride &operator=( const BrowserDockCrsOverride & ) = delete;

    private:
      bool mActive;
      CUSTOM_CRS_VALIDATION mPrevious;
  };

  //! Whether \a part of a raster URI has the form key=value.
  bool isRasterUriParameter( const QString &part )
  {
    // The key must start with a letter or underscore and run up to the equals sign without other
    // characters. "layers=a,b" fits, while "/data/a=b.tif" does not because of the slash.
    static const QRegularExpression sParameter( QStringLiteral( "^[A-Za-z_][A-Za-z0-9_]*=" ) );
    return sParameter.match( part ).hasMatch();
  }
}

SkrBrowserDockWidget::SkrBrowserDockWidget( QWidget *parent )
  : QDockWidget( parent )
{
  setWindowTitle( tr( "Browser" ) );

  mTreeView = new SkrBrowserTreeView( this );
  // items name files, databases and services: their tool tips (paths, comments, abstracts) are shown as they stand
  SkrShownText::showItemToolTipsAsPlainText( mTreeView );

  // the panel's text buttons: icon, text beside it, tool tip, object name, action
  auto textButton = [this]( const QString &icon, const QString &text, const QString &toolTip, const QString &name )
  {
    QToolButton *button = new QToolButton( this );
    button->setIcon( SkerryApp::themeIcon( icon ) );
    button->setToolButtonStyle( Qt::ToolButtonTextBesideIcon );
    button->setText( text );
    button->setToolTip( toolTip );
    button->setAutoRaise( true );
    button->setObjectName( name );
    return button;
  };
  QToolButton *refreshButton = textButton( QStringLiteral( "mActionDraw.png" ), tr( "Refresh" ), tr( "Refresh" ), QStringLiteral( "mRefreshButton" ) );
  connect( refreshButton, &QToolButton::clicked, this, &SkrBrowserDockWidget::refresh );
  QToolButton *addLayersButton = textButton( QStringLiteral( "mActionAddLayer.png" ), tr( "Add Selection" ), tr( "Add Selected Layers" ), QStringLiteral( "mAddSelectionButton" ) );
  connect( addLayersButton, &QToolButton::clicked, this, &SkrBrowserDockWidget::addSelectedLayers );

  QToolButton *collapseButton = new QToolButton( this );
  collapseButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionCollapseTree.png" ) ) );
  collapseButton->setToolTip( tr( "Collapse All" ) );
  collapseButton->setAutoRaise( true );
  collapseButton->setObjectName( QStringLiteral( "mCollapseButton" ) );
  connect( collapseButton, &QToolButton::clicked, mTreeView, &QTreeView::collapseAll );

  QVBoxLayout *layout = new QVBoxLayout();
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );
  QHBoxLayout *buttons = new QHBoxLayout();
  buttons->setContentsMargins( 0, 0, 0, 0 );
  buttons->setSpacing( 5 );
  buttons->setAlignment( Qt::AlignLeft );
  buttons->addSpacing( 5 );
  buttons->addWidget( refreshButton );
  buttons->addSpacing( 5 );
  buttons->addWidget( addLayersButton );
  buttons->addStretch();
  buttons->addWidget( collapseButton );
  layout->addLayout( buttons );
  layout->addWidget( mTreeView );

  QWidget *contents = new QWidget( this );
  contents->setLayout( layout );
  setWidget( contents );

  // Both signals arrive for any row, so the handlers themselves sort out which items they can use.
  connect( mTreeView, &QWidget::customContextMenuRequested, this, &SkrBrowserDockWidget::showContextMenu );
  connect( mTreeView, &QAbstractItemView::doubleClicked, this, &SkrBrowserDockWidget::addLayerAtIndex );
}

SkrBrowserDockWidget::~SkrBrowserDockWidget() = default;

void SkrBrowserDockWidget::showEvent( QShowEvent *event )
{
  // Building the model waits for the first show and happens once; later shows keep the model and
  // the expanded rows.
  if ( !mBrowserModel )
  {
    mBrowserModel = new SkrBrowserModel( mTreeView );
    mTreeView->setModel( mBrowserModel );
    mTreeView->setTextElideMode( Qt::ElideNone );
    // Section 0 exists only once the header has a model, so this has to follow setModel().
    // Together with the switched-off eliding it lets the column grow to its longest name, to be
    // scrolled instead of cut.
    mTreeView->header()->setSectionResizeMode( 0, QHeaderView::ResizeToContents );
    mTreeView->header()->setStretchLastSection( false );
    // thousands of files in one folder: rows of one height are laid out without measuring each
    mTreeView->setUniformRowHeights( true );

    for ( int i = 0; i < mBrowserModel->rowCount(); ++i )
    {
      const QModelIndex index = mBrowserModel->index( i, 0 );
      SkrDataItem *item = mBrowserModel->dataItem( index );
      // Among the top-level rows only the favourites start expanded; the others stay closed until
      // the user opens them.
      if ( item && item->type() == SkrDataItem::Favourites )
        mTreeView->expand( index );
    }
  }
  QDockWidget::showEvent( event );
}

SkrLayerItem *SkrBrowserDockWidget::layerItemAt( const QModelIndex &index ) const
{
  if ( !mBrowserModel )
    return nullptr;
  SkrDataItem *item = mBrowserModel->dataItem( index );
  if ( !item || item->type() != SkrDataItem::Layer )
    return nullptr;
  // The type alone is not relied upon: an item that calls itself a layer but is of another class
  // gives null, which the callers treat as no layer.
  return qobject_cast<SkrLayerItem *>( item );
}

void SkrBrowserDockWidget::showContextMenu( const QPoint &point )
{
  if ( !mBrowserModel )
    return;
  const QModelIndex index = mTreeView->indexAt( point );
  SkrDataItem *item = mBrowserModel->dataItem( index );
  if ( !item )
    return;

  // The menu is on the heap because popup() returns at once, while the menu is still open. Its own
  // actions work on the tree's current row and not on the index found here.
  QMenu *menu = new QMenu( this );
  // a shown menu goes once it is closed
  menu->setAttribute( Qt::WA_DeleteOnClose );

  if ( item->type() == SkrDataItem::Directory )
  {
    const QStringList favourites = QSettings().value( browserFavouritesKey(), QStringList() ).toStringList();
    const bool inFavourites = favourites.contains( item->path() );
    // A directory already listed is offered for removal, one not listed can be added. A directory
    // without a parent that is not listed gets neither entry.
    if ( item->parent() && !inFavourites )
      menu->addAction( tr( "Add as a favourite" ), this, &SkrBrowserDockWidget::addFavourite );
    else if ( inFavourites )
      menu->addAction( tr( "Remove favourite" ), this, &SkrBrowserDockWidget::removeFavourite );
  }
  else if ( item->type() == SkrDataItem::Layer )
  {
    menu->addAction( tr( "Add Layer" ), this, &SkrBrowserDockWidget::addCurrentLayer );
    menu->addAction( tr( "Add Selected Layers" ), this, &SkrBrowserDockWidget::addSelectedLayers );
    menu->addAction( tr( "Properties" ), this, &SkrBrowserDockWidget::showProperties );
  }

  const QList<QAction *> actions = item->contextActions();
  if ( !actions.isEmpty() )
  {
    // The separator divides the panel's entries from the item's own, so it is left out when the
    // panel added none.
    if ( !menu->actions().isEmpty() )
      menu->addSeparator();
    // Adding actions to a menu does not pass on their ownership, so the menu's end does not delete
    // them.
    menu->addActions( actions );
  }

  if ( menu->actions().isEmpty() )
  {
    // A menu that was never shown is never closed, so the attribute set above would not free it.
    delete menu;
    return;
  }
  menu->popup( mTreeView->mapToGlobal( point ) );
}

void SkrBrowserDockWidget::addFavourite()
{
  if ( !mBrowserModel )
    return;
  SkrDataItem *item = mBrowserModel->dataItem( mTreeView->currentIndex() );
  // The current row is tested afresh, because it is looked up again here and need not be a
  // directory.
  if ( !item || item->type() != SkrDataItem::Directory )
    return;

  QSettings settings;
  QStringList favourites = settings.value( browserFavouritesKey(), QStringList() ).toStringList();
  // The path is appended without looking for a duplicate; the menu offers this action only for a
  // directory not yet listed.
  favourites << item->path();
  settings.setValue( browserFavouritesKey(), favourites );
  // The reload comes last, after the list has been stored, and the item is not used beyond this
  // point.
  mBrowserModel->reload();
}

void SkrBrowserDockWidget::removeFavourite()
{
  if ( !mBrowserModel )
    return;
  SkrDataItem *item = mBrowserModel->dataItem( mTreeView->currentIndex() );
  if ( !item || item->type() != SkrDataItem::Directory )
    return;

  QSettings settings;
  QStringList favourites = settings.value( browserFavouritesKey(), QStringList() ).toStringList();
  // Removes every occurrence, so a path stored twice disappears completely.
  favourites.removeAll( item->path() );
  settings.setValue( browserFavouritesKey(), favourites );
  mBrowserModel->reload();
}

void SkrBrowserDockWidget::refresh()
{
  QApplication::setOverrideCursor( Qt::WaitCursor );
  // The invalid index stands for the root, so the whole tree is walked.
  refreshModel( QModelIndex() );
  QApplication::restoreOverrideCursor();
}

// Refreshes one node and then walks down into selected children. An index that is not valid means
// the root, which has no item to log.
void SkrBrowserDockWidget::refreshModel( const QModelIndex &index )
{
  if ( !mBrowserModel )
    return;
  SkrDebug( QStringLiteral( "Entered" ) );
  if ( index.isValid() )
  {
    SkrDataItem *item = mBrowserModel->dataItem( index );
    SkrDebug( item ? QStringLiteral( "path = " ) + item->path() : QStringLiteral( "invalid item" ) );
  }

  mBrowserModel->refresh( index );

  // The rows are counted after the refresh and again in each round, so the loop follows what the
  // model holds now.
  for ( int i = 0; i < mBrowserModel->rowCount( index ); ++i )
  {
    const QModelIndex child = mBrowserModel->index( i, 0, index );
    // Expanded children are refreshed because their contents are visible, and childless ones
    // because they may have gained children since. A collapsed child that has children is skipped
    // with everything below it, which spares reading large folders nobody is looking at.
    if ( mTreeView->isExpanded( child ) || !mBrowserModel->hasChildren( child ) )
      refreshModel( child );
  }
}

void SkrBrowserDockWidget::splitRasterUri( const QString &uri, QString &path, QStringList &layers, QStringList &styles,
    QString &format, QString &crs )
{
  // The outputs are cleared first, so a parameter missing from the URI comes back empty and not
  // with the caller's old value.
  layers.clear();
  styles.clear();
  format.clear();
  crs.clear();

  // a file of that very name is a path, whatever it holds
  const QStringList parts = uri.split( QLatin1Char( '|' ) );
  // Marks where the path ends and the parameters begin. It starts behind the last part, which
  // means that there are no parameters.
  int firstParameter = parts.size();
  if ( !QFileInfo::exists( uri ) )
  {
    // Walks back from the end while the parts look like key=value, so a bar inside the file name
    // survives. "/data/a|b.tif|layers=x,y|crs=EPSG:4326" has four parts; the index goes from 4 to
    // 2 and stops at "b.tif". The first part is never tested, so the path always keeps at least
    // that.
    while ( firstParameter > 1 && isRasterUriParameter( parts.at( firstParameter - 1 ) ) )
      --firstParameter;
  }
  // Joining with the same bar restores the path exactly, here "/data/a|b.tif".
  path = parts.mid( 0, firstParameter ).join( QLatin1Char( '|' ) );

  for ( int i = firstParameter; i < parts.size(); ++i )
  {
    const QString &part = parts.at( i );
    // An equals sign is certain to be found, as only parts that passed the test above get here.
    // The split is at the first one, so a value may contain more of them.
    const int equals = part.indexOf( QLatin1Char( '=' ) );
    const QString key = part.left( equals );
    const QString value = part.mid( equals + 1 );
    // Unknown keys are ignored and a repeated key replaces the earlier value. An empty value such
    // as "layers=" gives a list with one empty name, not an empty list.
    if ( key == QLatin1String( "layers" ) )
      layers = value.split( QLatin1Char( ',' ) );
    else if ( key == QLatin1String( "styles" ) )
      styles = value.split( QLatin1Char( ',' ) );
    else if ( key == QLatin1String( "format" ) )
      format = value;
    else if ( key == QLatin1String( "crs" ) )
      crs = value;
  }
}

void SkrBrowserDockWidget::addLayer( SkrLayerItem *layerItem )
{
  if ( !layerItem )
    return;
  const QString uri = layerItem->uri();
  if ( uri.isEmpty() )
    return;

  SkerryApp *app = SkerryApp::instance();
  if ( !app )
    return;

  const SkrMapLayer::LayerType type = layerItem->mapLayerType();
  const QString providerKey = layerItem->providerKey();
  // the item's path names the source without a password a connection string may hold
  SkrDebug( providerKey + QStringLiteral( " : " ) + layerItem->path() );

  // Layers of any other type are passed over without a message.
  if ( type == SkrMapLayer::VectorLayer )
  {
    app->addVectorLayer( uri, layerItem->newLayerName(), providerKey );
  }
  else if ( type == SkrMapLayer::RasterLayer )
  {
    QString rasterPath;
    QStringList layers;
    QStringList styles;
    QString format;
    QString crs;
    splitRasterUri( uri, rasterPath, layers, styles, format, crs );
    SkrDebug( QStringLiteral( "rasterLayerPath = " ) + rasterPath );
    SkrDebug( QStringLiteral( "layers = " ) + layers.join( QLatin1Char( ' ' ) ) );
    app->addRasterLayer( rasterPath, layerItem->newLayerName(), providerKey, layers, styles, format, crs );
  }
}

void SkrBrowserDockWidget::addLayerAtIndex( const QModelIndex &index )
{
  SkrLayerItem *layerItem = layerItemAt( index );
  // Double clicks on folders and other items end here, before the cursor changes.
  if ( !layerItem )
    return;
  QApplication::setOverrideCursor( Qt::WaitCursor );
  addLayer( layerItem );
  QApplication::restoreOverrideCursor();
}

void SkrBrowserDockWidget::addCurrentLayer()
{
  addLayerAtIndex( mTreeView->currentIndex() );
}

void SkrBrowserDockWidget::addSelectedLayers()
{
  QApplication::setOverrideCursor( Qt::WaitCursor );
  if ( mBrowserModel && mTreeView->selectionModel() )
  {
    QModelIndexList indexes = mTreeView->selectionModel()->selectedIndexes();
    // Model indexes compare by row first, so the rows selected under one parent end up from top to
    // bottom.
    std::sort( indexes.begin(), indexes.end() );
    // the last row first: each new layer goes on top, so the tree keeps the browser's order
    for ( int i = indexes.size() - 1; i >= 0; --i )
    {
      // The selection may hold folders and other items, which are skipped while the rest is added.
      if ( SkrLayerItem *layerItem = layerItemAt( indexes.at( i ) ) )
        addLayer( layerItem );
    }
  }
  QApplication::restoreOverrideCursor();
}

void SkrBrowserDockWidget::showProperties()
{
  SkrDebug( QStringLiteral( "Entered" ) );
  if ( !mBrowserModel )
    return;
  SkrLayerItem *layerItem = layerItemAt( mTreeView->currentIndex() );
  if ( !layerItem )
    return;

  const SkrMapLayer::LayerType type = layerItem->mapLayerType();
  // This text remains in the dialog when the item is neither a raster nor a vector layer and no
  // layer is built.
  QString metadata = tr( "Error" );
  SkrCoordinateReferenceSystem layerCrs;

  const QString savedBehaviour = QSettings().value( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "prompt" ) ).toString();
  // Only the prompting setting needs the override. With any other the usual hook stays in place.
  const bool prompt = savedBehaviour == QLatin1String( "prompt" );
  SkrCoordinateReferenceSystem projectCrs;
  SkerryApp *app = SkerryApp::instance();
  // Application, canvas and renderer are tested in turn. If one is missing, the project CRS stays
  // as constructed by default.
  if ( app && app->mapCanvas() && app->mapCanvas()->mapRenderer() )
    projectCrs = app->mapCanvas()->mapRenderer()->destinationCrs();

  {
    // a layer without CRS takes the project's while it is built here, instead of asking
    const BrowserDockCrsOverride crsOverride( prompt, projectCrs.authid() );
    // The guard acts until the end of this block, so the layer has to be built inside it. The
    // user's hook is back before the dialog opens.
    SkrDebug( QStringLiteral( "creating temporary layer using path %1" ).arg( layerItem->path() ) );
    SkrMapLayer *layer = nullptr;
    if ( type == SkrMapLayer::RasterLayer )
    {
      SkrDebug( QStringLiteral( "creating raster layer" ) );
      layer = new SkrRasterLayer( 0, layerItem->uri(), layerItem->uri(), layerItem->providerKey(),
                                  QStringList(), QStringList(), QString(), QString() );
    }
    else if ( type == SkrMapLayer::VectorLayer )
    {
      SkrDebug( QStringLiteral( "creating vector layer" ) );
      layer = new SkrVectorLayer( layerItem->uri(), layerItem->name(), layerItem->providerKey(), true );
    }
    if ( layer )
    {
      // CRS and metadata are taken over before the layer is deleted, since the dialog outlives it.
      layerCrs = layer->crs();
      metadata = layer->metadata();
      delete layer;
    }
  }

  QDialog *dialog = new QDialog( this );
  // each dialog shows the layer it was opened for and goes when it is closed
  dialog->setAttribute( Qt::WA_DeleteOnClose );
  // The form only holds pointers to widgets that belong to the dialog, so it may go out of scope
  // while the dialog is still open.
  Ui::SkrBrowserLayerPropertiesBase form;
  form.setupUi( dialog );
  dialog->setWindowTitle( tr( "Layer Properties" ) );
  form.leName->setText( layerItem->name() );
  form.leSource->setText( layerItem->path() );
  form.leProvider->setText( layerItem->providerKey() );
  // The style sheet must be set before the HTML, because a document applies it only to HTML set
  // afterwards.
  form.txtbMetadata->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  // the program's report, its parts from the data escaped: it shows no picture but the program's own
  SkrRichText::setHtml( *form.txtbMetadata->document(), metadata, SkrPicturePlace::resourcesOnly() );

  // The notice depends on the prompting setting because only then was the project's CRS supplied
  // during the build.
  if ( prompt && layerCrs == projectCrs )
    SkrShownText::setText( form.lblNotice, QStringLiteral( "NOTICE: Layer srs set from project (" ) + projectCrs.authid() + ')' );

  // The dialog is not modal and returns at once, so several layers can be compared side by side.
  dialog->show();
}
