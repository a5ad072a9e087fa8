/*
 * Edits a categorized renderer that the widget owns itself, in mRenderer. The constructor takes
 * over a copy of the given renderer or starts a new one, fills the controls from it and connects
 * the signals last. After that the slots read a control, change mRenderer, rebuild the list when
 * its symbols or rows have changed, and emit rendererChanged so that the surrounding dialog can
 * follow. Row n of the list stands for category n of the renderer; the editing slots depend on
 * this, so a change in the number or order of categories has to be followed by populateCategories.
 */
#include "skrcategorizedsymbolrendererv2widget.h"

#include <QMessageBox>

#include <algorithm>
#include <functional>
#include <memory>

#include "skrcategorizedsymbolrendererv2.h"
#include "skrshowntext.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorlayer.h"

namespace
{
  //! Order of category values: missing values first, numbers by value, texts as the locale sorts them.
  bool categorizedWidgetValueLess( const QVariant &a, const QVariant &b )
  {
    // An invalid variant and a typed null both count as missing.
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    // Two missing values give false both ways and so rank as equal, which the strict order of
    // std::sort demands. NULL against 5 gives true, 5 against NULL gives false.
    if ( aNull || bNull )
      return aNull && !bNull;
    bool okA = false;
    bool okB = false;
    const double da = a.toDouble( &okA );
    const double db = b.toDouble( &okB );
    // Numbers go by size, so 2 comes before 10. A text that merely looks like a number is left to
    // the text comparison below.
    if ( okA && okB && a.type() != QVariant::String && b.type() != QVariant::String )
      return da < db;
    return QString::localeAwareCompare( a.toString(), b.toString() ) < 0;
  }
}

SkrCategorizedSymbolRendererV2Widget::SkrCategorizedSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style,
    SkrFeatureRendererV2 *renderer, QWidget *parent )
  : SkrRendererV2Widget( layer, style, parent )
{
  setupUi( this );

  // A null result means there is no categorized renderer to copy, and a new one is built instead.
  mRenderer.reset( copyOfClass<SkrCategorizedSymbolRendererV2>( renderer ) );
  if ( !mRenderer )
  {
    mRenderer.reset( new SkrCategorizedSymbolRendererV2() );
    if ( renderer )
    {
      // These two settings belong to the renderer base class, so they can be carried over when the
      // layer was drawn by another kind of renderer.
      mRenderer->setRotationField( renderer->rotationField() );
      mRenderer->setUsingSymbolLevels( renderer->usingSymbolLevels() );
    }
  }
  // The source symbol has to be in place before the preview icon and the symbol type are taken
  // from it further down.
  if ( !mRenderer->sourceSymbol() )
    mRenderer->setSourceSymbol( symbolFromRenderer( renderer ) );

  // columns
  if ( mLayer )
  {
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( const SkrField &f : fields )
      cboCategorizedColumn->addItem( f.name() );
  }
  // An attribute that is not among the layer's fields gets an entry of its own. Without it
  // findText would give -1 below and the combo would show no column at all.
  if ( !mRenderer->classAttribute().isEmpty() && cboCategorizedColumn->findText( mRenderer->classAttribute() ) < 0 )
    cboCategorizedColumn->addItem( mRenderer->classAttribute() );
  // A renderer without an attribute takes the column the combo shows at this point, so the two
  // agree from the start.
  if ( mRenderer->classAttribute().isEmpty() )
    mRenderer->setClassAttribute( cboCategorizedColumn->currentText() );
  else
    cboCategorizedColumn->setCurrentIndex( cboCategorizedColumn->findText( mRenderer->classAttribute() ) );

  // populate has to come first: it gives the combo the style, and setSourceColorRamp lists the
  // ramps again from that stored style.
  cboCategorizedColorRamp->populate( mStyle );
  if ( mRenderer->sourceColorRamp() )
    cboCategorizedColorRamp->setSourceColorRamp( mRenderer->sourceColorRamp() );

  viewCategories->setHeaderLabels( QStringList() << tr( "Symbol" ) << tr( "Value" ) << tr( "Label" ) );
  populateCategories();
  updateSymbolIcon();

  fillNumericFieldCombo( cboRotationField, mRenderer->rotationField() );
  fillNumericFieldCombo( cboSizeScaleField, mRenderer->sizeScaleField() );
  const SkrSymbolV2::SymbolType kind = mRenderer->sourceSymbol()->type();
  // Rotation applies to markers alone; size scaling is offered for markers and lines, but not for
  // fills.
  cboRotationField->setEnabled( kind == SkrSymbolV2::Marker );
  cboSizeScaleField->setEnabled( kind != SkrSymbolV2::Fill );

  // Connected after everything is filled, otherwise setting the combos above would run the slots
  // and report changes the user never made.
  connect( cboCategorizedColumn, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrCategorizedSymbolRendererV2Widget::categoryColumnChanged );
  connect( cboCategorizedColorRamp, &SkrColorRampComboBox::colorRampChanged, this, &SkrCategorizedSymbolRendererV2Widget::colorRampChanged );
  connect( btnChangeCategorizedSymbol, &QPushButton::clicked, this, &SkrCategorizedSymbolRendererV2Widget::changeCategorizedSymbol );
  connect( btnAddCategories, &QPushButton::clicked, this, &SkrCategorizedSymbolRendererV2Widget::addCategories );
  connect( btnAddCategory, &QPushButton::clicked, this, &SkrCategorizedSymbolRendererV2Widget::addCategory );
  connect( btnDeleteCategory, &QPushButton::clicked, this, &SkrCategorizedSymbolRendererV2Widget::deleteCategories );
  connect( btnDeleteAllCategories, &QPushButton::clicked, this, &SkrCategorizedSymbolRendererV2Widget::deleteAllCategories );
  connect( viewCategories, &QTreeWidget::itemChanged, this, &SkrCategorizedSymbolRendererV2Widget::categoryItemChanged );
  connect( viewCategories, &QTreeWidget::itemDoubleClicked, this, &SkrCategorizedSymbolRendererV2Widget::categoryItemDoubleClicked );
  connect( cboRotationField, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrCategorizedSymbolRendererV2Widget::rotationFieldChanged );
  connect( cboSizeScaleField, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrCategorizedSymbolRendererV2Widget::sizeScaleFieldChanged );
}

SkrCategorizedSymbolRendererV2Widget::~SkrCategorizedSymbolRendererV2Widget() = default;

SkrRendererV2Widget *SkrCategorizedSymbolRendererV2Widget::create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer )
{
  return new SkrCategorizedSymbolRendererV2Widget( layer, style, renderer );
}

// The widget keeps ownership; the pointer is valid no longer than the widget.
SkrFeatureRendererV2 *SkrCategorizedSymbolRendererV2Widget::renderer()
{
  return mRenderer.get();
}

void SkrCategorizedSymbolRendererV2Widget::updateSymbolIcon()
{
  if ( mRenderer->sourceSymbol() )
    btnChangeCategorizedSymbol->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mRenderer->sourceSymbol(), btnChangeCategorizedSymbol->iconSize() ) );
}

void SkrCategorizedSymbolRendererV2Widget::populateCategories()
{
  // Setting texts and flags on an item already in the view emits itemChanged. Unblocked, that
  // would run categoryItemChanged for each new row, write the displayed text back into the
  // renderer and emit rendererChanged many times over.
  const QSignalBlocker blocker( viewCategories );
  viewCategories->clear();
  const SkrCategoryList &categories = mRenderer->categories();
  for ( const SkrRendererCategoryV2 &cat : categories )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( viewCategories );
    if ( cat.symbol() )
      item->setIcon( 0, SkrSymbolLayerV2Utils::symbolPreviewIcon( cat.symbol(), viewCategories->iconSize() ) );
    item->setText( 1, cat.value().toString() );
    item->setText( 2, cat.label() );
    item->setFlags( item->flags() | Qt::ItemIsEditable );
  }
  viewCategories->resizeColumnToContents( 0 );
}

// The new categories are complete before the old ones are dropped, so an unknown column leaves the
// renderer as it was. Labels, symbols and categories edited by hand do not survive the
// replacement.
void SkrCategorizedSymbolRendererV2Widget::addCategories()
{
  const QString attr = cboCategorizedColumn->currentText();
  // -1 covers both a missing layer and a column that the constructor added just because the
  // renderer named it.
  const int idx = mLayer ? mLayer->fieldNameIndex( attr ) : -1;
  if ( idx < 0 )
  {
    SkrShownText::information( this, tr( "Classify" ), tr( "The layer has no column \"%1\"." ).arg( attr ) );
    return;
  }
  QList<QVariant> values;
  mLayer->uniqueValues( idx, values );
  // The sorted order becomes the order of the categories, for example NULL, 2, 10 for a numeric
  // column.
  std::sort( values.begin(), values.end(), categorizedWidgetValueLess );

  // The combo hands out a copy owned by this method. It is lent to createCategories first and
  // given to the renderer at the end, so release must stay after the last use of ramp.
  std::unique_ptr<SkrVectorColorRampV2> ramp( cboCategorizedColorRamp->currentColorRamp() );
  const SkrCategoryList categories = SkrCategorizedSymbolRendererV2::createCategories( values, mRenderer->sourceSymbol(), ramp.get() );
  mRenderer->deleteAllCategories();
  for ( const SkrRendererCategoryV2 &cat : categories )
    mRenderer->addCategory( cat );
  mRenderer->setClassAttribute( attr );
  mRenderer->setSourceColorRamp( ramp.release() );
  populateCategories();
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::addCategory()
{
  // The category needs a symbol of its own, hence the clone; the renderer goes on using the source
  // symbol itself.
  SkrSymbolV2 *symbol = mRenderer->sourceSymbol() ? mRenderer->sourceSymbol()->clone() : symbolFromRenderer( nullptr );
  // Value and label start as null strings. The user fills them in the list, and
  // categoryItemChanged stores them.
  mRenderer->addCategory( SkrRendererCategoryV2( QString(), symbol, QString() ) );
  populateCategories();
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::deleteCategories()
{
  QList<int> rows;
  const QList<QTreeWidgetItem *> selected = viewCategories->selectedItems();
  for ( QTreeWidgetItem *item : selected )
  {
    const int row = viewCategories->indexOfTopLevelItem( item );
    if ( row >= 0 && !rows.contains( row ) )
      rows << row;
  }
  if ( rows.isEmpty() )
    return;
  // Deleting from the highest row down keeps the remaining row numbers valid. With rows 1 and 3
  // selected, deleting 1 first would move the old row 3 to 2, and the second call would hit the
  // wrong category.
  std::sort( rows.begin(), rows.end(), std::greater<int>() );
  for ( int row : qAsConst( rows ) )
    mRenderer->deleteCategory( row );
  populateCategories();
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::deleteAllCategories()
{
  mRenderer->deleteAllCategories();
  populateCategories();
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::changeCategorizedSymbol()
{
  // Null means the user gave up the edit, and nothing is changed.
  SkrSymbolV2 *edited = editSymbolCopy( mRenderer->sourceSymbol() );
  if ( !edited )
    return;
  // The renderer owns the edited symbol from here on, so each category below gets a separate
  // clone.
  mRenderer->setSourceSymbol( edited );
  // every category takes the new symbol in its own colour
  for ( int i = 0; i < mRenderer->categories().size(); ++i )
  {
    // The colour has to be read through old before updateCategorySymbol replaces the symbol it
    // points to.
    const SkrSymbolV2 *old = mRenderer->categories().at( i ).symbol();
    SkrSymbolV2 *s = edited->clone();
    if ( old )
      s->setColor( old->color() );
    mRenderer->updateCategorySymbol( i, s );
  }
  updateSymbolIcon();
  populateCategories();
  emit rendererChanged();
}

// Only the attribute changes here. The categories keep the values of the former column until
// addCategories builds new ones.
void SkrCategorizedSymbolRendererV2Widget::categoryColumnChanged()
{
  mRenderer->setClassAttribute( cboCategorizedColumn->currentText() );
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::colorRampChanged()
{
  std::unique_ptr<SkrVectorColorRampV2> ramp( cboCategorizedColorRamp->currentColorRamp() );
  // Without a ramp the categories keep their colours and the renderer keeps the ramp it had.
  if ( !ramp )
    return;
  const int n = mRenderer->categories().size();
  for ( int i = 0; i < n; ++i )
  {
    const SkrSymbolV2 *old = mRenderer->categories().at( i ).symbol();
    if ( !old )
      continue;
    SkrSymbolV2 *s = old->clone();
    // Spreads the categories evenly from 0 to 1 on the ramp: five of them get 0, 0.25, 0.5, 0.75
    // and 1. The cast avoids integer division, and a single category takes 0 because n - 1 would
    // be zero.
    s->setColor( ramp->color( n > 1 ? static_cast<double>( i ) / ( n - 1 ) : 0 ) );
    mRenderer->updateCategorySymbol( i, s );
  }
  mRenderer->setSourceColorRamp( ramp.release() );
  populateCategories();
  emit rendererChanged();
}

// The list already shows the typed text, so it is not rebuilt; that would also delete the item
// being edited.
void SkrCategorizedSymbolRendererV2Widget::categoryItemChanged( QTreeWidgetItem *item, int column )
{
  const int row = viewCategories->indexOfTopLevelItem( item );
  if ( row < 0 )
    return;
  if ( column == 1 )
    mRenderer->updateCategoryValue( row, item->text( 1 ) );
  else if ( column == 2 )
    mRenderer->updateCategoryLabel( row, item->text( 2 ) );
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::categoryItemDoubleClicked( QTreeWidgetItem *item, int column )
{
  const int row = viewCategories->indexOfTopLevelItem( item );
  // Double clicks outside the symbol column are ignored here, as value and label are edited as
  // text in the row.
  if ( column != 0 || row < 0 || row >= mRenderer->categories().size() )
    return;
  SkrSymbolV2 *edited = editSymbolCopy( mRenderer->categories().at( row ).symbol() );
  if ( !edited )
    return;
  mRenderer->updateCategorySymbol( row, edited );
  // This deletes every item of the list, including the one passed in, so item must not be used
  // afterwards.
  populateCategories();
  emit rendererChanged();
}

// The text shown in the combo is stored as the field name, so its entries have to be plain field
// names.
void SkrCategorizedSymbolRendererV2Widget::rotationFieldChanged()
{
  mRenderer->setRotationField( cboRotationField->currentText() );
  emit rendererChanged();
}

void SkrCategorizedSymbolRendererV2Widget::sizeScaleFieldChanged()
{
  mRenderer->setSizeScaleField( cboSizeScaleField->currentText() );
  emit rendererChanged();
}
