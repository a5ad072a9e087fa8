/*
 * Edits a graduated renderer that the widget owns in mRenderer, with one list row per range in the
 * same order. The constructor copies or creates the renderer, fills the controls and then connects
 * them. classifyGraduated computes new ranges from the column, while the other slots change single
 * ranges or settings; they end by emitting rendererChanged. Classifying, and adding the first
 * class, put a different object into mRenderer, so settings have to be carried over there by hand.
 * Once bounds are edited or classes added or deleted manually, the mode becomes Custom.
 */
#include "skrgraduatedsymbolrendererv2widget.h"

#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>

#include "skrgraduatedsymbolrendererv2.h"
#include "skrshowntext.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorlayer.h"

SkrGraduatedSymbolRendererV2Widget::SkrGraduatedSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style,
    SkrFeatureRendererV2 *renderer, QWidget *parent )
  : SkrRendererV2Widget( layer, style, parent )
{
  setupUi( this );

  // Null means there is no graduated renderer to copy; a new one is then set up below.
  mRenderer.reset( copyOfClass<SkrGraduatedSymbolRendererV2>( renderer ) );
  if ( !mRenderer )
  {
    mRenderer.reset( new SkrGraduatedSymbolRendererV2() );
    if ( renderer )
    {
      // Available on the renderer base class, so these settings outlast a change from another kind
      // of renderer.
      mRenderer->setRotationField( renderer->rotationField() );
      mRenderer->setUsingSymbolLevels( renderer->usingSymbolLevels() );
    }
  }
  // Later code uses the source symbol without testing it, for its type, for clone and for
  // classifying, so it must be set here.
  if ( !mRenderer->sourceSymbol() )
    mRenderer->setSourceSymbol( symbolFromRenderer( renderer ) );

  // numeric columns only
  if ( mLayer )
  {
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( const SkrField &f : fields )
    {
      if ( f.type() == QVariant::Int || f.type() == QVariant::LongLong || f.type() == QVariant::Double
           || f.type() == QVariant::UInt || f.type() == QVariant::ULongLong )
        cboGraduatedColumn->addItem( f.name() );
    }
  }
  // Keeps an attribute that is not listed, such as a column that is not numeric, visible in the
  // combo. Otherwise findText would give -1 below and no column would be selected.
  if ( !mRenderer->classAttribute().isEmpty() && cboGraduatedColumn->findText( mRenderer->classAttribute() ) < 0 )
    cboGraduatedColumn->addItem( mRenderer->classAttribute() );
  if ( mRenderer->classAttribute().isEmpty() )
    mRenderer->setClassAttribute( cboGraduatedColumn->currentText() );
  else
    cboGraduatedColumn->setCurrentIndex( cboGraduatedColumn->findText( mRenderer->classAttribute() ) );

  // Mode and combo index are converted into each other by a plain cast, here and in
  // classifyGraduated, so the combo's entries must follow the order of the enum. Custom is not
  // offered there, and the combo then keeps its initial entry.
  if ( mRenderer->mode() != SkrGraduatedSymbolRendererV2::Custom )
    cboGraduatedMode->setCurrentIndex( static_cast<int>( mRenderer->mode() ) );
  // Classifying again then starts from the present number of classes; without ranges the form's
  // own default stays.
  if ( !mRenderer->ranges().isEmpty() )
    spinGraduatedClasses->setValue( mRenderer->ranges().size() );

  // The style must be known to the combo before the source ramp is set, because setting it
  // rebuilds the list from the stored style.
  cboGraduatedColorRamp->populate( mStyle );
  if ( mRenderer->sourceColorRamp() )
    cboGraduatedColorRamp->setSourceColorRamp( mRenderer->sourceColorRamp() );

  viewGraduated->setHeaderLabels( QStringList() << tr( "Symbol" ) << tr( "Range" ) << tr( "Label" ) );
  populateRanges();
  updateSymbolIcon();

  fillNumericFieldCombo( cboRotationField, mRenderer->rotationField() );
  fillNumericFieldCombo( cboSizeScaleField, mRenderer->sizeScaleField() );
  const SkrSymbolV2::SymbolType kind = mRenderer->sourceSymbol()->type();
  cboRotationField->setEnabled( kind == SkrSymbolV2::Marker );
  cboSizeScaleField->setEnabled( kind != SkrSymbolV2::Fill );

  // Last on purpose: the setup above changes combos and list items, and the slots would take that
  // for edits by the user.
  connect( cboGraduatedColumn, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrGraduatedSymbolRendererV2Widget::graduatedColumnChanged );
  connect( cboGraduatedColorRamp, &SkrColorRampComboBox::colorRampChanged, this, &SkrGraduatedSymbolRendererV2Widget::colorRampChanged );
  connect( btnChangeGraduatedSymbol, &QPushButton::clicked, this, &SkrGraduatedSymbolRendererV2Widget::changeGraduatedSymbol );
  connect( btnGraduatedClassify, &QPushButton::clicked, this, &SkrGraduatedSymbolRendererV2Widget::classifyGraduated );
  connect( btnGraduatedAdd, &QPushButton::clicked, this, &SkrGraduatedSymbolRendererV2Widget::addClass );
  connect( btnGraduatedDelete, &QPushButton::clicked, this, &SkrGraduatedSymbolRendererV2Widget::deleteClasses );
  connect( viewGraduated, &QTreeWidget::itemChanged, this, &SkrGraduatedSymbolRendererV2Widget::rangeItemChanged );
  connect( viewGraduated, &QTreeWidget::itemDoubleClicked, this, &SkrGraduatedSymbolRendererV2Widget::rangeItemDoubleClicked );
  connect( cboRotationField, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrGraduatedSymbolRendererV2Widget::rotationFieldChanged );
  connect( cboSizeScaleField, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrGraduatedSymbolRendererV2Widget::sizeScaleFieldChanged );
}

SkrGraduatedSymbolRendererV2Widget::~SkrGraduatedSymbolRendererV2Widget() = default;

SkrRendererV2Widget *SkrGraduatedSymbolRendererV2Widget::create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer )
{
  return new SkrGraduatedSymbolRendererV2Widget( layer, style, renderer );
}

// Ask for the pointer again after a change: classifyGraduated and addClass can replace the object,
// which deletes the one returned earlier.
SkrFeatureRendererV2 *SkrGraduatedSymbolRendererV2Widget::renderer()
{
  return mRenderer.get();
}

// rangeItemChanged reads this format back, so the hyphen with spaces around it and the C-locale
// numbers have to match its pattern. Ten significant digits are shown: 0.5 and 1234567.891 give
// "0.5 - 1234567.891".
QString SkrGraduatedSymbolRendererV2Widget::rangeText( double lower, double upper )
{
  return QStringLiteral( "%1 - %2" ).arg( QString::number( lower, 'g', 10 ), QString::number( upper, 'g', 10 ) );
}

void SkrGraduatedSymbolRendererV2Widget::updateSymbolIcon()
{
  if ( mRenderer->sourceSymbol() )
    btnChangeGraduatedSymbol->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mRenderer->sourceSymbol(), btnChangeGraduatedSymbol->iconSize() ) );
}

void SkrGraduatedSymbolRendererV2Widget::populateRanges()
{
  // New texts would otherwise reach rangeItemChanged, which parses them and switches the mode to
  // Custom.
  const QSignalBlocker blocker( viewGraduated );
  viewGraduated->clear();
  const SkrRangeList &ranges = mRenderer->ranges();
  for ( const SkrRendererRangeV2 &range : ranges )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( viewGraduated );
    if ( range.symbol() )
      item->setIcon( 0, SkrSymbolLayerV2Utils::symbolPreviewIcon( range.symbol(), viewGraduated->iconSize() ) );
    item->setText( 1, rangeText( range.lowerValue(), range.upperValue() ) );
    item->setText( 2, range.label() );
    item->setFlags( item->flags() | Qt::ItemIsEditable );
  }
  viewGraduated->resizeColumnToContents( 0 );
}

// Works on a separate renderer and swaps it in at the end, so both early returns leave the present
// ranges untouched.
void SkrGraduatedSymbolRendererV2Widget::classifyGraduated()
{
  const QString attr = cboGraduatedColumn->currentText();
  if ( !mLayer || mLayer->fieldNameIndex( attr ) < 0 )
  {
    SkrShownText::information( this, tr( "Classify" ), tr( "The layer has no numeric column \"%1\"." ).arg( attr ) );
    return;
  }
  const int modeIndex = cboGraduatedMode->currentIndex();
  // An index outside the known modes, such as -1 when nothing is chosen, falls back to
  // EqualInterval. Custom is never passed on, as it names no way to compute bounds.
  const SkrGraduatedSymbolRendererV2::Mode mode = modeIndex >= 0 && modeIndex <= SkrGraduatedSymbolRendererV2::Pretty
      ? static_cast<SkrGraduatedSymbolRendererV2::Mode>( modeIndex ) : SkrGraduatedSymbolRendererV2::EqualInterval;
  std::unique_ptr<SkrVectorColorRampV2> ramp( cboGraduatedColorRamp->currentColorRamp() );
  std::unique_ptr<SkrGraduatedSymbolRendererV2> classified( SkrGraduatedSymbolRendererV2::createRenderer(
        mLayer, attr, spinGraduatedClasses->value(), mode, mRenderer->sourceSymbol(), ramp.get() ) );
  // Covers both a failed classification and one without a result.
  if ( !classified || classified->ranges().isEmpty() )
  {
    SkrShownText::information( this, tr( "Classify" ), tr( "The column \"%1\" holds no numbers to classify." ).arg( attr ) );
    return;
  }
  // keep what the classification does not decide
  classified->setRotationField( mRenderer->rotationField() );
  classified->setSizeScaleField( mRenderer->sizeScaleField() );
  classified->setUsingSymbolLevels( mRenderer->usingSymbolLevels() );
  // A clone, because the old renderer still owns its symbol and is destroyed by the move below.
  classified->setSourceSymbol( mRenderer->sourceSymbol()->clone() );
  // createRenderer has finished with the ramp by now, so ownership can go to the new renderer;
  // null is passed when no ramp was chosen.
  classified->setSourceColorRamp( ramp.release() );
  classified->setMode( mode );
  // Deletes the old renderer. Everything needed from it must have been copied before this point.
  mRenderer = std::move( classified );
  populateRanges();
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::addClass()
{
  // Without any range a new renderer is built around a single one from 0 to 0. Its settings are
  // copied one by one as in classifyGraduated, so a further setting to be kept has to be added in
  // both places.
  if ( mRenderer->ranges().isEmpty() )
  {
    SkrSymbolV2 *symbol = mRenderer->sourceSymbol()->clone();
    SkrRangeList ranges;
    // The label equals what rangeText gives for 0 and 0.
    ranges << SkrRendererRangeV2( 0, 0, symbol, QStringLiteral( "0 - 0" ) );
    std::unique_ptr<SkrGraduatedSymbolRendererV2> r( new SkrGraduatedSymbolRendererV2( mRenderer->classAttribute(), ranges ) );
    r->setRotationField( mRenderer->rotationField() );
    r->setSizeScaleField( mRenderer->sizeScaleField() );
    r->setUsingSymbolLevels( mRenderer->usingSymbolLevels() );
    r->setSourceSymbol( mRenderer->sourceSymbol()->clone() );
    if ( mRenderer->sourceColorRamp() )
      r->setSourceColorRamp( mRenderer->sourceColorRamp()->clone() );
    mRenderer = std::move( r );
  }
  else
    mRenderer->addClass( mRenderer->sourceSymbol() );
  // The ranges no longer follow from a classification mode.
  mRenderer->setMode( SkrGraduatedSymbolRendererV2::Custom );
  populateRanges();
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::deleteClasses()
{
  QList<int> rows;
  const QList<QTreeWidgetItem *> selected = viewGraduated->selectedItems();
  for ( QTreeWidgetItem *item : selected )
  {
    const int row = viewGraduated->indexOfTopLevelItem( item );
    if ( row >= 0 && !rows.contains( row ) )
      rows << row;
  }
  if ( rows.isEmpty() )
    return;
  // Highest row first, so that a deletion does not shift rows still to be deleted: for rows 0 and
  // 2 the order is 2, then 0.
  std::sort( rows.begin(), rows.end(), std::greater<int>() );
  for ( int row : qAsConst( rows ) )
    mRenderer->deleteClass( row );
  mRenderer->setMode( SkrGraduatedSymbolRendererV2::Custom );
  populateRanges();
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::changeGraduatedSymbol()
{
  SkrSymbolV2 *edited = editSymbolCopy( mRenderer->sourceSymbol() );
  if ( !edited )
    return;
  // The renderer owns edited from here; the ranges get clones of it, so that their colours can
  // differ.
  mRenderer->setSourceSymbol( edited );
  for ( int i = 0; i < mRenderer->ranges().size(); ++i )
  {
    // old is valid only until updateRangeSymbol replaces the symbol, so the colour is taken first.
    const SkrSymbolV2 *old = mRenderer->ranges().at( i ).symbol();
    SkrSymbolV2 *s = edited->clone();
    if ( old )
      s->setColor( old->color() );
    mRenderer->updateRangeSymbol( i, s );
  }
  updateSymbolIcon();
  populateRanges();
  emit rendererChanged();
}

// The ranges stay as they are, with the bounds of the former column, until the user classifies
// again.
void SkrGraduatedSymbolRendererV2Widget::graduatedColumnChanged()
{
  mRenderer->setClassAttribute( cboGraduatedColumn->currentText() );
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::colorRampChanged()
{
  std::unique_ptr<SkrVectorColorRampV2> ramp( cboGraduatedColorRamp->currentColorRamp() );
  // No ramp chosen: colours and stored ramp stay as they are.
  if ( !ramp )
    return;
  const int n = mRenderer->ranges().size();
  for ( int i = 0; i < n; ++i )
  {
    const SkrSymbolV2 *old = mRenderer->ranges().at( i ).symbol();
    if ( !old )
      continue;
    SkrSymbolV2 *s = old->clone();
    // Positions run evenly from 0 to 1: three ranges get 0, 0.5 and 1. A single range takes 0,
    // which avoids dividing by n - 1 = 0.
    s->setColor( ramp->color( n > 1 ? static_cast<double>( i ) / ( n - 1 ) : 0 ) );
    mRenderer->updateRangeSymbol( i, s );
  }
  mRenderer->setSourceColorRamp( ramp.release() );
  populateRanges();
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::rangeItemChanged( QTreeWidgetItem *item, int column )
{
  const int row = viewGraduated->indexOfTopLevelItem( item );
  if ( row < 0 || row >= mRenderer->ranges().size() )
    return;
  if ( column == 1 )
  {
    // "lower - upper"; anything else puts the range back as it was
    static const QRegularExpression re( QStringLiteral( "^\\s*([-+]?[0-9.eE+-]+)\\s+-\\s+([-+]?[0-9.eE+-]+)\\s*$" ) );
    // The hyphen between the bounds needs blanks on both sides, which sets it apart from a minus
    // sign: "-5 - -2" gives -5 and -2, while "1-2" does not match.
    const QRegularExpressionMatch m = re.match( item->text( 1 ) );
    bool okLower = false;
    bool okUpper = false;
    const double lower = m.hasMatch() ? m.captured( 1 ).toDouble( &okLower ) : 0;
    const double upper = m.hasMatch() ? m.captured( 2 ).toDouble( &okUpper ) : 0;
    if ( okLower && okUpper && lower <= upper )
    {
      mRenderer->updateRangeLowerValue( row, lower );
      mRenderer->updateRangeUpperValue( row, upper );
      mRenderer->setMode( SkrGraduatedSymbolRendererV2::Custom );
    }
    const SkrRendererRangeV2 &range = mRenderer->ranges().at( row );
    // Writing the text back would otherwise call this slot again from within itself. The text is
    // rewritten after accepted input too, so "1.50 - 2" becomes "1.5 - 2".
    const QSignalBlocker blocker( viewGraduated );
    item->setText( 1, rangeText( range.lowerValue(), range.upperValue() ) );
  }
  else if ( column == 2 )
    mRenderer->updateRangeLabel( row, item->text( 2 ) );
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::rangeItemDoubleClicked( QTreeWidgetItem *item, int column )
{
  const int row = viewGraduated->indexOfTopLevelItem( item );
  if ( column != 0 || row < 0 || row >= mRenderer->ranges().size() )
    return;
  // The dialog edits a copy, so a cancelled edit leaves the range's symbol alone.
  SkrSymbolV2 *edited = editSymbolCopy( mRenderer->ranges().at( row ).symbol() );
  if ( !edited )
    return;
  mRenderer->updateRangeSymbol( row, edited );
  // item is deleted along with the other rows here and must not be touched afterwards.
  populateRanges();
  emit rendererChanged();
}

void SkrGraduatedSymbolRendererV2Widget::rotationFieldChanged()
{
  mRenderer->setRotationField( cboRotationField->currentText() );
  emit rendererChanged();
}

// Like rotationFieldChanged, this changes a setting that no list row shows, so the ranges are not
// listed again.
void SkrGraduatedSymbolRendererV2Widget::sizeScaleFieldChanged()
{
  mRenderer->setSizeScaleField( cboSizeScaleField->currentText() );
  emit rendererChanged();
}
