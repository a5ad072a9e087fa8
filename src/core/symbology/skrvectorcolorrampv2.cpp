/*
 * Picks the ramp class for a kind name and passes the properties on to that class's own create().
 * Names match exactly, including case, so "Gradient" yields null.
 */
#include "skrvectorcolorrampv2.h"

#include "skrdeletionwatch.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorrandomcolorrampv2.h"

SkrVectorColorRampV2::~SkrVectorColorRampV2()
{
  // Runs after the derived ramp's destructor, so only the address is still meaningful.
  SkrDeletionWatch::deleted( SkrDeletionWatch::ColorRamp, this );
}

SkrVectorColorRampV2 *SkrVectorColorRampV2::create( const QString &type, const SkrStringMap &properties )
{
  if ( type == QLatin1String( "gradient" ) )
    return SkrVectorGradientColorRampV2::create( properties );
  if ( type == QLatin1String( "random" ) )
    return SkrVectorRandomColorRampV2::create( properties );
  if ( type == QLatin1String( "colorbrewer" ) )
    return SkrVectorColorBrewerColorRampV2::create( properties );
  return nullptr;
}
