#ifndef SKRSVGFILLSYMBOLLAYER_H
#define SKRSVGFILLSYMBOLLAYER_H

#include <QBrush>

#include <memory>

#include "skrbusyobjects.h"
#include "skrfillsymbollayerv2.h"
#include "skrpictureplace.h"
#include "skerry_core_export.h"

class SkrLineSymbolV2;

/**
 * A polygon filled with a pattern: an SVG drawing repeated as tiles of the given width
 * (in the symbol's output unit), rotated by the layer's angle, and outlined with a line
 * sub-symbol. A file that cannot be read is reported once and the polygon is hatched in
 * the layer's colour instead; so is a file outside the place of pictures of whoever named
 * it (picturePlace(), see SkrSvgMarkerSymbolLayerV2).
 *
 * Properties: "svgFile", "width", "angle", "color" (of the fallback hatch); the outline
 * is the sub-symbol.
 */
class SKERRY_CORE_EXPORT SkrSVGFillSymbolLayer : public SkrFillSymbolLayerV2
{
  public:
    SkrSVGFillSymbolLayer( const QString &svgFilePath = QString(), double width = 20, double angle = 0 );
    SkrSVGFillSymbolLayer( const SkrSVGFillSymbolLayer &other );
    ~SkrSVGFillSymbolLayer() override;

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    QString layerType() const override { return QStringLiteral( "SVGFill" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    SkrSymbolV2 *subSymbol() override;
    //! Takes \a symbol over as the outline; only line symbols are accepted.
    bool setSubSymbol( SkrSymbolV2 *symbol ) override;
    QSet<QString> usedAttributes() const override;

    QString svgFilePath() const { return mSvgFilePath; }
    //! Sets the file, named by whoever names pictures now on this thread (SkrSourceAccess::picturePlace()).
    void setSvgFilePath( const QString &path );
    //! Where the file may be read from: the place of whoever named it.
    SkrPicturePlace picturePlace() const { return mPlace; }
    //! Sets where the file may be read from.
    void setPicturePlace( const SkrPicturePlace &place );
    //! Width of one tile in the symbol's output unit.
    double patternWidth() const { return mPatternWidth; }
    void setPatternWidth( double width ) { mPatternWidth = width; }

    //! Whether the file could be read at the last startRender().
    bool isValid() const { return mValid; }

  protected:
    void prepareBrush( SkrSymbolV2RenderContext &context );

    QString mSvgFilePath;
    //! Where mSvgFilePath may be read from.
    SkrPicturePlace mPlace;
    double mPatternWidth;
    bool mValid = false;
    QBrush mBrush;
    std::unique_ptr<SkrLineSymbolV2, SkrBusyObjects::WhenIdle> mOutline;
};

#endif // SKRSVGFILLSYMBOLLAYER_H
