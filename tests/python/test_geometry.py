"""SkrGeometry against GEOS, computed here through OGR's Python bindings on the same input."""

import gc
import math
import os
import threading
import time
import warnings

import pytest
from osgeo import ogr

from skerry.core import (Skerry, SkrCoordinateTransform, SkrCsException, SkrGeometry, SkrPoint,
                         SkrRectangle)

ogr.UseExceptions()

P = SkrPoint

SHAPES = {
    "square": "POLYGON((0 0,10 0,10 10,0 10,0 0))",
    "shifted": "POLYGON((5 5,15 5,15 15,5 15,5 5))",
    "neighbour": "POLYGON((10 0,20 0,20 10,10 10,10 0))",
    "inner": "POLYGON((2 2,4 2,4 4,2 4,2 2))",
    "holed": "POLYGON((0 0,10 0,10 10,0 10,0 0),(3 3,7 3,7 7,3 7,3 3))",
    "diagonal": "LINESTRING(-5 -5,15 15)",
    "edge": "LINESTRING(0 10,10 10)",
    "far": "POINT(50 50)",
    "corner": "POINT(10 10)",
    "multi": "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((8 8,9 8,9 9,8 9,8 8)))",
}

PREDICATES = [("intersects", "Intersects"), ("contains", "Contains"), ("disjoint", "Disjoint"),
              ("equals", "Equals"), ("touches", "Touches"), ("overlaps", "Overlaps"),
              ("within", "Within"), ("crosses", "Crosses")]


def ours(wkt):
    g = SkrGeometry.fromWkt(wkt)
    assert g is not None, wkt
    return g


def theirs(wkt):
    return ogr.CreateGeometryFromWkt(wkt)


@pytest.mark.parametrize("ours_name, ogr_name", PREDICATES)
def test_predicates_match_geos(ours_name, ogr_name):
    mismatches = []
    for a, wa in SHAPES.items():
        for b, wb in SHAPES.items():
            got = getattr(ours(wa), ours_name)(ours(wb))
            expected = getattr(theirs(wa), ogr_name)(theirs(wb))
            if got != bool(expected):
                mismatches.append((a, b, got))
    assert mismatches == []


def test_predicates_on_real_counties(testdata):
    """Neighbouring North Carolina counties: read through OGR, handed over as WKB."""
    source = ogr.Open(os.path.join(testdata, "nc.shp"))
    layer = source.GetLayer(0)
    counties = []
    for feature in layer:
        counties.append(feature.GetGeometryRef().Clone())
        if len(counties) == 12:
            break
    mine = []
    for c in counties:
        g = SkrGeometry()
        assert g.fromWkb(bytes(c.ExportToWkb()))
        mine.append(g)
    for i, a in enumerate(counties):
        for j, b in enumerate(counties):
            for ours_name, ogr_name in PREDICATES:
                assert getattr(mine[i], ours_name)(mine[j]) == bool(getattr(a, ogr_name)(b)), (i, j, ours_name)
        assert math.isclose(mine[i].area(), a.GetArea(), rel_tol=1e-12)
        assert math.isclose(mine[i].length(), a.Boundary().Length(), rel_tol=1e-12)


@pytest.mark.parametrize("a, b", [("square", "shifted"), ("square", "inner"), ("holed", "shifted"),
                                  ("square", "neighbour"), ("multi", "shifted"), ("square", "far")])
def test_overlay_matches_geos(a, b):
    for method, ogr_method in (("intersection", "Intersection"), ("combine", "Union"),
                               ("difference", "Difference"), ("symDifference", "SymDifference")):
        got = getattr(ours(SHAPES[a]), method)(ours(SHAPES[b]))
        expected = getattr(theirs(SHAPES[a]), ogr_method)(theirs(SHAPES[b]))
        if expected.IsEmpty():
            assert got is None or got.isGeosEmpty() or got.area() == 0, (method, got)
            continue
        if ogr.GT_Flatten(expected.GetGeometryType()) == ogr.wkbGeometryCollection:
            # polygons and the far point: no geometry holds both, and none holds one without the other
            assert got is None and "polygons and points" in SkrGeometry.lastGeosError(), method
            continue
        assert got is not None, method
        assert math.isclose(got.area(), expected.GetArea(), rel_tol=1e-9, abs_tol=1e-12), method
        # the same shape, not only the same area
        assert theirs(got.exportToWkt()).SymDifference(expected).GetArea() < 1e-9, method


@pytest.mark.parametrize("wkt, distance, segments", [
    (SHAPES["square"], 1.0, 8), (SHAPES["square"], -2.0, 8), (SHAPES["holed"], 0.5, 4),
    (SHAPES["diagonal"], 2.0, 16), (SHAPES["far"], 3.0, 1), (SHAPES["multi"], 0.25, 8),
])
def test_buffer_areas_match_geos(wkt, distance, segments):
    got = ours(wkt).buffer(distance, segments)
    expected = theirs(wkt).Buffer(distance, segments)
    assert math.isclose(got.area(), expected.GetArea(), rel_tol=1e-12)


def test_measures_and_unary_results():
    square = ours(SHAPES["holed"])
    assert square.area() == theirs(SHAPES["holed"]).GetArea() == 84.0
    assert square.length() == 56.0
    assert ours(SHAPES["square"]).distance(ours(SHAPES["far"])) == theirs(SHAPES["square"]).Distance(theirs(SHAPES["far"]))
    centroid = ours(SHAPES["inner"]).centroid()
    assert (centroid.asPoint().x(), centroid.asPoint().y()) == (3.0, 3.0)
    hull = ours("MULTIPOINT((0 0),(4 0),(0 3),(1 1))").convexHull()
    assert hull.area() == 6.0
    simple = ours("LINESTRING(0 0,1 0.01,2 0,3 0.01,4 0)").simplify(0.1)
    assert simple.asPolyline() == [P(0, 0), P(4, 0)]
    assert ours(SHAPES["square"]).boundingBox() == SkrRectangle(0, 0, 10, 10)


@pytest.mark.parametrize("edit, expected", [
    (lambda g: g.moveVertex(5, -1, 1), "POLYGON((0 0,5 -1,10 10,0 10,0 0))"),
    # the ring's first and closing point move together
    (lambda g: g.moveVertex(-1, -1, 0), "POLYGON((-1 -1,10 0,10 10,0 10,-1 -1))"),
    (lambda g: g.insertVertex(5, 0, 1), "POLYGON((0 0,5 0,10 0,10 10,0 10,0 0))"),
    (lambda g: g.deleteVertex(2), "POLYGON((0 0,10 0,0 10,0 0))"),
    (lambda g: g.translate(1, 2) == 0, "POLYGON((1 2,11 2,11 12,1 12,1 2))"),
])
def test_vertex_editing(edit, expected):
    g = ours(SHAPES["square"])
    assert edit(g)
    assert theirs(g.exportToWkt()).Equals(theirs(expected))
    assert math.isclose(g.area(), theirs(expected).GetArea())


def test_refused_edits_change_nothing():
    triangle = ours("POLYGON((0 0,1 0,0 1,0 0))")
    line = ours("LINESTRING(0 0,1 1)")
    assert not triangle.deleteVertex(1)
    assert not line.deleteVertex(0)
    assert not line.moveVertex(5, 5, 7)
    assert not ours(SHAPES["far"]).insertVertex(1, 1, 0)
    assert triangle.exportToWkt() == ours("POLYGON((0 0,1 0,0 1,0 0))").exportToWkt()
    assert line.asPolyline() == [P(0, 0), P(1, 1)]


def test_rings_and_parts():
    g = ours(SHAPES["square"])
    hole = [P(3, 3), P(7, 3), P(7, 7), P(3, 7), P(3, 3)]
    assert g.addRing(hole) == 0
    assert math.isclose(g.area(), 84.0)
    assert g.addRing([P(20, 20), P(21, 20), P(21, 21), P(20, 20)]) == 5  # outside every part
    assert g.deleteRing(1)  # part number 0 by default
    assert g.area() == 100.0
    multi = ours(SHAPES["multi"])
    assert multi.addPart([P(20, 20), P(21, 20), P(21, 21), P(20, 21), P(20, 20)]) == 0
    assert len(multi.asMultiPolygon()) == 3
    assert multi.deletePart(2) and len(multi.asMultiPolygon()) == 2
    assert ours(SHAPES["square"]).addPart([P(20, 20), P(21, 20), P(21, 21), P(20, 20)]) == 1
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning):
            multi.addIsland([P(30, 30), P(31, 30), P(31, 31), P(30, 30)])
    assert len(multi.asMultiPolygon()) == 2  # not called
    with pytest.deprecated_call():
        assert multi.addIsland([P(30, 30), P(31, 30), P(31, 31), P(30, 30)]) == 0


def test_tuple_results():
    g = ours(SHAPES["square"])
    vertex, at, before, after, sqr = g.closestVertex(P(9, 1))
    assert (vertex, at, before, after, sqr) == (P(10, 0), 1, 0, 2, 2.0)
    assert g.closestVertexWithContext(P(1, 9)) == (2.0, 3)
    sqr, nearest, after = g.closestSegmentWithContext(P(5, -2))
    assert (sqr, nearest, after) == (4.0, P(5, 0), 1)
    assert g.adjacentVertices(0) == (3, 1)
    assert ours(SHAPES["far"]).closestSegmentWithContext(P(0, 0))[0] == -1
    assert g.vertexAt(2) == P(10, 10) and g.vertexAt(99) == P(0, 0)
    assert g.sqrDistToVertexAt(P(0, 3), 0) == 9.0


def test_split_results_belong_to_python():
    g = ours(SHAPES["square"])
    code, parts, test_points = g.splitGeometry([P(5, -1), P(5, 11)], True)
    assert code == 0 and len(parts) == 1
    assert {round(g.area()), round(parts[0].area())} == {50}
    assert len(test_points) == 2
    del g
    gc.collect()
    assert parts[0].area() == 50.0
    assert ours(SHAPES["square"]).splitGeometry([P(50, 50), P(60, 60)], False) == (1, [], [])
    assert ours(SHAPES["far"]).splitGeometry([P(0, 0), P(1, 1)], False)[0] == 2


def test_collections_and_validation():
    pieces = ours(SHAPES["multi"]).asGeometryCollection()
    assert [p.exportToWkt() for p in pieces] == ["POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))", "POLYGON((8 8, 9 8, 9 9, 8 9, 8 8))"]
    assert all(not p.isMultipart() for p in pieces)
    assert ours(SHAPES["square"]).validateGeometry() == []
    bowtie = ours("POLYGON((0 0,10 10,10 0,0 10,0 0))")
    errors = bowtie.validateGeometry()
    assert errors and all(isinstance(e, SkrGeometry.Error) for e in errors)
    assert any(e.hasWhere() and e.where() == P(5, 5) for e in errors), errors
    assert not bowtie.isGeosValid() and not theirs("POLYGON((0 0,10 10,10 0,0 10,0 0))").IsValid()
    lone = SkrGeometry.Error("message")
    assert (lone.what(), lone.hasWhere()) == ("message", False)
    placed = SkrGeometry.Error("at", P(1, 2))
    assert placed.hasWhere() and placed.where() == P(1, 2) and placed.where() is not placed.where()


@pytest.mark.parametrize("wkt", [
    "POINT(1 2)", "LINESTRING(0 0,1 1,2 0)", SHAPES["holed"], "MULTIPOINT((0 0),(1 2))",
    "MULTILINESTRING((0 0,1 1),(2 2,3 3))", SHAPES["multi"], "POINT Z (1 2 3)",
    "LINESTRING Z (0 0 1,1 1 2)", "POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))",
])
def test_wkb_round_trip_with_ogr(wkt):
    g = ours(wkt)
    wkb = g.asWkb()
    assert len(wkb) == g.wkbSize()
    assert ogr.CreateGeometryFromWkb(wkb).Equals(theirs(wkt))
    back = SkrGeometry()
    assert back.fromWkb(bytearray(theirs(wkt).ExportToWkb()))
    assert back.wkbType() == g.wkbType() and back.exportToWkt() == g.exportToWkt()
    if "Z" in wkt:
        assert g.wkbType() < 0 and g.wkbType() & 0x7FFFFFFF in (1, 2, 3)  # 2.5-D: bit 31 set


def test_wkb_input_is_checked_and_copied():
    g = SkrGeometry()
    assert g.asWkb() is None and g.isNull()
    data = bytearray(ours("LINESTRING(0 0,1 1)").asWkb())
    assert g.fromWkb(data)
    data[:] = bytes(len(data))
    assert g.exportToWkt() == "LINESTRING(0 0, 1 1)"
    for bad in (b"", b"\x01", bytes(data[:9]), b"\x01\x02\x00\x00\x00\xff\xff\xff\x7f", b"\x07" * 40):
        assert not g.fromWkb(bad)
        assert g.isNull() and g.asWkb() is None and g.area() == -1
    with pytest.raises(TypeError):
        g.fromWkb("POINT(1 2)")


def test_factories_and_conversions():
    assert SkrGeometry.fromWkt("not wkt") is None
    assert SkrGeometry.fromPoint(P(1, 2)).asPoint() == P(1, 2)
    line = SkrGeometry.fromPolyline([P(0, 0), P(1, 1)])
    assert line.type() == Skerry.Line and line.wkbType() == Skerry.WKBLineString
    assert SkrGeometry.fromRect(SkrRectangle(0, 0, 2, 3)).area() == 6.0
    assert SkrGeometry.fromMultiPoint([P(0, 0), P(1, 1)]).asMultiPoint() == [P(0, 0), P(1, 1)]
    ml = SkrGeometry.fromMultiPolyline([[P(0, 0), P(1, 1)], [P(2, 2), P(3, 3)]])
    assert ml.isMultipart() and ml.asMultiPolyline()[1] == [P(2, 2), P(3, 3)]
    g = ours(SHAPES["inner"])
    assert g.asPoint() is not g.asPoint()
    assert g.convertToMultiType() and g.wkbType() == Skerry.WKBMultiPolygon
    copy = SkrGeometry(g)
    assert copy != g and copy.isGeosEqual(g)
    copy.translate(1, 0)
    assert not copy.isGeosEqual(g)


def test_operands_may_be_none_where_the_library_answers_without_one():
    g = ours(SHAPES["square"])
    for name, _ in PREDICATES:
        assert getattr(g, name)(None) is False
    assert g.intersection(None) is None and g.combine(None) is None
    assert g.makeDifference(None) == 1
    assert not g.contains(None)


@pytest.mark.parametrize("call", [
    lambda: SkrGeometry(None),
    lambda: SkrGeometry.fromPoint(None),
    lambda: SkrGeometry.fromRect(None),
    lambda: SkrGeometry.fromPolyline(None),
    lambda: ours(SHAPES["square"]).distance(None),
    lambda: ours(SHAPES["square"]).isGeosEqual(None),
    lambda: ours(SHAPES["square"]).transform(None),
    lambda: ours(SHAPES["square"]).closestVertex(None),
    lambda: ours(SHAPES["square"]).addRing(None),
    lambda: ours(SHAPES["square"]).intersects("POINT(1 1)"),
])
def test_none_and_wrong_types_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_transform_raises_and_keeps_the_geometry():
    ct = SkrCoordinateTransform("EPSG:4326", "EPSG:3857")
    g = ours("LINESTRING(10 50,11 95)")
    with pytest.raises(SkrCsException, match="transform"):
        g.transform(ct)
    assert g.exportToWkt() == "LINESTRING(10 50, 11 95)"
    ok = ours("POINT(10 50)")
    assert ok.transform(ct) == 0
    assert math.isclose(ok.asPoint().x(), 1113194.9079327357)


def test_buffer_lets_other_threads_run():
    """The interpreter lock is released while the library computes."""
    # A long wavy line: its buffer takes a while without taking much memory.
    points = [P(i * 0.01, math.sin(i * 0.05)) for i in range(20000)]
    line = SkrGeometry.fromPolyline(points)

    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    thread = threading.Thread(target=count)
    thread.start()
    try:
        time.sleep(0.05)
        before = counter[0]
        start = time.perf_counter()
        result = line.buffer(0.3, 16)
        elapsed = time.perf_counter() - start
        during = counter[0] - before
    finally:
        stop.set()
        thread.join()
    assert result is not None and result.area() > 0
    assert elapsed > 0.05, "the buffer was too quick to tell"
    # With the lock held through the call the counting thread could not have run at all.
    assert during > 1000, (during, elapsed)
