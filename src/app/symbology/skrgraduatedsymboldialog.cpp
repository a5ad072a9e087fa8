/*
 * Edits the value ranges of a graduated renderer, each with a symbol of its own. The dialog works
 * on its own symbols in mClassSymbols, where entry k belongs to row k of mClassListWidget; adding,
 * deleting and selecting classes all depend on that match. Classifying discards the classes and
 * makes new ones, while the embedded symbol page writes its changes straight into the symbol of
 * the current row. The layer sees none of this until apply() copies the classes with numeric
 * bounds into a new renderer.
 */
#include "skrgraduatedsymboldialog.h"

#include <QKeyEvent>
#include <QListWidgetItem>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <vector>

#include "skrgraduatedsymbolrenderer.h"
#include "skrlogger.h"
#include "skrludialog.h"
#include "skrshowntext.h"
#include "skrsymbol.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  // Calculated bounds are kept as this text, so they are rounded: 3.33333 becomes "3.333".
  QString graduatedBoundText( double v )
  {
    return QString::number( v, 'f', 3 );
  }

  //! Whether \a text is a finite number, as the renderer reads its bounds.
  bool graduatedIsNumericBound( const QString &text )
  {
    bool ok = false;
    const double v = text.trimmed().toDouble( &ok );
    return ok && std::isfinite( v );
  }
}

SkrGraduatedSymbolDialog::SkrGraduatedSymbolDialog( SkrVectorLayer *layer )
  : mLayer( layer )
  , mSymbolPage( layer, false )
{
  setupUi( this );
  SkrDebug( QStringLiteral( "entered." ) );

  if ( mLayer )
  {
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      const QVariant::Type type = it->type();
      if ( type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double )
      {
        const QString name = mLayer->attributeDisplayName( it.key() );
        classificationComboBox->addItem( name );
        // The combo box holds names only; this map leads back to the field index when classifying
        // and applying.
        mFieldIndexByName.insert( name, it.key() );
      }
    }
  }

  // The modes are told apart later by comparing these translated texts, so a wording changed here
  // must change in every comparison too.
  modeComboBox->addItem( tr( "Equal Interval" ) );
  modeComboBox->addItem( tr( "Quantiles" ) );
  modeComboBox->addItem( tr( "Empty" ) );

  const SkrGraduatedSymbolRenderer *renderer = mLayer ? dynamic_cast<const SkrGraduatedSymbolRenderer *>( mLayer->renderer() ) : nullptr;
  if ( renderer )
  {
    const QString modeText = renderer->mode() == SkrGraduatedSymbolRenderer::Empty ? tr( "Empty" )
                             : renderer->mode() == SkrGraduatedSymbolRenderer::Quantile ? tr( "Quantiles" ) : tr( "Equal Interval" );
    modeComboBox->setCurrentIndex( modeComboBox->findText( modeText, Qt::MatchExactly | Qt::MatchCaseSensitive ) );

    // The renderer knows an index and the combo box a name, so the map is searched backwards. If
    // the field is not listed, row -1 clears the selection, and apply() then does nothing.
    int fieldRow = -1;
    for ( auto it = mFieldIndexByName.constBegin(); it != mFieldIndexByName.constEnd(); ++it )
    {
      if ( it.value() == renderer->classificationField() )
      {
        fieldRow = classificationComboBox->findText( it.key(), Qt::MatchExactly | Qt::MatchCaseSensitive );
        break;
      }
    }
    classificationComboBox->setCurrentIndex( fieldRow );

    const QList<SkrSymbol *> symbols = renderer->symbols();
    // This only shows the number; new classes are made by the classify button alone.
    numberofclassesspinbox->setValue( symbols.size() );
    for ( const SkrSymbol *source : symbols )
    {
      const QString label = source->lowerValue() + QStringLiteral( " - " ) + source->upperValue();
      // Each symbol is copied, so that edits in the dialog do not reach the renderer in use before
      // apply().
      SkrSymbol *symbol = new SkrSymbol( mLayer->geometryType(), source->lowerValue(), source->upperValue(), source->label() );
      symbol->setPen( source->pen() );
      // the pictures keep the place of whoever named them
      symbol->setCustomTexture( source->customTexture(), source->texturePlace() );
      symbol->setBrush( source->brush() );
      symbol->setNamedPointSymbol( source->pointSymbolName() );
      symbol->setPointSymbolPlace( source->pointSymbolPlace() );
      symbol->setPointSize( source->pointSize() );
      symbol->setPointSizeUnits( source->pointSizeUnits() );
      symbol->setScaleClassificationField( source->scaleClassificationField() );
      symbol->setRotationClassificationField( source->rotationClassificationField() );
      appendClass( label, symbol );
    }
  }

  connect( mClassifyButton, &QAbstractButton::clicked, this, &SkrGraduatedSymbolDialog::adjustClassification );
  connect( mClassListWidget, &QListWidget::currentItemChanged, this, &SkrGraduatedSymbolDialog::changeCurrentValue );
  connect( &mSymbolPage, &SkrSingleSymbolDialog::settingsChanged, this, &SkrGraduatedSymbolDialog::applySymbologyChanges );
  connect( mClassListWidget, &QListWidget::itemDoubleClicked, this, &SkrGraduatedSymbolDialog::modifyClass );
  connect( mDeleteClassButton, &QAbstractButton::clicked, this, &SkrGraduatedSymbolDialog::deleteCurrentClass );

  mSymbolWidgetStack->addWidget( &mSymbolPage );
  mSymbolWidgetStack->setCurrentWidget( &mSymbolPage );
  // Comes after the connections so that selecting the first row runs changeCurrentValue() and
  // loads that class into the symbol page.
  mClassListWidget->setCurrentRow( 0 );
}

SkrGraduatedSymbolDialog::~SkrGraduatedSymbolDialog()
{
  SkrDebug( QStringLiteral( "entered." ) );
  // Keeps the list from calling changeCurrentValue() while the symbols are being deleted.
  mClassListWidget->blockSignals( true );
  qDeleteAll( mClassSymbols );
  mClassSymbols.clear();
  // The page is a member of the dialog, but adding it to the stack made the stack its parent. It
  // is taken back here and is destroyed with the other members.
  mSymbolWidgetStack->removeWidget( &mSymbolPage );
  mSymbolPage.setParent( nullptr );
}

// Takes ownership of the symbol. The symbol is appended before its row, so a row never exists
// without its symbol.
void SkrGraduatedSymbolDialog::appendClass( const QString &label, SkrSymbol *symbol )
{
  mClassSymbols << symbol;
  QListWidgetItem *item = new QListWidgetItem( label );
  mClassListWidget->addItem( item );
  refreshClassIcon( symbol, item );
}

void SkrGraduatedSymbolDialog::clearClasses()
{
  // clear() changes the current item, and without the block changeCurrentValue() would run while
  // rows and symbols are out of step.
  mClassListWidget->blockSignals( true );
  mClassListWidget->clear();
  mClassListWidget->blockSignals( false );
  qDeleteAll( mClassSymbols );
  mClassSymbols.clear();
}

// Runs from green towards blue. With 5 steps, 255 / 5 is 51: step 0 is (0, 255, 0), step 1 gives c
// = 52 and (0, 203, 52), step 4 gives c = 205 and (0, 50, 205). The cap matters when the step
// equals the number of steps: 1 of 1 would give 256.
QColor SkrGraduatedSymbolDialog::rampColor( int step, int nSteps )
{
  if ( step <= 0 || nSteps <= 0 )
    return QColor( 0, 255, 0, 255 );
  const int c = std::min( 255, ( 255 / nSteps ) * step + 1 );
  return QColor( 0, 255 - c, c, 255 );
}

void SkrGraduatedSymbolDialog::adjustClassification()
{
  // The old classes go before anything is checked, so classifying without a usable field leaves an
  // empty list.
  clearClasses();
  if ( !mLayer || classificationComboBox->currentText().isEmpty() )
    return;
  const int field = mFieldIndexByName.value( classificationComboBox->currentText(), -1 );
  if ( field < 0 )
    return;

  const QString modeText = modeComboBox->currentText();
  double minimum = 0;
  double maximum = 0;
  if ( modeText == tr( "Equal Interval" ) || modeText == tr( "Quantiles" ) )
  {
    bool ok = false;
    minimum = mLayer->minimumValue( field ).toDouble( &ok );
    if ( !ok || !std::isfinite( minimum ) )
      minimum = 0;
    maximum = mLayer->maximumValue( field ).toDouble( &ok );
    if ( !ok || !std::isfinite( maximum ) )
      maximum = 0;
  }

  const int n = numberofclassesspinbox->value();
  const Skerry::GeometryType type = mLayer->geometryType();
  QList<SkrSymbol *> symbols;
  for ( int k = 0; k < n; ++k )
  {
    SkrSymbol *symbol = new SkrSymbol( type, QString(), QString(), QString() );
    symbol->setLabel( QString() );
    QPen pen;
    QBrush brush;
    // Lines carry the ramp in their pen; other geometries carry it in the fill and get a black
    // outline.
    if ( type == Skerry::Line )
    {
      pen.setColor( rampColor( k, n ) );
    }
    else
    {
      brush.setColor( rampColor( k, n ) );
      pen.setColor( Qt::black );
    }
    pen.setWidthF( symbol->lineWidth() );
    // A default QBrush has no pattern and would paint nothing, whatever its colour.
    brush.setStyle( Qt::SolidPattern );
    symbol->setPen( pen );
    symbol->setBrush( brush );
    symbols << symbol;
  }

  if ( modeText == tr( "Quantiles" ) )
  {
    QList<double> borders;
    if ( !collectQuantileBorders( borders, field, n ) )
    {
      // The symbols have not been passed to appendClass() yet, so they still belong to this
      // function and must be freed here.
      qDeleteAll( symbols );
      SkrShownText::information( this, tr( "Quantiles" ), tr( "The field \"%1\" has no values to classify." ).arg( classificationComboBox->currentText() ) );
      return;
    }
    for ( int k = 0; k < symbols.size(); ++k )
    {
      // n classes need n + 1 borders. A symbol without an upper border would never reach the list
      // that owns the others, so it is deleted.
      if ( k + 1 >= borders.size() )
      {
        delete symbols.at( k );
        continue;
      }
      const QString lower = graduatedBoundText( borders.at( k ) );
      const QString upper = graduatedBoundText( borders.at( k + 1 ) );
      symbols.at( k )->setLowerValue( lower );
      symbols.at( k )->setUpperValue( upper );
      appendClass( lower + QStringLiteral( " - " ) + upper, symbols.at( k ) );
    }
  }
  else if ( modeText == tr( "Equal Interval" ) )
  {
    for ( int k = 0; k < n; ++k )
    {
      // With a range of 0 to 10 and 4 classes, k = 1 runs from 2.5 to 5. The upper bound of one
      // class comes from the same expression as the lower bound of the next, so their texts agree
      // and leave no gap.
      const double lowerValue = ( maximum - minimum ) / n * k + minimum;
      const double upperValue = ( maximum - minimum ) / n * ( k + 1 ) + minimum;
      const QString lower = graduatedBoundText( lowerValue );
      const QString upper = graduatedBoundText( upperValue );
      symbols.at( k )->setLowerValue( lower );
      symbols.at( k )->setUpperValue( upper );
      appendClass( lower + QStringLiteral( " - " ) + upper, symbols.at( k ) );
    }
  }
  else
  {
    // These symbols keep empty bounds, and apply() skips them until modifyClass() has given them
    // numbers.
    for ( int k = 0; k < n; ++k )
      appendClass( QStringLiteral( "Empty" ) + QString::number( k + 1 ), symbols.at( k ) );
  }
  mClassListWidget->setCurrentRow( 0 );
}

bool SkrGraduatedSymbolDialog::collectQuantileBorders( QList<double> &result, int field, int numberOfClasses )
{
  result.clear();
  if ( !mLayer )
    return false;

  // as many values as the layer yields, whatever its count says
  std::vector<double> values;
  // The count serves only to reserve memory; zero or a negative number is harmless, as the loop
  // runs until the layer yields no more features.
  const long expected = mLayer->featureCount();
  if ( expected > 0 )
    values.reserve( static_cast<size_t>( expected ) );
  mLayer->select( SkrAttributeList() << field, SkrRectangle( 0, 0, 0, 0 ), false, false );
  SkrFeature feature;
  while ( mLayer->nextFeature( feature ) )
  {
    bool ok = false;
    const double v = feature.attribute( field ).toDouble( &ok );
    // Null, non-numeric and infinite values count as 0 and so shift the borders: 5, null and 7 are
    // classified as 0, 5, 7.
    values.push_back( ok && std::isfinite( v ) ? v : 0.0 );
  }
  // computeQuantileBorders() picks values by position and needs them in ascending order.
  std::sort( values.begin(), values.end() );
  return computeQuantileBorders( result, values, numberOfClasses );
}

// Returns the smallest value, one border between each pair of neighbouring classes, and the
// largest value. For the values 1 to 8 and 4 classes, p is 25, 50 and 75 and x is 2, 4 and 6. Each
// x is whole, so two neighbours are weighted by p: (75 * 2 + 25 * 3) / 100 = 2.25, then 4.5 and
// 6.75. The borders are 1, 2.25, 4.5, 6.75 and 8.
bool SkrGraduatedSymbolDialog::computeQuantileBorders( QList<double> &result, const std::vector<double> &values, int numberOfClasses )
{
  result.clear();
  const size_t count = values.size();
  if ( count == 0 || numberOfClasses < 1 )
    return false;
  result << values.front();
  for ( int k = 1; k < numberOfClasses; ++k )
  {
    // Whole percentages from an integer division: three classes are cut at 33 and 66.
    const int p = ( 100 / numberOfClasses ) * k;
    const double x = static_cast<double>( count ) * p / 100.0;
    double whole = 0;
    const double fraction = std::modf( x, &whole );
    size_t i = static_cast<size_t>( whole );
    // The tolerance lets a product that lands a hair above a whole number count as whole.
    // Otherwise the value at the truncated position is taken: 5 values at 25 percent give x = 1.25
    // and hence the second value.
    if ( fraction < 1e-9 && i >= 1 && i < count )
      result << ( ( 100 - p ) * values.at( i - 1 ) + p * values.at( i ) ) / 100.0;
    else
      result << values.at( std::min( i, count - 1 ) );
  }
  result << values.back();
  return true;
}

void SkrGraduatedSymbolDialog::refreshClassIcon( SkrSymbol *symbol, QListWidgetItem *item )
{
  if ( !symbol || !item || !mLayer )
    return;
  QImage image;
  switch ( mLayer->geometryType() )
  {
    case Skerry::Point:
      image = symbol->getPointSymbolAsImage( 4.0, false, Qt::yellow, 1.0, 0.0, 1.0, 1.0 );
      break;
    case Skerry::Line:
      image = symbol->getLineSymbolAsImage();
      break;
    case Skerry::Polygon:
      image = symbol->getPolygonSymbolAsImage();
      break;
    default:
      // Other geometry types have no picture, and the item keeps the icon it has.
      return;
  }
  item->setIcon( QIcon( QPixmap::fromImage( image ) ) );
}

void SkrGraduatedSymbolDialog::changeCurrentValue()
{
  // Filling the page must not come back as settingsChanged, or applySymbologyChanges() would write
  // a half-filled page into the symbol.
  mSymbolPage.blockSignals( true );
  const int row = mClassListWidget->currentRow();
  if ( row >= 0 && row < mClassSymbols.size() )
  {
    SkrSymbol *symbol = mClassSymbols.at( row );
    mSymbolPage.set( symbol );
    mSymbolPage.setLabel( symbol->label() );
    refreshClassIcon( symbol, mClassListWidget->item( row ) );
  }
  mSymbolPage.blockSignals( false );
}

// Changes land in the dialog's own symbol as soon as the page reports them. With no current row
// there is nothing to write to, and the change is dropped.
void SkrGraduatedSymbolDialog::applySymbologyChanges()
{
  const int row = mClassListWidget->currentRow();
  if ( row < 0 || row >= mClassSymbols.size() )
    return;
  SkrSymbol *symbol = mClassSymbols.at( row );
  mSymbolPage.apply( symbol );
  refreshClassIcon( symbol, mClassListWidget->item( row ) );
}

void SkrGraduatedSymbolDialog::modifyClass( QListWidgetItem *item )
{
  const int row = mClassListWidget->row( item );
  // Without a matching symbol the bounds dialog still opens, but its result is ignored.
  SkrSymbol *symbol = row >= 0 && row < mClassSymbols.size() ? mClassSymbols.at( row ) : nullptr;

  SkrLUDialog dialog( this );
  if ( symbol )
  {
    dialog.setLowerValue( symbol->lowerValue() );
    dialog.setUpperValue( symbol->upperValue() );
  }
  if ( dialog.exec() != QDialog::Accepted || !symbol )
    return;

  const QString lower = dialog.lowerValue();
  const QString upper = dialog.upperValue();
  // the renderer reads bounds as numbers: anything else would silently leave the class out
  if ( !graduatedIsNumericBound( lower ) || !graduatedIsNumericBound( upper ) )
  {
    SkrShownText::warning( this, tr( "Class bounds" ), tr( "The lower and the upper value must be numbers; \"%1\" and \"%2\" were not taken." ).arg( lower, upper ) );
    return;
  }
  symbol->setLowerValue( lower );
  symbol->setUpperValue( upper );
  item->setText( lower + QStringLiteral( "-" ) + upper );
  refreshClassIcon( symbol, item );
}

void SkrGraduatedSymbolDialog::deleteCurrentClass()
{
  const int row = mClassListWidget->currentRow();
  if ( row < 0 )
    return;
  // the class leaves the list of symbols first, so rows and symbols agree when the current row moves
  SkrSymbol *symbol = row < mClassSymbols.size() ? mClassSymbols.takeAt( row ) : nullptr;
  // takeItem() hands the item to the caller, who has to delete it.
  delete mClassListWidget->takeItem( row );
  delete symbol;
  const int numRows = mClassListWidget->count();
  SkrDebug( QStringLiteral( "numRows: %1" ).arg( numRows ) );
  // The selection stays at the same position, or moves up if the last row went. Deleting row 2 of
  // 3 leaves 2 rows and selects row 1; deleting the only row passes -1, which selects nothing.
  if ( row >= numRows )
  {
    SkrDebug( QStringLiteral( "selecting numRows - 1" ) );
    mClassListWidget->setCurrentRow( numRows - 1 );
  }
  else
  {
    SkrDebug( QStringLiteral( "selecting currentIndex" ) );
    mClassListWidget->setCurrentRow( row );
  }
  // The list sends no signal when the wanted row is already current, so the page is refreshed
  // explicitly.
  changeCurrentValue();
}

void SkrGraduatedSymbolDialog::apply()
{
  if ( !mLayer || classificationComboBox->currentText().isEmpty() )
    return;
  const QString modeText = modeComboBox->currentText();
  const SkrGraduatedSymbolRenderer::Mode mode = modeText == tr( "Empty" ) ? SkrGraduatedSymbolRenderer::Empty
      : modeText == tr( "Quantiles" ) ? SkrGraduatedSymbolRenderer::Quantile : SkrGraduatedSymbolRenderer::EqualInterval;
  const Skerry::GeometryType type = mLayer->geometryType();
  SkrGraduatedSymbolRenderer *renderer = new SkrGraduatedSymbolRenderer( type, mode );

  for ( const SkrSymbol *source : qAsConst( mClassSymbols ) )
  {
    // a class without numeric bounds (an "Empty" class never given any) classifies nothing
    if ( !graduatedIsNumericBound( source->lowerValue() ) || !graduatedIsNumericBound( source->upperValue() ) )
      continue;
    // The renderer gets symbols of its own. The dialog keeps its set, so editing can go on and
    // apply() can be called again.
    SkrSymbol *symbol = new SkrSymbol( type, source->lowerValue(), source->upperValue(), source->label() );
    const QPen pen = source->pen();
    symbol->setColor( pen.color() );
    symbol->setLineStyle( pen.style() );
    symbol->setLineWidth( pen.widthF() );
    if ( type == Skerry::Point )
    {
      symbol->setNamedPointSymbol( source->pointSymbolName() );
      symbol->setPointSymbolPlace( source->pointSymbolPlace() );
      symbol->setPointSize( source->pointSize() );
      symbol->setPointSizeUnits( source->pointSizeUnits() );
      symbol->setScaleClassificationField( source->scaleClassificationField() );
      symbol->setRotationClassificationField( source->rotationClassificationField() );
    }
    // Lines have no fill, so brush and texture are copied for the other types only.
    if ( type != Skerry::Line )
    {
      const QBrush brush = source->brush();
      symbol->setFillColor( brush.color() );
      symbol->setCustomTexture( source->customTexture(), source->texturePlace() );
      symbol->setFillStyle( brush.style() );
    }
    renderer->addSymbol( symbol );
  }
  renderer->updateSymbolAttributes();
  if ( mFieldIndexByName.contains( classificationComboBox->currentText() ) )
    renderer->setClassificationField( mFieldIndexByName.value( classificationComboBox->currentText() ) );
  // The layer receives the renderer once it is complete. This happens even if every class was
  // skipped, and the renderer then has no symbols.
  mLayer->setRenderer( renderer );
}

// Escape is left to the parent widget; other keys end here, so Enter does not trigger a default
// button.
void SkrGraduatedSymbolDialog::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
    e->ignore();
  else
    e->accept();
}
