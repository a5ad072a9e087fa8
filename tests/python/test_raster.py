"""Rasters from Python: band statistics against GDAL's, the colour-ramp shader, a shader
function written in Python called by the library while the layer is drawn, the raster value
records and transparency, and a raster data provider written in Python drawn by the library."""

import gc
import json
import math
import os
import shutil
import subprocess
import warnings
import weakref

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QSize, Qt
from PyQt5.QtGui import QColor, QImage, QPainter, QPixmap
from PyQt5.QtXml import QDomDocument

from skerry.core import (SkrApplication, SkrColorRampShader, SkrContrastEnhancement,
                         SkrContrastEnhancementFunction, SkrCoordinateReferenceSystem,
                         SkrMapLayer, SkrMapLayerRegistry, SkrMapRenderer, SkrPoint,
                         SkrRasterBandStats, SkrRasterDataProvider, SkrRasterLayer, SkrRasterPyramid,
                         SkrRasterShader, SkrRasterShaderFunction, SkrRasterTransparency,
                         SkrRasterViewPort, SkrRectangle)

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


class Answering(SkrRasterShaderFunction):
    def __init__(self, answer):
        super().__init__()
        self.answer = answer

    def shade(self, *args):
        return self.answer()


def raise_error():
    raise RuntimeError("no colour today")


@pytest.mark.parametrize("function", [
    lambda: Answering(raise_error),
    lambda: Answering(lambda: [True, 1, 2, 3]),     # a list, not a tuple
    lambda: Answering(lambda: (True, 1, 2)),        # three items
    lambda: None,                                   # a shader without a function
], ids=["raises", "list", "three items", "no function"])
def test_shader_without_a_colour_gives_false_and_black(function, capsys):
    shader = SkrRasterShader(0, 100)
    shader.setRasterShaderFunction(function())
    for _ in range(3):  # the outputs start defined on every call
        assert shader.shade(5.0) == (False, 0, 0, 0)
        assert shader.shade(1.0, 2.0, 3.0) == (False, 0, 0, 0)
    capsys.readouterr()


# ---------------------------------------------------------------------------------------
# Value records and transparency
# ---------------------------------------------------------------------------------------

Single = SkrRasterTransparency.TransparentSingleValuePixel
Three = SkrRasterTransparency.TransparentThreeValuePixel


def single(value, percent):
    p = Single()
    p.pixelValue, p.percentTransparent = value, percent
    return p


def test_records_start_empty_and_copy_by_value():
    assert (Single().pixelValue, Single().percentTransparent) == (0.0, 0.0)
    t = Three()
    assert (t.red, t.green, t.blue, t.percentTransparent) == (0.0, 0.0, 0.0, 0.0)

    vp = SkrRasterViewPort()
    e = vp.mDrawnExtent
    assert (e.xMinimum(), e.yMinimum(), e.xMaximum(), e.yMaximum()) == (0, 0, 0, 0)
    assert not vp.mSrcCRS.isValid() and not vp.mDestCRS.isValid()

    # A class-typed member read from a record is the record's own member.
    vp.topLeftPoint.setX(12.5)
    assert vp.topLeftPoint.x() == 12.5
    vp.mDrawnExtent.setXMaximum(7)
    assert vp.mDrawnExtent.xMaximum() == 7
    vp.mSrcCRS = SkrCoordinateReferenceSystem("EPSG:4326")
    copy = SkrRasterViewPort(vp)
    vp.topLeftPoint.setX(1)
    assert copy.topLeftPoint.x() == 12.5 and copy.mSrcCRS.authid() == "EPSG:4326"

    pyramid = SkrRasterPyramid()
    pyramid.level, pyramid.xDim, pyramid.yDim = 2, 48, 45
    pyramid.exists = 2               # any non-zero number is true
    assert pyramid.exists is True and pyramid.build is False
    other = SkrRasterPyramid(pyramid)
    pyramid.level = 3
    assert (other.level, other.xDim, other.yDim, other.exists) == (2, 48, 45, True)


@pytest.mark.parametrize("record, attribute, value", [
    (SkrRasterViewPort, "mSrcCRS", None),
    (SkrRasterViewPort, "topLeftPoint", None),
    (SkrRasterViewPort, "mDrawnExtent", SkrPoint(1, 2)),
    (SkrRasterViewPort, "drawableAreaXDim", "wide"),
    (SkrRasterPyramid, "level", "two"),
    (SkrRasterPyramid, "exists", "yes"),
    (Single, "pixelValue", "high"),
    (Three, "red", None),
])
def test_bad_attribute_values_leave_the_record_alone(record, attribute, value):
    r = record()
    before = getattr(r, attribute)
    before = before.toString() if hasattr(before, "toString") else (
        before.authid() if hasattr(before, "authid") else (before.x(), before.y()) if hasattr(before, "x") else before)
    with pytest.raises(TypeError):
        setattr(r, attribute, value)
    after = getattr(r, attribute)
    after = after.toString() if hasattr(after, "toString") else (
        after.authid() if hasattr(after, "authid") else (after.x(), after.y()) if hasattr(after, "x") else after)
    assert after == before


def test_transparency_lists_and_alpha():
    t = SkrRasterTransparency()
    assert t.alphaValue(100.0) == 255 and t.alphaValue(1.0, 2.0, 3.0) == 255   # opaque by default
    t.setTransparentSingleValuePixelList([single(100.0, 50.0), single(7.0, 100.0)])
    assert t.alphaValue(100.0) in (127, 128)          # 255 is the global value when none is given
    assert t.alphaValue(100.0, 100) == 50
    assert t.alphaValue(7.0) == 0 and t.alphaValue(8.0) == 255
    assert t.alphaValue(float("nan")) == 0

    # The lists are copies: a changed record counts once the list is set again.
    records = t.transparentSingleValuePixelList()
    assert [(p.pixelValue, p.percentTransparent) for p in records] == [(100.0, 50.0), (7.0, 100.0)]
    records[0].percentTransparent = 100.0
    assert t.alphaValue(100.0) in (127, 128)
    t.setTransparentSingleValuePixelList(tuple(records))
    assert t.alphaValue(100.0) == 0

    for bad in (None, [single(1.0, 100.0), None], [Three()], "100"):
        with pytest.raises(TypeError):
            t.setTransparentSingleValuePixelList(bad)
        assert len(t.transparentSingleValuePixelList()) == 2

    copy = SkrRasterTransparency(t)
    t.setTransparentSingleValuePixelList([])
    assert t.transparentSingleValuePixelList() == [] and t.alphaValue(100.0) == 255
    assert copy.alphaValue(100.0) == 0

    t.initializeTransparentPixelList(10.0, 20.0, 30.0)
    [p] = t.transparentThreeValuePixelList()
    assert (p.red, p.green, p.blue, p.percentTransparent) == (10.0, 20.0, 30.0, 100.0)
    assert t.alphaValue(10.0, 20.0, 30.0) == 0 and t.alphaValue(10.0, 20.0, 31.0, 200) == 200
    p.percentTransparent = 25.0
    t.setTransparentThreeValuePixelList([p])
    assert t.alphaValue(10.0, 20.0, 30.0) in (191, 192)
    t.initializeTransparentPixelList(5.0)
    assert [(q.pixelValue, q.percentTransparent) for q in t.transparentSingleValuePixelList()] == [(5.0, 100.0)]


def test_layer_transparency_pyramids_and_view_port_drawing(app, tmp_path):
    path = str(tmp_path / "elev.tif")
    shutil.copy(ELEV, path)
    layer = SkrRasterLayer(path, "elev")
    layer.setDrawingStyle(SkrRasterLayer.SingleBandGray)

    # The transparency is the layer's own: changes made through it apply.
    layer.rasterTransparency().initializeTransparentPixelList(42.0)
    assert [p.pixelValue for p in layer.rasterTransparency().transparentSingleValuePixelList()] == [42.0]

    pyramids = layer.buildPyramidList()
    assert pyramids and all(isinstance(p, SkrRasterPyramid) for p in pyramids)
    assert all(p.xDim < 95 and not p.exists for p in pyramids)
    for bad in ([None], [pyramids[0], "level"], None):
        with pytest.raises(TypeError):
            layer.buildPyramids(bad)
    assert not layer.hasPyramids()
    pyramids[0].build = True
    assert not layer.buildPyramids(pyramids[:1])         # a null string: built
    assert layer.hasPyramids() and layer.buildPyramidList()[0].exists

    # Drawing into a painter through a view port: the map-to-pixel transform comes from it.
    vp = SkrRasterViewPort()
    vp.mDrawnExtent = layer.extent()
    vp.topLeftPoint = SkrPoint(0, 0)
    vp.bottomRightPoint = SkrPoint(95, 90)
    vp.drawableAreaXDim, vp.drawableAreaYDim = 95, 90
    vp.mSrcCRS = vp.mDestCRS = layer.crs()
    image = QImage(95, 90, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.red)
    painter = QPainter(image)
    layer.draw(painter, vp)
    layer.draw(painter, None)          # nothing to draw, no crash
    painter.end()
    greys = {image.pixelColor(x, y).name() for x in range(0, 95, 5) for y in range(0, 90, 5)}
    assert len(greys - {"#ff0000"}) > 5


# ---------------------------------------------------------------------------------------
# A raster data provider written in Python
# ---------------------------------------------------------------------------------------

class Gradient(SkrRasterDataProvider):
    """A grey gradient over the map rectangle 0..100 x 0..100: the grey level of a column is
    2.55 times its map x. Drawn in Python, image by image."""

    def __init__(self):
        super().__init__("gradient:")
        self.requests = []

    def name(self):
        return "pyGradient"

    def description(self):
        return "a gradient drawn in Python"

    def crs(self):
        return SkrCoordinateReferenceSystem("EPSG:4326")

    def extent(self):
        return SkrRectangle(0, 0, 100, 100)

    def isValid(self):
        return True

    def addLayers(self, layers, styles):
        pass

    def supportedImageEncodings(self):
        return ["image/png"]

    def imageEncoding(self):
        return "image/png"

    def setImageEncoding(self, mimeType):
        pass

    def setImageCrs(self, crs):
        pass

    def draw(self, extent, width, height):
        self.requests.append((extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum(),
                              width, height))
        image = QImage(width, height, QImage.Format_ARGB32)
        painter = QPainter(image)
        for x in range(width):
            level = int(2.55 * (extent.xMinimum() + (x + 0.5) * extent.width() / width))
            painter.fillRect(x, 0, 1, height, QColor(level, level, level))
        painter.end()
        return image          # no other reference: the provider keeps it for the library

    def metadata(self):
        return "<p>gradient</p>"

    def identifyAsText(self, point):
        return "grey %d" % int(2.55 * point.x())

    def identifyAsHtml(self, point):
        return "<b>%s</b>" % self.identifyAsText(point)

    def lastErrorTitle(self):
        return ""

    def lastError(self):
        return ""


def draw_layer(cpp, layer, size=100):
    image = QImage(size, size, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.red)
    drawn = cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage), 0.0, 0.0, 100.0, 100.0)
    return image, drawn


def test_python_provider_drawn_by_the_library(app, cpp):
    provider = Gradient()
    assert provider.capabilities() == SkrRasterDataProvider.NoCapabilities
    assert provider.lastErrorFormat() == "text/plain" and provider.dpi() == 96
    layer = SkrRasterLayer()
    assert not layer.isValid()
    assert layer.adoptDataProvider(provider, "pyGradient")
    assert layer.dataProvider() is provider and layer.providerType() == "pyGradient"
    assert layer.isValid() and layer.bandCount() == 0
    assert layer.extent().toString() == SkrRectangle(0, 0, 100, 100).toString()
    assert layer.crs().authid() == "EPSG:4326"
    assert not layer.adoptDataProvider(provider, "pyGradient")      # its own provider already
    assert not layer.adoptDataProvider(None, "none")

    image, drawn = draw_layer(cpp, layer)
    assert drawn == 1
    assert provider.requests == [(0.0, 0.0, 100.0, 100.0, 100, 100)]
    for x in (5, 50, 95):
        grey = int(2.55 * (x + 0.5))
        assert abs(image.pixelColor(x, 40).red() - grey) <= 1
        assert image.pixelColor(x, 40).red() == image.pixelColor(x, 40).blue()

    # The library keeps the provider, and with it the Python object: drop every reference.
    requests = provider.requests
    del provider
    gc.collect()
    assert isinstance(layer.dataProvider(), Gradient)
    image, drawn = draw_layer(cpp, layer)
    assert drawn == 1 and len(requests) == 2
    assert abs(image.pixelColor(50, 10).green() - 128) <= 1

    # A provider another layer keeps is refused.
    other = SkrRasterLayer()
    with pytest.raises(ValueError):
        other.adoptDataProvider(layer.dataProvider(), "pyGradient")
    assert not other.isValid()


def test_python_provider_through_the_map_renderer(app):
    layer = SkrRasterLayer()
    assert layer.adoptDataProvider(Gradient(), "pyGradient")
    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([layer])
    layer_id = layer.id()
    provider = weakref.ref(layer.dataProvider())
    del layer
    gc.collect()
    try:
        renderer = SkrMapRenderer()
        renderer.setOutputSize(QSize(50, 50), 96)
        renderer.setExtent(SkrRectangle(0, 0, 100, 100))
        renderer.setLayerSet([layer_id])
        image = QImage(50, 50, QImage.Format_ARGB32_Premultiplied)
        image.fill(Qt.red)
        painter = QPainter(image)
        renderer.render(painter)
        painter.end()
        assert image.pixelColor(25, 25).red() == image.pixelColor(25, 25).green() != 255
        assert image.pixelColor(2, 25).red() < image.pixelColor(47, 25).red()
    finally:
        registry.removeMapLayers([layer_id])
    gc.collect()
    assert provider() is None          # deleted with the layer, Python half and all


class OnlyDraw(SkrRasterDataProvider):
    def draw(self, extent, width, height):
        return None


class Failing(Gradient):
    def draw(self, extent, width, height):
        raise ValueError("no gradient today")

    def lastError(self):
        raise ValueError("no gradient today")


def test_python_provider_errors_draw_nothing(app, cpp, capfd):
    # Only draw(): the library's calls of the other abstract methods get empty results.
    with pytest.raises(TypeError):
        SkrRasterDataProvider()
    only = OnlyDraw()
    layer = SkrRasterLayer()
    assert not layer.adoptDataProvider(only, "onlyDraw")
    assert not layer.isValid() and layer.dataProvider() is only
    err = capfd.readouterr().err
    assert "isValid() is abstract" in err
    image, drawn = draw_layer(cpp, layer)
    assert drawn == 0 and image.pixelColor(50, 50) == QColor(Qt.red)

    failing = SkrRasterLayer()
    provider = Failing()
    assert failing.adoptDataProvider(provider, "failing")
    assert capfd.readouterr().err.count("ValueError: no gradient today") == 1    # lastError()
    for _ in range(2):
        image, drawn = draw_layer(cpp, failing)
        assert drawn == 0
        assert image.pixelColor(50, 50) == QColor(Qt.red)
        # draw() and lastError() both fail: printed once per drawing
        assert capfd.readouterr().err.count("ValueError: no gradient today") == 1
    assert failing.lastError() == "The provider drew no image."


def test_python_provider_methods_called_from_python():
    provider = Gradient()
    assert provider.draw(SkrRectangle(0, 0, 10, 10), 4, 2).size() == QSize(4, 2)
    assert provider.identifyAsText(SkrPoint(50, 0)) == "grey 127"
    assert provider.capabilitiesString() == ""

    class Identifying(Gradient):
        def capabilities(self):
            return SkrRasterDataProvider.Identify

    # the library's capabilitiesString() asks the Python capabilities()
    assert Identifying().capabilitiesString() == "Identify"
    with pytest.raises(TypeError, match="abstract"):
        SkrRasterDataProvider.draw(provider, SkrRectangle(0, 0, 1, 1), 1, 1)


def test_library_provider_draws_its_own_image(app):
    from PyQt5 import sip
    layer = SkrRasterLayer(ELEV, "elev")
    provider = layer.dataProvider()
    assert type(provider) is SkrRasterDataProvider and provider.name() == "gdal"
    image = provider.draw(layer.extent(), 19, 18)
    assert image.size() == QSize(19, 18) and sip.ispyowned(image)   # a copy of its own
    assert len({image.pixelColor(x, 9).name() for x in range(19)}) > 3
    del image
    assert provider.draw(layer.extent(), 19, 18).size() == QSize(19, 18)
    assert provider.draw(layer.extent(), 0, 18) is None


# ---------------------------------------------------------------------------------------
# The raster layer's whole interface
# ---------------------------------------------------------------------------------------

def gdal_min_max(path):
    """( minimum, maximum ) of band 1 as GDAL computes them exactly."""
    try:
        from osgeo import gdal
    except ImportError:
        info = json.loads(subprocess.run(["gdalinfo", "-json", "-mm", path], check=True, capture_output=True,
                                         text=True, env=dict(os.environ, GDAL_PAM_ENABLED="NO")).stdout)
        return info["bands"][0]["computedMin"], info["bands"][0]["computedMax"]
    dataset = gdal.Open(path)
    return tuple(dataset.GetRasterBand(1).ComputeRasterMinMax(False))


def gdal_value_at(path, x, y):
    """The value of band 1 at the map point ( x, y ) as GDAL reads it."""
    return float(subprocess.run(["gdallocationinfo", "-valonly", "-geoloc", path, repr(x), repr(y)], check=True,
                                capture_output=True, text=True, env=dict(os.environ, GDAL_PAM_ENABLED="NO")).stdout)


@pytest.mark.parametrize("getter, setter, value", [
    ("redBandName", "setRedBandName", "Band 1"),
    ("greenBandName", "setGreenBandName", "Band 1"),
    ("blueBandName", "setBlueBandName", "Band 1"),
    ("grayBandName", "setGrayBandName", "Band 1"),
    ("transparentBandName", "setTransparentBandName", "Band 1"),
    ("invertHistogram", "setInvertHistogram", True),
    ("standardDeviations", "setStandardDeviations", 2.5),
    ("hasUserDefinedGrayMinimumMaximum", "setUserDefinedGrayMinimumMaximum", True),
    ("hasUserDefinedRGBMinimumMaximum", "setUserDefinedRGBMinimumMaximum", True),
    ("isGrayMinimumMaximumEstimated", "setGrayMinimumMaximumEstimated", False),
    ("isRGBMinimumMaximumEstimated", "setRGBMinimumMaximumEstimated", False),
    ("drawingStyle", "setDrawingStyle", SkrRasterLayer.SingleBandPseudoColor),
    ("drawingStyleAsString", "setDrawingStyle", "MultiBandColor"),
    ("colorShadingAlgorithm", "setColorShadingAlgorithm", SkrRasterLayer.FreakOutShader),
    ("colorShadingAlgorithmAsString", "setColorShadingAlgorithm", "ColorRampShader"),
    ("contrastEnhancementAlgorithm", "setContrastEnhancementAlgorithm", SkrContrastEnhancement.ClipToMinimumMaximum),
    ("contrastEnhancementAlgorithmAsString", "setContrastEnhancementAlgorithm", "StretchToMinimumMaximum"),
])
def test_layer_settings_round_trip(app, getter, setter, value):
    layer = SkrRasterLayer(ELEV, "elev")
    getattr(layer, setter)(value)
    assert getattr(layer, getter)() == value


def test_band_values_by_number_and_name(app):
    layer = SkrRasterLayer(ELEV, "elev")
    assert layer.bandName(1) == "Band 1" and layer.bandNumber("Band 1") == 1
    assert layer.bandName(5) == "" and layer.bandNumber("Band 5") == 0
    assert layer.rasterType() == SkrRasterLayer.GrayOrUndefined and layer.rasterUnitsPerPixel() > 0
    layer.setMinimumValue(1, 200.0)
    layer.setMaximumValue("Band 1", 400.0, False)
    assert (layer.minimumValue("Band 1"), layer.maximumValue(1)) == (200.0, 400.0)
    enhancement = layer.contrastEnhancement(1)
    assert isinstance(enhancement, SkrContrastEnhancement) and enhancement.minimumValue() == 200.0
    assert layer.contrastEnhancement(9) is None and layer.minimumValue(9) == 0.0
    assert layer.bandStatistics("Band 1").bandNumber == 1
    layer.populateHistogram(1)
    stats = layer.bandStatistics(1)
    assert len(stats.histogram()) == 256 and sum(stats.histogram()) == stats.elementCount
    layer.populateHistogram(1, 16)
    assert len(layer.bandStatistics(1).histogram()) == 16


def test_minimum_maximum_and_no_data_against_gdal(app, cpp):
    layer = SkrRasterLayer(ELEV, "elev")
    expected = gdal_min_max(ELEV)
    estimates = layer.computeMinimumMaximumEstimates(1)
    assert isinstance(estimates, tuple) and estimates == expected   # a small raster is read whole
    assert layer.computeMinimumMaximumFromLastExtent(1) == expected   # nothing drawn yet
    # After drawing the northern half, the range of what was drawn.
    extent = layer.extent()
    middle = (extent.yMinimum() + extent.yMaximum()) / 2
    image = QImage(95, 45, QImage.Format_ARGB32_Premultiplied)
    assert cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage),
                                   extent.xMinimum(), middle, extent.xMaximum(), extent.yMaximum()) == 1
    low, high = layer.computeMinimumMaximumFromLastExtent(1)
    assert expected[0] <= low <= high <= expected[1] and (low, high) != (0.0, 0.0)
    assert layer.computeMinimumMaximumEstimates(7) == (0.0, 0.0)     # no such band

    assert layer.noDataValue() == (-32768.0, True) and layer.isNoDataValueValid()
    layer.setNoDataValue(float("nan"))
    value, valid = layer.noDataValue()
    assert math.isnan(value) and not valid and not layer.isNoDataValueValid()
    layer.resetNoDataValue()
    assert layer.noDataValue() == (-32768.0, True)


def test_identify_against_gdal(app):
    layer = SkrRasterLayer(ELEV, "elev")
    extent = layer.extent()
    res = extent.width() / layer.width()
    # the centre of column 47, row 45 holds a value; column 10, row 20 is no data
    x, y = extent.xMinimum() + 47.5 * res, extent.yMaximum() - 45.5 * res
    found, values = layer.identify(SkrPoint(x, y))
    assert found and float(values["Band 1"]) == gdal_value_at(ELEV, x, y)
    assert values["Band 1"] in layer.identifyAsText(SkrPoint(x, y))
    assert "<td>Band 1</td>" in layer.identifyAsHtml(SkrPoint(x, y))
    assert layer.identify(SkrPoint(extent.xMinimum() + 10.5 * res, extent.yMaximum() - 20.5 * res)) == \
        (True, {"Band 1": "null (no data)"})
    assert layer.identify(SkrPoint(0, 0)) == (True, {"Band 1": "out of extent"})
    assert SkrRasterLayer().identify(SkrPoint(x, y)) == (False, {})


def test_constructors_static_helpers_and_deprecated_members(app, tmp_path):
    assert not SkrRasterLayer().isValid()
    by_provider = SkrRasterLayer(0, "served", ELEV, "gdal")
    assert by_provider.isValid() and by_provider.name() == "served" and by_provider.providerType() == "gdal"
    assert not SkrRasterLayer(0).isValid()
    with pytest.raises(TypeError):
        SkrRasterLayer(ELEV, "elev", True, "extra")

    assert "*.tif" in SkrRasterLayer.buildSupportedRasterFileFilter("")
    assert SkrRasterLayer.isValidRasterFileName(ELEV) is True
    broken = tmp_path / "broken.tif"
    broken.write_text("not a raster")
    valid, message = SkrRasterLayer.isValidRasterFileName(str(broken), "")
    assert not valid and message
    assert SkrRasterLayer.lastModified(ELEV).toSecsSinceEpoch() == int(os.path.getmtime(ELEV))
    SkrRasterLayer.registerGdalDrivers()

    layer = SkrRasterLayer(ELEV, "elev")
    for method, answer in (("providerKey", "gdal"), ("usesProvider", True)):
        with pytest.warns(DeprecationWarning):
            assert getattr(layer, method)() == answer
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(DeprecationWarning):
                getattr(layer, method)()
    assert "gdal" in layer.metadata()
    layer.setDataProvider("no such provider", [], [], "", "")
    assert not layer.isValid() and layer.lastErrorTitle() == "Provider not available"
    layer.setDataProvider("gdal", [], [], "", "")     # the layer's own source again
    assert layer.isValid() and layer.width() == 95


def test_pixmaps_and_progress(app):
    layer = SkrRasterLayer(ELEV, "elev")
    layer.setDrawingStyle(SkrRasterLayer.SingleBandGray)
    assert not layer.legendAsPixmap().isNull()
    assert layer.paletteAsPixmap().isNull()          # band 1 has no colour table
    pixmap = QPixmap(60, 60)
    pixmap.fill(Qt.red)
    layer.thumbnailAsPixmap(pixmap)                  # drawn in place
    colours = {pixmap.toImage().pixelColor(x, y).name() for x in range(0, 60, 6) for y in range(0, 60, 6)}
    assert "#ff0000" not in colours and len(colours) > 3
    layer.thumbnailAsPixmap(None)

    progress, drawing, status = [], [], []
    layer.progressUpdate.connect(progress.append)
    layer.drawingProgress.connect(lambda done, total: drawing.append((done, total)))
    layer.statusChanged.connect(status.append)
    layer.showProgress(42)
    layer.updateProgress(3, 9)
    layer.showStatusMessage("half way")
    assert (progress, drawing, status) == ([42], [(3, 9)], ["half way"])


class Halve(SkrContrastEnhancementFunction):
    """Every value drawn as mid grey."""

    def enhance(self, value):
        return 128


def test_contrast_function_stays_with_its_python_object(app, cpp):
    layer = SkrRasterLayer(ELEV, "elev")
    layer.setDrawingStyle(SkrRasterLayer.SingleBandGray)
    function = Halve(SkrContrastEnhancement.SKR_Int16, 0.0, 1000.0)
    watch = weakref.ref(function)
    layer.setContrastEnhancementFunction(function)
    assert sip.ispyowned(function)            # not taken over
    del function
    gc.collect()
    assert watch() is not None                # kept alive with the layer
    assert layer.contrastEnhancementAlgorithm() == SkrContrastEnhancement.UserDefinedEnhancement
    image = QImage(95, 90, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.red)
    extent = layer.extent()
    assert cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage), extent.xMinimum(),
                                   extent.yMinimum(), extent.xMaximum(), extent.yMaximum()) == 1
    assert image.pixelColor(47, 45) == QColor(128, 128, 128)
    layer.setContrastEnhancementFunction(None)
    assert layer.contrastEnhancementAlgorithm() == SkrContrastEnhancement.NoEnhancement


class StyledRaster(SkrRasterLayer):
    """A raster layer whose drawing and style handling are written in Python."""

    def __init__(self, *args):
        super().__init__(*args)
        self.calls = []

    def draw(self, context):
        self.calls.append("draw")
        context.painter().fillRect(0, 0, 10, 10, QColor("blue"))
        return True

    def styleURI(self):
        return "memory:styled"

    def loadNamedStyle(self, uri):
        self.calls.append(uri)
        return "loaded " + uri, True

    def lastError(self):
        return "python error text"


def test_python_subclass_reimplementations_called_by_the_library(app, cpp, capfd):
    layer = StyledRaster(ELEV, "elev")
    image = QImage(20, 20, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    assert cpp.skrTestDrawMapLayer(cpp_address(layer, SkrMapLayer), cpp_address(image, QImage), 0.0, 0.0, 1.0, 1.0) == 1
    assert image.pixelColor(5, 5) == QColor("blue") and image.pixelColor(15, 15) == QColor("white")
    # the library's loadDefaultStyle asks the Python styleURI and loadNamedStyle
    assert layer.loadDefaultStyle() == ("loaded memory:styled", True)
    assert layer.calls == ["draw", "memory:styled"]
    assert layer.lastError() == "python error text"
    assert SkrRasterLayer.lastError(layer) == ""          # the layer's own text

    class WrongStyle(SkrRasterLayer):
        def loadNamedStyle(self, uri):
            return "not a pair"

    wrong = WrongStyle(ELEV, "elev")
    assert wrong.loadDefaultStyle() == ("", False)
    assert "loadNamedStyle" in capfd.readouterr().err


# ---------------------------------------------------------------------------------------
# The alpha band of RGBA rasters is their transparency
# ---------------------------------------------------------------------------------------

BACKGROUND = (0, 0, 255)


def _quadrants(width, height):
    """Band values of a raster in four blocks: transparent black, transparent yellow, opaque
    red and half-transparent green (RGB, then alpha)."""
    import numpy
    rgb = numpy.zeros((3, height, width), numpy.uint8)
    alpha = numpy.zeros((height, width), numpy.uint8)
    w2, h2 = width // 2, height // 2
    rgb[:, :h2, w2:] = numpy.array([255, 255, 0])[:, None, None]      # transparent, coloured
    rgb[:, h2:, :w2] = numpy.array([200, 30, 30])[:, None, None]
    alpha[h2:, :w2] = 255
    rgb[:, h2:, w2:] = numpy.array([30, 200, 30])[:, None, None]
    alpha[h2:, w2:] = 128
    return rgb, alpha


def _rgba_geotiff(path, width=64, height=64):
    from osgeo import gdal, osr
    rgb, alpha = _quadrants(width, height)
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, 4, gdal.GDT_Byte, ["PHOTOMETRIC=RGB", "ALPHA=YES"])
    ds.SetGeoTransform([1000000, 2000, 0, 6000000, 0, -2000])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    ds.SetProjection(srs.ExportToWkt())
    for b in range(3):
        ds.GetRasterBand(b + 1).WriteArray(rgb[b])
    ds.GetRasterBand(4).WriteArray(alpha)
    ds = None
    return path


def _mbtiles(path, tmp_path):
    from osgeo import gdal
    source = _rgba_geotiff(str(tmp_path / "for_mbtiles.tif"))
    assert gdal.Translate(path, source, format="MBTILES") is not None
    return path


def _grey_alpha_geotiff(path, width=64, height=64):
    from osgeo import gdal, osr
    rgb, alpha = _quadrants(width, height)
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, 2, gdal.GDT_Byte, ["PHOTOMETRIC=MINISBLACK", "ALPHA=YES"])
    ds.SetGeoTransform([0, 1, 0, height, 0, -1])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(rgb[1])
    ds.GetRasterBand(2).WriteArray(alpha)
    ds = None
    return path


def _expected_and_drawn(layer, path):
    """The colours GDAL's reading of \a path gives over the background (alpha composited),
    and those the layer drew over it, both as arrays of rows of RGB; and a mask of the pixels
    whose 3 x 3 neighbourhood GDAL reads alike (where resampling cannot blur)."""
    import numpy
    from osgeo import gdal
    ds = gdal.Open(path)
    bands = ds.ReadAsArray().astype(numpy.float64)
    width, height = ds.RasterXSize, ds.RasterYSize
    colour = bands[:-1] if bands.shape[0] == 4 else numpy.repeat(bands[:1], 3, axis=0)
    alpha = bands[-1] / 255.0
    background = numpy.array(BACKGROUND, numpy.float64)[:, None, None]
    expected = numpy.rint(colour * alpha + background * (1 - alpha)).transpose(1, 2, 0)

    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([layer], False)
    try:
        renderer = SkrMapRenderer()
        renderer.setOutputSize(QSize(width, height), 96)
        renderer.setExtent(layer.extent())
        renderer.setLayerSet([layer.id()])
        image = QImage(width, height, QImage.Format_ARGB32)
        image.fill(QColor(*BACKGROUND))
        painter = QPainter(image)
        renderer.render(painter)
        painter.end()
    finally:
        registry.removeMapLayers([layer.id()])
    bits = image.constBits()
    bits.setsize(image.byteCount())
    drawn = numpy.frombuffer(bits, numpy.uint8).reshape(height, width, 4)[:, :, [2, 1, 0]].astype(numpy.float64)

    alike = numpy.ones((height, width), bool)
    whole = numpy.concatenate([bands, expected.transpose(2, 0, 1)])
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            shifted = numpy.roll(numpy.roll(whole, dy, axis=1), dx, axis=2)
            alike &= (shifted == whole).all(axis=0)
    alike[[0, -1], :] = False
    alike[:, [0, -1]] = False
    return expected, drawn, alike, alpha


@pytest.mark.parametrize("make, transparency, colour_band_count", [
    (lambda tmp: _rgba_geotiff(str(tmp / "rgba.tif")), "Band 4", 3),
    (lambda tmp: _mbtiles(str(tmp / "rgba.mbtiles"), tmp), "Band 4", 3),
    (lambda tmp: _grey_alpha_geotiff(str(tmp / "grey_alpha.tif")), "Band 2", 1),
], ids=["rgba_geotiff", "mbtiles", "grey_alpha_geotiff"])
def test_alpha_band_is_the_transparency(app, tmp_path, make, transparency, colour_band_count):
    import numpy
    path = make(tmp_path)
    layer = SkrRasterLayer(path, "alpha")
    assert layer.isValid()
    assert layer.transparentBandName() == transparency
    if colour_band_count == 3:
        assert layer.drawingStyle() == SkrRasterLayer.MultiBandColor
        assert (layer.redBandName(), layer.greenBandName(), layer.blueBandName()) == ("Band 1", "Band 2", "Band 3")
    else:
        # a grey band with its alpha band: the grey band drawn, the alpha band its transparency
        assert layer.drawingStyle() == SkrRasterLayer.SingleBandGray
        assert layer.grayBandName() == "Band 1"

    expected, drawn, alike, alpha = _expected_and_drawn(layer, path)
    transparent = alike & (alpha == 0)
    opaque = alike & (alpha == 1)
    partly = alike & (alpha > 0) & (alpha < 1)
    assert transparent.sum() > 100 and opaque.sum() > 100 and partly.sum() > 100
    # where alpha is 0 the background shows, whatever colour the pixels carry
    assert (drawn[transparent] == numpy.array(BACKGROUND)).all()
    assert (drawn[opaque] == expected[opaque]).all()
    assert numpy.abs(drawn[partly] - expected[partly]).max() <= 2


def test_stored_transparency_band_choices(app, tmp_path):
    path = _rgba_geotiff(str(tmp_path / "rgba.tif"))

    def reread(properties):
        layer = SkrRasterLayer(path, "rgba")
        doc = QDomDocument()
        assert doc.setContent("<maplayer>%s</maplayer>" % properties)
        ok, error = layer.readSymbology(doc.documentElement())
        assert ok, error
        return layer.transparentBandName()

    old = "<rasterproperties><mDrawingStyle>MultiBandColor</mDrawingStyle>%s</rasterproperties>"
    # written before a band read as alpha was the transparency band by default: named none
    # (or nothing at all), the alpha band is taken as a layer without a style takes it
    assert reread(old % "<mTransparencyBandName>Not Set</mTransparencyBandName>") == "Band 4"
    assert reread(old % "") == "Band 4"
    # a band the project names stays its transparency band
    assert reread(old % "<mTransparencyBandName>Band 2</mTransparencyBandName>") == "Band 2"

    # the user's own "Not Set" (and any band) reads back as chosen
    for chosen in ("Not Set", "Band 1", "Band 4"):
        layer = SkrRasterLayer(path, "rgba")
        layer.setTransparentBandName(chosen)
        doc = QDomDocument()
        root = doc.createElement("maplayer")
        doc.appendChild(root)
        ok, error = layer.writeSymbology(root, doc)
        assert ok, error
        again = SkrRasterLayer(path, "rgba")
        ok, error = again.readSymbology(root)
        assert ok, error
        assert again.transparentBandName() == chosen

    # a raster without an alpha band keeps none
    assert SkrRasterLayer(ELEV, "elev").transparentBandName() == "Not Set"


def test_gdal_open_syntaxes_of_the_users_own_code(app, tmp_path, monkeypatch):
    """GDAL's open syntaxes as gdalinfo takes them: a file given relative is the working
    folder's, and the "://" of an HDF5 data set's path is a path inside the file."""
    nc = str(tmp_path / "grid.nc")
    subprocess.run(["gdal_translate", "-q", "-of", "netCDF", "-co", "FORMAT=NC4", ELEV, nc], check=True)
    monkeypatch.chdir(tmp_path)
    for source in ('NETCDF:"grid.nc":Band1', "NETCDF:grid.nc:Band1", 'HDF5:"grid.nc"://Band1',
                   "HDF5:grid.nc://Band1", 'HDF5:"%s"://Band1' % nc):
        layer = SkrRasterLayer(source, "grid")
        assert layer.isValid(), (source, layer.lastError())
        assert (layer.width(), layer.height()) == (95, 90), source
