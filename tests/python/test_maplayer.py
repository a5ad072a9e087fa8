"""Map layers and the layer registry: layers written in Python, ownership, signals, properties, styles."""

import gc
import os
import shutil
import warnings

import pytest
from PyQt5.QtCore import QObject
from PyQt5.QtGui import QImage
from PyQt5.QtXml import QDomDocument

from skerry.core import (SkrCoordinateReferenceSystem, SkrMapLayer, SkrMapLayerRegistry, SkrRectangle,
                         SkrRenderContext, SkrVectorLayer)


class PyLayer(SkrMapLayer):
    """A valid layer kind written in Python; records what the library asks of it."""

    def __init__(self, name="py", source="src"):
        super().__init__(SkrMapLayer.VectorLayer, name, source)
        self.setValid(True)
        self.calls = []

    def copySymbologySettings(self, other):
        return True

    def hasCompatibleSymbology(self, other):
        return isinstance(other, PyLayer)

    def readSymbology(self, node):
        self.calls.append(("readSymbology", node.firstChildElement("pysymbology").attribute("colour")))
        return True, ""

    def writeSymbology(self, node, doc):
        element = doc.createElement("pysymbology")
        element.setAttribute("colour", "teal")
        node.appendChild(element)
        return True, ""

    def draw(self, context):
        self.calls.append(("draw", context.rendererScale()))
        # The base implementation, reached through the class, does not come back here.
        return SkrMapLayer.draw(self, context)


@pytest.fixture
def registry():
    reg = SkrMapLayerRegistry.instance()
    yield reg
    reg.removeAllMapLayers()


def vector_layer(testdata, name="nc"):
    layer = SkrVectorLayer(os.path.join(testdata, "nc.shp"), name, "ogr")
    assert layer.isValid()
    return layer


def test_abstract_base_and_layer_types(testdata):
    with pytest.raises(TypeError):
        SkrMapLayer()
    assert (SkrMapLayer.VectorLayer, SkrMapLayer.RasterLayer, SkrMapLayer.PluginLayer) == (0, 1, 2)

    class Bare(SkrMapLayer):
        pass

    bare = Bare()
    assert bare.type() == SkrMapLayer.VectorLayer and bare.name() == "" and bare.source() == ""
    assert Bare(SkrMapLayer.RasterLayer, "r", "s").type() == SkrMapLayer.RasterLayer
    assert type(vector_layer(testdata).type()) is SkrMapLayer.LayerType

    # A pure method called through the class raises; the library's call of a missing
    # reimplementation prints the report once and gets false.
    with pytest.raises(TypeError, match="abstract"):
        SkrMapLayer.hasCompatibleSymbology(bare, bare)
    assert bare.hasCompatibleSymbology(bare) is False


def test_pure_symbology_missing_in_python_reports_once(tmp_path, capfd):
    class NoSymbology(SkrMapLayer):
        pass

    style = tmp_path / "style.sml"
    style.write_text('<skerry version="1.0"><pysymbology colour="red"/></skerry>')
    layer = NoSymbology()
    message, ok = layer.loadNamedStyle(str(style))  # the library calls readSymbology
    assert ok is False and isinstance(message, str)
    assert "readSymbology() is abstract" in capfd.readouterr().err
    assert layer.loadNamedStyle(str(style))[1] is False
    assert "abstract" not in capfd.readouterr().err


def test_style_tuples_reach_and_come_from_python(tmp_path):
    layer = PyLayer()
    path = str(tmp_path / "saved.sml")
    message, ok = layer.saveNamedStyle(path)
    assert ok is True and os.path.exists(path)
    assert 'colour="teal"' in open(path).read()

    message, ok = layer.loadNamedStyle(path)
    assert (ok, layer.calls[-1]) == (True, ("readSymbology", "teal"))
    message, ok = layer.loadNamedStyle(str(tmp_path / "missing.sml"))
    assert ok is False and message

    flag, sml = layer.loadNamedStyleFromDb(str(tmp_path / "no.db"), "uri")
    assert flag is False and sml == ""
    assert layer.readSymbology(QDomDocument().createElement("x")) == (True, "")

    # The library's default style goes through the Python loadNamedStyle and styleURI.
    class Styled(PyLayer):
        def styleURI(self):
            return "my-uri"

        def loadNamedStyle(self, uri):
            return "loaded " + uri, True

    assert SkrMapLayer.loadDefaultStyle(Styled()) == ("loaded my-uri", True)

    class BadStyle(Styled):
        def loadNamedStyle(self, uri):
            return "just a string"  # not a (message, flag) pair

    assert SkrMapLayer.loadDefaultStyle(BadStyle()) == ("", False)


def test_identity_properties_and_scales():
    layer = PyLayer("name", "source")
    layer.setTitle("title")
    layer.setAbstract("abstract")
    layer.setTransparency(300)  # clamped by the library
    assert (layer.name(), layer.source(), layer.title(), layer.abstract()) == ("name", "source", "title", "abstract")
    assert layer.getTransparency() == 255 and isinstance(layer.getTransparency(), int)
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning, match="getLayerID"):
            layer.getLayerID()
    with pytest.warns(DeprecationWarning):
        assert layer.getLayerID() == layer.id()

    layer.setMinimumScale(0.1)
    assert layer.minimumScale() == pytest.approx(0.10000000149011612, abs=0)
    layer.toggleScaleBasedVisibility(True)
    assert layer.hasScaleBasedVisibility()

    crs = layer.crs()
    crs.createFromOgcWmsCrs("EPSG:3857")
    assert layer.crs().authid() != "EPSG:3857"  # a copy
    layer.setCrs(SkrCoordinateReferenceSystem("EPSG:3857"))
    assert layer.crs().authid() == "EPSG:3857"
    with pytest.raises(TypeError):
        layer.setCrs(None)
    assert SkrMapLayer.capitaliseLayerName("abc") in ("abc", "Abc")


def test_custom_properties_survive_the_layer_element():
    layer = PyLayer()
    cases = {"text": "value", "number": 42, "real": 2.5, "flag": True, "list": ["a", "b"]}
    for key, value in cases.items():
        layer.setCustomProperty(key, value)
    assert layer.customProperty("missing") is None
    assert layer.customProperty("missing", "fallback") == "fallback"

    doc = QDomDocument()
    root = doc.createElement("projectlayers")
    doc.appendChild(root)
    assert layer.writeXML(root, doc)
    element = root.firstChildElement("maplayer")
    assert element.attribute("type") == "vector" and element.firstChildElement("id").text() == layer.id()

    other = PyLayer("other")
    assert other.readXML(element)
    assert other.id() == layer.id()
    for key, value in cases.items():
        got = other.customProperty(key)  # read back as text (or a list of texts)
        if isinstance(value, list):
            assert list(got) == value
        else:
            assert str(got).lower() == str(value).lower()
    other.removeCustomProperty("text")
    assert other.customProperty("text", 0) == 0


def test_cache_image_belongs_to_the_layer():
    layer = PyLayer()
    assert layer.cacheImage() is None
    image = QImage(4, 3, QImage.Format_ARGB32)
    layer.setCacheImage(image)
    del image
    gc.collect()
    assert layer.cacheImage().size().width() == 4
    assert layer.cacheImage() is not layer.cacheImage()
    layer.setCacheImage(None)
    assert layer.cacheImage() is None
    assert layer.undoStack().count() == 0


def test_registry_owns_python_layers(registry):
    layer = PyLayer()
    layer_id = layer.id()
    assert registry.addMapLayers([layer]) == [layer]
    del layer
    gc.collect()
    # The registry keeps the layer and its Python object, with its Python class.
    kept = registry.mapLayer(layer_id)
    assert type(kept) is PyLayer and kept.calls == []
    assert registry.mapLayers()[layer_id] is kept
    assert SkrMapLayerRegistry.instance() is registry

    registry.removeMapLayers([layer_id])
    assert registry.mapLayer(layer_id) is None
    with pytest.raises(RuntimeError, match="deleted"):
        kept.name()


def test_registry_refusals_stay_with_python(registry):
    invalid = PyLayer()
    invalid.setValid(False)
    assert registry.addMapLayers([invalid, None]) == []
    assert invalid.name() == "py"  # still alive, still Python's

    layer = PyLayer()
    snapshot = registry.mapLayers()
    with pytest.warns(DeprecationWarning, match="addMapLayer"):
        assert registry.addMapLayer(layer) is layer
    assert registry.addMapLayers([layer]) == []  # the id is already registered
    assert layer.id() not in snapshot and registry.count() == 1
    for bad in ([1, 2], layer, "text"):
        with pytest.raises(TypeError, match="addMapLayers"):
            registry.addMapLayers(bad)
    with pytest.warns(DeprecationWarning, match="removeMapLayer"):
        assert registry.removeMapLayer(layer.id()) is None
    assert registry.count() == 0


def test_registry_signals_carry_the_python_objects(registry, testdata):
    seen = []
    registry.layerWasAdded.connect(lambda layer: seen.append(("added", layer)))
    registry.layersAdded.connect(lambda layers: seen.append(("all added", layers)))
    registry.layerWillBeRemoved.connect(lambda layer_id: seen.append(("removing", layer_id)))
    registry.layersWillBeRemoved.connect(lambda ids: seen.append(("removing all", ids)))
    registry.removedAll.connect(lambda: seen.append(("removed all",)))
    try:
        py = PyLayer()
        nc = vector_layer(testdata)
        registry.addMapLayers([py, nc])
        assert seen[0] == ("added", py) and seen[0][1] is py
        assert seen[1][0] == "added" and seen[1][1] is nc and type(seen[1][1]) is SkrVectorLayer
        assert seen[2] == ("all added", [py, nc])
        registry.addMapLayers([PyLayer()], False)
        assert len(seen) == 3

        ids = [py.id(), nc.id()]
        registry.removeMapLayers(ids)
        assert seen[3] == ("removing all", ids)
        assert [s[1] for s in seen[4:6]] == ids
        registry.removeAllMapLayers()
        assert seen[-1] == ("removed all",)
    finally:
        for signal in (registry.layerWasAdded, registry.layersAdded, registry.layerWillBeRemoved,
                       registry.layersWillBeRemoved, registry.removedAll):
            signal.disconnect()


def test_library_made_layers_report_their_deletion(registry, testdata, tmp_path):
    # A layer that the library creates (here: read from a project element) has a plain
    # wrapper; once the registry deletes the layer, using the wrapper raises.
    nc = vector_layer(testdata)
    doc = QDomDocument()
    root = doc.createElement("projectlayers")
    doc.appendChild(root)
    assert nc.writeXML(root, doc)
    registry.addMapLayers([nc])
    registry.removeAllMapLayers()

    from skerry.core import SkrProject
    assert SkrProject.instance().read(root.firstChildElement("maplayer"))
    (layer_id, layer), = registry.mapLayers().items()
    assert type(layer) is SkrVectorLayer and layer.name() == "nc"
    registry.removeMapLayers([layer_id])
    with pytest.raises(RuntimeError, match="deleted"):
        layer.name()


def test_private_registry_is_separate_and_python_owned(testdata):
    own = SkrMapLayerRegistry()
    assert own is not SkrMapLayerRegistry.instance()
    layer = vector_layer(testdata)
    own.addMapLayers([layer])
    assert own.count() == 1 and SkrMapLayerRegistry.instance().mapLayer(layer.id()) is None
    del own
    gc.collect()
    with pytest.raises(RuntimeError):
        layer.name()  # deleted with its registry


def test_python_draw_reaches_its_base_without_recursion():
    layer = PyLayer()
    context = SkrRenderContext()
    context.setRendererScale(5000)
    assert layer.draw(context) in (True, False)
    assert layer.calls == [("draw", 5000.0)]
