#ifndef SKROPENBUDGET_H
#define SKROPENBUDGET_H

#include "skerry_core_export.h"

#include <QString>
#include <QtGlobal>

/**
 * What the open of a data source named by a project (or a style, or another file) may read
 * from compressed files: a file of a few megabytes in a zip archive (/vsizip/) or a gzip file
 * (/vsigzip/) may expand to gigabytes, which a driver reads whole as it opens (GeoJSON
 * looks at every feature to learn the fields). Its open would hold an unattended run or the
 * window for minutes, for a file that cost nothing to send.
 *
 * While a Scope lives (a provider's open), what is read from compressed content on its
 * thread is counted, for a source a file names (a project: it is the data set the scope
 * opens, and the files it names) and for compressed files that are not the source itself
 * (named by its data: a virtual file's sources): at most EXPANSION times the size of the
 * compressed file on the disk (never less than SMALLEST bytes) may come out of it, within
 * the time of a draw (SkrDrawBudget::configuredLimit(), "--drawtimelimit"). Past either, the
 * reads of the open fail (the driver sees an error), the scope is spent() and its message()
 * names the file and the bound; the provider does not open the source. What the user opens
 * by themselves (the command line, a dialog, Python) keeps GDAL's ordinary behaviour, and
 * so do the reads after the open (a draw is bounded by its own budget).
 */
class SKERRY_CORE_EXPORT SkrOpenBudget
{
  public:
    //! How many times its size on the disk a compressed file may expand to in one open.
    static constexpr qint64 EXPANSION = 100;
    //! What any compressed file may expand to in one open, however small.
    static constexpr qint64 SMALLEST = 64 << 20;

    /**
     * Counts what comes out of compressed content: the members of zip archives (GDAL's
     * "/vsizip/" file system is wrapped), and gzip files (inflated once more as "/vsigzip/"
     * reads them through the local file system, which is wrapped: GDAL's gzip files look
     * their own file system up by its prefix, which must stay GDAL's). Called as GDAL's guards
     * are put in place (SkrGdalGuard::install()); calling again changes nothing.
     */
    static void install();

    //! Counts the reads of the open of one source on this thread while it lives (the innermost holds).
    class SKERRY_CORE_EXPORT Scope
    {
      public:
        /**
         * The open of the data set GDAL is handed as \a gdalName; \a namedByFile: a project,
         * style or other file named it; \a milliseconds: the time of the open (0: no time limit).
         */
        Scope( const QString &gdalName, bool namedByFile, int milliseconds );
        ~Scope();
        Scope( const Scope & ) = delete;
        Scope &operator=( const Scope & ) = delete;

        //! Whether the open went past its bound (its reads were stopped).
        bool spent() const { return !mMessage.isEmpty(); }
        //! Why the open was stopped: the file, and the bound; empty while it was not.
        QString message() const { return mMessage; }

        //! The scope in force on this thread; null when none.
        static Scope *current();

      private:
        friend class SkrOpenBudgetReads;
        QString mSourceFile;
        bool mNamedByFile = false;
        qint64 mDeadline = 0;
        int mMilliseconds = 0;
        quint64 mSerial = 0;
        QString mMessage;
        Scope *mOuter = nullptr;
    };
};

#endif // SKROPENBUDGET_H
