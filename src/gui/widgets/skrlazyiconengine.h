#ifndef SKRLAZYICONENGINE_H
#define SKRLAZYICONENGINE_H

#include "skerry_gui_export.h"

#include <QIcon>
#include <QIconEngine>
#include <QString>

/**
 * An icon read from its image file when it is first drawn or measured.
 *
 * An icon made from a file name reads and decodes the image at once (and the first one
 * loads the toolkit's image format plugins). The window makes a hundred icons for
 * actions, buttons and panels of which a run without a display shows none, and an
 * interactive one shows many only later; with this engine each image is read when it is
 * first needed, and then behaves as the icon made from the file.
 */
class SKERRY_GUI_EXPORT SkrLazyIconEngine : public QIconEngine
{
  public:
    explicit SkrLazyIconEngine( const QString &fileName );

    /**
     * An icon on \a fileName that reads the file when first needed (a null icon for an
     * empty name). With the toolkit's high-resolution pixmaps switched on for a scaled
     * screen (this program leaves them off), the icon is made from the file at once.
     */
    static QIcon icon( const QString &fileName );

    //! The image file.
    QString fileName() const { return mFileName; }

    //! Whether the file has been read.
    bool isLoaded() const { return mLoaded; }

    void paint( QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state ) override;
    QSize actualSize( const QSize &size, QIcon::Mode mode, QIcon::State state ) override;
    QPixmap pixmap( const QSize &size, QIcon::Mode mode, QIcon::State state ) override;
    void addPixmap( const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state ) override;
    void addFile( const QString &fileName, const QSize &size, QIcon::Mode mode, QIcon::State state ) override;
    QString key() const override;
    QIconEngine *clone() const override;
    QList<QSize> availableSizes( QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off ) const override;

  private:
    //! The icon made from the file, read on first call.
    QIcon &loaded() const;

    //! How the toolkit scales the sizes asked of icons: 1 unless high-resolution pixmaps are on.
    static qreal devicePixelRatio();

    QString mFileName;
    mutable QIcon mIcon;
    mutable bool mLoaded = false;
};

#endif // SKRLAZYICONENGINE_H
