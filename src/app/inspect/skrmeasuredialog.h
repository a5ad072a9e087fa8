#ifndef SKRMEASUREDIALOG_H
#define SKRMEASUREDIALOG_H

#include <QDialog>

#include "skerry.h"
#include "skrdistancearea.h"
#include "ui_skrmeasuredialog.h"

class QCloseEvent;
class SkrMeasureTool;

/**
 * The window of the measuring tool: the total length or area, for distances a row per
 * segment, planar in map units or on the ellipsoid ("Ellipsoidal"), converted between
 * meters and feet as "/skerry/measure/displayunits" says.
 */
class SkrMeasureDialog : public QDialog, private Ui::SkrMeasureBase
{
    Q_OBJECT

  public:
    SkrMeasureDialog( SkrMeasureTool *tool, Qt::WindowFlags f = Qt::WindowFlags() );

    //! A left press at \a point (map coordinates).
    void pointPressed( const SkrPoint &point );
    //! The pointer moved to \a point: the segment or area in progress is shown.
    void pointMoved( const SkrPoint &point );
    //! The tool added \a point.
    void pointAdded( const SkrPoint &point );

    //! Restores the window's geometry and its height for the tool's mode.
    void restoreWindowGeometry();
    void saveWindowGeometry();

    //! The text of a total (units included).
    QString formatDistanceText( double distance, int decimals );
    QString formatAreaText( double area, int decimals );
    //! Converts \a measure into the unit shown; \a u receives that unit.
    void convertMeasurement( double &measure, Skerry::UnitType &u, bool isArea );

    //! The total shown (for tests).
    QString totalText() const { return editTotal->text(); }
    //! The segment table (for tests).
    QTreeWidget *segmentTable() { return mTable; }
    //! The "Ellipsoidal" check box (for tests).
    QCheckBox *ellipsoidalCheckBox() { return mcbProjectionEnabled; }

  public slots:
    void on_buttonBox_rejected();
    //! Starts a new measurement.
    void restart();
    void closeEvent( QCloseEvent *e ) override;
    void on_buttonBox_helpRequested();

  private slots:
    void changeProjectionEnabledState();

  private:
    //! The header and the zero total of the unit shown; configures the calculator.
    void refreshUnits();
    //! Configures the calculator from the settings and the check box.
    void applyDistanceSettings();
    //! Writes \a segment (converted) into the last table row and starts a new zero row.
    void appendSegment( double segment, int decimals );
    //! Adds a table row reading \a text, right-aligned.
    void addRow( const QString &text );

    SkrMeasureTool *mTool = nullptr;
    bool mMeasureArea = false;
    double mTotal = 0.0;
    SkrDistanceArea mDa;
};

#endif // SKRMEASUREDIALOG_H
