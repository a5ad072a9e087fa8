"""Search tolerances: map units pass through, pixels scale with the renderer's view."""

import pytest
from PyQt5.QtCore import QSize

from skerry.core import SkrMapRenderer, SkrRectangle, SkrTolerance


@pytest.fixture
def renderer():
    # 1000 pixels across 10 km: 10 map units per pixel.
    r = SkrMapRenderer()
    r.setOutputSize(QSize(1000, 1000), 96)
    assert r.setExtent(SkrRectangle(0, 0, 10000, 10000))
    return r


def test_unit_type_members():
    assert SkrTolerance.MapUnits == 0
    assert SkrTolerance.Pixels == 1


@pytest.mark.parametrize("args, expected", [
    ((7.5, None, None), 7.5),                          # map units by default, no renderer needed
    ((7.5, None, "renderer", SkrTolerance.MapUnits), 7.5),
    ((3, None, "renderer", SkrTolerance.Pixels), 30.0),
    ((3, None, None, SkrTolerance.Pixels), 0.0),      # pixels without a view convert to nothing
])
def test_tolerance_in_map_units(renderer, args, expected):
    args = tuple(renderer if a == "renderer" else a for a in args)
    assert SkrTolerance.toleranceInMapUnits(*args) == pytest.approx(expected)


def test_settings_based_tolerances(renderer):
    # Defaults: vertex search radius 10 pixels, snapping tolerance 0 map units.
    assert SkrTolerance.vertexSearchRadius(None, renderer) == pytest.approx(100.0)
    assert SkrTolerance.defaultTolerance(None, renderer) == 0.0


def test_wrong_argument_types_name_the_method():
    with pytest.raises(TypeError, match="toleranceInMapUnits"):
        SkrTolerance.toleranceInMapUnits("x", None, None)
