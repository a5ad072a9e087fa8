"""Layer kinds written in Python: plugin layers, their types and the plugin layer registry."""

import gc

import pytest
from PyQt5.QtCore import QFileInfo, QSize
from PyQt5.QtGui import QColor, QImage, QPainter

from skerry.core import (SkrMapLayerRegistry, SkrMapRenderer, SkrPluginLayer, SkrPluginLayerRegistry,
                         SkrPluginLayerType, SkrPoint, SkrProject, SkrRectangle)

TYPE_NAME = "pytest-squares"


class SquareLayer(SkrPluginLayer):
    """Fills a square of map space with its colour; the colour is kept in the project."""

    def __init__(self, name="squares"):
        super().__init__(TYPE_NAME, name)
        self.colour = "#00a000"
        self.setExtent(SkrRectangle(0, 0, 10, 10))
        self.setValid(True)

    def draw(self, context):
        mtp = context.mapToPixel()
        corner1 = mtp.transform(SkrPoint(2, 8))
        corner2 = mtp.transform(SkrPoint(8, 2))
        context.painter().fillRect(int(corner1.x()), int(corner1.y()), int(corner2.x() - corner1.x()),
                                   int(corner2.y() - corner1.y()), QColor(self.colour))
        return True

    def readXml(self, node):
        self.colour = node.toElement().attribute("colour", "#000000")
        return True

    def writeXml(self, node, doc):
        node.toElement().setAttribute("colour", self.colour)
        return True

    def readSymbology(self, node):
        return True, ""

    def writeSymbology(self, node, doc):
        return True, ""

    def copySymbologySettings(self, other):
        return False

    def hasCompatibleSymbology(self, other):
        return False


class SquareLayerType(SkrPluginLayerType):
    def __init__(self):
        super().__init__(TYPE_NAME)
        self.shown = []

    def createLayer(self):
        return SquareLayer("created by the type")

    def showLayerProperties(self, layer):
        self.shown.append(layer)
        return True


@pytest.fixture
def square_type():
    registry = SkrPluginLayerRegistry.instance()
    layer_type = SquareLayerType()
    assert registry.addPluginLayerType(layer_type)
    yield layer_type
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    registry.removePluginLayerType(TYPE_NAME)


def test_registry_keeps_python_types(square_type):
    registry = SkrPluginLayerRegistry.instance()
    assert registry is SkrPluginLayerRegistry.instance()
    with pytest.raises(TypeError):
        SkrPluginLayerRegistry()
    assert registry.addPluginLayerType(SquareLayerType()) is False  # the name is taken
    assert registry.addPluginLayerType(None) is False
    type_id = id(square_type)
    del square_type
    gc.collect()
    kept = registry.pluginLayerType(TYPE_NAME)
    assert id(kept) == type_id and type(kept) is SquareLayerType
    assert TYPE_NAME in registry.pluginLayerTypes()
    assert registry.pluginLayerType("no such type") is None


def test_library_creates_draws_and_reopens_python_layers(square_type, tmp_path):
    # Created by the library through the Python type: the layer lives with its Python class.
    layer = SkrPluginLayerRegistry.instance().createLayer(TYPE_NAME)
    assert type(layer) is SquareLayer and layer.pluginLayerType() == TYPE_NAME
    layer.colour = "#ff0000"
    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([layer])
    layer_id = layer.id()
    del layer

    project = SkrProject.instance()
    path = str(tmp_path / "squares.skr")
    assert project.write(QFileInfo(path)), project.error()
    registry.removeAllMapLayers()
    assert project.read(QFileInfo(path)), project.error()

    reopened = registry.mapLayer(layer_id)
    assert type(reopened) is SquareLayer and reopened.colour == "#ff0000"
    assert reopened.name() == "created by the type"

    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(100, 100), 96)
    renderer.setExtent(SkrRectangle(0, 0, 10, 10))
    renderer.setLayerSet([layer_id])
    image = QImage(100, 100, QImage.Format_ARGB32_Premultiplied)
    image.fill(QColor("white"))
    painter = QPainter(image)
    renderer.render(painter)
    painter.end()
    assert image.pixelColor(50, 50) == QColor("#ff0000")
    assert image.pixelColor(5, 5) == QColor("white")

    assert square_type.showLayerProperties(reopened) is True
    assert square_type.shown == [reopened]


def test_failing_python_types_give_the_library_nothing(capfd):
    class Raising(SkrPluginLayerType):
        def createLayer(self):
            raise ValueError("no layer today")

    class WrongType(SkrPluginLayerType):
        def createLayer(self):
            return 42

    registry = SkrPluginLayerRegistry.instance()
    for cls, name, message in ((Raising, "pytest-raising", "no layer today"), (WrongType, "pytest-wrong", "int")):
        assert registry.addPluginLayerType(cls(name))
        try:
            assert registry.createLayer(name) is None
            assert message in capfd.readouterr().err
        finally:
            registry.removePluginLayerType(name)

    # Without a reimplementation the library's own answers come back.
    plain = SkrPluginLayerType("pytest-plain")
    assert plain.name() == "pytest-plain" and plain.createLayer() is None
    assert SkrPluginLayerType.createLayer(plain) is None
    assert plain.showLayerProperties(None) is False
    assert SkrPluginLayerType(plain).name() == "pytest-plain"


def test_plugin_layer_class_rules(capfd):
    with pytest.raises(TypeError):
        SkrPluginLayer("x")

    class Minimal(SkrPluginLayer):
        pass

    layer = Minimal("kind")
    assert layer.pluginLayerType() == "kind" and layer.name() == ""
    assert layer.type() == SkrPluginLayer.PluginLayer
    for bad in (lambda: layer.setExtent(None), lambda: layer.readXml(None)):
        with pytest.raises(TypeError):
            bad()
    layer.setExtent(SkrRectangle(1, 2, 3, 4))
    assert layer.extent().xMaximum() == 3
    # The library's first call of a missing symbology method reports it, later ones do not.
    for _ in range(2):
        assert layer.hasCompatibleSymbology(layer) is False
    assert capfd.readouterr().err.count("hasCompatibleSymbology() is abstract") == 1


def test_layers_the_library_cannot_own_are_refused(square_type, capfd):
    # A type handing out a layer the map layer registry keeps already: the library would
    # delete it twice, so it gets nothing and the error is printed.
    registry = SkrMapLayerRegistry.instance()
    kept = SquareLayer("kept")
    registry.addMapLayers([kept])

    class Borrowing(SkrPluginLayerType):
        def createLayer(self):
            return kept

    assert SkrPluginLayerRegistry.instance().addPluginLayerType(Borrowing("pytest-borrowing"))
    try:
        assert SkrPluginLayerRegistry.instance().createLayer("pytest-borrowing") is None
        assert "kept elsewhere" in capfd.readouterr().err
        assert registry.mapLayer(kept.id()) is kept and kept.name() == "kept"
    finally:
        SkrPluginLayerRegistry.instance().removePluginLayerType("pytest-borrowing")
