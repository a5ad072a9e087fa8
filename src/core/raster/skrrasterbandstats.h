#ifndef SKRRASTERBANDSTATS_H
#define SKRRASTERBANDSTATS_H

#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <limits>

/**
 * Statistics of one raster band. The histogram is shared between copies of a record:
 * a copy taken before SkrRasterLayer::populateHistogram() sees the counts filled in by it.
 */
class SkrRasterBandStats
{
  public:
    typedef QVector<int> HistogramVector;

    SkrRasterBandStats()
      : histogramVector( new HistogramVector() )
    {}

    //! The band's name.
    QString bandName;
    //! The band's number, from 1.
    int bandNumber = 1;
    //! Number of valid (not no-data) values counted.
    int elementCount = 0;
    //! Whether the histogram was computed from a sample (overviews or a subset of pixels).
    bool isHistogramEstimated = false;
    //! Whether values outside the histogram's range were counted in its end bins.
    bool isHistogramOutOfRange = false;
    //! Largest value.
    double maximumValue = -std::numeric_limits<double>::max();
    //! Mean of the values.
    double mean = 0.0;
    //! Smallest value.
    double minimumValue = std::numeric_limits<double>::max();
    //! maximumValue - minimumValue.
    double range = 0.0;
    //! Whether the statistics have been computed.
    bool statsGathered = false;
    //! Standard deviation of the values (of the whole population).
    double stdDev = 0.0;
    //! Sum of the values.
    double sum = 0.0;
    //! Sum of the squares of the values.
    double sumOfSquares = 0.0;
    //! The histogram counts, one per bin (empty until populated).
    QSharedPointer<HistogramVector> histogramVector;
};

#endif // SKRRASTERBANDSTATS_H
