#ifndef SKRVECTORGRADIENTCOLORRAMPV2_H
#define SKRVECTORGRADIENTCOLORRAMPV2_H

#include <QMap>

#include "skrvectorcolorrampv2.h"
#include "skerry_core_export.h"

/**
 * A linear gradient from color1() at 0 to color2() at 1, through optional intermediate
 * stops (position in 0 ... 1 -> colour). Red, green, blue and alpha are interpolated.
 *
 * Properties: "color1", "color2" (colours as "r,g,b,a") and "stops", a list of
 * "position;r,g,b,a" separated by ':'.
 */
class SKERRY_CORE_EXPORT SkrVectorGradientColorRampV2 : public SkrVectorColorRampV2
{
  public:
    typedef QMap<double, QColor> StopsMap;

    SkrVectorGradientColorRampV2( const QColor &color1 = QColor( 0, 0, 255 ), const QColor &color2 = QColor( 0, 255, 0 ) );

    //! A gradient from \a properties; missing or unreadable colours take the defaults.
    static SkrVectorColorRampV2 *create( const SkrStringMap &properties = SkrStringMap() );

    QColor color( double value ) const override;
    QString type() const override { return QStringLiteral( "gradient" ); }
    SkrVectorColorRampV2 *clone() const override;
    SkrStringMap properties() const override;

    QColor color1() const { return mColor1; }
    QColor color2() const { return mColor2; }
    void setColor1( const QColor &color ) { mColor1 = color; }
    void setColor2( const QColor &color ) { mColor2 = color; }

    //! Replaces the stops; stops outside 0 ... 1, not finite or with invalid colours are left out.
    void setStops( const StopsMap &stops );
    const StopsMap &stops() const { return mStops; }

  private:
    QColor mColor1;
    QColor mColor2;
    StopsMap mStops;
};

#endif // SKRVECTORGRADIENTCOLORRAMPV2_H
