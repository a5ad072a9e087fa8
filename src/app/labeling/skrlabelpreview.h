#ifndef SKRLABELPREVIEW_H
#define SKRLABELPREVIEW_H

#include <QColor>
#include <QFont>
#include <QLabel>

/**
 * The sample of the labelling settings: the label's text drawn in the chosen font and
 * colour over a halo of the chosen width and colour, drawn by the labelling engine's own
 * halo routine. The text's baseline starts 10 pixels from the left and 20 from the top; the
 * font size is used as it is, whatever its unit.
 */
class SkrLabelPreview : public QLabel
{
  public:
    explicit SkrLabelPreview( QWidget *parent = nullptr );

    //! The text colour; repaints.
    void setSampleColor( QColor color );
    //! The halo: \a size millimetres (at 88 pixels per inch) in \a color; repaints.
    void setSampleBuffer( double size, QColor color );
    //! The font of the sample; does not repaint by itself.
    void setSampleFont( QFont font );
    QFont sampleFont() const { return mSampleFont; }

    //! The halo width in whole pixels (0: none).
    int bufferPixels() const { return mBufferPixels; }

  protected:
    void paintEvent( QPaintEvent *e ) override;

  private:
    int mBufferPixels = 0;
    QColor mBufferColor;
    QColor mTextColor;
    QFont mSampleFont;
};

#endif // SKRLABELPREVIEW_H
