/*
 * Decides whether a record's position is usable; one sign of an invalid fix outweighs all others.
 */
#include "skrgpsinformation.h"

bool SkrGPSInformation::hasFix() const
{
  if ( status == QLatin1Char( 'V' ) || fixType == 1 || quality == 0 )
    return false;
  if ( fixType != 2 && fixType != 3 && status != QLatin1Char( 'A' ) && quality <= 0 )
    return false;
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}
