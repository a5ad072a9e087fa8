"""Exports keep the z and m values of their source, declared as the layer's dimensions.

Each source (GeoPackage, shapefile and SpatiaLite layers with m values) is written to each
format by the vector file writer and read back with OGR; GDAL's own translation of the same
source into the same format is the reference for what the format keeps: m values where it
holds them, none (and a layer declared without them) where it does not.
"""

import gc
import math

import pytest
from osgeo import gdal, ogr, osr

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrFeature, SkrField,
                         SkrGeometry, SkrVectorFileWriter, SkrVectorLayer)
from PyQt5.QtCore import QVariant

from conftest import spatialite_layer

ogr.UseExceptions()

# name: (driver, suffix, geometry type, features as (name, WKT))
SOURCES = {
    "gpkg point zm": ("GPKG", "gpkg", ogr.wkbPointZM, [("a", "POINT ZM (1 2 3 4)"), ("b", "POINT ZM (5 6 -7 -8.5)")]),
    "gpkg line m": ("GPKG", "gpkg", ogr.wkbLineStringM, [("a", "LINESTRING M (0 0 1,10 0 2.5,10 10 4)")]),
    "gpkg polygon zm": ("GPKG", "gpkg", ogr.wkbPolygonZM, [
        ("a", "POLYGON ZM ((0 0 100 0,10 0 101 10,10 10 102 20,0 10 103 30,0 0 100 0))"),
        ("b", "POLYGON ZM ((20 0 1 -1,30 0 2 -2,30 10 3 -3,20 0 1 -1))")]),
    "shapefile polygon m": ("ESRI Shapefile", "shp", ogr.wkbPolygonM, [
        ("a", "POLYGON M ((0 0 5,0 10 6,10 10 7,10 0 8,0 0 5))")]),
    "shapefile point zm": ("ESRI Shapefile", "shp", ogr.wkbPointZM, [("a", "POINT ZM (1 2 3 4)")]),
    "spatialite line xym": ("SpatiaLite", "sqlite", ogr.wkbLineStringM, [("a", "LINESTRING M (0 0 1,1 1 2,2 0 3)")]),
    # without m: none appear
    "gpkg polygon z": ("GPKG", "gpkg", ogr.wkbPolygon25D, [("a", "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))")]),
}

# the formats whose layers hold geometries of their one type: a shapefile's lines and polygons
# (declared single, of several parts where a feature has them) go there as their multi type, as
# GDAL's own translation writes them with "-nlt PROMOTE_TO_MULTI"
PROMOTING = {"GPKG", "SQLite", "SpatiaLite", "GML", "FlatGeobuf"}

# our driver name: (suffix, layer options, GDAL format, GDAL data set options, whether the format holds m)
OUTPUTS = {
    "ESRI Shapefile": ("shp", [], "ESRI Shapefile", [], True),
    "GPKG": ("gpkg", [], "GPKG", [], True),
    "SQLite": ("sqlite", [], "SQLite", [], True),
    "SpatiaLite": ("sqlite", [], "SQLite", ["SPATIALITE=YES"], True),
    "GeoJSON": ("geojson", [], "GeoJSON", [], False),
    "CSV": ("csv", ["GEOMETRY=AS_WKT"], "CSV", [], True),
    "GML": ("gml", [], "GML", [], False),
    "FlatGeobuf": ("fgb", [], "FlatGeobuf", [], True),
}


def make_source(tmp_path, name):
    """The source file and our layer of it; (GDAL name, layer name, our layer)."""
    driver, suffix, gtype, rows = SOURCES[name]
    path = str(tmp_path / ("source." + suffix))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    if driver == "SpatiaLite":
        source = ogr.GetDriverByName("SQLite").CreateDataSource(path, options=["SPATIALITE=YES"])
        source.ExecuteSQL("CREATE TABLE lines (pk INTEGER PRIMARY KEY, n TEXT)")
        source.ExecuteSQL("SELECT AddGeometryColumn('lines', 'geom', 4326, 'LINESTRING', 'XYM')")
        source = None
        source = ogr.Open(path, 1)
        layer = source.GetLayerByName("lines")
        layer_name = "lines"
    else:
        source = ogr.GetDriverByName(driver).CreateDataSource(path)
        layer_name = "source"
        layer = source.CreateLayer(layer_name, srs, gtype)
        layer.CreateField(ogr.FieldDefn("n", ogr.OFTString))
    for n, wkt in rows:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("n", n)
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    source = None
    if driver == "SpatiaLite":
        ours = spatialite_layer(path, "lines", "geom")
    else:
        ours = SkrVectorLayer(path, "source", "ogr")
    assert ours.isValid(), name
    return path, layer_name, ours


def read_back(path):
    """(declared geometry type, [(n, ISO WKT)] by n) of the first layer, as OGR reads it."""
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    rows = sorted((f.GetField("n"), f.GetGeometryRef().ExportToIsoWkt()) for f in layer)
    return layer.GetGeomType(), rows


@pytest.mark.parametrize("output", sorted(OUTPUTS))
@pytest.mark.parametrize("name", sorted(SOURCES))
def test_export_keeps_what_the_format_holds_as_gdal_translates_it(tmp_path, name, output):
    suffix, layer_options, gdal_format, dataset_options, holds_m = OUTPUTS[output]
    if ogr.GetDriverByName(gdal_format) is None:
        pytest.skip("GDAL has no %s driver" % gdal_format)
    path, layer_name, layer = make_source(tmp_path, name)
    source_m = ogr.GT_HasM(SOURCES[name][2])
    assert layer.dataProvider().hasM() == bool(source_m)

    out = str(tmp_path / ("ours." + suffix))
    error = SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", None, output, False, None, [], layer_options)
    assert error == SkrVectorFileWriter.NoError, (name, output)
    reference = str(tmp_path / ("gdal." + suffix))
    promoted = SOURCES[name][0] == "ESRI Shapefile" and ogr.GT_Flatten(SOURCES[name][2]) in (ogr.wkbLineString, ogr.wkbPolygon) \
        and output in PROMOTING
    assert gdal.VectorTranslate(reference, path, format=gdal_format, layers=[layer_name],
                                datasetCreationOptions=dataset_options, layerCreationOptions=layer_options,
                                geometryType="PROMOTE_TO_MULTI" if promoted else None)

    got_type, got = read_back(out)
    expected_type, expected = read_back(reference)
    assert got == expected, (name, output)
    assert ogr.GT_HasZ(got_type) == ogr.GT_HasZ(expected_type) and ogr.GT_HasM(got_type) == ogr.GT_HasM(expected_type), \
        (name, output, ogr.GeometryTypeToName(got_type), ogr.GeometryTypeToName(expected_type))
    # the reference is no empty claim: m values are in the file where the format holds them
    measured = {ogr.CreateGeometryFromWkt(wkt).IsMeasured() for _, wkt in got}
    assert measured == {bool(source_m and holds_m)}, (name, output, got)


def test_export_into_another_crs_keeps_z_and_m(tmp_path):
    path, _, layer = make_source(tmp_path, "gpkg polygon zm")
    out = str(tmp_path / "mercator.gpkg")
    crs = SkrCoordinateReferenceSystem("EPSG:3857")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", crs, "GPKG") == SkrVectorFileWriter.NoError
    source = ogr.Open(out)
    ogr_layer = source.GetLayer(0)
    assert ogr_layer.GetGeomType() == ogr.wkbPolygonZM
    got = {f.GetField("n"): f.GetGeometryRef().Clone() for f in ogr_layer}
    for n, wkt in SOURCES["gpkg polygon zm"][3]:
        polygon = ogr.CreateGeometryFromWkt(wkt)
        before, after = polygon.GetGeometryRef(0), got[n].GetGeometryRef(0)
        assert [before.GetPointZM(i)[2:] for i in range(before.GetPointCount())] == \
            [after.GetPointZM(i)[2:] for i in range(after.GetPointCount())]
        assert math.isclose(after.GetX(1), 111319.49079327357 * before.GetX(1), rel_tol=1e-9, abs_tol=1e-6)


def write_with_writer(tmp_path, driver, suffix, wkb_type, has_m, wkts, refused=()):
    out = str(tmp_path / ("writer." + suffix))
    fields = {0: SkrField("n", QVariant.String, "String", 10)}
    writer = SkrVectorFileWriter(out, "UTF-8", fields, wkb_type, None, driver, [], [], None, has_m)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    for i, wkt in enumerate(wkts):
        feature = SkrFeature()
        feature.setAttributeMap({0: str(i)})
        feature.setGeometry(SkrGeometry.fromWkt(wkt))
        assert writer.addFeature(feature) == (wkt not in refused), writer.errorMessage()
    del writer
    gc.collect()
    return read_back(out)


@pytest.mark.parametrize("wkb_type, has_m, wkts, expected_type, expected", [
    # a layer with m: the geometries keep theirs, one without has none (NaN, which the format keeps)
    (Skerry.WKBPoint25D, True, ["POINT ZM (1 2 3 4)", "POINT Z (1 2 3)"], ogr.wkbPointZM,
     ["POINT ZM (1 2 3 4)", "POINT ZM (1 2 3 nan)"]),
    (Skerry.WKBLineString, True, ["LINESTRING M (0 0 1,1 1 2)"], ogr.wkbLineStringM, ["LINESTRING M (0 0 1,1 1 2)"]),
    # a layer without: the file holds what it declares, and a geometry with m values is refused
    (Skerry.WKBPoint25D, False, ["POINT ZM (1 2 3 4)", "POINT Z (5 6 7)"], ogr.wkbPoint25D, ["POINT Z (5 6 7)"]),
])
def test_writer_made_with_or_without_m(tmp_path, wkb_type, has_m, wkts, expected_type, expected):
    refused = [wkt for wkt in wkts if "ZM" in wkt and not has_m]
    got_type, got = write_with_writer(tmp_path, "GPKG", "gpkg", wkb_type, has_m, wkts, refused)
    assert got_type == expected_type
    assert [wkt for _, wkt in got] == expected


def test_writer_asked_for_m_a_format_does_not_hold(tmp_path):
    got_type, got = write_with_writer(tmp_path, "GeoJSON", "geojson", Skerry.WKBPoint25D, True, ["POINT ZM (1 2 3 4)"])
    assert not ogr.GT_HasM(got_type)
    assert [wkt for _, wkt in got] == ["POINT Z (1 2 3)"]
