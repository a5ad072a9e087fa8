#ifndef SKRDXFINSERTS_H
#define SKRDXFINSERTS_H

#include "skerry_core_export.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/**
 * The work a read of a DXF drawing makes by inserting its blocks. GDAL's DXF driver draws a
 * block where an INSERT names it, and the blocks that block inserts, however deep: a few
 * bytes of drawing whose blocks each insert the next one twice, forty deep, stand for a
 * million million features, which one read would build in memory until the program ran
 * out of it.
 *
 * The drawing is measured as it is before GDAL inserts anything (its blocks as their own
 * features): what one insert of each block makes (its features' geometries and a share for
 * each feature, the blocks it inserts included) and what the inserts of the drawing's
 * entities make together. A read of a drawing that would make more than the limit is not
 * made.
 */
class SKERRY_CORE_EXPORT SkrDxfInserts
{
  public:
    //! The most bytes of features the inserts of one read of a drawing may make.
    static constexpr qint64 MAX_INSERTED_BYTES = qint64( 1 ) << 30;
    //! What each feature an insert makes counts besides its geometry (its fields and style).
    static constexpr qint64 FEATURE_BYTES = 256;

    /**
     * Whether one read of the DXF drawing GDAL opens as \a gdalName makes at most \a limit
     * bytes of features through its inserts: false, with the reason (which names the block
     * that makes most) in \a reason, when it makes more. A drawing that cannot be measured
     * (GDAL does not open it) counts as making none: its read fails as it would.
     */
    static bool withinBudget( const QByteArray &gdalName, QString *reason = nullptr, qint64 limit = MAX_INSERTED_BYTES );

    /**
     * Whether the dimensions of the DXF drawing \a gdalName draw at most \a limit bytes of
     * features. GDAL draws the block a DIMENSION names, with the blocks that block inserts,
     * as it reads the dimension, whatever the options, and the dimensions inside blocks as it
     * opens the drawing: they are measured from the drawing's text before GDAL reads it
     * (what the blocks hold, the arrays an INSERT makes counted whole). False, with the
     * reason in \a reason, when they would make more, or when the drawing has a line longer
     * than one megabyte.
     */
    static bool dimensionsWithinBudget( const QByteArray &gdalName, QString *reason = nullptr, qint64 limit = MAX_INSERTED_BYTES );
};

#endif // SKRDXFINSERTS_H
