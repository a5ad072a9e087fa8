#ifndef SKRPALLABELING_H
#define SKRPALLABELING_H

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

#include "skrlabelcandidate.h"
#include "skrlabelfeature.h"
#include "skrlabelingengineinterface.h"
#include "skrpallayersettings.h"
#include "skerry_core_export.h"

class QPainter;
class SkrExpression;
class SkrMapRenderer;
class SkrMapToPixel;

/**
 * The labelling engine: places the labels of every layer labelled by it together, after
 * the layers are drawn, so that labels of all layers avoid one another.
 *
 * While a map renders, each vector layer whose settings (SkrPalLayerSettings, in the
 * layer's custom properties) enable labelling offers its drawn features; the engine
 * computes each label's text (a field or an expression, numbers formatted), size and
 * style (with the feature's data-defined overrides) and keeps its geometry in map
 * coordinates. drawLabeling() then makes candidate positions for every feature
 * (SkrLabelCandidateGenerator), weighs them against obstacles (features of layers that are
 * obstacles: a place that covers a point is taken only when the label has no other, crossing
 * lines and polygon outlines costs), chooses among them by the search method
 * (SkrLabelSolver) and draws the chosen
 * labels with their halos. A label whose feature gives its position (data-defined x and y)
 * goes exactly there. With "show all labels" the labels that found no free place are drawn
 * too, overlapping; with "show candidates" every candidate's outline is drawn.
 *
 * The labels of the last finished map are kept and answer labelsAtPosition(); copies
 * made by clone() (a canvas renders with a copy, off the GUI thread) share them, so the
 * engine the canvas holds knows what its copies drew. A copy also takes the labelling
 * settings of the registered layers at the time it is made, so a render never reads a
 * layer's properties while the GUI changes them.
 *
 * A render that is stopped stops the labelling as well (no labels are drawn).
 */
class SKERRY_CORE_EXPORT SkrPalLabeling : public SkrLabelingEngineInterface
{
  public:
    //! How label conflicts are resolved (see SkrLabelSolver).
    enum Search
    {
      Chain = 0,
      Popmusic_Tabu = 1,
      Popmusic_Chain = 2,
      Popmusic_Tabu_Chain = 3,
      Falp = 4
    };

    SkrPalLabeling();
    ~SkrPalLabeling() override;

    /**
     * The engine's settings of the layer with id \a layerName: read again from the layer
     * when it is registered, with the resolution of the last map drawn (for
     * SkrPalLayerSettings::calculateLabelSize()). Default settings for an unknown layer.
     */
    SkrPalLayerSettings &layer( const QString &layerName );

    //! Numbers of candidates per point, line and polygon feature.
    void numCandidatePositions( int &candPoint, int &candLine, int &candPolygon );
    void setNumCandidatePositions( int candPoint, int candLine, int candPolygon );

    void setSearchMethod( Search s );
    Search searchMethod() const;

    bool isShowingCandidates() const { return mShowingCandidates; }
    void setShowingCandidates( bool showing ) { mShowingCandidates = showing; }
    bool isShowingAllLabels() const { return mShowingAllLabels; }
    void setShowingAllLabels( bool showing ) { mShowingAllLabels = showing; }

    void init( SkrMapRenderer *mr ) override;
    bool willUseLayer( SkrVectorLayer *layer ) override;
    int prepareLayer( SkrVectorLayer *layer, QSet<int> &attrIndices, SkrRenderContext &ctx ) override;
    void registerFeature( SkrVectorLayer *layer, SkrFeature &feat, const SkrRenderContext &context ) override;
    void registerDiagramPosition( const SkrLabelPosition &position ) override;
    void drawLabeling( SkrRenderContext &context ) override;
    void exit() override;
    QList<SkrLabelPosition> labelsAtPosition( const SkrPoint &p ) override;
    SkrLabelingEngineInterface *clone() override;

    //! Every label of the last map drawn (by this engine or one of its copies).
    QList<SkrLabelPosition> lastLabels() const;
    //! The shapes of lastLabels(), in the same order (the characters of text along lines).
    QVector<SkrLabelCandidate> lastLabelShapes() const;
    //! Number of features offered for labelling in the last map drawn.
    int lastFeatureCount() const;

    /**
     * Draws the halo of \a text in \a font, \a size pixels wide, in \a color, with the
     * text's baseline starting at the painter's origin. The text is laid out as the painter
     * draws it with that font: at the resolution of the painter's device.
     */
    static void drawLabelBuffer( QPainter *p, const QString &text, const QFont &font, double size, const QColor &color );

  private:
    struct LayerState;
    struct Obstacle;
    struct Results;

    SkrPalLabeling( const SkrPalLabeling &other );
    SkrPalLabeling &operator=( const SkrPalLabeling & ) = delete;

    //! The settings of \a layer for a render: from the copy's snapshot, else read.
    SkrPalLayerSettings settingsFor( const SkrVectorLayer *layer ) const;
    //! Reads the settings of every registered vector layer.
    void takeSnapshot();
    //! Joins the lines of the same text that meet end to end (layers that merge lines).
    void mergeLines();
    //! Penalises or refuses candidates that cover obstacles.
    void applyObstacles( QVector<SkrLabelCandidate> &candidates );
    void drawLabel( QPainter *painter, const SkrMapToPixel &mtp, const SkrLabelFeature &f, const SkrLabelCandidate &c, bool buffer ) const;
    QString labelText( const SkrLabelFeature &f, const SkrLabelCandidate &c, int line ) const;

    Search mSearch = Chain;
    int mCandPoint = 8;
    int mCandLine = 8;
    int mCandPolygon = 8;
    bool mShowingCandidates = false;
    bool mShowingAllLabels = false;

    //! Settings handed out by layer().
    QHash<QString, SkrPalLayerSettings> mLayers;
    //! The layers' settings when this copy was made.
    QHash<QString, SkrPalLayerSettings> mSnapshot;
    bool mHasSnapshot = false;

    // the map being drawn
    quint64 mGeneration = 0;
    double mDpi = 96;
    double mMapUnitsPerPixel = 0;
    QImage mMetricsDevice;
    std::vector<std::unique_ptr<LayerState>> mActive;
    QHash<QString, int> mActiveIndex;
    QVector<SkrLabelFeature> mFeatures;
    QVector<Obstacle> mObstacles;
    //! The diagrams drawn in the map, kept with its labels.
    QList<SkrLabelPosition> mDiagrams;

    std::shared_ptr<Results> mResults;
};

#endif // SKRPALLABELING_H
