#ifndef SKRRASTERTRANSPARENCY_H
#define SKRRASTERTRANSPARENCY_H

#include <QList>

#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;

/**
 * Transparency settings of a raster layer: the values (single-band layers) and the
 * colours (three-band layers) drawn partly or fully transparent, each with its
 * transparency in percent, combined with the layer's global transparency.
 */
class SKERRY_CORE_EXPORT SkrRasterTransparency
{
  public:
    struct TransparentSingleValuePixel
    {
      double pixelValue = 0.0;
      double percentTransparent = 0.0;
    };

    struct TransparentThreeValuePixel
    {
      double red = 0.0;
      double green = 0.0;
      double blue = 0.0;
      double percentTransparent = 0.0;
    };

    SkrRasterTransparency();

    //! The transparent values of single-band drawing.
    QList<TransparentSingleValuePixel> transparentSingleValuePixelList() const { return mTransparentSingleValuePixelList; }
    void setTransparentSingleValuePixelList( QList<TransparentSingleValuePixel> newList ) { mTransparentSingleValuePixelList = newList; }

    //! The transparent colours of three-band drawing.
    QList<TransparentThreeValuePixel> transparentThreeValuePixelList() const { return mTransparentThreeValuePixelList; }
    void setTransparentThreeValuePixelList( QList<TransparentThreeValuePixel> newList ) { mTransparentThreeValuePixelList = newList; }

    //! Makes \a value the only transparent value, fully transparent.
    void initializeTransparentPixelList( double value );
    //! Makes the colour ( \a red, \a green, \a blue ) the only transparent colour, fully transparent.
    void initializeTransparentPixelList( double red, double green, double blue );

    /**
     * Alpha (0 to 255) of a pixel of \a value under the global transparency
     * \a theGlobalTransparency (0 transparent to 255 opaque): the global value, reduced by
     * the percentage of the first list entry equal to the value. A NaN value is transparent.
     */
    int alphaValue( double value, int theGlobalTransparency = 255 ) const;
    //! Alpha of a pixel of the colour ( \a red, \a green, \a blue ); see the single-value form.
    int alphaValue( double red, double green, double blue, int theGlobalTransparency = 255 ) const;

    //! Whether either list has an entry.
    bool isEmpty() const { return mTransparentSingleValuePixelList.isEmpty() && mTransparentThreeValuePixelList.isEmpty(); }

    //! Appends the "singleValuePixelList" and "threeValuePixelList" elements to \a parent.
    void writeXml( QDomDocument &doc, QDomElement &parent ) const;
    //! Reads the lists from the elements writeXml() wrote below \a parent (missing lists become empty).
    void readXml( const QDomElement &parent );

  private:
    QList<TransparentSingleValuePixel> mTransparentSingleValuePixelList;
    QList<TransparentThreeValuePixel> mTransparentThreeValuePixelList;
};

#endif // SKRRASTERTRANSPARENCY_H
