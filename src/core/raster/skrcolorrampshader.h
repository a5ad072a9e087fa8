#ifndef SKRCOLORRAMPSHADER_H
#define SKRCOLORRAMPSHADER_H

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include "skrrastershaderfunction.h"

/**
 * Colours values from a table of (value, colour, label) entries kept in ascending order
 * of value:
 * - INTERPOLATED: colours are interpolated linearly between neighbouring entries; values
 *   below the first entry take its colour, values above the last entry get none;
 * - DISCRETE: each entry colours the values from the previous entry (exclusive) up to its
 *   own value (inclusive); values above the last entry get none;
 * - EXACT: only values equal to an entry's value get its colour.
 *
 * Colours found are remembered in a cache of at most maximumColorCacheSize() values,
 * cleared whenever the table or the type changes.
 */
class SKERRY_CORE_EXPORT SkrColorRampShader : public SkrRasterShaderFunction
{
  public:
    struct ColorRampItem
    {
      ColorRampItem() = default;
      ColorRampItem( double val, const QColor &col, const QString &lbl = QString() )
        : label( lbl )
        , value( val )
        , color( col )
      {}

      QString label;
      double value = 0.0;
      QColor color;

      bool operator<( const ColorRampItem &other ) const { return value < other.value; }
    };

    enum ColorRamp_TYPE
    {
      INTERPOLATED,
      DISCRETE,
      EXACT
    };

    SkrColorRampShader( double theMinimumValue = 0.0, double theMaximumValue = 255.0 );

    //! The table, in ascending order of value.
    QList<ColorRampItem> colorRampItemList() const { return mColorRampItemList; }
    //! Sets the table; it is sorted by value (entries of equal value keep their order).
    void setColorRampItemList( const QList<ColorRampItem> &theList );

    ColorRamp_TYPE colorRampType() const { return mColorRampType; }
    //! "INTERPOLATED", "DISCRETE" or "EXACT".
    QString colorRampTypeAsQString() const;
    void setColorRampType( ColorRamp_TYPE theColorRampType );
    //! Sets the type from its text ("INTERPOLATED", "DISCRETE", "EXACT"); other texts give INTERPOLATED.
    void setColorRampType( QString theType );

    int maximumColorCacheSize() const { return mMaximumColorCacheSize; }
    //! Limits the colour cache to \a theSize values (0: no caching).
    void setMaximumColorCacheSize( int theSize );

    bool shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue ) override;
    bool shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue ) override;

    //! Alpha of the entry that coloured the last value shaded (255 for an interpolated or uncached colour).
    int lastAlpha() const { return mLastAlpha; }

  private:
    bool colorFor( double value, QColor &color ) const;

    QList<ColorRampItem> mColorRampItemList;
    ColorRamp_TYPE mColorRampType = INTERPOLATED;
    int mMaximumColorCacheSize = 1024;
    QMap<double, QColor> mColorCache;
    int mLastAlpha = 255;
};

#endif // SKRCOLORRAMPSHADER_H
