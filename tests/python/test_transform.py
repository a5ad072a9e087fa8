"""SkrCoordinateTransform against cs2cs, whole arrays in one call, and failures."""

import array
import math
import shutil
import subprocess

import pytest
from PyQt5.QtXml import QDomDocument

from skerry.core import (SkrCoordinateReferenceSystem, SkrCoordinateTransform, SkrCsException, SkrPoint,
                         SkrRectangle)

CRS = SkrCoordinateReferenceSystem
CT = SkrCoordinateTransform

# source, destination, whether cs2cs writes (and reads) the destination as y x, points (x, y)
CASES = [
    ("EPSG:4326", "EPSG:3857", False, [(10, 50), (-179.5, -84), (0, 0), (139.7, 35.7)]),
    ("EPSG:4326", "EPSG:32633", False, [(15, 45), (12.5, 60.25), (18, 0.5)]),
    ("EPSG:4326", "EPSG:3035", True, [(10, 52), (-5, 40), (25, 65)]),
    ("EPSG:4267", "EPSG:4326", True, [(-80, 35), (-77.25, 36.5)]),
]


def cs2cs(source, dest, points, dest_yx):
    """cs2cs's numbers for points given as x, y; the geographic CRSs read and write lat lon."""
    if not shutil.which("cs2cs"):
        pytest.skip("cs2cs is not installed (proj-bin)")
    text = "".join(f"{y!r} {x!r}\n" for x, y in points)  # EPSG:4326 and 4267 take lat lon
    out = subprocess.run(["cs2cs", "-f", "%.10f", source, dest], input=text, capture_output=True,
                         text=True, check=True).stdout
    result = []
    for line in out.splitlines():
        a, b = line.split()[:2]
        a, b = float(a), float(b)
        result.append((b, a) if dest_yx else (a, b))
    return result


@pytest.mark.parametrize("source, dest, dest_yx, points", CASES)
def test_points_match_cs2cs(source, dest, dest_yx, points):
    expected = cs2cs(source, dest, points, dest_yx)
    ct = CT(CRS(source), CRS(dest))
    tolerance = 1e-7 if CRS(dest).geographicFlag() else 1e-4
    for (x, y), (ex, ey) in zip(points, expected):
        p = ct.transform(SkrPoint(x, y))
        assert math.isclose(p.x(), ex, abs_tol=tolerance) and math.isclose(p.y(), ey, abs_tol=tolerance), (x, y)
        q = ct.transform(float(x), float(y))
        assert (q.x(), q.y()) == (p.x(), p.y())
        back = ct.transform(p, CT.ReverseTransform)
        assert math.isclose(back.x(), x, abs_tol=1e-7) and math.isclose(back.y(), y, abs_tol=1e-7)
        assert ct.transformInPlace(x, y, 0.0)[:2] == (p.x(), p.y())

    xs = [float(x) for x, _ in points]
    ys = [float(y) for _, y in points]
    tx, ty, tz = ct.transformCoords(xs, ys)
    assert tz is None and xs == [float(x) for x, _ in points]  # the input is left alone
    for i, (ex, ey) in enumerate(expected):
        assert math.isclose(tx[i], ex, abs_tol=tolerance) and math.isclose(ty[i], ey, abs_tol=tolerance)


def test_array_kinds_come_back_as_they_went_in():
    ct = CT("EPSG:4326", "EPSG:3857")
    x = array.array("d", [10.0, 20.0])
    y = array.array("d", [50.0, 60.0])
    rx, ry, rz = ct.transformCoords(x, y, array.array("d", [1.0, 2.0]))
    assert type(rx) is array.array and type(rz) is array.array and rx is not x
    assert x.tolist() == [10.0, 20.0]
    assert math.isclose(rx[0], 1113194.9079327357) and math.isclose(ry[1], 8399737.889818357)
    assert list(rz) == [1.0, 2.0]
    # a tuple, a memoryview of doubles and integers work too
    lx, ly, _ = ct.transformCoords((10, 20), memoryview(array.array("d", [50, 60])))
    assert type(lx) is list and type(ly) is array.array and lx == list(rx)
    assert ct.transformCoords([], []) == ([], [], None)
    numpy = pytest.importorskip("numpy")
    nx, ny, _ = ct.transformCoords(numpy.array([10.0, 20.0]), numpy.array([50.0, 60.0]))
    assert isinstance(nx, numpy.ndarray) and nx.tolist() == list(rx)
    # a float32 array is read as numbers
    fx, fy, _ = ct.transformCoords(numpy.array([10, 20], dtype=numpy.float32), [50, 60])
    assert fx == list(rx)


@pytest.mark.parametrize("x, y, z, error", [
    ([1, 2], [1], None, ValueError),
    ([1, 2], [1, 2], [0], ValueError),
    ([1, "a"], [1, 2], None, TypeError),
    ([1, None], [1, 2], None, TypeError),
    ("12", "34", None, TypeError),
    (b"12345678", b"12345678", None, TypeError),
    (3, [1], None, TypeError),
    (None, None, None, TypeError),
])
def test_bad_arrays_are_refused(x, y, z, error):
    ct = CT("EPSG:4326", "EPSG:3857")
    with pytest.raises(error):
        ct.transformCoords(x, y, z)


@pytest.mark.parametrize("call", [
    lambda ct: ct.transform(10.0, 95.0),
    lambda ct: ct.transform(SkrPoint(float("nan"), 0)),
    lambda ct: ct.transform(SkrRectangle(0, 89, 10, 95)),
    lambda ct: ct.transformBoundingBox(SkrRectangle(0, 91, 10, 95)),
    lambda ct: ct.transformInPlace(10, 95, 0),
    lambda ct: ct.transformCoords([10, 11, 12], [50, 95, 60]),
    lambda ct: ct.transformCoords(array.array("d", [10.0] * 5000), array.array("d", [50.0] * 4999 + [95.0])),
])
def test_failures_raise_cs_exception(call):
    ct = CT("EPSG:4326", "EPSG:3857")
    with pytest.raises(SkrCsException) as info:
        call(ct)
    assert "EPSG:4326" in str(info.value) or "not finite" in str(info.value)
    assert ct.transform(SkrPoint(10, 50)).x() > 0  # still usable


def test_messages_come_through_as_utf8():
    ct = CT("EPSG:4326", "EPSG:3857")
    with pytest.raises(Exception) as info:
        ct.transform(0.0, 95.0)
    assert isinstance(info.value, SkrCsException) and isinstance(str(info.value), str)


def test_construction_and_settings():
    assert CT().isShortCircuited()
    by_ids = CT(CRS("EPSG:4326").srsid(), CRS("EPSG:3857").srsid())
    by_srid = CT(4326, "EPSG:3857")  # the source as a PostGIS SRID by default
    by_epsg = CT(4326, "EPSG:3857", CRS.EpsgCrsId)
    for ct in (by_ids, by_srid, by_epsg):
        assert ct.isInitialised() and not ct.isShortCircuited()
        assert ct.destCRS() == CRS("EPSG:3857")
    copy = by_ids.sourceCrs()
    assert copy is not by_ids.sourceCrs()
    copy.createFromOgcWmsCrs("EPSG:32633")
    assert by_ids.sourceCrs() == CRS("EPSG:4326")
    by_ids.setDestCRS(CRS("EPSG:32633"))
    assert by_ids.destCRS().authid() == "EPSG:32633"
    by_ids.setDestCRSID(CRS("EPSG:4326").srsid())
    assert by_ids.isShortCircuited()
    assert by_ids.transform(SkrPoint(1, 2)) == SkrPoint(1, 2)


def test_bounding_box_covers_the_curved_edges():
    ct = CT("EPSG:32633", "EPSG:4326")
    box = ct.transformBoundingBox(SkrRectangle(300000, 5000000, 700000, 5400000))
    corners = [ct.transform(SkrPoint(x, y)) for x in (300000, 700000) for y in (5000000, 5400000)]
    assert all(box.contains(c) for c in corners)
    assert box.yMaximum() > max(c.y() for c in corners)  # the top edge bows north


def test_xml_round_trip():
    doc = QDomDocument()
    root = doc.createElement("canvas")
    doc.appendChild(root)
    assert CT("EPSG:4326", "EPSG:3035").writeXML(root, doc)
    back = CT()
    assert back.readXML(root)
    assert back.sourceCrs() == CRS("EPSG:4326") and back.destCRS() == CRS("EPSG:3035")


def test_none_is_refused():
    with pytest.raises(TypeError):
        CT(None, CRS("EPSG:4326"))
    ct = CT("EPSG:4326", "EPSG:3857")
    for call in (lambda: ct.transform(None), lambda: ct.setSourceCrs(None), lambda: ct.transformBoundingBox(None)):
        with pytest.raises(TypeError):
            call()
