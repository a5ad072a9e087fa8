"""Rendering from Python: render contexts, the map renderer, labelling engines written in Python,
and a whole headless session (layers, style, reprojection, project save and reopen)."""

import gc
import json
import os
import subprocess
import sys
import textwrap
import weakref

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QSize, QSizeF
from PyQt5.QtGui import QColor, QImage, QPainter

from skerry.core import (SkrCoordinateReferenceSystem, SkrCoordinateTransform, SkrLabelingEngineInterface,
                         SkrLabelPosition, SkrMapLayerRegistry, SkrMapRenderer, SkrMapToPixel, SkrPoint,
                         SkrRectangle, SkrRenderContext, SkrVectorLayer)

from conftest import cpp_address


def render_image(renderer, width=200, height=150):
    image = QImage(width, height, QImage.Format_ARGB32_Premultiplied)
    image.fill(QColor("white"))
    painter = QPainter(image)
    renderer.render(painter)
    painter.end()
    return image


def test_render_context_values_and_borrowed_pointers():
    context = SkrRenderContext()
    assert context.painter() is None and context.coordinateTransform() is None and context.labelingEngine() is None

    extent = context.extent()
    extent.setXMaximum(99)
    assert context.extent().xMaximum() != 99 and context.extent() is not context.extent()
    context.setExtent(SkrRectangle(1, 2, 3, 4))
    context.setMapToPixel(SkrMapToPixel(2.0, 10, 0, 0))
    context.setScaleFactor(3.5)
    context.setRenderingStopped(True)
    assert context.mapToPixel().mapUnitsPerPixel() == 2.0
    copy = SkrRenderContext(context)
    assert (copy.extent().xMinimum(), copy.scaleFactor(), copy.renderingStopped()) == (1, 3.5, True)

    image = QImage(10, 10, QImage.Format_ARGB32)
    painter = QPainter(image)
    transform = SkrCoordinateTransform(SkrCoordinateReferenceSystem("EPSG:4326"), SkrCoordinateReferenceSystem("EPSG:3857"))
    context.setPainter(painter)
    context.setCoordinateTransform(transform)
    assert context.painter() is painter
    assert context.coordinateTransform().destCRS().authid() == "EPSG:3857"
    painter.end()
    for setter in (context.setPainter, context.setCoordinateTransform, context.setLabelingEngine):
        setter(None)
    assert context.painter() is None and context.coordinateTransform() is None
    for setter in (context.setExtent, context.setMapToPixel):
        with pytest.raises(TypeError):
            setter(None)
    with pytest.raises(TypeError):
        context.setScaleFactor(factor=2.0)


def test_renderer_parameters_and_overloads(testdata):
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(400, 300), 96)
    assert renderer.outputSize() == QSize(400, 300) and renderer.outputDpi() == 96
    renderer.setOutputSize(QSizeF(200.5, 100.0), 72.0)
    assert renderer.outputSizeF() == QSizeF(200.5, 100.0) and renderer.outputDpi() == 72.0
    with pytest.raises(TypeError, match="setOutputSize"):
        renderer.setOutputSize("big", 1)
    with pytest.raises(TypeError):
        renderer.enableOverviewMode(isOverview=True)

    renderer.setOutputSize(QSize(400, 300), 96)
    assert renderer.setExtent(SkrRectangle(0, 0, 40, 30))
    assert renderer.mapUnitsPerPixel() == pytest.approx(0.1)
    assert renderer.coordinateTransform().mapUnitsPerPixel() == pytest.approx(0.1)
    assert renderer.rendererContext() is renderer.rendererContext()

    nc = SkrVectorLayer(os.path.join(testdata, "nc.shp"), "nc", "ogr")
    renderer.setDestinationCrs(SkrCoordinateReferenceSystem("EPSG:3857"))
    renderer.setProjectionsEnabled(True)
    assert renderer.hasCrsTransformEnabled() is True
    point = renderer.layerToMapCoordinates(nc, SkrPoint(-79, 35.5))
    assert point.x() == pytest.approx(-8794239.8, abs=200)
    back = renderer.mapToLayerCoordinates(nc, point)
    assert (back.x(), back.y()) == (pytest.approx(-79), pytest.approx(35.5))
    rect = renderer.mapToLayerCoordinates(nc, SkrRectangle(point.x(), point.y(), point.x() + 1000, point.y() + 1000))
    assert isinstance(rect, SkrRectangle) and rect.xMinimum() == pytest.approx(-79)

    with pytest.warns(DeprecationWarning, match="destinationSrs"):
        assert renderer.destinationSrs().authid() == "EPSG:3857"
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning, match="distanceArea"):
            renderer.distanceArea()

    # The antimeridian split changes both rectangles in place.
    renderer.setDestinationCrs(SkrCoordinateReferenceSystem("EPSG:4326"))
    first, second = SkrRectangle(170, -10, 190, 10), SkrRectangle()
    assert renderer.splitLayersExtent(nc, first, second) in (True, False)
    renderer.render(None)  # a null painter draws nothing


class RecordingEngine(SkrLabelingEngineInterface):
    """A labelling engine written in Python: records the library's calls, places one label."""

    def __init__(self):
        super().__init__()
        self.calls = []
        self.features = []

    def init(self, renderer):
        self.calls.append(("init", renderer))

    def willUseLayer(self, layer):
        self.calls.append(("willUseLayer", layer.name()))
        return True

    def prepareLayer(self, layer, attributes, context):
        self.calls.append(("prepareLayer", type(attributes)))
        attributes.append(99)  # a copy: the library's set is unchanged
        return 1

    def registerFeature(self, layer, feature, context):
        self.features.append((layer.name(), feature.id()))

    def drawLabeling(self, context):
        self.calls.append(("drawLabeling", context.painter() is not None))

    def exit(self):
        self.calls.append(("exit",))

    def labelsAtPosition(self, point):
        return (SkrLabelPosition(7, 0.0, [point], SkrRectangle(0, 0, 1, 1), 1.0, 1.0, "layer", False),)

    def clone(self):
        return RecordingEngine()


@pytest.fixture
def lux(testdata):
    registry = SkrMapLayerRegistry.instance()
    layer = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    registry.addMapLayers([layer])
    yield layer
    registry.removeAllMapLayers()


def test_python_engine_gets_every_drawn_feature(lux):
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(200, 150), 96)
    renderer.setLayerSet([lux.id()])
    renderer.setExtent(lux.extent())
    engine = RecordingEngine()
    renderer.setLabelingEngine(engine)
    del engine
    gc.collect()
    engine = renderer.labelingEngine()
    assert type(engine) is RecordingEngine  # alive with the renderer

    image = render_image(renderer)
    assert sorted(engine.features) == [("lux", fid) for fid in range(12)]
    assert engine.calls[0] == ("init", renderer) and engine.calls[0][1] is renderer
    assert engine.calls[1:3] == [("willUseLayer", "lux"), ("prepareLayer", list)]
    assert engine.calls[-2:] == [("drawLabeling", True), ("exit",)]
    assert image.pixelColor(100, 75) != QColor("white")

    labels = engine.labelsAtPosition(SkrPoint(6, 49.8))
    assert labels[0].featureId == 7 and labels[0].cornerPoints[0].x() == 6
    clone = engine.clone()
    assert type(clone) is RecordingEngine

    renderer.setLabelingEngine(None)  # the renderer deletes the engine
    assert sip.isdeleted(engine)


def test_engine_without_methods_reports_and_gives_defaults(lux, capfd):
    class Silent(SkrLabelingEngineInterface):
        pass

    with pytest.raises(TypeError):
        SkrLabelingEngineInterface()
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(100, 80), 96)
    renderer.setLayerSet([lux.id()])
    renderer.setExtent(lux.extent())
    renderer.setLabelingEngine(Silent())
    for _ in range(2):
        render_image(renderer, 100, 80)
    err = capfd.readouterr().err
    assert err.count("init() is abstract") == 1 and err.count("willUseLayer() is abstract") == 1
    assert "registerFeature" not in err  # willUseLayer gave false: no features asked for
    engine = renderer.labelingEngine()
    assert engine.labelsAtPosition(SkrPoint(0, 0)) == [] and engine.clone() is None
    with pytest.raises(TypeError, match="abstract"):
        SkrLabelingEngineInterface.exit(engine)


def test_label_position_record():
    position = SkrLabelPosition(3, 1.5, [SkrPoint(1, 2)], SkrRectangle(0, 0, 2, 2), 4.0, 5.0, "id", 2)
    assert (position.featureId, position.rotation, position.width, position.layerID, position.upsideDown) == \
        (3, 1.5, 4.0, "id", True)
    assert position.cornerPoints is not position.cornerPoints
    position.labelRect.setXMaximum(10)
    assert position.labelRect.xMaximum() == 10
    with pytest.raises(TypeError):
        position.cornerPoints = (SkrPoint(0, 0),)
    position.upsideDown = 0
    assert position.upsideDown is False
    position.featureId = 2 ** 40  # feature ids are 64-bit
    assert position.featureId == 2 ** 40
    with pytest.raises(TypeError):
        SkrLabelPosition(1, 2)



END_TO_END = r'''
import json, os, sys
from PyQt5.QtCore import QFileInfo, QSize
from PyQt5.QtGui import QColor, QImage, QPainter
from skerry.core import (SkrCoordinateReferenceSystem, SkrMapLayerRegistry, SkrMapRenderer, SkrProject,
                         SkrRectangle, SkrVectorLayer)

data, work = sys.argv[1], sys.argv[2]

STYLE = """<skerry version="1.0">
<renderer-v2 type="categorizedSymbol" attr="continent" symbollevels="0">
 <categories>
  <category value="North America" symbol="0" label="North America"/>
  <category value="South America" symbol="1" label="South America"/>
 </categories>
 <symbols>
  <symbol name="0" type="fill" alpha="1"><layer class="SimpleFill" locked="0" pass="0">
   <prop k="color" v="200,30,30,255"/><prop k="color_border" v="0,0,0,255"/><prop k="style" v="solid"/></layer></symbol>
  <symbol name="1" type="fill" alpha="1"><layer class="SimpleFill" locked="0" pass="0">
   <prop k="color" v="30,30,200,255"/><prop k="color_border" v="0,0,0,255"/><prop k="style" v="solid"/></layer></symbol>
 </symbols>
</renderer-v2>
</skerry>"""


def render(renderer, path):
    image = QImage(800, 600, QImage.Format_ARGB32_Premultiplied)
    image.fill(QColor("white"))
    painter = QPainter(image)
    renderer.render(painter)
    painter.end()
    assert image.save(path)
    return image


registry = SkrMapLayerRegistry.instance()
world = SkrVectorLayer(os.path.join(data, "naturalearth_lowres.shp"), "world", "ogr")
counties = SkrVectorLayer(os.path.join(data, "nc.shp"), "counties", "ogr")
style = os.path.join(work, "continents.sml")
with open(style, "w") as f:
    f.write(STYLE)
message, ok = world.loadNamedStyle(style)
assert ok, message
registry.addMapLayers([world, counties])

renderer = SkrMapRenderer()
renderer.setOutputSize(QSize(800, 600), 96)
renderer.setDestinationCrs(SkrCoordinateReferenceSystem("EPSG:3857"))
renderer.setProjectionsEnabled(True)
renderer.setLayerSet([counties.id(), world.id()])  # counties over the world
renderer.setExtent(SkrRectangle(-10.5e6, 3.0e6, -7.5e6, 5.0e6))
first = render(renderer, os.path.join(work, "first.png"))

project = SkrProject.instance()


def store_view(doc):
    canvas = doc.createElement("mapcanvas")
    doc.documentElement().appendChild(canvas)
    renderer.writeXML(canvas, doc)


project.writeProject.connect(store_view)
project.writeEntry("Script", "/layers", renderer.layerSet())
project_path = os.path.join(work, "session.skr")
assert project.write(QFileInfo(project_path)), project.error()

registry.removeAllMapLayers()
project.clearProperties()
del world, counties

reopened = SkrMapRenderer()
reopened.setOutputSize(QSize(800, 600), 96)
project.readProject.connect(lambda doc: reopened.readXML(doc.documentElement().firstChildElement("mapcanvas")))
assert project.read(QFileInfo(project_path)), project.error()
layer_ids, ok = project.readListEntry("Script", "/layers")
assert ok
reopened.setLayerSet(layer_ids)
second = render(reopened, os.path.join(work, "second.png"))

colours = {first.pixel(x, y) for x in range(0, 800, 4) for y in range(0, 600, 4)}
layers = registry.mapLayers()
print(json.dumps({
    "same": first == second,
    "crs": [layers[i].crs().authid() for i in layer_ids],
    "dest": reopened.destinationCrs().authid(),
    "projections": reopened.hasCrsTransformEnabled(),
    "red": QColor(200, 30, 30).rgb() in colours,
    "blue": QColor(30, 30, 200).rgb() in colours,
    "colours": len(colours),
}))
'''


def test_headless_session_renders_the_same_image_after_reopening(tmp_path, testdata):
    """From plain Python: two layers in different CRSs, a categorized style, an 800x600 PNG with
    on-the-fly reprojection, the project saved and reopened, and the same image again."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", END_TO_END, testdata, str(tmp_path)],
                            capture_output=True, text=True, env=env, timeout=240)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout.strip().splitlines()[-1])
    assert out["crs"] == ["EPSG:4267", "EPSG:4326"]
    assert out["dest"] == "EPSG:3857" and out["projections"] is True
    assert out["red"] and not out["blue"]  # North America drawn, South America off the map
    assert out["colours"] > 3
    assert out["same"], "the reopened project renders another image"
    assert (tmp_path / "first.png").stat().st_size > 1000


def test_engine_clones_the_library_keeps_outlive_their_python_references(cpp, capfd):
    # The canvas hands each drawing job a clone of the engine: the clone lives with the library.
    class Tracked(RecordingEngine):
        clones = []

        def clone(self):
            copy = Tracked()
            Tracked.clones.append(weakref.ref(copy))
            return copy

    original = Tracked()
    address = cpp.skrTestCloneLabelingEngine(cpp_address(original, SkrLabelingEngineInterface))
    del original
    gc.collect()
    [clone] = Tracked.clones
    assert address and clone() is not None
    cpp.skrTestLabelingEngineExit(address)        # the Python method, through the library
    assert clone().calls == [("exit",)]
    cpp.skrTestDeleteLabelingEngine(address)
    gc.collect()
    assert clone() is None

    class Shared(RecordingEngine):
        def __init__(self, renderer):
            super().__init__()
            self.renderer = renderer

        def clone(self):
            return self.renderer.labelingEngine()   # kept by the map renderer already

    renderer = SkrMapRenderer()
    renderer.setLabelingEngine(RecordingEngine())
    engine = Shared(renderer)
    assert not cpp.skrTestCloneLabelingEngine(cpp_address(engine, SkrLabelingEngineInterface))
    assert "kept elsewhere" in capfd.readouterr().err
    assert type(renderer.labelingEngine()) is RecordingEngine
