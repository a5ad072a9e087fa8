#ifndef SKRDECORATIONSCALEBAR_H
#define SKRDECORATIONSCALEBAR_H

#include <QColor>
#include <QObject>
#include <QStringList>

class QPainter;

/**
 * The scale bar drawn over the main map after every render.
 *
 * The bar shows a length close to the preferred size (in map units), rounded to one
 * significant digit when snapping is on, labelled with "0" at its start and the length at
 * its end, and the unit: metres switch to km, cm or mm, feet to miles or inches, and
 * degrees stay degrees. It is drawn in one of four styles (tick down, tick up, bar, box)
 * in a corner, in its colour with a white outline; the texts are black with a white halo.
 *
 * The settings live in the project (scope "ScaleBar"). They are read when the decoration
 * is made and whenever the main window reads or starts a project (projectRead()), and
 * written when the dialog is accepted.
 */
class SkrDecorationScaleBar : public QObject
{
    Q_OBJECT

  public:
    //! The largest preferred size the dialog offers (map units).
    static const int MAXIMUM_PREFERRED_SIZE;

    /**
     * What the bar shows for a map of \a deviceWidth pixels at \a mapUnitsPerPixel: its
     * length in pixels, the length it stands for, the unit text and whether there is a bar
     * to draw at all.
     */
    struct Layout
    {
      bool valid = false;
      double pixels = 0;
      double size = 0;
      QString unitLabel;
    };

    explicit SkrDecorationScaleBar( QObject *parent = nullptr );
    ~SkrDecorationScaleBar() override;

    //! The translated corner names, in the order of the codes.
    QStringList placementNames() const { return mPlacementLabels; }
    //! The translated style names, in the order of the codes (tick down, tick up, bar, box).
    QStringList styleNames() const { return mStyleLabels; }

    int placement() const { return mPlacementIndex; }
    void setPlacement( int placement ) { mPlacementIndex = placement; }
    int preferredSize() const { return mPreferredSize; }
    void setPreferredSize( int size ) { mPreferredSize = size; }
    bool snapping() const { return mSnapping; }
    void setSnapping( bool snapping ) { mSnapping = snapping; }
    bool enabled() const { return mEnabled; }
    void setEnabled( bool enabled ) { mEnabled = enabled; }
    int style() const { return mStyleIndex; }
    void setStyle( int style ) { mStyleIndex = style; }
    QColor color() const { return mColor; }
    void setColor( const QColor &color );

    /**
     * The bar for a map \a deviceWidth pixels wide at \a mapUnitsPerPixel in the units
     * \a mapUnits (a Skerry::UnitType code), for a preferred size of \a preferredSize map
     * units, rounded when \a snapping. Not valid for a map too narrow to hold a bar.
     */
    static Layout layout( int deviceWidth, double mapUnitsPerPixel, int mapUnits, int preferredSize, bool snapping );

  public slots:
    //! Reads the settings from the project (defaults for those it lacks).
    void projectRead();
    //! Writes the settings to the project.
    void saveToProject();
    //! Draws the bar with \a painter (on the rendered map image).
    void renderScaleBar( QPainter *painter );
    //! Opens the settings dialog; on OK writes them to the project and redraws the map.
    void run();

  private:
    int mPlacementIndex = 2;
    QStringList mPlacementLabels;
    int mPreferredSize = 30;
    bool mSnapping = true;
    bool mEnabled = false;
    int mStyleIndex = 0;
    QStringList mStyleLabels;
    QColor mColor = Qt::black;
};

#endif // SKRDECORATIONSCALEBAR_H
