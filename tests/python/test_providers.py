"""Data providers: written in Python and called by the library; library providers from Python."""

import ctypes
import gc
import os

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QObject, QVariant

from conftest import cpp_address
from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrDataProvider, SkrFeature, SkrField,
                         SkrGeometry, SkrPoint, SkrProviderRegistry, SkrRectangle, SkrVectorDataProvider)


def text_buffer():
    return ctypes.create_string_buffer(4096)


class NamedOnly(SkrDataProvider):
    def name(self):
        return "named"

    def description(self):
        return "a provider with a name only"


def test_pure_virtuals_without_reimplementation_give_empty_answers(cpp, capfd):
    provider = NamedOnly()
    out = text_buffer()
    cpp.skrTestProviderDescribe(cpp_address(provider, SkrDataProvider), out, 4096)
    assert out.value.decode() == ";0,0,0,0;0;named"
    err = capfd.readouterr().err
    assert "crs()" in err and "extent()" in err and "isValid()" in err
    with pytest.raises(TypeError):
        SkrDataProvider()
    with pytest.raises(TypeError):
        SkrDataProvider.name(provider)
    assert provider.dataSourceUri() == ""


def test_subset_string_reaches_python_with_the_text_alone(cpp):
    class Filtered(NamedOnly):
        def setSubsetString(self, subset):
            self.subset = subset
            return subset.startswith("ok")

    provider = Filtered("uri text")
    assert provider.dataSourceUri() == "uri text"
    address = cpp_address(provider, SkrDataProvider)
    assert cpp.skrTestProviderSetSubset(address, b"ok = 1") == 1 and provider.subset == "ok = 1"
    assert cpp.skrTestProviderSetSubset(address, b"bad") == 0
    # without a reimplementation the library's base refuses filters
    assert NamedOnly().setSubsetString("x = 1") is False


class ListProvider(SkrVectorDataProvider):
    """A point provider over a Python list, the whole of what the library needs."""

    def __init__(self, features=()):
        super().__init__("list")
        self.features = list(features)
        self.selected = []
        self.position = 0
        self.field_calls = 0

    def name(self):
        return "list"

    def description(self):
        return "points in a Python list"

    def crs(self):
        return SkrCoordinateReferenceSystem("EPSG:4326")

    def extent(self):
        return SkrRectangle(0, 0, 10, 10)

    def isValid(self):
        return True

    def geometryType(self):
        return Skerry.WKBPoint

    def featureCount(self):
        return len(self.features)

    def fieldCount(self):
        return 2

    def fields(self):
        self.field_calls += 1
        return {0: SkrField("name", QVariant.String), 1: SkrField("value", QVariant.Int)}

    def select(self, attributes=[], rect=SkrRectangle(), geometry=True, intersect=False):
        self.selected = [f for f in self.features
                         if rect.isEmpty() or rect.contains(f.geometry().asPoint())]
        self.position = 0

    def rewind(self):
        self.position = 0

    def nextFeature(self, feature):
        if self.position >= len(self.selected):
            return False
        source = self.selected[self.position]
        self.position += 1
        feature.setFeatureId(source.id())
        feature.setGeometry(source.geometry())
        feature.setAttributeMap(source.attributeMap())
        feature.setValid(True)
        return True

    def addFeatures(self, features):
        for f in features:
            f.setFeatureId(1000 + len(self.features))
            self.features.append(SkrFeature(f))
        return True, features

    def uniqueValues(self, index, limit=-1):
        values = sorted({f[index] for f in self.features if index in f.attributeMap()})
        return values if limit < 0 else values[:limit]


def point_feature(fid, x, y, name, value):
    f = SkrFeature(fid)
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
    f.setAttributeMap({0: name, 1: value})
    return f


@pytest.fixture
def provider():
    return ListProvider([point_feature(2 ** 40, 1, 1, "a", 3), point_feature(2, 5, 5, "b", 1),
                         point_feature(3, 9, 9, "a", 2)])


def test_iteration_yields_the_selection(provider):
    assert iter(provider) is provider
    provider.select([0, 1], SkrRectangle(0, 0, 6, 6))
    features = list(provider)
    assert [f.id() for f in features] == [2 ** 40, 2]
    assert features[1].geometry().asPoint() == SkrPoint(5, 5) and features[1][0] == "b"
    # each loop starts again from the first feature of the selection
    assert [f.id() for f in provider] == [2 ** 40, 2]
    provider.rewind()
    assert len(list(provider)) == 2
    assert SkrVectorDataProvider.EditingCapabilities == provider.EditingCapabilities == 287
    with pytest.raises(AttributeError):
        provider.EditingCapabilities = 1


@pytest.mark.parametrize("source, key", [
    ("lux.shp", "ogr"),
    ("nc.gpkg", "ogr"),
    ("Point?field=a:integer", "memory"),
])
def test_each_loop_over_a_library_provider_yields_every_feature(testdata, source, key):
    from skerry.core import SkrVectorLayer
    if key == "memory":
        layer = SkrVectorLayer(source, "m", key)
        features = []
        for x in range(5):
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, x)))
            f.setAttributeMap({0: x})
            features.append(f)
        assert layer.dataProvider().addFeatures(features)[0]
    else:
        layer = SkrVectorLayer(os.path.join(testdata, source), "p", key)
    assert layer.isValid()
    provider = layer.dataProvider()
    provider.select(provider.attributeIndexes())
    first = [f.id() for f in provider]
    assert len(first) == provider.featureCount() > 0
    assert [f.id() for f in provider] == first
    # a loop left halfway: the next one starts from the first feature all the same
    for f in provider:
        break
    assert [f.id() for f in provider] == first


def test_fields_reference_stays_valid_in_the_library(cpp, provider):
    out = text_buffer()
    address = cpp_address(provider, SkrVectorDataProvider)
    for _ in range(3):
        assert cpp.skrTestProviderFieldNames(address, out, 4096) == 2
        assert out.value.decode() == "name,value"
    assert provider.field_calls == 6


def test_fields_that_fail_give_an_empty_map(cpp, capfd):
    class Broken(ListProvider):
        def fields(self):
            raise ValueError("no fields today")

    out = text_buffer()
    broken = Broken()  # kept while the library uses it
    assert cpp.skrTestProviderFieldNames(cpp_address(broken, SkrVectorDataProvider), out, 4096) == 0
    assert "no fields today" in capfd.readouterr().err


def test_add_features_returns_the_list_with_new_ids(cpp, provider):
    ids = (ctypes.c_longlong * 3)()
    assert cpp.skrTestProviderAddFeatures(cpp_address(provider, SkrVectorDataProvider), 3, ids) == 1
    assert list(ids) == [1003, 1004, 1005]
    assert len(provider.features) == 6


def test_add_features_with_a_bare_bool_is_an_error(cpp, capfd):
    class BareBool(ListProvider):
        def addFeatures(self, features):
            return True

    ids = (ctypes.c_longlong * 2)()
    provider = BareBool()
    assert cpp.skrTestProviderAddFeatures(cpp_address(provider, SkrVectorDataProvider), 2, ids) == 0
    assert list(ids) == [0, 1]  # untouched
    assert "TypeError" in capfd.readouterr().err


def test_out_lists_are_results(cpp, provider):
    out = text_buffer()
    address = cpp_address(provider, SkrVectorDataProvider)
    assert cpp.skrTestProviderUniqueValues(address, 0, -1, out, 4096) == 2 and out.value == b"a,b"
    assert cpp.skrTestProviderUniqueValues(address, 1, 2, out, 4096) == 2 and out.value == b"1,2"
    assert provider.uniqueValues(1) == [1, 2, 3]


def test_registry_providers_from_python(testdata):
    registry = SkrProviderRegistry.instance()
    assert registry is SkrProviderRegistry.instance()
    assert {"ogr", "memory"} <= set(registry.providerList())
    assert registry.provider("no such provider", "x") is None
    shp = registry.provider("ogr", os.path.join(testdata, "nc.shp"))
    assert type(shp) is SkrVectorDataProvider and shp.isValid() and shp.name() == "ogr"
    assert shp.featureCount() == 100 and shp.crs().authid() == "EPSG:4267"
    assert shp.fields()[4].name() == "NAME"
    shp.select([4], SkrRectangle(-79.1, 35.9, -79.0, 36.0), True, True)
    names = sorted(f[4] for f in shp)
    from osgeo import ogr as gdal_ogr
    source = gdal_ogr.Open(os.path.join(testdata, "nc.shp"))  # keep it: its layer dies with it
    layer = source.GetLayer(0)
    layer.SetSpatialFilterRect(-79.1, 35.9, -79.0, 36.0)
    assert names == sorted(f.GetField("NAME") for f in layer)
    assert shp.geometryType() == Skerry.WKBPolygon


def test_library_provider_edits_through_container_arguments():
    memory = SkrProviderRegistry.instance().provider("memory", "Point?field=name:string&field=value:integer")
    ok, added = memory.addFeatures([point_feature(0, 1, 1, "a", 1), point_feature(0, 2, 2, "b", 2)])
    assert ok and [f.id() for f in added] == [1, 2]
    assert memory.changeAttributeValues({2: {0: "renamed", 1: 20}})
    assert memory.changeGeometryValues({1: SkrGeometry.fromPoint(SkrPoint(7, 7))})
    assert memory.addAttributes([SkrField("extra", QVariant.Double, "double")])
    assert memory.addAttributes({"more": "integer"})
    assert memory.deleteAttributes([2])
    assert memory.deleteFeatures([1])
    memory.select([0, 1])
    features = list(memory)
    assert [(f.id(), f[0], f[1]) for f in features] == [(2, "renamed", 20)]
    assert sorted(memory.fields()) == [0, 1, 3]
    for bad in ({"2": {0: "x"}}, {2: [0, "x"]}, [(2, {0: "x"})]):
        with pytest.raises(TypeError):
            memory.changeAttributeValues(bad)
    with pytest.raises(TypeError):
        memory.deleteFeatures({1, 2})  # a list of ids, not a set


def test_library_objects_get_their_provider_class(cpp):
    obj = sip.wrapinstance(cpp.skrTestNewMemoryProviderAsQObject(), QObject)
    assert type(obj) is SkrVectorDataProvider
    sip.transferback(obj)
    del obj
    gc.collect()


def test_deleted_provider_is_refused():
    provider = ListProvider()
    sip.delete(provider)
    with pytest.raises(RuntimeError):
        iter(provider)


@pytest.fixture(params=["ESRI Shapefile", "GPKG"])
def ogr_file(request, tmp_path):
    """A small point file written by OGR: fields name (string 20), count (integer), share (real),
    seen (date); three features, the last without geometry."""
    from osgeo import ogr, osr
    driver = request.param
    path = str(tmp_path / ("places.shp" if driver == "ESRI Shapefile" else "places.gpkg"))
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = ds.CreateLayer("places", srs, ogr.wkbPoint)
    name = ogr.FieldDefn("name", ogr.OFTString)
    name.SetWidth(20)
    for definition in (name, ogr.FieldDefn("count", ogr.OFTInteger), ogr.FieldDefn("share", ogr.OFTReal),
                       ogr.FieldDefn("seen", ogr.OFTDate)):
        layer.CreateField(definition)
    for i, (label, wkt) in enumerate([("Harbour", "POINT (1 1)"), ("Lighthouse", "POINT (2 2)"), ("Nowhere", None)]):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", label)
        f.SetField("count", i)
        f.SetField("share", i / 4.0)
        if wkt:
            f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    ds = None
    return driver, path


def test_provider_methods_against_ogr(ogr_file):
    from osgeo import ogr
    driver, path = ogr_file
    provider = SkrProviderRegistry.instance().provider("ogr", path)
    assert provider and provider.isValid()

    source = ogr.Open(path, update=1)
    layer = source.GetLayer(0)
    definition = layer.GetLayerDefn()
    ogr_fields = {definition.GetFieldDefn(i).GetName(): i for i in range(definition.GetFieldCount())}

    # field names and indexes, as OGR numbers them
    assert provider.fieldNameMap() == ogr_fields
    for name, index in ogr_fields.items():
        assert provider.fieldNameIndex(name) == index
    assert provider.fieldNameIndex("no such field") == -1

    # native types: the types of the fields OGR wrote are among them, and each field fits one
    native = provider.nativeTypes()
    assert native and all(isinstance(t, SkrVectorDataProvider.NativeType) for t in native)
    assert all(t.mTypeDesc and t.mTypeName for t in native)
    variant_types = {t.mType for t in native}
    assert {QVariant.String, QVariant.Int, QVariant.Double} <= variant_types
    for field in provider.fields().values():
        assert provider.supportedType(field), field.name()
    assert not provider.supportedType(SkrField("blob", QVariant.Map, "map"))
    with pytest.warns(DeprecationWarning):
        by_name = provider.supportedNativeTypes()
    assert {t.mTypeName: t.mType for t in native} == by_name

    # capabilities as OGR tells them for a file open for writing
    capabilities = provider.capabilities()
    for flag, ogr_capability in ((SkrVectorDataProvider.AddFeatures, ogr.OLCSequentialWrite),
                                 (SkrVectorDataProvider.DeleteFeatures, ogr.OLCDeleteFeature),
                                 (SkrVectorDataProvider.AddAttributes, ogr.OLCCreateField),
                                 (SkrVectorDataProvider.ChangeAttributeValues, ogr.OLCRandomWrite)):
        assert bool(capabilities & flag) == bool(layer.TestCapability(ogr_capability)), ogr_capability
    text = provider.capabilitiesString()
    assert isinstance(text, str) and text

    # encodings
    encodings = SkrVectorDataProvider.availableEncodings()
    assert encodings[0] == "System" and "UTF-8" in encodings
    if capabilities & SkrVectorDataProvider.SetEncoding:
        provider.setEncoding("ISO-8859-1")
        assert provider.encoding() == "ISO-8859-1"
        provider.setEncoding("UTF-8")
    assert provider.encoding() in encodings

    # features without geometry in selections by rectangle, as OGR counts them
    everything = SkrRectangle(-180, -90, 180, 90)
    without_geometry = sum(1 for f in layer if f.GetGeometryRef() is None)
    assert without_geometry == 1
    provider.enableGeometrylessFeatures(False)
    provider.select([0], everything, True, False)
    assert sorted(f[0] for f in provider) == ["Harbour", "Lighthouse"]
    provider.enableGeometrylessFeatures(True)
    provider.select([0], everything, True, False)
    assert sorted(f[0] for f in provider) == ["Harbour", "Lighthouse", "Nowhere"]

    # errors: a change the source refuses is recorded until cleared
    source = None
    provider.clearErrors()
    assert not provider.hasErrors() and provider.errors() == []
    assert not provider.changeGeometryValues({424242: SkrGeometry.fromPoint(SkrPoint(5, 5))})
    assert provider.hasErrors() and provider.errors()
    provider.clearErrors()
    assert not provider.hasErrors() and provider.errors() == []
