"""Container conversions: which Python objects pass, None and wrong elements, round trips."""

import pytest

from skerry.core import SkrFeature, SkrField, SkrGeometry, SkrPoint, SkrRectangle, SkrSpatialIndex

P = SkrPoint
LINE = [P(0, 0), P(1, 1), P(2, 0)]
RING = [P(0, 0), P(10, 0), P(10, 10), P(0, 0)]
HOLE = [P(5, 1), P(8, 1), P(8, 4), P(5, 1)]


@pytest.mark.parametrize("convert, value, accepted", [
    # point vectors: a list only
    (SkrGeometry.fromPolyline, LINE, True),
    (SkrGeometry.fromPolyline, tuple(LINE), False),
    (SkrGeometry.fromPolyline, [P(0, 0), None], False),
    (SkrGeometry.fromPolyline, [P(0, 0), (1, 1)], False),
    (SkrGeometry.fromPolyline, None, False),
    # nested vectors: lists all the way down
    (SkrGeometry.fromPolygon, [RING, HOLE], True),
    (SkrGeometry.fromPolygon, [tuple(RING)], False),
    (SkrGeometry.fromPolygon, [RING, None], False),
    (SkrGeometry.fromPolygon, RING, False),
    (SkrGeometry.fromMultiPolygon, [[RING], [HOLE]], True),
    (SkrGeometry.fromMultiPolygon, [[RING], HOLE], False),
    # value lists: any sequence, but never None inside
    (lambda ring: SkrGeometry.fromPolygon([RING]).addRing(ring), HOLE, True),
    (lambda ring: SkrGeometry.fromPolygon([RING]).addRing(ring), tuple(HOLE), True),
    (lambda ring: SkrGeometry.fromPolygon([RING]).addRing(ring), HOLE[:-1] + [None], False),
    (lambda ring: SkrGeometry.fromPolygon([RING]).addRing(ring), "abcd", False),
    # maps: a dict only, int keys, values of the element class
    (lambda m: SkrFeature().setFields(m), {0: SkrField("a"), 7: SkrField("b")}, True),
    (lambda m: SkrFeature().setFields(m), [(0, SkrField("a"))], False),
    (lambda m: SkrFeature().setFields(m), {0: None}, False),
    (lambda m: SkrFeature().setFields(m), {"0": SkrField("a")}, False),
    (lambda m: SkrFeature().setFields(m), {2 ** 40: SkrField("a")}, False),
])
def test_what_converts(convert, value, accepted):
    if accepted:
        convert(value)
    else:
        with pytest.raises(TypeError):
            convert(value)


def test_point_vectors_round_trip():
    g = SkrGeometry.fromPolyline(LINE)
    assert g.asPolyline() == LINE
    assert g.asPolyline() is not g.asPolyline()
    assert SkrGeometry.fromPolygon([RING, HOLE]).asPolygon() == [RING, HOLE]
    multi = SkrGeometry.fromMultiPolygon([[RING], [HOLE]]).asMultiPolygon()
    assert multi == [[RING], [HOLE]] and isinstance(multi[0][0], list)
    poly = SkrGeometry.fromPolygon([RING])
    assert poly.addRing(tuple(HOLE)) == 0
    assert poly.asPolygon() == [RING, HOLE]
    assert SkrGeometry.fromPolyline([]).asPolyline() == []


def test_field_map_round_trip():
    f = SkrFeature()
    f.setFields({})
    assert f.fields() == {}
    fields = {0: SkrField("a"), 3: SkrField("b")}
    f.setFields(fields)
    back = f.fields()
    assert back == fields and back[3] is not fields[3]


def test_feature_ids_are_64_bit_lists():
    index = SkrSpatialIndex()
    base = 2 ** 40
    for i in range(3):
        f = SkrFeature(base + i)
        f.setGeometry(SkrGeometry.fromPoint(P(i, i)))
        assert index.insertFeature(f)
    ids = index.intersects(SkrRectangle(-0.5, -0.5, 1.5, 1.5))
    assert sorted(ids) == [base, base + 1] and all(type(i) is int for i in ids)
    assert index.nearestNeighbor(P(2, 2), 1) == [base + 2]
    assert index.intersects(SkrRectangle(50, 50, 60, 60)) == []


def gradient():
    from skerry.core import SkrVectorGradientColorRampV2
    return SkrVectorGradientColorRampV2()


def red():
    from PyQt5.QtGui import QColor
    return QColor(255, 0, 0)


@pytest.mark.parametrize("convert, value, accepted", [
    # colour stops: float keys only, dicts only
    (lambda m: gradient().setStops(m), {}, True),
    (lambda m: gradient().setStops(m), {0.5: red()}, True),
    (lambda m: gradient().setStops(m), {0: red()}, False),
    (lambda m: gradient().setStops(m), [(0.5, red())], False),
    (lambda m: gradient().setStops(m), {0.5: None}, False),
    # string maps
    (lambda m: gradient().create(m), {"color1": "1,2,3,255"}, True),
    (lambda m: gradient().create(m), {"color1": 5}, False),
    (lambda m: gradient().create(m), ["color1", "1,2,3,255"], False),
])
def test_what_converts_to_maps(convert, value, accepted):
    if accepted:
        convert(value)
    else:
        with pytest.raises(TypeError):
            convert(value)


def test_colour_stops_outlive_their_ramp():
    ramp = gradient()
    ramp.setStops({0.25: red(), 2.0: red()})  # out of 0 ... 1: left out
    stops = ramp.stops()
    del ramp
    assert list(stops) == [0.25] and stops[0.25].red() == 255
    assert gradient().stops() == {}


def test_string_lists_refuse_a_plain_string():
    """A str is not taken for a list of its characters."""
    from skerry.core import SkrDataProvider

    class Named(SkrDataProvider):
        def name(self):
            return "n"

        def description(self):
            return "d"

    provider = Named()
    provider.setLayerOrder(["a", "b"])
    with pytest.raises(TypeError):
        provider.setLayerOrder("ab")
