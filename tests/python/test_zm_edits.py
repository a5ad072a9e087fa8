"""Z and m through geometry edits, overlays and commits, read back with OGR.

Every vertex an edit does not make keeps its z and m; a vertex it makes on a segment gets them
interpolated along that segment; a layer's feature is written with the layer's dimensions.
"""

import math
import struct

import pytest
from osgeo import gdal, ogr

from skerry.core import Skerry, SkrGeometry, SkrPoint, SkrVectorFileWriter, SkrVectorLayer

from conftest import spatialite_layer

ogr.UseExceptions()

P = SkrPoint


def ours(wkt):
    g = SkrGeometry.fromWkt(wkt)
    assert g is not None, wkt
    return g


def theirs(geometry):
    """Our geometry as OGR reads its WKB."""
    return ogr.CreateGeometryFromWkb(geometry.asWkb())


def vertices(g):
    """(x, y, z, m) of every vertex of an OGR geometry, parts and rings in order."""
    if g.GetGeometryCount():
        return [v for i in range(g.GetGeometryCount()) for v in vertices(g.GetGeometryRef(i))]
    return [g.GetPointZM(i) for i in range(g.GetPointCount())]


def assert_values(g, expected):
    """Each vertex of OGR geometry \a g has the (z, m) that \a expected gives for its place."""
    for x, y, z, m in vertices(g):
        want_z, want_m = expected(x, y)
        assert math.isclose(z, want_z, abs_tol=1e-9) and math.isclose(m, want_m, abs_tol=1e-9), ((x, y), (z, m), (want_z, want_m))


# ---- WKT and WKB -------------------------------------------------------------------------------

@pytest.mark.parametrize("wkt, flat, z", [
    ("POINT M (1 2 3)", Skerry.WKBPoint, False),
    ("POINT ZM (1 2 3 4)", Skerry.WKBPoint, True),
    ("LINESTRING M (0 0 1,1 1 2)", Skerry.WKBLineString, False),
    ("POLYGON ZM ((0 0 1 5,1 0 2 6,1 1 3 7,0 0 1 5))", Skerry.WKBPolygon, True),
    ("MULTIPOINT ZM ((1 2 3 4),(5 6 7 8))", Skerry.WKBMultiPoint, True),
    ("MULTILINESTRING M ((0 0 1,1 1 2),(2 2 3,3 3 4))", Skerry.WKBMultiLineString, False),
    ("MULTIPOLYGON ZM (((0 0 1 5,1 0 2 6,1 1 3 7,0 0 1 5)),((5 5 0 -1,6 5 0 -2,6 6 0 -3,5 5 0 -1)))",
     Skerry.WKBMultiPolygon, True),
])
def test_measures_read_and_written_as_ogr_does(wkt, flat, z):
    g = ours(wkt)
    reference = ogr.CreateGeometryFromWkt(wkt)
    assert g.hasM()
    assert g.wkbType() & 0x7FFFFFFF == flat and (g.wkbType() < 0) == z
    assert theirs(g).ExportToIsoWkt() == reference.ExportToIsoWkt()
    assert ours(g.exportToWkt()).asWkb() == g.asWkb()
    # OGR's WKB reads back the same: ISO (big-endian here) and its own (ISO for measures)
    for wkb in (reference.ExportToIsoWkb(ogr.wkbXDR), reference.ExportToWkb(ogr.wkbNDR)):
        back = SkrGeometry()
        assert back.fromWkb(wkb) and back.asWkb() == g.asWkb()


@pytest.mark.parametrize("wkb, expected", [
    # PostGIS's binary form: bit 30 for m, bit 29 for an SRID after the type
    (struct.pack("<BIdddd", 1, 0xC0000001, 1, 2, 3, 4), "POINT ZM (1 2 3 4)"),
    (struct.pack("<BIIddd", 1, 0x60000001, 4326, 1, 2, 4), "POINT M (1 2 4)"),
    (struct.pack("<BII", 1, 0x40000004, 2) + struct.pack("<BIddd", 1, 0x40000001, 1, 2, 3) + struct.pack("<BIddd", 1, 0x40000001, 4, 5, 6),
     "MULTIPOINT M ((1 2 3),(4 5 6))"),
    # ISO z alone is stored with bit 31
    (struct.pack("<BIddd", 1, 1001, 1, 2, 3), "POINT Z (1 2 3)"),
])
def test_other_encodings_of_measures(wkb, expected):
    g = SkrGeometry()
    assert g.fromWkb(wkb)
    assert theirs(g).ExportToIsoWkt() == ogr.CreateGeometryFromWkt(expected).ExportToIsoWkt()
    assert g.asWkb() == ours(expected).asWkb()


def test_measures_without_them_and_refused_input():
    assert not ours("POINT Z (1 2 3)").hasM() and not ours("POINT(1 2)").hasM()
    assert SkrGeometry.fromWkt("POINT M (1 2)") is None
    assert SkrGeometry.fromWkt("POINT ZM (1 2 3 4) trailing") is None
    assert SkrGeometry.fromWkt("CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)") is None
    # a measure that is not a number is refused like a coordinate that is not
    assert not SkrGeometry().fromWkb(struct.pack("<BIddd", 1, 2001, 1, 2, float("nan")))
    assert not SkrGeometry().fromWkb(struct.pack("<BIdddd", 1, 3001, 1, 2, 3, float("inf")))


# ---- edits ---------------------------------------------------------------------------------------

SQUARE_ZM = "POLYGON ZM ((0 0 100 0,10 0 101 10,10 10 102 20,0 10 103 30,0 0 100 0))"
SQUARE_VALUES = {(0, 0): (100, 0), (10, 0): (101, 10), (10, 10): (102, 20), (0, 10): (103, 30)}


def along(a, b, t):
    return tuple(p + t * (q - p) for p, q in zip(a, b))


def near(a, b):
    return abs(a - b) < 1e-9


def edge_values(corners, x, y):
    """Values of the square of \a corners {(x, y): (z, m)} at a corner or interpolated along an edge."""
    for (cx, cy), value in corners.items():
        if near(x, cx) and near(y, cy):
            return value
    v = corners
    if near(y, 0):
        return along(v[(0, 0)], v[(10, 0)], x / 10)
    if near(x, 10):
        return along(v[(10, 0)], v[(10, 10)], y / 10)
    if near(y, 10):
        return along(v[(10, 10)], v[(0, 10)], (10 - x) / 10)
    if near(x, 0):
        return along(v[(0, 10)], v[(0, 0)], (10 - y) / 10)
    raise AssertionError((x, y))


def square_values(x, y):
    """Values of SQUARE_ZM at its vertices, and interpolated along its edges."""
    return edge_values(SQUARE_VALUES, x, y)


def edit(wkt, action):
    g = ours(wkt)
    result = action(g)
    return g, result


@pytest.mark.parametrize("wkt, action, expected", [
    ("LINESTRING ZM (0 0 1 10,10 0 2 20,10 10 3 30)", lambda g: g.moveVertex(5, 5, 2),
     "LINESTRING ZM (0 0 1 10,10 0 2 20,5 5 3 30)"),
    (SQUARE_ZM, lambda g: g.moveVertex(-1, -1, 0),
     "POLYGON ZM ((-1 -1 100 0,10 0 101 10,10 10 102 20,0 10 103 30,-1 -1 100 0))"),
    ("LINESTRING ZM (0 0 1 10,10 0 3 30)", lambda g: g.insertVertex(5, 0, 1),
     "LINESTRING ZM (0 0 1 10,5 0 2 20,10 0 3 30)"),
    ("POLYGON M ((0 0 0,10 0 10,10 10 20,0 10 30,0 0 0))", lambda g: g.insertVertex(10, 2.5, 2),
     "POLYGON M ((0 0 0,10 0 10,10 2.5 12.5,10 10 20,0 10 30,0 0 0))"),
    ("LINESTRING ZM (0 0 1 10,5 5 2 20,10 0 3 30)", lambda g: g.deleteVertex(1),
     "LINESTRING ZM (0 0 1 10,10 0 3 30)"),
    (SQUARE_ZM, lambda g: g.deleteVertex(1),
     "POLYGON ZM ((0 0 100 0,10 10 102 20,0 10 103 30,0 0 100 0))"),
    ("MULTIPOINT ZM ((0 0 1 2),(5 5 3 4))", lambda g: g.translate(1, 2),
     "MULTIPOINT ZM ((1 2 1 2),(6 7 3 4))"),
    ("LINESTRING ZM (0 0 0 0,10 0 10 100)", lambda g: g.reshapeGeometry([P(2, 0), P(5, 3), P(8, 0)]),
     "LINESTRING ZM (0 0 0 0,2 0 2 20,5 3 5 50,8 0 8 80,10 0 10 100)"),
    ("POLYGON ZM ((0 0 1 5,10 0 2 6,10 10 3 7,0 10 4 8,0 0 1 5))", lambda g: g.convertToMultiType(),
     "MULTIPOLYGON ZM (((0 0 1 5,10 0 2 6,10 10 3 7,0 10 4 8,0 0 1 5)))"),
    ("MULTILINESTRING ZM ((0 0 1 5,1 1 2 6))", lambda g: g.addPart([P(5, 5), P(6, 6)]),
     "MULTILINESTRING ZM ((0 0 1 5,1 1 2 6),(5 5 0 0,6 6 0 0))"),
])
def test_vertex_edits_keep_z_and_m(wkt, action, expected):
    g, result = edit(wkt, action)
    assert result is True or result == 0
    assert g.hasM() == ("M" in expected.split("(")[0])
    assert theirs(g).ExportToIsoWkt() == ogr.CreateGeometryFromWkt(expected).ExportToIsoWkt()


def test_line_split_interpolates_at_the_cut():
    g = ours("LINESTRING ZM (0 0 0 0,10 0 100 1000)")
    code, pieces, _ = g.splitGeometry([P(4, -1), P(4, 1)], False)
    assert code == 0 and len(pieces) == 1
    assert theirs(g).ExportToIsoWkt() == "LINESTRING ZM (0 0 0 0,4 0 40 400)"
    assert theirs(pieces[0]).ExportToIsoWkt() == "LINESTRING ZM (4 0 40 400,10 0 100 1000)"


def test_polygon_split_keeps_z_and_m():
    # the case of the report: POLYGON Z split in two gave z 0 everywhere
    g = ours("POLYGON Z ((0 0 100,10 0 101,10 10 102,0 10 103,0 0 100))")
    code, pieces, _ = g.splitGeometry([P(5, -1), P(5, 11)], False)
    assert code == 0 and len(pieces) == 1
    for piece in (g, pieces[0]):
        assert piece.wkbType() == Skerry.WKBPolygon25D and not piece.hasM()
        assert_values(theirs(piece), lambda x, y: (square_values(x, y)[0], 0))
    assert {v[:2] for p in (g, pieces[0]) for v in vertices(theirs(p))} >= {(5, 0), (5, 10)}

    # a split line with a bend inside: the bend gets values along the cut between the
    # places where the cut meets the boundary
    g = ours(SQUARE_ZM)
    code, pieces, _ = g.splitGeometry([P(5, -1), P(5, 5), P(5 + 6 / 6 * 1, 11)], False)
    assert code == 0 and len(pieces) == 1
    top_x = 5 + 5 / 6  # where the cut meets y = 10
    bottom, top = square_values(5, 0), square_values(top_x, 10)
    first, second = 5.0, math.hypot(top_x - 5, 5)
    bend = along(bottom, top, first / (first + second))
    for piece in (g, pieces[0]):
        assert piece.hasM() and piece.wkbType() == Skerry.WKBPolygon25D
        assert_values(theirs(piece), lambda x, y: bend if (x, y) == (5, 5) else square_values(x, y))


@pytest.mark.parametrize("operation, other, expected_type", [
    ("intersection", "POLYGON((5 -1,11 -1,11 11,5 11,5 -1))", ogr.wkbPolygonZM),
    ("difference", "POLYGON((5 -1,11 -1,11 11,5 11,5 -1))", ogr.wkbPolygonZM),
    ("combine", "POLYGON ZM ((10 0 101 10,12 0 0 0,12 10 0 0,10 10 102 20,10 0 101 10))", ogr.wkbPolygonZM),
    ("symDifference", "POLYGON((5 5,15 5,15 15,5 15,5 5))", ogr.wkbMultiPolygonZM),
    ("intersection", "LINESTRING(-5 5,15 5)", ogr.wkbLineStringZM),
])
def test_overlays_keep_z_and_m(operation, other, expected_type):
    square = ours(SQUARE_ZM)
    result = getattr(square, operation)(ours(other))
    assert result is not None, SkrGeometry.lastGeosError()
    got = theirs(result)
    assert got.GetGeometryType() == expected_type
    # the same shape as GEOS makes it through OGR
    expected = getattr(ogr.CreateGeometryFromWkt(SQUARE_ZM), {"combine": "Union"}.get(operation, operation[0].upper() + operation[1:]))(
        ogr.CreateGeometryFromWkt(other))
    assert got.SymDifference(expected).GetArea() < 1e-9 and abs(got.Length() - expected.Length()) < 1e-9

    def value(x, y):
        if 0 <= x <= 10 and 0 <= y <= 10 and any(near(c, e) for c in (x, y) for e in (0, 10)):
            return square_values(x, y)
        # the other operand's own vertices and crossings inside the square: along the
        # result's ring or line between the square's values
        return None

    for x, y, z, m in vertices(got):
        want = value(x, y)
        if want is not None and (x, y) not in ((12, 0), (12, 10)):
            assert math.isclose(z, want[0]) and math.isclose(m, want[1]), ((x, y), (z, m), want)


def test_difference_in_place_keeps_z_and_m():
    # as new polygons are kept clear of others: the square loses its right half
    square = ours(SQUARE_ZM)
    assert square.makeDifference(ours("POLYGON((5 -1,11 -1,11 11,5 11,5 -1))")) == 0
    got = theirs(square)
    assert got.GetGeometryType() == ogr.wkbPolygonZM and math.isclose(got.GetArea(), 50)
    assert_values(got, square_values)
    assert {v[:2] for v in vertices(got)} == {(0, 0), (5, 0), (5, 10), (0, 10)}


def test_simplify_and_merge_keep_values_of_kept_vertices():
    line = ours("LINESTRING ZM (0 0 1 10,5 0.1 2 20,10 0 3 30)")
    assert theirs(line.simplify(0.5)).ExportToIsoWkt() == "LINESTRING ZM (0 0 1 10,10 0 3 30)"
    merged = ours("LINESTRING ZM (0 0 1 10,5 0 2 20)").combine(ours("LINESTRING ZM (5 0 2 20,10 0 3 30)"))
    assert theirs(merged).ExportToIsoWkt() == "LINESTRING ZM (0 0 1 10,5 0 2 20,10 0 3 30)"
    # a copy rebuilt from its points takes the values of the original
    rebuilt = SkrGeometry.fromPolyline([P(0, 0), P(7.5, 0), P(10, 0)])
    assert rebuilt.takeZMFrom(ours("LINESTRING ZM (0 0 1 10,10 0 3 30)"))
    assert vertices(theirs(rebuilt)) == [(0, 0, 1, 10), (7.5, 0, 2.5, 25), (10, 0, 3, 30)]


# ---- overlays: the whole result or none ----------------------------------------------------------

SQUARE = "POLYGON((0 0,10 0,10 10,0 10,0 0))"


@pytest.mark.parametrize("a, operation, b", [
    (SQUARE, "combine", "LINESTRING(20 0,30 0)"),
    (SQUARE, "symDifference", "LINESTRING(20 0,30 0)"),
    (SQUARE, "combine", "POINT(20 20)"),
    (SQUARE, "combine", "POINT(5 5)"),
    (SQUARE, "combine", "MULTIPOINT((5 5),(20 20))"),
    (SQUARE, "intersection", "MULTIPOLYGON(((10 0,20 0,20 5,10 5,10 0)),((10 10,20 10,20 20,11 20,10 10)))"),
    ("LINESTRING(0 0,10 0)", "intersection", "MULTILINESTRING((2 -1,2 1),(5 0,8 0))"),
    ("LINESTRING(0 0,10 0)", "difference", "POINT(5 0)"),
    ("POINT(5 5)", "difference", SQUARE),
    (SQUARE, "intersection", "POLYGON((20 20,30 20,30 30,20 30,20 20))"),
    (SQUARE, "combine", "POLYGON((20 20,30 20,30 30,20 30,20 20))"),
    ("LINESTRING(0 0,10 10)", "intersection", "MULTILINESTRING((0 10,10 0),(0 2,2 0))"),
])
def test_overlay_gives_the_whole_result_or_none_with_the_reason(a, operation, b):
    got = getattr(ours(a), operation)(ours(b))
    ogr_name = {"combine": "Union", "symDifference": "SymDifference"}.get(operation, operation.capitalize())
    expected = getattr(ogr.CreateGeometryFromWkt(a), ogr_name)(ogr.CreateGeometryFromWkt(b))
    kinds = {expected.GetGeometryRef(i).GetDimension() for i in range(expected.GetGeometryCount())} \
        if ogr.GT_Flatten(expected.GetGeometryType()) == ogr.wkbGeometryCollection else {expected.GetDimension()}
    if len(kinds) > 1:
        assert got is None
        reason = SkrGeometry.lastGeosError()
        assert "collection of" in reason and " and " in reason, reason
        return
    assert got is not None, SkrGeometry.lastGeosError()
    mine = theirs(got)
    if expected.IsEmpty():
        assert mine.IsEmpty()
        return
    assert mine.Equals(expected), (mine.ExportToWkt(), expected.ExportToWkt())


def test_reason_belongs_to_the_last_overlay():
    assert ours(SQUARE).combine(ours("POINT(20 20)")) is None
    assert SkrGeometry.lastGeosError()
    assert ours(SQUARE).combine(ours("POINT(5 5)")) is not None
    assert SkrGeometry.lastGeosError() == ""
    assert ours(SQUARE).combine(None) is None and SkrGeometry.lastGeosError()


# ---- edits committed to files --------------------------------------------------------------------

# a square with a value of its own at each corner
CORNERS = [(0, 0, 100, 0), (10, 0, 101, 10), (10, 10, 102, 20), (0, 10, 103, 30)]

FORMATS = {
    # name: (driver, suffix, creation options, geometry type, provider)
    "gpkg polygon zm": ("GPKG", "gpkg", [], ogr.wkbPolygonZM, "ogr"),
    "gpkg polygon z": ("GPKG", "gpkg", [], ogr.wkbPolygon25D, "ogr"),
    "gpkg polygon m": ("GPKG", "gpkg", [], ogr.wkbPolygonM, "ogr"),
    "gpkg line zm": ("GPKG", "gpkg", [], ogr.wkbLineStringZM, "ogr"),
    "shapefile polygon zm": ("ESRI Shapefile", "shp", [], ogr.wkbPolygonZM, "ogr"),
    "geojson polygon z": ("GeoJSON", "geojson", [], ogr.wkbPolygon25D, "ogr"),
    "spatialite polygon zm": ("SQLite", "sqlite", ["SPATIALITE=YES"], ogr.wkbPolygonZM, "spatialite"),
    "spatialite polygon z": ("SQLite", "sqlite", ["SPATIALITE=YES"], ogr.wkbPolygon25D, "spatialite"),
}


def make_file(tmp_path, name):
    driver, suffix, options, gtype, provider = FORMATS[name]
    path = str(tmp_path / ("edges." + suffix))
    source = ogr.GetDriverByName(driver).CreateDataSource(path, options=options)
    if provider == "spatialite":
        # a table keyed by its row ids alone
        dims = "XY" + ("Z" if ogr.GT_HasZ(gtype) else "") + ("M" if ogr.GT_HasM(gtype) else "")
        source.ExecuteSQL("CREATE TABLE edges (name TEXT)")
        source.ExecuteSQL("SELECT AddGeometryColumn('edges', 'GEOMETRY', 4326, 'POLYGON', '%s')" % dims)
        source = None
        source = ogr.Open(path, 1)
        layer = source.GetLayerByName("edges")
    else:
        layer = source.CreateLayer("edges", geom_type=gtype)
        layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    flat = ogr.GT_Flatten(gtype)
    geometry = ogr.Geometry(ogr.wkbLinearRing if flat == ogr.wkbPolygon else ogr.wkbLineString)
    points = CORNERS + CORNERS[:1] if flat == ogr.wkbPolygon else CORNERS[:3]
    for x, y, z, m in points:
        geometry.AddPointZM(x, y, z, m)
    if flat == ogr.wkbPolygon:
        polygon = ogr.Geometry(ogr.wkbPolygon)
        polygon.AddGeometry(geometry)
        geometry = polygon
    geometry.Set3D(ogr.GT_HasZ(gtype))
    geometry.SetMeasured(ogr.GT_HasM(gtype))
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("name", "square")
    feature.SetGeometry(geometry)
    layer.CreateFeature(feature)
    source = None
    if provider == "spatialite":
        layer = spatialite_layer(path, "edges", "GEOMETRY")
    else:
        layer = SkrVectorLayer(path, "edges", "ogr")
    assert layer.isValid(), name
    return path, gtype, layer


def corner_values(x, y):
    """The file's values at its corners, interpolated along its edges."""
    return edge_values({(c[0], c[1]): (c[2], c[3]) for c in CORNERS}, x, y)


def first_feature(layer):
    layer.select([], layer.extent(), True, False)
    return next(iter(layer))


def insert_midway(layer, feature):
    """Inserts a vertex halfway between the feature's first two vertices, as they are read."""
    a, b = feature.geometry().vertexAt(0), feature.geometry().vertexAt(1)
    return layer.insertVertex((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, feature.id(), 1)


EDITS = {
    # name: (action on the layer and its feature, the values of the vertices of the result by place)
    "move": (lambda l, f: l.moveVertex(3, 3, f.id(), 0), lambda x, y: (100, 0) if (x, y) == (3, 3) else corner_values(x, y)),
    "insert": (insert_midway, corner_values),
    "delete": (lambda l, f: l.deleteVertex(f.id(), 1), corner_values),
    "translate": (lambda l, f: l.translateFeature(f.id(), 20, 30) == 0, lambda x, y: corner_values(x - 20, y - 30)),
    "split": (lambda l, f: l.splitFeatures([P(5, -1), P(5, 11)], False) == 0, corner_values),
}


@pytest.mark.parametrize("fmt", sorted(FORMATS))
@pytest.mark.parametrize("name", sorted(EDITS))
def test_committed_edit_keeps_the_layers_dimensions_and_values(tmp_path, fmt, name):
    path, gtype, layer = make_file(tmp_path, fmt)
    action, expected = EDITS[name]
    feature = first_feature(layer)
    assert layer.startEditing()
    assert action(layer, feature)
    assert layer.commitChanges(), layer.commitErrors()
    del layer

    source = ogr.Open(path)
    ogr_layer = source.GetLayer(0)
    assert ogr.GT_HasZ(ogr_layer.GetGeomType()) == ogr.GT_HasZ(gtype)
    assert ogr.GT_HasM(ogr_layer.GetGeomType()) == ogr.GT_HasM(gtype)
    features = list(ogr_layer)
    assert len(features) == (2 if name == "split" else 1)
    for feature in features:
        g = feature.GetGeometryRef()
        assert g.Is3D() == ogr.GT_HasZ(gtype) and g.IsMeasured() == ogr.GT_HasM(gtype), g.ExportToIsoWkt()
        assert feature.GetField("name") == "square"
        for x, y, z, m in vertices(g):
            want_z, want_m = expected(x, y)
            if ogr.GT_HasZ(gtype):
                assert math.isclose(z, want_z), (fmt, name, (x, y), z, want_z)
            if ogr.GT_HasM(gtype):
                assert math.isclose(m, want_m), (fmt, name, (x, y), m, want_m)


# ---- z written to files --------------------------------------------------------------------------

@pytest.mark.parametrize("driver, suffix", [
    ("OGR_GMT", "gmt"), ("GPKG", "gpkg"), ("GeoJSON", "geojson"), ("ESRI Shapefile", "shp"),
])
@pytest.mark.parametrize("wkt", [
    "POINT Z (1 2 3)",
    "LINESTRING Z (0 0 1,10 0 2,10 10 3)",
    "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))",
])
def test_written_files_keep_z(tmp_path, driver, suffix, wkt):
    # the source: a file OGR wrote, read as a layer and written out as a whole
    source_path = str(tmp_path / "source.gpkg")
    reference = ogr.CreateGeometryFromWkt(wkt)
    source = ogr.GetDriverByName("GPKG").CreateDataSource(source_path)
    layer = source.CreateLayer("source", geom_type=reference.GetGeometryType())
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("name", "a")
    feature.SetGeometry(reference)
    layer.CreateFeature(feature)
    source = None

    ours_layer = SkrVectorLayer(source_path, "source", "ogr")
    assert ours_layer.isValid() and ours_layer.wkbType() < 0  # 2.5-D: bit 31
    path = str(tmp_path / ("out." + suffix))
    error = SkrVectorFileWriter.writeAsVectorFormat(ours_layer, path, "UTF-8", None, driver)
    assert error == SkrVectorFileWriter.NoError
    # as GDAL's own translation writes it (shapefiles turn rings; the GMT reader flags its
    # polygons flat and keeps the z of their rings)
    translated = str(tmp_path / ("gdal." + suffix))
    assert gdal.VectorTranslate(translated, source_path, format=driver)

    def written(name):
        source = ogr.Open(name)
        return [vertices(f.GetGeometryRef()) for f in source.GetLayer(0)]

    got, expected = written(path), written(translated)
    assert len(got) == 1 and got == expected, (driver, got, expected)
    assert sorted({v[:3] for v in got[0]}) == sorted({v[:3] for v in vertices(reference)})


# ---- layers with measures draw ---------------------------------------------------------------

@pytest.mark.parametrize("flat_wkt, dims", [
    ("POLYGON ((2 2,8 2,8 8,2 8,2 2))", "ZM"),
    ("LINESTRING (1 1,9 9,9 1)", "M"),
    ("MULTIPOINT ((2 2),(8 8))", "ZM"),
])
def test_layers_with_measures_draw_as_their_flat_twins(tmp_path, flat_wkt, dims):
    from PyQt5.QtCore import QSize
    from PyQt5.QtGui import QColor, QImage, QPainter
    from skerry.core import SkrMapLayerRegistry, SkrMapRenderer, SkrRectangle

    def measured(g):
        g.Set3D("Z" in dims)
        g.SetMeasured(True)
        return g

    images = []
    for name, make in (("flat", lambda g: g), ("measured", measured)):
        path = str(tmp_path / (name + ".gpkg"))
        geometry = make(ogr.CreateGeometryFromWkt(flat_wkt))
        source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
        layer = source.CreateLayer(name, geom_type=geometry.GetGeometryType())
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
        source = None
        ours_layer = SkrVectorLayer(path, name, "ogr")
        assert ours_layer.isValid()
        SkrMapLayerRegistry.instance().addMapLayers([ours_layer])
        renderer = SkrMapRenderer()
        renderer.setOutputSize(QSize(100, 100), 96)
        renderer.setLayerSet([ours_layer.id()])
        renderer.setExtent(SkrRectangle(0, 0, 10, 10))
        image = QImage(100, 100, QImage.Format_ARGB32_Premultiplied)
        image.fill(QColor("white"))
        painter = QPainter(image)
        renderer.render(painter)
        painter.end()
        SkrMapLayerRegistry.instance().removeAllMapLayers()
        images.append(image)
    # a new layer takes a colour of its own: the same pixels are drawn
    white = QColor("white").rgb()
    flat, with_measures = ({(x, y) for x in range(100) for y in range(100) if image.pixel(x, y) != white} for image in images)
    assert len(flat) > 20
    assert with_measures == flat
