"""Objects that end while something still points to them, and numbers without bounds.

Each row of ENDS makes an object end under a view, a hand-back, a deletion asked for from Python
or a read on another thread, and uses what is left; each row of BOUNDS hands the library a
number without bounds (a precision, a count of segments, a raster header, a feature id). A row
runs in a child interpreter of its own, once plainly and once with the collector running at
every allocation (gc.set_threshold(1, 1, 1)), so that a crash or a hang fails the row, not the
run. A row raises, ends cleanly or is bounded; it never reads freed memory.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import signal, tempfile, threading, time
from PyQt5.QtCore import QCoreApplication, QEvent, QObject

# a row that hangs ends here instead of holding the run
signal.alarm(150)
app = SkrApplication(["ends"], False)
REGISTRY = SkrMapLayerRegistry.instance()
WORK = tempfile.mkdtemp()


def points(count=1):
    layer = SkrVectorLayer("Point?field=a:integer", "points", "memory")
    features = []
    for i in range(count):
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i % 10, i // 10)))
        f.setAttributeMap({0: i})
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    layer.updateExtents()
    return layer


def deferred_deletes():
    QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)
    gc.collect()


def refused(call):
    # the library keeps the object: Python may not delete it nor give it another owner
    try:
        call()
    except ValueError:
        return
    raise AssertionError("an object of the library was deleted or reparented from Python")


def draw(layer, ctx=None):
    # the layer drawn into a small image; the context it was drawn with
    image = QImage(40, 40, QImage.Format_ARGB32)
    image.fill(0)
    painter = QPainter(image)
    ctx = ctx or SkrRenderContext()
    ctx.setPainter(painter)
    ctx.setExtent(SkrRectangle(0, 0, 10, 10))
    ctx.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
    layer.draw(ctx)
    painter.end()
    ctx.setPainter(None)
    return ctx


def composition(renderer=None):
    c = SkrComposition(renderer or SkrMapRenderer())
    c.setPaperSize(60, 40)
    c.setPrintResolution(50)
    m = SkrComposerMap(c, 0, 0, 40, 40)
    c.addComposerMap(m)
    m.setNewExtent(SkrRectangle(0, 0, 10, 10))
    return c, m


def rss_mb():
    return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 2 ** 20


def read_while_removed(make_layer, iterate, rounds=12):
    # one thread iterates while this one removes the layer from the registry (deleting it):
    # each read ends with all features or raises RuntimeError, never reads a deleted object
    outcomes = []
    for _ in range(rounds):
        layer = make_layer()
        REGISTRY.addMapLayers([layer])
        iterated = iterate(layer)
        first = threading.Event()

        def read():
            count = 0
            try:
                for _ in iterated:
                    count += 1
                    first.set()
                    if count % 20 == 0:
                        time.sleep(0)
                outcomes.append(("ended", count))
            except RuntimeError:
                outcomes.append(("raised", count))
            first.set()

        reader = threading.Thread(target=read)
        reader.start()
        assert first.wait(60)
        REGISTRY.removeMapLayers([layer.id()])
        reader.join(60)
        assert not reader.is_alive()
        del layer, iterated
        gc.collect()
    assert all(kind == "raised" or count == 500 for kind, count in outcomes), outcomes
    assert any(kind == "raised" for kind, _ in outcomes), outcomes
"""

PRELUDE_COLLECTING = PRELUDE + "\ngc.set_threshold(1, 1, 1)\n"

# name -> code run after the prelude; it must reach its end without a crash or an error
ENDS = {
    "layer of a symbol render context removed from the registry": """
        layer = points()
        REGISTRY.addMapLayers([layer])
        ctx = SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MM, 1.0, False, 0, None, layer)
        other = SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MM)
        other.setLayer(layer)
        copy = SkrSymbolV2RenderContext(ctx)
        assert ctx.layer() is layer
        REGISTRY.removeMapLayers([layer.id()])
        gc.collect()
        assert ctx.layer() is None and other.layer() is None and copy.layer() is None
    """,
    "symbol render context made from a map renderer's context, renderer deleted": """
        mr = SkrMapRenderer()
        ctx = SkrSymbolV2RenderContext(mr.rendererContext(), SkrSymbolV2.MM)
        copy = SkrSymbolV2RenderContext(ctx)
        assert ctx.renderContext().rendererScale() > 0
        drop("mr")
        gone(lambda: ctx.renderContext())
        gone(lambda: copy.renderContext())
        assert ctx.outputUnit() == SkrSymbolV2.MM
        # one made from a render context of Python's own keeps it alive
        own = SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MM)
        gc.collect()
        assert own.renderContext().rendererScale() > 0
    """,
    "copy of a symbol render context the library lent, kept past the draw": """
        kept = []

        class Dot(SkrMarkerSymbolLayerV2):
            def layerType(self):
                return "Dot"

            def properties(self):
                return {}

            def clone(self):
                return Dot()

            def startRender(self, context):
                pass

            def stopRender(self, context):
                pass

            def renderPoint(self, point, context):
                kept.append(SkrSymbolV2RenderContext(context))
                assert kept[-1].renderContext().painter() is not None and kept[-1].feature() is not None

        layer = points(3)
        layer.setRendererV2(SkrSingleSymbolRendererV2(SkrMarkerSymbolV2([Dot()])))
        REGISTRY.addMapLayers([layer])
        # drawn by a map renderer: its render context goes with it, the features with the draw
        mr = SkrMapRenderer()
        mr.setLayerSet([layer.id()])
        mr.setOutputSize(QSize(40, 40), 96)
        mr.setExtent(SkrRectangle(0, 0, 10, 10))
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        mr.render(painter)
        painter.end()
        assert len(kept) == 3
        for copy in kept:
            gone(lambda: copy.feature())
            assert copy.renderContext().rendererScale() > 0
            assert copy.layer() is layer
        drop("mr")
        for copy in kept:
            gone(lambda: copy.renderContext())
        # drawn with a render context of Python's own: the copies keep it alive
        del kept[:]
        ctx = draw(layer)
        assert len(kept) == 3
        drop("ctx")
        for copy in kept:
            assert copy.renderContext().rendererScale() > 0
            gone(lambda: copy.feature())
        REGISTRY.removeMapLayers([layer.id()])
        gc.collect()
        assert kept[0].layer() is None
    """,
    "labelling engine of a render context deleted by a map renderer": """
        calls = []

        class UsingEngine(Engine):
            def willUseLayer(self, layer):
                calls.append("used")
                return True

            def prepareLayer(self, layer, attributes, context):
                return 1

            def labelsAtPosition(self, point):
                return []

            def clone(self):
                return UsingEngine()

        ctx = SkrRenderContext()
        engine = UsingEngine()
        ctx.setLabelingEngine(engine)
        mr = SkrMapRenderer()
        mr.setLabelingEngine(engine)
        copy = SkrRenderContext(ctx)
        drop("mr")
        assert sip.isdeleted(engine)
        assert ctx.labelingEngine() is None and copy.labelingEngine() is None
        layer = points(3)
        draw(layer, ctx)
        draw(layer, copy)
        assert calls == []
    """,
    "coordinate transform of a render context deleted": """
        transform = SkrCoordinateTransform(SkrCoordinateReferenceSystem("EPSG:4326"), SkrCoordinateReferenceSystem("EPSG:3857"))
        ctx = SkrRenderContext()
        ctx.setCoordinateTransform(transform)
        copy = SkrRenderContext(ctx)
        assert ctx.coordinateTransform().destCRS().authid() == "EPSG:3857"
        transform.deleteLater()
        deferred_deletes()
        assert sip.isdeleted(transform)
        assert ctx.coordinateTransform() is None and copy.coordinateTransform() is None
        draw(points(3), ctx)
    """,
    "WHEN/THEN member replaced by None": """
        record = SkrExpression.WhenThen(SkrExpression.NodeLiteral(True), SkrExpression.NodeLiteral(1))
        record.mThenExp = None
        record.mWhenExp = None
        assert record.mThenExp is None and record.mWhenExp is None
        # a node Python still holds comes back to Python
        record.mThenExp = SkrExpression.NodeLiteral(2)
        held = record.mThenExp
        record.mThenExp = None
        gc.collect()
        assert held.dump() == "2"
        # one it does not hold is deleted with its object, not lost
        before = rss_mb()
        for _ in range(6):
            r = SkrExpression.WhenThen(SkrExpression.NodeLiteral(True), SkrExpression.NodeLiteral("x" * 20000000))
            r.mThenExp = None
            del r
            gc.collect()
        assert rss_mb() - before < 100, (before, rss_mb())
    """,
    "deleteLater and setParent of objects the library owns": """
        layer = points(3)
        provider = layer.dataProvider()
        refused(provider.deleteLater)
        owner = QObject()
        refused(lambda: provider.setParent(owner))
        drop("owner")
        c, m = composition()
        refused(m.deleteLater)
        refused(lambda: c.paperItem().setParent(QObject()))
        registered = points()
        REGISTRY.addMapLayers([registered])
        refused(registered.deleteLater)
        for single in (SkrProject.instance(), REGISTRY, SkrMessageLog.instance(), SkrNetworkAccessManager.instance(),
                       SkrMarkerCatalogue.instance()):
            refused(single.deleteLater)
            refused(lambda: single.setParent(None))
        deferred_deletes()
        assert layer.dataProvider().featureCount() == 3 and provider.featureCount() == 3
        assert m.id() >= 0 and REGISTRY.mapLayer(registered.id()) is registered
        assert SkrProject.instance().fileName() is not None
        REGISTRY.removeMapLayers([registered.id()])
        # what Python owns it may delete, or hand to a parent of its own
        mine = SkrMapRenderer()
        mine.deleteLater()
        deferred_deletes()
        gone(lambda: mine.width())
        parent = QObject()
        child = SkrMapRenderer()
        child.setParent(parent)
        drop("child")
        assert len(parent.findChildren(SkrMapRenderer)) == 1
        drop("parent")
    """,
    "map renderer of a composition deleted": """
        renderer = SkrMapRenderer()
        c, m = composition(renderer)
        bar = SkrComposerScaleBar(c)
        bar.setComposerMap(m)
        c.addComposerScaleBar(bar)
        renderer.deleteLater()
        deferred_deletes()
        gone(lambda: renderer.width())
        assert c.mapRenderer() is None and m.mapRenderer() is None
        m.setNewExtent(SkrRectangle(0, 0, 20, 20))
        assert not c.printPageAsImage().isNull()
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        assert not c.printPageAsImage().isNull()
    """,
    "a thread iterates a provider while the layer is removed": """
        read_while_removed(lambda: points(500), lambda layer: (layer.dataProvider().select([0]), layer.dataProvider())[1])
    """,
    "a thread iterates a layer while it is removed": """
        read_while_removed(lambda: points(500), lambda layer: (layer.select([0]), layer)[1])
    """,
}

BOUNDS = {
    "precision of coordinate and measure texts": """
        big = 2 ** 31 - 1
        p = SkrPoint(1.25, -2.5)
        started = time.monotonic()
        texts = [p.toString(big), p.toDegreesMinutesSeconds(big), p.toDegreesDecimalMinutes(big),
                 SkrDistanceArea.textUnit(1.5, big, Skerry.Meters, False), SkrDistanceArea.textUnit(1.5, big, Skerry.Feet, True, True)]
        assert time.monotonic() - started < 10
        for text in texts:
            assert 300 < len(text) < 1400, len(text)
        assert texts[0].startswith("1.2500000000") and ",-2.5000000000" in texts[0]
        assert texts[0].split(",")[1].rstrip("0") == "-2.5"
        # the usual precisions as before
        assert p.toString(2) == "1.25,-2.50"
        assert SkrPoint(1.5, 2.25).toDegreesMinutesSeconds(1) == "1\u00b030'0.0\\"E,2\u00b015'0.0\\"N"
        assert SkrPoint(1.5, 2.25).toDegreesDecimalMinutes(2) == "1\u00b030.00'E,2\u00b015.00'N"
        assert SkrDistanceArea.textUnit(1.5, 3, Skerry.Meters, False).startswith("1") and "m" in SkrDistanceArea.textUnit(1.5, 3, Skerry.Meters, False)
    """,
    "segments of a scale bar": """
        c, m = composition()
        bar = SkrComposerScaleBar(c)
        bar.setComposerMap(m)
        c.addComposerScaleBar(bar)
        bar.setNumUnitsPerSegment(1)
        bar.setNumSegments(2 ** 31 - 1)
        bar.setNumSegmentsLeft(2 ** 31 - 1)
        assert bar.numSegments() == 1000 and bar.numSegmentsLeft() == 1000
        assert len(bar.segmentPositions([])) == 2000
        bar.update()
        assert not c.printPageAsImage().isNull()
        bar.setNumSegments(-5)
        assert bar.numSegments() == 0
        bar.setNumSegments(7)
        bar.setNumSegmentsLeft(2)
        assert len(bar.segmentPositions([])) == 9
    """,
    "precision of a composer map's grid annotations": """
        c, m = composition()
        m.setGridEnabled(True)
        m.setGridIntervalX(2.5)
        m.setGridIntervalY(2.5)
        m.setShowGridAnnotation(True)
        m.setGridAnnotationPrecision(2 ** 31 - 1)
        assert 300 < m.gridAnnotationPrecision() < 400
        path = os.path.join(WORK, "grid.png")
        ok, message = c.exportAsImage(path, "png")
        assert ok, message
        m.setGridAnnotationPrecision(2)
        assert m.gridAnnotationPrecision() == 2
    """,
    "ASCII grids whose header is impossible": """
        def grid(name, header, body=""):
            path = os.path.join(WORK, name)
            with open(path, "w") as f:
                f.write(header + body)
            return path

        started = time.monotonic()
        for name, header in [
                ("nan.asc", "ncols 100000\\nnrows 100000\\nxllcorner nan\\nyllcorner nan\\ncellsize 0\\n1\\n"),
                ("zero.asc", "ncols 100000\\nnrows 100000\\nxllcorner 0\\nyllcorner 0\\ncellsize 0\\n1\\n"),
                ("short.asc", "ncols 100000\\nnrows 100000\\nxllcorner 0\\nyllcorner 0\\ncellsize 1\\n1 2 3\\n")]:
            layer = SkrRasterLayer(grid(name, header), "z")
            assert not layer.isValid(), name
            assert "could not be opened" in layer.lastError(), layer.lastError()
        # a grid of the size it says opens, with its values
        fine = SkrRasterLayer(grid("fine.asc", "ncols 3\\nnrows 2\\nxllcorner 0\\nyllcorner 0\\ncellsize 1\\n1 2 3\\n4 5 6\\n"), "z")
        assert fine.isValid() and fine.width() == 3 and fine.height() == 2
        assert fine.bandStatistics(1).maximumValue == 6
        # a grid as large as its header asks whose values run out
        rows = "ncols 1000\\nnrows 1000\\nxllcorner 0\\nyllcorner 0\\ncellsize 1\\n" + ("1 " * 1000 + "\\n") * 10
        spaces = SkrRasterLayer(grid("spaces.asc", rows, " " * 2000000), "z")
        assert not spaces.isValid() and "row 11" in spaces.lastError(), spaces.lastError()
        assert time.monotonic() - started < 60
    """,
    "deleting a feature a shapefile does not have": """
        from osgeo import ogr
        path = os.path.join(WORK, "points.shp")
        ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
        table = ds.CreateLayer("points", None, ogr.wkbPoint)
        table.CreateField(ogr.FieldDefn("a", ogr.OFTInteger))
        for i in range(3):
            f = ogr.Feature(table.GetLayerDefn())
            f.SetField("a", i)
            f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d 1)" % i))
            table.CreateFeature(f)
        ds = table = None
        layer = SkrVectorLayer(path, "points", "ogr")
        assert layer.isValid() and layer.startEditing()
        for fid in (4294967296, 2 ** 63 - 1, 3, -7):
            assert not layer.deleteFeature(fid), fid
        layer.setSelectedFeatures([4294967296, 1])
        assert not layer.deleteSelectedFeatures()
        assert layer.commitChanges(), layer.commitErrors()
        assert layer.commitErrors() == ["SUCCESS: 1 feature(s) deleted."], layer.commitErrors()
        assert layer.featureCount() == 2
        layer.startEditing()
        assert layer.deleteFeature(0)
        assert layer.commitChanges(), layer.commitErrors()
        assert layer.featureCount() == 1
    """,
}

ROWS = dict(ENDS, **BOUNDS)
MODES = {"plain": PRELUDE, "collecting": PRELUDE_COLLECTING}


@pytest.fixture(scope="module")
def outcomes():
    found = {}
    for mode, prelude in MODES.items():
        for name, outcome in childinterpreter.run_rows(ROWS, prelude, workers=4).items():
            found[(name, mode)] = outcome
    return found


@pytest.mark.parametrize("mode", list(MODES))
@pytest.mark.parametrize("name", list(ROWS))
def test_row_raises_ends_or_is_bounded(outcomes, name, mode):
    childinterpreter.assert_row_done(outcomes[(name, mode)])
