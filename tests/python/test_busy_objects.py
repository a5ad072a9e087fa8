"""Objects deleted while an operation of the library uses them, by code that operation calls.

A draw, a preview, a project's reading or writing, an undo stack's command, a composition's
paint and an editor hold what they use: a symbol, its layers, a renderer, its categories,
classes and rules, a map renderer's layers, an undo command, a composer item. A deletion asked
for meanwhile (the library's own, when a setter replaces or removes the object, or Python's)
happens when the operation ends; where it cannot wait, it raises RuntimeError or ValueError.

Each row runs in a child interpreter of its own, once plainly and once with the collector run
at nearly every allocation: a crash fails one row, not the run.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import tempfile, threading
from PyQt5.QtCore import QCoreApplication, QEvent, QVariant
from PyQt5.QtWidgets import QUndoCommand

app = SkrApplication(["busy"], False)
REGISTRY = SkrMapLayerRegistry.instance()


def registered(layer):
    assert REGISTRY.addMapLayers([layer]) == [layer]
    return layer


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
        return Acting()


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
}
