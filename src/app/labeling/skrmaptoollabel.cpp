/*
 * Keeps one picked label in mCurrentLabel and derives from it what the label tools need. A tool
 * first passes mCurrentLabel to pickLabel(); the layer, feature, text and font lookups then work
 * from the IDs stored there. Attributes are fetched from the layer at each call, while the
 * settings come from the map's labelling engine. The outlines build on the rest:
 * buildRubberBands() needs labelAnchorPoint(), which combines alignment, font, text and settings.
 * The three bands are owned here and deleted on rebuilding, deactivation and destruction.
 */
#include "skrmaptoollabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <cmath>
#include <memory>

#include "skrdiagramlayersettings.h"
#include "skrcsexception.h"
#include "skrexpression.h"
#include "skrgeometry.h"
#include "skrlabelingengineinterface.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpallabeling.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

namespace
{
  //! The integer a custom property holds; false when it holds none.
  bool labelToolIntProperty( const SkrMapLayer *layer, const QString &key, int &value )
  {
    const QVariant v = layer->customProperty( key );
    if ( !v.isValid() )
      return false;
    // Converting through text accepts the integer 7 as well as "7" or " 7 ". For "7a" or an empty
    // text the result is false and value becomes 0, so callers must check the result before using
    // it.
    bool ok = false;
    value = v.toString().trimmed().toInt( &ok );
    return ok;
  }
}

SkrMapToolLabel::SkrMapToolLabel( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
}

SkrMapToolLabel::~SkrMapToolLabel()
{
  removeRubberBands();
}

void SkrMapToolLabel::deactivate()
{
  removeRubberBands();
  SkrMapTool::deactivate();
}

bool SkrMapToolLabel::findLabelPositionFields( const SkrMapLayer *layer, int &xCol, int &yCol ) const
{
  const SkrVectorLayer *vlayer = qobject_cast<const SkrVectorLayer *>( layer );
  if ( !vlayer || !vlayer->isEditable() )
    return false;
  // Both properties are read before the test, so xCol can be changed even when the result is
  // false.
  const bool x = labelToolIntProperty( vlayer, SkrPalLayerSettings::dataDefinedKey( SkrPalLayerSettings::PropPositionX ), xCol );
  const bool y = labelToolIntProperty( vlayer, SkrPalLayerSettings::dataDefinedKey( SkrPalLayerSettings::PropPositionY ), yCol );
  return x && y;
}

// An editable layer is no condition here, unlike in findLabelPositionFields(). A negative column
// means that none is set.
bool SkrMapToolLabel::findDiagramPositionFields( const SkrMapLayer *layer, int &xCol, int &yCol ) const
{
  const SkrVectorLayer *vlayer = qobject_cast<const SkrVectorLayer *>( layer );
  if ( !vlayer || !vlayer->diagramRenderer() || !vlayer->diagramLayerSettings() )
    return false;
  xCol = vlayer->diagramLayerSettings()->xPosColumn;
  yCol = vlayer->diagramLayerSettings()->yPosColumn;
  return xCol >= 0 && yCol >= 0;
}

bool SkrMapToolLabel::positionColumns( const SkrMapLayer *layer, int &xCol, int &yCol ) const
{
  // the kind of columns that matches the picked position, on press and on release alike
  return mCurrentLabel.isDiagram ? findDiagramPositionFields( layer, xCol, yCol ) : findLabelPositionFields( layer, xCol, yCol );
}

// Writes p only on success. After a miss it still holds the label picked before, so callers have
// to check the result.
bool SkrMapToolLabel::pickLabel( QMouseEvent *e, SkrLabelPosition &p )
{
  if ( !mCanvas || !e )
    return false;
  const SkrPoint mapPoint = toMapCoordinates( e->pos() );
  SkrLabelingEngineInterface *engine = mCanvas->mapRenderer()->labelingEngine();
  if ( !engine )
    return false;
  const QList<SkrLabelPosition> labels = engine->labelsAtPosition( mapPoint );
  if ( labels.isEmpty() )
    return false;
  p = labels.first();
  return true;
}

void SkrMapToolLabel::buildRubberBands()
{
  delete mLabelBand;
  mLabelBand = nullptr;
  delete mFeatureBand;
  mFeatureBand = nullptr;
  delete mFixPointBand;
  mFixPointBand = nullptr;
  if ( !mCanvas )
    return;

  // The band is a line, not a polygon, so the fifth point repeats the first to close the
  // rectangle.
  const SkrRectangle &rect = mCurrentLabel.labelRect;
  mLabelBand = new SkrRubberBand( mCanvas, false );
  mLabelBand->addPoint( SkrPoint( rect.xMinimum(), rect.yMinimum() ) );
  mLabelBand->addPoint( SkrPoint( rect.xMinimum(), rect.yMaximum() ) );
  mLabelBand->addPoint( SkrPoint( rect.xMaximum(), rect.yMaximum() ) );
  mLabelBand->addPoint( SkrPoint( rect.xMaximum(), rect.yMinimum() ) );
  mLabelBand->addPoint( SkrPoint( rect.xMinimum(), rect.yMinimum() ) );
  mLabelBand->setColor( Qt::green );
  mLabelBand->setWidth( 3 );
  mLabelBand->show();

  SkrVectorLayer *vlayer = labelLayer();
  if ( !vlayer )
    return;
  SkrFeature f;
  // Without a feature or geometry just this band is left out; the anchor point is still tried.
  if ( labelFeature( f, true ) && f.geometry() && !f.geometry()->isNull() )
  {
    mFeatureBand = new SkrRubberBand( mCanvas, f.geometry()->type() == Skerry::Polygon );
    mFeatureBand->setColor( Qt::red );
    mFeatureBand->setToGeometry( f.geometry(), vlayer );
    mFeatureBand->show();
  }

  SkrPoint anchor;
  if ( labelAnchorPoint( anchor ) )
  {
    // The anchor is in map coordinates, but setToGeometry() is given vlayer and so needs layer
    // coordinates, as with the feature's geometry above. If the transformation fails, the anchor
    // band is left out and the other two stay.
    try
    {
      if ( mCanvas->mapRenderer()->hasCrsTransformEnabled() )
        anchor = mCanvas->mapRenderer()->mapToLayerCoordinates( vlayer, anchor );
    }
    catch ( SkrCsException & )
    {
      return;
    }
    std::unique_ptr<SkrGeometry> point( SkrGeometry::fromPoint( anchor ) );
    mFixPointBand = new SkrRubberBand( mCanvas, false );
    mFixPointBand->setColor( Qt::blue );
    mFixPointBand->setToGeometry( point.get(), vlayer );
    mFixPointBand->show();
  }
}

void SkrMapToolLabel::clearDrawings()
{
  removeRubberBands();
}

// Resetting the pointers allows repeated calls and lets a tool test mLabelBand to see whether a
// label is outlined.
void SkrMapToolLabel::removeRubberBands()
{
  delete mLabelBand;
  mLabelBand = nullptr;
  delete mFeatureBand;
  mFeatureBand = nullptr;
  delete mFixPointBand;
  mFixPointBand = nullptr;
}

// Null when the registry yields no layer or one that is not a vector layer, so callers check
// before use.
SkrVectorLayer *SkrMapToolLabel::labelLayer()
{
  return qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( mCurrentLabel.layerID ) );
}

// A reference cannot be null, so mFallbackSettings stands in when there is no vector layer, canvas
// or matching engine. Only settingsOk tells the two cases apart. Otherwise the reference leads to
// the engine's own settings, and writing through it changes them.
SkrPalLayerSettings &SkrMapToolLabel::labelLayerSettings( bool *settingsOk )
{
  SkrVectorLayer *vlayer = labelLayer();
  SkrPalLabeling *engine = vlayer && mCanvas ? dynamic_cast<SkrPalLabeling *>( mCanvas->mapRenderer()->labelingEngine() ) : nullptr;
  if ( engine )
  {
    if ( settingsOk )
      *settingsOk = true;
    return engine->layer( mCurrentLabel.layerID );
  }
  if ( settingsOk )
    *settingsOk = false;
  return mFallbackSettings;
}

bool SkrMapToolLabel::labelFeature( SkrFeature &f, bool fetchGeom )
{
  SkrVectorLayer *vlayer = labelLayer();
  if ( !vlayer )
    return false;
  return vlayer->featureAtId( mCurrentLabel.featureId, f, fetchGeom, true );
}

// Returns an empty string when the layer, feature or field is not found, and when the expression
// fails or gives null. An empty result therefore does not tell an empty label from a failure.
QString SkrMapToolLabel::labelText()
{
  SkrVectorLayer *vlayer = labelLayer();
  if ( !vlayer )
    return QString();
  SkrFeature f;
  if ( !labelFeature( f, false ) )
    return QString();

  // a label built from an expression has the expression's text
  bool settingsOk = false;
  const SkrPalLayerSettings &settings = labelLayerSettings( &settingsOk );
  if ( settingsOk && settings.fieldIsExpression && !settings.fieldName.isEmpty() )
  {
    SkrExpression expression( settings.fieldName );
    // The expression has to be prepared with the layer's fields before it is evaluated. On an
    // error the method ends here and does not try the text as a field name.
    if ( expression.hasParserError() || !expression.prepare( vlayer->pendingFields() ) )
      return QString();
    const QVariant value = expression.evaluate( &f );
    return expression.hasEvalError() || value.isNull() ? QString() : value.toString();
  }

  // Reached for a plain field, and also when the engine gave no settings.
  const QString fieldName = vlayer->customProperty( QStringLiteral( "labeling/fieldName" ) ).toString();
  if ( fieldName.isEmpty() )
    return QString();
  const int index = vlayer->fieldNameIndex( fieldName );
  if ( index < 0 )
    return QString();
  return f.attribute( index ).toString();
}

void SkrMapToolLabel::labelAlignment( QString &hali, QString &vali )
{
  // Set first, so that the early returns below leave usable values.
  hali = QStringLiteral( "Left" );
  vali = QStringLiteral( "Bottom" );
  SkrFeature f;
  if ( !labelFeature( f, false ) )
    return;
  bool settingsOk = false;
  const SkrPalLayerSettings &settings = labelLayerSettings( &settingsOk );
  if ( !settingsOk )
    return;
  auto h = settings.dataDefinedFields.constFind( SkrPalLayerSettings::PropHorizontalAlignment );
  if ( h != settings.dataDefinedFields.constEnd() )
    hali = f.attribute( h.value() ).toString();
  auto v = settings.dataDefinedFields.constFind( SkrPalLayerSettings::PropVerticalAlignment );
  if ( v != settings.dataDefinedFields.constEnd() )
    vali = f.attribute( v.value() ).toString();
}

QFont SkrMapToolLabel::labelFont()
{
  QFont font;
  bool settingsOk = false;
  if ( !labelLayer() )
    return font;
  const SkrPalLayerSettings &settings = labelLayerSettings( &settingsOk );
  if ( !settingsOk )
    return font;
  // The layer's font is the base. It is returned unchanged if the feature cannot be fetched, and
  // below only bound properties override it.
  font = settings.labelTextFont;
  SkrFeature f;
  if ( !labelFeature( f, false ) )
    return font;
  const QMap<SkrPalLayerSettings::DataDefinedProperties, int> &dd = settings.dataDefinedFields;
  auto size = dd.constFind( SkrPalLayerSettings::PropFontSize );
  if ( size != dd.constEnd() )
  {
    // A null or non-numeric attribute converts to 0 and keeps the layer's size.
    const double points = f.attribute( size.value() ).toDouble();
    if ( points > 0 )
      font.setPointSizeF( points );
  }
  auto family = dd.constFind( SkrPalLayerSettings::PropFontFamily );
  if ( family != dd.constEnd() )
    font.setFamily( f.attribute( family.value() ).toString() );
  // Pairs each on/off property with its QFont setter, so one loop handles all four. A bound
  // attribute can also switch a style off that the layer's font has on.
  const struct
  {
    SkrPalLayerSettings::DataDefinedProperties property;
    void ( QFont::*set )( bool );
  } styles[] =
  {
    { SkrPalLayerSettings::PropUnderline, &QFont::setUnderline }, { SkrPalLayerSettings::PropStrikeout, &QFont::setStrikeOut },
    { SkrPalLayerSettings::PropBold, &QFont::setBold }, { SkrPalLayerSettings::PropItalic, &QFont::setItalic },
  };
  for ( const auto &style : styles )
  {
    auto field = dd.constFind( style.property );
    if ( field != dd.constEnd() )
      ( font.*style.set )( f.attribute( field.value() ).toBool() );
  }
  return font;
}

bool SkrMapToolLabel::labelAnchorPoint( SkrPoint &p )
{
  const QVector<SkrPoint> &corners = mCurrentLabel.cornerPoints;
  if ( corners.size() < 4 )
    return false;
  // An upside-down label starts from corner 2, and the offset is subtracted at the end, which
  // equals turning it by another 180 degrees. The size check above covers this index.
  p = mCurrentLabel.upsideDown ? corners.at( 2 ) : corners.at( 0 );
  // A diagram has no text alignment; its anchor is half the rectangle's size away from the corner.
  // Corner (100, 50) with a 20 by 10 rectangle gives (110, 55).
  if ( mCurrentLabel.isDiagram )
  {
    p.setX( p.x() + mCurrentLabel.labelRect.width() / 2.0 );
    p.setY( p.y() + mCurrentLabel.labelRect.height() / 2.0 );
    return true;
  }

  QString hali, vali;
  labelAlignment( hali, vali );
  const QFont font = labelFont();
  const QFontMetricsF metrics( font );
  const QString text = labelText();
  bool settingsOk = false;
  const SkrPalLayerSettings &settings = labelLayerSettings( &settingsOk );
  if ( !settingsOk )
    return false;
  double sizeX = 0, sizeY = 0;
  settings.calculateLabelSize( &metrics, text, sizeX, sizeY );
  double dx = 0, dy = 0;
  // A ratio is independent of the units of sizeX and sizeY: descent 4 of height 20 gives 0.2. A
  // height of 0 gives 0 instead of a division by zero.
  const double descentRatio = metrics.height() > 0 ? metrics.descent() / metrics.height() : 0;
  SkrPalLayerSettings::anchorOffset( hali, vali, sizeX, sizeY, descentRatio, dx, dy );
  // Turns the offset with the label; the angle is in radians. For dx 10, dy 0 and a quarter turn,
  // rx is 0 and ry is 10, so corner (100, 50) gives (100, 60), or (100, 40) when upside down.
  const double a = mCurrentLabel.rotation;
  const double rx = dx * std::cos( a ) - dy * std::sin( a );
  const double ry = dx * std::sin( a ) + dy * std::cos( a );
  if ( mCurrentLabel.upsideDown )
    p = SkrPoint( p.x() - rx, p.y() - ry );
  else
    p = SkrPoint( p.x() + rx, p.y() + ry );
  return true;
}

// True means that the columns and the feature were found, not that a position is set; xSuccess and
// ySuccess tell that for each coordinate.
bool SkrMapToolLabel::readDataDefinedPosition( SkrVectorLayer *vlayer, SkrFeatureId featureId, double &x, bool &xSuccess,
    double &y, bool &ySuccess, int &xCol, int &yCol )
{
  xSuccess = false;
  ySuccess = false;
  if ( !vlayer )
    return false;
  if ( !positionColumns( vlayer, xCol, yCol ) )
    return false;
  SkrFeature f;
  if ( !vlayer->featureAtId( featureId, f, false, true ) )
    return false;
  const QVariant xValue = f.attribute( xCol );
  const QVariant yValue = f.attribute( yCol );
  // A null value of a numeric type can convert to 0 and report success. Without the null tests
  // below, an unset position would be taken for coordinate 0.
  x = xValue.toDouble( &xSuccess );
  y = yValue.toDouble( &ySuccess );
  // an empty attribute is no position
  xSuccess = xSuccess && !xValue.isNull();
  ySuccess = ySuccess && !yValue.isNull();
  return true;
}
