/*
 * Supplies what the symbol layer editors share: their registration, the filling and selecting of
 * style combos and SVG lists, the file dialog and the editing of sub-symbols. Combo and list
 * entries carry their value as item data, and the select functions find an entry by that data, so
 * filling and selecting must agree on its type. Sub-symbols are edited on a copy that replaces the
 * original only on OK. holdEditedLayer() asks the derived editor for its layer, so it has to
 * follow setSymbolLayer().
 */
#include "skrsymbollayerv2widget.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QSvgRenderer>
#include <QPainter>
#include <QPixmap>

#include <memory>

#include "skrfontmarkersymbollayerv2widget.h"
#include "skrmarkerlinesymbollayerv2widget.h"
#include "skrshowntext.h"
#include "skrsimplefillsymbollayerv2widget.h"
#include "skrsimplelinesymbollayerv2widget.h"
#include "skrsimplemarkersymbollayerv2widget.h"
#include "skrsvgfillsymbollayerwidget.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsvgmarkersymbollayerv2widget.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbolv2propertiesdialog.h"
#include "skrvectorfieldsymbollayerwidget.h"

namespace
{
  //! A small picture of a line drawn with \a pen.
  QIcon symbolLayerWidgetPenIcon( const QPen &pen )
  {
    QPixmap pix( 48, 16 );
    pix.fill( Qt::transparent );
    QPainter p( &pix );
    p.setRenderHint( QPainter::Antialiasing );
    p.setPen( pen );
    // The bent line stays at least 4 pixels inside the 48 by 16 picture, leaving room for the
    // width of the pen.
    p.drawPolyline( QPolygonF() << QPointF( 6, 12 ) << QPointF( 24, 4 ) << QPointF( 42, 12 ) );
    return QIcon( pix );
  }
}

SkrSymbolLayerV2Widget::SkrSymbolLayerV2Widget( QWidget *parent, const SkrVectorLayer *vl )
  : QWidget( parent )
  , mVectorLayer( vl )
{
}

void SkrSymbolLayerV2Widget::registerBuiltInWidgets()
{
  static bool registered = false;
  if ( registered )
    return;
  // Set before the registry is touched, so a nested call would return at once.
  registered = true;

  // The names are the registry's keys and must match the layerType() strings the editors test in
  // setSymbolLayer(), including the case: "SvgMarker" but "SVGFill".
  const QList<QPair<QString, SkrSymbolLayerV2WidgetFunc>> editors
  {
    { QStringLiteral( "SimpleLine" ), SkrSimpleLineSymbolLayerV2Widget::create },
    { QStringLiteral( "MarkerLine" ), SkrMarkerLineSymbolLayerV2Widget::create },
    { QStringLiteral( "SimpleMarker" ), SkrSimpleMarkerSymbolLayerV2Widget::create },
    { QStringLiteral( "SvgMarker" ), SkrSvgMarkerSymbolLayerV2Widget::create },
    { QStringLiteral( "FontMarker" ), SkrFontMarkerSymbolLayerV2Widget::create },
    { QStringLiteral( "VectorField" ), SkrVectorFieldSymbolLayerWidget::create },
    { QStringLiteral( "SimpleFill" ), SkrSimpleFillSymbolLayerV2Widget::create },
    { QStringLiteral( "SVGFill" ), SkrSVGFillSymbolLayerWidget::create },
  };
  SkrSymbolLayerV2Registry *registry = SkrSymbolLayerV2Registry::instance();
  for ( const auto &editor : editors )
  {
    // a type a plugin registered in our place keeps its own editor
    SkrSymbolLayerV2Metadata *m = dynamic_cast<SkrSymbolLayerV2Metadata *>( registry->symbolLayerMetadata( editor.first ) );
    // The cast gives null for an unknown type as well as for metadata of another class, and both
    // are skipped.
    if ( m && !m->widgetFunction() )
      m->setWidgetFunction( editor.second );
  }
}

void SkrSymbolLayerV2Widget::fillPenStyleCombo( QComboBox *cb )
{
  const QList<QPair<Qt::PenStyle, QString>> styles
  {
    { Qt::SolidLine, tr( "Solid Line" ) }, { Qt::NoPen, tr( "No Pen" ) }, { Qt::DashLine, tr( "Dash Line" ) },
    { Qt::DotLine, tr( "Dot Line" ) }, { Qt::DashDotLine, tr( "Dash Dot Line" ) }, { Qt::DashDotDotLine, tr( "Dash Dot Dot Line" ) },
  };
  // Clearing a combo and adding its first entry can change the current index, so callers should
  // connect to the combo after filling it or block its signals.
  cb->clear();
  for ( const auto &s : styles )
  {
    QPen pen( Qt::black, 2, s.first );
    // The enum is stored as an int because selectComboData() searches for an int.
    cb->addItem( symbolLayerWidgetPenIcon( pen ), s.second, static_cast<int>( s.first ) );
  }
}

void SkrSymbolLayerV2Widget::fillPenJoinStyleCombo( QComboBox *cb )
{
  cb->clear();
  cb->addItem( tr( "Bevel" ), static_cast<int>( Qt::BevelJoin ) );
  cb->addItem( tr( "Miter" ), static_cast<int>( Qt::MiterJoin ) );
  cb->addItem( tr( "Round" ), static_cast<int>( Qt::RoundJoin ) );
}

void SkrSymbolLayerV2Widget::fillPenCapStyleCombo( QComboBox *cb )
{
  cb->clear();
  cb->addItem( tr( "Square" ), static_cast<int>( Qt::SquareCap ) );
  cb->addItem( tr( "Flat" ), static_cast<int>( Qt::FlatCap ) );
  cb->addItem( tr( "Round" ), static_cast<int>( Qt::RoundCap ) );
}

void SkrSymbolLayerV2Widget::fillBrushStyleCombo( QComboBox *cb )
{
  const QList<QPair<Qt::BrushStyle, QString>> styles
  {
    { Qt::SolidPattern, tr( "Solid" ) }, { Qt::NoBrush, tr( "No Brush" ) }, { Qt::HorPattern, tr( "Horizontal" ) },
    { Qt::VerPattern, tr( "Vertical" ) }, { Qt::CrossPattern, tr( "Cross" ) }, { Qt::BDiagPattern, tr( "BDiagonal" ) },
    { Qt::FDiagPattern, tr( "FDiagonal" ) }, { Qt::DiagCrossPattern, tr( "Diagonal X" ) }, { Qt::Dense1Pattern, tr( "Dense 1" ) },
    { Qt::Dense2Pattern, tr( "Dense 2" ) }, { Qt::Dense3Pattern, tr( "Dense 3" ) }, { Qt::Dense4Pattern, tr( "Dense 4" ) },
    { Qt::Dense5Pattern, tr( "Dense 5" ) }, { Qt::Dense6Pattern, tr( "Dense 6" ) }, { Qt::Dense7Pattern, tr( "Dense 7" ) },
  };
  cb->clear();
  for ( const auto &s : styles )
  {
    QPixmap pix( 24, 16 );
    // White shows through the gaps of the patterns, and makes "No Brush" an empty framed box.
    pix.fill( Qt::white );
    QPainter p( &pix );
    p.setPen( QPen( Qt::gray ) );
    p.setBrush( QBrush( Qt::black, s.first ) );
    // The one pixel outline falls on columns 0 and 23 and rows 0 and 15, so the frame fills the 24
    // by 16 picture exactly.
    p.drawRect( 0, 0, 23, 15 );
    p.end();
    cb->addItem( QIcon( pix ), s.second, static_cast<int>( s.first ) );
  }
}

void SkrSymbolLayerV2Widget::selectComboData( QComboBox *cb, int value )
{
  const int idx = cb->findData( value );
  // findData() returns -1 for a value that is not listed; the current selection then stays.
  if ( idx >= 0 )
    cb->setCurrentIndex( idx );
}

bool SkrSymbolLayerV2Widget::editSubSymbol( SkrSymbolLayerV2 *layer )
{
  if ( !layer || !layer->subSymbol() )
    return false;
  // The copy belongs to this function until release(), so Cancel deletes it and leaves the layer
  // untouched. The dialog is declared after it and is therefore destroyed first, never outliving a
  // symbol deleted here.
  std::unique_ptr<SkrSymbolV2> copy( layer->subSymbol()->clone() );
  SkrSymbolV2PropertiesDialog dlg( copy.get(), mVectorLayer, this );
  if ( dlg.exec() != QDialog::Accepted )
    return false;
  // release() hands the copy to the layer; without it the symbol would be deleted here while the
  // layer still used it.
  layer->setSubSymbol( copy.release() );
  emit changed();
  return true;
}

void SkrSymbolLayerV2Widget::fillSvgList( QListWidget *list )
{
  list->clear();
  const QStringList names = SkrSvgMarkerSymbolLayerV2::listSvgFiles();
  const QSize iconSize = list->iconSize();
  for ( const QString &name : names )
  {
    const QString path = SkrSvgMarkerSymbolLayerV2::symbolNameToPath( name );
    QSvgRenderer renderer;
    // An image that cannot be loaded gets no item, so the rows do not necessarily match the
    // indexes of the name list.
    if ( !SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, path ) )
      continue;
    QPixmap pix( iconSize );
    pix.fill( Qt::transparent );
    QPainter p( &pix );
    QSizeF s = renderer.defaultSize();
    s.scale( iconSize, Qt::KeepAspectRatio );
    // Centres the scaled image in the icon: a 100 by 50 image in a 32 by 32 icon becomes 32 by 16
    // and is drawn 8 pixels from the top.
    renderer.render( &p, QRectF( ( iconSize.width() - s.width() ) / 2.0, ( iconSize.height() - s.height() ) / 2.0, s.width(), s.height() ) );
    p.end();
    // Passing the list as parent appends the item and makes the list its owner.
    QListWidgetItem *item = new QListWidgetItem( QIcon( pix ), QString(), list );
    item->setData( Qt::UserRole, path );
    item->setToolTip( SkrShownText::toolTip( name ) );
  }
}

void SkrSymbolLayerV2Widget::selectSvg( QListWidget *list, const QString &path )
{
  // Keeps the selection made here from reaching setName(), which would take it for the user's
  // choice and could replace the path with the item's own spelling of it.
  const QSignalBlocker blocker( list );
  // Cleared first, so a path that is not in the list leaves no row selected.
  list->setCurrentRow( -1 );
  const QString canonical = QFileInfo( path ).canonicalFilePath();
  for ( int i = 0; i < list->count(); ++i )
  {
    const QString itemPath = list->item( i )->data( Qt::UserRole ).toString();
    // The canonical path also matches the same file reached through a symbolic link or a relative
    // path. It is empty for a missing file, and without the isEmpty() test two missing files would
    // count as equal.
    if ( itemPath == path || ( !canonical.isEmpty() && QFileInfo( itemPath ).canonicalFilePath() == canonical ) )
    {
      list->setCurrentRow( i );
      list->scrollToItem( list->item( i ) );
      return;
    }
  }
}

QString SkrSymbolLayerV2Widget::chooseSvgFile( const QString &current )
{
  QSettings settings;
  // An existing file opens its own directory, so "/maps/svg/tree.svg" starts in "/maps/svg".
  // Otherwise the remembered directory is used, or the home directory when none is stored.
  const QString start = QFileInfo::exists( current ) ? QFileInfo( current ).absolutePath()
                        : settings.value( QStringLiteral( "/UI/lastSVGMarkerDir" ), QDir::homePath() ).toString();
  const QString file = QFileDialog::getOpenFileName( this, tr( "Select SVG file" ), start, tr( "SVG files" ) + QStringLiteral( " (*.svg *.SVG)" ) );
  // Only a real choice is remembered; cancelling keeps the earlier directory.
  if ( !file.isEmpty() )
    settings.setValue( QStringLiteral( "/UI/lastSVGMarkerDir" ), QFileInfo( file ).absolutePath() );
  return file;
}

void SkrSymbolLayerV2Widget::holdEditedLayer()
{
  SkrSymbolLayerV2 *layer = symbolLayer();
  // Repeated calls for the same layer must not add it again, since a later change of layer removes
  // it just once.
  if ( layer == mHeldLayer )
    return;
  mEditedLayer.remove( mHeldLayer );
  mEditedLayer.add( layer );
  // Has to change together with the hold, as the next call uses it to know which layer to let go.
  mHeldLayer = layer;
}
