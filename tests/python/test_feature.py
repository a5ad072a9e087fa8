"""SkrFeature: the mapping by field index, 64-bit ids, geometry and WKB ownership."""

import gc

import pytest
from PyQt5.QtCore import QVariant

from skerry.core import SkrFeature, SkrField, SkrGeometry


@pytest.fixture
def feature():
    f = SkrFeature(7, "parcel")
    f.addAttribute(0, "zero")
    f.addAttribute(3, 3.5)
    f.setFields({0: SkrField("name", QVariant.String), 3: SkrField("Area", QVariant.Double)})
    return f


def test_construction_and_ids():
    f = SkrFeature()
    assert (f.id(), f.typeName(), f.isValid()) == (0, "", False)
    big = SkrFeature(2 ** 40 + 5)
    assert big.id() == 2 ** 40 + 5
    big.setFeatureId(-(2 ** 62))
    assert big.id() == -(2 ** 62)
    copy = SkrFeature(big)
    assert copy.id() == big.id() and copy is not big


@pytest.mark.parametrize("key, value", [(3, 3.5), (0, "zero")])
def test_get_item(feature, key, value):
    assert feature[key] == value
    assert feature[key] is not feature[key]


@pytest.mark.parametrize("key", [1, -1, 2 ** 31 - 1])
def test_missing_item_raises_key_error(feature, key):
    with pytest.raises(KeyError) as info:
        feature[key]
    assert info.value.args == (key,)
    with pytest.raises(KeyError):
        del feature[key]
    assert feature.attributeMap() == {0: "zero", 3: 3.5}


@pytest.mark.parametrize("key", [1.5, (0,), SkrField(), "name", None])
def test_key_of_other_type_is_a_type_error(feature, key):
    """Keys are field indexes only: a field name is a TypeError too, not a lookup."""
    with pytest.raises(TypeError):
        feature[key]
    with pytest.raises(TypeError):
        feature[key] = 1
    with pytest.raises(TypeError):
        del feature[key]
    assert feature.attributeMap() == {0: "zero", 3: 3.5}


def test_set_and_delete_items(feature):
    feature[5] = [1, 2]
    feature[0] = "renamed"
    assert feature.attributeMap() == {0: "renamed", 3: 3.5, 5: [1, 2]}
    del feature[3]
    with pytest.raises(KeyError) as info:
        del feature[3]
    assert str(info.value) == "3"
    del feature[0]
    assert feature.attributeMap() == {5: [1, 2]}


def test_returned_values_are_copies(feature):
    attrs = feature.attributeMap()
    attrs[0] = "changed"
    del attrs[3]
    assert feature.attributeMap() == {0: "zero", 3: 3.5}
    feature.setAttributeMap({1: "one"})
    assert feature.attributeMap() == {1: "one"}


def test_geometry_view_keeps_the_feature_alive():
    f = SkrFeature()
    assert f.geometry() is None
    f.setGeometry(SkrGeometry.fromWkt("LINESTRING(0 0, 1 1)"))
    view = f.geometry()
    del f
    gc.collect()
    assert view.exportToWkt() == "LINESTRING(0 0, 1 1)"


@pytest.mark.parametrize("replace", [
    lambda f: f.setGeometry(SkrGeometry.fromWkt("POINT(1 2)")),
    lambda f: f.setGeometryAndOwnership(SkrGeometry.fromWkt("POINT(1 2)").asWkb()),
    lambda f: f.geometryAndOwnership(),
])
def test_geometry_view_stops_when_the_feature_lets_go(replace):
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromWkt("LINESTRING(0 0, 1 1)"))
    view = f.geometry()
    replace(f)
    with pytest.raises(RuntimeError):
        view.exportToWkt()


def test_geometry_and_ownership_hands_the_geometry_over():
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromWkt("POINT(1 2)"))
    g = f.geometryAndOwnership()
    assert f.geometry() is None and f.geometryAndOwnership() is None
    del f
    gc.collect()
    assert g.exportToWkt() == "POINT(1 2)"


def test_wkb_is_copied_and_checked():
    wkb = bytearray(SkrGeometry.fromWkt("LINESTRING(0 0, 1 1)").asWkb())
    f = SkrFeature()
    f.setGeometryAndOwnership(wkb)
    wkb[:] = b"\0" * len(wkb)
    del wkb
    assert f.geometry().exportToWkt() == "LINESTRING(0 0, 1 1)"

    good = SkrGeometry.fromWkt("POINT(1 2)").asWkb()
    f.setGeometryAndOwnership(good, len(good))
    assert f.geometry().exportToWkt() == "POINT(1 2)"
    with pytest.raises(ValueError):
        f.setGeometryAndOwnership(good, len(good) + 1)
    assert f.geometry().exportToWkt() == "POINT(1 2)"
    for bad in (good[:5], b"", b"\x01\x02\x03"):
        f.setGeometryAndOwnership(bad)
        assert f.geometry() is None
    with pytest.raises(TypeError):
        f.setGeometryAndOwnership(None)


def test_fields_compare_by_value():
    default = SkrField()
    assert (default.name(), default.type(), default.length(), default.precision()) == ("", QVariant.Invalid, 0, 0)
    a = SkrField("pop", QVariant.Int, "Integer", 10, 0, "people")
    assert a == SkrField("pop", QVariant.Int, "Integer", 10, 0, "people")
    assert a != SkrField("pop", QVariant.Int, "Integer", 11, 0, "people")
    assert (a == "pop") is False and (a != "pop") is True
    copy = SkrField(a)
    copy.setName("other")
    assert a.name() == "pop" and copy.type() == QVariant.Int
