#ifndef SKRREWRITECHECK_H
#define SKRREWRITECHECK_H

#include "skerry_core_export.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <ogr_api.h>

#include <functional>

/**
 * Checks, before a driver writes a file anew from what it read of it (a GeoJSON or CSV file a
 * commit changed), that it would write every feature the commit did not change as the file
 * holds it. The driver writes each from its own reading, which cannot keep every value: in
 * GeoJSON a whole number beyond 64 bits (read as the largest one), a text holding a NUL (read
 * up to it), a number beyond a double's range (left out), a time finer than a millisecond, a
 * number or a boolean among texts (written as a text); in a CSV file whose .csvt types its
 * columns, a text in a column of numbers (read as NULL), a decimal number in one of whole
 * numbers (cut); values past a record's columns. Such a commit is refused before it lands (the
 * file is as it was), and the refusal names the feature, the field and the value.
 *
 * The file is read straight (SkrGeoJsonReader, SkrCsvReader, whole), each of its features
 * paired with the one the driver holds under the id the driver gave it as it read the file
 * (its place in the file, or, where GeoJSON features have ids, the ids taken in the file's
 * order before the commit changed anything: idsInFileOrder()).
 * Values are compared by their kinds: in GeoJSON the same JSON kind, whole numbers exactly,
 * other numbers as doubles, texts byte for byte, dates and times as the driver writes them
 * (the same instant in another form is the same), lists and objects in a canonical form,
 * geometries with the precision the format is written with (SkrWriteVerifier::sameGeometry());
 * in CSV the texts, those of a typed column as the number, date or time they are (the
 * geometry's text is written from the geometry). A file this reading cannot pair with the
 * driver's features (not one it reads, ids that repeat, another count of features, fields it
 * has no column of) is refused too: it cannot tell what would be written back.
 *
 * It costs one straight reading of the file and a look-up of each feature by its id (and, for
 * GeoJSON features with ids, one reading of the layer as the commit begins), never anything
 * kept per feature but its id.
 */
class SKERRY_CORE_EXPORT SkrRewriteCheck
{
  public:
    //! Whether the files the OGR driver \a driverName writes anew are checked.
    static bool checks( const QString &driverName );

    /**
     * Whether the OGR driver \a driverName gives the features of the file \a path their places
     * as ids (CSV: from 1; GeoJSON: from 0, where no feature has an "id"): then check() needs
     * no ids taken beforehand. A look through the file for an "id" at most.
     */
    static bool idsArePlaces( const QString &driverName, const QString &path );

    /**
     * The ids of the features of \a layer in the order it reads them: the file's, taken as a
     * commit begins (before any feature is changed). One reading of the layer.
     */
    static QVector<qint64> idsInFileOrder( OGRLayerH layer );

    //! What a commit changed: what of it is not compared.
    struct Changes
    {
      //! The features it deleted or added.
      QSet<qint64> features;
      //! The fields whose values it changed, by feature (their names).
      QHash<qint64, QSet<QString>> values;
      //! The features whose geometries it changed.
      QSet<qint64> geometries;
      //! The fields it added or deleted (their names).
      QStringList fields;
      //! How many features it added: the driver may have written them at the file's end already.
      int added = 0;
      //! The least id of the features it added (-1: none).
      qint64 firstAdded = -1;
    };

    /**
     * Compares every feature of the file \a path (read by the OGR driver \a driverName, its
     * features' ids \a fileIds in the file's order; empty where they are their places) with the
     * one of its id \a layer holds, all but what the commit changed (\a changes). Empty when the
     * driver would write each as the file holds it; otherwise which feature and value it cannot
     * carry over. \a held, when given, is handed each feature of \a layer the comparison reads
     * (in the file's order: every one but those the commit added or deleted), before it is
     * compared: what the caller keeps of them costs no reading of its own.
     */
    static QString check( const QString &driverName, const QString &path, const QVector<qint64> &fileIds, OGRLayerH layer, const Changes &changes,
                          const std::function<void( OGRFeatureH )> &held = nullptr );
};

#endif // SKRREWRITECHECK_H
