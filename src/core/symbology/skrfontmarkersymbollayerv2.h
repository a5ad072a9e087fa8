#ifndef SKRFONTMARKERSYMBOLLAYERV2_H
#define SKRFONTMARKERSYMBOLLAYERV2_H

#include <QChar>
#include <QFont>

#include "skrmarkersymbollayerv2.h"
#include "skerry_core_export.h"

/**
 * A marker drawn as one character of a font, centred on the point; the size is the
 * font's pixel size. Properties: "font", "chr", "size", "color", "angle", "offset".
 */
class SKERRY_CORE_EXPORT SkrFontMarkerSymbolLayerV2 : public SkrMarkerSymbolLayerV2
{
  public:
    SkrFontMarkerSymbolLayerV2( const QString &fontFamily = QStringLiteral( "DejaVu Sans" ), QChar chr = QChar( 'A' ),
                                double pointSize = 4.0, const QColor &color = QColor( 0, 0, 0 ), double angle = 0 );

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    QString layerType() const override { return QStringLiteral( "FontMarker" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    QString fontFamily() const { return mFontFamily; }
    void setFontFamily( const QString &family ) { mFontFamily = family; }
    QChar character() const { return mChr; }
    void setCharacter( QChar ch ) { mChr = ch; }

  protected:
    QString mFontFamily;
    QChar mChr;
    QFont mFont;
};

#endif // SKRFONTMARKERSYMBOLLAYERV2_H
