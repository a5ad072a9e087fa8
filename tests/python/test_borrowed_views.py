"""Views of objects that their owner keeps, used after the owner deleted, replaced or refilled them.

A method or member of the module that hands out a pointer or a reference gives Python a view of
an object that something else keeps: a layer's renderer, a label's attributes, a feature's
geometry, a registry's layer. Each row of VIEWS takes such a view, then deletes, replaces or
refills its owner and uses the view again, in a child interpreter of its own: the view raises
RuntimeError (its object is gone), reads as None (a guarded pointer), or still works (a copy, an
object that lives as long as the program, or one the view keeps alive) — it never crashes.

test_every_borrowed_view_has_a_row reads the .sip files of the module and fails for a method or
member that hands out a pointer or a non-const reference without a row here.
"""

import re
from pathlib import Path

import pytest

import childinterpreter

SIP_DIR = Path(__file__).resolve().parents[2] / "python" / "core"

PRELUDE = childinterpreter.COMMON_PRELUDE + """
from PyQt5.QtCore import QBuffer, QCoreApplication, QEvent
from PyQt5.QtNetwork import QNetworkProxy, QNetworkProxyFactory

gc.set_threshold(1, 1, 1)
app = SkrApplication(["views"], False)
REGISTRY = SkrMapLayerRegistry.instance()


def registered(*xy):
    # a layer that the registry owns and deletes when it is removed
    layer = points(*xy)
    REGISTRY.addMapLayers([layer])
    return layer


def unregister(layer):
    REGISTRY.removeMapLayers([layer.id()])
    gc.collect()


def composition():
    c = SkrComposition(None)
    m = SkrComposerMap(c, 0, 0, 50, 50)
    c.addComposerMap(m)
    return c, m


def symbology_node(layer):
    doc = QDomDocument()
    node = doc.createElement("maplayer")
    doc.appendChild(node)
    assert layer.writeSymbology(node, doc)[0]
    return node
"""


def filled(template, **words):
    """A row made from a template, each upper-case word of it replaced by its text (the rows hold
    dict literals of their own: no str.format)."""
    for word, text in words.items():
        assert word in template, word
        template = template.replace(word, text)
    return template


# the map of a composer item of class ITEM, used after the composition went
MAP_OF_AN_ITEM = """
        c, m = composition()
        item = ITEM(c)
        item.setComposerMap(m)
        view = item.composerMap()
        drop("c", "m", "item")
        gone(lambda: view.id())
"""

# a part that a composition or a layer hands out (PART, a call) and keeps, used (USE) after its owner went
PART_OF_A_COMPOSITION = """
        c, m = composition()
        part = c.PART
        drop("c", "m")
        gone(lambda: part.USE)
"""
PART_OF_A_LAYER = """
        layer = points((1, 1))
        part = layer.PART
        drop("layer")
        gone(lambda: part.USE)
"""

# the symbols of a renderer by classes that RENDERER makes, with its classes listed by CLASSES()
SYMBOLS_OF_CLASSES = """
        r = RENDERER
        r.setSourceSymbol(marker())
        r.setSourceColorRamp(SkrVectorGradientColorRampV2())
        f = SkrFeature()
        f.setAttributeMap({0: 1})
        context, layer = SkrRenderContext(), points((1, 1))
        r.startRender(context, layer)
        views = [r.symbols()[0], r.symbolForValue(1), r.CLASSES()[0].symbol(), r.sourceSymbol()]
        from_feature = r.symbolForFeature(f)
        ramp = r.sourceColorRamp()
        r.stopRender(context)
        drop("r")
        for view in views:
            gone(lambda: view.size())
        if from_feature is not None:
            gone(lambda: from_feature.size())
        gone(lambda: ramp.color1())
"""

# "Class.member" -> code run after PRELUDE; it must reach its end without a crash or an error
VIEWS = {
    # composer: items belong to their composition, QObjects tell their Python objects when they go
    "SkrComposerAttributeTable.vectorLayer": """
        c, m = composition()
        table = SkrComposerAttributeTable(c)
        layer = registered((1, 1))
        table.setVectorLayer(layer)
        view = table.vectorLayer()
        unregister(layer)
        gone(lambda: view.name())
        assert table.vectorLayer() is None
    """,
    "SkrComposerAttributeTable.composerMap": filled(MAP_OF_AN_ITEM, ITEM="SkrComposerAttributeTable"),
    "SkrComposerScaleBar.composerMap": filled(MAP_OF_AN_ITEM, ITEM="SkrComposerScaleBar"),
    "SkrComposerItem.composition": """
        c, m = composition()
        view = m.composition()
        assert view is c
        drop("c")
        assert view.paperWidth() > 0
    """,
    "SkrComposerLegend.model": """
        c, m = composition()
        legend = SkrComposerLegend(c)
        c.addComposerLegend(legend)
        model = legend.model()
        drop("c", "m", "legend")
        gone(lambda: model.rowCount())
    """,
    "SkrComposerMap.mapRenderer": """
        renderer = SkrMapRenderer()
        c = SkrComposition(renderer)
        m = SkrComposerMap(c, 0, 0, 50, 50)
        view = m.mapRenderer()
        assert view is renderer
        drop("c", "m", "renderer")
        assert view.width() >= 0
    """,
    "SkrComposition.mapRenderer": """
        c = SkrComposition(SkrMapRenderer())
        view = c.mapRenderer()
        gc.collect()
        assert view.width() >= 0
        drop("c")
        assert view.width() >= 0
    """,
    "SkrComposition.composerItemAt": """
        c, m = composition()
        item = c.composerItemAt(QPointF(10, 10))
        assert item is not None
        drop("c", "m")
        gone(lambda: item.id())
    """,
    "SkrComposition.selectedComposerItems": """
        c, m = composition()
        m.setSelected(True)
        items = c.selectedComposerItems()
        assert items
        drop("c", "m")
        gone(lambda: items[0].id())
    """,
    "SkrComposition.getComposerMapById": filled(PART_OF_A_COMPOSITION, PART="getComposerMapById(m.id())", USE="id()"),
    "SkrComposition.paperItem": filled(PART_OF_A_COMPOSITION, PART="paperItem()", USE="rect()"),
    "SkrComposition.undoStack": filled(PART_OF_A_COMPOSITION, PART="undoStack()", USE="count()"),

    # expression nodes belong to their parent node
    "SkrExpression.NodeBinaryOperator.opLeft": """
        node = SkrExpression.NodeBinaryOperator(SkrExpression.boPlus, SkrExpression.NodeLiteral(1), SkrExpression.NodeLiteral(2))
        left, right = node.opLeft(), node.opRight()
        drop("node")
        gone(lambda: left.dump())
        gone(lambda: right.dump())
    """,
    "SkrExpression.NodeUnaryOperator.operand": """
        node = SkrExpression.NodeUnaryOperator(SkrExpression.uoMinus, SkrExpression.NodeLiteral(1))
        operand = node.operand()
        drop("node")
        gone(lambda: operand.dump())
    """,
    "SkrExpression.NodeFunction.args": """
        args = SkrExpression.NodeList()
        args.append(SkrExpression.NodeLiteral(4))
        node = SkrExpression.NodeFunction(0, args)
        view, first = node.args(), node.args().list()[0]
        drop("node", "args")
        gone(lambda: view.count())
        gone(lambda: first.dump())
    """,
    "SkrExpression.NodeInOperator.node": """
        values = SkrExpression.NodeList()
        values.append(SkrExpression.NodeLiteral(1))
        node = SkrExpression.NodeInOperator(SkrExpression.NodeLiteral(2), values)
        operand, view, first = node.node(), node.list(), node.list().list()[0]
        drop("node", "values")
        gone(lambda: operand.dump())
        gone(lambda: view.dump())
        gone(lambda: first.dump())
    """,
    "SkrExpression.WhenThen.mWhenExp": """
        record = SkrExpression.WhenThen(SkrExpression.NodeLiteral(True), SkrExpression.NodeLiteral(2))
        when, then = record.mWhenExp, record.mThenExp
        case = SkrExpression.NodeCondition([record])
        drop("case")
        gone(lambda: when.dump())
        gone(lambda: then.dump())
        gone(lambda: record.mWhenExp)
    """,
    "SkrExpression.geomCalculator": """
        e = SkrExpression("$area")
        calc = e.geomCalculator()
        drop("e")
        gone(lambda: calc.ellipsoid())
    """,

    # search strings own their trees
    "SkrSearchString.tree": """
        ss = SkrSearchString("a = 1 AND b = 'x'")
        tree = ss.tree()
        left, right = tree.Left(), tree.Right()
        columns = tree.columnRefNodes()
        assert columns
        ss.setString("c = 2")
        gone(lambda: tree.makeSearchString())
        gone(lambda: left.makeSearchString())
        gone(lambda: right.makeSearchString())
        gone(lambda: columns[0].makeSearchString())
    """,
    "SkrSearchTreeValue.string": """
        value = SkrSearchTreeValue("text")
        text = value.string()
        drop("value")
        assert text == "text"
    """,

    # GPS connections are registered by their owner
    "SkrGPSConnectionRegistry.connectionList": """
        device = QBuffer()
        connection = SkrNMEAConnection(device)
        registry = SkrGPSConnectionRegistry.instance()
        registry.registerConnection(connection)
        assert registry.connectionList() == [connection] and registry is SkrGPSConnectionRegistry.instance()
        registry.unregisterConnection(connection)
        assert registry.connectionList() == []
        drop("connection")
    """,

    # labels: a layer's label and its attributes go with the layer
    "SkrLabel.labelAttributes": """
        layer = points((1, 1))
        attributes = layer.label().labelAttributes()
        deprecated = layer.label().layerAttributes()
        attributes.setFamily("Serif")
        assert deprecated.family() == "Serif"
        drop("layer")
        gone(lambda: attributes.family())
        gone(lambda: deprecated.setFamily("x" * 100))
        copy = SkrLabel({})
        own = copy.labelAttributes()
        drop("copy")
        gone(lambda: own.size())
    """,

    # layers: what a layer keeps goes with it, or when it reads its settings anew
    "SkrVectorLayer.valueRelation": """
        layer = points((1, 1))
        relation = layer.valueRelation(0)
        relation.mLayer = "other"
        assert layer.valueRelation(0).mLayer == "other"
        node = symbology_node(layer)
        layer.readSymbology(node)
        gone(lambda: setattr(relation, "mLayer", "x" * 200))
        relation = layer.valueRelation(1)
        drop("layer")
        gone(lambda: setattr(relation, "mKey", "x" * 200))
    """,
    "SkrVectorLayer.range": """
        layer = points((1, 1))
        r = layer.range(0)
        r.mMax = 10
        assert layer.range(0).mMax == 10
        layer.readSymbology(symbology_node(layer))
        gone(lambda: setattr(r, "mMin", 5))
        r = layer.range(0)
        drop("layer")
        gone(lambda: setattr(r, "mMin", 5))
        gone(lambda: r.mMax)
    """,
    "SkrVectorLayer.label": filled(PART_OF_A_LAYER, PART="label()", USE="fields()"),
    "SkrVectorLayer.actions": filled(PART_OF_A_LAYER, PART="actions()", USE="size()"),
    "SkrVectorLayer.dataProvider": filled(PART_OF_A_LAYER, PART="dataProvider()", USE="featureCount()"),
    "SkrVectorLayer.rendererV2": """
        layer = points((1, 1))
        renderer = layer.rendererV2()
        symbols = renderer.symbols()
        layer.setRendererV2(SkrSingleSymbolRendererV2(marker()))
        gone(lambda: renderer.type())
        gone(lambda: symbols[0].size())
    """,
    "SkrVectorLayer.renderer": """
        layer = points((1, 1))
        layer.setRenderer(SkrSingleSymbolRenderer(Skerry.Point))
        classic = layer.renderer()
        symbol = classic.symbol()
        layer.setRenderer(SkrSingleSymbolRenderer(Skerry.Point))
        gone(lambda: classic.name())
        gone(lambda: symbol.label())
    """,
    "SkrVectorLayer.findOverlayByType": """
        class Overlay(SkrVectorOverlay):
            def createOverlayObjects(self, context):
                pass

            def drawOverlayObjects(self, context):
                pass

            def typeName(self):
                return "test"

            def readXML(self, node):
                return True

            def writeXML(self, node, doc):
                return True

        layer = points((1, 1))
        layer.addOverlay(Overlay(layer))
        found = layer.findOverlayByType("test")
        listed = layer.vectorOverlays()
        assert found is listed[0]
        objects = found.overlayObjects()
        layer.removeOverlay("test")
        gone(lambda: found.displayFlag())
        assert objects == {} or isinstance(objects, dict)
    """,
    "SkrVectorLayer.__iter__": """
        layer = points((1, 1), (2, 2))
        assert iter(layer) is layer
        provider = layer.dataProvider()
        assert iter(provider) is provider
    """,
    "SkrMapLayer.undoStack": filled(PART_OF_A_LAYER, PART="undoStack()", USE="count()"),
    "SkrFeature.geometry": """
        layer = points((1, 1), (2, 2))
        f = SkrFeature()
        assert layer.featureAtId(1, f)
        g = f.geometry()
        assert layer.featureAtId(2, f)
        gone(lambda: g.exportToWkt())
        g = f.geometry()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(5, 5)))
        gone(lambda: g.exportToWkt())
        g = f.geometry()
        drop("f")
        assert g.exportToWkt().upper().startswith("POINT")
    """,

    # raster layers: parts rebuilt with the bands, or deleted with the layer
    "SkrRasterLayer.contrastEnhancement": """
        layer = raster()
        parts = [layer.contrastEnhancement(1), layer.rasterShader(), layer.rasterTransparency()]
        shading = layer.rasterShader().rasterShaderFunction()
        provider = layer.dataProvider()
        drop("layer")
        for part in parts + ([shading] if shading is not None else []):
            gone(lambda: sip.unwrapinstance(part))
        if provider is not None:
            gone(lambda: provider.name())
    """,
    "SkrRasterShader.rasterShaderFunction": """
        shader = SkrRasterShader()
        shader.setRasterShaderFunction(SkrColorRampShader())
        f = shader.rasterShaderFunction()
        shader.setRasterShaderFunction(SkrPseudoColorShader())
        gone(lambda: f.minimumValue())
    """,
    "SkrRasterDataProvider.draw": """
        class Provider(SkrRasterDataProvider):
            def draw(self, extent, width, height):
                image = QImage(width, height, QImage.Format_ARGB32)
                image.fill(QColor(1, 2, 3))
                return image

        provider = Provider("")
        first = provider.draw(SkrRectangle(0, 0, 1, 1), 4, 3)
        second = provider.draw(SkrRectangle(0, 0, 1, 1), 2, 2)
        gc.collect()
        assert (first.width(), first.height()) == (4, 3) and second.width() == 2
        # a library provider keeps one image and draws the next one into it: Python has copies
        layer = SkrRasterLayer(os.path.join(DATA, "elev.tif"), "elev")
        provider = layer.dataProvider()
        extent = provider.extent()
        first = provider.draw(extent, 4, 3)
        second = provider.draw(extent, 2, 2)
        drop("layer", "provider")
        assert (first.width(), first.height()) == (4, 3) and second.width() == 2
        assert first.pixel(0, 0) == first.copy().pixel(0, 0)
    """,

    # the layer registry owns its layers
    "SkrMapLayerRegistry.mapLayer": """
        layer = registered((1, 1))
        views = [REGISTRY.mapLayer(layer.id()), REGISTRY.mapLayers()[layer.id()]]
        unregister(layer)
        for view in views + [layer]:
            gone(lambda: view.name())
        own = SkrMapLayerRegistry()
        added = own.addMapLayers([points((1, 1))]) + [own.addMapLayer(points((2, 2)))]
        drop("own")
        for view in added:
            gone(lambda: view.name())
        assert SkrMapLayerRegistry.instance() is REGISTRY
    """,

    # snapping: the layer of a result or of snapping settings reads None once it is gone
    "SkrSnappingResult.layer": """
        layer = registered((1, 1))
        ok, results = layer.snapWithContext(SkrPoint(1, 1), 5, SkrSnapper.SnapToVertex)
        result = list(results.values())[0][0]
        assert result.layer is layer
        mine = SkrSnappingResult()
        mine.layer = layer
        unregister(layer)
        assert result.layer is None and mine.layer is None
        other = points((1, 1))
        ok, results = other.snapWithContext(SkrPoint(1, 1), 5, SkrSnapper.SnapToVertex)
        result = list(results.values())[0][0]
        drop("other")
        assert result.layer is None
    """,
    "SkrSnapper.SnapLayer.mLayer": """
        layer = registered((1, 1))
        settings = SkrSnapper.SnapLayer()
        settings.mLayer = layer
        settings.mTolerance = 5
        copy = SkrSnapper.SnapLayer(settings)
        snapper = SkrSnapper(None)
        snapper.setSnapLayers([settings])
        unregister(layer)
        assert settings.mLayer is None and copy.mLayer is None
        assert snapper.snapPoint(QPoint(1, 1))[1] == []
    """,

    # map renderers keep their context, transform and labelling engine
    "SkrMapRenderer.rendererContext": """
        renderer = SkrMapRenderer()
        renderer.setLabelingEngine(Engine())
        views = [renderer.rendererContext(), renderer.coordinateTransform(), renderer.labelingEngine()]
        calc = renderer.distanceArea()
        drop("renderer")
        for view in views:
            gone(lambda: sip.unwrapinstance(view))
        gone(lambda: calc.ellipsoid())
    """,
    "SkrRenderContext.painter": """
        image = QImage(10, 10, QImage.Format_ARGB32)
        c = SkrRenderContext()
        c.setPainter(QPainter(image))
        c.setCoordinateTransform(SkrCoordinateTransform(SkrCoordinateReferenceSystem("EPSG:4326"),
                                                        SkrCoordinateReferenceSystem("EPSG:3857")))
        c.setLabelingEngine(Engine())
        painter, transform, engine = c.painter(), c.coordinateTransform(), c.labelingEngine()
        drop("c")
        assert transform.destCRS().authid() == "EPSG:3857" and isinstance(engine, Engine)
        painter.end()
        renderer = SkrMapRenderer()
        target = QImage(20, 20, QImage.Format_ARGB32)
        p = QPainter(target)
        renderer.render(p)
        p.end()
        assert renderer.rendererContext().painter() is None
    """,
    "SkrSymbolV2RenderContext.renderContext": """
        layer = points((1, 1))
        f = SkrFeature()
        c = SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MapUnit, 1.0, False, 0, f, layer)
        drop("f", "layer")
        assert c.renderContext().rendererScale() >= 0
        assert c.feature() is not None and c.layer().name() == "points"
    """,

    # singletons live as long as the program
    "SkrProject.instance": """
        for cls in (SkrProject, SkrMarkerCatalogue, SkrMessageLog, SkrNetworkAccessManager, SkrPluginLayerRegistry,
                    SkrProviderRegistry, SkrRendererV2Registry, SkrSymbolLayerV2Registry, SkrGPSConnectionRegistry):
            assert cls.instance() is cls.instance()
        assert SkrStyleV2.defaultStyle() is SkrStyleV2.defaultStyle()
        metadata = SkrProviderRegistry.instance().providerMetadata("memory")
        assert metadata.key() == "memory" and SkrProviderRegistry.instance().providerMetadata("none") is None
    """,
    "SkrMessageOutput.createMessageOutput": """
        output = SkrMessageOutput.createMessageOutput()
        output.setTitle("title")
        output.setMessage("text", SkrMessageOutput.MessageText)
        output.showMessage(False)
        QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)
        gone(lambda: output.setTitle("again"))
    """,
    "SkrNetworkAccessManager.proxyFactories": """
        class Factory(QNetworkProxyFactory):
            def queryProxy(self, query):
                return [QNetworkProxy()]

        manager = SkrNetworkAccessManager.instance()
        factory = Factory()
        manager.insertProxyFactory(factory)
        assert factory in manager.proxyFactories()
        manager.removeProxyFactory(factory)
        assert factory not in manager.proxyFactories()
        assert len(factory.queryProxy(None)) == 1
    """,
    "SkrRunProcess.create": """
        process = SkrRunProcess.create(sys.executable + " -c pass", False)
        assert process is not None
        for i in range(200):
            QCoreApplication.processEvents()
            QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)
            gc.collect()
            try:
                process.dialogGone()
            except RuntimeError:
                break
            import time
            time.sleep(0.02)
        else:
            raise AssertionError("the finished process did not go")
    """,

    # registries of Python's own own their metadata
    "SkrRendererV2Registry.rendererMetadata": """
        class Renderers(SkrRendererV2AbstractMetadata):
            def createRenderer(self, element):
                return None

        own = SkrRendererV2Registry()
        assert own.addRenderer(Renderers("viewsRenderer", "Views"))
        mine = own.rendererMetadata("viewsRenderer")
        copy = SkrRendererV2Registry(SkrRendererV2Registry.instance())
        shared = copy.rendererMetadata("singleSymbol")
        drop("own", "copy")
        gone(lambda: mine.name())
        assert shared.name() == "singleSymbol"  # the process-wide registry shares it
        own = SkrRendererV2Registry()
        assert own.addRenderer(Renderers("viewsRenderer", "Views"))
        mine = own.rendererMetadata("viewsRenderer")
        assert own.removeRenderer("viewsRenderer")
        gone(lambda: mine.name())
    """,
    "SkrSymbolLayerV2Registry.symbolLayerMetadata": """
        class Layers(SkrSymbolLayerV2AbstractMetadata):
            def createSymbolLayer(self, properties):
                return None

        own = SkrSymbolLayerV2Registry()
        assert own.addSymbolLayerType(Layers("viewsLayer", "Views", SkrSymbolV2.Marker))
        mine = own.symbolLayerMetadata("viewsLayer")
        copy = SkrSymbolLayerV2Registry(SkrSymbolLayerV2Registry.instance())
        shared = copy.symbolLayerMetadata("SimpleMarker")
        drop("own", "copy")
        gone(lambda: mine.name())
        assert shared.name() == "SimpleMarker"
    """,
    "SkrPluginLayerRegistry.pluginLayerType": """
        class Kind(SkrPluginLayerType):
            def createLayer(self):
                return None

        registry = SkrPluginLayerRegistry.instance()
        assert registry.addPluginLayerType(Kind("viewsKind"))
        kind = registry.pluginLayerType("viewsKind")
        registry.removePluginLayerType("viewsKind")
        gone(lambda: kind.name())
    """,

    # editors keep what they edit
    "SkrRendererV2Widget.renderer": """
        layer = points((1, 1))
        metadata = SkrRendererV2Registry.instance().rendererMetadata("singleSymbol")
        widget = metadata.createRendererWidget(layer, SkrStyleV2(), layer.rendererV2())
        renderer = widget.renderer()
        drop("widget")
        gone(lambda: renderer.type())
    """,
    "SkrSymbolLayerV2Widget.symbolLayer": """
        metadata = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata("SimpleMarker")
        widget = metadata.createSymbolLayerWidget(None)
        s = marker()
        widget.setSymbolLayer(s.symbolLayer(0))
        view = widget.symbolLayer()
        drop("s")
        # the editor holds the layer it edits (it does not own it): the symbol's deletion of
        # the layer waits until the editor lets go
        assert view.size() > 0 and widget.symbolLayer() is view
        drop("widget")
        gone(lambda: view.size())
    """,

    # symbols belong to their renderer, category, range, rule, style or symbol layer
    "SkrSingleSymbolRendererV2.symbol": """
        r = SkrSingleSymbolRendererV2(marker())
        f = SkrFeature()
        views = [r.symbol(), r.symbolForFeature(f), r.symbols()[0], r.symbolsForFeature(f)[0]]
        r.setSymbol(marker())
        for view in views:
            gone(lambda: view.size())
    """,
    "SkrCategorizedSymbolRendererV2.symbols": filled(
        SYMBOLS_OF_CLASSES, RENDERER='SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(1, marker(), "one")])',
        CLASSES="categories"),
    "SkrGraduatedSymbolRendererV2.symbols": filled(
        SYMBOLS_OF_CLASSES, RENDERER='SkrGraduatedSymbolRendererV2("a", [SkrRendererRangeV2(0, 5, marker(), "low")])',
        CLASSES="ranges"),
    "SkrCategorizedSymbolRendererV2.startRender": """
        # a render pass keeps only a guarded pointer to its layer
        f = SkrFeature()
        f.setAttributeMap({0: 1})
        for r in (SkrCategorizedSymbolRendererV2("a", [SkrRendererCategoryV2(1, marker(), "one")]),
                  SkrGraduatedSymbolRendererV2("a", [SkrRendererRangeV2(0, 5, marker(), "low")])):
            context = SkrRenderContext()
            r.startRender(context, points((1, 1)))
            gc.collect()
            r.symbolForFeature(f)
            r.stopRender(context)
    """,
    "SkrRendererCategoryV2.symbol": """
        category = SkrRendererCategoryV2(1, marker(), "one")
        rng = SkrRendererRangeV2(0, 1, marker(), "low")
        views = [category.symbol(), rng.symbol()]
        category.setSymbol(marker())
        rng.setSymbol(marker())
        for view in views:
            gone(lambda: view.size())
    """,
    "SkrRuleBasedRendererV2.Rule.children": """
        root = SkrRuleBasedRendererV2.Rule(None)
        root.appendChild(SkrRuleBasedRendererV2.Rule(marker(), 0, 0, "a = 1"))
        r = SkrRuleBasedRendererV2(root)
        child = root.children()[0]
        f = SkrFeature()
        f.setAttributeMap({0: 1})
        context, layer = SkrRenderContext(), points((1, 1))
        r.startRender(context, layer)
        views = [child.symbol(), child.symbols()[0], r.symbols()[0]]
        picked = r.symbolsForFeature(f) + child.symbolsForFeature(f) + [r.symbolForFeature(f)]
        r.stopRender(context)
        flt, parent = child.filter(), child.parent()
        assert parent is root
        drop("r")
        for view in views + [v for v in picked if v is not None]:
            gone(lambda: view.size())
        gone(lambda: flt.dump())
        gone(lambda: child.label())
        gone(lambda: parent.label())
    """,
    "SkrStyleV2.symbolRef": """
        style = SkrStyleV2()
        assert style.addSymbol("dot", marker())
        assert style.addColorRamp("ramp", SkrVectorGradientColorRampV2())
        symbol, ramp = style.symbolRef("dot"), style.colorRampRef("ramp")
        drop("style")
        gone(lambda: symbol.size())
        gone(lambda: ramp.color1())
    """,
    "SkrSymbolV2.symbolLayer": """
        s = marker()
        layer = s.symbolLayer(0)
        s.changeSymbolLayer(0, SkrSimpleMarkerSymbolLayerV2())
        gone(lambda: layer.size())
    """,
    "SkrVectorFieldSymbolLayer.subSymbol": """
        layer = SkrVectorFieldSymbolLayer()
        layer.setSubSymbol(SkrLineSymbolV2.createSimple({}))
        sub = layer.subSymbol()
        layer.setSubSymbol(SkrLineSymbolV2.createSimple({}))
        gone(lambda: sub.width())
        sub = layer.subSymbol()
        drop("layer")
        gone(lambda: sub.width())
    """,

    # classic renderers own their symbols
    "SkrSingleSymbolRenderer.symbol": """
        r = SkrSingleSymbolRenderer(Skerry.Point)
        views = [r.symbol(), r.symbols()[0]]
        r.addSymbol(SkrSymbol(Skerry.Point))
        for view in views:
            gone(lambda: view.label())
    """,
    "SkrContinuousColorRenderer.minimumSymbol": """
        r = SkrContinuousColorRenderer(Skerry.Point)
        r.setMinimumSymbol(SkrSymbol(Skerry.Point))
        r.setMaximumSymbol(SkrSymbol(Skerry.Point))
        views = [r.minimumSymbol(), r.maximumSymbol()] + r.symbols()
        r.setMinimumSymbol(SkrSymbol(Skerry.Point))
        r.setMaximumSymbol(SkrSymbol(Skerry.Point))
        for view in views:
            gone(lambda: view.label())
    """,
    "SkrGraduatedSymbolRenderer.symbols": """
        r = SkrGraduatedSymbolRenderer(Skerry.Point)
        r.addSymbol(SkrSymbol(Skerry.Point, "0", "1"))
        views = r.symbols()
        r.removeSymbols()
        for view in views:
            gone(lambda: view.label())
    """,
    "SkrUniqueValueRenderer.symbols": """
        r = SkrUniqueValueRenderer(Skerry.Point)
        r.insertValue("x", SkrSymbol(Skerry.Point, "x"))
        views = r.symbols() + list(r.symbolMap().values())
        r.clearValues()
        for view in views:
            gone(lambda: view.label())
    """,

    # legend models own their entries
    "SkrLegendModel.item": """
        layer = registered((1, 1))
        model = SkrLegendModel()
        model.setLayerSet([layer.id()])
        entry = model.item(0)
        child = entry.child(0)
        model.setLayerSet([])
        gone(lambda: entry.text())
        if child is not None:
            gone(lambda: child.text())
        model.setLayerSet([layer.id()])
        entry = model.item(0)
        drop("model")
        gone(lambda: entry.text())
    """,
}

# methods whose row is under another name of the same kind
ALIASES = {
    "SkrLabel.layerAttributes": "SkrLabel.labelAttributes",
    "SkrExpression.NodeBinaryOperator.opRight": "SkrExpression.NodeBinaryOperator.opLeft",
    "SkrExpression.NodeInOperator.list": "SkrExpression.NodeInOperator.node",
    "SkrExpression.NodeList.list": "SkrExpression.NodeFunction.args",
    "SkrExpression.WhenThen.mThenExp": "SkrExpression.WhenThen.mWhenExp",
    "SkrSearchTreeNode.Left": "SkrSearchString.tree",
    "SkrSearchTreeNode.Right": "SkrSearchString.tree",
    "SkrSearchTreeNode.columnRefNodes": "SkrSearchString.tree",
    "SkrVectorLayer.vectorOverlays": "SkrVectorLayer.findOverlayByType",
    "SkrVectorOverlay.overlayObjects": "SkrVectorLayer.findOverlayByType",
    "SkrVectorDataProvider.__iter__": "SkrVectorLayer.__iter__",
    "SkrRasterLayer.dataProvider": "SkrRasterLayer.contrastEnhancement",
    "SkrRasterLayer.rasterShader": "SkrRasterLayer.contrastEnhancement",
    "SkrRasterLayer.rasterTransparency": "SkrRasterLayer.contrastEnhancement",
    "SkrMapLayerRegistry.mapLayers": "SkrMapLayerRegistry.mapLayer",
    "SkrMapLayerRegistry.addMapLayer": "SkrMapLayerRegistry.mapLayer",
    "SkrMapLayerRegistry.addMapLayers": "SkrMapLayerRegistry.mapLayer",
    "SkrMapLayerRegistry.instance": "SkrMapLayerRegistry.mapLayer",
    "SkrMapRenderer.coordinateTransform": "SkrMapRenderer.rendererContext",
    "SkrMapRenderer.labelingEngine": "SkrMapRenderer.rendererContext",
    "SkrMapRenderer.distanceArea": "SkrMapRenderer.rendererContext",
    "SkrRenderContext.coordinateTransform": "SkrRenderContext.painter",
    "SkrRenderContext.labelingEngine": "SkrRenderContext.painter",
    "SkrSymbolV2RenderContext.feature": "SkrSymbolV2RenderContext.renderContext",
    "SkrSymbolV2RenderContext.layer": "SkrSymbolV2RenderContext.renderContext",
    "SkrGPSConnectionRegistry.instance": "SkrProject.instance",
    "SkrMarkerCatalogue.instance": "SkrProject.instance",
    "SkrMessageLog.instance": "SkrProject.instance",
    "SkrNetworkAccessManager.instance": "SkrProject.instance",
    "SkrPluginLayerRegistry.instance": "SkrProject.instance",
    "SkrProviderRegistry.instance": "SkrProject.instance",
    "SkrProviderRegistry.providerMetadata": "SkrProject.instance",
    "SkrRendererV2Registry.instance": "SkrProject.instance",
    "SkrSymbolLayerV2Registry.instance": "SkrProject.instance",
    "SkrStyleV2.defaultStyle": "SkrProject.instance",
    "SkrStyleV2.colorRampRef": "SkrStyleV2.symbolRef",
    "SkrFeatureRendererV2.symbolForFeature": "SkrSingleSymbolRendererV2.symbol",
    "SkrFeatureRendererV2.symbols": "SkrSingleSymbolRendererV2.symbol",
    "SkrFeatureRendererV2.symbolsForFeature": "SkrSingleSymbolRendererV2.symbol",
    "SkrSingleSymbolRendererV2.symbolForFeature": "SkrSingleSymbolRendererV2.symbol",
    "SkrSingleSymbolRendererV2.symbols": "SkrSingleSymbolRendererV2.symbol",
    "SkrCategorizedSymbolRendererV2.sourceColorRamp": "SkrCategorizedSymbolRendererV2.symbols",
    "SkrCategorizedSymbolRendererV2.sourceSymbol": "SkrCategorizedSymbolRendererV2.symbols",
    "SkrCategorizedSymbolRendererV2.symbolForFeature": "SkrCategorizedSymbolRendererV2.symbols",
    "SkrCategorizedSymbolRendererV2.symbolForValue": "SkrCategorizedSymbolRendererV2.symbols",
    "SkrGraduatedSymbolRendererV2.sourceColorRamp": "SkrGraduatedSymbolRendererV2.symbols",
    "SkrGraduatedSymbolRendererV2.sourceSymbol": "SkrGraduatedSymbolRendererV2.symbols",
    "SkrGraduatedSymbolRendererV2.symbolForFeature": "SkrGraduatedSymbolRendererV2.symbols",
    "SkrGraduatedSymbolRendererV2.symbolForValue": "SkrGraduatedSymbolRendererV2.symbols",
    "SkrRendererRangeV2.symbol": "SkrRendererCategoryV2.symbol",
    "SkrRuleBasedRendererV2.Rule.filter": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.Rule.parent": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.Rule.symbol": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.Rule.symbols": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.Rule.symbolsForFeature": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.symbolForFeature": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.symbols": "SkrRuleBasedRendererV2.Rule.children",
    "SkrRuleBasedRendererV2.symbolsForFeature": "SkrRuleBasedRendererV2.Rule.children",
    "SkrSymbolLayerV2.subSymbol": "SkrVectorFieldSymbolLayer.subSymbol",
    "SkrSingleSymbolRenderer.symbols": "SkrSingleSymbolRenderer.symbol",
    "SkrRenderer.symbols": "SkrSingleSymbolRenderer.symbol",
    "SkrContinuousColorRenderer.maximumSymbol": "SkrContinuousColorRenderer.minimumSymbol",
    "SkrContinuousColorRenderer.symbols": "SkrContinuousColorRenderer.minimumSymbol",
    "SkrUniqueValueRenderer.symbolMap": "SkrUniqueValueRenderer.symbols",
}


# --- the module's borrowed views, read from its .sip files ---

_CODE_BLOCK = re.compile(r"^\s*%[A-Za-z]+\b.*?^\s*%End\s*$", re.S | re.M)
_SCOPE = re.compile(r"\b(?:class|struct|namespace)\s+(\w+)\b[^;()]*$")
_FUNCTION = re.compile(r"^(?:(?:virtual|static|explicit)\s+)*(?P<result>[^()]+?)\s*\b(?P<name>\w+)\s*\((?P<args>.*)\)"
                       r"\s*(?:const\s*)?(?:=\s*0\s*)?(?P<annotations>(?:/[^/]*/)?)\s*(?:\[.*\])?$", re.S)
_MEMBER = re.compile(r"^(?P<type>[\w:<>,\s]+?)\s*\*\s*(?P<name>\w+)$")
_ACCESS = re.compile(r"^(?:(?:public|protected|private)(?:\s+slots)?|signals)\s*:\s*")


def _hands_out_pointers(result, pointer_lists):
    """Whether a result of this type refers to objects kept elsewhere (a const reference is copied)."""
    result = result.strip()
    if result.startswith("const ") and result.endswith("&"):
        return False
    if result.endswith(("*", "&")):
        return result.rstrip("*& ") not in ("char", "const char", "void")
    return "*" in result or any(re.search(r"\b%s\b" % name, result) for name in pointer_lists)


def sip_texts(sip_dir=SIP_DIR):
    return [path.read_text() for path in sorted(sip_dir.rglob("*.sip"))]


def sip_statements(texts):
    """( owner, statement, kind ) for each declaration of the .sip texts, without code blocks and
    comments: owner is the dotted name of the enclosing classes, kind "scope" for a class, struct
    or namespace that opens, "block" for another declaration with a body, "statement" for one
    that ends with ";"."""
    for text in texts:
        text = re.sub(r"//[^\n]*", "", _CODE_BLOCK.sub("", text))
        scopes, depth, statement = [], 0, ""
        for ch in text:
            if ch not in "{;}":
                statement += ch
                continue
            s = _ACCESS.sub("", " ".join(statement.split()))
            statement = ""
            owner = ".".join(name for name, _ in scopes)
            if ch == "}":
                depth -= 1
                if scopes and scopes[-1][1] == depth:
                    scopes.pop()
                continue
            if ch == ";":
                yield owner, s, "statement"
                continue
            plain = re.sub(r"/[^/]*/", "", s)  # without annotations
            scope = _SCOPE.search(plain)
            if scope and "(" not in plain and "=" not in plain:
                yield owner, s, "scope"
                scopes.append((scope.group(1), depth))
            else:
                yield owner, s, "block"
            depth += 1


def split_arguments(arguments):
    """The arguments of a declaration, split at the commas outside template brackets, parentheses
    and annotations."""
    parts, depth, annotation, current = [], 0, False, ""
    for ch in arguments:
        depth += ch in "<(" and 1 or ch in ">)" and -1 or 0
        annotation ^= ch == "/"
        if ch == "," and depth == 0 and not annotation:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    return [part for part in parts + [current.strip()] if part]


def borrowed_views(sip_dir=SIP_DIR):
    """Class.member names of the methods and members that hand out a pointer or a non-const
    reference (without /Factory/ or /TransferBack/), a container of pointers, or fill an /Out/
    container of pointers; and the pointer members of classes."""
    texts = sip_texts(sip_dir)
    pointer_lists = {m.group(2) for text in texts for m in re.finditer(r"^\s*typedef\s+(.+?)\s+(\w+)\s*;", text, re.M)
                     if "*" in m.group(1)}
    found = set()
    for owner, s, kind in sip_statements(texts):
        if kind == "scope":
            continue
        if kind == "block":
            if owner and _MEMBER.match(s):  # a member with code of its own
                found.add("%s.%s" % (owner, _MEMBER.match(s).group("name")))
            continue
        if not owner or not s or s.startswith(("typedef", "enum", "friend", "class ", "struct ", "%")):
            continue
        f = _FUNCTION.match(s)
        if f is None:
            if _MEMBER.match(s):
                found.add("%s.%s" % (owner, _MEMBER.match(s).group("name")))
            continue
        name, annotations = f.group("name"), f.group("annotations")
        if name.startswith("operator") or "~" in s or name == owner.split(".")[-1] \
                or "Factory" in annotations or "TransferBack" in annotations:
            continue
        out_pointers = re.search(r"\*\s*>\s*&\s*\w+\s*/[^/]*\bOut\b", f.group("args"))
        if _hands_out_pointers(f.group("result"), pointer_lists) or out_pointers:
            found.add("%s.%s" % (owner, name))
    return found


def test_every_borrowed_view_has_a_row():
    views = borrowed_views()
    assert "SkrVectorLayer.range" in views and "SkrSnappingResult.layer" in views  # the scan reads the files
    missing = sorted(views - set(VIEWS) - set(ALIASES))
    assert not missing, "borrowed views without a row: %s" % missing
    assert set(ALIASES.values()) <= set(VIEWS)
    # rows of views the scan cannot see (written by hand, or inherited from the toolkit) name real members
    childinterpreter.assert_real_members(set(VIEWS) - views)


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(VIEWS, PRELUDE, workers=4)


@pytest.mark.parametrize("name", list(VIEWS))
def test_view_outlives_its_owner(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
