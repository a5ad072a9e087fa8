"""Vector overlays written in Python, drawn by the layer, and their overlay objects."""

import gc

import pytest
from PyQt5.QtCore import QPointF, QSize, Qt
from PyQt5.QtGui import QColor, QImage, QPainter
from PyQt5.QtWidgets import QApplication

from skerry.core import (SkrFeature, SkrGeometry, SkrMapLayerRegistry, SkrMapRenderer, SkrOverlayObject,
                         SkrPoint, SkrRectangle, SkrVectorLayer, SkrVectorOverlay)


@pytest.fixture(scope="module")
def app():
    return QApplication.instance() or QApplication(["skerry-tests"])


class Crosses(SkrVectorOverlay):
    """Draws a red square at each point of its layer."""

    def __init__(self, layer, name="crosses"):
        super().__init__(layer)
        self.layer = layer
        self.name = name
        self.created = 0

    def typeName(self):
        return self.name

    def createOverlayObjects(self, context):
        self.created += 1
        self.kept_context = context  # a copy: safe to keep
        self.layer.select([], context.extent(), True)
        self.points = [f.geometry().asPoint() for f in self.layer]

    def drawOverlayObjects(self, context):
        painter = context.painter()
        painter.setBrush(QColor(Qt.red))
        painter.setPen(Qt.NoPen)
        for point in self.points:
            device = context.mapToPixel().transform(point)
            painter.drawRect(int(device.x()) - 3, int(device.y()) - 3, 6, 6)

    def readXML(self, node):
        return True

    def writeXML(self, node, doc):
        return True


def points_layer():
    layer = SkrVectorLayer("Point?field=a:integer", "points", "memory")
    features = []
    for x, y in ((2, 2), (8, 8)):
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    layer.updateExtents()
    return layer


def red_pixels(image):
    red = QColor(Qt.red).rgb()
    return {(x, y) for x in range(image.width()) for y in range(image.height()) if image.pixel(x, y) == red}


def test_overlays_drawn_by_the_layer_and_owned_by_it(app):
    layer = points_layer()
    overlay = Crosses(layer)
    layer.addOverlay(overlay)
    assert layer.vectorOverlays() == [overlay] and layer.findOverlayByType("crosses") is overlay
    del overlay
    gc.collect()
    overlay = layer.findOverlayByType("crosses")
    assert isinstance(overlay, Crosses)  # the layer keeps the Python object alive

    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([layer])
    try:
        renderer = SkrMapRenderer()
        renderer.setOutputSize(QSize(100, 100), 96)
        renderer.setLayerSet([layer.id()])
        renderer.setExtent(SkrRectangle(0, 0, 10, 10))

        def draw():
            image = QImage(100, 100, QImage.Format_ARGB32)
            image.fill(Qt.white)
            painter = QPainter(image)
            renderer.render(painter)
            painter.end()
            return red_pixels(image)

        assert draw() == set() and overlay.created == 0  # not drawn until displayed
        overlay.setDisplayFlag(True)
        red = draw()
        assert overlay.created == 1 and red
        assert any(abs(x - 20) <= 3 and abs(y - 80) <= 3 for x, y in red)
        assert any(abs(x - 80) <= 3 and abs(y - 20) <= 3 for x, y in red)
        assert overlay.kept_context.extent().width() > 0

        replacement = Crosses(layer)
        layer.addOverlay(replacement)  # same type name: replaces (and deletes) the first
        assert layer.vectorOverlays() == [replacement]
        with pytest.raises(RuntimeError):
            overlay.displayFlag()  # the library deleted it
        layer.removeOverlay("crosses")
        assert layer.vectorOverlays() == [] and layer.findOverlayByType("crosses") is None
    finally:
        registry.removeMapLayers([layer.id()])


def test_missing_reimplementations_are_reported_not_raised(app, capfd):
    class Partial(SkrVectorOverlay):
        def createOverlayObjects(self, context):
            pass

    with pytest.raises(TypeError):
        SkrVectorOverlay(None)
    partial = Partial(None)
    assert partial.typeName() == ""
    assert partial.typeName() == ""
    assert capfd.readouterr().err.count("typeName") == 1
    with pytest.raises(TypeError):
        SkrVectorOverlay.typeName(partial)
    assert partial.overlayObjects() == {}
    layer = points_layer()
    layer.addOverlay(partial)  # found by its empty type name
    assert layer.findOverlayByType("") is partial


def test_overlay_objects():
    empty = SkrOverlayObject()
    assert (empty.width(), empty.height(), empty.rotation(), empty.geometry()) == (0, 0, 0.0, None)
    assert empty.positions() == [] and empty.position() == SkrPoint(0, 0)
    geometry = SkrGeometry.fromRect(SkrRectangle(0, 0, 4, 2))
    obj = SkrOverlayObject(10, 20, 45, geometry)
    del geometry
    gc.collect()
    assert obj.geometry().boundingBox() == SkrRectangle(0, 0, 4, 2)  # the object kept its own copy
    assert obj.position() == SkrPoint(2, 1)
    obj.addPosition(SkrPoint(5, 5))
    obj.addPosition(SkrPoint(6, 6))
    positions = obj.positions()
    positions[0].setX(99)
    assert obj.positions() == [SkrPoint(5, 5), SkrPoint(6, 6)] and obj.position() == SkrPoint(5, 5)
    copy = SkrOverlayObject(obj)
    copy.setWidth(1)
    copy.setGeometry(None)
    assert obj.width() == 10 and obj.geometry() is not None and copy.geometry() is None
    with pytest.raises(TypeError):
        SkrOverlayObject("wide")
    with pytest.raises(TypeError):
        obj.addPosition(None)
