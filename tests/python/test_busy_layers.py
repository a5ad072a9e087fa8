"""Layers removed while their own operation runs, and helpers of a draw replaced during it.

A receiver of a layer's signals, or code the library calls while the layer draws (a renderer,
a labelling engine, a plugin layer, a raster shader function, a provider), may remove the layer
from the registry: the layer leaves the registry at once, lives on until the operation in
progress returns and is deleted then; the operation ends as it would have and reports what it
did. A renderer or shader function replaced during a draw draws to the end of it and goes then;
the new one draws from the next draw on.

Each row runs in a child interpreter of its own, once plainly and once with the collector run
at nearly every allocation (gc.set_threshold(1, 1, 1)): a crash fails one row, not the run.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import tempfile
from PyQt5.QtCore import QVariant

app = SkrApplication(["busy"], False)
REGISTRY = SkrMapLayerRegistry.instance()


def registered(layer):
    assert REGISTRY.addMapLayers([layer]) == [layer]
    return layer


def point_feature(x, y):
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
    f.setAttributeMap({0: x, 1: "new"})
    return f


def feature_ids(layer):
    layer.select([0])
    return sorted(f.id() for f in layer)


REMOVED = []


def removal(layer):
    # removes layer from the registry (once): it leaves the registry at once and still lives
    lid = layer.id()

    def remove(*args):
        if lid in REMOVED:
            return
        REGISTRY.removeMapLayers([lid])
        assert REGISTRY.mapLayer(lid) is None
        assert layer.id() == lid
        REMOVED.append(lid)
    return remove


def removed_after_the_call(layer):
    # the layer was removed during the call and deleted when the call returned
    assert REMOVED, "the layer was not removed"
    assert all(REGISTRY.mapLayer(lid) is None for lid in REMOVED)
    gone(lambda: layer.name())


def coloured(image):
    white = QColor("white").rgb()
    return sum(1 for x in range(image.width()) for y in range(image.height()) if image.pixel(x, y) != white)


class Counting(SkrFeatureRendererV2):
    # draws every feature with one marker, counts the features it was asked for, and runs
    # once what it was given to run at the start of a draw or at its first feature
    def __init__(self, at_start=None, at_feature=None):
        super().__init__("counting")
        self.marker = marker()
        self.features = 0
        self.at_start, self.at_feature = at_start, at_feature

    def symbolForFeature(self, feature):
        self.features += 1
        if self.at_feature:
            action, self.at_feature = self.at_feature, None
            action()
        return self.marker

    def startRender(self, context, layer):
        self.marker.startRender(context, layer)
        if self.at_start:
            action, self.at_start = self.at_start, None
            action()

    def stopRender(self, context):
        self.marker.stopRender(context)

    def usedAttributes(self):
        return []

    def clone(self):
        return Counting()

    def symbols(self):
        return [self.marker]


class Shader(SkrRasterShaderFunction):
    # red for every value; counts its calls and runs once what it was given at its first call
    def __init__(self, at_first=None):
        super().__init__()
        self.calls = 0
        self.at_first = at_first

    def shade(self, *args):
        self.calls += 1
        if self.at_first:
            action, self.at_first = self.at_first, None
            action()
        return True, 255, 0, 0


def elevation():
    layer = SkrRasterLayer(os.path.join(DATA, "elev.tif"), "elev")
    assert layer.isValid()
    layer.setDrawingStyle(SkrRasterLayer.SingleBandPseudoColor)
    return layer


class Store(SkrVectorDataProvider):
    # one point with one text field, kept in Python; runs at_change when values are written
    def __init__(self, at_change=None):
        super().__init__("store")
        self.values = {1: "old"}
        self.queue = []
        self.at_change = at_change

    def name(self):
        return "store"

    def description(self):
        return "a point kept in Python"

    def crs(self):
        return SkrCoordinateReferenceSystem("EPSG:4326")

    def extent(self):
        return SkrRectangle(0, 0, 2, 2)

    def isValid(self):
        return True

    def geometryType(self):
        return Skerry.WKBPoint

    def featureCount(self):
        return len(self.values)

    def fieldCount(self):
        return 1

    def fields(self):
        return {0: SkrField("name", QVariant.String, "string")}

    def capabilities(self):
        return SkrVectorDataProvider.ChangeAttributeValues | SkrVectorDataProvider.SelectAtId

    def _fill(self, fid, feature):
        feature.setFeatureId(fid)
        feature.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 1)))
        feature.setAttributeMap({0: self.values[fid]})
        feature.setValid(True)

    def select(self, attributes=[], rect=SkrRectangle(), geometry=True, intersect=False):
        self.queue = sorted(self.values)

    def rewind(self):
        self.select()

    def nextFeature(self, feature):
        if not self.queue:
            return False
        self._fill(self.queue.pop(0), feature)
        return True

    def featureAtId(self, fid, feature, geometry=True, attributes=[]):
        if fid not in self.values:
            return False
        self._fill(fid, feature)
        return True

    def changeAttributeValues(self, changes):
        if self.at_change:
            action, self.at_change = self.at_change, None
            action()
        for fid, values in changes.items():
            self.values[fid] = values.get(0, self.values[fid])
        return True
"""

EPILOGUE = """
assert REGISTRY.count() == 0, REGISTRY.mapLayers()
"""

# name -> code run after PRELUDE; the row must reach its end
REMOVED_WHILE_BUSY = {
    # receivers of the layer's editing signals
    "commit, from editingStopped": """
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "points.geojson")
        with open(path, "w") as f:
            f.write('{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"a": 1},'
                    ' "geometry": {"type": "Point", "coordinates": [1, 1]}}]}')
        l = registered(SkrVectorLayer(path, "points", "ogr"))
        assert l.startEditing()
        assert l.addFeature(point_feature(2, 2))
        l.editingStopped.connect(removal(l))
        assert l.commitChanges() is True
        removed_after_the_call(l)
        # what the commit wrote is in the file
        again = SkrVectorLayer(path, "again", "ogr")
        assert again.featureCount() == 2
    """,
    "roll back, from editingStopped": """
        l = registered(points((1, 1), (2, 2)))
        assert l.startEditing() and l.deleteFeature(feature_ids(l)[0])
        l.editingStopped.connect(removal(l))
        assert l.rollBack() is True
        removed_after_the_call(l)
    """,
    "commit, from committedFeaturesAdded": """
        l = registered(points((1, 1)))
        written = []
        l.committedFeaturesAdded.connect(lambda lid, features: written.extend(f.id() for f in features))
        l.committedFeaturesAdded.connect(removal(l))
        assert l.startEditing() and l.addFeatures([point_feature(2, 2), point_feature(3, 3)], False)
        assert l.commitChanges() is True
        removed_after_the_call(l)
        assert len(written) == 2 and all(fid >= 0 for fid in written)
    """,
    "commit, from committedFeaturesRemoved": """
        l = registered(points((1, 1), (2, 2)))
        first = feature_ids(l)[0]
        removed = []
        l.committedFeaturesRemoved.connect(removal(l))
        l.committedFeaturesRemoved.connect(lambda lid, ids: removed.extend(ids))
        assert l.startEditing() and l.deleteFeature(first)
        assert l.commitChanges() is True
        removed_after_the_call(l)
        assert removed == [first]
    """,
    "commit, from a provider's changeAttributeValues": """
        l = SkrVectorLayer()
        store = Store()
        assert l.adoptDataProvider(store, "store") and l.isValid()
        registered(l)
        store.at_change = removal(l)
        assert l.startEditing() and l.changeAttributeValue(1, 0, "new")
        assert l.commitChanges() is True
        removed_after_the_call(l)
        assert store.values == {1: "new"}
    """,
    "adoptDataProvider, from recalculateExtents": """
        l = registered(points((1, 1)))
        l.recalculateExtents.connect(removal(l))
        store = Store()
        assert l.adoptDataProvider(store, "store") is True
        removed_after_the_call(l)
        gone(lambda: store.dataSourceUri())   # the provider went with its layer
    """,
    "deleteFeature, from featureDeleted": """
        l = registered(points((1, 1), (2, 2)))
        assert l.startEditing()
        l.featureDeleted.connect(removal(l))
        assert l.deleteFeature(feature_ids(l)[0]) is True
        removed_after_the_call(l)
    """,
    "undo, from featureDeleted": """
        l = registered(points((1, 1)))
        assert l.startEditing() and l.addFeature(point_feature(2, 2))
        stack = l.undoStack()
        assert stack.canUndo()
        l.featureDeleted.connect(removal(l))
        stack.undo()                       # the added feature leaves the buffer
        removed_after_the_call(l)
        gone(lambda: stack.count())
    """,
    "redo, from featureDeleted": """
        l = registered(points((1, 1), (2, 2)))
        assert l.startEditing() and l.deleteFeature(feature_ids(l)[0])
        stack = l.undoStack()
        stack.undo()
        l.featureDeleted.connect(removal(l))
        stack.redo()
        removed_after_the_call(l)
    """,
    "changeGeometry, from geometryChanged": """
        l = registered(points((1, 1)))
        assert l.startEditing()
        l.geometryChanged.connect(removal(l))
        assert l.changeGeometry(feature_ids(l)[0], SkrGeometry.fromPoint(SkrPoint(5, 5))) is True
        removed_after_the_call(l)
    """,
    "changeAttributeValue, from attributeValueChanged": """
        l = registered(points((1, 1)))
        assert l.startEditing()
        l.attributeValueChanged.connect(removal(l))
        assert l.changeAttributeValue(feature_ids(l)[0], 1, "changed") is True
        removed_after_the_call(l)
    """,
    "addAttribute, from attributeAdded": """
        l = registered(points((1, 1)))
        assert l.startEditing()
        l.attributeAdded.connect(removal(l))
        assert l.addAttribute(SkrField("c", QVariant.Int, "integer")) is True
        removed_after_the_call(l)
    """,
    "deleteAttribute, from attributeDeleted": """
        l = registered(points((1, 1)))
        assert l.startEditing()
        l.attributeDeleted.connect(removal(l))
        assert l.deleteAttribute(1) is True
        removed_after_the_call(l)
    """,

    # receivers of the registry's signals: addMapLayers() answers with the layers it keeps
    "addMapLayers, from layersAdded": """
        REGISTRY.layersAdded.connect(lambda layers: REGISTRY.removeMapLayers([x.id() for x in layers]))
        l = points((1, 1))
        assert REGISTRY.addMapLayers([l]) == []
        gone(lambda: l.name())
    """,
    "addMapLayers, one of two from layerWasAdded": """
        kept, dropped = points((1, 1), name="kept"), points((2, 2), name="dropped")
        REGISTRY.layerWasAdded.connect(lambda layer: REGISTRY.removeMapLayers([layer.id()]) if layer.name() == "dropped" else None)
        seen = []
        REGISTRY.layersAdded.connect(lambda layers: seen.extend(x.name() for x in layers))
        assert REGISTRY.addMapLayers([kept, dropped]) == [kept]
        assert seen == ["kept", "dropped"]        # announced alive, though no longer registered
        gone(lambda: dropped.name())
        assert REGISTRY.mapLayer(kept.id()) is kept
        REGISTRY.removeMapLayers([kept.id()])
    """,

    # code the library calls while the layer draws
    "draw, from a renderer's startRender": """
        l = registered(points((2, 2), (5, 5), (8, 8)))
        r = Counting()
        r.at_start = removal(l)
        l.setRendererV2(r)
        image = draw(l)
        removed_after_the_call(l)
        assert r.features == 3 and coloured(image) > 0   # drawn to the end
    """,
    "draw, from a renderer's symbolForFeature": """
        l = registered(points((2, 2), (5, 5), (8, 8)))
        r = Counting()
        r.at_feature = removal(l)
        l.setRendererV2(r)
        draw(l)
        removed_after_the_call(l)
        assert r.features == 3
    """,
    "draw called from Python, from a renderer's startRender": """
        l = registered(points((2, 2), (5, 5)))
        r = Counting()
        r.at_start = removal(l)
        l.setRendererV2(r)
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        context = SkrRenderContext()
        context.setPainter(painter)
        context.setExtent(SkrRectangle(0, 0, 10, 10))
        context.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
        assert l.draw(context) is True
        painter.end()
        removed_after_the_call(l)
        assert r.features == 2
    """,
    "draw, a layer removed by another's renderer is left out": """
        below, above = registered(points((2, 2), name="below")), registered(points((8, 8), name="above"))
        r = Counting()
        r.at_start = removal(below)
        above.setRendererV2(r)
        later = Counting()
        below.setRendererV2(later)
        draw(below, above)                 # the layer set is drawn from its end: above first
        removed_after_the_call(below)
        assert r.features == 1 and later.features == 0
        REGISTRY.removeMapLayers([above.id()])
    """,
    "draw, from a labelling engine's prepareLayer": """
        l = registered(points((2, 2), (5, 5)))
        r = Counting()
        l.setRendererV2(r)

        class Removing(Engine):
            def willUseLayer(self, layer):
                return True

            def prepareLayer(self, layer, attributes, context):
                removal(l)()
                return 1

        draw(l, engine=Removing())
        removed_after_the_call(l)
        assert r.features == 2
    """,
    "draw, from a plugin layer's draw": """
        class Removing(SkrPluginLayer):
            def __init__(self):
                super().__init__("removing", "plugin")
                self.setExtent(SkrRectangle(0, 0, 10, 10))
                self.setValid(True)
                self.draws = 0

            def draw(self, context):
                self.draws += 1
                removal(self)()
                context.painter().fillRect(0, 0, 10, 10, QColor("black"))
                return True

        l = registered(Removing())
        image = draw(l)
        assert l.draws == 1
        removed_after_the_call(l)
        assert coloured(image) == 100
    """,
    "draw, from a raster shader function's shade": """
        l = registered(elevation())
        shader = Shader()
        shader.at_first = removal(l)
        l.setRasterShaderFunction(shader)
        image = draw(l, extent=l.extent())
        removed_after_the_call(l)
        assert shader.calls > 1 and coloured(image) > 0
    """,
}

# name -> code run after PRELUDE; the row must reach its end
REPLACED_DURING_THE_DRAW = {
    "renderer replaced in startRender": """
        l = points((2, 2), (5, 5), (8, 8))
        first, second = Counting(), Counting()
        first.at_start = lambda: l.setRendererV2(second)
        l.setRendererV2(first)
        registered(l)
        draw(l)
        assert first.features == 3 and second.features == 0
        assert l.rendererV2() is second
        gone(lambda: first.type())         # the replaced renderer went with the draw
        draw(l)
        assert second.features == 3
        REGISTRY.removeMapLayers([l.id()])
    """,
    "renderer replaced in symbolForFeature, by one of the library": """
        l = points((2, 2), (5, 5), (8, 8))
        first = Counting()
        first.at_feature = lambda: l.setRendererV2(SkrSingleSymbolRendererV2(marker()))
        l.setRendererV2(first)
        registered(l)
        image = draw(l)
        assert first.features == 3 and coloured(image) > 0
        assert l.rendererV2().type() == "singleSymbol"
        gone(lambda: first.type())
        assert coloured(draw(l)) > 0
        REGISTRY.removeMapLayers([l.id()])
    """,
    "renderer replaced twice in one draw": """
        l = points((2, 2), (5, 5))
        first, second, third = Counting(), Counting(), Counting()
        first.at_start = lambda: l.setRendererV2(second)
        first.at_feature = lambda: l.setRendererV2(third)
        l.setRendererV2(first)
        registered(l)
        draw(l)
        assert first.features == 2 and l.rendererV2() is third
        gone(lambda: first.type())
        gone(lambda: second.type())
        draw(l)
        assert third.features == 2
        REGISTRY.removeMapLayers([l.id()])
    """,
    "labelling engine replaced in prepareLayer": """
        l = registered(points((1, 1), (2, 2)))
        calls = []

        class Replacing(Engine):
            def init(self, renderer):
                self.renderer = renderer

            def willUseLayer(self, layer):
                return True

            def prepareLayer(self, layer, attributes, context):
                self.renderer.setLabelingEngine(Engine())
                return 1

            def registerFeature(self, layer, feature, context):
                calls.append("feature")

            def drawLabeling(self, context):
                calls.append("labels")

            def exit(self):
                calls.append("exit")

            def clone(self):
                return Replacing()

        first = Replacing()
        draw(l, engine=first)
        assert calls.count("feature") == 2 and calls[-2:] == ["labels", "exit"]
        assert sip.isdeleted(first)             # the replaced engine went with the draw
        REGISTRY.removeMapLayers([l.id()])
    """,
    "shader function replaced in shade": """
        l = elevation()
        first, second = Shader(), Shader()
        first.at_first = lambda: l.setRasterShaderFunction(second)
        l.setRasterShaderFunction(first)
        registered(l)
        image = draw(l, extent=l.extent())
        assert first.calls > 1 and second.calls == 0 and coloured(image) > 0
        assert l.rasterShader().rasterShaderFunction() is second
        gone(lambda: first.minimumValue())
        draw(l, extent=l.extent())
        assert second.calls > 0
        REGISTRY.removeMapLayers([l.id()])
    """,
    "shading algorithm set in shade": """
        l = elevation()
        first = Shader()
        first.at_first = lambda: l.setColorShadingAlgorithm(SkrRasterLayer.FreakOutShader)
        l.setRasterShaderFunction(first)
        registered(l)
        draw(l, extent=l.extent())
        assert first.calls > 1
        assert l.colorShadingAlgorithm() == SkrRasterLayer.FreakOutShader
        assert isinstance(l.rasterShader().rasterShaderFunction(), SkrFreakOutShader)
        gone(lambda: first.minimumValue())
        REGISTRY.removeMapLayers([l.id()])
    """,
}

GC_EVERYWHERE = "gc.set_threshold(1, 1, 1)\n"

ROWS = dict(REMOVED_WHILE_BUSY, **REPLACED_DURING_THE_DRAW)
RUNS = [(name, collector) for name in ROWS for collector in ("plain", "collecting")]


@pytest.fixture(scope="module")
def outcomes():
    """Every row in both runs, a few at a time (each interpreter starts an application of its own)."""
    scripts = {(name, collector): childinterpreter.row_script(PRELUDE + (GC_EVERYWHERE if collector == "collecting" else ""),
                                                              ROWS[name], EPILOGUE)
               for name, collector in RUNS}
    return childinterpreter.run_all(scripts)


@pytest.mark.parametrize("name", list(REMOVED_WHILE_BUSY))
@pytest.mark.parametrize("collector", ["plain", "collecting"])
def test_layer_removed_while_busy(outcomes, name, collector):
    childinterpreter.assert_row_done(outcomes[(name, collector)])


@pytest.mark.parametrize("name", list(REPLACED_DURING_THE_DRAW))
@pytest.mark.parametrize("collector", ["plain", "collecting"])
def test_helper_replaced_during_the_draw(outcomes, name, collector):
    childinterpreter.assert_row_done(outcomes[(name, collector)])
