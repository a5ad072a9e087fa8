#ifndef SKRDECORATIONCOPYRIGHT_H
#define SKRDECORATIONCOPYRIGHT_H

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>

class QPainter;

/**
 * The copyright label drawn in a corner of the main map after every render.
 *
 * Its settings live in the project (scope "CopyrightLabel"): the text, its colour and font,
 * the corner and whether it is drawn. They are read when the decoration is made and
 * whenever the main window reads or starts a project (projectRead()), and written when the
 * dialog is accepted (run()), not when the project is saved.
 *
 * The label is rich text, but only a small set of markup takes effect: character formats
 * (bold, italic, underline, strike-through, sub- and superscript, small and big), line
 * breaks and font tags with a colour, size or face. Everything else, images in particular,
 * is left out, so a label never loads a file or anything from the network. Character
 * entities ("&copy;") take effect.
 */
class SkrDecorationCopyright : public QObject
{
    Q_OBJECT

  public:
    //! Corner codes shared by the decorations (index into placementNames()).
    enum Placement
    {
      BottomLeft,
      TopLeft,
      TopRight,
      BottomRight
    };

    explicit SkrDecorationCopyright( QObject *parent = nullptr );
    ~SkrDecorationCopyright() override;

    //! The translated corner names, in the order of the codes.
    QStringList placementNames() const { return mPlacementLabels; }

    QFont font() const { return mQFont; }
    void setFont( const QFont &font ) { mQFont = font; }
    QString label() const { return mLabelQString; }
    void setLabel( const QString &label ) { mLabelQString = label; }
    QColor color() const { return mLabelQColor; }
    void setColor( const QColor &color ) { mLabelQColor = color; }
    int placement() const { return mPlacementIndex; }
    void setPlacement( int placement ) { mPlacementIndex = placement; }
    bool enabled() const { return mEnable; }
    void setEnabled( bool enabled ) { mEnable = enabled; }

    //! The label the project gives when it has none: the copyright sign, the product's name and the year.
    static QString defaultLabel();

    /**
     * \a label with only the allowed markup kept (see the class description); other tags
     * are dropped, their text stays.
     */
    static QString sanitizedLabel( const QString &label );

    //! The HTML drawn for the label \a label in \a color.
    static QString labelHtml( const QString &label, const QColor &color );

    /**
     * Top-left corner of a label of \a labelSize in the corner \a placement of a device of
     * \a deviceSize: 5 pixels from the left or right edge and from the bottom edge, on the
     * top edge at the top.
     */
    static QPoint labelOrigin( int placement, const QSize &deviceSize, const QSize &labelSize );

  public slots:
    //! Reads the settings from the project (defaults for those it lacks).
    void projectRead();
    //! Writes the settings to the project.
    void saveToProject();
    //! Opens the settings dialog; on OK writes them to the project and redraws the map.
    void run();
    //! Draws the label with \a painter (on the rendered map image).
    void renderLabel( QPainter *painter );

  private:
    QFont mQFont;
    QString mLabelQString;
    QColor mLabelQColor;
    int mPlacementIndex = BottomRight;
    QStringList mPlacementLabels;
    bool mEnable = false;
};

#endif // SKRDECORATIONCOPYRIGHT_H
