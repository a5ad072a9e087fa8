#ifndef SKRCOLORMAPFILE_H
#define SKRCOLORMAPFILE_H

#include <QList>
#include <QString>
#include <QStringList>

#include "skrcolorrampshader.h"

/**
 * The colour-map text file of the raster layer properties: a header comment, an
 * interpolation line and one line per entry.
 *
 *     # Skerry Generated Color Map Export File
 *     INTERPOLATION:INTERPOLATED
 *     12.5,255,0,0,255,a label, with commas
 *
 * An entry line is value, red, green, blue, alpha and label separated by ","; the label
 * is the rest of the line, so it may hold commas. Values are written with as many
 * significant digits as it takes to read the same double back (at most 17). Lines that
 * are empty or begin with "#" are skipped; a line beginning with "INTERPOLATION:" (any
 * letter case) names the interpolation (INTERPOLATED, DISCRETE, anything else EXACT).
 */
class SkrColorMapFile
{
  public:
    QList<SkrColorRampShader::ColorRampItem> items;
    SkrColorRampShader::ColorRamp_TYPE interpolation = SkrColorRampShader::INTERPOLATED;
    //! Whether the file named an interpolation.
    bool hasInterpolation = false;

    //! Writes the file \a path; false with \a error when it cannot be written.
    bool write( const QString &path, QString &error ) const;

    /**
     * Reads \a path. False with \a error when it cannot be opened. Every line that is no
     * entry (not six fields, a value that is no number, a colour component that is no
     * integer from 0 to 255) is refused and listed in \a badLines as "line number:\t[text]";
     * the good lines are read all the same.
     */
    bool read( const QString &path, QStringList &badLines, QString &error );

    //! \a value as the file writes it.
    static QString formatValue( double value );
    //! The label written for an entry without one, at the 1-based \a position.
    static QString defaultLabel( int position );
};

#endif // SKRCOLORMAPFILE_H
