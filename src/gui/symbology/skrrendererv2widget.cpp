/*
 * Holds what the renderer editors share: it registers their factories and helps them fill field
 * lists, edit symbols and find a starting symbol. registerBuiltInWidgets() has to run before the
 * registry can make the built-in editors. The symbol helpers work on clones or new symbols, so the
 * symbols passed in stay unchanged and the caller becomes the owner of what is returned.
 */
#include "skrrendererv2widget.h"

#include <QComboBox>

#include <memory>

#include "skrcategorizedsymbolrendererv2widget.h"
#include "skrfeaturerendererv2.h"
#include "skrgraduatedsymbolrendererv2widget.h"
#include "skrrendererv2registry.h"
#include "skrrulebasedrendererv2widget.h"
#include "skrsinglesymbolrendererv2widget.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2selectordialog.h"
#include "skrvectorlayer.h"

SkrRendererV2Widget::SkrRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, QWidget *parent )
  : QWidget( parent )
  , mLayer( layer )
  , mStyle( style )
{
}

void SkrRendererV2Widget::registerBuiltInWidgets()
{
  // The static flag makes repeated calls return at once, so each dialog can call this when it
  // opens.
  static bool registered = false;
  if ( registered )
    return;
  registered = true;

  const QList<QPair<QString, SkrRendererV2WidgetFunc>> editors
  {
    { QStringLiteral( "singleSymbol" ), SkrSingleSymbolRendererV2Widget::create },
    { QStringLiteral( "categorizedSymbol" ), SkrCategorizedSymbolRendererV2Widget::create },
    { QStringLiteral( "graduatedSymbol" ), SkrGraduatedSymbolRendererV2Widget::create },
    { QStringLiteral( "RuleRenderer" ), SkrRuleBasedRendererV2Widget::create },
  };
  SkrRendererV2Registry *registry = SkrRendererV2Registry::instance();
  for ( const auto &editor : editors )
  {
    SkrRendererV2Metadata *m = dynamic_cast<SkrRendererV2Metadata *>( registry->rendererMetadata( editor.first ) );
    // A type missing from the registry gives null and is passed over, and an editor function that
    // was set earlier is kept.
    if ( m && !m->widgetFunction() )
      m->setWidgetFunction( editor.second );
  }
}

void SkrRendererV2Widget::fillNumericFieldCombo( QComboBox *cb, const QString &current ) const
{
  // Clearing and refilling would otherwise send index changes as if the user had chosen a field.
  const QSignalBlocker blocker( cb );
  cb->clear();
  cb->addItem( QString() );
  if ( mLayer )
  {
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( const SkrField &f : fields )
    {
      if ( f.type() == QVariant::Int || f.type() == QVariant::LongLong || f.type() == QVariant::Double
           || f.type() == QVariant::UInt || f.type() == QVariant::ULongLong )
        cb->addItem( f.name() );
    }
  }
  if ( !current.isEmpty() && cb->findText( current ) < 0 )
    cb->addItem( current );
  // An empty name matches the empty entry at 0. With two numeric fields and a name the layer
  // lacks, that name was added as entry 3 and is chosen.
  cb->setCurrentIndex( std::max( 0, cb->findText( current ) ) );
}

SkrSymbolV2 *SkrRendererV2Widget::editSymbolCopy( const SkrSymbolV2 *symbol )
{
  if ( !symbol )
    return nullptr;
  std::unique_ptr<SkrSymbolV2> copy( symbol->clone() );
  SkrSymbolV2SelectorDialog dlg( copy.get(), mStyle, mLayer, this );
  if ( dlg.exec() != QDialog::Accepted )
    return nullptr;
  return copy.release();
}

SkrSymbolV2 *SkrRendererV2Widget::symbolFromRenderer( SkrFeatureRendererV2 *renderer ) const
{
  const Skerry::GeometryType geomType = mLayer ? mLayer->geometryType() : Skerry::Point;
  const SkrSymbolV2::SymbolType wanted = SkrSymbolLayerV2Utils::symbolTypeForGeometry( geomType );
  if ( renderer )
  {
    const SkrSymbolV2List symbols = renderer->symbols();
    for ( SkrSymbolV2 *s : symbols )
    {
      if ( s && s->type() == wanted )
        return s->clone();
    }
  }
  SkrSymbolV2 *s = SkrSymbolV2::defaultSymbol( geomType );
  // A geometry with no default symbol gets the point one instead.
  return s ? s : SkrSymbolV2::defaultSymbol( Skerry::Point );
}
