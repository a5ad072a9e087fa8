"""A write keeps what it accepted. Each value and geometry is judged against what the format
carries as its feature is given (a real OGR writes as a text it cuts, a latitude past 90 in KML,
a date of a year past 9999, a zero whose sign the format drops); a writer fed feature by feature
refuses that feature and keeps the others, and should a feature still read back otherwise as the
file closes, the file keeps every other. Dates of years a data source cannot store are refused on
every path (exports, the writer object, commits, imports, the database providers). Z and m values
a layer has not are refused or said; a missing m value is missing where the format can say so.
Every file is read back with GDAL's own bindings."""

import gc
import math
import os

import pytest
from osgeo import ogr
from PyQt5.QtCore import QDate, QDateTime, QTime, QVariant

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrDataSourceURI, SkrFeature, SkrField, SkrGeometry,
                         SkrMessageLog, SkrVectorFileWriter, SkrVectorLayer, SkrVectorLayerImport)

from conftest import spatialite_layer

ogr.UseExceptions()

WGS84 = SkrCoordinateReferenceSystem("EPSG:4326")
SUFFIXES = {"CSV": "csv", "GML": "gml", "KML": "kml", "GPKG": "gpkg", "SQLite": "sqlite", "ESRI Shapefile": "shp",
            "GeoJSON": "geojson", "FlatGeobuf": "fgb", "GeoJSONSeq": "geojsonl", "OpenFileGDB": "gdb"}
FIELD_KINDS = {"real": (QVariant.Double, "Real", 24, 15), "date": (QVariant.Date, "Date", 0, 0),
               "double": (QVariant.Double, "Real", 0, 0), "int": (QVariant.Int, "Integer", 0, 0)}


def feature(fid, value, wkt="POINT (1 2)"):
    f = SkrFeature(fid)
    f.setAttributeMap({0: value})
    if wkt is not None:
        f.setGeometry(SkrGeometry.fromWkt(wkt))
    return f


def python_value(value):
    return QDate(*value) if isinstance(value, tuple) else value


def read_values(path, name="v"):
    """[(value of the field name, ISO WKT)] as GDAL reads the file: dates as (y, m, d)."""
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    rows = []
    for f in layer:
        value = None
        if f.IsFieldSetAndNotNull(name):
            kind = f.GetFieldType(name)
            value = tuple(f.GetFieldAsDateTime(name)[:3]) if kind in (ogr.OFTDate, ogr.OFTDateTime) else f.GetField(name)
        g = f.GetGeometryRef()
        rows.append((value, g.ExportToIsoWkt() if g is not None else None))
    return rows


def same(a, b):
    """The same value, a zero with its sign, a real of a text format to its fifteen digits."""
    if isinstance(a, float) and isinstance(b, (float, str)):
        b = float(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b) or "%.14e" % a == "%.14e" % b
    return a == b


def writer(tmp_path, driver, kind, geometry=Skerry.WKBPoint, crs=WGS84, encoding="UTF-8", has_m=False):
    path = str(tmp_path / ("out." + SUFFIXES[driver]))
    variant, type_name, width, precision = FIELD_KINDS[kind]
    fields = {0: SkrField("v", variant, type_name, width, precision)}
    w = SkrVectorFileWriter(path, encoding, fields, geometry, crs, driver, [], [], None, has_m)
    return path, w


# ---------------------------------------------------------------------------------------------
# 1. The writer object judges each value and geometry as it is given; the others are kept
# ---------------------------------------------------------------------------------------------

# driver, field kind, [(value, WKT)], the numbers refused, words of the refusal
FED = {
    "CSV real OGR writes cut": ("CSV", "real", [(1.5, None), (2.5, None), (1e300, None), (3.5, None)], [2], ["field v", "1e+300", "79"]),
    "GML real OGR writes cut": ("GML", "real", [(1.5, None), (2.5, None), (1e300, None), (3.5, None)], [2], ["field v", "1e+300", "79"]),
    "KML latitude past 90": ("KML", "int", [(1, "POINT (1 2)"), (2, "POINT (3 4)"), (3, "POINT (10 99)"), (4, "POINT (5 6)")],
                             [2], ["latitude 90", "99"]),
    "KML longitudes past 180": ("KML", "int", [(1, "POINT (200 10)"), (2, "LINESTRING (170 1,190 2)"), (3, "POINT (180 -90)")],
                                [0, 1], ["longitude 180"]),
    "GeoPackage dates past 9999 and before 1": ("GPKG", "date", [((2024, 5, 6), None), ((40000, 1, 1), None), ((-5, 1, 1), None),
                                                                 ((9999, 12, 31), None), ((1, 1, 1), None)], [1, 2], ["field v", "years 1 to 9999"]),
    "shapefile date past 9999": ("ESRI Shapefile", "date", [((2024, 5, 6), None), ((10000, 1, 1), None)], [1], ["10000-01-01"]),
    "FlatGeobuf date past 32767": ("FlatGeobuf", "date", [((2024, 5, 6), None), ((40000, 1, 1), None)], [1], ["40000-01-01"]),
    "GeoPackage -0": ("GPKG", "double", [(-0.0, None), (0.0, None), (-1.5, None)], [0], ["field v", "sign"]),
    "SQLite -0": ("SQLite", "double", [(-0.0, None), (2.0, None)], [0], ["sign"]),
    "shapefile keeps -0": ("ESRI Shapefile", "double", [(-0.0, None), (0.0, None)], [], []),
    "GeoJSON keeps -0": ("GeoJSON", "double", [(-0.0, None), (0.0, None)], [], []),
}


@pytest.mark.parametrize("case", sorted(FED))
def test_writer_refuses_at_the_feature_what_the_format_cannot_carry_and_keeps_the_others(tmp_path, case):
    driver, kind, rows, refused, words = FED[case]
    path, w = writer(tmp_path, driver, kind)
    assert w.hasError() == SkrVectorFileWriter.NoError, w.errorMessage()
    for number, (value, wkt) in enumerate(rows):
        fid = 10 + number
        accepted = w.addFeature(feature(fid, python_value(value), wkt or "POINT (1 2)"))
        assert accepted == (number not in refused), (number, w.errorMessage())
        if not accepted:
            message = w.errorMessage()
            assert w.hasError() == SkrVectorFileWriter.ErrFeatureWriteFailed
            assert ("Feature %d" % fid) in message and all(word in message for word in words), message
    assert w.close(), w.errorMessage()
    kept = [(value, wkt) for number, (value, wkt) in enumerate(rows) if number not in refused]
    got = read_values(path)
    if driver == "FlatGeobuf":  # it orders the features itself
        kept, got = sorted(kept, key=repr), sorted(got, key=repr)
    assert len(got) == len(kept), got
    for (value, wkt), (back, back_wkt) in zip(kept, got):
        assert same(value, back), (value, back)
        if wkt is not None:
            assert ogr.CreateGeometryFromWkt(back_wkt).Equals(ogr.CreateGeometryFromWkt(wkt)), (wkt, back_wkt)


@pytest.mark.parametrize("route", ["export", "import"])
@pytest.mark.parametrize("driver, spec, rows, words", [
    ("CSV", "Point?crs=EPSG:4326&field=v:double(24,15)", [(1.5, "POINT (1 2)"), (1e300, "POINT (1 2)"), (3.5, "POINT (1 2)")], ["1e+300", "79"]),
    ("GML", "Point?crs=EPSG:4326&field=v:double(24,15)", [(1.5, "POINT (1 2)"), (1e300, "POINT (1 2)")], ["1e+300", "79"]),
    ("KML", "Point?crs=EPSG:4326&field=v:integer", [(1, "POINT (1 2)"), (2, "POINT (10 99)"), (3, "POINT (5 6)")], ["latitude 90"]),
], ids=["CSV", "GML", "KML"])
def test_whole_layers_are_refused_at_the_feature_the_format_cannot_carry(tmp_path, route, driver, spec, rows, words):
    layer = SkrVectorLayer(spec, "whole", "memory")
    assert layer.dataProvider().addFeatures([feature(0, value, wkt) for value, wkt in rows])[0]
    path = str(tmp_path / ("whole." + SUFFIXES[driver]))
    if route == "export":
        code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "UTF-8", WGS84, driver)
        assert code == SkrVectorFileWriter.ErrFeatureWriteFailed, message
    else:
        code, message = SkrVectorLayerImport.importLayer(layer, path, "ogr", WGS84)
        assert code == SkrVectorLayerImport.ErrFeatureWriteFailed, message
    # refused as the feature was given: said with its reason, not found as the file was read back
    assert "Feature 2" in message and all(word in message for word in words), message
    assert "read back" not in message, message
    assert not os.path.exists(path)


def test_kml_of_another_reference_system_is_judged_in_degrees_of_wgs84(tmp_path):
    # the coordinates of another geographic system, transformed as the driver transforms them
    path, w = writer(tmp_path, "KML", "int", crs=SkrCoordinateReferenceSystem("EPSG:4258"))
    assert w.addFeature(feature(1, 1, "POINT (10 50)")), w.errorMessage()
    assert not w.addFeature(feature(2, 2, "POINT (10 95)"))
    assert "Feature 2" in w.errorMessage() and "WGS 84" in w.errorMessage(), w.errorMessage()
    # a projected system: the place on earth, in degrees
    (tmp_path / "m").mkdir()
    path, mercator = writer(tmp_path / "m", "KML", "int", crs=SkrCoordinateReferenceSystem("EPSG:3857"))
    assert mercator.addFeature(feature(1, 1, "POINT (1113194.9 1118890)")), mercator.errorMessage()
    assert w.close() and mercator.close()
    assert [v for v, _ in read_values(str(tmp_path / "out.kml"))] == [1]
    lon, lat = ogr.CreateGeometryFromWkt(read_values(path)[0][1]).GetPoint_2D()
    assert abs(lon - 10) < 1e-6 and abs(lat - 10) < 1e-6


def test_a_feature_that_reads_back_otherwise_only_at_the_end_is_left_out_alone(tmp_path):
    # a file geodatabase reads the midnight of the year 1 back a second later: nothing of the
    # format's rules tells it as the feature is given, and the file keeps the others
    path, w = writer(tmp_path, "OpenFileGDB", "date")
    assert w.hasError() == SkrVectorFileWriter.NoError, w.errorMessage()
    for fid, day in ((1, QDate(2024, 5, 6)), (2, QDate(1, 1, 1)), (3, QDate(2024, 5, 7))):
        assert w.addFeature(feature(fid, day)), w.errorMessage()
    assert not w.close()
    message = w.errorMessage()
    assert w.hasError() == SkrVectorFileWriter.ErrFeatureWriteFailed
    assert "number 2 written" in message and "did not read back as they were given (1 of 3)" in message, message
    assert [v for v, _ in read_values(path)] == [(2024, 5, 6), (2024, 5, 7)]
    # no staging folder is left beside it
    assert sorted(os.listdir(str(tmp_path))) == ["out.gdb"]


def test_a_writer_let_go_logs_what_it_left_out(tmp_path):
    logged = []

    def receive(message, tag, level):
        logged.append(message)
    SkrMessageLog.instance().messageReceived.connect(receive)
    try:
        path, w = writer(tmp_path, "OpenFileGDB", "date")
        for fid, day in ((1, QDate(1, 1, 1)), (2, QDate(2024, 5, 6))):
            assert w.addFeature(feature(fid, day))
        del w
        gc.collect()
    finally:
        SkrMessageLog.instance().messageReceived.disconnect(receive)
    assert [v for v, _ in read_values(path)] == [(2024, 5, 6)]
    assert any("number 1 written" in entry for entry in logged), logged


# ---------------------------------------------------------------------------------------------
# 2. Dates of years a data source cannot store are refused on every path, naming the value
# ---------------------------------------------------------------------------------------------

def dated_layer(days, kind="date"):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=d:%s" % kind, "dated", "memory")
    features = [feature(0, QDate(*day) if kind == "date" else QDateTime(QDate(*day), QTime(8, 30))) for day in days]
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


OUT_OF_RANGE = [(40000, 1, 1), (10000, 1, 1), (-5, 1, 1)]


@pytest.mark.parametrize("day", OUT_OF_RANGE, ids=lambda d: str(d[0]))
@pytest.mark.parametrize("driver", ["GPKG", "ESRI Shapefile", "GeoJSON", "CSV", "FlatGeobuf", "SQLite"])
def test_export_refuses_a_date_of_a_year_the_format_cannot_store(tmp_path, driver, day):
    layer = dated_layer([(2024, 5, 6), day])
    path = str(tmp_path / ("out." + SUFFIXES[driver]))
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "UTF-8", None, driver)
    assert code == SkrVectorFileWriter.ErrFeatureWriteFailed, message
    assert "Feature 2" in message and QDate(*day).toString("yyyy-MM-dd") in message, message
    assert not os.path.exists(path)
    # the years kept are written exactly
    kept = dated_layer([(2024, 5, 6), (1, 1, 1), (9999, 12, 31)])
    assert SkrVectorFileWriter.writeAsVectorFormat(kept, path, "UTF-8", None, driver) == SkrVectorFileWriter.NoError
    if driver != "CSV":  # a CSV file's dates read back as texts
        assert sorted(v for v, _ in read_values(path, "d")) == [(1, 1, 1), (2024, 5, 6), (9999, 12, 31)]


def ogr_source(tmp_path, driver):
    path = str(tmp_path / ("edited." + SUFFIXES[driver]))
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    layer = source.CreateLayer("edited", geom_type=ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("d", ogr.OFTDate))
    for day in ((2024, 5, 6), (2024, 5, 7)):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("d", day[0], day[1], day[2], 0, 0, 0, 0)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
        layer.CreateFeature(f)
    source = None
    return path


@pytest.mark.parametrize("driver", ["GPKG", "ESRI Shapefile", "SQLite", "GeoJSON"])
def test_commits_refuse_a_date_of_a_year_the_format_cannot_store(tmp_path, driver):
    path = ogr_source(tmp_path, driver)
    layer = SkrVectorLayer(path, "edited", "ogr")
    assert layer.isValid()
    source = ogr.Open(path)
    fids = [f.GetFID() for f in source.GetLayer(0)]
    source = None
    before = read_values(path, "d")
    # a change: refused as it is made, the file as it was after the commit
    assert layer.startEditing()
    assert not layer.changeAttributeValue(fids[0], 0, QDate(40000, 1, 1))
    assert layer.changeAttributeValue(fids[1], 0, QDate(2020, 2, 2))
    # an addition: refused as it is made
    assert not layer.addFeature(feature(0, QDate(40000, 1, 1)))
    assert layer.commitChanges(), layer.commitErrors()
    assert [v for v, _ in read_values(path, "d")] == [(2024, 5, 6), (2020, 2, 2)]
    # straight through the provider: a change and an addition refused, naming feature and value
    provider = layer.dataProvider()
    provider.clearErrors()
    assert not provider.changeAttributeValues({fids[0]: {0: QDate(40000, 1, 1)}})
    assert "40000-01-01" in " ".join(provider.errors()) and str(fids[0]) in " ".join(provider.errors())
    ok, _ = provider.addFeatures([feature(0, QDate(-5, 1, 1))])
    assert not ok and "-0005-01-01" in " ".join(provider.errors())
    assert [v for v, _ in read_values(path, "d")] == [(2024, 5, 6), (2020, 2, 2)]
    assert len(before) == 2


@pytest.mark.parametrize("kind", ["date", "datetime"])
@pytest.mark.parametrize("target", ["GPKG", "SQLite", "postgres"])
def test_imports_through_ogr_refuse_a_date_of_a_year_the_database_cannot_store(request, tmp_path, target, kind):
    layer = dated_layer([(2024, 5, 6), (40000, 1, 1)], kind)
    if target == "postgres":
        postgres = request.getfixturevalue("postgres")
        table = postgres.table()
        uri = "PG:%s |layername=%s" % (postgres.info, table)
    else:
        uri = str(tmp_path / ("imported." + SUFFIXES[target]))
    code, message = SkrVectorLayerImport.importLayer(layer, uri, "ogr", None)
    assert code == SkrVectorLayerImport.ErrFeatureWriteFailed, message
    assert "40000-01-01" in message and "Feature 2" in message, message
    if target == "postgres":
        source = ogr.Open("PG:" + postgres.info)
        assert source.GetLayerByName(table) is None
    else:
        assert not os.path.exists(uri)


def database_layer(kind, tmp_path, postgres=None):
    if kind == "postgres":
        table = postgres.table()
        postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, d date, r double precision, n numeric(10,2), "
                         "geom geometry(Point, 4326))" % table)
        postgres.execute("INSERT INTO %s (d, r, n, geom) VALUES ('2024-05-06', 1, 1, 'SRID=4326;POINT(1 2)')" % table)
        uri = SkrDataSourceURI(postgres.info)
        uri.setDataSource("public", table, "geom", "", "id")
        return SkrVectorLayer(uri.uri(), "t", "postgres")
    path = str(tmp_path / "spatialite.sqlite")
    source = ogr.GetDriverByName("SQLite").CreateDataSource(path, options=["SPATIALITE=YES"])
    layer = source.CreateLayer("t", geom_type=ogr.wkbPoint, options=["GEOMETRY_NAME=geom"])
    for name, kind_ in (("d", ogr.OFTDate), ("r", ogr.OFTReal), ("n", ogr.OFTReal)):
        layer.CreateField(ogr.FieldDefn(name, kind_))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("d", "2024/05/06")
    f.SetField("r", 1.0)
    f.SetField("n", 1.0)
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(f)
    source = None
    return spatialite_layer(path, "t", "geom")


@pytest.mark.parametrize("kind", ["postgres", "spatialite"])
def test_database_providers_keep_a_date_exactly_or_refuse_it(request, tmp_path, kind):
    postgres = request.getfixturevalue("postgres") if kind == "postgres" else None
    layer = database_layer(kind, tmp_path, postgres)
    assert layer.isValid()
    provider = layer.dataProvider()
    d = layer.fieldNameIndex("d")
    f = SkrFeature()
    layer.select([d])
    assert layer.nextFeature(f)
    fid = f.id()
    for day, kept in (((40000, 1, 1), False), ((10000, 1, 1), False), ((-1, 12, 31), False), ((-5, 1, 1), False),
                      ((1, 1, 1), True), ((9999, 12, 31), True)):
        ok, _, reason = provider.convertToField(d, QDate(*day))
        assert ok == kept, (day, reason)
        provider.clearErrors()
        assert provider.changeAttributeValues({fid: {d: QDate(*day)}}) == kept, (day, provider.errors())
        back = SkrFeature()
        assert layer.featureAtId(fid, back)
        value = back.attributeMap()[d]
        if kept:
            assert value == QDate(*day)
        else:
            assert value != QDate(*day) and isinstance(value, QDate), value


@pytest.mark.parametrize("kind", ["postgres", "spatialite"])
def test_database_providers_keep_the_sign_of_zero_or_refuse_it(request, tmp_path, kind):
    postgres = request.getfixturevalue("postgres") if kind == "postgres" else None
    layer = database_layer(kind, tmp_path, postgres)
    provider = layer.dataProvider()
    f = SkrFeature()
    layer.select([])
    assert layer.nextFeature(f)
    # a double precision column keeps -0; SQLite and numeric keep zero without its sign
    for name, kept in (("r", kind == "postgres"), ("n", False)):
        index = layer.fieldNameIndex(name)
        provider.clearErrors()
        assert provider.changeAttributeValues({f.id(): {index: -0.0}}) == kept, (name, provider.errors())
        back = SkrFeature()
        assert layer.featureAtId(f.id(), back)
        value = back.attributeMap()[index]
        assert math.copysign(1, value) == (-1 if kept else 1), (name, value)


def test_commit_to_a_geopackage_refuses_minus_zero(tmp_path):
    path = str(tmp_path / "zero.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("zero", geom_type=ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("r", ogr.OFTReal))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("r", 1.0)
    layer.CreateFeature(f)
    source = None
    ours = SkrVectorLayer(path, "zero", "ogr")
    provider = ours.dataProvider()
    assert not provider.changeAttributeValues({1: {0: -0.0}})
    assert "sign" in " ".join(provider.errors())
    assert read_values(path, "r") == [(1.0, None)]


# ---------------------------------------------------------------------------------------------
# 3. Z and m values: refused by a writer whose layer has them not, said where left out
# ---------------------------------------------------------------------------------------------

@pytest.mark.parametrize("geometry, wkt, words", [
    (Skerry.WKBPoint, "POINT ZM (1 2 3 4)", "z and m values"),
    (Skerry.WKBPoint, "POINT Z (1 2 3)", "z values"),
    (Skerry.WKBPoint, "POINT M (1 2 4)", "m values"),
    (Skerry.WKBPoint25D, "POINT ZM (1 2 3 4)", "m values"),
])
def test_writer_refuses_a_geometry_with_dimensions_its_layer_has_not(tmp_path, geometry, wkt, words):
    path, w = writer(tmp_path, "GPKG", "int", geometry=geometry)
    assert not w.addFeature(feature(5, 1, wkt))
    assert "Feature 5" in w.errorMessage() and words in w.errorMessage(), w.errorMessage()
    assert w.addFeature(feature(6, 2, "POINT Z (1 2 3)" if geometry == Skerry.WKBPoint25D else "POINT (1 2)")), w.errorMessage()
    assert w.close()
    assert [v for v, _ in read_values(path)] == [2]


@pytest.mark.parametrize("driver", ["GeoJSON", "GeoJSONSeq", "GML", "KML"])
def test_writer_with_m_into_a_format_without_says_so_as_it_is_made(tmp_path, driver):
    path, w = writer(tmp_path, driver, "int", geometry=Skerry.WKBPoint25D, has_m=True)
    assert w.hasError() == SkrVectorFileWriter.NoError
    assert "holds no m values" in w.errorMessage() and driver in w.errorMessage(), w.errorMessage()
    assert w.addFeature(feature(1, 1, "POINT ZM (1 2 3 4)")), w.errorMessage()
    assert w.close()
    assert read_values(path)[0][1].startswith("POINT Z (1 2 3")


def test_export_says_which_dimensions_it_left_out(tmp_path):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=n:integer", "flat", "memory")
    assert layer.dataProvider().addFeatures([feature(0, 1, "POINT ZM (1 2 3 4)"), feature(0, 2, "POINT (5 6)")])[0]
    path = str(tmp_path / "flat.gpkg")
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "UTF-8", None, "GPKG")
    assert code == SkrVectorFileWriter.NoError
    assert "carry z values" in message, message
    assert [wkt for _, wkt in read_values(path, "n")] == ["POINT M (1 2 4)", "POINT M (5 6 nan)"]


@pytest.mark.parametrize("driver, missing", [("GPKG", "nan"), ("SQLite", "nan"), ("FlatGeobuf", "nan"),
                                             ("ESRI Shapefile", "0"), ("CSV", "0")])
def test_features_without_m_in_a_layer_with_m_are_missing_where_the_format_says_so(tmp_path, driver, missing):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=n:integer", "part", "memory")
    assert layer.dataProvider().addFeatures([feature(0, 1, "POINT M (1 2 7)"), feature(0, 2, "POINT (5 6)")])[0]
    path = str(tmp_path / ("part." + SUFFIXES[driver]))
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "UTF-8", None, driver)
    assert code == SkrVectorFileWriter.NoError, message
    source = ogr.Open(path)
    wkts = sorted(f.GetGeometryRef().ExportToIsoWkt() for f in source.GetLayer(0))
    assert wkts == ["POINT M (1 2 7)", "POINT M (5 6 %s)" % missing]
    assert ("without m values were written with m 0" in message) == (missing == "0"), message


def test_writer_object_says_it_wrote_a_missing_m_as_zero(tmp_path):
    path, w = writer(tmp_path, "ESRI Shapefile", "int", geometry=Skerry.WKBPoint, has_m=True)
    assert w.errorMessage() == ""
    assert w.addFeature(feature(1, 1, "POINT M (1 2 3)"))
    assert w.errorMessage() == ""
    assert w.addFeature(feature(2, 2, "POINT (1 2)"))
    assert "without m values were written with m 0" in w.errorMessage()
    assert w.close()


# ---------------------------------------------------------------------------------------------
# 4. A format that names no encoding is written in UTF-8, as it is read
# ---------------------------------------------------------------------------------------------

@pytest.mark.parametrize("driver", ["CSV", "SQLite"])
def test_a_format_that_names_no_encoding_refuses_another_than_utf8(tmp_path, driver):
    path, w = writer(tmp_path, driver, "int", encoding="ISO-8859-1")
    assert w.hasError() == SkrVectorFileWriter.ErrCreateDataSource
    assert "names no encoding" in w.errorMessage() and "ISO-8859-1" in w.errorMessage(), w.errorMessage()
    del w
    gc.collect()
    assert os.listdir(str(tmp_path)) == []

    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=s:string", "texts", "memory")
    assert layer.dataProvider().addFeatures([feature(0, "Éischen")])[0]
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "ISO-8859-1", None, driver)
    assert code == SkrVectorFileWriter.ErrCreateDataSource and "names no encoding" in message
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, driver) == SkrVectorFileWriter.NoError
    assert read_values(path, "s")[0][0] == "Éischen"
