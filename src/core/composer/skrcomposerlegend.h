#ifndef SKRCOMPOSERLEGEND_H
#define SKRCOMPOSERLEGEND_H

#include <QFont>
#include <QPointer>

#include "skrcomposeritem.h"
#include "skrlegendmodel.h"
#include "skerry_core_export.h"

class SkrComposerMap;
class SkrComposerLegendItem;

/**
 * A legend of a composition: a title over the entries of its model (groups, layers and
 * their symbols), each kind in its own font, with spacings and a symbol size in
 * millimetres. The legend draws what its model holds; updateLegend() fills the model from
 * the layers the composition's map renderer draws. Texts wrap at wrapChar() when it is set.
 */
class SKERRY_CORE_EXPORT SkrComposerLegend : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrComposerLegend( SkrComposition *composition );
    ~SkrComposerLegend() override;

    int type() const override { return ComposerLegend; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! Draws the legend with \a painter (when not null) and returns the size it takes (millimetres).
    QSizeF paintAndDetermineSize( QPainter *painter );

    //! Resizes the item to what the legend takes.
    void adjustBoxSize();

    SkrLegendModel *model() { return &mLegendModel; }

    void setTitle( const QString &t ) { mTitle = t; }
    QString title() const { return mTitle; }

    QFont titleFont() const { return mTitleFont; }
    void setTitleFont( const QFont &f ) { mTitleFont = f; }
    QFont groupFont() const { return mGroupFont; }
    void setGroupFont( const QFont &f ) { mGroupFont = f; }
    QFont layerFont() const { return mLayerFont; }
    void setLayerFont( const QFont &f ) { mLayerFont = f; }
    QFont itemFont() const { return mItemFont; }
    void setItemFont( const QFont &f ) { mItemFont = f; }

    //! Space between the frame and the content (millimetres).
    double boxSpace() const { return mBoxSpace; }
    void setBoxSpace( double s ) { mBoxSpace = s; }
    //! Space above a group's title.
    double groupSpace() const { return mGroupSpace; }
    void setGroupSpace( double s ) { mGroupSpace = s; }
    //! Space above a layer's title.
    double layerSpace() const { return mLayerSpace; }
    void setLayerSpace( double s ) { mLayerSpace = s; }
    //! Space above a symbol entry.
    double symbolSpace() const { return mSymbolSpace; }
    void setSymbolSpace( double s ) { mSymbolSpace = s; }
    //! Space between a symbol and its text.
    double iconLabelSpace() const { return mIconLabelSpace; }
    void setIconLabelSpace( double s ) { mIconLabelSpace = s; }
    double symbolWidth() const { return mSymbolWidth; }
    void setSymbolWidth( double w ) { mSymbolWidth = w; }
    double symbolHeight() const { return mSymbolHeight; }
    void setSymbolHeight( double h ) { mSymbolHeight = h; }

    //! Text at which entry texts wrap to a new line (empty: no wrapping).
    void setWrapChar( const QString &t ) { mWrapChar = t; }
    QString wrapChar() const { return mWrapChar; }

    //! The map the legend belongs to (null: none).
    void setComposerMap( const SkrComposerMap *map );
    const SkrComposerMap *composerMap() const { return mComposerMap; }

    //! Fills the model from the layers of the composition's map renderer and fits the box.
    void updateLegend();

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

  public slots:
    //! Fits the box to the model and repaints.
    void synchronizeWithModel();
    //! Forgets the map (it is going).
    void invalidateCurrentMap();

  private:
    /**
     * Draws (when \a p is set) the children of \a parent from \a currentY on; returns the new
     * y and widens \a maxX. The walk stops where the model deleted entries since it counted
     * \a changes of it (SkrLegendModel::entryRemovals()): a symbol it drew (a plugin's)
     * changed the model.
     */
    double drawChildren( QPainter *p, QStandardItem *parent, double currentY, double &maxX, quint64 changes );
    //! Draws the text lines of \a text with their first baseline at \a y; returns their height.
    double drawLines( QPainter *p, const QString &text, const QFont &font, double x, double y, double &maxX );
    /**
     * Draws the heading \a text (title, group or layer) in black at the box space from the left,
     * \a space below \a currentY; returns the y below it.
     */
    double drawHeading( QPainter *p, const QString &text, const QFont &font, double currentY, double space, double &maxX );
    //! Draws the symbol of the entry \a entry into \a r.
    void drawSymbol( QPainter *p, SkrComposerLegendItem *entry, const QRectF &r ) const;
    //! The text split at the wrap text.
    QStringList splitText( const QString &text ) const;

    QString mTitle;
    QString mWrapChar;
    QFont mTitleFont;
    QFont mGroupFont;
    QFont mLayerFont;
    QFont mItemFont;
    double mBoxSpace = 2.0;
    double mGroupSpace = 2.0;
    double mLayerSpace = 3.0;
    double mSymbolSpace = 2.0;
    double mIconLabelSpace = 2.0;
    double mSymbolWidth = 7.0;
    double mSymbolHeight = 4.0;
    SkrLegendModel mLegendModel;
    QPointer<const SkrComposerMap> mComposerMap;
    //! Set while readXML() fills the model.
    bool mReadingModel = false;
};

#endif // SKRCOMPOSERLEGEND_H
