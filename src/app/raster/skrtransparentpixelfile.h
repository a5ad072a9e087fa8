#ifndef SKRTRANSPARENTPIXELFILE_H
#define SKRTRANSPARENTPIXELFILE_H

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The transparent-pixel text file of the raster layer properties: four header comment
 * lines, then one line per row of the transparency table, its cells separated by tabs.
 * The reader skips empty lines and lines beginning with "#" and splits the others at runs
 * of blanks and tabs.
 */
class SkrTransparentPixelFile
{
  public:
    //! The column headers written on the fourth line.
    QStringList headers;
    //! One list of cell texts per row.
    QList<QStringList> rows;

    //! Writes the file \a path; false with \a error when it cannot be written.
    bool write( const QString &path, QString &error ) const;

    /**
     * Reads \a path expecting \a fieldCount fields a line. False with \a error when it
     * cannot be opened. Lines with another number of fields are listed in \a badLines as
     * "line number:\t[text]" (comment lines count); the others become rows.
     */
    bool read( const QString &path, int fieldCount, QStringList &badLines, QString &error );
};

#endif // SKRTRANSPARENTPIXELFILE_H
