"""SkrDistanceArea: ellipsoidal lengths against geod, areas against the closed form of a zone."""

import math
import shutil
import subprocess
import warnings

import pytest

from skerry.core import GEOCRS_ID, Skerry, SkrCoordinateReferenceSystem, SkrDistanceArea, SkrGeometry, SkrPoint

P = SkrPoint


def geod_distance(ellps, lon1, lat1, lon2, lat2):
    if not shutil.which("geod"):
        pytest.skip("geod is not installed (proj-bin)")
    out = subprocess.run(["geod", f"+ellps={ellps}", "-I", "+units=m"], input=f"{lat1} {lon1} {lat2} {lon2}\n",
                         capture_output=True, text=True, check=True).stdout
    return float(out.split()[2])


def ellipsoidal(ellipsoid="WGS84", authid="EPSG:4326"):
    da = SkrDistanceArea()
    da.setSourceAuthId(authid)
    assert da.setEllipsoid(ellipsoid)
    da.setProjectionsEnabled(True)
    return da


@pytest.mark.parametrize("ellps, a, b", [
    ("WGS84", (10, 50), (11, 51)),
    ("WGS84", (0, 89.5), (180, 89.5)),  # over the pole
    ("GRS80", (179.5, 0), (-179.5, 0.5)),  # across the antimeridian
    ("WGS84", (-73.8, 40.6), (2.55, 49.0)),
])
def test_lengths_match_geod(ellps, a, b):
    da = ellipsoidal(ellps)
    expected = geod_distance(ellps, *a, *b)
    assert math.isclose(da.measureLine(P(*a), P(*b)), expected, abs_tol=0.002)
    assert math.isclose(da.measureLine([P(*a), P(*b)]), expected, abs_tol=0.002)
    assert math.isclose(da.measure(SkrGeometry.fromPolyline([P(*a), P(*b)])), expected, abs_tol=0.002)


def zone_area(semi_major, semi_minor, lat1, lat2, dlon_degrees):
    """Exact area between two parallels over dlon degrees of longitude on an ellipsoid."""
    e2 = 1 - (semi_minor / semi_major) ** 2
    e = math.sqrt(e2)

    def q(lat):
        s = math.sin(math.radians(lat))
        return (1 - e2) * (s / (1 - e2 * s * s) - math.log((1 - e * s) / (1 + e * s)) / (2 * e))

    return semi_major ** 2 / 2 * abs(q(lat2) - q(lat1)) * math.radians(dlon_degrees)


def densified_cell(lon1, lat1, lon2, lat2, n=400):
    """A lon/lat cell whose parallels are followed closely (geodesic edges between many points)."""
    ring = [P(lon1 + (lon2 - lon1) * i / n, lat1) for i in range(n)]
    ring += [P(lon2, lat1 + (lat2 - lat1) * i / n) for i in range(n)]
    ring += [P(lon2 - (lon2 - lon1) * i / n, lat2) for i in range(n)]
    ring += [P(lon1, lat2 - (lat2 - lat1) * i / n) for i in range(n)]
    return ring + [ring[0]]


@pytest.mark.parametrize("cell", [(10, 50, 11, 51), (-1, -0.5, 1, 0.5), (100, -70, 103, -69)])
def test_areas_match_the_zone_formula(cell):
    da = ellipsoidal()
    ring = densified_cell(*cell)
    expected = zone_area(da.ellipsoidSemiMajor(), da.ellipsoidSemiMinor(), cell[1], cell[3], cell[2] - cell[0])
    assert math.isclose(da.measurePolygon(ring), expected, rel_tol=1e-6)
    polygon = SkrGeometry.fromPolygon([ring])
    assert math.isclose(da.measure(polygon), expected, rel_tol=1e-6)
    assert da.measurePerimeter(polygon) > 0


def test_planar_measures_and_settings():
    da = SkrDistanceArea()
    assert (da.sourceCrs(), da.ellipsoid(), da.hasCrsTransformEnabled(), da.geographic()) == (GEOCRS_ID, "WGS84", False, True)
    assert type(da.sourceCrs()) is int
    assert da.measureLine(P(0, 0), P(3, 4)) == 5.0
    assert da.measurePolygon([P(0, 0), P(2, 0), P(2, 2), P(0, 2)]) == 4.0
    assert da.measure(None) == 0.0 and da.measurePerimeter(None) == 0.0
    assert da.measureLine([]) == 0.0
    assert math.isclose(da.bearing(P(0, 0), P(1, 1)), math.pi / 4)
    assert not da.setEllipsoid("NOT-AN-ELLIPSOID") and da.ellipsoid() == "WGS84"
    assert math.isclose(da.ellipsoidInverseFlattening(), 298.257223563)
    copy = SkrDistanceArea(da)
    copy.setSourceAuthId("EPSG:32633")
    assert da.geographic() and not copy.geographic()
    assert copy.sourceCrs() == SkrCoordinateReferenceSystem("EPSG:32633").srsid()


def test_deprecated_source_setter():
    da = SkrDistanceArea()
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning):
            da.setSourceEpsgCrsId(32633)
    assert da.sourceCrs() == GEOCRS_ID
    with pytest.deprecated_call():
        da.setSourceEpsgCrsId(32633)
    assert not da.geographic()


def test_text_unit_is_static():
    assert "km" in SkrDistanceArea.textUnit(12345.0, 2, Skerry.Meters, False)
    assert SkrDistanceArea.textUnit(12345.0, 0, Skerry.Meters, False, True).endswith(" m")


@pytest.mark.parametrize("call", [
    lambda da: da.measureLine(P(0, 0)),
    lambda da: da.measureLine([P(0, 0), (1, 1)]),
    lambda da: da.measureLine(None, P(0, 0)),
    lambda da: da.measurePolygon(None),
    lambda da: da.bearing(None, P(0, 0)),
])
def test_bad_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call(SkrDistanceArea())
