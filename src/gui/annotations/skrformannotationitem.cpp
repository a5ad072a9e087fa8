/*
 * Embeds a widget form in a map annotation and fills it with the attributes of one feature.
 * setDesignerForm() loads the form, hands it to the proxy widget, a child item of the annotation,
 * and fits it into the frame. Moving the anchor searches the layer around the new place and keeps
 * the id of the feature found; fillWidgetsFromFeature() then fetches the values by that id, so it
 * needs form, layer and feature to be set. readXML() restores the layer, the form, the frame and
 * the feature in that order.
 */
#include "skrformannotationitem.h"
#include "skrdesignerform.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QMetaProperty>
#include <QPainter>
#include <QSettings>
#include <QWidget>

#include <cmath>

#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrvectorlayer.h"

// The layer and feature members are set before the body runs, because setDesignerForm() already
// fills the widgets from them.
SkrFormAnnotationItem::SkrFormAnnotationItem( SkrMapCanvas *canvas, SkrVectorLayer *vlayer, bool hasFeature, SkrFeatureId feature )
  : SkrAnnotationItem( canvas )
  , mVectorLayer( vlayer )
  , mHasAssociatedFeature( hasFeature )
  , mFeature( feature )
{
  mWidgetContainer = new QGraphicsProxyWidget( this );
  if ( mVectorLayer && !mVectorLayer->annotationForm().isEmpty() )
    setDesignerForm( mVectorLayer->annotationForm() );
}

SkrFormAnnotationItem::~SkrFormAnnotationItem()
{
  // the container (a child item) deletes the form with it
}

QWidget *SkrFormAnnotationItem::loadDesignerWidget( const QString &uiFile )
{
  // An empty path means that no form is wanted, so it gives null without the warning a failed load
  // logs.
  if ( uiFile.isEmpty() )
    return nullptr;
  QString error;
  QWidget *widget = SkrDesignerForm::load( uiFile, nullptr, &error );
  if ( !widget )
    SkrLogger::warning( QObject::tr( "The annotation form %1 cannot be shown: %2" ).arg( uiFile, error ) );
  return widget;
}

void SkrFormAnnotationItem::setDesignerForm( const QString &uiFile )
{
  // Compared before mDesignerForm is overwritten: loading the same path again must keep a frame
  // size that was set in the meantime.
  const bool changed = uiFile != mDesignerForm;
  mDesignerForm = uiFile;
  QWidget *widget = loadDesignerWidget( uiFile );

  // the container deletes the form it held
  if ( mWidgetContainer )
    mWidgetContainer->setWidget( nullptr );
  // A QPointer reads null once its widget has been destroyed elsewhere, and deleting null does
  // nothing, so the form cannot be deleted twice.
  delete mDesignerWidget;
  mDesignerWidget = widget;

  if ( mDesignerWidget )
  {
    mDesignerWidget->setAttribute( Qt::WA_DeleteOnClose, false );
    mFrameBackgroundColor = mDesignerWidget->palette().color( QPalette::Window );
    mWidgetContainer->setWidget( mDesignerWidget );
    if ( changed )
      setFrameSize( preferredFrameSize() );
    fillWidgetsFromFeature();
  }
  updateFrameContents();
  update();
}

QSizeF SkrFormAnnotationItem::minimumFrameSize() const
{
  if ( !mDesignerWidget )
    return SkrAnnotationItem::minimumFrameSize();
  // A widget without a layout may report -1 as its hint, hence the floor of 10: a hint of 80 x -1
  // gives a frame of at least 80 x 10.
  const QSize hint = mDesignerWidget->minimumSizeHint();
  return QSizeF( std::max( 10, hint.width() ), std::max( 10, hint.height() ) );
}

QSizeF SkrFormAnnotationItem::preferredFrameSize() const
{
  if ( !mDesignerWidget )
    return QSizeF( 0, 0 );
  return mDesignerWidget->sizeHint();
}

void SkrFormAnnotationItem::updateFrameContents()
{
  if ( !mWidgetContainer || !mDesignerWidget )
    return;
  const double border = frameBorderWidth();
  // The form gets what the border leaves: a frame of 100 x 50 with a border of 2 leaves 96 x 46. A
  // frame 3 wide would leave -1, which is raised to 0 below.
  QRectF inner = frameRect().adjusted( border, border, -border, -border );
  if ( inner.width() < 0 )
    inner.setWidth( 0 );
  if ( inner.height() < 0 )
    inner.setHeight( 0 );
  mWidgetContainer->setGeometry( inner );
}

void SkrFormAnnotationItem::paint( QPainter *painter )
{
  if ( !painter )
    return;
  // the form itself is drawn by its container, a child item above the frame
  drawFrame( painter );
  drawMarkerSymbol( painter );
  drawSelectionBoxes( painter );
}

void SkrFormAnnotationItem::setMapPosition( const SkrPoint &pos )
{
  // The base class goes first, since the search reads the new anchor from mMapPosition.
  SkrAnnotationItem::setMapPosition( pos );
  setFeatureForMapPosition();
}

void SkrFormAnnotationItem::setFeatureForMapPosition()
{
  if ( !mVectorLayer || !mMapCanvas || !mVectorLayer->isValid() )
    return;

  QSettings settings;
  double radius = settings.value( QStringLiteral( "/Map/identifyRadius" ), Skerry::DEFAULT_IDENTIFY_RADIUS ).toDouble();
  // Written as a negated comparison so that NaN is caught along with zero and negative settings.
  if ( !( radius > 0 ) || !std::isfinite( radius ) )
    radius = Skerry::DEFAULT_IDENTIFY_RADIUS;
  // The radius is a percentage of the visible width: with 2000 map units across and a radius of
  // 0.5, the search reaches 10 units to each side of the anchor.
  const double searchRadius = mMapCanvas->extent().width() * ( radius / 100.0 );
  SkrRectangle rect( mMapPosition.x() - searchRadius, mMapPosition.y() - searchRadius,
                     mMapPosition.x() + searchRadius, mMapPosition.y() + searchRadius );
  try
  {
    rect = mMapCanvas->mapRenderer()->mapToLayerCoordinates( mVectorLayer, rect );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Form annotation: search rectangle not transformed: %1" ).arg( e.what() ) );
    mHasAssociatedFeature = false;
    fillWidgetsFromFeature();
    return;
  }

  // the layer is read here: keep the rendering thread off it
  mMapCanvas->stopRendering( true );
  // No attributes are asked for, because just the id of the first feature found is kept;
  // fillWidgetsFromFeature() fetches the values later.
  mVectorLayer->select( SkrAttributeList(), rect, false, true );
  SkrFeature feature;
  mHasAssociatedFeature = mVectorLayer->nextFeature( feature );
  mFeature = mHasAssociatedFeature ? feature.id() : 0;
  fillWidgetsFromFeature();
}

void SkrFormAnnotationItem::fillWidgetsFromFeature()
{
  if ( !mDesignerWidget || !mVectorLayer || !mHasAssociatedFeature )
    return;

  SkrFeature feature;
  if ( !mVectorLayer->featureAtId( mFeature, feature, false, true ) )
    return;

  const SkrFieldMap &fields = mVectorLayer->pendingFields();
  const SkrAttributeMap &attributes = feature.attributeMap();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    // Fields are matched to widgets by object name at any depth of the form; a field without such
    // a widget is skipped.
    QWidget *widget = mDesignerWidget->findChild<QWidget *>( it.value().name() );
    if ( !widget )
      continue;
    const QVariant value = attributes.value( it.key() );
    // the widget's own value property (text of an edit, value of a spin box, state of a
    // check box), else its text (a label)
    const QMetaProperty user = widget->metaObject()->userProperty();
    if ( user.isValid() && user.isWritable() )
    {
      // Converted on a copy, because a failed conversion changes the variant; the text fallback
      // needs the original value.
      QVariant converted = value;
      if ( converted.convert( static_cast<int>( user.userType() ) ) )
        user.write( widget, converted );
      else
        user.write( widget, value.toString() );
    }
    else if ( widget->metaObject()->indexOfProperty( "text" ) >= 0 )
    {
      widget->setProperty( "text", value.toString() );
    }
  }
}

void SkrFormAnnotationItem::writeXML( QDomDocument &doc ) const
{
  QDomElement documentElem = doc.documentElement();
  if ( documentElem.isNull() )
    return;
  QDomElement formElem = doc.createElement( QStringLiteral( "FormAnnotationItem" ) );
  // The pointer turns null when the layer is deleted. The attribute is then left out, which
  // readXML() takes as no layer.
  if ( mVectorLayer )
    formElem.setAttribute( QStringLiteral( "vectorLayer" ), mVectorLayer->id() );
  formElem.setAttribute( QStringLiteral( "hasFeature" ), mHasAssociatedFeature ? 1 : 0 );
  formElem.setAttribute( QStringLiteral( "feature" ), QString::number( mFeature ) );
  formElem.setAttribute( QStringLiteral( "designerForm" ), mDesignerForm.isEmpty() ? QString() : SkrProject::instance()->writePath( mDesignerForm ) );
  _writeXML( doc, formElem );
  documentElem.appendChild( formElem );
}

void SkrFormAnnotationItem::readXML( const QDomDocument &doc, const QDomElement &itemElem )
{
  if ( itemElem.isNull() )
    return;

  const QString layerId = itemElem.attribute( QStringLiteral( "vectorLayer" ) );
  // Set before the form is loaded, as setDesignerForm() already reads the layer. An unknown id or
  // a layer of another kind gives null.
  mVectorLayer = layerId.isEmpty() ? nullptr : qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( layerId ) );

  const QString form = itemElem.attribute( QStringLiteral( "designerForm" ) );
  setDesignerForm( form.isEmpty() ? QString() : SkrProject::instance()->readPath( form ) );

  // the stored frame wins over the form's preferred size, the stored feature over the one at the anchor
  _readXML( doc, itemElem.firstChildElement( QStringLiteral( "AnnotationItem" ) ) );
  bool ok = false;
  const SkrFeatureId feature = itemElem.attribute( QStringLiteral( "feature" ) ).toLongLong( &ok );
  // An id that is not a number leaves the item without a feature, even where hasFeature is 1.
  mHasAssociatedFeature = ok && itemElem.attribute( QStringLiteral( "hasFeature" ), QStringLiteral( "0" ) ).toInt() != 0;
  mFeature = ok ? feature : 0;
  fillWidgetsFromFeature();
}
