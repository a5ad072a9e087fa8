#ifndef SKROGRUTILS_H
#define SKROGRUTILS_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

#include <cpl_error.h>
#include <ogr_api.h>

#include "skerry.h"

/**
 * Helpers of the OGR provider: driver registration, capture of OGR's error messages,
 * quoting of names and values for the statements the provider sends to OGR, type
 * mapping between OGR and the library, and the driver lists the data-source dialogs offer.
 */
class SkrOgrUtils
{
  public:
    //! Registers GDAL's drivers once per process.
    static void registerDrivers();

    /**
     * Whether the SQLite database \a path has a rollback journal beside it that holds a
     * commit not ended (a journal whose header is there): a process writing it stopped, and
     * SQLite puts the database back from it as it is next read.
     */
    static bool hasHotJournal( const QString &path );

    /**
     * Collects the messages GDAL/OGR reports on this thread while the object lives, in
     * place of printing them. Nested captures each see the messages of their own scope.
     */
    class ErrorCapture
    {
      public:
        ErrorCapture();
        ~ErrorCapture();
        ErrorCapture( const ErrorCapture & ) = delete;
        ErrorCapture &operator=( const ErrorCapture & ) = delete;

        //! Whether an error (CE_Failure or CE_Fatal) was reported.
        bool hasFailure() const { return !mFailures.isEmpty(); }
        //! Error messages, oldest first.
        const QStringList &failures() const { return mFailures; }
        //! Warning messages, oldest first.
        const QStringList &warnings() const { return mWarnings; }
        //! All error messages joined by newlines; the last warning when there is no error.
        QString message() const;
        //! Forgets the messages collected so far.
        void clear();

      private:
        static void CPL_STDCALL handler( CPLErr level, CPLErrorNum number, const char *message );
        QStringList mFailures;
        QStringList mWarnings;
    };

    //! \a name as an SQL identifier: in double quotes, inner double quotes doubled.
    static QString quotedIdentifier( const QString &name );
    //! \a value as an SQL string literal: in single quotes, inner single quotes doubled.
    static QString quotedValue( const QString &value );

    /**
     * \a name as one token of the commands OGR parses itself rather than as SQL
     * ("CREATE SPATIAL INDEX ON", "CREATE INDEX ON ... USING"): OGR splits those at
     * blanks and reads a double-quoted token with backslash escapes.
     */
    static QString quotedCommandToken( const QString &name );

    //! The library's WKB type of an OGR geometry type (curves as their linear kind, measures dropped).
    static Skerry::WkbType wkbType( OGRwkbGeometryType type );

    //! The variant type the values of an OGR field type take.
    static QVariant::Type variantType( OGRFieldType type, OGRFieldSubType subType );

    /**
     * The OGR field type for a field of variant type \a type; when that is invalid, the
     * native type name \a typeName decides ("Integer", "Real", "String"...). False when
     * neither names a type OGR knows.
     */
    static bool ogrFieldType( QVariant::Type type, const QString &typeName, OGRFieldType &ogrType, OGRFieldSubType &subType );

    /**
     * WKB (little endian, 2.5-D types flagged in bit 31) of \a geometry in a new[] buffer
     * of \a size bytes; curves are linearised, measures dropped, surfaces and triangles
     * turned into (multi)polygons. Null for a null or empty geometry, and for a collection
     * that mixes points, lines and polygons (which has no form here): \a mixedKinds, when
     * given, says which it was.
     */
    static unsigned char *exportWkb( OGRGeometryH geometry, size_t &size, bool *mixedKinds = nullptr );

    /**
     * As above, into \a buffer, which grows as needed and is kept by the caller for the
     * next geometry. Returns the number of bytes written; 0 for a null or empty geometry
     * and for a collection of mixed kinds.
     */
    static size_t exportWkb( OGRGeometryH geometry, std::vector<unsigned char> &buffer, bool *mixedKinds = nullptr );

    /**
     * The WKB type of what exportWkb() makes of \a geometry: WKBNoGeometry for a null or
     * empty geometry, WKBUnknown for a collection that mixes points, lines and polygons.
     */
    static Skerry::WkbType exportedType( OGRGeometryH geometry );

    /**
     * Checks that the .shp, .shx and .dbf files of a shapefile hold all the records their
     * headers announce, reading them as sidecars of the source being opened
     * (SkrLocalFile::readSidecar()). False with the reason in \a error for a truncated or
     * corrupt file, or one that may not be read.
     */
    static bool checkShapefile( const QString &shpPath, QString &error );

    //! File-dialog filters of every OGR vector format with file extensions, ";;"-separated.
    static QString fileVectorFilters();
    //! OGR database drivers present, as "display name,driver;" entries.
    static QString databaseDrivers();
    //! OGR drivers that read directories, as "display name,driver;" entries.
    static QString directoryDrivers();
    //! OGR drivers reached through a protocol, as "display name,driver;" entries.
    static QString protocolDrivers();
};

#endif // SKROGRUTILS_H
