#ifndef SKRSATELLITEINFO_H
#define SKRSATELLITEINFO_H

#include <QMetaType>

/**
 * One satellite in view of a GPS receiver: its identifier (the PRN of NMEA), whether the
 * receiver uses it for the fix, where it stands in the sky and how strong its signal is.
 *
 * A plain record: every member is zero (false) until set.
 */
struct SkrSatelliteInfo
{
  //! The satellite's identifier (PRN); 0 when the receiver did not name it.
  int id = 0;
  //! Whether the receiver uses the satellite for its fix.
  bool inUse = false;
  //! Elevation above the horizon in degrees (0 to 90).
  int elevation = 0;
  //! Azimuth in degrees clockwise from north (0 to 359).
  int azimuth = 0;
  //! Signal strength on a scale of 0 to 100 (the receiver's signal-to-noise ratio in dB-Hz).
  int signal = 0;
};

Q_DECLARE_METATYPE( SkrSatelliteInfo )

#endif // SKRSATELLITEINFO_H
