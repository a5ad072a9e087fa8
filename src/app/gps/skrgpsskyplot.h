#ifndef SKRGPSSKYPLOT_H
#define SKRGPSSKYPLOT_H

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

/**
 * A polar plot of the sky as a GPS receiver sees it: the zenith in the centre, the horizon
 * on the rim, north up and east to the right. Rings every 15 degrees of elevation (every 45
 * drawn stronger) and the azimuth scale around the rim; satellites are markers with a label.
 *
 * Markers are kept until clearMarkers(); changes show after replot().
 */
class SkrGpsSkyPlot : public QWidget
{
    Q_OBJECT

  public:
    //! One satellite on the plot.
    struct Marker
    {
      //! Degrees clockwise from north.
      double azimuth = 0;
      //! Degrees above the horizon (0 to 90).
      double elevation = 0;
      //! Colour of the symbol's outline and of the label's text.
      QColor color;
      QString label;
    };

    explicit SkrGpsSkyPlot( QWidget *parent = nullptr );

    void addMarker( const Marker &marker );
    void clearMarkers();
    const QList<Marker> &markers() const { return mMarkers; }

    //! Redraws the plot.
    void replot();

    //! The widget point where the sky position (\a azimuth, \a elevation) is drawn.
    QPointF toWidget( double azimuth, double elevation ) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent( QPaintEvent *event ) override;

  private:
    //! Centre and radius of the horizon circle.
    void geometry( QPointF &centre, double &radius ) const;

    QList<Marker> mMarkers;
};

#endif // SKRGPSSKYPLOT_H
