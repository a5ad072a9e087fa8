#ifndef SKRTILESCALEWIDGET_H
#define SKRTILESCALEWIDGET_H

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui_skrtilescalewidgetbase.h"

class SkrMapCanvas;
class SkrMapLayer;

/**
 * A slider over the native resolutions of a tiled web map layer.
 *
 * A web map layer whose source carries a "tiled=" parameter (tile width; tile height;
 * resolution; resolution; …, before the "url=" parameter) is drawn best at one of those
 * resolutions. While such a layer is current, each position of the slider stands for one
 * of them, finest at the top: moving the slider zooms the map to that resolution, and
 * zooming the map by other means moves the slider to the nearest one (and the map with
 * it). For every other layer the slider is disabled.
 */
class SkrTileScaleWidget : public QWidget, private Ui::SkrTileScaleWidget
{
    Q_OBJECT

  public:
    SkrTileScaleWidget( SkrMapCanvas *mapCanvas, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrTileScaleWidget() override;

    //! The resolutions of the current layer (map units per pixel, finest first); empty for none.
    QList<double> resolutions() const { return mResolutions; }
    //! The slider.
    QSlider *slider() const { return mSlider; }

    /**
     * The resolutions of the "tiled=" parameter of the web map source \a source, finest first;
     * empty when the source has none (no such parameter, one after "url=", or fewer than
     * three fields). Resolutions that are not positive numbers are left out.
     */
    static QList<double> tileResolutions( const QString &source );

    /**
     * Index of the resolution of \a resolutions (ascending) nearest to \a mapUnitsPerPixel;
     * on a tie the coarser. -1 for an empty list.
     */
    static int nearestResolutionIndex( const QList<double> &resolutions, double mapUnitsPerPixel );

  public slots:
    //! Reads the resolutions of \a layer (null: none) and sets the slider up.
    void layerChanged( SkrMapLayer *layer );
    //! Moves the slider to the resolution nearest to the map's.
    void scaleChanged( double scale );

  private slots:
    void on_mSlider_valueChanged( int value );

  private:
    QPointer<SkrMapCanvas> mMapCanvas;
    QList<double> mResolutions;
};

#endif // SKRTILESCALEWIDGET_H
