#ifndef SKRCOMPOSERSCALEBAR_H
#define SKRCOMPOSERSCALEBAR_H

#include <QBrush>
#include <QFont>
#include <QPair>
#include <QPen>
#include <QPointer>

#include "skrcomposeritem.h"
#include "skerry_core_export.h"
#include "skrcomposermap.h"

class SkrScaleBarStyle;

/**
 * A scale bar of a composition, tied to one of its maps: segments of numUnitsPerSegment()
 * map units (times numMapUnitsPerScaleBarUnit() map units per shown unit) to the right of
 * the zero and numSegmentsLeft() subdivisions of one segment to its left, labelled above,
 * drawn in one of the styles "Single Box", "Double Box", "Line Ticks Middle",
 * "Line Ticks Down", "Line Ticks Up" and "Numeric" (the scale as "1:n").
 *
 * The length of a segment on paper follows the map's extent and width
 * (segmentMillimeters()); the bar follows changes of the map's extent.
 */
class SKERRY_CORE_EXPORT SkrComposerScaleBar : public SkrComposerItem
{
    Q_OBJECT

  public:
    //! Where the bar sits in a frame wider than the bar.
    enum Alignment
    {
      Left = 0,
      Middle,
      Right
    };

    explicit SkrComposerScaleBar( SkrComposition *composition );
    ~SkrComposerScaleBar() override;

    int type() const override { return ComposerScaleBar; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! The most segments on either side of the bar's zero.
    static constexpr int MAXIMUM_SEGMENTS = 1000;

    //! Segments right of zero: from 0 to MAXIMUM_SEGMENTS (a count outside is brought inside).
    int numSegments() const { return mNumSegments; }
    void setNumSegments( int nSegments );
    //! Segments left of zero: from 0 to MAXIMUM_SEGMENTS.
    int numSegmentsLeft() const { return mNumSegmentsLeft; }
    void setNumSegmentsLeft( int nSegmentsLeft );
    double numUnitsPerSegment() const { return mNumUnitsPerSegment; }
    void setNumUnitsPerSegment( double units );
    double numMapUnitsPerScaleBarUnit() const { return mNumMapUnitsPerScaleBarUnit; }
    void setNumMapUnitsPerScaleBarUnit( double d );

    QString unitLabeling() const { return mUnitLabeling; }
    void setUnitLabeling( const QString &label ) { mUnitLabeling = label; }

    QFont font() const { return mFont; }
    void setFont( const QFont &font );

    //! Pen of the bar's outline and ticks (a copy is kept).
    QPen pen() const { return mPen; }
    void setPen( const QPen &pen ) { mPen = pen; }
    //! Fill of the bar's segments.
    QBrush brush() const { return mBrush; }
    void setBrush( const QBrush &brush ) { mBrush = brush; }

    //! Height of the bar in millimetres.
    double height() const { return mHeight; }
    void setHeight( double h ) { mHeight = h; }

    //! Ties the bar to \a map (null: none).
    void setComposerMap( const SkrComposerMap *map );
    const SkrComposerMap *composerMap() const { return mComposerMap; }

    //! Space between the labels and the bar, in millimetres.
    double labelBarSpace() const { return mLabelBarSpace; }
    void setLabelBarSpace( double space ) { mLabelBarSpace = space; }
    //! Space between the frame and the content, in millimetres.
    double boxContentSpace() const { return mBoxContentSpace; }
    void setBoxContentSpace( double space );

    //! Length of one segment on paper, in millimetres.
    double segmentMillimeters() const { return mSegmentMillimeters; }

    Alignment alignment() const { return mAlignment; }
    void setAlignment( Alignment a );

    //! Default appearance: two segments, single box, 12 point labels.
    void applyDefaultSettings();
    //! Chooses a round segment length for about a fifth of the map's width and fits the box.
    void applyDefaultSize();

    //! Selects the style by its name (see the class description); an unknown name is ignored.
    void setStyle( const QString &styleName );
    //! The style's name; empty without one.
    QString style() const;

    //! Fills \a posWidthList with (position, width) of every segment, in millimetres from the bar's start.
    void segmentPositions( QList<QPair<double, double>> &posWidthList ) const;

    //! Resizes the item to hold the bar and its labels.
    void adjustBoxSize();
    //! Fits the box and repaints.
    void update();

    //! Text of the first label (at the left end of the bar).
    QString firstLabelString() const;

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

    //! Resizes the item; the bar keeps its size inside it (see alignment()).
    void setSceneRect( const QRectF &rectangle ) override;

  public slots:
    //! Recomputes the segments from the map and repaints.
    void updateSegmentSize();
    //! Forgets the map (it is going).
    void invalidateCurrentMap();

  protected:
    //! Recomputes segmentMillimeters() from the map's extent and width.
    void refreshSegmentMillimeters();

  private:
    QPointer<const SkrComposerMap> mComposerMap;
    int mNumSegments = 2;
    int mNumSegmentsLeft = 0;
    double mNumUnitsPerSegment = 0.0;
    double mNumMapUnitsPerScaleBarUnit = 1.0;
    QString mUnitLabeling;
    QFont mFont;
    QPen mPen;
    QBrush mBrush;
    double mHeight = 5.0;
    SkrScaleBarStyle *mStyle = nullptr;
    double mLabelBarSpace = 3.0;
    double mBoxContentSpace = 1.0;
    double mSegmentMillimeters = 0.0;
    Alignment mAlignment = Left;
};

#endif // SKRCOMPOSERSCALEBAR_H
