/*
 * Shows the rules of its own renderer as a tree and edits them through a modal dialog. Items hold
 * only the address of their rule, so refreshTree() rebuilds the tree after each change and carries
 * the selection across by comparing addresses. Adding, editing and removing change the rules
 * first, then refresh the tree, then emit rendererChanged().
 */
#include "skrrulebasedrendererv2widget.h"

#include <QHeaderView>

#include "skrrendererrulepropsdialog.h"
#include "skrshowntext.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"

typedef SkrRuleBasedRendererV2::Rule SkrRendererRule;

SkrRuleBasedRendererV2Widget::SkrRuleBasedRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer,
    QWidget *parent )
  : SkrRendererV2Widget( layer, style, parent )
{
  setupUi( this );
  // Null for a renderer of another class or for none at all; the branch below then builds a new
  // one.
  mRenderer.reset( copyOfClass<SkrRuleBasedRendererV2>( renderer ) );
  if ( !mRenderer )
  {
    // Start from one rule with the old renderer's symbol, drawing every feature.
    mRenderer.reset( new SkrRuleBasedRendererV2( symbolFromRenderer( renderer ) ) );
    // The new renderer is built from a symbol alone, so the symbol level flag is carried over
    // separately.
    if ( renderer )
      mRenderer->setUsingSymbolLevels( renderer->usingSymbolLevels() );
  }
  viewRules->header()->setSectionResizeMode( QHeaderView::Interactive );
  connect( viewRules, &QTreeWidget::itemSelectionChanged, this, &SkrRuleBasedRendererV2Widget::updateButtons );
  refreshTree();
}

SkrRuleBasedRendererV2Widget::~SkrRuleBasedRendererV2Widget() = default;

SkrRendererV2Widget *SkrRuleBasedRendererV2Widget::create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer )
{
  return new SkrRuleBasedRendererV2Widget( layer, style, renderer );
}

SkrFeatureRendererV2 *SkrRuleBasedRendererV2Widget::renderer()
{
  return mRenderer.get();
}

void SkrRuleBasedRendererV2Widget::refreshTree()
{
  // Read before clear(), which deletes the items that hold the selection.
  SkrRendererRule *current = currentRule();
  viewRules->clear();
  for ( SkrRendererRule *rule : mRenderer->rootRule()->children() )
    addRuleItems( nullptr, rule );
  viewRules->expandAll();
  for ( int i = 0; i < viewRules->columnCount(); ++i )
    viewRules->resizeColumnToContents( i );
  // An edited rule keeps its address and is found again in the new items.
  setCurrentRule( current );
  updateButtons();
}

void SkrRuleBasedRendererV2Widget::addRuleItems( QTreeWidgetItem *parentItem, SkrRendererRule *rule )
{
  QTreeWidgetItem *item = parentItem ? new QTreeWidgetItem( parentItem ) : new QTreeWidgetItem( viewRules );
  // The item doesn't keep the rule alive: once a rule is deleted, the address stored here must not
  // be followed.
  item->setData( 0, Qt::UserRole, QVariant::fromValue<quintptr>( reinterpret_cast<quintptr>( rule ) ) );
  item->setText( 0, rule->label() );
  if ( rule->symbol() )
    item->setIcon( 0, SkrSymbolLayerV2Utils::symbolPreviewIcon( rule->symbol(), viewRules->iconSize() ) );
  item->setText( 1, rule->isElse() ? tr( "(else)" ) : rule->filterExpression() );
  // A limit of 0 is shown as an empty cell, 5000 as "5000".
  item->setText( 2, rule->scaleMinDenom() ? QString::number( rule->scaleMinDenom() ) : QString() );
  item->setText( 3, rule->scaleMaxDenom() ? QString::number( rule->scaleMaxDenom() ) : QString() );
  item->setToolTip( 0, SkrShownText::toolTip( rule->description() ) );
  // The recursion puts each child under its parent's item, in the order of children().
  for ( SkrRendererRule *child : rule->children() )
    addRuleItems( item, child );
}

SkrRendererRule *SkrRuleBasedRendererV2Widget::currentRule() const
{
  const QList<QTreeWidgetItem *> selected = viewRules->selectedItems();
  if ( selected.isEmpty() )
    return nullptr;
  return reinterpret_cast<SkrRendererRule *>( selected.first()->data( 0, Qt::UserRole ).value<quintptr>() );
}

// Only addresses are compared, so the rule passed in is not dereferenced; null or a rule that
// isn't in the tree leaves nothing selected.
void SkrRuleBasedRendererV2Widget::setCurrentRule( SkrRendererRule *rule )
{
  viewRules->clearSelection();
  if ( !rule )
    return;
  for ( QTreeWidgetItemIterator it( viewRules ); *it; ++it )
  {
    if ( reinterpret_cast<SkrRendererRule *>( ( *it )->data( 0, Qt::UserRole ).value<quintptr>() ) == rule )
    {
      viewRules->setCurrentItem( *it );
      ( *it )->setSelected( true );
      return;
    }
  }
}

void SkrRuleBasedRendererV2Widget::updateButtons()
{
  const bool selected = currentRule() != nullptr;
  btnAddChildRule->setEnabled( selected );
  btnEditRule->setEnabled( selected );
  btnRemoveRule->setEnabled( selected );
}

// The dialog writes into the rule itself on OK, so true means that the rule has already been
// updated.
bool SkrRuleBasedRendererV2Widget::editRule( SkrRendererRule *rule )
{
  SkrRendererRulePropsDialog dlg( rule, mLayer, mStyle, this );
  return dlg.exec() == QDialog::Accepted;
}

void SkrRuleBasedRendererV2Widget::addRule( SkrRendererRule *parent )
{
  // The new rule stays outside the renderer until OK, so Cancel just frees it. With no renderer to
  // search, its symbol is a default one.
  std::unique_ptr<SkrRendererRule> rule( new SkrRendererRule( symbolFromRenderer( nullptr ) ) );
  if ( !editRule( rule.get() ) )
    return;
  // Kept because release() empties the unique_ptr, and the rule is needed again to select it.
  SkrRendererRule *added = rule.get();
  parent->appendChild( rule.release() );
  refreshTree();
  setCurrentRule( added );
  emit rendererChanged();
}

void SkrRuleBasedRendererV2Widget::on_btnAddRule_clicked()
{
  // The root has no item of its own; its children are the top level of the tree.
  addRule( mRenderer->rootRule() );
}

void SkrRuleBasedRendererV2Widget::on_btnAddChildRule_clicked()
{
  if ( SkrRendererRule *rule = currentRule() )
    addRule( rule );
}

void SkrRuleBasedRendererV2Widget::on_btnEditRule_clicked()
{
  SkrRendererRule *rule = currentRule();
  if ( rule && editRule( rule ) )
  {
    refreshTree();
    emit rendererChanged();
  }
}

void SkrRuleBasedRendererV2Widget::on_btnRemoveRule_clicked()
{
  SkrRendererRule *rule = currentRule();
  // A rule without a parent has nothing to be removed from.
  if ( !rule || !rule->parent() )
    return;
  SkrRendererRule *parent = rule->parent();
  parent->removeChild( rule );
  // With the selection left in place, refreshTree() would read the removed rule's address and look
  // for it again.
  viewRules->clearSelection();
  refreshTree();
  emit rendererChanged();
}

void SkrRuleBasedRendererV2Widget::on_viewRules_itemDoubleClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( !item )
    return;
  // The edit slot works on the selection, so the clicked item's rule must be selected first.
  setCurrentRule( reinterpret_cast<SkrRendererRule *>( item->data( 0, Qt::UserRole ).value<quintptr>() ) );
  on_btnEditRule_clicked();
}
