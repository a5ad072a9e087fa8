#ifndef SKRSYMBOL_H
#define SKRSYMBOL_H

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QString>

#include "skerry.h"
#include "skerry_core_export.h"
#include "skrpictureplace.h"

class QDomDocument;
class QDomNode;
class SkrVectorLayer;

/**
 * A symbol of the classic symbology: the outline (pen: colour, style, width), the fill
 * (brush: colour and style, or a texture image), for points a named marker of the marker
 * catalogue with its size, the fields that drive a marker's rotation, area scale and
 * choice, and the class it stands for: a lower and an upper value and a label.
 *
 * Line widths are in millimetres; point sizes too, or in map units when pointSizeUnits()
 * is set. In images, a millimetre becomes widthScale pixels (see getPointSymbolAsImage()).
 * Classification fields are field indexes of the layer, -1 for none.
 *
 * pen() and brush() return copies: changing one changes the symbol only when it is set
 * back.
 */
class SKERRY_CORE_EXPORT SkrSymbol
{
  public:
    SkrSymbol( Skerry::GeometryType t, QString lvalue = QString(), QString uvalue = QString(), QString label = QString() );
    //! As above, with \a c as the colour of the outline and of the fill.
    SkrSymbol( Skerry::GeometryType t, QString lvalue, QString uvalue, QString label, QColor c );
    SkrSymbol( const SkrSymbol &other );
    //! A symbol of unknown geometry type.
    SkrSymbol();
    //! A symbol of unknown geometry type drawn in \a c.
    explicit SkrSymbol( QColor c );
    SkrSymbol &operator=( const SkrSymbol &other );
    virtual ~SkrSymbol();

    virtual void setBrush( QBrush b );
    virtual QBrush brush() const;
    //! Sets the outline colour.
    virtual void setColor( QColor c );
    //! The outline colour.
    virtual QColor color() const;
    virtual QColor fillColor() const;
    virtual void setFillColor( QColor c );
    //! Width of the outline, in millimetres.
    virtual double lineWidth() const;
    virtual void setLineWidth( double w );
    virtual void setPen( QPen pen );
    virtual QPen pen() const;
    virtual void setLineStyle( Qt::PenStyle s );
    //! The fill style; TexturePattern fills with the image of customTexture().
    virtual void setFillStyle( Qt::BrushStyle s );
    //! Path of the image a TexturePattern fill repeats.
    virtual QString customTexture() const;
    /**
     * Sets the image a TexturePattern fill repeats, named by whoever names pictures now on
     * this thread (SkrSourceAccess::picturePlace()): it is read only from that place.
     */
    virtual void setCustomTexture( QString path );
    //! Sets the image a TexturePattern fill repeats, read only from \a place.
    void setCustomTexture( const QString &path, const SkrPicturePlace &place );
    //! Where the texture may be read from: the place of whoever named it.
    SkrPicturePlace texturePlace() const;
    virtual void setLowerValue( QString value );
    virtual QString lowerValue() const;
    virtual void setUpperValue( QString value );
    virtual QString upperValue() const;
    virtual void setLabel( QString label );
    virtual QString label() const;
    /**
     * Sets the marker, a name of the marker catalogue ("hard:circle", "svg:/path/x.svg"),
     * named by whoever names pictures now on this thread (SkrSourceAccess::picturePlace()):
     * an SVG marker is read only from that place.
     */
    virtual void setNamedPointSymbol( QString name );
    virtual QString pointSymbolName() const;
    //! Where an SVG marker may be read from: the place of whoever named it.
    SkrPicturePlace pointSymbolPlace() const;
    //! Sets where an SVG marker may be read from.
    void setPointSymbolPlace( const SkrPicturePlace &place );
    //! Size of the marker, in millimetres or map units (pointSizeUnits()).
    virtual void setPointSize( double s );
    virtual double pointSize() const;
    //! Whether the point size is in map units (else millimetres).
    void setPointSizeUnits( bool sizeInMapUnits );
    bool pointSizeUnits() const;

    //! A 15 x 15 preview of a line drawn with the pen.
    virtual QImage getLineSymbolAsImage();
    //! A 15 x 15 preview of a square drawn with the pen and the brush.
    virtual QImage getPolygonSymbolAsImage();

    /**
     * The marker as getPointSymbolAsImage() draws it without rotation, scale 1 and raster
     * scale factor 1, kept between calls with the same arguments while the symbol does
     * not change.
     */
    QImage getCachedPointSymbolAsImage( double widthScale = 1.0, bool selected = false, QColor selectionColor = Qt::yellow, double opacity = 1.0 );

    /**
     * The marker: a millimetre of the point size and of the outline width is \a widthScale
     * pixels, times \a rasterScaleFactor; the marker's size is further multiplied by
     * \a scale, and it is turned by \a rotation degrees clockwise. Selected, it is filled
     * with \a selectionColor. \a opacity runs from 0 (transparent) to 1.
     */
    virtual QImage getPointSymbolAsImage( double widthScale = 1.0, bool selected = false, QColor selectionColor = Qt::yellow,
                                          double scale = 1.0, double rotation = 0.0, double rasterScaleFactor = 1.0, double opacity = 1.0 );

    /**
     * Appends the symbol as an element "symbol" to \a item. Classification fields are
     * written by name when \a vl is given (and by index).
     */
    virtual bool writeXML( QDomNode &item, QDomDocument &document, const SkrVectorLayer *vl ) const;
    //! Reads the "symbol" element \a symbol; field names are looked up in \a vl when given. False for another element.
    virtual bool readXML( QDomNode &symbol, const SkrVectorLayer *vl );

    //! The geometry type the symbol draws.
    Skerry::GeometryType type() const { return mType; }

    int rotationClassificationField() const { return mRotationClassificationField; }
    void setRotationClassificationField( int field ) { mRotationClassificationField = field; }
    int scaleClassificationField() const { return mScaleClassificationField; }
    void setScaleClassificationField( int field ) { mScaleClassificationField = field; }
    //! A text field naming the marker of each feature; -1 for none.
    int symbolField() const { return mSymbolField; }
    void setSymbolField( int field ) { mSymbolField = field; }

  private:
    //! The texture brush of mTextureFilePath in the fill colour; a solid one when the image cannot be read.
    QBrush textureBrush() const;
    void invalidateCache() { mCacheValid = false; }

    Skerry::GeometryType mType = Skerry::UnknownGeometry;
    QString mLowerValue;
    QString mUpperValue;
    QString mLabel;
    QPen mPen;
    QBrush mBrush;
    QString mTextureFilePath;
    SkrPicturePlace mTexturePlace;
    QString mPointSymbolName;
    SkrPicturePlace mPointSymbolPlace;
    double mPointSize = DEFAULT_POINT_SIZE;
    bool mPointSizeUnits = false;
    int mRotationClassificationField = -1;
    int mScaleClassificationField = -1;
    int mSymbolField = -1;

    // the cached marker images of getCachedPointSymbolAsImage()
    bool mCacheValid = false;
    QImage mCachedImage;
    QImage mCachedSelectedImage;
    double mCacheWidthScale = 0;
    QColor mCacheSelectionColor;
    double mCacheOpacity = 1;
};

#endif // SKRSYMBOL_H
