#ifndef SKRCOMPOSERPICTURE_H
#define SKRCOMPOSERPICTURE_H

#include <QImage>
#include <QPointer>
#include <QSvgRenderer>

#include "skrcomposeritem.h"
#include "skrpictureplace.h"
#include "skerry_core_export.h"

class SkrComposerMap;

/**
 * A picture of a composition: an SVG drawing (drawn as vectors) or a raster image, fitted
 * into the frame with its aspect ratio and turned by the item's rotation. The rotation can
 * follow a map of the same composition (setRotationMap()), for a north arrow.
 */
class SKERRY_CORE_EXPORT SkrComposerPicture : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrComposerPicture( SkrComposition *composition );
    ~SkrComposerPicture() override;

    int type() const override { return ComposerPicture; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    /**
     * Shows the picture of \a path: an SVG file (by its ".svg" suffix or content) or any image
     * Qt reads. It is read at once, from the place of whoever names it now
     * (SkrSourceAccess::picturePlace(): anywhere for the user, the project's folder and the
     * SVG folders for a project not trusted that is being read); the same file named again
     * (an undone change) keeps the place it had.
     */
    void setPictureFile( const QString &path );
    QString pictureFile() const { return mSourceFile; }
    //! Whether the file was read and can be drawn.
    bool pictureLoaded() const { return mMode != Unknown; }

    void setSceneRect( const QRectF &rectangle ) override;
    void setRotation( double r ) override;

    /**
     * Makes the rotation follow the map with the number \a composerMapId; -1 (or a number
     * no map has) stops following.
     */
    void setRotationMap( int composerMapId );
    //! The number of the map followed, or -1.
    int rotationMap() const;
    bool useRotationMap() const { return !mRotationMap.isNull(); }

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

  signals:
    //! The picture file or the followed map changed.
    void settingsChanged();

  private:
    enum Mode
    {
      SVG,
      RASTER,
      Unknown
    };

    //! Natural size of the picture (pixels, or the SVG's default size).
    QSizeF pictureSize() const;

    QImage mImage;
    QSvgRenderer mSVG;
    QString mSourceFile;
    //! Where mSourceFile may be read from: the place of whoever named it.
    SkrPicturePlace mPicturePlace;
    Mode mMode = Unknown;
    QPointer<const SkrComposerMap> mRotationMap;
};

#endif // SKRCOMPOSERPICTURE_H
