"""Writing vector files and importing layers from Python, read back with OGR."""

import gc
import os
import warnings

import pytest
from osgeo import ogr
from PyQt5.QtCore import QVariant

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrFeature, SkrField, SkrGeometry, SkrMessageLog, SkrPoint,
                         SkrRectangle, SkrVectorFileWriter, SkrVectorLayer, SkrVectorLayerImport)

ogr.UseExceptions()


@pytest.fixture
def counties(testdata):
    layer = SkrVectorLayer(os.path.join(testdata, "nc.shp"), "counties", "ogr")
    assert layer.isValid()
    return layer


def ogr_names(path):
    source = ogr.Open(path)
    return sorted(f.GetField("NAME") for f in source.GetLayer(0))


@pytest.mark.parametrize("driver, suffix", [("GPKG", "gpkg"), ("ESRI Shapefile", "shp"), ("GeoJSON", "geojson")])
def test_layer_written_in_each_format_reads_back_with_ogr(counties, testdata, tmp_path, driver, suffix):
    path = str(tmp_path / ("out." + suffix))
    error = SkrVectorFileWriter.writeAsVectorFormat(counties, path, "UTF-8", None, driver)
    assert error == SkrVectorFileWriter.NoError and isinstance(error, SkrVectorFileWriter.WriterError)
    assert ogr_names(path) == ogr_names(os.path.join(testdata, "nc.shp"))


def test_only_selected_features_and_reprojection(counties, tmp_path):
    counties.select(SkrRectangle(-79.5, 35.5, -78.5, 36.2), False)
    selected = sorted(f[counties.fieldNameIndex("NAME")] for f in counties.selectedFeatures())
    path = str(tmp_path / "selected.gpkg")
    utm = SkrCoordinateReferenceSystem("EPSG:32617")
    error = SkrVectorFileWriter.writeAsVectorFormat(counties, path, "UTF-8", utm, "GPKG", True)
    assert error == SkrVectorFileWriter.NoError and ogr_names(path) == selected
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    assert layer.GetSpatialRef().GetAuthorityCode(None) == "32617"
    assert layer.GetExtent()[0] > 100000  # metres, not degrees


@pytest.mark.parametrize("layer_kind, driver, target, expected", [
    ("none", "GPKG", "x.gpkg", SkrVectorFileWriter.ErrInvalidLayer),
    ("counties", "No such driver", "x.gpkg", SkrVectorFileWriter.ErrDriverNotFound),
    ("counties", "GPKG", "missing/dir/x.gpkg", SkrVectorFileWriter.ErrCreateDataSource),
])
def test_write_errors_come_back_as_codes(counties, tmp_path, layer_kind, driver, target, expected):
    layer = None if layer_kind == "none" else counties
    assert SkrVectorFileWriter.writeAsVectorFormat(layer, str(tmp_path / target), "UTF-8", None, driver) == expected


@pytest.mark.parametrize("extra", [
    # the library's out-strings are arguments: strings or None, in their places, left unchanged
    (False, "message"),
    (False, None, [], [], False, "new name"),
    (False, "", ["SPATIAL_INDEX=NO"], [], True, None),
])
def test_write_call_forms_take_the_out_strings_as_arguments(counties, tmp_path, extra):
    path = str(tmp_path / "out.gpkg")
    error = SkrVectorFileWriter.writeAsVectorFormat(counties, path, "UTF-8", None, "GPKG", *extra)
    assert error == SkrVectorFileWriter.NoError and ogr.Open(path).GetLayer(0).GetFeatureCount() == 100
    bad = SkrVectorFileWriter.writeAsVectorFormat(counties, str(tmp_path / "no" / "x.gpkg"), "UTF-8", None, "GPKG", *extra)
    assert bad == SkrVectorFileWriter.ErrCreateDataSource
    with pytest.warns(DeprecationWarning):
        shp = SkrVectorFileWriter.writeAsShapefile(counties, str(tmp_path / "out.shp"), "UTF-8", None, *extra[:2])
    assert shp == SkrVectorFileWriter.NoError


def test_writer_object_takes_features_one_by_one(tmp_path):
    fields = {0: SkrField("name", QVariant.String, "String", 20), 1: SkrField("value", QVariant.Int, "Integer")}
    path = str(tmp_path / "points.geojson")
    # every argument, the new file name (written by the library only) last
    writer = SkrVectorFileWriter(path, "UTF-8", fields, Skerry.WKBPoint, SkrCoordinateReferenceSystem("EPSG:4326"),
                                 "GeoJSON", [], [], "")
    assert writer.hasError() == 0 and writer.fileName() == path
    for i in range(3):
        f = SkrFeature(i)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i)))
        f.setAttributeMap({0: "p%d" % i, 1: i * 10})
        assert writer.addFeature(f)
    del writer
    gc.collect()
    source = ogr.Open(path)  # keep it: its layer dies with it
    rows = [(f.GetField("name"), f.GetField("value")) for f in source.GetLayer(0)]
    assert rows == [("p0", 0), ("p1", 10), ("p2", 20)]

    bad = SkrVectorFileWriter(str(tmp_path / "no" / "dir.shp"), "UTF-8", fields, Skerry.WKBPoint, None)
    assert bad.hasError() == SkrVectorFileWriter.ErrCreateDataSource and bad.errorMessage()
    assert not bad.addFeature(SkrFeature())
    copy = SkrVectorFileWriter(bad)
    del bad
    gc.collect()
    assert copy.hasError() == SkrVectorFileWriter.ErrCreateDataSource


def test_deprecated_shapefile_writer_and_static_helpers(counties, tmp_path):
    path = str(tmp_path / "old.shp")
    with pytest.warns(DeprecationWarning):
        error = SkrVectorFileWriter.writeAsShapefile(counties, path, "UTF-8", None)
    assert error == SkrVectorFileWriter.NoError and len(ogr_names(path)) == 100
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            SkrVectorFileWriter.writeAsShapefile(counties, str(tmp_path / "never.shp"), "UTF-8", None)
    assert not os.path.exists(str(tmp_path / "never.shp"))
    assert SkrVectorFileWriter.deleteShapeFile(path) and not os.path.exists(path)
    assert not os.path.exists(path[:-4] + ".dbf")
    assert "GPKG" in SkrVectorFileWriter.ogrDriverList().values()
    assert "gpkg" in SkrVectorFileWriter.filterForDriver("GPKG").lower()
    assert SkrVectorFileWriter.supportedFiltersAndFormats()
    with pytest.raises(TypeError):
        SkrVectorFileWriter.writeAsVectorFormat(counties, path, "UTF-8", None, driverName="GPKG")


def test_import_layer_copies_it_and_reports_errors(counties, testdata, tmp_path):
    path = str(tmp_path / "imported.gpkg")
    result = SkrVectorLayerImport.importLayer(counties, path, "ogr", None)
    assert result == (SkrVectorLayerImport.NoError, "")
    assert ogr_names(path) == ogr_names(os.path.join(testdata, "nc.shp"))

    counties.setSelectedFeatures([1, 2])
    error, _ = SkrVectorLayerImport.importLayer(counties, str(tmp_path / "two.gpkg"), "ogr", None, True)
    assert error == SkrVectorLayerImport.NoError and len(ogr_names(str(tmp_path / "two.gpkg"))) == 2
    with pytest.raises(TypeError):
        SkrVectorLayerImport.importLayer(counties, path, "ogr", None, onlySelected=True)

    for layer, provider, expected in ((None, "ogr", SkrVectorLayerImport.ErrInvalidLayer),
                                      (counties, "no provider", SkrVectorLayerImport.ErrInvalidProvider)):
        error, message = SkrVectorLayerImport.importLayer(layer, str(tmp_path / "x.gpkg"), provider, None)
        assert error == expected and message
    assert SkrVectorLayerImport.ErrConnectionFailed == 11
    assert isinstance(SkrVectorLayerImport.ErrConnectionFailed, SkrVectorLayerImport.ImportError)


def test_import_object_fed_feature_by_feature(tmp_path):
    path = str(tmp_path / "fed.gpkg")
    fields = {0: SkrField("label", QVariant.String, "String")}
    target = SkrVectorLayerImport(path, "ogr", fields, Skerry.WKBPoint, SkrCoordinateReferenceSystem("EPSG:4326"))
    assert target.hasError() == SkrVectorLayerImport.NoError, target.errorMessage()
    for i in range(250):  # more than one buffer's worth
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, 0)))
        f.setAttributeMap({0: "n%d" % i})
        assert target.addFeature(f)
    del target
    gc.collect()
    source = ogr.Open(path)
    assert source.GetLayer(0).GetFeatureCount() == 250

    broken = SkrVectorLayerImport(path, "no provider", fields, Skerry.WKBPoint, None)
    assert broken.hasError() == SkrVectorLayerImport.ErrInvalidProvider and broken.errorMessage()


# The writer's reason reaches Python: writeAsVectorFormatWithMessage() returns (code, message)
# as importLayer() does, and the message log's entry says the same. Each refusal beside a
# write of the same kind that succeeds.

def memory_layer(spec, rows, crs=None):
    layer = SkrVectorLayer(spec, "m", "memory")
    if crs is not None:
        layer.setCrs(crs)
    features = []
    for values, point in rows:
        f = SkrFeature()
        f.setAttributeMap(dict(enumerate(values)))
        if point is not None:
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(*point)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


def proj4(definition):
    crs = SkrCoordinateReferenceSystem()
    assert crs.createFromProj4(definition)
    return crs


def lambert():
    return proj4("+proj=lcc +lat_1=45 +lat_2=50 +lat_0=40 +lon_0=5 +ellps=GRS80 +units=m +no_defs")


WRITES = {
    # name: (layer, file, driver, destination, code, words of the message)
    "a real with more decimals than a shapefile field keeps": (
        lambda: memory_layer("Point?crs=EPSG:4326&field=r:double(10,2)", [((1.2345,), (1, 2))]),
        "x.shp", "ESRI Shapefile", None, SkrVectorFileWriter.ErrFeatureWriteFailed, ["field r", "1.2345 has more decimals"]),
    "a real the field keeps": (
        lambda: memory_layer("Point?crs=EPSG:4326&field=r:double(10,2)", [((1.25,), (1, 2))]),
        "x.shp", "ESRI Shapefile", None, SkrVectorFileWriter.NoError, []),
    "GeoJSON in a system without EPSG code": (
        lambda: memory_layer("Point?field=n:integer", [((1,), (1000, 2000))], lambert()),
        "x.geojson", "GeoJSON", None, SkrVectorFileWriter.ErrProjection, ["WGS 84", "EPSG:4326"]),
    "GeoJSON in degrees of another datum without EPSG code": (
        lambda: memory_layer("Point?field=n:integer", [((1,), (10, 50))], proj4("+proj=longlat +ellps=intl +towgs84=-87,-98,-121 +no_defs")),
        "x.geojson", "GeoJSON", None, SkrVectorFileWriter.ErrProjection, ["WGS 84", "EPSG:4326"]),
    "GeoJSON of the same layer, in WGS 84": (
        lambda: memory_layer("Point?field=n:integer", [((1,), (1000, 2000))], lambert()),
        "x.geojson", "GeoJSON", "EPSG:4326", SkrVectorFileWriter.NoError, []),
    "KML of a table without geometry": (
        lambda: memory_layer("None?field=n:integer&field=s:string", [((1, "a"), None)]),
        "x.kml", "KML", "EPSG:4326", SkrVectorFileWriter.NoError, []),
}


@pytest.mark.parametrize("case", sorted(WRITES))
def test_a_write_gives_its_reason_to_python_and_the_log(tmp_path, case):
    make, name, driver, destination, expected, words = WRITES[case]
    logged = []

    def receive(message, tag, level):
        logged.append(message)
    SkrMessageLog.instance().messageReceived.connect(receive)
    try:
        path = str(tmp_path / name)
        crs = SkrCoordinateReferenceSystem(destination) if destination else None
        code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(make(), path, "UTF-8", crs, driver)
        gc.collect()
    finally:
        SkrMessageLog.instance().messageReceived.disconnect(receive)
    assert code == expected and isinstance(code, SkrVectorFileWriter.WriterError), message
    assert all(word in message for word in words), message
    # the log says the reason, never an empty entry
    assert all(entry for entry in logged), logged
    if expected == SkrVectorFileWriter.NoError:
        assert message == ""
        source = ogr.Open(path)
        assert source.GetLayer(0).GetFeatureCount() == 1
    else:
        assert not os.path.exists(path)
        assert any(words[-1] in entry for entry in logged), logged
    # the plain call gives the same code
    assert SkrVectorFileWriter.writeAsVectorFormat(make(), str(tmp_path / ("again-" + name)), "UTF-8", crs, driver) == expected


@pytest.mark.parametrize("value, kept", [
    (2 ** 62, True),
    (-(2 ** 53), True),
    (2 ** 63, False),
    (1e20, False),
    (2 ** 53 + 1, False),
    (12.5, False),
])
def test_a_mapinfo_writer_takes_only_whole_numbers_a_64_bit_field_holds(tmp_path, value, kept):
    path = str(tmp_path / "big.tab")
    writer = SkrVectorFileWriter(path, "UTF-8", {0: SkrField("big", QVariant.LongLong, "integer64")}, Skerry.WKBPoint,
                                 SkrCoordinateReferenceSystem("EPSG:4326"), "MapInfo File")
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    f = SkrFeature()
    f.setAttributeMap({0: value})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 2)))
    assert writer.addFeature(f) == kept, writer.errorMessage()
    if not kept:
        assert "field big was refused" in writer.errorMessage()
    del writer
    gc.collect()
    source = ogr.Open(path)
    values = [feature.GetField("big") for feature in source.GetLayer(0)]
    assert values == ([value] if kept else [])


def curved_geopackage(path, wkts):
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("c", None, ogr.wkbCurvePolygon)
    for wkt in wkts:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    source = None


@pytest.mark.parametrize("route", ["write", "import"])
@pytest.mark.parametrize("wkts, said", [
    (["CURVEPOLYGON (CIRCULARSTRING (0 0, 1 1, 2 0, 1 -1, 0 0))", "POLYGON EMPTY", "POLYGON ((0 0, 1 0, 1 1, 0 0))"],
     ["curved geometries (circular arcs) of 1 features", "empty geometries of 1 features"]),
    (["POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON ((5 5, 6 5, 6 6, 5 5))"], []),
], ids=["curve and empty", "plain polygons"])
def test_geometries_read_in_another_form_are_said_by_the_write(tmp_path, route, wkts, said):
    source_path = str(tmp_path / "curves.gpkg")
    curved_geopackage(source_path, wkts)
    layer = SkrVectorLayer(source_path, "c", "ogr")
    assert layer.isValid()
    path = str(tmp_path / "out.gpkg")
    if route == "write":
        code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, path, "UTF-8", None, "GPKG")
        assert code == SkrVectorFileWriter.NoError, message
    else:
        code, message = SkrVectorLayerImport.importLayer(layer, path, "ogr", None)
        assert code == SkrVectorLayerImport.NoError, message
    assert all(words in message for words in said) and bool(message) == bool(said), message
    source = ogr.Open(path)
    assert source.GetLayer(0).GetFeatureCount() == len(wkts)
