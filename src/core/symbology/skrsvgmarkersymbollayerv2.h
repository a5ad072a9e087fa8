#ifndef SKRSVGMARKERSYMBOLLAYERV2_H
#define SKRSVGMARKERSYMBOLLAYERV2_H

#include <QImage>
#include <QPicture>

#include "skrmarkersymbollayerv2.h"
#include "skrpictureplace.h"
#include "skerry_core_export.h"

class QSvgRenderer;

/**
 * A marker drawn from an SVG file, scaled so that its width is the marker's size.
 *
 * The file is named by an absolute path, by a path relative to one of the SVG
 * directories (SkrApplication::svgPaths()), or, in a project, by a path relative to the
 * project's folder ("./" or "../", or a name found beside the project). A file that cannot
 * be found or read is reported once and drawn as a grey square, so the features stay
 * visible; so is a path that names no regular file (a named pipe or a device would block
 * drawing for ever), and a file outside the place of pictures of whoever named it
 * (picturePlace(): a project or style file not trusted names pictures only in its folder
 * and the SVG folders).
 *
 * Properties: "name" (the file), "size", "angle", "offset".
 */
class SKERRY_CORE_EXPORT SkrSvgMarkerSymbolLayerV2 : public SkrMarkerSymbolLayerV2
{
  public:
    SkrSvgMarkerSymbolLayerV2( const QString &name = QString(), double size = 4.0, double angle = 0 );

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    //! The SVG files found in the SVG directories, as names relative to them.
    static QStringList listSvgFiles();
    /**
     * The path of the file \a name: itself when absolute; a name in the relative form
     * ("./", "../") resolved against the folder of the project being read
     * (SkrMapLayer::projectDirectory()); else the first SVG directory that has it, or the
     * project's folder when it has it.
     */
    static QString symbolNameToPath( const QString &name );
    /**
     * Reads the SVG file \a path into \a renderer where \a place allows it; false, with the
     * reason in \a error, when it cannot. The file and the pictures it references are read
     * through SkrLocalFile: only regular files (or links to them, or resources), never a
     * named pipe or a device, which would wait for ever or never end, and the references only
     * where SkrPicturePlace::forReferencesIn() allows. A referenced picture that cannot be
     * read so is reported once and left out.
     */
    static bool loadSvgFile( QSvgRenderer &renderer, const QString &path, QString *error = nullptr, const SkrPicturePlace &place = SkrPicturePlace() );
    /**
     * \a path relative to the SVG directory that contains it; else, while a project that
     * keeps relative paths is written, relative to its folder ("./...") when it lies there;
     * else \a path itself.
     */
    static QString symbolPathToName( const QString &path );

    QString layerType() const override { return QStringLiteral( "SvgMarker" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    //! The file, as a path.
    QString path() const { return mPath; }
    /**
     * Sets the file (a name or a path), named by whoever names pictures now on this thread
     * (SkrSourceAccess::picturePlace(): the user, or the project or style being read).
     */
    void setPath( const QString &path );

    //! Where the file may be read from: the place of whoever named it.
    SkrPicturePlace picturePlace() const { return mPlace; }
    //! Sets where the file may be read from (a copy of the layer keeps the place of the original).
    void setPicturePlace( const SkrPicturePlace &place );

    //! Whether the file could be read at the last startRender().
    bool isValid() const { return mValid; }

  protected:
    //! Reads the file (at each rendering) and draws it at the context's size.
    void loadSvg( SkrSymbolV2RenderContext &context );
    //! Draws the drawing read last into the cache at the context's size (none when too large).
    void cacheSvg( SkrSymbolV2RenderContext &context );

    QString mPath;
    //! Where mPath may be read from.
    SkrPicturePlace mPlace;
    bool mValid = false;
    //! The drawing as read last, the pictures it references written into it.
    QByteArray mSvg;
    //! Aspect ratio of the drawing (height / width).
    double mAspect = 1.0;
    //! The drawing at the pixel size of the current rendering.
    QImage mCache;
    QPicture mPicture;
    double mCachedPixelSize = -1;
    bool mLoaded = false;
};

#endif // SKRSVGMARKERSYMBOLLAYERV2_H
