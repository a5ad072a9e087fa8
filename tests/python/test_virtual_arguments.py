"""Arguments the library hands to Python reimplementations of virtuals, kept past the call.

The library passes the arguments of a virtual by reference or pointer: the render context of a
draw, the feature being drawn, the symbol render context of one symbol, a layer, an expression
node. A Python reimplementation may keep one (in a list, on self); the object behind it lives
only as long as the library keeps it. Each row of ARGUMENTS makes the library call Python
reimplementations that keep their arguments, lets the objects go and uses what was kept, in a
child interpreter of its own: the view of an object that is gone raises RuntimeError, a copy
(a container, a render context passed as a constant) still works — it never crashes. Keeping
an argument while its object lives (the render context from startRender() used in
renderFeature() of the same draw) works.

test_every_virtual_argument_has_a_row reads the module's .sip files and fails for a virtual
that hands its reimplementation a pointer or a non-const reference of the module's classes or
containers (or a constant reference of a class that cannot be copied) without a row here.
"""

import re

import pytest

import childinterpreter
from test_borrowed_views import PRELUDE, SIP_DIR, sip_statements, sip_texts, split_arguments

ARGUMENTS_PRELUDE = PRELUDE + """
import ctypes
from PyQt5.QtCore import QRectF

HELPERS = ctypes.CDLL(os.environ["SKERRY_PYTEST_HELPERS"])


def helper(name, restype, *argtypes):
    # a function of the test helper library, which calls virtuals from C++ as the library does
    function = getattr(HELPERS, name)
    function.argtypes, function.restype = list(argtypes), restype
    return function


def address(obj, cls=None):
    return sip.unwrapinstance(sip.cast(obj, cls) if cls is not None else obj)


KEPT = {}


def keep(name, *arguments):
    # what a reimplementation keeps: the arguments of its first call
    KEPT.setdefault(name, arguments)


def read(view):
    # reads the object behind a view
    for cls, call in ((SkrRenderContext, lambda v: v.extent()), (SkrSymbolV2RenderContext, lambda v: v.alpha()),
                      (SkrFeature, lambda v: v.attributeMap()), (SkrMapLayer, lambda v: v.name()),
                      (SkrExpression.Node, lambda v: v.dump()), (SkrExpression.NodeList, lambda v: v.count()),
                      (SkrExpression, lambda v: v.dump()), (SkrStyleV2, lambda v: v.symbolCount()),
                      (SkrSymbolV2, lambda v: v.type()), (SkrSymbolLayerV2, lambda v: v.layerType()),
                      (SkrFeatureRendererV2, lambda v: v.type()), (SkrMapRenderer, lambda v: v.width()),
                      (SkrComposerItem, lambda v: v.id())):
        if isinstance(view, cls):
            return call(view)
    raise AssertionError("no way to read a %s" % type(view).__name__)


def all_gone(*views):
    for view in views:
        gone(lambda: read(view))
"""

# "Class.method" of a virtual -> code run after ARGUMENTS_PRELUDE; it must reach its end
ARGUMENTS = {
    # renderers: the draw's context and layer, the feature being drawn
    "SkrFeatureRendererV2.startRender": """
        class Keeper(SkrSingleSymbolRendererV2):
            def startRender(self, context, layer):
                keep("startRender", context, layer)
                SkrSingleSymbolRendererV2.startRender(self, context, layer)

            def symbolForFeature(self, feature):
                keep("symbolForFeature", feature)
                return SkrSingleSymbolRendererV2.symbolForFeature(self, feature)

            def stopRender(self, context):
                keep("stopRender", context)
                SkrSingleSymbolRendererV2.stopRender(self, context)

        layer = registered((1, 1), (2, 2))
        layer.setRendererV2(Keeper(marker()))
        draw(layer)
        (context, drawn), (feature,), (stopped,) = KEPT["startRender"], KEPT["symbolForFeature"], KEPT["stopRender"]
        all_gone(context, feature, stopped)
        gone(lambda: context.painter())
        assert drawn is layer  # the registry's layer lives on
        unregister(layer)
        gone(lambda: drawn.name())
    """,
    "SkrFeatureRendererV2.renderFeature": """
        # the context kept at the start of a draw is used while the draw lasts
        class Drawer(SkrSingleSymbolRendererV2):
            def startRender(self, context, layer):
                self.context = context
                self.drawn = []
                SkrSingleSymbolRendererV2.startRender(self, context, layer)

            def renderFeature(self, feature, context, layer=-1, selected=False, drawVertexMarker=False):
                keep("renderFeature", feature, context)
                self.drawn.append((feature.id(), self.context.rendererScale() > 0))
                self.context.painter().fillRect(0, 0, 4, 4, QColor("red"))
                return SkrSingleSymbolRendererV2.renderFeature(self, feature, context, layer, selected, drawVertexMarker)

            def stopRender(self, context):
                self.drawn.append(self.context.painter() is not None and self.context.extent().width() > 0)
                SkrSingleSymbolRendererV2.stopRender(self, context)

        layer = registered((1, 1), (2, 2))
        layer.setRendererV2(Drawer(marker()))
        image = draw(layer)
        renderer = layer.rendererV2()
        assert sorted(renderer.drawn[:-1]) == [(1, True), (2, True)] and renderer.drawn[-1] is True, renderer.drawn
        assert QColor(image.pixel(1, 1)) == QColor("red")
        all_gone(renderer.context, *KEPT["renderFeature"])
    """,
    "SkrFeatureRendererV2.symbolsForFeature": """
        ask = helper("skrTestAskRendererV2", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        class Keeper(SkrSingleSymbolRendererV2):
            def startRender(self, context, layer):
                keep("startRender", context)
                SkrSingleSymbolRendererV2.startRender(self, context, layer)

            def stopRender(self, context):
                keep("stopRender", context)
                SkrSingleSymbolRendererV2.stopRender(self, context)

            def symbolForFeature(self, feature):
                keep("symbolForFeature", feature)
                return SkrSingleSymbolRendererV2.symbolForFeature(self, feature)

            def symbolsForFeature(self, feature):
                keep("symbolsForFeature", feature)
                return SkrSingleSymbolRendererV2.symbolsForFeature(self, feature)

            def willRenderFeature(self, feature):
                keep("willRenderFeature", feature)
                return SkrSingleSymbolRendererV2.willRenderFeature(self, feature)

            def renderFeature(self, feature, context, layer=-1, selected=False, drawVertexMarker=False):
                keep("renderFeature", feature, context)
                return SkrSingleSymbolRendererV2.renderFeature(self, feature, context, layer, selected, drawVertexMarker)

        renderer = Keeper(marker())
        assert ask(address(renderer, SkrFeatureRendererV2), None) == 2
        assert len(KEPT) == 6
        for views in KEPT.values():
            all_gone(*views)
    """,

    # classic renderers and symbols
    "SkrRenderer.renderFeature": """
        class Keeper(SkrSingleSymbolRenderer):
            def willRenderFeature(self, feature):
                keep("willRenderFeature", feature)
                return SkrSingleSymbolRenderer.willRenderFeature(self, feature)

            def renderFeature(self, context, feature, image, selected, opacity=1.0):
                keep("renderFeature", context, feature)
                SkrSingleSymbolRenderer.renderFeature(self, context, feature, image, selected, opacity)

        layer = registered((1, 1), (2, 2))
        layer.setRenderer(Keeper(Skerry.Point))
        layer.setUsingRendererV2(False)
        draw(layer)
        assert set(KEPT) == {"willRenderFeature", "renderFeature"}
        all_gone(*KEPT["willRenderFeature"], *KEPT["renderFeature"])
    """,
    "SkrRenderer.writeXML": """
        xml = helper("skrTestClassicXml", None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)

        class Keeper(SkrSingleSymbolRenderer):
            def writeXML(self, node, doc, layer):
                keep("writeXML", layer)
                return SkrSingleSymbolRenderer.writeXML(self, node, doc, layer)

            def readXML(self, node, layer):
                keep("readXML", layer)
                return SkrSingleSymbolRenderer.readXML(self, node, layer)

        class Symbol(SkrSymbol):
            def writeXML(self, node, doc, layer):
                keep("symbol writeXML", layer)
                return SkrSymbol.writeXML(self, node, doc, layer)

            def readXML(self, node, layer):
                keep("symbol readXML", layer)
                return SkrSymbol.readXML(self, node, layer)

        renderer, symbol = Keeper(Skerry.Point), Symbol(Skerry.Point)
        layer = registered((1, 1))
        xml(address(renderer, SkrRenderer), address(symbol, SkrSymbol), address(layer))
        views = [view for (view,) in KEPT.values()]
        assert len(views) == 4 and all(view is layer for view in views)
        unregister(layer)
        all_gone(*views)
    """,

    # symbol layers: the symbol render context of one call, and what it points to
    "SkrSymbolLayerV2.startRender": """
        render = helper("skrTestRenderSymbolLayer", None, ctypes.c_void_p)

        def keeper(base, kind):
            class Keeper(base):
                def layerType(self):
                    return "Keeper" + kind

                def properties(self):
                    return {}

                def clone(self):
                    return Keeper()

                def startRender(self, context):
                    keep(kind + " startRender", context, context.renderContext(), context.feature())

                def stopRender(self, context):
                    keep(kind + " stopRender", context)

                def drawPreviewIcon(self, context, size):
                    keep(kind + " drawPreviewIcon", context)

                def renderPoint(self, point, context):
                    keep(kind + " renderPoint", context)

                def renderPolyline(self, points, context):
                    keep(kind + " renderPolyline", context)

                def renderPolygonOutline(self, points, rings, context):
                    keep(kind + " renderPolygonOutline", context)
                    keep(kind + " rings", rings)

                def renderPolygon(self, points, rings, context):
                    keep(kind + " renderPolygon", context)
                    keep(kind + " rings", rings)

            return Keeper()

        layers = [keeper(SkrMarkerSymbolLayerV2, "marker"), keeper(SkrLineSymbolLayerV2, "line"),
                  keeper(SkrFillSymbolLayerV2, "fill")]
        for layer in layers:
            render(address(layer, SkrSymbolLayerV2))
        rings = [KEPT.pop("line rings")[0], KEPT.pop("fill rings")[0]]
        assert len(KEPT) == 13, sorted(KEPT)
        for views in KEPT.values():
            all_gone(*views)
        # the rings are a list of copies
        for copies in rings:
            assert [ring.boundingRect() for ring in copies] == [QRectF(5, 5, 3, 3)]
    """,
    "SkrSymbolLayerV2.setSubSymbol": """
        give = helper("skrTestSetSubSymbol", ctypes.c_int, ctypes.c_void_p)

        class Keeper(SkrMarkerSymbolLayerV2):
            def layerType(self):
                return "KeeperMarker"

            def properties(self):
                return {}

            def clone(self):
                return Keeper()

            def startRender(self, context):
                pass

            def stopRender(self, context):
                pass

            def renderPoint(self, point, context):
                pass

            def setSubSymbol(self, symbol):
                keep("setSubSymbol", symbol)
                return False

        class Holder(Keeper):
            def setSubSymbol(self, symbol):
                # the base takes the symbol over and deletes it: it has no use for one
                keep("held", symbol)
                return SkrMarkerSymbolLayerV2.setSubSymbol(self, symbol)

        keeper, holder = Keeper(), Holder()
        assert give(address(keeper, SkrSymbolLayerV2)) == 0
        assert give(address(holder, SkrSymbolLayerV2)) == 0
        # handed over to the layer: what the Python layer keeps, it owns
        (symbol,), (held,) = KEPT["setSubSymbol"], KEPT["held"]
        gc.collect()
        assert symbol.type() == SkrSymbolV2.Line and sip.ispyowned(symbol)
        gone(lambda: held.type())
    """,
    "SkrSymbolLayerV2Widget.setSymbolLayer": """
        set_layer = helper("skrTestSetSymbolLayer", None, ctypes.c_void_p, ctypes.c_void_p)

        class Editor(SkrSymbolLayerV2Widget):
            def setSymbolLayer(self, layer):
                keep("setSymbolLayer", layer)

            def symbolLayer(self):
                return None

        editor = Editor()
        symbol = marker()
        set_layer(address(editor, SkrSymbolLayerV2Widget), address(symbol.symbolLayer(0), SkrSymbolLayerV2))
        (layer,) = KEPT["setSymbolLayer"]
        assert layer.layerType() == "SimpleMarker"
        drop("symbol")
        all_gone(layer)
    """,

    # registries' metadata: the editors they make get the layer, style and renderer to edit
    "SkrRendererV2AbstractMetadata.createRendererWidget": """
        make = helper("skrTestCreateRendererWidget", ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p,
                      ctypes.c_void_p)
        new_style = helper("skrTestNewStyle", ctypes.c_void_p)
        delete_style = helper("skrTestDeleteStyle", None, ctypes.c_void_p)

        class Renderers(SkrRendererV2AbstractMetadata):
            def createRenderer(self, element):
                return None

            def createRendererWidget(self, layer, style, renderer):
                keep("createRendererWidget", layer, style, renderer)
                return None

        registry = SkrRendererV2Registry.instance()
        assert registry.addRenderer(Renderers("keeperRenderer", "Keeper"))
        layer = registered((1, 1))
        style = new_style()
        assert make(b"keeperRenderer", address(layer), style, address(layer.rendererV2(), SkrFeatureRendererV2)) is None
        kept_layer, kept_style, kept_renderer = KEPT["createRendererWidget"]
        assert kept_layer is layer and kept_style.symbolCount() == 0
        delete_style(style)
        layer.setRendererV2(SkrSingleSymbolRendererV2(marker()))
        all_gone(kept_style, kept_renderer)
        unregister(layer)
        all_gone(kept_layer)
        registry.removeRenderer("keeperRenderer")
    """,
    "SkrSymbolLayerV2AbstractMetadata.createSymbolLayerWidget": """
        make = helper("skrTestCreateSymbolLayerWidget", ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p)

        class Layers(SkrSymbolLayerV2AbstractMetadata):
            def createSymbolLayer(self, properties):
                return None

            def createSymbolLayerWidget(self, layer):
                keep("createSymbolLayerWidget", layer)
                return None

        registry = SkrSymbolLayerV2Registry.instance()
        assert registry.addSymbolLayerType(Layers("KeeperLayer", "Keeper", SkrSymbolV2.Marker))
        layer = registered((1, 1))
        assert make(b"KeeperLayer", address(layer)) is None
        (kept,) = KEPT["createSymbolLayerWidget"]
        assert kept is layer
        unregister(layer)
        all_gone(kept)
    """,

    # labelling engines: the map renderer, the layers, the draw's context and features
    "SkrLabelingEngineInterface.prepareLayer": """
        class Keeper(Engine):
            def init(self, renderer):
                keep("init", renderer)

            def willUseLayer(self, layer):
                keep("willUseLayer", layer)
                return True

            def prepareLayer(self, layer, attributes, context):
                keep("prepareLayer", layer, attributes, context)
                return 0

            def registerFeature(self, layer, feature, context):
                keep("registerFeature", layer, feature, context)

            def drawLabeling(self, context):
                keep("drawLabeling", context)

        layer = registered((1, 1), (2, 2))
        draw(layer, engine=Keeper())
        (renderer,), (used,), (prepared, attributes, context), (registering, feature, constant), (labelling,) = (
            KEPT.pop("init"), KEPT["willUseLayer"], KEPT["prepareLayer"], KEPT["registerFeature"], KEPT["drawLabeling"])
        # the map renderer lives while Python keeps it, and its context with it
        assert renderer.width() == 40 and context.extent().width() > 0 and context is labelling
        del renderer
        gc.collect()
        all_gone(context, feature)
        # the attribute indexes come as a list, and the context of registerFeature() as a copy
        attributes.append(1)
        assert isinstance(attributes, list) and sip.ispyowned(constant) and constant.extent().width() > 0
        assert used is layer and prepared is layer and registering is layer
        unregister(layer)
        all_gone(used)
    """,

    # layers drawn by the map renderer, and what they are compared with
    "SkrMapLayer.draw": """
        class Keeper(SkrPluginLayer):
            def __init__(self):
                super().__init__("keeper", "keeper")
                self.setExtent(SkrRectangle(0, 0, 10, 10))
                self.setValid(True)

            def draw(self, context):
                keep("draw", context)
                return True

            def drawLabels(self, context):
                keep("drawLabels", context)

        layer = Keeper()
        assert REGISTRY.addMapLayers([layer]) == [layer]
        draw(layer)
        all_gone(*KEPT["draw"], *KEPT["drawLabels"])
        REGISTRY.removeMapLayers([layer.id()])
    """,
    "SkrMapLayer.copySymbologySettings": """
        copy = helper("skrTestCopySymbology", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        class Keeper(SkrPluginLayer):
            def copySymbologySettings(self, other):
                keep("copySymbologySettings", other)
                return self.hasCompatibleSymbology(other)

            def hasCompatibleSymbology(self, other):
                keep("hasCompatibleSymbology", other)
                return False

        class Vector(SkrVectorLayer):
            def hasCompatibleSymbology(self, other):
                keep("vector hasCompatibleSymbology", other)
                return False

        mine, vector, other = Keeper("keeper"), Vector("Point", "vector", "memory"), registered((1, 1))
        assert copy(address(mine, SkrMapLayer), address(other, SkrMapLayer)) == 0
        assert copy(address(vector, SkrMapLayer), address(other, SkrMapLayer)) == 0
        views = [view for (view,) in KEPT.values()]
        assert len(views) == 3 and all(view is other for view in views)
        unregister(other)
        all_gone(*views)
    """,
    "SkrVectorOverlay.drawOverlayObjects": """
        class Keeper(SkrVectorOverlay):
            def createOverlayObjects(self, context):
                keep("createOverlayObjects", context)

            def drawOverlayObjects(self, context):
                keep("drawOverlayObjects", context)

            def typeName(self):
                return "keeper"

            def readXML(self, node):
                return True

            def writeXML(self, node, doc):
                return True

        layer = registered((1, 1))
        overlay = Keeper(layer)
        overlay.setDisplayFlag(True)
        layer.addOverlay(overlay)
        draw(layer)
        all_gone(*KEPT["drawOverlayObjects"])
        (constant,) = KEPT["createOverlayObjects"]
        assert sip.ispyowned(constant) and constant.extent().width() > 0
    """,
    "SkrPluginLayerType.showLayerProperties": """
        show = helper("skrTestShowLayerProperties", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        class Kind(SkrPluginLayerType):
            def showLayerProperties(self, layer):
                keep("showLayerProperties", layer)
                return True

        class Shown(SkrPluginLayer):
            def __init__(self):
                super().__init__("keeperKind", "shown")
                self.setValid(True)

        kind = Kind("keeperKind")
        layer = Shown()
        assert REGISTRY.addMapLayers([layer]) == [layer]
        assert show(address(kind, SkrPluginLayerType), address(layer, SkrPluginLayer)) == 1
        (kept,) = KEPT["showLayerProperties"]
        assert kept is layer
        unregister(layer)
        all_gone(kept)
    """,
    "SkrComposerItem.addItem": """
        add = helper("skrTestAddComposerItem", None, ctypes.c_void_p, ctypes.c_void_p)

        class Group(SkrComposerItem):
            def addItem(self, item):
                keep("addItem", item)

            def writeXML(self, element, doc):
                return True

            def readXML(self, element, doc):
                return True

        c, m = composition()
        group = Group(c)
        add(address(group, SkrComposerItem), address(m, SkrComposerItem))
        (kept,) = KEPT["addItem"]
        assert kept is m
        drop("c", "m", "group")
        all_gone(kept)
    """,
    "SkrComposition.drawItems": """
        class Scene(SkrComposition):
            def drawItems(self, painter, items, options, widget=None):
                keep("drawItems", painter, items, options)
                SkrComposition.drawItems(self, painter, items, options, widget)

        c = Scene(None)
        m = SkrComposerMap(c, 0, 0, 50, 50)
        c.addComposerMap(m)
        image = QImage(60, 60, QImage.Format_ARGB32)
        painter = QPainter(image)
        c.render(painter, QRectF(0, 0, 60, 60), QRectF(0, 0, 60, 60))
        painter.end()
        kept_painter, items, options = KEPT["drawItems"]
        # the painter stays the caller's (here Python's own), the options are copies, the items
        # the composition's
        assert kept_painter is painter and sip.ispyowned(painter)
        assert len(items) == len(options) >= 2 and m in items
        composed = [item for item in items if isinstance(item, SkrComposerItem)]
        drop("c", "m")
        all_gone(*composed)
        assert all(option.rect is not None for option in options)
    """,

    # expressions: the nodes of a parsed tree, the expression a node is evaluated for
    "SkrExpression.Visitor.visit": """
        # the visitor gets each node of a parsed tree with its own class, and walks on
        class Keeper(SkrExpression.Visitor):
            def visit(self, node):
                keep(type(node).__name__, node)
                for child in {SkrExpression.NodeBinaryOperator: lambda: (node.opLeft(), node.opRight()),
                              SkrExpression.NodeInOperator: lambda: [node.node()] + node.list().list(),
                              SkrExpression.NodeFunction: lambda: node.args().list()}.get(type(node), tuple)():
                    child.accept(self)

        e = SkrExpression("upper(b) = 'X' AND a + 1 IN (2, 3)")
        e.acceptVisitor(Keeper())
        nodes = [node for (node,) in KEPT.values()]
        assert sorted(KEPT) == ["NodeBinaryOperator", "NodeColumnRef", "NodeFunction", "NodeInOperator", "NodeLiteral"]
        (function,), (within,) = KEPT["NodeFunction"], KEPT["NodeInOperator"]
        # the tree's node lists, and a node reached as a plain node as well as with its class
        views = nodes + [function.args(), within.list(), within.list().list()[1]]
        assert [view.dump() for view in views[-3:]] == ['"b"', "2, 3", "3"]
        drop("e")
        all_gone(*views)
    """,
    "SkrExpression.Node.accept": """
        accept = helper("skrTestAcceptVisitor", None, ctypes.c_void_p, ctypes.c_void_p)

        class Node(SkrExpression.NodeLiteral):
            def accept(self, visitor):
                keep("accept", visitor)

        class Visitor(SkrExpression.Visitor):
            def visit(self, node):
                pass

        node, visitor = Node(1), Visitor()
        accept(address(node, SkrExpression.Node), address(visitor, SkrExpression.Visitor))
        # visitors are written in Python: the one kept is the Python object itself
        (kept,) = KEPT["accept"]
        assert kept is visitor
        drop("visitor")
        kept.visit(node)
    """,
    "SkrExpression.Node.eval": """
        class Node(SkrExpression.NodeLiteral):
            def eval(self, parent, feature):
                keep("eval", parent, feature)
                return 2

            def prepare(self, parent, fields):
                keep("prepare", parent)
                return True

        rule = SkrRuleBasedRendererV2.Rule(marker(), 0, 0, "a = 1")
        outer = SkrExpression.NodeUnaryOperator(SkrExpression.uoMinus, Node(1))
        f = SkrFeature()
        assert outer.prepare(rule.filter(), {})
        assert outer.eval(rule.filter(), f) == -2
        (parent, feature), (prepared,) = KEPT["eval"], KEPT["prepare"]
        assert feature is f  # the caller's own feature
        drop("rule")
        all_gone(parent, prepared)
        assert feature.attributeMap() == {}
    """,

    # data providers fill the caller's feature; lists and maps of features come as copies
    "SkrVectorDataProvider.nextFeature": """
        read_and_change = helper("skrTestProviderReadAndChange", ctypes.c_longlong, ctypes.c_void_p)
        add = helper("skrTestProviderAddFeatures", ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                     ctypes.POINTER(ctypes.c_longlong))

        class Keeper(SkrVectorDataProvider):
            def select(self, attributes=[], rect=SkrRectangle(), geometry=True, intersect=False):
                pass

            def nextFeature(self, feature):
                keep("nextFeature", feature)
                feature.setFeatureId(1)
                return True

            def featureAtId(self, fid, feature, geometry=True, attributes=[]):
                keep("featureAtId", feature)
                feature.setFeatureId(fid)
                return True

            def addFeatures(self, features):
                keep("addFeatures", features)
                return True, features

            def changeGeometryValues(self, geometries):
                keep("changeGeometryValues", geometries)
                return True

        provider = Keeper("keeper")
        assert read_and_change(address(provider, SkrVectorDataProvider)) == 1
        ids = (ctypes.c_longlong * 2)()
        assert add(address(provider, SkrVectorDataProvider), 2, ids) == 1
        all_gone(*KEPT["nextFeature"], *KEPT["featureAtId"])
        (features,), (geometries,) = KEPT["addFeatures"], KEPT["changeGeometryValues"]
        assert [f.id() for f in features] == [0, 1]
        assert geometries[1].asPoint() == SkrPoint(3, 4)
    """,
}

# virtuals whose arguments are kept in another row
ALIASES = {
    "SkrFeatureRendererV2.symbolForFeature": "SkrFeatureRendererV2.startRender",
    "SkrFeatureRendererV2.stopRender": "SkrFeatureRendererV2.startRender",
    "SkrFeatureRendererV2.willRenderFeature": "SkrFeatureRendererV2.symbolsForFeature",
    "SkrRenderer.willRenderFeature": "SkrRenderer.renderFeature",
    "SkrRenderer.readXML": "SkrRenderer.writeXML",
    "SkrSymbol.readXML": "SkrRenderer.writeXML",
    "SkrSymbol.writeXML": "SkrRenderer.writeXML",
    "SkrSymbolLayerV2.stopRender": "SkrSymbolLayerV2.startRender",
    "SkrSymbolLayerV2.drawPreviewIcon": "SkrSymbolLayerV2.startRender",
    "SkrMarkerSymbolLayerV2.renderPoint": "SkrSymbolLayerV2.startRender",
    "SkrLineSymbolLayerV2.renderPolyline": "SkrSymbolLayerV2.startRender",
    "SkrLineSymbolLayerV2.renderPolygonOutline": "SkrSymbolLayerV2.startRender",
    "SkrFillSymbolLayerV2.renderPolygon": "SkrSymbolLayerV2.startRender",
    "SkrLabelingEngineInterface.init": "SkrLabelingEngineInterface.prepareLayer",
    "SkrLabelingEngineInterface.willUseLayer": "SkrLabelingEngineInterface.prepareLayer",
    "SkrLabelingEngineInterface.registerFeature": "SkrLabelingEngineInterface.prepareLayer",
    "SkrLabelingEngineInterface.drawLabeling": "SkrLabelingEngineInterface.prepareLayer",
    "SkrMapLayer.drawLabels": "SkrMapLayer.draw",
    "SkrMapLayer.hasCompatibleSymbology": "SkrMapLayer.copySymbologySettings",
    "SkrExpression.Node.prepare": "SkrExpression.Node.eval",
    "SkrVectorDataProvider.featureAtId": "SkrVectorDataProvider.nextFeature",
    "SkrVectorDataProvider.addFeatures": "SkrVectorDataProvider.nextFeature",
    "SkrVectorDataProvider.changeGeometryValues": "SkrVectorDataProvider.nextFeature",
}


# --- the virtuals of the module that hand out views as arguments, read from its .sip files ---

_CLASS = re.compile(r"^class\s+(\w+)\s*(?::\s*(?P<bases>[^/{]+))?")
_VIRTUAL = re.compile(r"^virtual\s+.*?\b(?P<name>\w+)\s*\((?P<args>.*)\)", re.S)


def _base_name(cpp_type):
    """The class or container named by an argument type, without const, pointers and references."""
    plain = re.sub(r"\bconst\b|[*&]", "", cpp_type)
    return re.sub(r"\s+", "", plain).split("::")[-1] if "<" not in plain else re.sub(r"\s+", "", plain)


def _first_declaration(owner, method, declared, bases):
    """The topmost class above owner that declares method (owner only redeclares it), or None."""
    for base in bases.get(owner.split(".")[-1], []):
        qualified = next((name for name in declared if name.split(".")[-1] == base), base)
        above = _first_declaration(qualified, method, declared, bases)
        if above or method in declared.get(qualified, ()):
            return above or qualified
    return None


def _argument_type(argument):
    """The type of an argument declaration, without annotations, default value and name."""
    declaration = re.sub(r"/[^/]*/|=.*$", "", argument).strip()
    m = re.match(r"^(.*?[\s*&])(\w+)$", declaration)
    return m.group(1).strip() if m and m.group(1).strip() not in ("const", "unsigned", "signed") else declaration


def virtual_arguments(sip_dir=SIP_DIR):
    """Class.method names of the virtuals whose reimplementations get a view of a library object
    as an argument: a pointer or a non-const reference to a class or container of the module (an
    /Out/ argument is not passed in), or a constant reference to a class that cannot be copied
    (one derived from a toolkit class, a QObject or a graphics item). A method that a class only
    redeclares is named by the class that declares it first."""
    texts = sip_texts(sip_dir)
    bases, virtuals = {}, []
    for owner, statement, kind in sip_statements(texts):
        plain = re.sub(r"/[^/]*/", "", statement)
        if kind == "scope" and _CLASS.match(plain):
            m = _CLASS.match(plain)
            bases[m.group(1)] = [_base_name(b) for b in (m.group("bases") or "").split(",") if b.strip()]
        elif kind == "statement" and owner and _VIRTUAL.match(statement):
            virtuals.append((owner, _VIRTUAL.match(statement)))
    containers = {re.sub(r"\s+", "", m) for text in texts
                  for m in re.findall(r"^%MappedType\s+(.+?)\s*(?:/[^/\n]*/)?\s*$", text, re.M)}
    typedefs = {m.group(2): re.sub(r"\s+", "", m.group(1)) for text in texts
                for m in re.finditer(r"^\s*typedef\s+(.+?)\s+(\w+)\s*;", text, re.M)}

    def from_toolkit(name, seen=()):
        return any(base not in bases or (base not in seen and from_toolkit(base, seen + (name,)))
                   for base in bases.get(name, []))

    def hands_out_view(argument):
        cpp_type = _argument_type(argument)
        name = _base_name(cpp_type)
        name = typedefs.get(name, name)
        module_type = name in bases or name in containers
        if not module_type or re.search(r"/[^/]*\bOut\b[^/]*/", argument) and "In" not in argument:
            return False
        if "*" in cpp_type or ("&" in cpp_type and not cpp_type.startswith("const ")):
            return True
        return "&" in cpp_type and name in bases and from_toolkit(name)

    found, declared = set(), {}
    for owner, m in virtuals:
        declared.setdefault(owner, set()).add(m.group("name"))
    for owner, m in virtuals:
        if any(hands_out_view(argument) for argument in split_arguments(m.group("args"))):
            first = _first_declaration(owner, m.group("name"), declared, bases) or owner
            found.add("%s.%s" % (first, m.group("name")))
    return found


def test_every_virtual_argument_has_a_row():
    found = virtual_arguments()
    # the scan reads the files: references, pointers, constant references of layers
    assert {"SkrFeatureRendererV2.startRender", "SkrExpression.Visitor.visit", "SkrMapLayer.copySymbologySettings",
            "SkrLabelingEngineInterface.prepareLayer"} <= found
    assert "SkrVectorOverlay.createOverlayObjects" not in found  # a constant context is copied
    missing = sorted(found - set(ARGUMENTS) - set(ALIASES))
    assert not missing, "virtuals handing out arguments without a row: %s" % missing
    assert set(ALIASES.values()) <= set(ARGUMENTS)
    # rows the scan cannot see (arguments written by hand) name real members
    childinterpreter.assert_real_members(set(ARGUMENTS) - found)


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ARGUMENTS, ARGUMENTS_PRELUDE, epilogue="KEPT.clear()\n", workers=4)


@pytest.mark.parametrize("name", list(ARGUMENTS))
def test_kept_argument_outlives_the_call(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
