#ifndef SKRGPSINFORMATION_H
#define SKRGPSINFORMATION_H

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QMetaType>

#include "skrsatelliteinfo.h"
#include "skerry_core_export.h"

/**
 * The state of a GPS receiver as a connection last read it: position, motion, precision,
 * the fix and the satellites in view.
 *
 * Positions are WGS 84 degrees (latitude north positive, longitude east positive), the
 * elevation is metres above mean sea level, the speed kilometres per hour and the direction
 * degrees clockwise from true north. The codes follow NMEA 0183: `fixMode` 'A' automatic or
 * 'M' manual, `fixType` 1 no fix, 2 a 2D fix, 3 a 3D fix, `quality` 0 no position,
 * 1 non-differential, 2 differential (higher values as the receiver reports them), `status`
 * 'A' valid or 'V' invalid.
 *
 * A new record knows nothing yet: no fix type (0), no quality (-1), a null status and fix
 * mode, no time, no satellites; its numbers are 0. Latitude and longitude 0 are a real
 * place: whether the record holds a position is told by its fix (hasFix()), never by the
 * coordinates.
 */
class SKERRY_CORE_EXPORT SkrGPSInformation
{
  public:
    SkrGPSInformation() = default;

    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
    double speed = 0;
    double direction = 0;
    QList<SkrSatelliteInfo> satellitesInView;
    double pdop = 0;
    double hdop = 0;
    double vdop = 0;
    //! Estimated horizontal accuracy in metres (0: not known).
    double hacc = 0;
    //! Estimated vertical accuracy in metres (0: not known).
    double vacc = 0;
    QDateTime utcDateTime;
    QChar fixMode;
    int fixType = 0;
    int quality = -1;
    int satellitesUsed = 0;
    QChar status;
    //! Identifiers (PRN) of the satellites used for the fix.
    QList<int> satPrn;
    //! Whether satellitesInView holds the complete set the receiver last reported.
    bool satInfoComplete = false;

    /**
     * Whether the record holds a usable position: the receiver does not call it invalid
     * (status 'V', fix type 1, quality 0), it reports a 2D or 3D fix, a valid status or a
     * position quality, and the coordinates are within their ranges.
     */
    bool hasFix() const;
};

Q_DECLARE_METATYPE( SkrGPSInformation )

#endif // SKRGPSINFORMATION_H
