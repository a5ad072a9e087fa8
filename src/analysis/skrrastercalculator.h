#ifndef SKRRASTERCALCULATOR_H
#define SKRRASTERCALCULATOR_H

#include <QString>
#include <QVector>

#include <functional>

#include "skrrastercalculatorentry.h"
#include "skrrectangle.h"
#include "skerry_analysis_export.h"

class QProgressDialog;

/**
 * Computes a new single-band raster from an expression over bands of raster layers.
 *
 * The output grid is \a outputExtent divided into \a nOutputColumns x \a nOutputRows cells;
 * every input band is read through GDAL block by block (a band of rows at a time) and
 * taken onto that grid, nearest cell by cell centre, when its extent or resolution
 * differs. Cells outside an input, cells where an input holds its no-data value, and
 * results that are no finite number (a division by zero, the root of a negative number)
 * are no data in the output. The output is a Float32 band with the no-data value
 * -3.4028234663852886e38, written with the GDAL driver \a outputFormat, in the CRS of the
 * first input the expression reads.
 *
 * The output is first written under its own name into a folder of its own beside the final
 * place, and its files (the output and whatever the format writes with it: a header, a
 * projection, a world file, statistics) move there only when the whole raster is written:
 * a failed or cancelled calculation leaves no partial file and keeps a file that was there
 * before. A folder is never replaced, nor is a file inside an archive (writing there writes
 * the archive anew): naming one as the output fails. Nor may the output write or delete any
 * file on disk that an input reads (the files GDAL lists for it, a file in an archive
 * counting as its archive), whatever name or link leads there, by the output itself, by
 * replacing the data set there now, or by a file its format writes beside it (an ENVI
 * output "data.envi" writes "data.hdr", the header of an input "data.bil"). What the format
 * writes is seen, not guessed: a trial of one cell is written the same way before the
 * calculation, and the finished output is checked again before it moves.
 */
class SKERRY_ANALYSIS_EXPORT SkrRasterCalculator
{
  public:
    //! Results of processCalculation().
    enum Result
    {
      Success = 0,
      //! The output could not be made (unknown driver, no write access, write error).
      CreateOutputError = 1,
      //! An input could not be opened or read.
      InputLayerError = 2,
      //! The user cancelled.
      Canceled = 3,
      //! The expression does not parse.
      ParserError = 4,
      //! The blocks could not be held in memory.
      MemoryError = 5,
      //! The expression names a band that is not among the entries or does not exist.
      BandError = 6,
      //! The output would replace or delete one of the inputs or a file an input reads.
      OutputIsInput = 7,
      //! Extent or size of the output are empty.
      BadOutputGrid = 8
    };

    SkrRasterCalculator( const QString &formulaString, const QString &outputFile, const QString &outputFormat,
                         const SkrRectangle &outputExtent, int nOutputColumns, int nOutputRows,
                         const QVector<SkrRasterCalculatorEntry> &rasterEntries );

    /**
     * Runs the calculation, showing progress in \a p (may be null) and stopping when its
     * cancel button is pressed. Returns a Result, 0 on success.
     */
    int processCalculation( QProgressDialog *p = nullptr );

    /**
     * Runs the calculation, calling \a feedback with the share done (0 to 1) after every
     * block; the calculation stops as cancelled when it returns false.
     */
    int processCalculation( const std::function<bool( double )> &feedback );

    //! What went wrong in the last run, empty after a success.
    QString lastError() const { return mLastError; }

    //! A sentence for the result code \a result.
    static QString resultText( int result );

  private:
    int fail( int result, const QString &message );

    QString mFormulaString;
    QString mOutputFile;
    QString mOutputFormat;
    SkrRectangle mOutputExtent;
    int mNumOutputColumns = 0;
    int mNumOutputRows = 0;
    QVector<SkrRasterCalculatorEntry> mRasterEntries;
    QString mLastError;
};

#endif // SKRRASTERCALCULATOR_H
