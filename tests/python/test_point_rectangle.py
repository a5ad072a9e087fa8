"""SkrPoint's sequence and text behaviour, SkrRectangle comparisons and None refusals."""

import pytest

from skerry.core import SkrMapToPixel, SkrPoint, SkrRectangle, SkrScaleCalculator, Skerry


@pytest.mark.parametrize("x, y, text", [
    (1.5, -2, "(1.5,-2)"),
    (1234567, 0, "(1.23457e+06,0)"),
    (0.0001, 0.00001, "(0.0001,1e-05)"),
    (-0.5, 100000, "(-0.5,100000)"),
])
def test_point_repr(x, y, text):
    assert repr(SkrPoint(x, y)) == text


def test_point_is_a_sequence_of_two_floats():
    p = SkrPoint(3, 4)
    assert len(p) == 2
    assert (p[0], p[1]) == (3.0, 4.0) and type(p[0]) is float
    x, y = p
    assert (x, y) == (3.0, 4.0)
    assert list(p) == [3.0, 4.0]


@pytest.mark.parametrize("index", [2, -1, -3, 100])
def test_point_bad_index(index):
    with pytest.raises(IndexError, match="^Bad index: %d$" % index):
        SkrPoint(3, 4)[index]


def test_point_index_must_be_an_int():
    with pytest.raises(TypeError):
        SkrPoint(3, 4)["x"]


def test_point_equality():
    assert SkrPoint(1, 2) == SkrPoint(1, 2)
    assert SkrPoint(1, 2) != SkrPoint(1, 3)
    assert (SkrPoint(1, 2) == (1, 2)) is False
    assert (SkrPoint(1, 2) != (1, 2)) is True
    with pytest.raises(TypeError):
        SkrRectangle(SkrPoint(0, 0), (1, 2))


def test_point_segment_distance_returns_a_new_point():
    p = SkrPoint(0, 0)
    result = p.sqrDistToSegment(-1, 1, 1, 1)
    assert isinstance(result, tuple) and len(result) == 2
    dist, nearest = result
    assert dist == 1.0 and nearest == SkrPoint(0, 1)
    assert nearest is not p and p == SkrPoint(0, 0)


def test_rectangle_constructors_and_equality():
    assert SkrRectangle() == SkrRectangle(0, 0, 0, 0)
    assert SkrRectangle(1, 2) == SkrRectangle(1, 2, 0, 0)
    assert SkrRectangle(SkrPoint(3, 4), SkrPoint(1, 2)) == SkrRectangle(1, 2, 3, 4)
    r = SkrRectangle(1, 2, 3, 4)
    assert SkrRectangle(r) == r and SkrRectangle(r) is not r
    assert r != SkrRectangle(1, 2, 3, 5)
    assert (r == "1,2,3,4") is False and (r != None) is True  # noqa: E711
    assert r.toString() == r.toString(False)


@pytest.mark.parametrize("call", [
    lambda r: r.intersect(None),
    lambda r: r.intersects(None),
    lambda r: r.combineExtentWith(None),
    lambda r: r.contains(None),
    lambda r: r.unionRect(None),
    lambda r: r.set(None, SkrPoint(1, 1)),
    lambda r: SkrRectangle(None, SkrPoint(1, 1)),
    lambda r: SkrRectangle(None),
])
def test_rectangle_refuses_none(call):
    with pytest.raises(TypeError):
        call(SkrRectangle(0, 0, 2, 2))


def test_rectangle_scale_without_centre_or_with_none():
    for args in ((2,), (2, None)):
        r = SkrRectangle(0, 0, 2, 2)
        r.scale(*args)
        assert r == SkrRectangle(-1, -1, 3, 3)
    r = SkrRectangle(0, 0, 2, 2)
    r.scale(2, SkrPoint(0, 0))
    assert r == SkrRectangle(-2, -2, 2, 2)
    assert SkrRectangle(0, 0, 2, 2).intersect(SkrRectangle(1, 1, 5, 5)) == SkrRectangle(1, 1, 2, 2)


def test_map_to_pixel_transforms():
    m2p = SkrMapToPixel(2.0, 100.0, 0.0, 10.0)  # units per pixel, ymax, ymin, xmin
    p = SkrPoint(30, 80)
    assert m2p.transform(p) == SkrPoint(10, 10) and p == SkrPoint(30, 80)
    assert m2p.transform(30.0, 80.0) == SkrPoint(10, 10)
    assert m2p.transformInPlace(30.0, 80.0) == (10.0, 10.0)
    assert m2p.toMapCoordinates(10, 10) == SkrPoint(30, 80)
    assert SkrMapToPixel().mapUnitsPerPixel() == 0.0


def test_scale_calculator_dpi_is_an_int():
    sc = SkrScaleCalculator()
    assert sc.dpi() == 0 and sc.mapUnits() == Skerry.Meters
    sc.setDpi(96)
    assert sc.dpi() == 96 and type(sc.dpi()) is int
    assert sc.calculate(SkrRectangle(0, 0, 1000, 1000), 100) > 0
    with pytest.raises(TypeError):
        sc.calculate(None, 100)
