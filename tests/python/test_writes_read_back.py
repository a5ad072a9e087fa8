"""Every write reports what the file holds: path x format x fault, each fault with its twin.

The paths: a static write (the one Save As uses), an import, a writer fed feature by feature
and a new empty layer. A fault (a value the format cannot hold, a reprojection that fails for
one feature) leaves an earlier file byte-identical and no new file; its twin writes, and GDAL
reads back what was written. Then what imports, lists, zipped shapefiles, MapInfo tables and
whole numbers of text formats write.
"""

import json
import os

import pytest
from osgeo import gdal, ogr, osr
from PyQt5.QtCore import QVariant

from childinterpreter import state
from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrFeature, SkrField, SkrGeometry, SkrPoint,
                         SkrVectorFileWriter, SkrVectorLayer, SkrVectorLayerImport)

ogr.UseExceptions()

FORMATS = [
    ("GPKG", "gpkg"), ("ESRI Shapefile", "shp"), ("GeoJSON", "geojson"), ("CSV", "csv"), ("SQLite", "sqlite"),
    ("MapInfo File", "tab"), ("FlatGeobuf", "fgb"), ("KML", "kml"), ("GML", "gml"),
]

# the values a format cannot hold: NaN for all of them, and what each adds
VALUE_FAULTS = {driver: [("d", float("nan"))] for driver, _ in FORMATS}
VALUE_FAULTS["ESRI Shapefile"].append(("d", 1e-300))   # written with the field's 15 decimals: 0
VALUE_FAULTS["KML"].append(("n", 2 ** 62 + 1))         # a real of fifteen digits
VALUE_FAULTS["KML"].append(("n", 2 ** 62))


def points(values=None, lat=49.6):
    """A memory layer of three points with a real, a 64-bit whole number and a text."""
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=d:double&field=n:long&field=s:string(20)", "m", "memory")
    features = []
    rows = [(1.5, 7, "a"), (2.25, 8, "\u00c9ischen"), (-0.125, 9, "c")]
    for i, (d, n, s) in enumerate(rows):
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6.0 + i / 10, lat if i == 1 else 49.5 + i / 10)))
        row = {0: d, 1: n, 2: s}
        if values and i == 1:
            row.update(values)
        f.setAttributeMap(row)
        features.append(f)
    assert layer.dataProvider().addFeatures(features)
    return layer


def read_back(path):
    """The features GDAL reads back: (fields, geometry as WKT) of each."""
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    rows = []
    for f in layer:
        values = {f.GetFieldDefnRef(i).GetName().lower(): f.GetField(i) for i in range(f.GetFieldCount())}
        g = f.GetGeometryRef()
        rows.append((values, g.ExportToIsoWkt() if g else None))
    source = None
    return rows


def earlier_file(path, driver):
    """An earlier data set under the name, written by GDAL itself."""
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = source.CreateLayer("earlier", srs, ogr.wkbPoint, ["GEOMETRY=AS_WKT"] if driver == "CSV" else [])
    layer.CreateField(ogr.FieldDefn("old", ogr.OFTString))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("old", "kept")
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (5 45)"))
    layer.CreateFeature(f)
    f = None
    layer = None
    source = None


def write(path_kind, layer, path, driver, crs=None):
    """Writes \a layer to \a path along \a path_kind; True when it reported success."""
    if path_kind == "static":
        return SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", crs, driver) == SkrVectorFileWriter.NoError
    result = SkrVectorLayerImport.importLayer(layer, path, "ogr", crs, False, False,
                                              {"driverName": driver, "overwrite": True})
    return result[0] == SkrVectorLayerImport.NoError


@pytest.mark.parametrize("path_kind", ["static", "import"])
@pytest.mark.parametrize("driver, suffix", FORMATS)
@pytest.mark.parametrize("fault", ["value", "reprojection"])
@pytest.mark.parametrize("earlier", [True, False], ids=["over an earlier file", "to a new name"])
def test_a_fault_writes_nothing_and_its_twin_writes_whole(tmp_path, path_kind, driver, suffix, fault, earlier):
    folder = str(tmp_path / "out")
    os.mkdir(folder)
    path = os.path.join(folder, "out." + suffix)
    if earlier:
        earlier_file(path, driver)
    before = state(folder)
    mercator = SkrCoordinateReferenceSystem("EPSG:3857")
    if fault == "value":
        cases = [(points({0 if name == "d" else 1: value}), None) for name, value in VALUE_FAULTS[driver]]
    else:
        # a point beyond the pole does not project; the others do
        cases = [(points(lat=95.0), mercator)]
    for layer, crs in cases:
        assert not write(path_kind, layer, path, driver, crs), (path_kind, driver, fault)
        # all or nothing: the earlier file as it was, no new file, nothing left beside it
        assert state(folder) == before, (path_kind, driver, fault)

    # the twin: the same layer without the fault is written, and reads back as written
    twin = points()
    assert write(path_kind, twin, path, driver, mercator if fault == "reprojection" else None), (path_kind, driver)
    # (a FlatGeobuf file sorts its features along its spatial index)
    rows = sorted(read_back(path), key=lambda r: r[0]["s"])
    assert len(rows) == 3
    assert [r[0]["s"] for r in rows] == ["a", "c", "\u00c9ischen"]
    rows = [rows[0], rows[2], rows[1]]
    assert [float(r[0]["d"]) for r in rows] == [1.5, 2.25, -0.125]
    assert [int(float(r[0]["n"])) for r in rows] == [7, 8, 9]
    assert all(r[1] and r[1].startswith("POINT") for r in rows)
    assert not [n for n in os.listdir(folder) if n.startswith(".")]


@pytest.mark.parametrize("driver, suffix", FORMATS)
def test_a_writer_fed_feature_by_feature_keeps_its_per_feature_result(tmp_path, driver, suffix):
    path = str(tmp_path / ("out." + suffix))
    fields = {0: SkrField("d", QVariant.Double, "double"), 1: SkrField("s", QVariant.String, "string", 20)}
    writer = SkrVectorFileWriter(path, "UTF-8", fields, Skerry.WKBPoint, SkrCoordinateReferenceSystem("EPSG:4326"), driver)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    results = []
    for i, d in enumerate([1.5, float("nan"), 2.5]):
        f = SkrFeature(i)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6 + i, 49)))
        f.setAttributeMap({0: d, 1: "x%d" % i})
        results.append(writer.addFeature(f))
    assert results == [True, False, True]
    del writer
    rows = sorted(read_back(path), key=lambda r: r[0]["s"])
    assert [r[0]["s"] for r in rows] == ["x0", "x2"]
    assert [float(r[0]["d"]) for r in rows] == [1.5, 2.5]


# Geometries a format would not keep as the one feature given (it would leave the feature out,
# or write a feature per part): the writer refuses them; the twins keep what they are given.
GEOMETRY_REFUSALS = [
    ("FlatGeobuf", "fgb", Skerry.WKBPoint, None, "leaves out a feature without one"),
    ("MapInfo File", "tab", Skerry.WKBPoint, "MULTIPOINT (1 2,3 4)", "a feature per part"),
    ("MapInfo File", "mif", Skerry.WKBMultiPoint, "MULTIPOINT (1 2,3 4)", "a feature per part"),
    ("GPKG", "gpkg", Skerry.WKBPoint, None, None),
    ("MapInfo File", "tab", Skerry.WKBMultiPoint, "MULTIPOINT (5 6)", None),
    ("MapInfo File", "tab", Skerry.WKBLineString, "MULTILINESTRING ((1 2,3 4),(5 6,7 8))", None),
]


@pytest.mark.parametrize("driver, suffix, kind, wkt, said", GEOMETRY_REFUSALS)
def test_a_feature_the_format_would_not_keep_as_given_is_refused_and_the_others_kept(tmp_path, driver, suffix, kind, wkt, said):
    path = str(tmp_path / ("out." + suffix))
    writer = SkrVectorFileWriter(path, "UTF-8", {0: SkrField("k", QVariant.Int, "Integer")}, kind,
                                 SkrCoordinateReferenceSystem("EPSG:4326"), driver)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    plain = "LINESTRING (0 0,1 1)" if kind == Skerry.WKBLineString else "POINT (1 2)"
    expected = []
    for k, geometry in enumerate([plain, wkt, plain]):
        f = SkrFeature(k)
        f.setAttributeMap({0: k})
        if geometry:
            f.setGeometry(SkrGeometry.fromWkt(geometry))
        accepted = writer.addFeature(f)
        if k == 1 and said:
            assert not accepted
            assert writer.hasError() == SkrVectorFileWriter.ErrFeatureWriteFailed
            assert said in writer.errorMessage() and "Feature 1" in writer.errorMessage(), writer.errorMessage()
            continue
        # a feature accepted clears what was said of the one before
        assert accepted, writer.errorMessage()
        assert writer.hasError() == SkrVectorFileWriter.NoError and writer.errorMessage() == ""
        expected.append(k)
    del writer
    # every feature accepted, and only they
    rows = sorted(read_back(path), key=lambda r: r[0]["k"])
    assert [r[0]["k"] for r in rows] == expected


def test_a_flatgeobuf_table_is_refused_as_the_writer_is_made(tmp_path):
    path = str(tmp_path / "table.fgb")
    writer = SkrVectorFileWriter(path, "UTF-8", {0: SkrField("k", QVariant.Int, "Integer")}, Skerry.WKBNoGeometry, None, "FlatGeobuf")
    assert writer.hasError() == SkrVectorFileWriter.ErrCreateLayer
    assert "without a geometry" in writer.errorMessage()
    del writer
    assert os.listdir(str(tmp_path)) == []


def test_a_shapefile_keeps_what_its_rules_keep_and_names_the_value_at_fault(tmp_path):
    # an empty text reads back as NULL (the format's rule), a real GDAL writes shorter than the
    # field's decimals reads back as it was: the feature is written, as GDAL writes it
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=txt:string&field=num:double", "m", "memory")
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6, 49)))
    f.setAttributeMap({0: "", 1: -12345678.9})
    assert layer.dataProvider().addFeatures([f])[0]
    path = str(tmp_path / "rule.shp")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, "ESRI Shapefile") == SkrVectorFileWriter.NoError
    assert [r[0] for r in read_back(path)] == [{"txt": None, "num": -12345678.9}]
    # and so is it added to the shapefile by its layer
    written = SkrVectorLayer(path, "rule", "ogr")
    assert written.dataProvider().addFeatures([f])[0], written.dataProvider().errors()
    del written
    assert [r[0] for r in read_back(path)] == [{"txt": None, "num": -12345678.9}] * 2
    # a value the field cannot hold is refused, naming the field and what it exceeds
    writer = SkrVectorFileWriter(str(tmp_path / "narrow.shp"), "UTF-8", {0: SkrField("v", QVariant.Double, "double", 10, 2)},
                                 Skerry.WKBPoint, None)
    f.setAttributeMap({0: 12345678.91})
    assert not writer.addFeature(f)
    assert "field v" in writer.errorMessage() and "width of the field (10)" in writer.errorMessage(), writer.errorMessage()
    f.setAttributeMap({0: 1234567.91})
    assert writer.addFeature(f), writer.errorMessage()
    del writer
    assert [r[0]["v"] for r in read_back(str(tmp_path / "narrow.shp"))] == [1234567.91]


def test_a_geojson_sequence_keeps_the_coordinates_a_geojson_file_keeps(tmp_path):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=a:integer", "m", "memory")
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6.123456789012, 49.98765432101)))
    f.setAttributeMap({0: 1})
    assert layer.dataProvider().addFeatures([f])[0]
    path = str(tmp_path / "seq.geojsons")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, "GeoJSONSeq") == SkrVectorFileWriter.NoError
    (values, wkt), = read_back(path)
    point = ogr.CreateGeometryFromWkt(wkt)
    assert abs(point.GetX() - 6.123456789012) < 1e-13 and abs(point.GetY() - 49.98765432101) < 1e-13


def test_a_csv_export_replaces_the_sidecars_of_an_earlier_file(tmp_path):
    folder = str(tmp_path)
    with open(os.path.join(folder, "out.csvt"), "w") as f:
        f.write('"Integer","Integer"\n')
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(32633)
    with open(os.path.join(folder, "out.prj"), "w") as f:
        f.write(utm.ExportToWkt())
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=t:string", "m", "memory")
    features = []
    for i, text in enumerate(["007", "abc", "12.5"]):
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i)))
        f.setAttributeMap({0: text})
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    path = os.path.join(folder, "out.csv")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, "CSV") == SkrVectorFileWriter.NoError
    assert sorted(os.listdir(folder)) == ["out.csv"]
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    assert [f.GetField("t") for f in layer] == ["007", "abc", "12.5"]
    assert layer.GetSpatialRef() is None


@pytest.mark.parametrize("driver, suffix", FORMATS)
def test_a_new_empty_layer_has_its_fields(tmp_path, driver, suffix):
    path = str(tmp_path / ("new." + suffix))
    fields = {0: SkrField("name", QVariant.String, "string", 20), 1: SkrField("n", QVariant.Int, "integer")}
    writer = SkrVectorFileWriter(path, "UTF-8", fields, Skerry.WKBPoint, SkrCoordinateReferenceSystem("EPSG:4326"), driver)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    del writer
    assert os.path.exists(path)
    assert read_back(path) == []
    assert not [n for n in os.listdir(str(tmp_path)) if n.startswith(".")]


# ---- what imports write -------------------------------------------------------------------------

def measured_source(folder):
    """A GeoPackage of a point with m, a line and a multipolygon with z and m, made by GDAL."""
    path = os.path.join(folder, "measured.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    for name, gtype, wkt in [("p", ogr.wkbPointM, "POINT M (1 2 7)"),
                             ("l", ogr.wkbLineStringZM, "LINESTRING ZM (1 2 3 4,5 6 7 8)"),
                             ("mp", ogr.wkbMultiPolygonZM, "MULTIPOLYGON ZM (((0 0 1 2,1 0 1 3,1 1 1 4,0 0 1 2)))")]:
        layer = source.CreateLayer(name, srs, gtype)
        layer.CreateField(ogr.FieldDefn("a", ogr.OFTInteger))
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("a", 1)
        f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    source = None
    return path


@pytest.mark.parametrize("driver, suffix, holds_m", [
    ("SQLite", "sqlite", True), ("GPKG", "gpkg", True), ("ESRI Shapefile", "shp", True), ("CSV", "csv", True),
    ("FlatGeobuf", "fgb", True), ("GeoJSON", "geojson", False),
])
@pytest.mark.parametrize("name, wkt", [
    ("p", "POINT M (1 2 7)"), ("l", "LINESTRING ZM (1 2 3 4,5 6 7 8)"),
    ("mp", "MULTIPOLYGON ZM (((0 0 1 2,1 0 1 3,1 1 1 4,0 0 1 2)))"),
])
def test_imports_keep_z_and_m_where_the_format_holds_them(tmp_path, driver, suffix, holds_m, name, wkt):
    source = SkrVectorLayer(measured_source(str(tmp_path)) + "|layername=" + name, name, "ogr")
    assert source.isValid()
    path = str(tmp_path / ("out." + suffix))
    result = SkrVectorLayerImport.importLayer(source, path, "ogr", None, False, False, {"driverName": driver})
    assert result[0] == SkrVectorLayerImport.NoError, result
    [(values, got)] = read_back(path)
    expected = ogr.CreateGeometryFromWkt(wkt)
    if not holds_m:
        expected.SetMeasured(False)
        assert "m values" in result[1]  # said, as Save As says it
    back = ogr.CreateGeometryFromWkt(got)
    # a shapefile turns rings and reads a multipolygon of one part as a polygon
    assert back.Is3D() == expected.Is3D() and back.IsMeasured() == expected.IsMeasured(), (got, wkt)
    boundary = expected.Boundary() if expected.GetDimension() == 2 else expected
    back_boundary = back.Boundary() if back.GetDimension() == 2 else back
    assert back_boundary.Equals(boundary) or sorted(gdal_points(back)) == sorted(gdal_points(expected)), (got, wkt)
    assert int(values["a"]) == 1


def gdal_points(geometry):
    """Every vertex of \a geometry with z and m."""
    if geometry.GetGeometryCount():
        return [p for i in range(geometry.GetGeometryCount()) for p in gdal_points(geometry.GetGeometryRef(i))]
    return [geometry.GetPointZM(i) for i in range(geometry.GetPointCount())]


@pytest.mark.parametrize("driver, suffix", FORMATS)
def test_imports_write_the_fields_and_the_geometry(testdata, tmp_path, driver, suffix):
    lux = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    path = str(tmp_path / ("lux." + suffix))
    result = SkrVectorLayerImport.importLayer(lux, path, "ogr", None, False, False, {"driverName": driver})
    assert result[0] == SkrVectorLayerImport.NoError, result
    key = lambda r: r[0]["name_2"]  # (a FlatGeobuf file sorts its features)
    got = sorted(read_back(path), key=key)
    expected = sorted(read_back(os.path.join(testdata, "lux.shp")), key=key)
    assert len(got) == len(expected) == 12
    # GeoJSON kept every property; a CSV file its geometries as WKT
    assert [r[0]["name_2"] for r in got] == [r[0]["name_2"] for r in expected]
    assert [int(float(r[0]["pop"])) for r in got] == [int(float(r[0]["pop"])) for r in expected]
    assert all(r[1] and "POLYGON" in r[1] for r in got)


def test_an_import_into_a_layer_of_an_existing_file_is_all_or_nothing(tmp_path):
    path = str(tmp_path / "data.gpkg")
    earlier_file(path, "GPKG")
    before = state(str(tmp_path))
    bad = points({0: float("nan")})
    result = SkrVectorLayerImport.importLayer(bad, path + "|layername=new", "ogr", None)
    assert result[0] != SkrVectorLayerImport.NoError and "left as it was" in result[1]
    assert state(str(tmp_path)) == before
    result = SkrVectorLayerImport.importLayer(points(), path + "|layername=new", "ogr", None)
    assert result[0] == SkrVectorLayerImport.NoError, result
    source = ogr.Open(path)
    assert sorted(source.GetLayer(i).GetName() for i in range(source.GetLayerCount())) == ["earlier", "new"]
    assert source.GetLayerByName("new").GetFeatureCount() == 3
    assert source.GetLayerByName("earlier").GetFeatureCount() == 1


# ---- values whose form would change ----------------------------------------------------------------

def list_source(folder):
    path = os.path.join(folder, "lists.geojson")
    source = ogr.GetDriverByName("GeoJSON").CreateDataSource(path)
    layer = source.CreateLayer("lists", None, ogr.wkbPoint)
    for name, kind in [("names", ogr.OFTStringList), ("ints", ogr.OFTIntegerList), ("reals", ogr.OFTRealList)]:
        layer.CreateField(ogr.FieldDefn(name, kind))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetFieldStringList(0, ["Raasepori Jussar\u00f6", "-16000041", "2757"])
    f.SetFieldIntegerList(1, [1, 2, 3])
    f.SetFieldDoubleList(2, [0.5, 1.25])
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(f)
    source = None
    return path


@pytest.mark.parametrize("driver, suffix", [("GeoJSON", "geojson"), ("CSV", "csv"), ("GML", "gml"), ("SQLite", "sqlite"),
                                            ("ESRI Shapefile", "shp"), ("GPKG", "gpkg")])
def test_list_fields_are_written_as_the_format_holds_lists(tmp_path, driver, suffix):
    source = SkrVectorLayer(list_source(str(tmp_path)), "lists", "ogr")
    assert source.isValid()
    path = str(tmp_path / ("out." + suffix))
    assert SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, driver) == SkrVectorFileWriter.NoError
    got = [r[0] for r in read_back(path)]
    if driver == "ESRI Shapefile":
        # a format without lists keeps OGR's text of them (GDAL's translation writes it so into a GeoPackage)
        assert got[0]["names"] == "(3:Raasepori Jussar\u00f6,-16000041,2757)" and got[0]["ints"] == "(3:1,2,3)"
        return
    # as GDAL's own translation writes them
    translated = str(tmp_path / ("gdal." + suffix))
    assert gdal.VectorTranslate(translated, os.path.join(str(tmp_path), "lists.geojson"), format=driver)
    by_gdal = [r[0] for r in read_back(translated)]
    for name in ("names", "ints", "reals"):
        assert got[0][name] == by_gdal[0][name], (driver, name, got, by_gdal)
    if driver == "GeoJSON":
        with open(path, encoding="utf-8") as f:
            properties = json.load(f)["features"][0]["properties"]
        assert properties["names"] == ["Raasepori Jussar\u00f6", "-16000041", "2757"]
        assert properties["ints"] == [1, 2, 3]


def test_a_list_item_holding_a_comma_is_refused(tmp_path):
    path = os.path.join(str(tmp_path), "comma.geojson")
    source = ogr.GetDriverByName("GeoJSON").CreateDataSource(path)
    layer = source.CreateLayer("comma", None, ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("names", ogr.OFTStringList))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetFieldStringList(0, ["a,b", "c"])
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(f)
    source = None
    out = str(tmp_path / "out.geojson")
    layer = SkrVectorLayer(path, "comma", "ogr")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", None, "GeoJSON") == SkrVectorFileWriter.ErrFeatureWriteFailed
    assert not os.path.exists(out)


def test_whole_numbers_a_text_format_would_round_are_refused(tmp_path):
    out = str(tmp_path / "big.kml")
    assert SkrVectorFileWriter.writeAsVectorFormat(points({1: 2 ** 62}), out, "UTF-8", None, "KML") != SkrVectorFileWriter.NoError
    assert not os.path.exists(out)
    # fifteen digits are written and read back exactly
    assert SkrVectorFileWriter.writeAsVectorFormat(points({1: 10 ** 15 - 1}), out, "UTF-8", None, "KML") == SkrVectorFileWriter.NoError
    assert [int(r[0]["n"]) for r in read_back(out)] == [7, 10 ** 15 - 1, 9]


def test_text_formats_write_reals_with_fifteen_significant_digits(tmp_path):
    # GDAL's rule, kept: 0.1 + 0.2 reads back as 0.3
    out = str(tmp_path / "reals.geojson")
    assert SkrVectorFileWriter.writeAsVectorFormat(points({0: 0.1 + 0.2}), out, "UTF-8", None, "GeoJSON") == SkrVectorFileWriter.NoError
    assert read_back(out)[1][0]["d"] == 0.3


def test_a_table_without_fields_is_written_to_mapinfo(tmp_path):
    layer = SkrVectorLayer("Point?crs=EPSG:4326", "nofields", "memory")
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 2)))
    assert layer.dataProvider().addFeatures([f])
    out = str(tmp_path / "nofields.tab")
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", None, "MapInfo File") == SkrVectorFileWriter.NoError
    assert [r[1] for r in read_back(out)] == ["POINT (1 2)"]


@pytest.mark.parametrize("name", ["nc.shz", "nc.shp.zip"])
def test_a_zipped_shapefile_is_written_as_gdal_writes_it(testdata, tmp_path, name):
    lux = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    out = str(tmp_path / name)
    assert SkrVectorFileWriter.writeAsVectorFormat(lux, out, "UTF-8", None, "ESRI Shapefile") == SkrVectorFileWriter.NoError
    assert os.listdir(str(tmp_path)) == [name]
    assert len(read_back(out)) == 12
    # its files are named as GDAL names them: after the archive, without its suffixes
    import zipfile
    members = zipfile.ZipFile(out).namelist()
    assert {"nc.shp", "nc.shx", "nc.dbf"} <= set(members) and all(m.startswith("nc.") and m.count(".") == 1 for m in members), members


def test_a_csv_file_keeps_the_geometries_as_wkt(testdata, tmp_path):
    lux = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    out = str(tmp_path / "lux.csv")
    assert SkrVectorFileWriter.writeAsVectorFormat(lux, out, "UTF-8", None, "CSV") == SkrVectorFileWriter.NoError
    with open(out, encoding="utf-8") as f:
        assert f.readline().startswith("WKT,")
    # the user's own choice of how stands
    assert SkrVectorFileWriter.writeAsVectorFormat(lux, str(tmp_path / "plain.csv"), "UTF-8", None, "CSV", False, None, [],
                                                   ["GEOMETRY=AS_WKT", "SEPARATOR=SEMICOLON"]) == SkrVectorFileWriter.NoError


def test_a_field_or_geometry_the_format_leaves_out_is_not_reported_written(testdata, tmp_path):
    # GPX keeps only its own fields; CSV's AS_XY keeps points only: the write says so and writes nothing
    lux = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    out = str(tmp_path / "lux.csv")
    assert SkrVectorFileWriter.writeAsVectorFormat(lux, out, "UTF-8", None, "CSV", False, None, [],
                                                   ["GEOMETRY=AS_XY"]) != SkrVectorFileWriter.NoError
    cities = SkrVectorLayer(os.path.join(testdata, "naturalearth_cities.shp"), "cities", "ogr")
    gpx = str(tmp_path / "cities.gpx")
    assert SkrVectorFileWriter.writeAsVectorFormat(cities, gpx, "UTF-8", None, "GPX") != SkrVectorFileWriter.NoError
    assert os.listdir(str(tmp_path)) == []


@pytest.mark.parametrize("driver, suffix", [("GeoJSON", "geojson"), ("CSV", "csv"), ("FlatGeobuf", "fgb"), ("KML", "kml"), ("GML", "gml")])
def test_an_import_object_fed_feature_by_feature_writes_fields_and_geometry(tmp_path, driver, suffix):
    path = str(tmp_path / ("fed." + suffix))
    fields = {0: SkrField("name", QVariant.String, "string", 20), 1: SkrField("n", QVariant.Int, "integer")}
    target = SkrVectorLayerImport(path, "ogr", fields, Skerry.WKBPoint, SkrCoordinateReferenceSystem("EPSG:4326"), False,
                                  {"driverName": driver})
    assert target.hasError() == SkrVectorLayerImport.NoError, target.errorMessage()
    for i in range(3):
        f = SkrFeature(i)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6 + i, 49)))
        f.setAttributeMap({0: "p%d" % i, 1: i})
        assert target.addFeature(f)
    del target
    rows = sorted(read_back(path), key=lambda r: r[0]["name"])
    assert [(r[0]["name"], int(r[0]["n"])) for r in rows] == [("p0", 0), ("p1", 1), ("p2", 2)]
    assert [r[1] for r in rows] == ["POINT (6 49)", "POINT (7 49)", "POINT (8 49)"]
