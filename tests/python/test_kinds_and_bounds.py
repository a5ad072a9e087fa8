"""Objects of the wrong class under a kind's name, and what one call may build.

Each row of KINDS hands the library an object written in Python that says it is of a kind
(a marker layer, a single-symbol renderer, a simple line layer) without being of that kind's
class, and its legitimate twin that is; each row of BOUNDS hands it something without bounds
(a tree built node by node, a count of classes, texts that grow with each replacement, a
selection started anew at every feature, an image without its colours). A row runs in a
child interpreter of its own, so that a crash or a hang fails the row, not the run.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import signal, time
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QColor, QImage, QPainter

# a row that hangs ends here instead of holding the run
signal.alarm(150)
app = SkrApplication(["kinds"], False)
REGISTRY = SkrMapLayerRegistry.instance()
KINDS = {SkrSymbolV2.Marker: SkrMarkerSymbolV2, SkrSymbolV2.Line: SkrLineSymbolV2, SkrSymbolV2.Fill: SkrFillSymbolV2}


class Bare(SkrSymbolLayerV2):
    # a layer on the bare base class that names a kind: it has none of the kind's methods
    def __init__(self, kind):
        super().__init__(kind)
        self.kind = kind

    def layerType(self):
        return "Bare"

    def startRender(self, context):
        pass

    def stopRender(self, context):
        pass

    def clone(self):
        return Bare(self.kind)

    def properties(self):
        return {}

    def drawPreviewIcon(self, context, size):
        pass


class Dot(SkrMarkerSymbolLayerV2):
    # a marker layer written in Python: its kind's class, so symbols may call it as one
    def __init__(self, copy_as=None):
        super().__init__()
        self.drawn = 0
        self.copy_as = copy_as

    def layerType(self):
        return "Dot"

    def startRender(self, context):
        pass

    def stopRender(self, context):
        pass

    def renderPoint(self, point, context):
        self.drawn += 1
        context.renderContext().painter().fillRect(int(point.x()) - 2, int(point.y()) - 2, 4, 4, QColor("black"))

    def clone(self):
        return self.copy_as() if self.copy_as else Dot()

    def properties(self):
        return {}

    def drawPreviewIcon(self, context, size):
        pass


def context_on(image):
    painter = QPainter(image)
    ctx = SkrRenderContext()
    ctx.setPainter(painter)
    return painter, ctx


def black_pixels(image):
    return sum(1 for x in range(image.width()) for y in range(image.height()) if image.pixelColor(x, y) == QColor("black"))


def draw_registered(layer, size=40, extent=None):
    REGISTRY.addMapLayers([layer])
    try:
        return draw(layer, extent=extent)
    finally:
        REGISTRY.removeMapLayers([layer.id()])
        gc.collect()
"""

# name -> code run after the prelude; it must reach its end without a crash or an error
KINDS = {
    "a layer on the bare base class fits no symbol of the kind it names": """
        for kind, symbol_class in KINDS.items():
            try:
                symbol_class([Bare(kind)])
            except ValueError as e:
                assert "kind's class" in str(e), e
            else:
                raise AssertionError("a bare layer was taken as a layer of kind %d" % kind)
            symbol = SkrSymbolV2.defaultSymbol({SkrSymbolV2.Marker: Skerry.Point, SkrSymbolV2.Line: Skerry.Line,
                                                 SkrSymbolV2.Fill: Skerry.Polygon}[kind])
            bare = Bare(kind)
            assert not symbol.appendSymbolLayer(bare)
            assert not symbol.insertSymbolLayer(0, bare)
            assert not symbol.changeSymbolLayer(0, bare)
            assert symbol.symbolLayerCount() == 1 and sip.ispyowned(bare)
            # the base class's own constructor for Python symbols refuses it as well
            try:
                SkrSymbolV2(kind, [Bare(kind)])
            except (ValueError, TypeError):
                pass
            else:
                raise AssertionError("the base symbol took a bare layer")
        # a symbol holding only its own kind's layers draws as before
        image = QImage(20, 20, QImage.Format_ARGB32)
        image.fill(QColor("white"))
        painter, ctx = context_on(image)
        symbol = SkrMarkerSymbolV2([Dot()])
        assert symbol.symbolLayerCount() == 1
        assert symbol.appendSymbolLayer(Dot()) and symbol.insertSymbolLayer(0, Dot()) and symbol.changeSymbolLayer(1, Dot())
        symbol.startRender(ctx)
        symbol.renderPoint(QPointF(10, 10), None, ctx)
        symbol.stopRender(ctx)
        painter.end()
        assert black_pixels(image) > 0
        assert [symbol.symbolLayer(i).drawn for i in range(3)] == [1, 1, 1]
    """,
    "a copy of another class than its marker original is refused": """
        symbol = SkrMarkerSymbolV2([Dot(copy_as=lambda: Bare(SkrSymbolV2.Marker)), Dot()])
        copy = symbol.clone()
        # the layer whose copy named the kind without its class is left out of the copy
        assert copy.symbolLayerCount() == 1
        image = QImage(20, 20, QImage.Format_ARGB32)
        image.fill(QColor("white"))
        painter, ctx = context_on(image)
        copy.startRender(ctx)
        copy.renderPoint(QPointF(10, 10), None, ctx)
        copy.stopRender(ctx)
        painter.end()
        assert black_pixels(image) > 0
    """,
    "a symbol on the bare base class is no sub-symbol of its kind": """
        class BareSymbol(SkrSymbolV2):
            def __init__(self, kind):
                super().__init__(kind, [])

            def clone(self):
                return BareSymbol(self.type())

        line = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata("MarkerLine").createSymbolLayer({})
        field = SkrVectorFieldSymbolLayer()
        assert not line.setSubSymbol(BareSymbol(SkrSymbolV2.Marker))
        assert not field.setSubSymbol(BareSymbol(SkrSymbolV2.Line))
        assert line.subSymbol() is not None and field.subSymbol() is not None
        # the twins: symbols of the kind's class
        assert line.setSubSymbol(SkrMarkerSymbolV2.createSimple({"size": "3"}))
        assert field.setSubSymbol(SkrLineSymbolV2([SkrSimpleLineSymbolLayerV2()]))
        # a marker line with its own kind's sub-symbol draws
        image = QImage(40, 40, QImage.Format_ARGB32)
        image.fill(QColor("white"))
        painter, ctx = context_on(image)
        symbol = SkrLineSymbolV2([line])
        symbol.startRender(ctx)
        symbol.renderPolyline(QPolygonF([QPointF(2, 20), QPointF(38, 20)]), None, ctx)
        symbol.stopRender(ctx)
        painter.end()
        assert any(image.pixelColor(x, 20) != QColor("white") for x in range(40))
    """,
    "renderer editors judge a renderer by its class, not its name": """
        class Named(SkrFeatureRendererV2):
            def __init__(self, name):
                super().__init__(name)
                self.name = name
                self.marker = marker()

            def symbolForFeature(self, feature):
                return self.marker

            def startRender(self, context, layer):
                pass

            def stopRender(self, context):
                pass

            def usedAttributes(self):
                return []

            def clone(self):
                return Named(self.name)

            def symbols(self):
                return [self.marker]

        layer = points((1, 1), (2, 2))
        style = SkrStyleV2()
        registry = SkrRendererV2Registry.instance()
        classes = {"singleSymbol": SkrSingleSymbolRendererV2, "categorizedSymbol": SkrCategorizedSymbolRendererV2,
                   "graduatedSymbol": SkrGraduatedSymbolRendererV2, "RuleRenderer": SkrRuleBasedRendererV2}
        for name, renderer_class in classes.items():
            impostor = Named(name)
            widget = registry.rendererMetadata(name).createRendererWidget(layer, style, impostor)
            assert isinstance(widget.renderer(), renderer_class), name
            del widget
            gc.collect()
        # the twins: a renderer of the class is edited as a copy of itself
        real = SkrSingleSymbolRendererV2(SkrMarkerSymbolV2.createSimple({"size": "7"}))
        real.setRotationField("a")
        widget = registry.rendererMetadata("singleSymbol").createRendererWidget(layer, style, real)
        assert widget.renderer().rotationField() == "a" and widget.renderer() is not real
        ranges = SkrGraduatedSymbolRendererV2.createRenderer(layer, "a", 2, SkrGraduatedSymbolRendererV2.EqualInterval, marker(), None)
        widget = registry.rendererMetadata("graduatedSymbol").createRendererWidget(layer, style, ranges)
        assert len(widget.renderer().ranges()) == 2
    """,
    "symbol layer editors judge a layer by its class, not its type name": """
        class Impostor(SkrSymbolLayerV2):
            def __init__(self, kind, name):
                super().__init__(kind)
                self.kind, self.name = kind, name

            def layerType(self):
                return self.name

            def startRender(self, context):
                pass

            def stopRender(self, context):
                pass

            def clone(self):
                return Impostor(self.kind, self.name)

            def properties(self):
                return {}

            def drawPreviewIcon(self, context, size):
                pass

        layer = points((1, 1))
        registry = SkrSymbolLayerV2Registry.instance()
        for name, kind in [("VectorField", SkrSymbolV2.Marker), ("SimpleLine", SkrSymbolV2.Line),
                           ("MarkerLine", SkrSymbolV2.Line), ("SimpleFill", SkrSymbolV2.Fill),
                           ("SimpleMarker", SkrSymbolV2.Marker), ("FontMarker", SkrSymbolV2.Marker),
                           ("SvgMarker", SkrSymbolV2.Marker), ("SVGFill", SkrSymbolV2.Fill)]:
            editor = registry.symbolLayerMetadata(name).createSymbolLayerWidget(layer)
            impostor = Impostor(kind, name)
            editor.setSymbolLayer(impostor)
            assert editor.symbolLayer() is not impostor, name
            # the twin: the type's own layer is edited
            real = registry.symbolLayerMetadata(name).createSymbolLayer({})
            editor.setSymbolLayer(real)
            assert editor.symbolLayer() is real, name
            del editor
            gc.collect()
    """,
}

BOUNDS = {
    "rows of a legend model counted past the largest int": """
        a, b = points((1, 1), name="a"), points((2, 2), name="b")
        REGISTRY.addMapLayers([a, b])
        model = SkrLegendModel()
        model.setLayerSet([a.id(), b.id()])
        assert model.rowCount() == 2
        big = 2 ** 31 - 1
        for row, count in [(1, big), (big, 1), (big, big), (2, 1), (-1, 1)]:
            assert not model.removeRows(row, count), (row, count)
        assert model.rowCount() == 2
        # the twin: rows that are there go
        assert model.removeRows(1, 1)
        assert model.rowCount() == 1
        del model
        REGISTRY.removeAllMapLayers()
    """,
    "expression trees built node by node": """
        limit = 4096
        literal = lambda: SkrExpression.NodeLiteral(1)
        # bottom up: the constructor that would make the tree higher than a parsed one refuses
        node = literal()
        built = 1
        try:
            for _ in range(60000):
                node = SkrExpression.NodeBinaryOperator(SkrExpression.boOr, node, literal())
                built += 1
        except ValueError as e:
            assert "4096" in str(e), e
        assert built == limit, built
        assert node.eval(None, None) == 1
        assert node.dump().count("OR") == limit - 1
        assert node.referencedColumns() == [] and not node.needsGeometry()
        assert SkrExpression.NodeBinaryOperator(node).dump() == node.dump()
        del node
        gc.collect()

        # top down, through the lists of a tree already built: its uses refuse it
        index = SkrExpression.functionIndex("lower")
        args = SkrExpression.NodeList()
        root = SkrExpression.NodeFunction(index, args)
        for _ in range(10000):
            inner = SkrExpression.NodeList()
            args.append(SkrExpression.NodeFunction(index, inner))
            args = inner
        args.append(SkrExpression.NodeLiteral("ABC"))
        for use in (lambda: root.eval(None, None), lambda: root.dump(), lambda: root.referencedColumns(),
                    lambda: root.needsGeometry(), lambda: root.prepare(None, {}), lambda: SkrExpression.NodeFunction(root)):
            try:
                use()
            except ValueError:
                pass
            else:
                raise AssertionError("a tree higher than a parsed one was walked")
        del root, args, inner, use
        gc.collect()

        # the twin: a tree as high as a parsed one may be, built the same way
        args = SkrExpression.NodeList()
        root = SkrExpression.NodeFunction(index, args)
        for _ in range(100):
            inner = SkrExpression.NodeList()
            args.append(SkrExpression.NodeFunction(index, inner))
            args = inner
        args.append(SkrExpression.NodeLiteral("ABC"))
        assert root.eval(None, None) == "abc"
        assert root.dump().count("lower(") == 101
    """,
    "search trees built node by node": """
        limit = 4096
        # bottom up: refused where the tree would become higher than a parsed one
        node = SkrSearchTreeNode(1.0)
        built = 1
        try:
            for _ in range(100000):
                node = SkrSearchTreeNode(SkrSearchTreeNode.opNOT, node, None)
                built += 1
        except ValueError as e:
            assert "4096" in str(e), e
        assert built == limit, built
        assert node.makeSearchString().count("NOT") == limit - 1
        search = SkrSearchString()
        assert search.setTree(node)
        del node, search
        gc.collect()

        # top down: each operand linked below the last one; the uses of the tree refuse it
        root = SkrSearchTreeNode(SkrSearchTreeNode.opNOT, None, None)
        last = root
        for _ in range(100000):
            below = SkrSearchTreeNode(SkrSearchTreeNode.opNOT, None, None)
            last.setLeft(below)
            last = below
        last.setLeft(SkrSearchTreeNode(1.0))
        for use in (root.makeSearchString, root.needsGeometry, root.referencedColumns, root.columnRefNodes,
                    lambda: SkrSearchTreeNode(root), lambda: root.checkAgainst({}, SkrFeature())):
            try:
                use()
            except ValueError:
                pass
            else:
                raise AssertionError("a search tree higher than a parsed one was walked")
        search = SkrSearchString("1 = 1")
        assert not search.setTree(root)
        assert "4096" in search.parserErrorMsg() and search.string() == "1 = 1"
        # deleting it takes no recursion
        del root, last, below
        gc.collect()
    """,
    "a project entry nested deeper than a project file holds": """
        project = SkrProject.instance()
        path = os.path.join(tempfile.mkdtemp(), "deep.skr")
        # as many parts as the reader reads back, the scope included
        deepest = 200
        for levels in (deepest, deepest + 1, 300, 10000):
            key = "/" + "/".join("k%d" % i for i in range(levels - 1))
            assert project.writeEntry("Deep", key, "v") == (levels <= deepest), levels
        assert project.write(QFileInfo(path)), project.error()
        project.clearProperties()
        assert project.read(QFileInfo(path)), project.error()
        key = "/" + "/".join("k%d" % i for i in range(deepest - 1))
        assert project.readEntry("Deep", key)[0] == "v"
        project.clearProperties()
    """,
    "a Python raster provider's image without its colours": """
        class Indexed(SkrRasterDataProvider):
            def __init__(self, kind):
                super().__init__("indexed:")
                self.kind = kind

            def name(self):
                return "pyIndexed"

            def description(self):
                return "images of every format"

            def crs(self):
                return SkrCoordinateReferenceSystem("EPSG:4326")

            def extent(self):
                return SkrRectangle(0, 0, 10, 10)

            def isValid(self):
                return True

            def addLayers(self, layers, styles):
                pass

            def supportedImageEncodings(self):
                return ["image/png"]

            def imageEncoding(self):
                return "image/png"

            def setImageEncoding(self, mimeType):
                pass

            def setImageCrs(self, crs):
                pass

            def draw(self, extent, width, height):
                if self.kind == "indexed":
                    image = QImage(width, height, QImage.Format_Indexed8)
                    image.fill(200)
                elif self.kind == "mono":
                    image = QImage(width, height, QImage.Format_Mono)
                    image.fill(1)
                elif self.kind == "small":
                    image = QImage(3, 2, QImage.Format_ARGB32)
                    image.fill(QColor("blue"))
                elif self.kind == "null":
                    image = QImage()
                else:
                    image = QImage(width, height, QImage.Format_Indexed8)
                    image.setColorTable([QColor("green").rgb()])
                    image.fill(0)
                return image

            def metadata(self):
                return ""

            def identifyAsText(self, point):
                return ""

            def identifyAsHtml(self, point):
                return ""

            def lastErrorTitle(self):
                return ""

            def lastError(self):
                return ""

        for kind in ("indexed", "mono", "small", "null", "coloured"):
            layer = SkrRasterLayer()
            assert layer.adoptDataProvider(Indexed(kind), "pyIndexed")
            image = draw_registered(layer)
            centre = image.pixelColor(20, 20)
            if kind == "coloured":
                assert centre == QColor("green"), centre.name()
            elif kind == "small":
                assert centre == QColor("blue"), centre.name()
            elif kind == "null":
                assert centre == QColor("white"), centre.name()
            del layer
            gc.collect()
    """,
    "a selection started anew at every feature of a draw": """
        class Restarting(SkrFeatureRendererV2):
            def __init__(self, layer, restart):
                super().__init__("restarting")
                self.layer, self.restart = layer, restart
                self.marker = marker()
                self.features = 0

            def symbolForFeature(self, feature):
                self.features += 1
                if self.restart:
                    self.layer.dataProvider().select()
                return self.marker

            def startRender(self, context, layer):
                self.marker.startRender(context, layer)

            def stopRender(self, context):
                self.marker.stopRender(context)

            def usedAttributes(self):
                return []

            def clone(self):
                return Restarting(self.layer, self.restart)

            def symbols(self):
                return [self.marker]

        for restart in (True, False):
            layer = points(*[(i % 10, i // 10) for i in range(40)])
            renderer = Restarting(layer, restart)
            layer.setRendererV2(renderer)
            started = time.monotonic()
            ctx = SkrRenderContext()
            image = QImage(40, 40, QImage.Format_ARGB32)
            image.fill(0)
            painter = QPainter(image)
            ctx.setPainter(painter)
            ctx.setExtent(SkrRectangle(0, 0, 10, 10))
            ctx.setMapToPixel(SkrMapToPixel(0.25, 10, 0, 0))
            drawn = layer.draw(ctx)
            painter.end()
            assert time.monotonic() - started < 30
            if restart:
                assert not drawn and "cut short" in layer.lastError(), layer.lastError()
                assert renderer.features < 40
            else:
                assert drawn and layer.lastError() == "" and renderer.features == 40
            del renderer, layer
            gc.collect()
    """,
    "texts that grow with each replacement": """
        started = time.monotonic()
        text = "'" + "a" * 16 + "'"
        nested = text
        for _ in range(9):
            nested = "replace(%s, 'a', 'aaaaaaaaaaaaaaaa')" % nested
        for source in (nested, nested.replace("replace(", "regexp_replace("), "%s || %s" % (nested, nested)):
            e = SkrExpression(source)
            assert not e.hasParserError(), e.parserErrorString()
            assert e.evaluate() is None
            assert e.hasEvalError() and "at most" in e.evalErrorString(), e.evalErrorString()
        search = SkrSearchString(nested + " = 'x'")
        assert search.tree() is not None, search.parserErrorMsg()
        assert not search.tree().checkAgainst({}, SkrFeature())
        assert "at most" in search.tree().errorMsg(), search.tree().errorMsg()
        assert time.monotonic() - started < 30
        # the twins: texts of the usual lengths
        assert SkrExpression("replace('abc', 'b', 'xx')").evaluate() == "axxc"
        assert SkrExpression("regexp_replace('abc', 'b+', 'xx')").evaluate() == "axxc"
        assert SkrExpression("'ab' || 'cd'").evaluate() == "abcd"
        assert len(SkrExpression("replace('%s', 'a', 'aaaa')" % ("a" * 1000)).evaluate()) == 4000
    """,
    "a graduated renderer asked for millions of classes": """
        layer = points(*[(i, i) for i in range(20)])
        started = time.monotonic()
        for classes in (10 ** 7, 2 ** 31 - 1):
            try:
                SkrGraduatedSymbolRendererV2.createRenderer(layer, "a", classes, SkrGraduatedSymbolRendererV2.EqualInterval, marker(), None)
            except ValueError as e:
                assert str(SkrGraduatedSymbolRendererV2.maxClasses()) in str(e), e
            else:
                raise AssertionError("%d classes were made" % classes)
        assert time.monotonic() - started < 10
        # the twins: as many classes as asked for, up to the bound
        assert len(SkrGraduatedSymbolRendererV2.createRenderer(layer, "a", 5, SkrGraduatedSymbolRendererV2.EqualInterval, marker(), None).ranges()) == 5
        assert len(SkrGraduatedSymbolRendererV2.createRenderer(layer, "a", SkrGraduatedSymbolRendererV2.maxClasses(),
                                                               SkrGraduatedSymbolRendererV2.EqualInterval, marker(), None).ranges()) == SkrGraduatedSymbolRendererV2.maxClasses()
    """,
}

ROWS = dict(KINDS, **BOUNDS)


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE + "\nimport tempfile\nfrom PyQt5.QtCore import QFileInfo\nfrom PyQt5.QtGui import QPolygonF\n")


@pytest.mark.parametrize("name", list(ROWS))
def test_row_refuses_or_is_bounded(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
