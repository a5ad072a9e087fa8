/*
 * Holds the look of one symbol (pen, brush and marker) with its values and label, draws it as
 * small images and stores it as XML. Pen widths are kept in millimetres and become pixels only
 * while drawing, when the caller's scale is multiplied in; point sizes work the same way or are in
 * map units. The plain marker is cached in a normal and a selected image, so setters that change
 * the look mark the cache invalid. Texture and marker each keep a place beside their path, which
 * goes along when the file is read. Reading XML uses the public setters.
 */
#include "skrsymbol.h"

#include <QDomDocument>
#include <QDomElement>
#include <QLocale>
#include <QPainter>

#include <cmath>

#include "skrdeletionwatch.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmarkercatalogue.h"
#include "skrsourceaccess.h"
#include "skrsymbologyutils.h"
#include "skrvectorlayer.h"

namespace
{
  const QString CLASSIC_DEFAULT_MARKER = QStringLiteral( "hard:circle" );

  //! Width in pixels of a line of \a mm millimetres in the previews (96 dpi, at most 8 pixels).
  double symbolPreviewWidth( double mm )
  {
    // 0.5 mm is about 1.9 pixels; 3 mm would be 11.3 and is held at 8, so that the line still fits
    // the small preview.
    const double px = mm * 96.0 / 25.4;
    return std::isfinite( px ) ? std::min( 8.0, std::max( 0.0, px ) ) : 0.0;
  }

  double symbolFiniteOr( double v, double fallback )
  {
    return std::isfinite( v ) ? v : fallback;
  }

  QString symbolNumberText( double v )
  {
    // The shortest digits that read back as the same double, with a decimal point in every locale,
    // so saving and loading again does not shift a value.
    return QString::number( v, 'g', QLocale::FloatingPointShortest );
  }

  void symbolXmlAppendText( QDomDocument &doc, QDomElement &parent, const QString &name, const QString &text )
  {
    QDomElement e = doc.createElement( name );
    e.appendChild( doc.createTextNode( text ) );
    parent.appendChild( e );
  }

  void symbolXmlAppendColor( QDomDocument &doc, QDomElement &parent, const QString &name, const QColor &c )
  {
    QDomElement e = doc.createElement( name );
    e.setAttribute( QStringLiteral( "red" ), c.red() );
    e.setAttribute( QStringLiteral( "green" ), c.green() );
    e.setAttribute( QStringLiteral( "blue" ), c.blue() );
    e.setAttribute( QStringLiteral( "alpha" ), c.alpha() );
    parent.appendChild( e );
  }

  //! The colour of element \a name of \a parent; \a fallback when it is missing or broken.
  QColor symbolXmlReadColor( const QDomElement &parent, const QString &name, const QColor &fallback )
  {
    const QDomElement e = parent.firstChildElement( name );
    if ( e.isNull() )
      return fallback;
    // Only alpha may be missing, which means opaque; hence okA starts as true. One bad part, such
    // as a red of 300, discards the whole colour instead of being clamped.
    bool okR = false, okG = false, okB = false, okA = true;
    const int r = e.attribute( QStringLiteral( "red" ) ).toInt( &okR );
    const int g = e.attribute( QStringLiteral( "green" ) ).toInt( &okG );
    const int b = e.attribute( QStringLiteral( "blue" ) ).toInt( &okB );
    int a = 255;
    if ( e.hasAttribute( QStringLiteral( "alpha" ) ) )
      a = e.attribute( QStringLiteral( "alpha" ) ).toInt( &okA );
    auto inRange = []( int v ) { return v >= 0 && v <= 255; };
    if ( !okR || !okG || !okB || !okA || !inRange( r ) || !inRange( g ) || !inRange( b ) || !inRange( a ) )
      return fallback;
    return QColor( r, g, b, a );
  }

  QString symbolXmlChildText( const QDomElement &parent, const QString &name )
  {
    return parent.firstChildElement( name ).text();
  }

  //! A number of \a parent's child \a name; \a fallback when it is missing or not a finite number.
  double symbolXmlReadNumber( const QDomElement &parent, const QString &name, double fallback )
  {
    bool ok = false;
    const double v = symbolXmlChildText( parent, name ).trimmed().toDouble( &ok );
    return ok && std::isfinite( v ) ? v : fallback;
  }

  /**
   * The classification field of \a parent: by its name ("<name>name") looked up in \a vl,
   * else by index ("<name>"); -1 when there is none.
   */
  int symbolXmlReadField( const QDomElement &parent, const QString &name, const SkrVectorLayer *vl )
  {
    const QDomElement byName = parent.firstChildElement( name + QStringLiteral( "name" ) );
    // The name wins over the index, because an index can point to another field once fields are
    // added or removed. When a name is given, the answer of the lookup is final and the index is
    // not tried.
    if ( !byName.isNull() && !byName.text().isEmpty() && vl )
      return vl->fieldNameIndex( byName.text() );
    bool ok = false;
    const int idx = symbolXmlChildText( parent, name ).trimmed().toInt( &ok );
    return ok && idx >= 0 ? idx : -1;
  }

  void symbolXmlWriteField( QDomDocument &doc, QDomElement &parent, const QString &name, int field, const SkrVectorLayer *vl )
  {
    // Both forms are written. Without a layer, or with field -1, the name stays empty;
    // symbolXmlReadField() then goes by the index, and -1 reads back as no field.
    symbolXmlAppendText( doc, parent, name, QString::number( field ) );
    QString fieldName;
    if ( vl && field >= 0 )
      fieldName = vl->pendingFields().value( field ).name();
    symbolXmlAppendText( doc, parent, name + QStringLiteral( "name" ), fieldName );
  }
}

SkrSymbol::SkrSymbol( Skerry::GeometryType t, QString lvalue, QString uvalue, QString label )
  : mType( t )
  , mLowerValue( lvalue )
  , mUpperValue( uvalue )
  , mLabel( label )
  , mPen( QColor( 0, 0, 0 ) )
  , mBrush( QColor( 200, 200, 200 ), Qt::SolidPattern )
  , mPointSymbolName( CLASSIC_DEFAULT_MARKER )
{
  mPen.setWidthF( DEFAULT_LINE_WIDTH );
}

SkrSymbol::SkrSymbol( Skerry::GeometryType t, QString lvalue, QString uvalue, QString label, QColor c )
  : SkrSymbol( t, lvalue, uvalue, label )
{
  mPen.setColor( c );
  mBrush.setColor( c );
}

SkrSymbol::SkrSymbol()
  : SkrSymbol( Skerry::UnknownGeometry )
{
}

SkrSymbol::SkrSymbol( QColor c )
  : SkrSymbol( Skerry::UnknownGeometry, QString(), QString(), QString(), c )
{
}

// The members take their defaults first and are then assigned, so operator= alone decides what a
// copy carries.
SkrSymbol::SkrSymbol( const SkrSymbol &other )
{
  *this = other;
}

SkrSymbol &SkrSymbol::operator=( const SkrSymbol &other )
{
  if ( this == &other )
    return *this;
  // A new member has to be added to this list by hand, or the copies made by markerImage() and by
  // cloned renderers lose it.
  mType = other.mType;
  mLowerValue = other.mLowerValue;
  mUpperValue = other.mUpperValue;
  mLabel = other.mLabel;
  mPen = other.mPen;
  mBrush = other.mBrush;
  mTextureFilePath = other.mTextureFilePath;
  mTexturePlace = other.mTexturePlace;
  mPointSymbolName = other.mPointSymbolName;
  mPointSymbolPlace = other.mPointSymbolPlace;
  mPointSize = other.mPointSize;
  mPointSizeUnits = other.mPointSizeUnits;
  mRotationClassificationField = other.mRotationClassificationField;
  mScaleClassificationField = other.mScaleClassificationField;
  mSymbolField = other.mSymbolField;
  // The cached images are not copied; the flag makes this symbol draw its own at the next use.
  mCacheValid = false;
  return *this;
}

SkrSymbol::~SkrSymbol()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::ClassicSymbol, this );
}

void SkrSymbol::setBrush( QBrush b )
{
  mBrush = b;
  // A brush with the texture style but no image gets the image from the stored path. mBrush is
  // assigned first because textureBrush() takes the colour from it. Without a path the brush stays
  // as given.
  if ( b.style() == Qt::TexturePattern && b.textureImage().isNull() && !mTextureFilePath.isEmpty() )
    mBrush = textureBrush();
  invalidateCache();
}

QBrush SkrSymbol::brush() const
{
  return mBrush;
}

void SkrSymbol::setColor( QColor c )
{
  mPen.setColor( c );
  invalidateCache();
}

QColor SkrSymbol::color() const
{
  return mPen.color();
}

QColor SkrSymbol::fillColor() const
{
  return mBrush.color();
}

void SkrSymbol::setFillColor( QColor c )
{
  mBrush.setColor( c );
  invalidateCache();
}

double SkrSymbol::lineWidth() const
{
  return mPen.widthF();
}

void SkrSymbol::setLineWidth( double w )
{
  // A negative or non-finite width becomes 0, which Qt draws as a line of one pixel.
  mPen.setWidthF( std::isfinite( w ) && w > 0 ? w : 0 );
  invalidateCache();
}

void SkrSymbol::setPen( QPen pen )
{
  mPen = pen;
  invalidateCache();
}

QPen SkrSymbol::pen() const
{
  return mPen;
}

void SkrSymbol::setLineStyle( Qt::PenStyle s )
{
  mPen.setStyle( s );
  invalidateCache();
}

// The result has the texture style only when the image was read; with no path or an unreadable
// file it is a solid fill in the same colour.
QBrush SkrSymbol::textureBrush() const
{
  // read as data: a pipe or device named by a project never blocks or feeds the drawing
  QString error;
  const QImage image = mTextureFilePath.isEmpty() ? QImage() : SkrLocalFile::readImage( mTextureFilePath, &error, false, mTexturePlace );
  if ( image.isNull() )
  {
    if ( !mTextureFilePath.isEmpty() )
      SkrLogger::warningOnce( QStringLiteral( "The texture %1 could not be read: filled with the plain colour (%2)" ).arg( mTextureFilePath, error ) );
    return QBrush( mBrush.color(), Qt::SolidPattern );
  }
  QBrush b( image );
  // The colour does not show on the image, but fillColor() and writeXML() take it from the brush,
  // so it has to be carried over.
  b.setColor( mBrush.color() );
  return b;
}

void SkrSymbol::setFillStyle( Qt::BrushStyle s )
{
  // A gradient style needs a QGradient, which is not built here, so those styles become a solid
  // fill. The texture style reads the stored path, which therefore has to be set first.
  if ( s == Qt::TexturePattern )
    mBrush = textureBrush();
  else if ( s == Qt::LinearGradientPattern || s == Qt::RadialGradientPattern || s == Qt::ConicalGradientPattern )
    mBrush = QBrush( mBrush.color(), Qt::SolidPattern );
  else
    mBrush = QBrush( mBrush.color(), s );
  invalidateCache();
}

QString SkrSymbol::customTexture() const
{
  return mTextureFilePath;
}

// picturePlace() is given the old path and place, so it has to be asked before the other overload
// replaces both.
void SkrSymbol::setCustomTexture( QString path )
{
  // named now: by the user, or by the project or style being read
  setCustomTexture( path, SkrSourceAccess::picturePlace( path, mTextureFilePath, mTexturePlace ) );
}

SkrPicturePlace SkrSymbol::texturePlace() const
{
  return mTexturePlace;
}

void SkrSymbol::setCustomTexture( const QString &path, const SkrPicturePlace &place )
{
  mTextureFilePath = path;
  mTexturePlace = place;
  // While another style is in use the path is only remembered; the file is read once
  // setFillStyle() selects the texture.
  if ( mBrush.style() == Qt::TexturePattern )
    mBrush = textureBrush();
  invalidateCache();
}

void SkrSymbol::setLowerValue( QString value )
{
  mLowerValue = value;
}

QString SkrSymbol::lowerValue() const
{
  return mLowerValue;
}

void SkrSymbol::setUpperValue( QString value )
{
  mUpperValue = value;
}

QString SkrSymbol::upperValue() const
{
  return mUpperValue;
}

void SkrSymbol::setLabel( QString label )
{
  mLabel = label;
}

QString SkrSymbol::label() const
{
  return mLabel;
}

void SkrSymbol::setNamedPointSymbol( QString name )
{
  // named now: by the user, or by the project or style being read
  mPointSymbolPlace = SkrSourceAccess::picturePlace( name, mPointSymbolName, mPointSymbolPlace );
  // Replaced only after the place is worked out, since picturePlace() takes the old name too.
  mPointSymbolName = name;
  // The answer of allows() is not used: the name is kept either way, and the place goes to the
  // catalogue with each drawing.
  if ( mPointSymbolPlace.isConfined() && name.startsWith( QLatin1String( "svg:" ) ) )
    mPointSymbolPlace.allows( name.mid( 4 ) ); // told of once it is named
  invalidateCache();
}

SkrPicturePlace SkrSymbol::pointSymbolPlace() const
{
  return mPointSymbolPlace;
}

void SkrSymbol::setPointSymbolPlace( const SkrPicturePlace &place )
{
  // The same file may be readable under one place and refused under another, so the cached image
  // can no longer be relied on.
  mPointSymbolPlace = place;
  invalidateCache();
}

QString SkrSymbol::pointSymbolName() const
{
  return mPointSymbolName;
}

void SkrSymbol::setPointSize( double s )
{
  mPointSize = std::isfinite( s ) && s > 0 ? s : 0;
  invalidateCache();
}

double SkrSymbol::pointSize() const
{
  return mPointSize;
}

void SkrSymbol::setPointSizeUnits( bool sizeInMapUnits )
{
  // getPointSymbolAsImage() knows no map scale and does not look at this flag;
  // SkrRenderer::markerImage() turns it into a scale factor.
  mPointSizeUnits = sizeInMapUnits;
  invalidateCache();
}

bool SkrSymbol::pointSizeUnits() const
{
  return mPointSizeUnits;
}

QImage SkrSymbol::getLineSymbolAsImage()
{
  QImage image( 15, 15, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  QPainter p( &image );
  p.setRenderHint( QPainter::Antialiasing );
  QPen pen = this->pen();
  pen.setWidthF( symbolPreviewWidth( pen.widthF() ) );
  p.setPen( pen );
  // 7.5 is the middle of a pixel row, so a line one pixel wide fills that row instead of blurring
  // over two.
  p.drawLine( QPointF( 0, 7.5 ), QPointF( 15, 7.5 ) );
  return image;
}

QImage SkrSymbol::getPolygonSymbolAsImage()
{
  QImage image( 15, 15, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  QPainter p( &image );
  QPen pen = this->pen();
  pen.setWidthF( symbolPreviewWidth( pen.widthF() ) );
  p.setPen( pen );
  p.setBrush( brush() );
  // The square runs from 1 to 14, which leaves one pixel on each side for the outline.
  p.drawRect( QRectF( 1, 1, 13, 13 ) );
  return image;
}

QImage SkrSymbol::getCachedPointSymbolAsImage( double widthScale, bool selected, QColor selectionColor, double opacity )
{
  // Both images are drawn together, so going back and forth between selected and unselected
  // features does not redraw them. markerImage() has already multiplied the raster factor into
  // widthScale, hence the fixed 1.0 for it below. The symbol's setters clear mCacheValid; the
  // other values come from the caller and have to be compared.
  if ( !mCacheValid || mCacheWidthScale != widthScale || mCacheSelectionColor != selectionColor || mCacheOpacity != opacity )
  {
    mCachedImage = getPointSymbolAsImage( widthScale, false, selectionColor, 1.0, 0.0, 1.0, opacity );
    mCachedSelectedImage = getPointSymbolAsImage( widthScale, true, selectionColor, 1.0, 0.0, 1.0, opacity );
    mCacheWidthScale = widthScale;
    mCacheSelectionColor = selectionColor;
    mCacheOpacity = opacity;
    mCacheValid = true;
  }
  return selected ? mCachedSelectedImage : mCachedImage;
}

QImage SkrSymbol::getPointSymbolAsImage( double widthScale, bool selected, QColor selectionColor, double scale, double rotation,
    double rasterScaleFactor, double opacity )
{
  // A factor that is not finite counts as 1, so the marker still gets a usable size.
  widthScale = symbolFiniteOr( widthScale, 1.0 );
  scale = symbolFiniteOr( scale, 1.0 );
  rasterScaleFactor = symbolFiniteOr( rasterScaleFactor, 1.0 );
  QPen pen = this->pen();
  pen.setWidthF( std::max( 0.0, pen.widthF() * widthScale * rasterScaleFactor ) );
  QBrush brush = this->brush();
  if ( selected )
  {
    brush = QBrush( selectionColor, Qt::SolidPattern );
  }
  // 2 mm at 4 pixels per millimetre and a scale of 1.5 give 12 pixels. The scale is left out of
  // the pen's width, so an enlarged marker keeps the same outline. Without abs() a negative factor
  // would end as size 0 in imageMarker().
  const double size = std::abs( pointSize() * widthScale * scale * rasterScaleFactor );
  QImage image = SkrMarkerCatalogue::instance()->imageMarker( pointSymbolName(), size, pen, brush, symbolFiniteOr( opacity, 1.0 ), mPointSymbolPlace );
  // The finished image is turned, clockwise and in degrees, and grows to hold the turned square:
  // 15 pixels at 45 degrees become more than 21. The marker stays in the middle, so the image has
  // to be placed by its centre. An angle of 0 skips the resampling.
  rotation = symbolFiniteOr( rotation, 0.0 );
  if ( rotation != 0.0 )
    image = image.transformed( QTransform().rotate( rotation ), Qt::SmoothTransformation );
  return image;
}

bool SkrSymbol::writeXML( QDomNode &item, QDomDocument &document, const SkrVectorLayer *vl ) const
{
  if ( item.isNull() )
    return false;
  // readXML() finds the children by name, so their order is free, but each name must be the same
  // in both methods.
  QDomElement symbol = document.createElement( QStringLiteral( "symbol" ) );
  symbolXmlAppendText( document, symbol, QStringLiteral( "lowervalue" ), lowerValue() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "uppervalue" ), upperValue() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "label" ), label() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "pointsymbol" ), pointSymbolName() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "pointsize" ), symbolNumberText( pointSize() ) );
  symbolXmlAppendText( document, symbol, QStringLiteral( "pointsizeunits" ), mPointSizeUnits ? QStringLiteral( "mapunits" ) : QStringLiteral( "mm" ) );
  symbolXmlWriteField( document, symbol, QStringLiteral( "rotationclassificationfield" ), mRotationClassificationField, vl );
  symbolXmlWriteField( document, symbol, QStringLiteral( "scaleclassificationfield" ), mScaleClassificationField, vl );
  symbolXmlWriteField( document, symbol, QStringLiteral( "symbolfield" ), mSymbolField, vl );
  const QPen p = pen();
  symbolXmlAppendColor( document, symbol, QStringLiteral( "outlinecolor" ), p.color() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "outlinestyle" ), SkrSymbologyUtils::penStyle2QString( p.style() ) );
  symbolXmlAppendText( document, symbol, QStringLiteral( "outlinewidth" ), symbolNumberText( p.widthF() ) );
  const QBrush b = brush();
  symbolXmlAppendColor( document, symbol, QStringLiteral( "fillcolor" ), b.color() );
  symbolXmlAppendText( document, symbol, QStringLiteral( "fillpattern" ), SkrSymbologyUtils::brushStyle2QString( b.style() ) );
  symbolXmlAppendText( document, symbol, QStringLiteral( "texturepath" ), customTexture() );
  item.appendChild( symbol );
  return true;
}

bool SkrSymbol::readXML( QDomNode &synode, const SkrVectorLayer *vl )
{
  const QDomElement e = synode.toElement();
  if ( e.isNull() || e.tagName() != QLatin1String( "symbol" ) )
    return false;

  // The element is accepted, and from here on a missing child sets a default or an empty text, so
  // values from an earlier read do not linger.
  setLowerValue( symbolXmlChildText( e, QStringLiteral( "lowervalue" ) ) );
  setUpperValue( symbolXmlChildText( e, QStringLiteral( "uppervalue" ) ) );
  setLabel( symbolXmlChildText( e, QStringLiteral( "label" ) ) );
  const QString marker = symbolXmlChildText( e, QStringLiteral( "pointsymbol" ) ).trimmed();
  setNamedPointSymbol( marker.isEmpty() ? CLASSIC_DEFAULT_MARKER : marker );
  setPointSize( symbolXmlReadNumber( e, QStringLiteral( "pointsize" ), DEFAULT_POINT_SIZE ) );
  // Anything but "mapunits", a missing element included, means millimetres.
  setPointSizeUnits( symbolXmlChildText( e, QStringLiteral( "pointsizeunits" ) ).trimmed() == QLatin1String( "mapunits" ) );
  setRotationClassificationField( symbolXmlReadField( e, QStringLiteral( "rotationclassificationfield" ), vl ) );
  setScaleClassificationField( symbolXmlReadField( e, QStringLiteral( "scaleclassificationfield" ), vl ) );
  setSymbolField( symbolXmlReadField( e, QStringLiteral( "symbolfield" ), vl ) );

  // A new pen is built, so cap and join return to Qt's defaults; the XML does not hold them.
  QPen p( symbolXmlReadColor( e, QStringLiteral( "outlinecolor" ), Qt::black ) );
  p.setStyle( SkrSymbologyUtils::qString2PenStyle( symbolXmlChildText( e, QStringLiteral( "outlinestyle" ) ) ) );
  const double width = symbolXmlReadNumber( e, QStringLiteral( "outlinewidth" ), DEFAULT_LINE_WIDTH );
  p.setWidthF( width > 0 ? width : 0 );
  setPen( p );

  // Colour, path and style are set in this order because setFillStyle() builds the brush from the
  // stored colour and, for a texture, from the stored path. Called earlier, it would look for the
  // previous file.
  setFillColor( symbolXmlReadColor( e, QStringLiteral( "fillcolor" ), QColor( 200, 200, 200 ) ) );
  setCustomTexture( symbolXmlChildText( e, QStringLiteral( "texturepath" ) ) );
  const QString pattern = symbolXmlChildText( e, QStringLiteral( "fillpattern" ) );
  setFillStyle( pattern.trimmed().isEmpty() ? Qt::SolidPattern : SkrSymbologyUtils::qString2BrushStyle( pattern ) );
  return true;
}
