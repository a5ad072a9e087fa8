"""Objects deleted while an operation of the library uses them, by code that operation calls.

A draw, a preview, a project's reading or writing, an undo stack's command, a composition's
paint and an editor hold what they use: a symbol, its layers, a renderer, its categories,
classes and rules, a map renderer's layers, an undo command, a composer item. A deletion asked
for meanwhile (the library's own, when a setter replaces or removes the object, or Python's)
happens when the operation ends; where it cannot wait, it raises RuntimeError or ValueError.

Each row runs in a child interpreter of its own, once plainly and once with the collector run
at nearly every allocation: a crash fails one row, not the run.
"""

from textwrap import dedent

import pytest

import childinterpreter
import test_busy_layers

# the layers' table's prelude (the application, the registry, registered(), point_feature())
PRELUDE = test_busy_layers.PRELUDE + """
import threading
from PyQt5.QtCore import QCoreApplication, QEvent, QFileInfo, QRectF
from PyQt5.QtWidgets import QUndoCommand


class Acting(SkrMarkerSymbolLayerV2):
    # a marker layer drawing a square; runs once what it was given at its first point
    def __init__(self, action=None):
        super().__init__()
        self.action = action
        self.points = 0

    def layerType(self):
        return "PyActing"

    def startRender(self, context):
        pass

    def stopRender(self, context):
        pass

    def properties(self):
        if self.action_in_properties:
            action, self.action_in_properties = self.action_in_properties, None
            action()
        return {}

    action_in_properties = None

    def renderPoint(self, point, context):
        self.points += 1
        context.renderContext().painter().fillRect(int(point.x()) - 2, int(point.y()) - 2, 5, 5, QColor("black"))
        if self.action:
            action, self.action = self.action, None
            action(context)

    def clone(self):
        return Acting(self.action)


def acting_marker(action=None, extra=1):
    # a marker symbol: an Acting layer, then extra simple markers
    return SkrMarkerSymbolV2([Acting(action)] + [SkrSimpleMarkerSymbolLayerV2() for _ in range(extra)])


def drawn(layer, renderer=None):
    # the layer drawn through a map renderer of its own: the count of dark pixels
    if renderer is not None:
        layer.setRendererV2(renderer)
    image = draw(layer)
    return sum(1 for x in range(40) for y in range(40) if QColor(image.pixel(x, y)).value() < 128)


def layer_of_points():
    return registered(points((2, 2), (5, 5), (8, 8)))
"""

EPILOGUE = """
REGISTRY.removeAllMapLayers()
"""

# name -> code run after PRELUDE; the row must reach its end
DELETED_DURING_A_DRAW = {
    "renderer's symbol replaced in renderPoint": """
        l = layer_of_points()
        sym = acting_marker(lambda c: l.rendererV2().setSymbol(marker()))
        assert drawn(l, SkrSingleSymbolRendererV2(sym)) > 0
        gone(lambda: sym.symbolLayerCount())
        assert drawn(l) > 0
    """,
    "symbol layer deleted in renderPoint": """
        l = layer_of_points()
        sym = acting_marker(None, extra=2)
        first = sym.symbolLayer(0)
        first.action = lambda c: sym.deleteSymbolLayer(0)     # the layer drawing
        assert drawn(l, SkrSingleSymbolRendererV2(sym)) > 0
        assert sym.symbolLayerCount() == 2
        gone(lambda: first.color())
    """,
    "categories deleted in renderPoint": """
        l = layer_of_points()
        r = SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(v, acting_marker(), str(v)) for v in (2, 5, 8)])
        r.symbols()[0].symbolLayer(0).action = lambda c: r.deleteAllCategories()
        assert drawn(l, r) > 0
        assert r.categories() == []
    """,
    "one category deleted in renderPoint": """
        l = layer_of_points()
        r = SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(v, acting_marker(), str(v)) for v in (2, 5, 8)])
        for sym in r.symbols():
            sym.symbolLayer(0).action = lambda c: r.deleteCategory(0)
        assert drawn(l, r) > 0
    """,
    "class deleted in renderPoint": """
        l = layer_of_points()
        r = SkrGraduatedSymbolRendererV2("a", [SkrRendererRangeV2(v - 1, v + 1, acting_marker(), str(v)) for v in (2, 5, 8)])
        for sym in r.symbols():
            sym.symbolLayer(0).action = lambda c: r.deleteClass(0)
        assert drawn(l, r) > 0
        assert r.ranges() == []
    """,
    "rule removed in renderPoint": """
        l = layer_of_points()
        root = SkrRuleBasedRendererV2.Rule(None)
        rules = [SkrRuleBasedRendererV2.Rule(acting_marker(), 0, 0, '"a" = %d' % v) for v in (2, 5, 8)]
        for rule in rules:
            root.appendChild(rule)
        r = SkrRuleBasedRendererV2(root)
        for rule in rules:
            rule.symbol().symbolLayer(0).action = lambda c: root.removeChildAt(0)
        assert drawn(l, r) > 0
        assert root.children() == []
    """,
    "rule's symbol replaced in renderPoint": """
        l = layer_of_points()
        root = SkrRuleBasedRendererV2.Rule(None)
        rule = SkrRuleBasedRendererV2.Rule(acting_marker())
        root.appendChild(rule)
        old = rule.symbol()
        old.symbolLayer(0).action = lambda c: rule.setSymbol(marker())
        assert drawn(l, SkrRuleBasedRendererV2(root)) > 0
        gone(lambda: old.symbolLayerCount())
    """,
    "marker line's marker replaced in renderPoint": """
        l = registered(SkrVectorLayer("LineString?field=a:integer", "lines", "memory"))
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPolyline([SkrPoint(1, 1), SkrPoint(9, 9)]))
        assert l.dataProvider().addFeatures([f])[0]
        l.updateExtents()
        line = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata("MarkerLine").createSymbolLayer({"interval": "1"})
        line.setSubSymbol(acting_marker())
        old = line.subSymbol()
        old.symbolLayer(0).action = lambda c: line.setSubSymbol(marker())
        assert drawn(l, SkrSingleSymbolRendererV2(SkrLineSymbolV2([line]))) > 0
        gone(lambda: old.symbolLayerCount())
    """,
    "renderer stopped in renderPoint, with a size-scale field": """
        l = layer_of_points()
        r = SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(v, acting_marker(), str(v)) for v in (2, 5, 8)])
        r.setSizeScaleField("a")
        r.symbols()[0].symbolLayer(0).action = lambda c: r.stopRender(c.renderContext())
        assert drawn(l, r) > 0
    """,
}

# a renderer or symbol started and stopped by hand, as a plugin draws features it holds in
# memory: no layer's draw holds anything, the draw holds what it uses once, at its start
FROM_MEMORY = """
def context_on(painter):
    ctx = SkrRenderContext()
    ctx.setPainter(painter)
    ctx.setExtent(SkrRectangle(0, 0, 10, 10))
    ctx.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
    return ctx


def geometries(*geometries):
    features = []
    for g in geometries:
        f = SkrFeature()
        f.setGeometry(g)
        features.append(f)
    return features


def points_in_memory():
    return geometries(*[SkrGeometry.fromPoint(SkrPoint(x, x)) for x in (2, 5, 8)])


def drawn_from_memory(renderer, features):
    # the features drawn between the renderer's startRender() and stopRender(); how many were drawn
    image = QImage(40, 40, QImage.Format_ARGB32)
    image.fill(QColor("white"))
    painter = QPainter(image)
    ctx = context_on(painter)
    renderer.startRender(ctx, None)
    drawn = sum(1 for f in features if renderer.renderFeature(f, ctx))
    renderer.stopRender(ctx)
    painter.end()
    return drawn
"""

DELETED_DURING_A_DRAW_FROM_MEMORY = {
    "renderer's symbol replaced in renderPoint": FROM_MEMORY + dedent("""
        r = SkrSingleSymbolRendererV2(None)
        sym = acting_marker(lambda c: r.setSymbol(marker()))
        r.setSymbol(sym)
        assert drawn_from_memory(r, points_in_memory()) == 3
        gone(lambda: sym.symbolLayerCount())
    """),
    "renderer's symbol replaced at the first point of a multipoint": FROM_MEMORY + dedent("""
        r = SkrSingleSymbolRendererV2(None)
        sym = acting_marker(lambda c: r.setSymbol(marker()))
        r.setSymbol(sym)
        many = geometries(SkrGeometry.fromMultiPoint([SkrPoint(x, x) for x in (2, 4, 6, 8)]))
        assert drawn_from_memory(r, many) == 1
        gone(lambda: sym.symbolLayerCount())
    """),
    "drawing symbol layer deleted in renderPoint": FROM_MEMORY + dedent("""
        sym = acting_marker(None, extra=2)
        first = sym.symbolLayer(0)
        first.action = lambda c: sym.deleteSymbolLayer(0)
        r = SkrSingleSymbolRendererV2(sym)
        assert drawn_from_memory(r, points_in_memory()) == 3
        assert first.points == 3                    # the draw went on with the layers it started
        assert sym.symbolLayerCount() == 2
        gone(lambda: first.color())
    """),
    "renderer stopped in renderPoint, with a size-scale field": FROM_MEMORY + dedent("""
        r = SkrSingleSymbolRendererV2(acting_marker())
        r.setSizeScaleField("a")
        r.symbol().symbolLayer(0).action = lambda c: r.stopRender(c.renderContext())
        assert drawn_from_memory(r, points_in_memory()) == 3
    """),
    "marker line's marker replaced in renderPoint": FROM_MEMORY + dedent("""
        line = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata("MarkerLine").createSymbolLayer({"interval": "1"})
        line.setSubSymbol(acting_marker())
        old = line.subSymbol()
        old.symbolLayer(0).action = lambda c: line.setSubSymbol(marker())
        lines = geometries(SkrGeometry.fromPolyline([SkrPoint(1, 1), SkrPoint(9, 9)]))
        assert drawn_from_memory(SkrSingleSymbolRendererV2(SkrLineSymbolV2([line])), lines) == 1
        gone(lambda: old.symbolLayerCount())
    """),
    "symbol replaced in its holder by its own layer, drawn by hand": FROM_MEMORY + dedent("""
        holder = SkrSingleSymbolRendererV2(acting_marker())
        sym = holder.symbol()
        sym.symbolLayer(0).action = lambda c: holder.setSymbol(marker())
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        ctx = context_on(painter)
        sym.startRender(ctx)
        sym.renderPoint(QPointF(20, 20), None, ctx)   # goes when the call returns: never stopped
        gone(lambda: sym.symbolLayerCount())
        painter.end()
    """),
    "symbol started and never stopped, then replaced": FROM_MEMORY + dedent("""
        holder = SkrSingleSymbolRendererV2(acting_marker(None, extra=2))
        sym = holder.symbol()
        kept = sym.symbolLayer(1)
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        ctx = context_on(painter)
        sym.startRender(ctx)
        sym.renderPoint(QPointF(20, 20), None, ctx)
        assert sym.deleteSymbolLayer(1)
        assert kept.color().isValid()               # still held by the draw
        holder.setSymbol(marker())                  # not in a call: goes now, its draw with it
        gone(lambda: sym.symbolLayerCount())
        gone(lambda: kept.color())
        painter.end()
    """),
}

DELETED_DURING_A_PREVIEW = {
    "symbol layer deleted in bigSymbolPreviewImage": """
        sym = acting_marker(None, extra=2)
        sym.symbolLayer(0).action = lambda c: sym.deleteSymbolLayer(0)
        assert not sym.bigSymbolPreviewImage().isNull()
        assert sym.symbolLayerCount() == 2
    """,
    "symbol layer deleted in symbolPreviewPixmap": """
        sym = acting_marker(None, extra=2)
        sym.symbolLayer(0).action = lambda c: sym.deleteSymbolLayer(0)
        assert not SkrSymbolLayerV2Utils.symbolPreviewPixmap(sym, QSize(16, 16)).isNull()
        assert not SkrSymbolLayerV2Utils.symbolPreviewIcon(sym, QSize(16, 16)).isNull()
    """,
    "categories deleted in legendSymbologyItems": """
        r = SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(v, acting_marker(), str(v)) for v in (2, 5, 8)])
        r.symbols()[0].symbolLayer(0).action = lambda c: r.deleteAllCategories()
        items = r.legendSymbologyItems(QSize(16, 16))
        assert len(items) == 3 and r.categories() == []
    """,
    "classes deleted in legendSymbologyItems": """
        r = SkrGraduatedSymbolRendererV2("a", [SkrRendererRangeV2(v - 1, v + 1, acting_marker(), str(v)) for v in (2, 5, 8)])
        r.symbols()[0].symbolLayer(0).action = lambda c: r.deleteClass(1)
        items = r.legendSymbologyItems(QSize(16, 16))
        assert len(items) == 3 and len(r.ranges()) == 2
    """,
    "style cleared by a layer's properties while the style saves": """
        style = SkrStyleV2()
        for name in ("one", "two", "three"):
            sym = acting_marker()
            sym.symbolLayer(0).action_in_properties = style.clear
            assert style.addSymbol(name, sym)
        path = os.path.join(tempfile.mkdtemp(), "style.xml")
        style.save(path)
        assert style.symbolNames() == []
    """,
    "style's ramps replaced by a ramp's own code while the style saves them or a renderer is coloured": """
        class Ramp(SkrVectorColorRampV2):
            # runs once what it was given when its properties or a colour are asked for
            def __init__(self, action=None):
                super().__init__()
                self.action = action

            def act(self):
                if self.action:
                    action, self.action = self.action, None
                    action()

            def color(self, value):
                self.act()
                return QColor("red")

            def type(self):
                return "PyRamp"

            def clone(self):
                return Ramp()

            def properties(self):
                self.act()
                return {"kept": "yes"}

        style = SkrStyleV2()
        names = ("one", "two", "three")
        for name in names:
            assert style.addColorRamp(name, Ramp(lambda: [style.addColorRamp(n, Ramp()) for n in names]))
        path = os.path.join(tempfile.mkdtemp(), "style.xml")
        assert style.save(path)
        assert sorted(style.colorRampNames()) == sorted(names)
        assert style.addColorRamp("one", Ramp(lambda: style.addColorRamp("one", Ramp())))
        r = SkrGraduatedSymbolRendererV2.createRenderer(layer_of_points(), "a", 3, SkrGraduatedSymbolRendererV2.EqualInterval,
                                                        marker(), style.colorRampRef("one"))
        assert len(r.ranges()) == 3
    """,
}

CALLING = """
class Calling(SkrSimpleMarkerSymbolLayerV2):
    # a simple marker; runs once what it was given when its method of that name is called
    def __init__(self, method=None, action=None):
        super().__init__()
        self.method, self.action = method, action

    def act(self, method):
        if self.method == method and self.action:
            action, self.action = self.action, None
            action()

    def setColor(self, color):
        self.act("setColor")
        super().setColor(color)

    def properties(self):
        self.act("properties")
        return super().properties()

    def usedAttributes(self):
        self.act("usedAttributes")
        return super().usedAttributes()

    def clone(self):
        self.act("clone")
        return Calling(self.method)


class Wide(SkrSimpleLineSymbolLayerV2):
    # a simple line; runs once what it was given when its width is asked for
    action = None

    def width(self):
        if self.action:
            action, self.action = self.action, None
            action()
        return super().width()
"""

DELETED_DURING_A_PREVIEW["symbol's layers, or the symbol, deleted by a layer while the symbol goes through them"] = CALLING + dedent("""
    # the symbol's calls that go through its layers, by the layer's method that deletes what they work with
    calls = {
        "setColor": lambda o: o.setColor(QColor("red")),
        "properties": lambda o: o.dump(),
        "usedAttributes": lambda o: o.usedAttributes(),
        "clone": lambda o: o.clone(),
    }
    for method, call in calls.items():
        sym = SkrMarkerSymbolV2([Calling(method), Calling(), Calling()])
        sym.symbolLayer(0).action = lambda: sym.deleteSymbolLayer(2)
        call(sym)
        assert sym.symbolLayerCount() == 2, method
        r = SkrSingleSymbolRendererV2(SkrMarkerSymbolV2([Calling(method), Calling()]))
        held = r.symbol()
        held.symbolLayer(0).action = lambda: r.setSymbol(marker())
        call(held)
        gone(lambda: held.symbolLayerCount())
    line = SkrLineSymbolV2([Wide(), Wide(), Wide()])
    line.symbolLayer(0).action = lambda: line.deleteSymbolLayer(2)
    line.setWidth(3)
    assert line.symbolLayerCount() == 2 and line.width() == 3
""")

DELETED_DURING_A_PREVIEW["categories, classes, rules or a renderer's symbol deleted by a layer while the renderer dumps itself or lists its attributes"] = CALLING + dedent("""
    for method, call in (("properties", lambda r: r.dump()), ("usedAttributes", lambda r: r.usedAttributes())):
        def symbol():
            return SkrMarkerSymbolV2([Calling(method), Calling()])

        categorized = SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(v, symbol(), str(v)) for v in (2, 5, 8)])
        categorized.symbols()[0].symbolLayer(0).action = categorized.deleteAllCategories
        graduated = SkrGraduatedSymbolRendererV2("a", [SkrRendererRangeV2(v - 1, v + 1, symbol(), str(v)) for v in (2, 5, 8)])
        graduated.symbols()[0].symbolLayer(0).action = lambda: [graduated.deleteClass(0) for _ in range(3)]
        root = SkrRuleBasedRendererV2.Rule(None)
        for v in (2, 5, 8):
            root.appendChild(SkrRuleBasedRendererV2.Rule(symbol(), 0, 0, '"a" = %d' % v))
        rules = SkrRuleBasedRendererV2(root)
        rules.symbols()[0].symbolLayer(0).action = lambda: [root.removeChildAt(0) for _ in range(3)]
        single = SkrSingleSymbolRendererV2(symbol())
        single.symbol().symbolLayer(0).action = lambda: single.setSymbol(marker())
        for r in (categorized, graduated, rules, single):
            call(r)
        assert categorized.categories() == [] and graduated.ranges() == [] and root.children() == [], method
        # the layer's renderer replaced by a symbol layer of its own
        layer = SkrVectorLayer("Point?field=a:integer", "p", "memory")
        layer.setRendererV2(SkrSingleSymbolRendererV2(symbol()))
        replaced = layer.rendererV2()
        replaced.symbol().symbolLayer(0).action = lambda: layer.setRendererV2(SkrSingleSymbolRendererV2(marker()))
        call(replaced)
        assert layer.rendererV2() is not replaced, method
""")

# the map renderer's draw, and objects deleted from within their own operation
DELETED_BY_THEIR_OWN_OPERATION = {
    "map renderer's layer set emptied from drawingProgress": """
        below, above = layer_of_points(), registered(points((4, 4), name="above"))
        mr = SkrMapRenderer()
        mr.setOutputSize(QSize(40, 40), 96)
        mr.setExtent(SkrRectangle(0, 0, 10, 10))
        mr.setLayerSet([below.id(), above.id()])
        progress = []
        mr.drawingProgress.connect(lambda c, t: (progress.append(c), mr.setLayerSet([])))
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        mr.render(painter)
        painter.end()
        assert progress == [1, 2] and mr.layerSet() == []
    """,
    "map renderer's layer set replaced from a renderer": """
        l = layer_of_points()
        other = registered(points((4, 4), name="other"))
        mr = SkrMapRenderer()
        mr.setOutputSize(QSize(40, 40), 96)
        mr.setExtent(SkrRectangle(0, 0, 10, 10))
        mr.setLayerSet([l.id(), other.id()])
        sym = acting_marker(lambda c: mr.setLayerSet([other.id()]))
        l.setRendererV2(SkrSingleSymbolRendererV2(sym))
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        mr.render(painter)
        painter.end()
        assert mr.layerSet() == [other.id()]
    """,
    "map renderer deleted from its labelling engine's drawLabeling": """
        l = layer_of_points()
        mr = SkrMapRenderer()
        mr.setOutputSize(QSize(40, 40), 96)
        mr.setExtent(SkrRectangle(0, 0, 10, 10))
        mr.setLayerSet([l.id()])

        class Deleting(Engine):
            def drawLabeling(self, context):
                mr.deleteLater()
                QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)

        mr.setLabelingEngine(Deleting())
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        mr.render(painter)
        painter.end()
        gone(lambda: mr.layerSet())
    """,
    "composition deleted from an item's paint": """
        c = SkrComposition(None)
        c.setPaperSize(40, 40)
        c.setPrintResolution(25)

        class Deleting(SkrComposerItem):
            def paint(self, painter, option, widget):
                c.deleteLater()
                QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)

        item = Deleting(5, 5, 10, 10, c)
        assert not c.printPageAsImage().isNull()
        gone(lambda: c.paperWidth())
    """,
    "map renderer deleted from mapUnitsChanged while its projections or CRS change": """
        deleted = []

        def deleting(mr):
            def delete():
                deleted.append(True)
                mr.deleteLater()
                QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)
            mr.mapUnitsChanged.connect(delete)

        wgs84, mercator = SkrCoordinateReferenceSystem(), SkrCoordinateReferenceSystem()
        assert wgs84.createFromOgcWmsCrs("EPSG:4326") and mercator.createFromOgcWmsCrs("EPSG:3857")
        # each change gives the renderer the units of a CRS other than the ones it has
        for units, change in ((Skerry.Meters, lambda mr: mr.setProjectionsEnabled(True)),
                              (Skerry.Degrees, lambda mr: mr.setDestinationCrs(mercator))):
            mr = SkrMapRenderer()
            mr.setExtent(SkrRectangle(0, 0, 10, 10))
            mr.setDestinationCrs(wgs84)
            mr.setMapUnits(units)
            deleting(mr)
            change(mr)
            gone(lambda: mr.layerSet())
        assert len(deleted) == 2
    """,
    "raster layer removed from drawingProgress while it builds pyramids": """
        import shutil
        path = os.path.join(tempfile.mkdtemp(), "elev.tif")
        shutil.copy(os.path.join(DATA, "elev.tif"), path)
        r = registered(SkrRasterLayer(path, "elev"))
        pyramids = r.buildPyramidList()
        for p in pyramids:
            p.build = True
        r.drawingProgress.connect(lambda done, total: REGISTRY.removeMapLayers([r.id()]))
        r.buildPyramids(pyramids)
        gone(lambda: r.name())
    """,
    "GPS detector deleted from detectionFailed": """
        detector = SkrGPSDetector("/nonexistent/serial/port")
        failed = []

        def delete():
            failed.append(True)
            detector.deleteLater()
            QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)

        detector.detectionFailed.connect(delete)
        detector.advance()
        assert failed == [True]
        QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)
        gone(lambda: detector.objectName())
    """,
}

COMPOSER = """
def composition():
    c = SkrComposition(None)
    c.setPaperSize(60, 60)
    c.setPrintResolution(25)
    return c


def removed_for_good(c, item):
    c.removeComposerItem(item)
    c.undoStack().clear()


class Painting(SkrComposerItem):
    # a black square; runs once what it was given (with the item) at its first paint
    def __init__(self, c, action):
        super().__init__(5, 5, 10, 10, c)
        self.action = action

    def paint(self, painter, option, widget):
        painter.fillRect(self.rect(), QColor("black"))
        if self.action:
            action, self.action = self.action, None
            action(self)
"""

REMOVED_WHILE_PAINTED = {
    "item removed for good from another item's paint": COMPOSER + dedent("""
        c = composition()
        remover = Painting(c, None)
        victim = SkrComposerLabel(c)
        victim.setText("gone")
        victim.setSceneRect(QRectF(20, 20, 30, 10))
        c.addComposerLabel(victim)
        remover.action = lambda me: removed_for_good(c, victim)
        assert not c.printPageAsImage().isNull()
        gone(lambda: victim.text())
        assert not c.printPageAsImage().isNull()
    """),
    "item removed for good from its own rotationChanged": COMPOSER + dedent("""
        c = composition()
        label = SkrComposerLabel(c)
        c.addComposerLabel(label)
        seen = []
        label.rotationChanged.connect(lambda r: removed_for_good(c, label))
        label.rotationChanged.connect(lambda r: seen.append(label.rotation()))  # alive to the end of setRotation
        label.setRotation(30)
        assert seen == [30]
        gone(lambda: label.text())
    """),
    "legend removed for good from its model's layersChanged": COMPOSER + dedent("""
        l = layer_of_points()
        c = composition()
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        model = legend.model()
        model.setLayerSet([l.id()])
        seen = []
        model.layersChanged.connect(lambda: removed_for_good(c, legend))
        model.layersChanged.connect(lambda: seen.append(model.rowCount()))  # alive to the end of removeRows
        assert model.removeRows(0, 1)
        assert seen == [0]
        gone(lambda: model.rowCount())
    """),
    "legend's entries removed by a symbol the legend paints": COMPOSER + dedent("""
        l = layer_of_points()
        c = composition()
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        model = legend.model()
        armed = []
        # the legend's copy of the symbol (the renderer's own runs its action as the entry is made)
        l.setRendererV2(SkrSingleSymbolRendererV2(acting_marker(lambda ctx: armed and model.setLayerSet([]))))
        model.setLayerSet([l.id()])
        assert model.rowCount() == 1
        armed.append(True)
        assert not c.printPageAsImage().isNull()
        assert model.rowCount() == 0
        assert not c.printPageAsImage().isNull()
    """),
    "legend's model set anew by a symbol while it makes, adds or refreshes an entry": COMPOSER + dedent("""
        l = layer_of_points()
        c = composition()
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        model = legend.model()
        for build in (lambda: model.setLayerSet([l.id()]),
                      lambda: model.addLayer(l),
                      lambda: model.updateLayer(model.item(0))):
            l.setRendererV2(SkrSingleSymbolRendererV2(acting_marker()))
            model.setLayerSet([l.id()])
            l.rendererV2().symbol().symbolLayer(0).action = lambda ctx: model.setLayerSet([])
            build()
            assert model.rowCount() == 0
        assert not c.printPageAsImage().isNull()
    """),
    "item taken out of the scene by Python during its paint": COMPOSER + dedent("""
        c = composition()
        dropping = Painting(c, lambda me: c.removeItem(me))
        del dropping
        gc.collect()
        assert not c.printPageAsImage().isNull()
        assert not c.printPageAsImage().isNull()
    """),
}

# Every composer item class x every signal it emits: the first receiver removes the item for
# good, the second still finds it (the operation holds it from its outermost entry to its end,
# overrides included); once the call returns the item is gone. Each trigger makes the item
# emit the signal through another of its operations.
ITEMS = COMPOSER + """
RENDERERS = []


def composition_of(layer):
    # a composition over a map renderer showing layer, with a map item
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(40, 40), 96)
    renderer.setLayerSet([layer.id()])
    renderer.setExtent(SkrRectangle(0, 0, 10, 10))
    RENDERERS.append(renderer)
    c = SkrComposition(renderer)
    c.setPaperSize(60, 60)
    c.setPrintResolution(25)
    m = SkrComposerMap(c, 0, 0, 20, 20)
    c.addComposerMap(m)
    m.setNewExtent(SkrRectangle(0, 0, 10, 10))
    return c, m


def written(source):
    # the element source writes of itself, with its document
    doc = QDomDocument()
    parent = doc.createElement("Composer")
    assert source.writeXML(parent, doc)
    return parent.firstChildElement(), doc


def read_from(item, configure):
    # item reads the element of another item of its kind that configure changed
    source = type(item)(item.composition())
    configure(source)
    element, doc = written(source)
    item.readXML(element, doc)


def a_picture_file():
    path = os.path.join(tempfile.mkdtemp(), "red.png")
    image = QImage(8, 8, QImage.Format_ARGB32)
    image.fill(QColor("red"))
    assert image.save(path)
    return path


def check(make, signal, triggers):
    # each trigger on a fresh item: removed for good by the signal's first receiver
    layer = layer_of_points()
    for name, trigger in triggers.items():
        c, m = composition_of(layer)
        item = make(c)
        emitted, seen = [], []
        getattr(item, signal).connect(lambda *args: (emitted.append(True), removed_for_good(c, item)))
        getattr(item, signal).connect(lambda *args: seen.append(item.rect()))
        trigger(item, m)
        assert emitted, "%s did not emit %s" % (name, signal)
        assert seen, "%s: the item went before the later receivers of %s" % (name, signal)
        gone(lambda: item.rect())
        assert not c.printPageAsImage().isNull()


def legend_model_check(triggers):
    # the legend removed for good by the first receiver of its model's signals
    layer = layer_of_points()
    for name, (signal, prepare, trigger) in triggers.items():
        c, m = composition_of(layer)
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        model = legend.model()
        prepare(model, layer)
        emitted, seen = [], []
        getattr(model, signal).connect(lambda *args: (emitted.append(True), removed_for_good(c, legend)))
        getattr(model, signal).connect(lambda *args: seen.append(legend.rect()))
        trigger(legend, model, layer)
        assert emitted, "%s did not emit %s" % (name, signal)
        assert seen, "%s: the legend went before the later receivers of %s" % (name, signal)
        gone(lambda: legend.rect())


def added(kind, adder):
    def make(c):
        item = kind(c)
        getattr(c, adder)(item)
        return item
    return make


ROTATED = {
    "setRotation": lambda item, m: item.setRotation(30),
    "readXML": lambda item, m: read_from(item, lambda source: source.setRotation(45)),
}
PLACED = {
    "setSceneRect": lambda item, m: item.setSceneRect(QRectF(30, 30, 12, 8)),
    "setItemPosition": lambda item, m: item.setItemPosition(25, 25, 10, 10),
    "move": lambda item, m: item.move(1, 1),
}
"""

MAP_CHANGES = {
    "setNewExtent": "lambda item, m: item.setNewExtent(SkrRectangle(1, 1, 5, 5))",
    "setNewScale": "lambda item, m: item.setNewScale(item.scale() * 2)",
    "moveContent": "lambda item, m: item.moveContent(1, 1)",
    "zoomContent": "lambda item, m: item.zoomContent(1, 5, 5)",
    "setSceneRect": "lambda item, m: item.setSceneRect(QRectF(2, 2, 30, 20))",
    "readXML": "lambda item, m: read_from(item, lambda source: source.setNewExtent(SkrRectangle(2, 2, 6, 6)))",
}


def _triggers(entries):
    return "{" + ", ".join("%r: %s" % (name, code) for name, code in entries.items()) + "}"


# item class -> (how the row makes one, { signal: triggers })
ITEM_SIGNALS = {
    "label": ("added(SkrComposerLabel, 'addComposerLabel')", {
        "rotationChanged": "ROTATED",
        "itemChanged": "{'readXML': lambda item, m: read_from(item, lambda source: source.setText('read'))}",
    }),
    "shape": ("added(SkrComposerShape, 'addComposerShape')", {
        "rotationChanged": "ROTATED",
        "itemChanged": "dict(ROTATED, **PLACED)",
    }),
    "picture": ("added(SkrComposerPicture, 'addComposerPicture')", {
        "rotationChanged": "dict(ROTATED, setRotationMap=lambda item, m: (m.setMapRotation(20), item.setRotationMap(m.id())))",
        "itemChanged": "dict(ROTATED, **PLACED)",
        "settingsChanged": _triggers({
            "setPictureFile": "lambda item, m: item.setPictureFile(a_picture_file())",
            "setRotationMap": "lambda item, m: item.setRotationMap(m.id())",
            "readXML": "lambda item, m: read_from(item, lambda source: source.setPictureFile(a_picture_file()))",
        }),
    }),
    "scale bar": ("added(SkrComposerScaleBar, 'addComposerScaleBar')", {
        "rotationChanged": "ROTATED",
        "itemChanged": "dict(PLACED, setComposerMap=lambda item, m: item.setComposerMap(m), readXML=ROTATED['readXML'])",
    }),
    "legend": ("added(SkrComposerLegend, 'addComposerLegend')", {
        "rotationChanged": "ROTATED",
        "itemChanged": "{'readXML': ROTATED['readXML']}",
    }),
    "map": ("lambda c: SkrComposerMap(c, 5, 5, 30, 30)", {
        "rotationChanged": "dict(ROTATED, setMapRotation=lambda item, m: item.setMapRotation(30))",
        "itemChanged": _triggers(dict(MAP_CHANGES, setMapRotation="lambda item, m: item.setMapRotation(30)")),
        "extentChanged": _triggers(MAP_CHANGES),
    }),
    "attribute table": ("added(SkrComposerAttributeTable, 'addComposerTable')", {
        "rotationChanged": "ROTATED",
        "itemChanged": _triggers({
            "setSceneRect": "PLACED['setSceneRect']",
            "setVectorLayer": "lambda item, m: item.setVectorLayer(layer_of_points())",
            "setComposerMap": "lambda item, m: item.setComposerMap(m)",
            "readXML": "ROTATED['readXML']",
        }),
        "maximumNumerOfFeaturesChanged": _triggers({
            "setMaximumNumberOfFeatures": "lambda item, m: item.setMaximumNumberOfFeatures(2)",
            "readXML": "lambda item, m: read_from(item, lambda source: source.setMaximumNumberOfFeatures(2))",
        }),
    }),
}

REMOVED_BY_A_RECEIVER = {
    "%s removed for good from %s" % (kind, signal): ITEMS + "check(%s, %r, %s)\n" % (make, signal, triggers)
    for kind, (make, signals) in ITEM_SIGNALS.items() for signal, triggers in signals.items()
}
REMOVED_BY_A_RECEIVER["legend removed for good from its model's signals"] = ITEMS + dedent("""
    nothing = lambda model, layer: None
    filled = lambda model, layer: model.setLayerSet([layer.id()])
    legend_model_check({
        "updateLegend": ("layersChanged", nothing, lambda legend, model, layer: legend.updateLegend()),
        "setLayerSet": ("layersChanged", nothing, lambda legend, model, layer: model.setLayerSet([layer.id()])),
        "addLayer": ("layersChanged", nothing, lambda legend, model, layer: model.addLayer(layer)),
        "removeRows": ("layersChanged", filled, lambda legend, model, layer: model.removeRows(0, 1)),
        "rows inserted": ("rowsInserted", nothing, lambda legend, model, layer: model.setLayerSet([layer.id()])),
        "rows removed": ("rowsRemoved", filled, lambda legend, model, layer: model.removeRows(0, 1)),
    })
""")
REMOVED_BY_A_RECEIVER["map removed for good by a symbol its preview draws"] = ITEMS + dedent("""
    layer = layer_of_points()
    c, m = composition_of(layer)
    layer.setRendererV2(SkrSingleSymbolRendererV2(acting_marker(lambda ctx: removed_for_good(c, m))))
    m.setPreviewMode(SkrComposerMap.Render)
    m.updateCachedImage()
    gone(lambda: m.rect())
    assert not c.printPageAsImage().isNull()
""")
REMOVED_BY_A_RECEIVER["composition deleted by a receiver of its items' signals, or by a symbol its map draws"] = ITEMS + dedent("""
    def deleted_later(c):
        c.deleteLater()
        QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)

    layer = layer_of_points()
    # how the row makes the item, what emits the signal, the signal, and the call that emits it
    cases = {
        "label's rotationChanged": (added(SkrComposerLabel, "addComposerLabel"), lambda item: item, "rotationChanged",
                                    lambda item: item.setRotation(30)),
        "map's extentChanged": (lambda c: SkrComposerMap(c, 5, 5, 30, 30), lambda item: item, "extentChanged",
                                lambda item: item.setNewExtent(SkrRectangle(1, 1, 5, 5))),
        "legend model's layersChanged": (added(SkrComposerLegend, "addComposerLegend"), lambda item: item.model(), "layersChanged",
                                         lambda item: item.model().setLayerSet([layer.id()])),
    }
    for name, (make, sender, signal, trigger) in cases.items():
        c, m = composition_of(layer)
        item = make(c)
        emitted, seen = [], []
        getattr(sender(item), signal).connect(lambda *args: (emitted.append(True), deleted_later(c)))
        getattr(sender(item), signal).connect(lambda *args: seen.append(item.rect()))
        trigger(item)
        assert emitted, "%s was not emitted" % name
        assert seen, "%s: the item went before the later receivers" % name
        gone(lambda: c.paperWidth())
        gone(lambda: item.rect())
    c, m = composition_of(layer)
    layer.setRendererV2(SkrSingleSymbolRendererV2(acting_marker(lambda ctx: deleted_later(c))))
    m.setPreviewMode(SkrComposerMap.Render)
    m.updateCachedImage()
    gone(lambda: m.rect())
""")
REMOVED_BY_A_RECEIVER["items removed for good while the composition aligns them"] = ITEMS + dedent("""
    layer = layer_of_points()
    c, m = composition_of(layer)
    shapes = [SkrComposerShape(5 + 10 * i, 5 * i, 8, 8, c) for i in range(3)]
    for shape in shapes:
        c.addComposerShape(shape)
        shape.setSelected(True)
    # each moved shape removes the others
    for shape in shapes:
        shape.itemChanged.connect(lambda: [removed_for_good(c, s) for s in shapes if s.scene() is not None])
    c.alignSelectedItemsLeft()
    for shape in shapes:
        gone(lambda: shape.rect())
""")

UNDO = """
class Command(QUndoCommand):
    # runs what it was given when the stack redoes or undoes it (not when it is pushed)
    def __init__(self, on_redo=None, on_undo=None):
        super().__init__("python command")
        self.on_redo, self.on_undo, self.pushed = on_redo, on_undo, False

    def redo(self):
        if self.pushed and self.on_redo:
            self.on_redo()
        self.pushed = True

    def undo(self):
        if self.on_undo:
            self.on_undo()


def refused(call):
    # a call that the stack refuses from within its own command
    try:
        call()
    except RuntimeError as error:
        return str(error)
    return None
"""

UNDO_COMMANDS = {
    "python command's redo removes the layer": UNDO + dedent("""
        l = layer_of_points()
        assert l.startEditing()
        stack = l.undoStack()
        stack.push(Command(on_redo=lambda: REGISTRY.removeMapLayers([l.id()])))
        stack.undo()
        stack.redo()
        gone(lambda: l.name())
        gone(lambda: stack.count())
    """),
    "python command's undo rolls the layer back or commits it": UNDO + dedent("""
        for end in ("rollBack", "commitChanges"):
            l = layer_of_points()
            assert l.startEditing() and l.addFeature(point_feature(1, 1))
            outcome = []
            l.undoStack().push(Command(on_undo=lambda: outcome.append(getattr(l, end)())))
            l.undoStack().undo()                # refused from within the stack's command
            assert outcome == [False] and l.isEditable()
            assert getattr(l, end)() is True and not l.isEditable()
            assert l.featureCount() == (4 if end == "commitChanges" else 3)
    """),
    "python command runs its own stack": UNDO + dedent("""
        l = layer_of_points()
        assert l.startEditing()
        stack = l.undoStack()
        errors = []
        stack.push(Command(on_undo=lambda: errors.extend([refused(stack.undo), refused(stack.clear),
                                                          refused(lambda: stack.push(Command()))])))
        stack.undo()
        assert errors == ["the undo stack is running a command"] * 3, errors
        assert stack.count() == 1
    """),
    "library command viewed after rollBack": UNDO + dedent("""
        l = layer_of_points()
        assert l.startEditing() and l.addFeature(point_feature(1, 1))
        command = l.undoStack().command(0)
        assert command.text()
        assert l.rollBack()
        gone(lambda: command.text())
    """),
    "library command viewed after commitChanges": UNDO + dedent("""
        l = layer_of_points()
        assert l.startEditing() and l.addFeature(point_feature(1, 1))
        command = l.undoStack().command(0)
        assert l.commitChanges()
        gone(lambda: command.text())
    """),
    "library command viewed after its layer is deleted": UNDO + dedent("""
        l = layer_of_points()
        assert l.startEditing() and l.addFeature(point_feature(1, 1))
        command = l.undoStack().command(0)
        REGISTRY.removeMapLayers([l.id()])
        gone(lambda: command.text())
    """),
    "composition's command viewed after clear": UNDO + COMPOSER + dedent("""
        c = composition()
        label = SkrComposerLabel(c)
        c.addComposerLabel(label)
        c.removeComposerItem(label)
        command = c.undoStack().command(0)
        assert command.text()
        c.undoStack().clear()
        gone(lambda: command.text())
    """),
}

PROJECT = """
class Writing(SkrPluginLayer):
    # a plugin layer whose writeXml runs what it was given
    def __init__(self, action=None):
        super().__init__("writing", "0writing")     # written first: the layers' ids begin with their names
        self.setExtent(SkrRectangle(0, 0, 10, 10))
        self.setValid(True)
        self.action = action

    def draw(self, context):
        return True

    def readXml(self, node):
        return True

    def writeXml(self, node, doc):
        if self.action:
            action, self.action = self.action, None
            action()
        return True

    def readSymbology(self, node):
        return True, ""

    def writeSymbology(self, node, doc):
        return True, ""


def geojson(folder, name):
    path = os.path.join(folder, name + ".geojson")
    with open(path, "w") as f:
        f.write('{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"a": 1},'
                ' "geometry": {"type": "Point", "coordinates": [1, 1]}}]}')
    return SkrVectorLayer(path, name, "ogr")
"""

PROJECT_LAYERS = {
    "layers removed by a layer's writeXml during write": PROJECT + dedent("""
        folder = tempfile.mkdtemp()
        others = [registered(geojson(folder, name)) for name in ("a", "b", "c")]
        ids = [o.id() for o in others]
        registered(Writing(lambda: REGISTRY.removeMapLayers(ids)))
        project = SkrProject.instance()
        project.setFileName(os.path.join(folder, "p.skr"))
        project.write()
        for o in others:
            gone(lambda: o.name())
    """),
    "layers removed by a layersAdded receiver during read": PROJECT + dedent("""
        folder = tempfile.mkdtemp()
        for name in ("a", "b", "c"):
            registered(geojson(folder, name))
        project = SkrProject.instance()
        project.setFileName(os.path.join(folder, "p.skr"))
        assert project.write()
        REGISTRY.removeAllMapLayers()
        added = []
        REGISTRY.layersAdded.connect(lambda layers: (added.extend(layers), REGISTRY.removeAllMapLayers()))
        project.read(QFileInfo(os.path.join(folder, "p.skr")))
        assert added and REGISTRY.count() == 0
        for layer in added:
            gone(lambda: layer.name())
    """),
}

KEPT_PAST_THEIR_USE = {
    "render context reused after its painter ended and its image went": """
        l = layer_of_points()
        image = QImage(40, 40, QImage.Format_ARGB32)
        painter = QPainter(image)
        ctx = SkrRenderContext()
        ctx.setPainter(painter)
        ctx.setExtent(SkrRectangle(0, 0, 10, 10))
        ctx.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
        assert l.draw(ctx) is True
        painter.end()
        del image
        gc.collect()
        assert l.draw(ctx) is False
        l.drawLabels(ctx)
        l.select([0, 1])
        assert l.rendererV2().renderFeature(next(iter(l)), ctx) is False
        r = registered(SkrRasterLayer(os.path.join(DATA, "elev.tif"), "elev"))
        assert r.draw(ctx) is False
    """,
    "symbol layer edited after its symbol was deleted": """
        from PyQt5.QtWidgets import QAbstractSpinBox
        for kind in ("FontMarker", "VectorField", "SimpleLine", "SvgMarker"):
            meta = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata(kind)
            layer = meta.createSymbolLayer({})
            sym = (SkrLineSymbolV2 if kind == "SimpleLine" else SkrMarkerSymbolV2)([layer])
            editor = meta.createSymbolLayerWidget(None)
            editor.setSymbolLayer(sym.symbolLayer(0))
            del sym, layer
            gc.collect()
            for spin in editor.findChildren(QAbstractSpinBox):
                spin.stepUp()
            assert editor.symbolLayer() is not None
            del editor
            gc.collect()
    """,
    "action list kept past its layer": """
        l = points((1, 1))
        actions = SkrAttributeAction(l)
        actions.addAction(SkrAction.GenericPython, "show", "[% b %]")
        assert actions.expandAction("[% b %]", {0: 1, 1: "v"}, 0)
        del l
        gc.collect()
        try:
            actions.expandAction("[% b %]", {0: 1}, 0)
        except RuntimeError:
            pass
        else:
            raise AssertionError("the actions of a deleted layer expanded")
    """,
}

READ_WHILE_REMOVED = {
    "thread reading a provider with nextFeature while the layer is removed": """
        for attempt in range(4):
            l = registered(points(*[(x % 10, x // 10) for x in range(200)]))
            provider = l.dataProvider()
            provider.select([0, 1])
            outcome = []
            reading = threading.Event()

            def read():
                f = SkrFeature()
                try:
                    while True:
                        provider.nextFeature(f)     # False once the features are read: goes on
                        reading.set()
                except RuntimeError:
                    outcome.append("stopped")

            thread = threading.Thread(target=read)
            thread.start()
            assert reading.wait(60)
            REGISTRY.removeMapLayers([l.id()])
            thread.join(60)
            assert outcome == ["stopped"]
    """,
}

CUT_SHORT = """
class Reading(SkrFeatureRendererV2):
    # one marker for every feature; reads its own layer at the start of a draw or at a feature
    def __init__(self, layer, at_start=False, at_feature=False):
        super().__init__("reading")
        self.layer, self.at_start, self.at_feature = layer, at_start, at_feature
        self.marker = marker()
        self.features = 0

    def read(self):
        return sum(1 for f in self.layer)

    def symbolForFeature(self, feature):
        self.features += 1
        if self.at_feature and self.features == 3:
            self.read()
        return self.marker

    def startRender(self, context, layer):
        self.marker.startRender(context, layer)
        if self.at_start:
            self.read()

    def stopRender(self, context):
        self.marker.stopRender(context)

    def usedAttributes(self):
        return []

    def clone(self):
        return Reading(self.layer)

    def symbols(self):
        return [self.marker]


def draw_with(layer):
    image = QImage(40, 40, QImage.Format_ARGB32)
    painter = QPainter(image)
    ctx = SkrRenderContext()
    ctx.setPainter(painter)
    ctx.setExtent(SkrRectangle(0, 0, 10, 10))
    ctx.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
    drawn = layer.draw(ctx)
    painter.end()
    return drawn


def forty():
    return registered(points(*[(x % 8 + 1, x // 8 + 1) for x in range(40)]))
"""

READ_DURING_THE_DRAW = {
    "renderer reads its layer in startRender": CUT_SHORT + dedent("""
        l = forty()
        r = Reading(l, at_start=True)
        l.setRendererV2(r)
        assert draw_with(l) is True and r.features == 40
    """),
    "renderer reads its layer in symbolForFeature": CUT_SHORT + dedent("""
        l = forty()
        r = Reading(l, at_feature=True)
        l.setRendererV2(r)
        assert draw_with(l) is False and r.features < 40    # cut short, and says so
        r.at_feature = False
        r.features = 0
        assert draw_with(l) is True and r.features == 40
    """),
    "layer reloaded during its draw": CUT_SHORT + dedent("""
        l = forty()
        r = Reading(l)
        r.read = l.reload
        r.at_feature = True
        l.setRendererV2(r)
        assert draw_with(l) is False
    """),
}

GC_EVERYWHERE = "gc.set_threshold(1, 1, 1)\n"

TABLES = {
    "draw": DELETED_DURING_A_DRAW,
    "draw from memory": DELETED_DURING_A_DRAW_FROM_MEMORY,
    "preview": DELETED_DURING_A_PREVIEW,
    "own operation": DELETED_BY_THEIR_OWN_OPERATION,
    "paint": REMOVED_WHILE_PAINTED,
    "receiver": REMOVED_BY_A_RECEIVER,
    "undo": UNDO_COMMANDS,
    "project": PROJECT_LAYERS,
    "kept": KEPT_PAST_THEIR_USE,
    "threads": READ_WHILE_REMOVED,
    "read during the draw": READ_DURING_THE_DRAW,
}
ROWS = {(table, name): code for table, rows in TABLES.items() for name, code in rows.items()}


@pytest.fixture(scope="module")
def outcomes(request):
    """Every row this run selected (SKERRY_TEST_ROWS shares the table out), plainly and collecting,
    a few at a time (each interpreter starts an application of its own)."""
    chosen = {(item.callspec.params["table"], item.callspec.params["name"], item.callspec.params["collector"])
              for item in request.session.items if item.module is request.module and hasattr(item, "callspec")}
    scripts = {(table, name, collector): childinterpreter.row_script(PRELUDE + (GC_EVERYWHERE if collector == "collecting" else ""),
                                                                     code, EPILOGUE)
               for (table, name), code in ROWS.items() for collector in ("plain", "collecting") if (table, name, collector) in chosen}
    return childinterpreter.run_all(scripts)


@pytest.mark.parametrize("table, name", list(ROWS))
@pytest.mark.parametrize("collector", ["plain", "collecting"])
def test_object_deleted_while_in_use(outcomes, table, name, collector):
    childinterpreter.assert_row_done(outcomes[(table, name, collector)])
