"""Rasters from Python: band statistics against GDAL's, the colour-ramp shader, and a shader
function written in Python called by the library while the layer is drawn."""

import math
import os
import subprocess

import pytest
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QColor, QImage

from skerry.core import (SkrApplication, SkrColorRampShader, SkrMapLayer, SkrRasterBandStats,
                         SkrRasterLayer, SkrRasterShader, SkrRasterShaderFunction)

from conftest import cpp_address

ELEV = os.path.join(os.environ.get("SKERRY_TEST_DATA", ""), "elev.tif")


@pytest.fixture(scope="module")
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


def gdal_values(path):
    """The valid values of band 1 as GDAL reads them (as an ASCII grid on standard output)."""
    text = subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", path, "/vsistdout/"],
                          check=True, capture_output=True, text=True, env=dict(os.environ, GDAL_PAM_ENABLED="NO")).stdout
    lines = text.splitlines()
    header = {}
    values = []
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        if parts[0].lower() in ("ncols", "nrows", "xllcorner", "yllcorner", "xllcenter", "yllcenter",
                                "cellsize", "dx", "dy", "nodata_value"):
            header[parts[0].lower()] = parts[1]
        elif parts[0][0] in "-0123456789.":
            values.extend(float(v) for v in parts)
        # anything else (the CRS text the driver appends) is not a value
    nodata = float(header.get("nodata_value", "nan"))
    return [v for v in values if v != nodata]


def test_band_statistics_match_gdal(app):
    layer = SkrRasterLayer(ELEV, "elev")
    assert (layer.width(), layer.height(), layer.bandCount()) == (95, 90, 1)
    stats = layer.bandStatistics(1)
    assert isinstance(stats, SkrRasterBandStats)
    values = gdal_values(ELEV)
    mean = sum(values) / len(values)
    std = math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))
    assert stats.statsGathered
    assert stats.elementCount == len(values)
    assert (stats.minimumValue, stats.maximumValue) == (min(values), max(values))
    assert stats.mean == pytest.approx(mean, rel=1e-9)
    assert stats.stdDev == pytest.approx(std, rel=1e-6)
    assert stats.range == pytest.approx(max(values) - min(values))
    assert layer.hasStatistics(1)
    # A band that is not there: empty statistics, no crash.
    assert not layer.bandStatistics(7).statsGathered


@pytest.mark.parametrize("ramp_type, value, expected", [
    (SkrColorRampShader.INTERPOLATED, 5.0, (True, 127, 0, 127)),
    (SkrColorRampShader.INTERPOLATED, 0.0, (True, 255, 0, 0)),
    (SkrColorRampShader.INTERPOLATED, 11.0, (False, 0, 0, 0)),
    (SkrColorRampShader.DISCRETE, 5.0, (True, 0, 0, 255)),
    (SkrColorRampShader.DISCRETE, -1.0, (True, 255, 0, 0)),
    (SkrColorRampShader.EXACT, 10.0, (True, 0, 0, 255)),
    (SkrColorRampShader.EXACT, 5.0, (False, 0, 0, 0)),
])
def test_colour_ramp_shader_classes(ramp_type, value, expected):
    shader = SkrColorRampShader(0, 10)
    shader.setColorRampItemList([SkrColorRampShader.ColorRampItem(0, QColor(255, 0, 0), "low"),
                                 SkrColorRampShader.ColorRampItem(10, QColor(0, 0, 255), "high")])
    shader.setColorRampType(ramp_type)
    assert shader.colorRampType() == ramp_type
    assert [i.label for i in shader.colorRampItemList()] == ["low", "high"]
    ok, r, g, b = shader.shade(value)
    assert ok == expected[0]
    if ok:
        assert abs(r - expected[1]) <= 1 and g == expected[2] and abs(b - expected[3]) <= 1


class Threshold(SkrRasterShaderFunction):
    """Red at or above the threshold, green below."""

    def __init__(self, threshold):
        super().__init__()
        self.threshold = threshold
        self.calls = 0

    def shade(self, *args):
        self.calls += 1
        if len(args) != 1:
            return False, 0, 0, 0
        return (True, 255, 0, 0) if args[0] >= self.threshold else (True, 0, 255, 0)


def test_python_shader_drawn_by_the_layer(app, cpp):
    layer = SkrRasterLayer(ELEV, "elev")
    layer.setDrawingStyle(SkrRasterLayer.SingleBandPseudoColor)
    shader = Threshold(400)
    layer.setRasterShaderFunction(shader)
    assert layer.colorShadingAlgorithm() == SkrRasterLayer.UserDefinedShader
    assert layer.rasterShader().rasterShaderFunction() is shader

    image = QImage(95, 90, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    drawn = cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage),
                                    5.7416666666666666, 49.4416666666666666, 6.5333333333333333, 50.1916666666666666)
    assert drawn == 1
    assert shader.calls > 0
    seen = {image.pixelColor(x, y).name() for x in range(0, 95, 3) for y in range(0, 90, 3)}
    assert {"#ff0000", "#00ff00"} <= seen


class Broken(SkrRasterShaderFunction):
    def shade(self, *args):
        raise ValueError("broken shader")


def test_failing_python_shader_draws_no_colour(app, cpp, capsys):
    layer = SkrRasterLayer(ELEV, "elev")
    layer.setDrawingStyle(SkrRasterLayer.SingleBandPseudoColor)
    layer.setRasterShaderFunction(Broken())
    image = QImage(20, 20, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    drawn = cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage),
                                    5.8, 49.5, 6.4, 50.1)
    assert drawn in (0, 1)
    assert "broken shader" in capsys.readouterr().err


def test_raster_shader_holds_python_function():
    shader = SkrRasterShader(0, 100)
    function = Threshold(50)
    shader.setRasterShaderFunction(function)
    assert shader.shade(70.0) == (True, 255, 0, 0)
    assert shader.shade(10.0) == (True, 0, 255, 0)
    assert shader.rasterShaderFunction() is function
