#ifndef SKRCSVGEOMETRYCOLUMNS_H
#define SKRCSVGEOMETRYCOLUMNS_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <ogr_api.h>

/**
 * The columns of a CSV file that its .csvt types as geometry (WKT) under a name other than
 * WKT (say "geom"), kept as the file has them when the CSV driver writes the file anew.
 *
 * GDAL reads such a column as the layer's geometry, but writes it back from the geometry
 * under another name ("_WKTgeom") and types it as text in the .csvt, so that the file would
 * lose both the column and its geometry. Once the driver has written the file, restore()
 * gives the column its name back in the header and its type WKT back in the .csvt, each
 * file written whole beside its name; the records the driver wrote stay as they are.
 */
class SkrCsvGeometryColumns
{
  public:
    /**
     * The names (as the driver holds them) of the columns of the CSV layer \a layer whose
     * geometry the driver writes back under another name; none for a column named WKT,
     * which keeps its name.
     */
    static QList<QByteArray> renamedByDriver( OGRLayerH layer );

    /**
     * Gives the columns \a columns (from renamedByDriver()) of the CSV file \a path, which the
     * driver has just written, their names and their type WKT back. Nothing is written where
     * the driver kept the names (it did not write the file). False, with the reason in
     * \a error, when the files cannot be read or written, or do not hold the columns as
     * the driver writes them: then they are as the driver left them.
     */
    static bool restore( const QString &path, const QList<QByteArray> &columns, QString *error );
};

#endif // SKRCSVGEOMETRYCOLUMNS_H
