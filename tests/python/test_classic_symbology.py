"""The classic symbology from Python: renderers and symbols drawn by a layer, Python renderers and
symbols called by the library, the marker catalogue and the style names."""

import ctypes
import gc
import os
import shutil
import weakref

import pytest
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QBrush, QColor, QGuiApplication, QImage, QPainter, QPen

from skerry.core import (Skerry, SkrContinuousColorRenderer, SkrGraduatedSymbolRenderer, SkrMapToPixel,
                         SkrMarkerCatalogue, SkrRectangle, SkrRenderContext, SkrRenderer, SkrSingleSymbolRenderer,
                         SkrSymbol, SkrSymbologyUtils, SkrUniqueValueRenderer, SkrVectorLayer)

from conftest import cpp_address

SIZE = 200
# the Luxembourg cantons' extent, a little grown; its centre lies in the canton of Mersch
EXTENT = (5.7, 49.42, 6.56, 50.2)


@pytest.fixture
def lux(tmp_path):
    source = os.environ.get("SKERRY_TEST_DATA")
    if not source:
        pytest.fail("SKERRY_TEST_DATA is not set (run the tests through CTest)")
    for ext in ("shp", "shx", "dbf", "prj"):
        shutil.copy(os.path.join(source, "lux." + ext), tmp_path)
    layer = SkrVectorLayer(str(tmp_path / "lux.shp"), "lux", "ogr", False)
    assert layer.geometryType() == Skerry.Polygon
    return layer


def draw(layer):
    """The layer drawn by itself into a SIZE x SIZE image; the centre pixel's colour."""
    image = QImage(SIZE, SIZE, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    painter = QPainter(image)
    ctx = SkrRenderContext()
    ctx.setPainter(painter)
    ctx.setScaleFactor(96 / 25.4)
    xmin, ymin, xmax, ymax = EXTENT
    ctx.setExtent(SkrRectangle(xmin, ymin, xmax, ymax))
    ctx.setMapToPixel(SkrMapToPixel(max(xmax - xmin, ymax - ymin) / SIZE, ymax, ymin, xmin))
    drawn = layer.draw(ctx)
    painter.end()
    return drawn, image.pixelColor(SIZE // 2, SIZE // 2)


def fill_symbol(color, lower="", upper="", label=""):
    s = SkrSymbol(Skerry.Polygon, lower, upper, label)
    s.setFillColor(color)
    s.setLineStyle(Qt.NoPen)
    return s


def test_a_renderer_built_in_python_draws(lux):
    renderer = SkrSingleSymbolRenderer(Skerry.Polygon)
    renderer.addSymbol(fill_symbol(QColor(255, 0, 0)))
    lux.setRenderer(renderer)
    del renderer
    gc.collect()
    # the layer draws its new symbology until told otherwise
    assert lux.isUsingRendererV2()
    lux.setUsingRendererV2(False)
    assert draw(lux) == (True, QColor(255, 0, 0))
    # the layer hands its renderer back as its own class
    assert type(lux.renderer()) is SkrSingleSymbolRenderer
    assert lux.renderer().symbol().fillColor() == QColor(255, 0, 0)

    # unique values by name: the symbols passed in belong to the renderer
    unique = SkrUniqueValueRenderer(Skerry.Polygon)
    unique.setClassificationField(lux.fieldNameIndex("NAME_1"))
    unique.insertValue("Luxembourg", fill_symbol(QColor(0, 0, 255), "Luxembourg"))
    unique.insertValue("Diekirch", fill_symbol(QColor(0, 255, 0), "Diekirch"))
    gc.collect()
    values = unique.symbolMap()
    assert sorted(values) == ["Diekirch", "Luxembourg"]
    assert values["Luxembourg"].fillColor() == QColor(0, 0, 255)
    lux.setRenderer(unique)
    assert draw(lux) == (True, QColor(0, 0, 255))

    # a copy arrives as its own class and belongs to Python
    graduated = SkrGraduatedSymbolRenderer(Skerry.Polygon)
    assert graduated.mode() == SkrGraduatedSymbolRenderer.EqualInterval
    graduated.addSymbol(fill_symbol(QColor(0, 128, 0), "0", "500"))
    copy = graduated.clone()
    assert type(copy) is SkrGraduatedSymbolRenderer
    assert [s.upperValue() for s in copy.symbols()] == ["500"]
    del graduated
    gc.collect()
    assert copy.symbols()[0].fillColor() == QColor(0, 128, 0)

    continuous = SkrContinuousColorRenderer(Skerry.Polygon)
    assert continuous.minimumSymbol() is None
    continuous.setMinimumSymbol(fill_symbol(QColor(0, 0, 0), "0"))
    continuous.setMaximumSymbol(None)
    assert continuous.minimumSymbol().lowerValue() == "0"
    assert continuous.name() == "Continuous Color"


class BlueRenderer(SkrRenderer):
    """Fills every feature blue; counts the library's calls."""

    def __init__(self):
        super().__init__()
        self.calls = 0

    def renderFeature(self, context, feature, image, selected, opacity):
        self.calls += 1
        painter = context.painter()
        painter.setPen(Qt.NoPen)
        painter.setBrush(QBrush(QColor(0, 0, 255)))

    def readXML(self, node, layer):
        return 1

    def writeXML(self, node, document, layer):
        return True

    def needsAttributes(self):
        return False

    def classificationAttributes(self):
        return []

    def name(self):
        return "blue"

    def symbols(self):
        return []

    def clone(self):
        return BlueRenderer()


def test_the_layer_draws_through_a_python_renderer(lux, capfd):
    renderer = BlueRenderer()
    lux.setRenderer(renderer)
    lux.setUsingRendererV2(False)
    assert draw(lux) == (True, QColor(0, 0, 255))
    assert renderer.calls == 12

    # a reimplementation that fails is reported and the drawing goes on
    class Failing(BlueRenderer):
        def renderFeature(self, context, feature, image, selected, opacity):
            raise RuntimeError("no drawing today")

    lux.setRenderer(Failing())
    drawn, _ = draw(lux)
    assert drawn
    assert "no drawing today" in capfd.readouterr().err

    with pytest.raises(TypeError):
        SkrRenderer()


def test_python_symbols_are_asked_by_the_library():
    class RedOutline(SkrSymbol):
        def pen(self):
            return QPen(QColor(255, 0, 0), 2)

    s = RedOutline(Skerry.Line)
    image = s.getLineSymbolAsImage()
    assert image.pixelColor(7, 7) == QColor(255, 0, 0)

    # pen() and brush() hand out copies
    plain = SkrSymbol(Skerry.Polygon, "1", "2", "label")
    assert (plain.lowerValue(), plain.upperValue(), plain.label()) == ("1", "2", "label")
    brush = plain.brush()
    brush.setColor(QColor(1, 2, 3))
    assert plain.fillColor() != QColor(1, 2, 3)
    plain.setBrush(brush)
    assert plain.fillColor() == QColor(1, 2, 3)
    assert SkrSymbol(QColor(9, 9, 9)).color() == QColor(9, 9, 9)
    assert SkrSymbol().type() == Skerry.UnknownGeometry


def test_marker_catalogue_and_style_names():
    catalogue = SkrMarkerCatalogue.instance()
    assert SkrMarkerCatalogue.instance() is catalogue
    names = catalogue.list()
    assert "hard:circle" in names and "hard:star" in names
    image = catalogue.imageMarker("hard:circle", 18, QPen(Qt.NoPen), QBrush(QColor(255, 0, 0)), 1)
    assert image.width() >= 18
    assert image.pixelColor(image.width() // 2, image.height() // 2) == QColor(255, 0, 0)
    assert not catalogue.pictureMarker("hard:star", 10, QPen(), QBrush(), 1.0).isNull()
    assert SkrMarkerCatalogue.svgMarker(None, "svg:/no/such.svg", 10) is None

    refreshed = []
    catalogue.markersRefreshed.connect(lambda: refreshed.append(True))
    catalogue.refreshList()
    assert refreshed == [True]
    with pytest.raises(TypeError):
        SkrMarkerCatalogue()

    assert SkrSymbologyUtils.char2BrushStyle("Dense4Pattern") == Qt.Dense4Pattern
    assert SkrSymbologyUtils.brushStyle2Char(Qt.DiagCrossPattern) == "DiagCrossPattern"
    assert SkrSymbologyUtils.brushStyle2Char(Qt.LinearGradientPattern) is None
    assert SkrSymbologyUtils.qString2PenStyle("DashDotLine") == Qt.DashDotLine
    if QGuiApplication.instance() is None:
        # a pixmap needs a GUI application: without one the call is refused, the process goes on
        with pytest.raises(RuntimeError):
            SkrSymbologyUtils.char2PatternPixmap("TexturePattern")
    else:
        assert not SkrSymbologyUtils.char2PatternPixmap("TexturePattern").isNull()


class TrackedBlue(BlueRenderer):
    """A Python renderer whose clones are watched through weak references only."""
    clones = []

    def clone(self):
        copy = TrackedBlue()
        TrackedBlue.clones.append(weakref.ref(copy))
        return copy


class SelfCloningBlue(BlueRenderer):
    def clone(self):
        return self


def test_clones_the_library_keeps_outlive_their_python_references(cpp, capfd):
    original = TrackedBlue()
    address = cpp.skrTestCloneClassicRenderer(cpp_address(original, SkrRenderer))
    del original
    gc.collect()
    [clone] = TrackedBlue.clones
    assert address and clone() is not None
    name = ctypes.create_string_buffer(32)
    cpp.skrTestClassicRendererName(address, name, 32)     # the Python method, through the library
    assert name.value == b"blue"
    cpp.skrTestDeleteClassicRenderer(address)
    gc.collect()
    assert clone() is None                 # deleted by the library, Python half and all

    # A clone the library could not own (the renderer itself) is refused and reported.
    renderer = SelfCloningBlue()
    assert not cpp.skrTestCloneClassicRenderer(cpp_address(renderer, SkrRenderer))
    assert "must not be the object itself" in capfd.readouterr().err
    assert renderer.name() == "blue"
