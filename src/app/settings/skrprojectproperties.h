#ifndef SKRPROJECTPROPERTIES_H
#define SKRPROJECTPROPERTIES_H

#include <QDialog>

#include "ui_skrprojectpropertiesbase.h"

class SkrMapCanvas;

/**
 * The settings of the current project: title, selection and canvas colours, relative or
 * absolute layer paths, map units, the precision of the coordinate display, the project CRS
 * with on-the-fly reprojection, the layers the identify tool queries and the project's
 * web-service settings.
 *
 * Nothing reaches the project or the canvas's renderer before Apply or OK: opening and
 * cancelling the dialog change nothing. The CRS page shows the map's own CRS, with
 * reprojection on or off, and Apply or OK with nothing changed leaves the map's CRS and
 * units as they were; turning reprojection off offers the current layer's CRS for the map.
 */
class SkrProjectProperties : public QDialog, private Ui::SkrProjectPropertiesBase
{
    Q_OBJECT

  public:
    SkrProjectProperties( SkrMapCanvas *mapCanvas, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrProjectProperties() override;

    QString title() const;
    void setTitle( const QString &title );
    //! Whether on-the-fly reprojection is ticked.
    bool isProjected();

  public slots:
    /**
     * Writes every page to the project and the renderer. False, after a message, when a
     * web-service value is not acceptable (nothing is written then).
     */
    bool apply();
    void showProjectionsTab();
    void on_pbnSelectionColor_clicked();
    void on_pbnCanvasColor_clicked();
    void on_pbnWMSExtCanvas_clicked();
    void on_pbnWMSAddSRS_clicked();
    void on_pbnWMSRemoveSRS_clicked();
    void on_pbnWMSSetUsedSRS_clicked();
    void on_buttonBox_helpRequested();
    void on_cbxProjectionEnabled_stateChanged( int state );
    void setMapUnitsToCurrentProjection();

    //! OK: applies, and closes when that succeeded.
    void accept() override;

  signals:
    //! The coordinate display's precision entries were written.
    void displayPrecisionChanged();
    //! Apply finished: the canvas should draw anew.
    void refresh();

  private:
    //! Checks the unit radio button of \a unit (an unknown unit checks metres).
    void setMapUnits( int unit );
    //! The unit the radio buttons stand for.
    int selectedMapUnits() const;
    //! The web-service values the user entered are acceptable; otherwise false after a message.
    bool validateWebService();
    void saveState();
    void restoreState();

    SkrMapCanvas *mMapCanvas = nullptr;
    long mProjectSrsId = 0;
    long mLayerSrsId = 0;
    //! The unit the radio buttons showed when the dialog opened (or after the last Apply).
    int mShownMapUnits = 0;
};

#endif // SKRPROJECTPROPERTIES_H
