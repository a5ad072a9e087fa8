/*
 * Copies a rule's properties into the form, works on a clone of its symbol, and writes everything
 * back in accept() once the filter and the scale range have passed. checkFilter() is the shared
 * test for the Test button and for accept(); the button goes further and runs the expression on
 * the layer. Until accept() reaches its setters the rule is untouched, so cancelling needs no
 * undo.
 */
#include "skrrendererrulepropsdialog.h"

#include <QMessageBox>

#include "skrexpression.h"
#include "skrexpressionbuilderdialog.h"
#include "skrshowntext.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2selectordialog.h"
#include "skrvectorlayer.h"

SkrRendererRulePropsDialog::SkrRendererRulePropsDialog( SkrRuleBasedRendererV2::Rule *rule, SkrVectorLayer *layer, SkrStyleV2 *style,
    QWidget *parent )
  : QDialog( parent )
  , mRule( rule )
  , mLayer( layer )
  , mStyle( style )
{
  setupUi( this );
  // Without a rule the form isn't filled and mSymbol stays null; accept() then ends as a
  // rejection.
  if ( !mRule )
    return;
  editLabel->setText( mRule->label() );
  editFilter->setText( mRule->filterExpression() );
  editDescription->setText( mRule->description() );
  groupScale->setChecked( mRule->dependsOnScale() );
  spinMinScale->setValue( mRule->scaleMinDenom() );
  spinMaxScale->setValue( mRule->scaleMaxDenom() );
  // A rule without a symbol still gets a default one here, so that checking the symbol group has
  // something to store.
  if ( mRule->symbol() )
    mSymbol.reset( mRule->symbol()->clone() );
  else
  {
    const Skerry::GeometryType geomType = mLayer ? mLayer->geometryType() : Skerry::Point;
    mSymbol.reset( SkrSymbolV2::defaultSymbol( geomType ) ? SkrSymbolV2::defaultSymbol( geomType ) : SkrSymbolV2::defaultSymbol( Skerry::Point ) );
  }
  groupSymbol->setChecked( mRule->symbol() != nullptr );
  updateSymbolButton();
}

SkrRendererRulePropsDialog::~SkrRendererRulePropsDialog() = default;

bool SkrRendererRulePropsDialog::checkFilter( const QString &filter, QString &errorMessage )
{
  const QString trimmed = filter.trimmed();
  // Surrounding spaces and the case of ELSE don't matter: " else " passes without being parsed.
  if ( trimmed.isEmpty() || trimmed.compare( QLatin1String( "ELSE" ), Qt::CaseInsensitive ) == 0 )
    return true;
  const SkrExpression exp( trimmed );
  if ( exp.hasParserError() )
  {
    errorMessage = exp.parserErrorString();
    return false;
  }
  return true;
}

void SkrRendererRulePropsDialog::updateSymbolButton()
{
  if ( mSymbol )
    btnChangeSymbol->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mSymbol.get(), btnChangeSymbol->iconSize() ) );
}

void SkrRendererRulePropsDialog::on_btnExpressionBuilder_clicked()
{
  SkrExpressionBuilderDialog dlg( mLayer, editFilter->text(), this );
  if ( dlg.exec() == QDialog::Accepted )
    editFilter->setText( dlg.expressionText() );
}

void SkrRendererRulePropsDialog::on_btnTestFilter_clicked()
{
  QString error;
  const QString filter = editFilter->text().trimmed();
  if ( !checkFilter( filter, error ) )
  {
    SkrShownText::warning( this, tr( "Test filter" ), tr( "The filter cannot be read:\n%1" ).arg( error ) );
    return;
  }
  // Empty and ELSE filters have no expression to run, and without a layer there are no features to
  // run it on, so only the syntax result is reported.
  if ( filter.isEmpty() || filter.compare( QLatin1String( "ELSE" ), Qt::CaseInsensitive ) == 0 || !mLayer )
  {
    SkrShownText::information( this, tr( "Test filter" ), tr( "The filter is valid." ) );
    return;
  }
  SkrFeatureIds ids;
  // A filter that parses can still fail when it is run on the layer.
  if ( !mLayer->featuresMatchingExpression( filter, false, ids, error ) )
  {
    SkrShownText::warning( this, tr( "Test filter" ), tr( "The filter failed:\n%1" ).arg( error ) );
    return;
  }
  SkrShownText::information( this, tr( "Test filter" ), tr( "The filter takes %n feature(s).", nullptr, ids.size() ) );
}

void SkrRendererRulePropsDialog::on_btnChangeSymbol_clicked()
{
  if ( !mSymbol )
    return;
  // The selector edits a second clone, so Cancel drops its changes and mSymbol stays as it was.
  std::unique_ptr<SkrSymbolV2> copy( mSymbol->clone() );
  SkrSymbolV2SelectorDialog dlg( copy.get(), mStyle, mLayer, this );
  if ( dlg.exec() != QDialog::Accepted )
    return;
  mSymbol = std::move( copy );
  updateSymbolButton();
}

void SkrRendererRulePropsDialog::on_buttonBox_accepted()
{
  accept();
}

void SkrRendererRulePropsDialog::accept()
{
  if ( !mRule )
  {
    QDialog::reject();
    return;
  }
  QString error;
  if ( !checkFilter( editFilter->text(), error ) )
  {
    SkrShownText::warning( this, tr( "Rule properties" ), tr( "The filter cannot be read:\n%1" ).arg( error ) );
    editFilter->setFocus();
    return;
  }
  // An unchecked scale group stores 0 for both limits, whatever the spin boxes show.
  const bool scaled = groupScale->isChecked();
  const int minScale = scaled ? spinMinScale->value() : 0;
  const int maxScale = scaled ? spinMaxScale->value() : 0;
  // A 0 on either side skips the comparison: 5000 and 0 pass, 1000 and 5000 pass, 5000 and 1000
  // are refused.
  if ( minScale != 0 && maxScale != 0 && minScale > maxScale )
  {
    SkrShownText::warning( this, tr( "Rule properties" ), tr( "The minimum scale denominator is larger than the maximum." ) );
    spinMinScale->setFocus();
    return;
  }
  mRule->setLabel( editLabel->text() );
  mRule->setFilterExpression( editFilter->text().trimmed() );
  mRule->setDescription( editDescription->text() );
  mRule->setScaleMinDenom( minScale );
  mRule->setScaleMaxDenom( maxScale );
  // The rule gets its own clone, as mSymbol is freed with the dialog; an unchecked group leaves
  // the rule without a symbol.
  mRule->setSymbol( groupSymbol->isChecked() && mSymbol ? mSymbol->clone() : nullptr );
  QDialog::accept();
}
