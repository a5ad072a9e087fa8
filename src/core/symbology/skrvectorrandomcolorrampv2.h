#ifndef SKRVECTORRANDOMCOLORRAMPV2_H
#define SKRVECTORRANDOMCOLORRAMPV2_H

#include <QList>

#include "skrvectorcolorrampv2.h"
#include "skerry_core_export.h"

/**
 * count() random colours with hue, saturation and value within the given ranges; the
 * value 0 ... 1 picks one of them. The colours depend only on the settings, so a ramp
 * made from the same properties gives the same colours.
 *
 * Properties: "count", "hueMin", "hueMax" (0 ... 359), "satMin", "satMax", "valMin",
 * "valMax" (0 ... 255).
 */
class SKERRY_CORE_EXPORT SkrVectorRandomColorRampV2 : public SkrVectorColorRampV2
{
  public:
    SkrVectorRandomColorRampV2( int count = 10, int hueMin = 0, int hueMax = 359, int satMin = 100, int satMax = 240,
                                int valMin = 200, int valMax = 240 );

    static SkrVectorColorRampV2 *create( const SkrStringMap &properties = SkrStringMap() );

    QColor color( double value ) const override;
    QString type() const override { return QStringLiteral( "random" ); }
    SkrVectorColorRampV2 *clone() const override;
    SkrStringMap properties() const override;

    int count() const { return mCount; }
    void setCount( int count );
    int hueMin() const { return mHueMin; }
    int hueMax() const { return mHueMax; }
    int satMin() const { return mSatMin; }
    int satMax() const { return mSatMax; }
    int valMin() const { return mValMin; }
    int valMax() const { return mValMax; }
    void setHueRange( int hueMin, int hueMax );
    void setSatRange( int satMin, int satMax );
    void setValRange( int valMin, int valMax );

  private:
    void updateColors();

    int mCount;
    // set before the colours are first made (the setters each make them)
    int mHueMin = 0, mHueMax = 359, mSatMin = 100, mSatMax = 240, mValMin = 200, mValMax = 240;
    QList<QColor> mColors;
};

#endif // SKRVECTORRANDOMCOLORRAMPV2_H
