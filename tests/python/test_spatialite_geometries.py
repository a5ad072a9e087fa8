"""Geometries of every kind and dimensions imported into SpatiaLite arrive exactly, their spatial index
entries around them, as GDAL and sqlite3 read them back (the provider writes SpatiaLite's own form itself)."""

import sqlite3

import pytest
from osgeo import ogr, osr

from skerry.core import SkrVectorLayer, SkrVectorLayerImport

from conftest import new_spatialite

ogr.UseExceptions()

# (OGR type, WKT of the features); each layer goes into a column of its own type and dimensions
KINDS = [
    (ogr.wkbPoint, ["POINT (1 2)", "POINT (-180 90)"]),
    (ogr.wkbPoint25D, ["POINT Z (1 2 3)"]),
    (ogr.wkbPointM, ["POINT M (1 2 4)"]),
    (ogr.wkbPointZM, ["POINT ZM (1 2 3 4)"]),
    (ogr.wkbLineString, ["LINESTRING (0 0,1 1,2 0)"]),
    (ogr.wkbLineStringZM, ["LINESTRING ZM (0 0 1 2,1 1 3 4)"]),
    (ogr.wkbPolygon, ["POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 3,3 3,3 2,2 2))"]),
    (ogr.wkbPolygonM, ["POLYGON M ((0 0 1,10 0 2,10 10 3,0 0 1))"]),
    (ogr.wkbMultiPoint25D, ["MULTIPOINT Z ((1 2 3),(4 5 6))"]),
    (ogr.wkbMultiLineStringM, ["MULTILINESTRING M ((0 0 1,1 1 2),(5 5 3,6 7 4))"]),
    (ogr.wkbMultiPolygonZM, ["MULTIPOLYGON ZM (((0 0 1 1,1 0 2 2,1 1 3 3,0 0 1 1)),((5 5 0 -1,6 5 0 -2,6 6 0 -3,5 5 0 -1)))",
                             "MULTIPOLYGON ZM (((20 20 1 1,21 20 1 1,21 21 1 1,20 20 1 1)))"]),
]


@pytest.mark.parametrize("kind, wkts", KINDS, ids=[ogr.GeometryTypeToName(k) for k, _ in KINDS])
def test_an_import_into_spatialite_keeps_every_coordinate_and_indexes_each_geometry_around_it(tmp_path, kind, wkts):
    source_path = str(tmp_path / "source.gpkg")
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(4326)
    source = ogr.GetDriverByName("GPKG").CreateDataSource(source_path)
    layer = source.CreateLayer("shapes", reference, kind)
    layer.CreateField(ogr.FieldDefn("n", ogr.OFTInteger))
    for i, wkt in enumerate(wkts):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("n", i)
        f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    source = None
    ours = SkrVectorLayer(source_path, "shapes", "ogr")
    assert ours.isValid()

    path = str(tmp_path / "store.sqlite")
    error, message = SkrVectorLayerImport.importLayer(ours, new_spatialite(path, "shapes", "geom"), "spatialite", None)
    assert error == SkrVectorLayerImport.NoError, message

    read = ogr.Open(path)
    back = read.GetLayerByName("shapes")
    assert back.GetGeomType() == kind
    rows = sorted((f.GetField("n"), f.GetGeometryRef().ExportToIsoWkt(), f.GetGeometryRef().GetEnvelope()) for f in back)
    assert [wkt for _, wkt, _ in rows] == [ogr.CreateGeometryFromWkt(wkt).ExportToIsoWkt() for wkt in wkts]
    read = None
    # each row's entry in the R*Tree holds the geometry (its bounds as single floats, rounded outwards)
    connection = sqlite3.connect(path)
    try:
        entries = dict(((pkid), (xmin, xmax, ymin, ymax)) for pkid, xmin, xmax, ymin, ymax in
                       connection.execute("SELECT pkid, xmin, xmax, ymin, ymax FROM idx_shapes_geom"))
        ids = [row[0] for row in connection.execute("SELECT ROWID FROM shapes ORDER BY n")]
    finally:
        connection.close()
    assert len(entries) == len(wkts)
    for rowid, (_, _, (xmin, xmax, ymin, ymax)) in zip(ids, rows):
        exmin, exmax, eymin, eymax = entries[rowid]
        assert exmin <= xmin <= exmin + 1e-4 and exmax - 1e-4 <= xmax <= exmax, (entries[rowid], (xmin, xmax))
        assert eymin <= ymin <= eymin + 1e-4 and eymax - 1e-4 <= ymax <= eymax, (entries[rowid], (ymin, ymax))
