#ifndef SKRVECTORCOLORRAMPV2_H
#define SKRVECTORCOLORRAMPV2_H

#include <QColor>
#include <QString>

#include "skerry.h"
#include "skerry_core_export.h"

/**
 * A colour ramp: a colour for every value from 0 to 1. type() names the ramp's kind
 * ("gradient", "random", "colorbrewer") and properties() gives the string map from which
 * the kind's create() function makes an equal ramp.
 */
class SKERRY_CORE_EXPORT SkrVectorColorRampV2
{
  public:
    SkrVectorColorRampV2() = default;
    SkrVectorColorRampV2( const SkrVectorColorRampV2 & ) = default;
    SkrVectorColorRampV2 &operator=( const SkrVectorColorRampV2 & ) = default;
    virtual ~SkrVectorColorRampV2();

    //! The colour at \a value (0 ... 1; values outside are clamped).
    virtual QColor color( double value ) const = 0;
    //! The ramp's kind.
    virtual QString type() const = 0;
    //! A copy; the caller owns it.
    virtual SkrVectorColorRampV2 *clone() const = 0;
    //! The ramp's settings.
    virtual SkrStringMap properties() const = 0;

    /**
     * A new ramp of kind \a type made from \a properties ("gradient", "random" or
     * "colorbrewer"); null for an unknown kind. The caller owns it.
     */
    static SkrVectorColorRampV2 *create( const QString &type, const SkrStringMap &properties );
};

#endif // SKRVECTORCOLORRAMPV2_H
