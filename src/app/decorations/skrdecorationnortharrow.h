#ifndef SKRDECORATIONNORTHARROW_H
#define SKRDECORATIONNORTHARROW_H

#include <QObject>
#include <QPoint>
#include <QStringList>

class QPainter;
class SkrPoint;

/**
 * The north arrow drawn in a corner of the main map after every render.
 *
 * The arrow is the image ":/images/north_arrows/default.png", turned clockwise by the
 * rotation about its centre. In automatic mode the rotation is worked out before every
 * draw: the bearing of the screen's up direction at the centre of the view, found by
 * taking the centre and a point straight above it to longitude and latitude through PROJ.
 *
 * The settings live in the project (scope "NorthArrow"): rotation, corner, on/off and
 * automatic mode. They are read when the decoration is made and whenever the main window
 * reads or starts a project (projectRead()), and written when the dialog is accepted.
 */
class SkrDecorationNorthArrow : public QObject
{
    Q_OBJECT

  public:
    explicit SkrDecorationNorthArrow( QObject *parent = nullptr );
    ~SkrDecorationNorthArrow() override;

    //! The translated corner names, in the order of the codes (bottom left, top left, top right, bottom right).
    QStringList placementNames() const { return mPlacementLabels; }

    int rotation() const { return mRotationInt; }
    void setRotation( int rotation ) { mRotationInt = rotation; }
    int placement() const { return mPlacementIndex; }
    void setPlacement( int placement ) { mPlacementIndex = placement; }
    bool enabled() const { return mEnable; }
    void setEnabled( bool enabled ) { mEnable = enabled; }
    bool automatic() const { return mAutomatic; }
    void setAutomatic( bool automatic ) { mAutomatic = automatic; }

    //! Path of the arrow image among the compiled-in resources.
    static QString arrowImagePath();

    /**
     * The offset at which an image of half-size \a cx x \a cy is drawn, on a painter turned
     * by \a degrees, so that it turns about its centre.
     */
    static QPoint rotationOffset( int degrees, double cx, double cy );

    /**
     * The rotation (whole degrees, 0 to 360) that points the arrow north when the screen's up
     * direction runs from \a from to \a to (longitude and latitude in degrees). \a ok is
     * false when the two points coincide.
     */
    static int rotationForBearing( const SkrPoint &from, const SkrPoint &to, bool *ok = nullptr );

  public slots:
    //! Reads the settings from the project (defaults for those it lacks).
    void projectRead();
    //! Writes the settings to the project.
    void saveToProject();
    //! Opens the settings dialog; on OK writes them to the project and redraws the map.
    void run();
    //! Draws the arrow with \a painter (on the rendered map image).
    void renderNorthArrow( QPainter *painter );
    /**
     * Sets the rotation from the main map's CRS and extent. False when the map shows no
     * layers (rotation kept), its CRS is not valid or is geographic (rotation 0), or the
     * transform fails (rotation kept).
     */
    bool calculateNorthDirection();

  private:
    int mRotationInt = 0;
    int mPlacementIndex = 0;
    QStringList mPlacementLabels;
    bool mEnable = false;
    bool mAutomatic = true;
};

#endif // SKRDECORATIONNORTHARROW_H
