#ifndef SKRMARKERCATALOGUE_H
#define SKRMARKERCATALOGUE_H

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPicture>
#include <QStringList>

#include "skerry_core_export.h"
#include "skrpictureplace.h"

class QBrush;
class QPainter;
class QPen;

/**
 * The process-wide catalogue of point markers of the classic symbology.
 *
 * Markers are named "hard:" followed by the shape (circle, rectangle, diamond, pentagon,
 * cross, cross2, triangle, equilateral_triangle, star, regular_star, arrow,
 * filled_arrowhead, line), drawn with the pen and brush given, or "svg:" followed by the
 * absolute path of an SVG image found in the SVG directories (SkrApplication::svgPaths(),
 * searched with their subdirectories), drawn as the image says. A name the catalogue
 * does not know is drawn as a circle (reported once).
 *
 * Sizes are in pixels: the width of the marker's shape. The catalogue can be read from
 * any thread; refreshList() belongs to the GUI thread.
 */
class SKERRY_CORE_EXPORT SkrMarkerCatalogue : public QObject
{
    Q_OBJECT

  public:
    //! The shared catalogue, made on first use.
    static SkrMarkerCatalogue *instance();

    ~SkrMarkerCatalogue() override;

    //! Names of every marker: the hard-coded ones first, then the SVG images, sorted.
    QStringList list();

    /**
     * Marker \a fullName of \a size pixels, drawn with \a pen and \a brush at \a opacity
     * (0 to 1), centred in a transparent image just large enough to hold it.
     */
    QImage imageMarker( const QString &fullName, double size, const QPen &pen, const QBrush &brush, double opacity = 1.0,
                        const SkrPicturePlace &place = SkrPicturePlace() );

    //! The same marker as a picture centred on (0, 0).
    QPicture pictureMarker( const QString &fullName, double size, const QPen &pen, const QBrush &brush, double opacity = 1.0,
                            const SkrPicturePlace &place = SkrPicturePlace() );

    /**
     * Draws the SVG marker \a name ("svg:" and a path, or a path) of \a size pixels centred
     * on \a painter's origin. False without a painter or when the image cannot be read (the
     * reason in \a error); only regular files are read, as SkrLocalFile reads them, and only
     * where \a place allows (the place of whoever named the marker).
     */
    static bool svgMarker( QPainter *painter, const QString &name, double size, QString *error = nullptr,
                           const SkrPicturePlace &place = SkrPicturePlace() );

    //! Whether \a fullName is a marker of the catalogue.
    bool contains( const QString &fullName );

    //! The names of the hard-coded markers.
    static QStringList hardMarkerNames();

  public slots:
    //! Reads the SVG directories again, then emits markersRefreshed().
    void refreshList();

  signals:
    void markersRefreshed();

  private:
    SkrMarkerCatalogue();

    //! Draws \a fullName centred on the painter's origin.
    void drawMarker( QPainter *painter, const QString &fullName, double size, const QPen &pen, const QBrush &brush, const SkrPicturePlace &place );
    //! Draws the hard-coded marker \a name ("circle", ...) centred on the painter's origin; false for an unknown one.
    static bool drawHardMarker( QPainter *painter, const QString &name, double size );
    //! Reads the SVG directories into mList.
    void scan();

    QMutex mMutex;
    QStringList mList;
};

#endif // SKRMARKERCATALOGUE_H
