/*
 * Lists identified features in a tree of layers, features and their attributes, and highlights
 * them on the map. Each addFeature() finds or makes the layer's row, hangs the feature below it
 * and stores in item data what later steps need: the layer pointer, the feature id and positions
 * in lists. Menu entries, clicks and layer signals start from a row or a sender and find the rest
 * through featureItem(), layerItemOf() and vectorLayer(). Highlights are kept by feature row, so a
 * row and its highlight must go together. Results are added first and show() is called after them.
 */
#include "skridentifyresults.h"

#include "skerryapp.h"
#include "skrattributeaction.h"
#include "skrcontexthelp.h"
#include "skrcsexception.h"
#include "skrfeatureaction.h"
#include "skrgeometry.h"
#include "skrhighlight.h"
#include "skridentifyresultsdock.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"
#include "skrrasterlayer.h"
#include "skrrichtext.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QMenu>
#include <QSettings>
#include <QTextBrowser>
#include <QTreeWidgetItem>
#include <QUrl>

#include <memory>

namespace
{
  /**
   * Shows feature info that a server sent as HTML: no scripts run (the browser has
   * none), links do not open, and nothing is loaded from outside the document.
   */
  class IdentifyHtmlBrowser : public QTextBrowser
  {
    public:
      explicit IdentifyHtmlBrowser( QWidget *parent )
        : QTextBrowser( parent )
      {
        setOpenLinks( false );
        setOpenExternalLinks( false );
        setSearchPaths( QStringList() );
      }

      QVariant loadResource( int type, const QUrl &name ) override
      {
        // only images embedded in the document itself
        if ( name.scheme() == QLatin1String( "data" ) )
          return QTextBrowser::loadResource( type, name );
        // An empty result stands for a resource that could not be found, so the document is laid
        // out without it.
        return QVariant();
      }
  };
}

SkrIdentifyResults::SkrIdentifyResults( SkrMapCanvas *canvas, QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mCanvas( canvas )
  , mScene( canvas ? canvas->scene() : nullptr )
{
  setupUi( this );

  restoreWindowLocation();

  QSettings settings;
  if ( settings.value( QStringLiteral( "/skerry/dockIdentifyResults" ), false ).toBool() && SkerryApp::instance() )
  {
    // The dock belongs to the main window, and this dialog becomes the dock's content.
    mDock = new SkrIdentifyResultsDock( tr( "Identify Results" ), SkerryApp::instance() );
    mDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
    // a child widget of the dock, not a window of its own
    setWindowFlags( Qt::Widget );
    mDock->setWidget( this );
    SkerryApp::instance()->addDockWidget( Qt::LeftDockWidgetArea, mDock );
  }

  lstResults->setColumnCount( 2 );
  lstResults->setHeaderLabels( QStringList() << tr( "Feature" ) << tr( "Value" ) );
  lstResults->setContextMenuPolicy( Qt::DefaultContextMenu );

  // This is the class's own close(), which also clears the results and saves the window's place,
  // not the one of QWidget.
  connect( buttonBox, &QDialogButtonBox::rejected, this, &SkrIdentifyResults::close );
  connect( lstResults, &QTreeWidget::itemExpanded, this, &SkrIdentifyResults::itemExpanded );
  connect( lstResults, &QTreeWidget::currentItemChanged, this, &SkrIdentifyResults::handleCurrentItemChanged );
  connect( lstResults, &QTreeWidget::itemClicked, this, &SkrIdentifyResults::itemClicked );
}

SkrIdentifyResults::~SkrIdentifyResults()
{
  // the layers must not call a window that is gone
  for ( int i = 0; i < lstResults->topLevelItemCount(); ++i )
    disconnectLayer( lstResults->topLevelItem( i )->data( 0, Qt::UserRole ).value<QObject *>() );
  clearHighlights();
  delete mActionPopup;
}

// Compares addresses without using the object behind them, so it also works for a layer that is
// just being destroyed.
QTreeWidgetItem *SkrIdentifyResults::layerItem( QObject *layer )
{
  for ( int i = 0; i < lstResults->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = lstResults->topLevelItem( i );
    if ( item->data( 0, Qt::UserRole ).value<QObject *>() == layer )
      return item;
  }
  return nullptr;
}

QTreeWidgetItem *SkrIdentifyResults::addLayerItem( SkrMapLayer *layer, bool vector )
{
  // Signals are connected only along with a new row. A second feature of the same layer reuses the
  // row, so its signals are not delivered twice.
  QTreeWidgetItem *item = layerItem( layer );
  if ( item )
    return item;

  // Column 0 gets the number of layers listed so far: 0 for the first, 1 for the second. show()
  // sorts by this column.
  item = new QTreeWidgetItem( QStringList() << QString::number( lstResults->topLevelItemCount() ) << layer->name() );
  item->setData( 0, Qt::UserRole, QVariant::fromValue( qobject_cast<QObject *>( layer ) ) );
  lstResults->addTopLevelItem( item );

  if ( vector )
  {
    SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
    connect( vlayer, &SkrVectorLayer::layerDeleted, this, &SkrIdentifyResults::layerDestroyed );
    // A new CRS is handled like a removed layer, because highlights are converted once, when they
    // are made, and would stay at the old place.
    connect( vlayer, &SkrMapLayer::layerCrsChanged, this, &SkrIdentifyResults::layerDestroyed );
    connect( vlayer, &SkrVectorLayer::featureDeleted, this, &SkrIdentifyResults::featureDeleted );
    connect( vlayer, &SkrVectorLayer::attributeValueChanged, this, &SkrIdentifyResults::attributeValueChanged );
    connect( vlayer, &SkrVectorLayer::editingStarted, this, &SkrIdentifyResults::editingToggled );
    connect( vlayer, &SkrVectorLayer::editingStopped, this, &SkrIdentifyResults::editingToggled );
  }
  else
  {
    connect( layer, &QObject::destroyed, this, &SkrIdentifyResults::layerDestroyed );
    connect( layer, &SkrMapLayer::layerCrsChanged, this, &SkrIdentifyResults::layerDestroyed );
  }
  return item;
}

void SkrIdentifyResults::addFeature( SkrVectorLayer *vlayer, const SkrFeature &f, const QMap<QString, QString> &derivedAttributes )
{
  if ( !vlayer )
    return;
  QTreeWidgetItem *layItem = addLayerItem( vlayer, true );

  QTreeWidgetItem *featItem = new QTreeWidgetItem;
  featItem->setData( 0, Qt::UserRole, QString::number( f.id() ) );
  // The position that the next line gives the feature: the count before appending, so 0 for the
  // first one. Menu and click handlers use it to find the feature again, which is why mFeatures is
  // emptied only together with the rows.
  featItem->setData( 0, Qt::UserRole + 1, mFeatures.size() );
  mFeatures << f;
  // The row has to hang below its layer before highlightFeature() runs at the end, since that
  // finds the layer by climbing the parents.
  layItem->addChild( featItem );

  const SkrFieldMap &fields = vlayer->pendingFields();
  const SkrAttributeMap &attrs = f.attributeMap();
  for ( auto it = attrs.constBegin(); it != attrs.constEnd(); ++it )
  {
    if ( !fields.contains( it.key() ) )
      continue;

    const SkrVectorLayer::EditType editType = vlayer->editType( it.key() );
    if ( editType == SkrVectorLayer::Hidden )
      continue;

    const SkrField &field = fields[it.key()];
    QString value = it.value().toString();
    // With a value map that stores 1 under "Forest", the value 1 is shown as "Forest"; a value 7
    // without an entry is shown as "(7)".
    if ( editType == SkrVectorLayer::ValueMap )
    {
      // the description shown is the first (in description order) whose stored value matches
      const QMap<QString, QVariant> &valueMap = vlayer->valueMap( it.key() );
      bool found = false;
      for ( auto entry = valueMap.constBegin(); entry != valueMap.constEnd(); ++entry )
      {
        if ( entry.value().toString() == value )
        {
          value = entry.key();
          found = true;
          break;
        }
      }
      if ( !found )
        value = QStringLiteral( "(%1)" ).arg( value );
    }

    QTreeWidgetItem *attrItem = new QTreeWidgetItem( QStringList() << vlayer->attributeDisplayName( it.key() ) << value );
    // Attribute rows carry the field's name and index in column 0 and the unformatted value in
    // column 1. The index is what attributeValueChanged() and retrieveAttributes() look for.
    attrItem->setData( 0, Qt::UserRole, field.name() );
    attrItem->setData( 0, Qt::UserRole + 1, it.key() );
    attrItem->setData( 1, Qt::UserRole, it.value() );
    featItem->addChild( attrItem );

    // The display field also serves as the title of the feature's row. If it is hidden or absent
    // from the feature, the title stays empty.
    if ( field.name() == vlayer->displayField() )
    {
      featItem->setText( 0, attrItem->text( 0 ) );
      featItem->setText( 1, attrItem->text( 1 ) );
    }
  }

  QTreeWidgetItem *derivedItem = new QTreeWidgetItem( QStringList() << tr( "(Derived)" ) );
  derivedItem->setData( 0, Qt::UserRole, QStringLiteral( "derived" ) );
  featItem->addChild( derivedItem );
  for ( auto it = derivedAttributes.constBegin(); it != derivedAttributes.constEnd(); ++it )
    derivedItem->addChild( new QTreeWidgetItem( QStringList() << it.key() << it.value() ) );

  SkrAttributeAction *actions = vlayer->actions();
  if ( !fields.isEmpty() || actions->size() > 0 )
  {
    QTreeWidgetItem *actionItem = new QTreeWidgetItem( QStringList() << tr( "(Actions)" ) );
    // The word in this role tells what kind of row it is: editingToggled() searches for "actions"
    // and "edit", itemClicked() for "edit" and "action".
    actionItem->setData( 0, Qt::UserRole, QStringLiteral( "actions" ) );
    featItem->addChild( actionItem );

    if ( !fields.isEmpty() )
    {
      QTreeWidgetItem *editItem = new QTreeWidgetItem( QStringList() << QString()
                                                       << ( vlayer->isEditable() ? tr( "Edit feature form" ) : tr( "View feature form" ) ) );
      editItem->setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mIconEditable.png" ) ) );
      editItem->setData( 0, Qt::UserRole, QStringLiteral( "edit" ) );
      actionItem->addChild( editItem );
    }

    for ( int i = 0; i < actions->size(); ++i )
    {
      const SkrAction &action = actions->at( i );
      if ( !action.runable() )
        continue;
      QTreeWidgetItem *twi = new QTreeWidgetItem( QStringList() << QString() << action.name() );
      twi->setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mAction.png" ) ) );
      twi->setData( 0, Qt::UserRole, QStringLiteral( "action" ) );
      // The place in the layer's action list, not among the rows shown: if action 0 cannot run and
      // is skipped, the first row still carries 1.
      twi->setData( 0, Qt::UserRole + 1, i );
      actionItem->addChild( twi );
    }
  }

  highlightFeature( featItem );
}

void SkrIdentifyResults::addFeature( SkrRasterLayer *layer, const QString &label, const QMap<QString, QString> &attributes,
                                     const QMap<QString, QString> &derivedAttributes )
{
  if ( !layer )
    return;
  QTreeWidgetItem *layItem = addLayerItem( layer, false );

  QTreeWidgetItem *featItem = new QTreeWidgetItem( QStringList() << QString() << label );
  // Raster results have no feature id. vectorLayer() gives null for these rows, so form, zoom and
  // highlighting leave them alone.
  featItem->setData( 0, Qt::UserRole, -1 );
  layItem->addChild( featItem );

  // A WMS result shows just the first attribute, and its value is taken as an HTML document; other
  // providers get one plain row per attribute.
  if ( layer->providerType() == QLatin1String( "wms" ) )
  {
    if ( !attributes.isEmpty() )
    {
      QTreeWidgetItem *attrItem = new QTreeWidgetItem( QStringList() << attributes.begin().key() << QString() );
      featItem->addChild( attrItem );
      IdentifyHtmlBrowser *browser = new IdentifyHtmlBrowser( lstResults );
      SkrRichText::setHtml( *browser->document(), attributes.begin().value(), SkrPicturePlace::resourcesOnly() );
      // The tree accepts a widget only for a row it already contains, so the layer, feature and
      // attribute rows were attached first. From here on the tree owns the browser.
      lstResults->setItemWidget( attrItem, 1, browser );
    }
  }
  else
  {
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
      featItem->addChild( new QTreeWidgetItem( QStringList() << it.key() << it.value() ) );
  }

  QTreeWidgetItem *derivedItem = new QTreeWidgetItem( QStringList() << tr( "(Derived)" ) );
  derivedItem->setData( 0, Qt::UserRole, QStringLiteral( "derived" ) );
  featItem->addChild( derivedItem );
  for ( auto it = derivedAttributes.constBegin(); it != derivedAttributes.constEnd(); ++it )
    derivedItem->addChild( new QTreeWidgetItem( QStringList() << it.key() << it.value() ) );
}

// Changes the wording of the form entry under each feature of the sending layer when editing
// starts or stops.
void SkrIdentifyResults::editingToggled()
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( sender() );
  QTreeWidgetItem *layItem = layerItem( vlayer );
  if ( !vlayer || !layItem )
    return;

  for ( int i = 0; i < layItem->childCount(); ++i )
  {
    QTreeWidgetItem *featItem = layItem->child( i );
    QTreeWidgetItem *actionsItem = nullptr;
    for ( int j = 0; j < featItem->childCount(); ++j )
    {
      if ( featItem->child( j )->data( 0, Qt::UserRole ).toString() == QLatin1String( "actions" ) )
      {
        actionsItem = featItem->child( j );
        break;
      }
    }
    // A feature of a layer with neither fields nor actions was given no such row.
    if ( !actionsItem )
      continue;
    for ( int j = 0; j < actionsItem->childCount(); ++j )
    {
      QTreeWidgetItem *editItem = actionsItem->child( j );
      if ( editItem->data( 0, Qt::UserRole ).toString() != QLatin1String( "edit" ) )
        continue;
      editItem->setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mIconEditable.png" ) ) );
      editItem->setText( 1, vlayer->isEditable() ? tr( "Edit feature form" ) : tr( "View feature form" ) );
    }
  }
}

void SkrIdentifyResults::show()
{
  lstResults->sortItems( 0, Qt::AscendingOrder );
  expandColumnsToFit();

  // A single vector feature can go straight to its form if the setting asks for it; in that case
  // the results window itself is not opened.
  QTreeWidgetItem *layItem = lstResults->topLevelItemCount() == 1 ? lstResults->topLevelItem( 0 ) : nullptr;
  if ( layItem && layItem->childCount() == 1 &&
       QSettings().value( QStringLiteral( "/Map/identifyAutoFeatureForm" ), false ).toBool() &&
       vectorLayer( layItem ) )
  {
    // featureForm() works on the current row, so the feature has to be made current first.
    lstResults->setCurrentItem( layItem->child( 0 ) );
    featureForm();
    // A form opened for viewing has already taken its highlight out of mHighlights, so clearing
    // does not delete it a second time.
    clear();
    return;
  }

  if ( QTreeWidgetItem *first = lstResults->topLevelItem( 0 ) )
  {
    first->setExpanded( true );
    if ( first->childCount() > 0 )
      first->child( 0 )->setExpanded( true );
  }

  if ( mDock )
  {
    mDock->show();
    mDock->raise();
  }
  QDialog::show();
  raise();
}

void SkrIdentifyResults::expandColumnsToFit()
{
  lstResults->resizeColumnToContents( 0 );
  lstResults->resizeColumnToContents( 1 );
}

// All ways of closing end here: the button box, reject() and closeEvent(), as well as removing the
// last result. Results and highlights go first, so nothing stays marked on the map once the window
// is hidden.
void SkrIdentifyResults::close()
{
  clear();

  delete mActionPopup;
  mActionPopup = nullptr;

  saveWindowLocation();
  done( 0 );
  if ( mDock )
    mDock->close();
}

// Sends the Escape key, which QDialog turns into reject(), through the same clean-up.
void SkrIdentifyResults::reject()
{
  close();
}

void SkrIdentifyResults::closeEvent( QCloseEvent *e )
{
  // The event is refused because close() below does the hiding itself, after clearing up.
  e->ignore();
  close();
}

void SkrIdentifyResults::contextMenuEvent( QContextMenuEvent *event )
{
  // itemAt() expects viewport coordinates, while the event's position is relative to this dialog.
  QTreeWidgetItem *item = lstResults->itemAt( lstResults->viewport()->mapFrom( this, event->pos() ) );
  // only vector rows have a menu
  if ( !item || !vectorLayer( item ) )
    return;
  SkrVectorLayer *vlayer = vectorLayer( item );

  // popup() returns while the menu is still open, so the menu cannot be deleted at the end of this
  // method. It is kept until the next one is opened or the window closes.
  delete mActionPopup;
  mActionPopup = new QMenu();

  // -1 means that no field is current, as when a feature's own row was clicked.
  int idx = -1;
  QTreeWidgetItem *featItem = featureItem( item );
  // Null for a layer row with several features: the entries that need one particular feature are
  // then left out.
  if ( featItem )
  {
    QAction *formAction = mActionPopup->addAction( SkerryApp::themeIcon( QStringLiteral( "/mIconEditable.png" ) ),
                                                   vlayer->isEditable() ? tr( "Edit feature form" ) : tr( "View feature form" ),
                                                   this, &SkrIdentifyResults::featureForm );
    formAction->setObjectName( QStringLiteral( "featureForm" ) );
    mActionPopup->addAction( tr( "Zoom to feature" ), this, &SkrIdentifyResults::zoomToFeature );
    mActionPopup->addAction( tr( "Copy attribute value" ), this, &SkrIdentifyResults::copyAttributeValue );
    mActionPopup->addAction( tr( "Copy feature attributes" ), this, &SkrIdentifyResults::copyFeatureAttributes );
    mActionPopup->addSeparator();

    // the value of a clicked attribute row is the action's current field
    if ( item->parent() == featItem && item->childCount() == 0 )
      idx = item->data( 0, Qt::UserRole + 1 ).toInt();
  }

  mActionPopup->addAction( tr( "Clear results" ), this, &SkrIdentifyResults::clear );
  mActionPopup->addAction( tr( "Clear highlights" ), this, &SkrIdentifyResults::clearHighlights );
  mActionPopup->addAction( tr( "Highlight all" ), this, &SkrIdentifyResults::highlightAll );
  mActionPopup->addAction( tr( "Highlight layer" ), this, qOverload<>( &SkrIdentifyResults::highlightLayer ) );
  mActionPopup->addSeparator();
  mActionPopup->addAction( tr( "Expand all" ), this, &SkrIdentifyResults::expandAll );
  mActionPopup->addAction( tr( "Collapse all" ), this, &SkrIdentifyResults::collapseAll );

  SkrAttributeAction *actions = vlayer->actions();
  if ( featItem && actions->size() > 0 )
  {
    mActionPopup->addSeparator();
    const int featIdx = featItem->data( 0, Qt::UserRole + 1 ).toInt();
    for ( int i = 0; i < actions->size(); ++i )
    {
      const SkrAction &action = actions->at( i );
      if ( !action.runable() || featIdx < 0 || featIdx >= mFeatures.size() )
        continue;
      // Uses the copy stored when the feature was identified, together with the action's index in
      // the layer's list and the clicked field.
      SkrFeatureAction *a = new SkrFeatureAction( action.name(), mFeatures[featIdx], vlayer, i, idx, this );
      a->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mAction.png" ) ) );
      mActionPopup->addAction( a );
      connect( a, &QAction::triggered, a, &SkrFeatureAction::execute );
    }
  }

  mActionPopup->popup( event->globalPos() );
}

void SkrIdentifyResults::clear()
{
  // Has to run before the rows are deleted, since the layer pointers are stored in them.
  for ( int i = 0; i < lstResults->topLevelItemCount(); ++i )
    disconnectLayer( lstResults->topLevelItem( i )->data( 0, Qt::UserRole ).value<QObject *>() );
  lstResults->clear();
  // The keys of mHighlights point to deleted rows by now; they are not followed, only the
  // highlights are deleted.
  clearHighlights();
  // rows refer to features by position: with the rows gone the features go too
  mFeatures.clear();
}

void SkrIdentifyResults::toolActivated()
{
  if ( lstResults->topLevelItemCount() > 0 )
  {
    if ( mDock )
      mDock->show();
    // The base class's show() brings back the existing results without sorting, expanding or
    // opening a form again.
    QDialog::show();
    raise();
  }
}

void SkrIdentifyResults::toolDeactivated()
{
}

void SkrIdentifyResults::itemClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( !item )
    return;
  const QString kind = item->data( 0, Qt::UserRole ).toString();
  if ( kind == QLatin1String( "edit" ) )
  {
    // featureForm() reads the current row, so the clicked one is made current before the call.
    lstResults->setCurrentItem( item );
    featureForm();
  }
  else if ( kind == QLatin1String( "action" ) )
  {
    SkrVectorLayer *vlayer = vectorLayer( item );
    QTreeWidgetItem *featItem = featureItem( item );
    if ( !vlayer || !featItem )
      return;
    const int featIdx = featItem->data( 0, Qt::UserRole + 1 ).toInt();
    if ( featIdx < 0 || featIdx >= mFeatures.size() )
      return;
    // The -1 stands for no current field: a click on an action row does not point to an attribute,
    // unlike the context menu on an attribute row.
    vlayer->actions()->doAction( item->data( 0, Qt::UserRole + 1 ).toInt(), mFeatures[featIdx], -1 );
  }
}

void SkrIdentifyResults::expandAll()
{
  lstResults->expandAll();
}

void SkrIdentifyResults::collapseAll()
{
  lstResults->collapseAll();
}

void SkrIdentifyResults::itemExpanded( QTreeWidgetItem *item )
{
  Q_UNUSED( item )
  expandColumnsToFit();
}

// Selecting a layer row marks all its features; selecting a row further down marks just the
// feature it belongs to. For raster rows the old highlights are removed and no new ones are made.
void SkrIdentifyResults::handleCurrentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous )
{
  Q_UNUSED( previous )
  if ( !current )
  {
    emit selectedFeatureChanged( nullptr, 0 );
    return;
  }

  if ( !current->parent() )
  {
    highlightLayer( current );
    return;
  }

  clearHighlights();
  highlightFeature( current );
}

// Removes the results of the sending layer, whether it is going away or has changed its CRS.
// Positions stored in the rows of other layers stay valid, because mFeatures is not shortened
// here.
void SkrIdentifyResults::layerDestroyed()
{
  QObject *theSender = sender();
  for ( int i = 0; i < lstResults->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *layItem = lstResults->topLevelItem( i );
    if ( layItem->data( 0, Qt::UserRole ).value<QObject *>() != theSender )
      continue;
    // Highlights are looked up by row address, so they go before the rows do.
    for ( int j = 0; j < layItem->childCount(); ++j )
      deleteHighlight( layItem->child( j ) );
  }

  // After a change of CRS the layer lives on and would keep calling this window without a row to
  // update.
  disconnectLayer( theSender );
  delete layerItem( theSender );

  if ( lstResults->topLevelItemCount() == 0 )
    close();
}

void SkrIdentifyResults::disconnectLayer( QObject *layer )
{
  if ( !layer )
    return;
  // When QObject::destroyed is the signal being handled, the sender is no more than a plain
  // QObject: both casts in this method give null and just the connection to destroyed is cut here.
  // Qt drops the others with the object.
  if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
  {
    disconnect( vlayer, &SkrVectorLayer::layerDeleted, this, &SkrIdentifyResults::layerDestroyed );
    disconnect( vlayer, &SkrVectorLayer::featureDeleted, this, &SkrIdentifyResults::featureDeleted );
    disconnect( vlayer, &SkrVectorLayer::attributeValueChanged, this, &SkrIdentifyResults::attributeValueChanged );
    disconnect( vlayer, &SkrVectorLayer::editingStarted, this, &SkrIdentifyResults::editingToggled );
    disconnect( vlayer, &SkrVectorLayer::editingStopped, this, &SkrIdentifyResults::editingToggled );
  }
  else
  {
    disconnect( layer, &QObject::destroyed, this, &SkrIdentifyResults::layerDestroyed );
  }
  // a later result of the layer connects again: no second delivery of the CRS change
  if ( SkrMapLayer *mapLayer = qobject_cast<SkrMapLayer *>( layer ) )
    disconnect( mapLayer, &SkrMapLayer::layerCrsChanged, this, &SkrIdentifyResults::layerDestroyed );
}

void SkrIdentifyResults::featureDeleted( SkrFeatureId fid )
{
  QTreeWidgetItem *layItem = layerItem( sender() );
  if ( !layItem )
    return;

  for ( int i = 0; i < layItem->childCount(); ++i )
  {
    QTreeWidgetItem *featItem = layItem->child( i );
    // Ids are stored as text in the row, so the comparison is made on text as well.
    if ( featItem && featItem->data( 0, Qt::UserRole ).toString() == QString::number( fid ) )
    {
      // Takes the highlight out while the row is still there. An entry left behind could match a
      // later row created at the same address, which would then count as highlighted already.
      deleteHighlight( featItem );
      delete featItem;
      break;
    }
  }

  if ( layItem->childCount() == 0 )
  {
    // The layer's last feature is gone. Disconnecting along with the row lets addLayerItem()
    // connect afresh if the layer is identified again.
    disconnectLayer( sender() );
    delete layItem;
  }

  if ( lstResults->topLevelItemCount() == 0 )
    close();
}

void SkrIdentifyResults::attributeValueChanged( SkrFeatureId fid, int idx, const QVariant &val )
{
  QTreeWidgetItem *layItem = layerItem( sender() );
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( sender() );
  if ( !layItem || !vlayer )
    return;

  for ( int i = 0; i < layItem->childCount(); ++i )
  {
    QTreeWidgetItem *featItem = layItem->child( i );
    if ( !featItem || featItem->data( 0, Qt::UserRole ).toString() != QString::number( fid ) )
      continue;

    // The feature's row repeats the display field as its title, so it has to change together with
    // the attribute row.
    if ( vlayer->pendingFields().contains( idx ) && vlayer->pendingFields()[idx].name() == vlayer->displayField() )
      featItem->setData( 1, Qt::DisplayRole, val );

    for ( int j = 0; j < featItem->childCount(); ++j )
    {
      QTreeWidgetItem *item = featItem->child( j );
      // Rows with children are groups such as "(Actions)", not attributes.
      if ( item->childCount() > 0 )
        continue;
      // A row without a stored index converts to 0 and would pass for field 0, so the index must
      // also be valid. An empty "(Derived)" row is such a case.
      if ( item->data( 0, Qt::UserRole + 1 ).toInt() == idx && item->data( 0, Qt::UserRole + 1 ).isValid() )
      {
        item->setData( 1, Qt::DisplayRole, val );
        return;
      }
    }
  }
}

// Works by depth: layers are at the top, features below them, then attributes and group rows, then
// the entries of the groups. The result is null for no row and for a layer row with no feature or
// several, so callers have to check it.
QTreeWidgetItem *SkrIdentifyResults::featureItem( QTreeWidgetItem *item )
{
  if ( !item )
    return nullptr;

  QTreeWidgetItem *featItem = nullptr;
  if ( item->parent() )
  {
    if ( item->parent()->parent() )
    {
      if ( item->parent()->parent()->parent() )
        featItem = item->parent()->parent(); // derived attribute, form entry or action
      else
        featItem = item->parent(); // attribute, "(Derived)" or "(Actions)"
    }
    else
    {
      featItem = item; // a feature
    }
  }
  else
  {
    // a layer with a single feature stands for that feature
    if ( item->childCount() > 1 )
      return nullptr;
    featItem = item->child( 0 );
  }
  return featItem;
}

// A top-level row, or null, comes back unchanged; others go up to their feature and from there to
// its parent.
QTreeWidgetItem *SkrIdentifyResults::layerItemOf( QTreeWidgetItem *item )
{
  if ( item && item->parent() )
    item = featureItem( item ) ? featureItem( item )->parent() : nullptr;
  return item;
}

// Null for raster layers too, so callers use it as the test for a vector row. It follows the
// stored pointer, which is why layerDestroyed() removes the row as soon as a layer reports its
// end.
SkrVectorLayer *SkrIdentifyResults::vectorLayer( QTreeWidgetItem *item )
{
  item = layerItemOf( item );
  if ( !item )
    return nullptr;
  return qobject_cast<SkrVectorLayer *>( item->data( 0, Qt::UserRole ).value<QObject *>() );
}

QTreeWidgetItem *SkrIdentifyResults::retrieveAttributes( QTreeWidgetItem *item, SkrAttributeMap &attributes, int &idx )
{
  QTreeWidgetItem *featItem = featureItem( item );
  if ( !featItem )
    return nullptr;

  // Stays -1 unless one of the rows visited below is the current one. If no feature was found
  // above, neither output is touched.
  idx = -1;
  attributes.clear();
  for ( int i = 0; i < featItem->childCount(); ++i )
  {
    QTreeWidgetItem *item = featItem->child( i );
    if ( item->childCount() > 0 )
      continue;
    if ( item == lstResults->currentItem() )
      idx = item->data( 0, Qt::UserRole + 1 ).toInt();
    // Takes the value as displayed in column 1, not the unformatted one stored there under
    // UserRole.
    attributes.insert( item->data( 0, Qt::UserRole + 1 ).toInt(), item->data( 1, Qt::DisplayRole ) );
  }
  return featItem;
}

void SkrIdentifyResults::featureForm()
{
  QTreeWidgetItem *item = lstResults->currentItem();
  SkrVectorLayer *vlayer = vectorLayer( item );
  QTreeWidgetItem *featItem = featureItem( item );
  if ( !vlayer || !featItem )
    return;

  const SkrFeatureId fid = featItem->data( 0, Qt::UserRole ).toLongLong();
  SkrFeature f;
  // Fetches the feature by its id instead of using the copy in mFeatures, so the form starts from
  // what the layer holds now. A feature that can no longer be fetched opens no form.
  if ( !vlayer->featureAtId( fid, f ) )
    return;

  SkrFeatureAction action( tr( "Attribute changes" ), f, vlayer, -1, -1, this );
  if ( vlayer->isEditable() )
  {
    if ( action.editFeature() && mCanvas )
      mCanvas->refresh();
  }
  else
  {
    // the form takes the highlight over and deletes it when it closes
    action.viewFeatureForm( mHighlights.take( featItem ) );
  }
}

// Adds to the highlights already shown: highlightFeature() skips rows that have one, as well as
// raster rows.
void SkrIdentifyResults::highlightAll()
{
  for ( int i = 0; i < lstResults->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *layItem = lstResults->topLevelItem( i );
    for ( int j = 0; j < layItem->childCount(); ++j )
      highlightFeature( layItem->child( j ) );
  }
}

void SkrIdentifyResults::highlightLayer()
{
  highlightLayer( lstResults->currentItem() );
}

// Accepts a row at any depth and climbs to its layer. The old highlights are cleared first, so
// afterwards just this layer's features are marked.
void SkrIdentifyResults::highlightLayer( QTreeWidgetItem *item )
{
  QTreeWidgetItem *layItem = layerItemOf( item );
  if ( !layItem )
    return;
  clearHighlights();
  for ( int i = 0; i < layItem->childCount(); ++i )
    highlightFeature( layItem->child( i ) );
}

void SkrIdentifyResults::clearHighlights()
{
  // a canvas that went first took its items with it
  if ( mScene )
    qDeleteAll( mHighlights );
  // The pointers are forgotten in either case, since those of a vanished canvas must not be used
  // again.
  mHighlights.clear();
}

void SkrIdentifyResults::deleteHighlight( QTreeWidgetItem *item )
{
  // Null if the row has no highlight, in which case the deletion below does nothing.
  SkrHighlight *highlight = mHighlights.take( item );
  if ( mScene )
    delete highlight;
}

void SkrIdentifyResults::highlightFeature( QTreeWidgetItem *item )
{
  SkrVectorLayer *vlayer = vectorLayer( item );
  QTreeWidgetItem *featItem = featureItem( item );
  // A second highlight for the same row would replace the first in mHighlights, and the first
  // would then stay on the map with nothing left to delete it.
  if ( !vlayer || !featItem || mHighlights.contains( featItem ) || !mCanvas )
    return;

  SkrFeature f;
  if ( !vlayer->featureAtId( featItem->data( 0, Qt::UserRole ).toLongLong(), f, true, false ) || !f.geometry() )
    return;

  // The highlight copies the geometry, so the local feature may go out of scope.
  SkrHighlight *h = new SkrHighlight( mCanvas, f.geometry(), vlayer );
  h->setOutlineWidth( 2 );
  h->setOutlineAndFillColor( Qt::red );
  h->show();
  mHighlights.insert( featItem, h );
}

void SkrIdentifyResults::zoomToFeature()
{
  QTreeWidgetItem *item = lstResults->currentItem();
  SkrVectorLayer *vlayer = vectorLayer( item );
  QTreeWidgetItem *featItem = featureItem( item );
  if ( !vlayer || !featItem || !mCanvas )
    return;

  SkrFeature f;
  if ( !vlayer->featureAtId( featItem->data( 0, Qt::UserRole ).toLongLong(), f, true, false ) || !f.geometry() )
    return;

  SkrRectangle rect;
  try
  {
    // Brings the box from the layer's CRS into that of the map. If this fails, the method returns
    // and the view stays as it is.
    rect = mCanvas->mapRenderer()->layerExtentToOutputExtent( vlayer, f.geometry()->boundingBox() );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Feature extent not reprojectable: %1" ).arg( e.what() ) );
    return;
  }

  if ( rect.isEmpty() )
  {
    // a point: zoom in fourfold around it
    const SkrPoint c = rect.center();
    // The centre was read beforehand because rect is overwritten here. A map 400 units wide ends
    // up 100 wide around the point.
    rect = mCanvas->extent();
    rect.scale( 0.25, &c );
  }

  mCanvas->setExtent( rect );
  mCanvas->refresh();
}

void SkrIdentifyResults::copyAttributeValue()
{
  QTreeWidgetItem *item = lstResults->currentItem();
  if ( !item )
    return;
  // Copies column 1 of the current row whatever its kind, so derived values can be copied as well.
  QApplication::clipboard()->setText( item->data( 1, Qt::DisplayRole ).toString() );
}

void SkrIdentifyResults::copyFeatureAttributes()
{
  QTreeWidgetItem *item = lstResults->currentItem();
  SkrVectorLayer *vlayer = vectorLayer( item );
  if ( !vlayer )
    return;

  int idx;
  SkrAttributeMap attributes;
  // Without a single matching feature the attributes stay empty, and the clipboard receives an
  // empty text.
  retrieveAttributes( item, attributes, idx );

  const SkrFieldMap &fields = vlayer->pendingFields();
  QString text;
  for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    if ( !fields.contains( it.key() ) )
      continue;
    // Gives one line per attribute, using the field's real name and not the display name shown in
    // the tree.
    text += QStringLiteral( "%1: %2\n" ).arg( fields[it.key()].name(), it.value().toString() );
  }
  QApplication::clipboard()->setText( text );
}

void SkrIdentifyResults::on_buttonBox_helpRequested()
{
  // The class name serves as the key of the help page.
  SkrContextHelp::run( metaObject()->className() );
}

void SkrIdentifyResults::saveWindowLocation()
{
  QSettings().setValue( QStringLiteral( "/Windows/Identify/geometry" ), saveGeometry() );
}

void SkrIdentifyResults::restoreWindowLocation()
{
  // With nothing stored yet the byte array is empty; restoreGeometry() then refuses it and the
  // window keeps its default place.
  restoreGeometry( QSettings().value( QStringLiteral( "/Windows/Identify/geometry" ) ).toByteArray() );
}
