#ifndef SKRGPSINFORMATIONWIDGET_H
#define SKRGPSINFORMATIONWIDGET_H

#include <QColor>
#include <QPointer>
#include <QTextStream>
#include <QVector>
#include <QWidget>

#include "ui_skrgpsinformationwidgetbase.h"

#include "skrmapcanvas.h"

#include "skrcoordinatereferencesystem.h"
#include "skrgpsinformation.h"
#include "skrpoint.h"

class QFile;
class QwtPlot;
class QwtPlotCurve;
class SkrGPSConnection;
class SkrGPSDetector;
class SkrGpsMarker;
class SkrGpsSkyPlot;
class SkrLegend;
class SkrMapLayer;
class SkrRubberBand;
class SkrVectorLayer;

/**
 * The GPS panel: connects a GPS receiver (found automatically, on a serial port or through a
 * gpsd daemon), shows each of its updates on a fix indicator and on the position, signal and
 * satellites pages, keeps the map on the receiver's position, draws the track and a position
 * marker on the map, turns the position or the track into point, line and polygon features
 * of the current editable layer, and copies the received NMEA sentences into a log file.
 *
 * A position counts once the receiver reports a fix: latitude and longitude 0 are a place
 * like any other, so nothing is added to the track or to a layer before the first fix.
 * Options live under "/gps/" in the settings: read when the panel is made, written when it
 * goes.
 */
class SkrGPSInformationWidget : public QWidget, private Ui::SkrGPSInformationWidgetBase
{
    Q_OBJECT

  public:
    //! What the fix indicator shows.
    enum FixIndicator
    {
      NoData = 0,
      NoFix,
      Fix2D,
      Fix3D
    };

    SkrGPSInformationWidget( SkrMapCanvas *canvas, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags() );
    ~SkrGPSInformationWidget() override;

    /**
     * The size that shows the current page whole: the pages scroll inside the panel, and a
     * scroll area by itself asks for little room.
     */
    QSize sizeHint() const override;

    //! How an update of the receiver is classified (see the fix indicator's tooltip).
    static FixIndicator fixIndicatorFor( const SkrGPSInformation &info );

    //! The open connection, or null.
    SkrGPSConnection *receiver() const { return mReceiver; }
    //! The track so far, in longitude and latitude.
    QList<SkrPoint> trackPoints() const { return mTrackPoints; }
    //! The fix indicator's state.
    int fixIndicatorState() const { return mFixIndicatorState; }

  private slots:
    void on_mConnectButton_toggled( bool flag );
    void displayGPSInformation( const SkrGPSInformation &info );
    void logNmeaSentence( const QString &nmeaString );
    void updateCloseFeatureButton( SkrMapLayer *layer );
    void layerEditStateChanged();
    void on_mBtnTrackColor_clicked();
    void on_mSpinTrackWidth_valueChanged( int value );
    void on_mBtnPosition_clicked();
    void on_mBtnSignal_clicked();
    void on_mBtnSatellites_clicked();
    void on_mBtnOptions_clicked();
    void on_mBtnDebug_clicked();
    void on_mBtnRefreshDevices_clicked();
    void on_mBtnAddVertex_clicked();
    void on_mBtnCloseFeature_clicked();
    void on_mBtnResetFeature_clicked();
    void on_mBtnLogFile_clicked();
    void connected( SkrGPSConnection *connection );
    void timedout();

  private:
    void openReceiver();
    void closeReceiver();
    void fillDeviceList();
    void postStatus( const QString &text );
    void showFixIndicator( FixIndicator state );
    void listenToReceiver();
    void stopListeningToReceiver();
    void addVertex();
    void newTrackBand();
    //! Updates the plots of the signal and satellites pages.
    void showSatellites( const SkrGPSInformation &info );
    //! Fills the position page.
    void showPosition( const SkrGPSInformation &info );
    //! The map side of an update: re-centring, automatic track points, the position marker.
    void followPosition( const SkrGPSInformation &info, bool valid, const SkrPoint &current );
    //! Saves the layer's edits when automatic saving is on; it stays in editing mode.
    void commitIfWanted( SkrVectorLayer *layer );

    SkrGPSConnection *mReceiver = nullptr;
    //! The search for a receiver under way, if any (it deletes itself when done).
    QPointer<SkrGPSDetector> mDetector;
    QPointer<SkrMapCanvas> mCanvas;
    SkrGpsMarker *mPositionMarker = nullptr;
    QwtPlot *mSignalPlot = nullptr;
    QwtPlotCurve *mSignalCurve = nullptr;
    SkrGpsSkyPlot *mSkyPlot = nullptr;
    SkrCoordinateReferenceSystem mGeographicCrs;
    SkrRubberBand *mTrackBand = nullptr;
    SkrPoint mLastPosition;
    //! Whether mLastPosition holds a fix received since the connection was made.
    bool mLastPositionValid = false;
    QList<SkrPoint> mTrackPoints;
    int mFixIndicatorState = NoData;
    QString mTimeFormat;
    QPointer<SkrLegend> mLegend;
    QPointer<SkrVectorLayer> mWatchedLayer;
    QFile *mNmeaLogFile = nullptr;
    QTextStream mNmeaLogStream;
    QColor mTrackBandColor;

    friend class TestSkrGpsInformationWidget;
};

#endif // SKRGPSINFORMATIONWIDGET_H
