#ifndef SKRCSVGEOMETRYCOLUMNS_H
#define SKRCSVGEOMETRYCOLUMNS_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <ogr_api.h>

/**
 * The columns of a CSV file that hold the text (WKT) of a geometry: the driver reads each as
 * a geometry field and as a text field, and writes the column from the geometry.
 *
 * A value given to such a text field lands with its geometry or not at all: it must be the
 * text of a geometry exactly as the driver writes it (geometryOfText()), and the geometry
 * field is written from it; a text that is not one is refused with a message.
 *
 * The columns that a .csvt types as geometry (WKT) under a name other than WKT (say "geom")
 * are kept as the file has them when the CSV driver writes the file anew.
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

    /**
     * The text fields of the CSV layer \a layer that hold the text of one of its geometry
     * fields, each with the index of that geometry field: a column its .csvt types WKT, and
     * a column named WKT, which the driver reads as the layer's geometry.
     */
    static QHash<int, int> geometryTextFields( OGRLayerH layer );

    /**
     * The geometry whose text, as the driver writes it into such a column, is \a text
     * exactly (the caller owns it); null, with why in \a reason, for a text that is not
     * one (which names the text the driver would write instead where \a text reads as a
     * geometry).
     */
    static OGRGeometryH geometryOfText( const QByteArray &text, QString *reason );

    //! The text of \a geometry as the driver writes it into such a column (empty for none).
    static QByteArray textOfGeometry( OGRGeometryH geometry );

    /**
     * Writes into \a feature, a feature of the CSV layer \a layer whose values are set, the
     * geometries that the texts of its fields \a given (OGR's indexes) name: the text of a
     * geometry changed (\a added false) changes that geometry with it, and is refused when
     * null (a geometry goes by a change of the geometry); the text given to an added feature
     * for the layer's own geometry must be the text of the geometry it is given (null: the
     * text is written from the geometry), and one for another geometry gives it. False, with
     * why in \a reason and \a feature as it was, where a text cannot land so.
     */
    static bool writeGeometriesOfTexts( OGRLayerH layer, OGRFeatureH feature, const QList<int> &given, bool added, QString *reason );
};

#endif // SKRCSVGEOMETRYCOLUMNS_H
