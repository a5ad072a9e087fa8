"""Objects with one owner, views that outlive their owner, and what copies and setters keep alive.

A library object has one owner that deletes it. Handing an object that already has a library
owner to a second one raises ValueError; the Python object of an object that its owner deleted
raises RuntimeError; a copy keeps alive what its original kept alive. Each row of the first table
builds objects, hands one over or drops an owner, then uses what is left, in a child interpreter of
its own: a crash fails the row, not the run. Copy constructors and class constants follow.
"""

import gc

import pytest
from PyQt5.QtGui import QColor

import childinterpreter

from skerry.core import (Skerry, SkrApplication, SkrColorRampShader, SkrFeatureRendererV2, SkrFillSymbolV2,
                         SkrFreakOutShader, SkrLineSymbolV2, SkrMarkerSymbolLayerV2, SkrMarkerSymbolV2,
                         SkrPseudoColorShader, SkrRasterShaderFunction, SkrRendererV2Registry, SkrRenderContext,
                         SkrSimpleMarkerSymbolLayerV2, SkrSingleSymbolRendererV2, SkrStyleV2,
                         SkrSymbolLayerV2Registry, SkrSymbolLayerV2Utils, SkrSymbolV2, SkrSymbolV2RenderContext,
                         SkrVectorDataProvider, SkrVectorLayer)

PRELUDE = childinterpreter.COMMON_PRELUDE + """
app = SkrApplication(["ownership"], False)


def refused(call):
    # a second owner is refused before anything is handed over
    try:
        call()
    except ValueError:
        return
    raise AssertionError("a second owner was accepted")


def line():
    return SkrLineSymbolV2.createSimple({})


def points():
    return SkrVectorLayer("Point?field=kind:string&field=value:integer", "points", "memory")


class BareRenderer(SkrFeatureRendererV2):
    # a Python renderer with only what it must reimplement, and no symbols: rows add what they look at
    def symbolForFeature(self, feature):
        return None

    def startRender(self, context, layer):
        pass

    def stopRender(self, context):
        pass

    def usedAttributes(self):
        return []

    def clone(self):
        return type(self)(self.type())

    def symbols(self):
        return []
"""

# name -> code that runs after PRELUDE; it must reach its end without a crash or an error
CASES = {
    # a second owner is refused
    "symbol given to two renderers": """
        s = marker()
        r1 = SkrSingleSymbolRendererV2(s)
        refused(lambda: SkrSingleSymbolRendererV2(s))
        refused(lambda: SkrRuleBasedRendererV2(s))
        drop("r1")
        gone(lambda: s.size())
    """,
    "a renderer's own symbol set again": """
        r = SkrSingleSymbolRendererV2(marker())
        refused(lambda: r.setSymbol(r.symbol()))
        assert r.symbol().size() > 0
    """,
    "symbol layer given to two symbols": """
        l = SkrSimpleMarkerSymbolLayerV2()
        a, b = SkrMarkerSymbolV2(), SkrMarkerSymbolV2()
        assert a.appendSymbolLayer(l)
        refused(lambda: b.appendSymbolLayer(l))
        refused(lambda: b.insertSymbolLayer(0, l))
        b.appendSymbolLayer(SkrSimpleMarkerSymbolLayerV2())
        refused(lambda: b.changeSymbolLayer(0, l))
        refused(lambda: SkrMarkerSymbolV2([l]))
        assert b.symbolLayerCount() == 1
        drop("a")
        gone(lambda: l.size())
        drop("b")
    """,
    "symbol given to a style twice": """
        s = marker()
        st = SkrStyleV2()
        assert st.addSymbol("a", s)
        refused(lambda: st.addSymbol("b", s))
        ramp = SkrVectorGradientColorRampV2()
        assert st.addColorRamp("r", ramp)
        refused(lambda: SkrStyleV2().addColorRamp("r", ramp))
        drop("st")
        gone(lambda: s.size())
        gone(lambda: ramp.color1())
    """,
    "source ramp and symbol given to two renderers": """
        for kind in (SkrCategorizedSymbolRendererV2, SkrGraduatedSymbolRendererV2):
            ramp, s = SkrVectorGradientColorRampV2(), marker()
            a, b = kind(), kind()
            a.setSourceColorRamp(ramp)
            a.setSourceSymbol(s)
            refused(lambda: b.setSourceColorRamp(ramp))
            refused(lambda: b.setSourceSymbol(s))
            refused(lambda: b.setSourceSymbol(a.sourceSymbol()))
            drop("a")
            gone(lambda: ramp.color1())
            gone(lambda: s.size())
    """,
    "symbol given to two categories or ranges": """
        s = marker()
        c1 = SkrRendererCategoryV2(1, s, "one")
        refused(lambda: SkrRendererCategoryV2(2, s, "two"))
        refused(lambda: SkrRendererRangeV2(1, 2, s, "high"))
        c2 = SkrRendererCategoryV2(2, marker(), "two")
        refused(lambda: c2.setSymbol(s))
        r = SkrCategorizedSymbolRendererV2("value", [c1, c2])
        refused(lambda: r.updateCategorySymbol(0, s))
        assert r.updateCategorySymbol(0, marker())
        low = SkrRendererRangeV2(0, 1, marker(), "low")
        refused(lambda: low.setSymbol(s))
        g = SkrGraduatedSymbolRendererV2("value", [low])
        refused(lambda: g.updateRangeSymbol(0, low.symbol()))
        # a class is drawn with a copy: the symbol is only lent
        g.addClass(s)
        drop("c1")
        gone(lambda: s.size())
        assert r.categories()[1].label() == "two" and len(g.ranges()) == 2
    """,
    "rule given to two rule-based renderers": """
        rule = SkrRuleBasedRendererV2.Rule(marker())
        r1 = SkrRuleBasedRendererV2(rule)
        refused(lambda: SkrRuleBasedRendererV2(rule))
        parent = SkrRuleBasedRendererV2.Rule(None)
        refused(lambda: parent.appendChild(rule))
        refused(lambda: parent.insertChild(0, rule))
        child = SkrRuleBasedRendererV2.Rule(marker())
        parent.appendChild(child)
        refused(lambda: SkrRuleBasedRendererV2.Rule(child.symbol()))
        refused(lambda: rule.setSymbol(child.symbol()))
        drop("r1")
        gone(lambda: rule.label())
        assert parent.children()[0].symbol() is not None
    """,
    "sub-symbol given to two symbol layers": """
        s = line()
        a, b = SkrVectorFieldSymbolLayer(), SkrVectorFieldSymbolLayer()
        assert a.setSubSymbol(s)
        refused(lambda: b.setSubSymbol(s))
        refused(lambda: b.setSubSymbol(a.subSymbol()))
        drop("a")
        gone(lambda: s.width())
        assert b.subSymbol() is not None and b.subSymbol().width() > 0
    """,
    "shader function given to two shaders and raster layers": """
        f = SkrPseudoColorShader()
        a, b = SkrRasterShader(), SkrRasterShader()
        a.setRasterShaderFunction(f)
        refused(lambda: b.setRasterShaderFunction(f))
        l1, l2 = raster(), raster()
        refused(lambda: l1.setRasterShaderFunction(f))
        g = SkrColorRampShader()
        l1.setRasterShaderFunction(g)
        refused(lambda: l2.setRasterShaderFunction(g))
        drop("a", "l1")
        gone(lambda: f.minimumValue())
        gone(lambda: g.minimumValue())
        assert l2.rasterShader().rasterShaderFunction() is not None
    """,
    "renderer given to two vector layers": """
        a, b = points(), points()
        r = SkrSingleSymbolRendererV2(marker())
        a.setRendererV2(r)
        refused(lambda: b.setRendererV2(r))
        refused(lambda: b.setRendererV2(a.rendererV2()))
        drop("a")
        gone(lambda: r.type())
        assert b.rendererV2().type() == "singleSymbol"
    """,
    "labelling engine given to two map renderers": """
        engine = Engine()
        a, b = SkrMapRenderer(), SkrMapRenderer()
        a.setLabelingEngine(engine)
        refused(lambda: b.setLabelingEngine(engine))
        drop("a")
        assert sip.isdeleted(engine)
    """,
    "metadata given to two registries": """
        class Renderers(SkrRendererV2AbstractMetadata):
            def createRenderer(self, element):
                return None

        class Layers(SkrSymbolLayerV2AbstractMetadata):
            def createSymbolLayer(self, properties):
                return None

        renderers = Renderers("pyOwnership", "Ownership")
        assert SkrRendererV2Registry.instance().addRenderer(renderers)
        refused(lambda: SkrRendererV2Registry().addRenderer(renderers))
        layers = Layers("pyOwnership", "Ownership", SkrSymbolV2.Marker)
        assert SkrSymbolLayerV2Registry.instance().addSymbolLayerType(layers)
        refused(lambda: SkrSymbolLayerV2Registry().addSymbolLayerType(layers))
        assert SkrRendererV2Registry.instance().rendererMetadata("pyOwnership") is renderers
    """,
    "search tree nodes given to two parents": """
        left = SkrSearchTreeNode(1.0)
        a = SkrSearchTreeNode(SkrSearchTreeNode.opPLUS, left, SkrSearchTreeNode(2.0))
        refused(lambda: SkrSearchTreeNode(SkrSearchTreeNode.opPLUS, left, None))
        b = SkrSearchTreeNode(SkrSearchTreeNode.opMINUS, None, None)
        refused(lambda: b.setLeft(left))
        refused(lambda: b.setRight(a.Right()))
        drop("a")
        gone(lambda: left.number())
    """,
    "expression nodes given to two parents": """
        lit = SkrExpression.NodeLiteral(1)
        a = SkrExpression.NodeUnaryOperator(SkrExpression.uoMinus, lit)
        refused(lambda: SkrExpression.NodeUnaryOperator(SkrExpression.uoMinus, lit))
        refused(lambda: SkrExpression.NodeBinaryOperator(SkrExpression.boPlus, lit, SkrExpression.NodeLiteral(2)))
        args = SkrExpression.NodeList()
        refused(lambda: args.append(lit))
        refused(lambda: SkrExpression.WhenThen(lit, SkrExpression.NodeLiteral(2)))
        record = SkrExpression.WhenThen(SkrExpression.NodeLiteral(True), SkrExpression.NodeLiteral(2))
        refused(lambda: setattr(record, "mThenExp", lit))
        case = SkrExpression.NodeCondition([record])
        refused(lambda: SkrExpression.NodeCondition([record]))
        assert a.dump() == "-1" and case.dump() == "CASE WHEN 1 THEN 2 END"
        drop("case")
        gone(lambda: record.mThenExp)
    """,
    "classic symbol given to two classic renderers": """
        sym = SkrSymbol(Skerry.Point)
        a, b = SkrSingleSymbolRenderer(Skerry.Point), SkrSingleSymbolRenderer(Skerry.Point)
        a.addSymbol(sym)
        refused(lambda: b.addSymbol(sym))
        u = SkrUniqueValueRenderer(Skerry.Point)
        refused(lambda: u.insertValue("x", sym))
        c = SkrContinuousColorRenderer(Skerry.Point)
        refused(lambda: c.setMinimumSymbol(sym))
        g = SkrGraduatedSymbolRenderer(Skerry.Point)
        refused(lambda: g.addSymbol(sym))
        layer = points()
        layer.setRenderer(a)
        refused(lambda: points().setRenderer(a))
        drop("layer")
        gone(lambda: a.name())
    """,
    "bad layer handler given to the project twice": """
        class Handler(SkrProjectBadLayerHandler):
            def handleBadLayers(self, layers, document):
                pass

        handler = Handler()
        SkrProject.instance().setBadLayerHandler(handler)
        refused(lambda: SkrProject.instance().setBadLayerHandler(handler))
        SkrProject.instance().setBadLayerHandler(Handler())
        gc.collect()
        assert sip.isdeleted(handler)
    """,
    "layer given to two layer registries": """
        layer = points()
        own = SkrMapLayerRegistry()
        assert own.addMapLayers([layer]) == [layer]
        refused(lambda: SkrMapLayerRegistry.instance().addMapLayers([layer]))
        refused(lambda: SkrMapLayerRegistry().addMapLayer(layer))
        drop("own")
        gone(lambda: layer.name())
    """,
    "composer item given to a second composition": """
        a, b = SkrComposition(None), SkrComposition(None)
        label = SkrComposerLabel(a)
        a.addComposerLabel(label)
        refused(lambda: b.addComposerLabel(label))
        drop("a")
        gone(lambda: label.text())
    """,

    # a tree refuses a child that is the parent or one of its ancestors: the object stays Python's
    "rule linked below itself": """
        Rule = SkrRuleBasedRendererV2.Rule
        a, b, c = (Rule(None, 0, 0, "", label) for label in "abc")
        refused(lambda: a.appendChild(a))
        refused(lambda: a.insertChild(0, a))
        a.appendChild(b)
        b.insertChild(0, c)
        refused(lambda: b.appendChild(a))
        refused(lambda: c.insertChild(0, a))
        assert [r.label() for r in a.children()] == ["b"] and c.children() == [] and a.parent() is None
        a.dump()
        # the refused rule is still a root Python owns: it may go to a renderer
        r = SkrRuleBasedRendererV2(a)
        drop("a")
        assert c.parent().label() == "b" and b.parent().label() == "a"
    """,
    "search tree node linked below itself": """
        N = SkrSearchTreeNode
        inner = N(N.opNOT, N(1.0), None)
        a = N(N.opAND, inner, N(2.0))
        refused(lambda: a.setLeft(a))
        refused(lambda: a.setRight(a))
        refused(lambda: inner.setLeft(a))
        refused(lambda: inner.setRight(a))
        assert a.makeSearchString() == "NOT 1 AND 2"
        a.setRight(None)
        assert a.Right() is None
        SkrSearchString().setTree(a)
    """,
    "expression node linked below itself": """
        E = SkrExpression
        nl = E.NodeList()
        nl.append(E.NodeLiteral(1))
        f = E.NodeFunction(E.functionIndex("abs"), nl)
        refused(lambda: nl.append(f))
        values = E.NodeList()
        inside = E.NodeInOperator(E.NodeColumnRef("x"), values)
        wrapper = E.NodeUnaryOperator(E.uoNot, inside)
        refused(lambda: values.append(wrapper))
        record = E.WhenThen(E.NodeLiteral(True), E.NodeLiteral(2))
        case = E.NodeCondition([record], None)
        refused(lambda: setattr(record, "mWhenExp", case))
        outer = E.NodeBinaryOperator(E.boPlus, case, E.NodeLiteral(3))
        refused(lambda: setattr(record, "mThenExp", outer))
        wrapper.dump()
        assert f.dump() == "abs(1)"
        assert outer.dump() == "CASE WHEN 1 THEN 2 END + 3"
        # refused nodes stay Python's and can go elsewhere
        other = E.NodeList()
        other.append(f)
        assert other.dump() == "abs(1)"
    """,

    # what a Python reimplementation returns lives as long as the library uses it
    "new symbols of Python renderers drawn by symbol levels": """
        import weakref
        made = []

        def fresh(color):
            symbol = SkrMarkerSymbolV2.createSimple({"color": color, "size": "4"})
            made.append(weakref.ref(symbol))
            return symbol

        class Fresh(BareRenderer):
            def symbolForFeature(self, feature):
                return fresh("255,0,0,255")
            def capabilities(self):
                return SkrFeatureRendererV2.SymbolLevels

        class FreshSingle(SkrSingleSymbolRendererV2):
            def symbolForFeature(self, feature):
                return fresh("0,0,255,255")
            def stopRender(self, context):
                SkrSingleSymbolRendererV2.stopRender(self, context)

        class FreshPlain(SkrSingleSymbolRendererV2):
            # leaves the bounds of the draw to the library renderer
            def symbolForFeature(self, feature):
                return fresh("0,255,0,255")

        layer = points()
        features = []
        for i in range(3):
            f = SkrFeature(i + 1)
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(10 + 30 * i, 50)))
            features.append(f)
        assert layer.dataProvider().addFeatures(features)[0]
        layer.updateExtents()
        SkrMapLayerRegistry.instance().addMapLayers([layer])
        renderer = SkrMapRenderer()
        renderer.setOutputSize(QSize(100, 100), 96)
        renderer.setLayerSet([layer.id()])
        renderer.setExtent(SkrRectangle(0, 0, 100, 100))
        for python_renderer, colour in ((Fresh("fresh"), "#ff0000"), (FreshSingle(marker()), "#0000ff"),
                                        (FreshPlain(marker()), "#00ff00")):
            python_renderer.setUsingSymbolLevels(True)
            layer.setRendererV2(python_renderer)
            del python_renderer
            image = QImage(100, 100, QImage.Format_ARGB32_Premultiplied)
            image.fill(0xffffffff)
            painter = QPainter(image)
            renderer.render(painter)
            painter.end()
            assert [image.pixelColor(10 + 30 * i, 50).name() for i in range(3)] == [colour] * 3
            # the draw has ended: the symbols are given up
            gc.collect()
            assert made and not any(ref() for ref in made), len([ref for ref in made if ref()])
            made.clear()
    """,
    "new symbols a Python renderer lists for the library": """
        class Listing(BareRenderer):
            def symbols(self):
                return [SkrMarkerSymbolV2.createSimple({"color": "1,2,3,255", "size": "7"})]

        layer = points()
        layer.setRendererV2(Listing("listing"))
        # the classic renderer is made from the first symbol, read after the call
        SkrSymbologyV2Conversion.rendererV2toV1(layer)
        assert not layer.isUsingRendererV2()
        classic = layer.renderer().symbols()[0]
        assert (classic.fillColor().name(), classic.pointSize()) == ("#010203", 7.0)
    """,

    # views of objects their owner deleted
    "renderer of a deleted layer": """
        layer = points()
        view = layer.rendererV2()
        symbols = view.symbols()
        drop("layer")
        gone(lambda: view.type())
        gone(lambda: symbols[0].size())
    """,
    "renderer replaced in its layer": """
        a = points()
        first = a.rendererV2()
        a.setRendererV2(SkrSingleSymbolRendererV2(marker()))
        gone(lambda: first.type())
        second = a.rendererV2()
        b = points()
        refused(lambda: b.setRendererV2(second))
        drop("a")
        gone(lambda: second.symbols())
        assert b.rendererV2().type() == "singleSymbol"
    """,
    "symbol replaced in its renderer": """
        r = SkrSingleSymbolRendererV2(marker())
        old = r.symbol()
        r.setSymbol(line())
        gone(lambda: old.size())
        cat = SkrCategorizedSymbolRendererV2()
        cat.setSourceColorRamp(SkrVectorGradientColorRampV2())
        ramp = cat.sourceColorRamp()
        cat.setSourceColorRamp(SkrVectorRandomColorRampV2())
        gone(lambda: ramp.color1())
    """,
    "symbol layer deleted from its symbol": """
        s = marker()
        s.appendSymbolLayer(SkrSimpleMarkerSymbolLayerV2())
        first, second = s.symbolLayer(0), s.symbolLayer(1)
        assert s.deleteSymbolLayer(0)
        gone(lambda: first.size())
        assert second.size() > 0
        drop("s")
        gone(lambda: second.size())
    """,
    "search tree replaced or deleted with its string": """
        ss = SkrSearchString()
        ss.setString("kind = 'b' AND value > 2")
        t = ss.tree()
        left = t.Left()
        ss.setString("other = 1")
        gone(lambda: t.setColumnRef("x" * 64))
        gone(lambda: left.makeSearchString())
        # the tree of a search string that is gone right away
        for i in range(50):
            gone(lambda: SkrSearchString("a%d = %d" % (i, i)).tree().makeSearchString())
        t = ss.tree()
        ss.setTree(SkrSearchTreeNode("kind", True))
        gone(lambda: t.makeSearchString())
        t = ss.tree()
        drop("ss")
        gone(lambda: t.makeSearchString())
    """,
    "search tree operand replaced": """
        ss = SkrSearchString("kind = 'b' AND value > 2")
        node = ss.tree()
        left, right = node.Left(), node.Right()
        node.setLeft(SkrSearchTreeNode("other", True))
        gone(lambda: left.makeSearchString())
        assert right.makeSearchString() == node.Right().makeSearchString()
    """,
    "rule removed from its parent": """
        root = SkrRuleBasedRendererV2.Rule(None)
        root.appendChild(SkrRuleBasedRendererV2.Rule(marker(), 0, 0, "", "a"))
        root.appendChild(SkrRuleBasedRendererV2.Rule(marker(), 0, 0, "", "b"))
        a, b = root.children()
        a_symbol = a.symbol()
        root.removeChild(a)
        gone(lambda: a.label())
        gone(lambda: a_symbol.size())
        root.removeChildAt(0)
        gone(lambda: b.label())
        assert root.children() == []
    """,
    "rules of a deleted renderer": """
        root = SkrRuleBasedRendererV2.Rule(None)
        root.appendChild(SkrRuleBasedRendererV2.Rule(marker()))
        child = root.children()[0]
        r = SkrRuleBasedRendererV2(root)
        drop("r")
        gone(lambda: root.children())
        gone(lambda: child.label())
    """,
    "sub-symbol replaced in its layer": """
        layer = SkrVectorFieldSymbolLayer()
        layer.setSubSymbol(line())
        old = layer.subSymbol()
        layer.setSubSymbol(line())
        gone(lambda: old.width())
        assert not layer.setSubSymbol(marker())
    """,
    "shader function replaced in its shader": """
        shader = SkrRasterShader()
        shader.setRasterShaderFunction(SkrColorRampShader())
        f = shader.rasterShaderFunction()
        shader.setRasterShaderFunction(SkrFreakOutShader())
        gone(lambda: f.minimumValue())
        layer = raster()
        g = layer.rasterShader().rasterShaderFunction()
        layer.setRasterShaderFunction(SkrPseudoColorShader())
        if g is not None:
            gone(lambda: g.minimumValue())
    """,
    "parts of deleted layers and map renderers": """
        rl = raster()
        parts = [rl.rasterShader(), rl.contrastEnhancement(1), rl.rasterTransparency()]
        vl = points()
        parts += [vl.actions(), vl.label()]
        mr = SkrMapRenderer()
        parts += [mr.rendererContext(), mr.coordinateTransform()]
        assert None not in parts
        drop("rl", "vl", "mr")
        for part in parts:
            gone(lambda: sip.unwrapinstance(part))
    """,
    "band contrast enhancements rebuilt by a reload": """
        rl = raster()
        ce = rl.contrastEnhancement(1)
        rl.reload()
        gone(lambda: ce.minimumValue())
        assert rl.contrastEnhancement(1).minimumValue() == rl.contrastEnhancement(1).minimumValue()
    """,
    "distance calculator of a deleted expression": """
        e = SkrExpression("$area")
        calc = e.geomCalculator()
        drop("e")
        gone(lambda: calc.ellipsoid())
    """,
    "filter of a rule given a new one": """
        rule = SkrRuleBasedRendererV2.Rule(None, 0, 0, "kind = 'a'")
        old = rule.filter()
        rule.setFilterExpression("kind = 'b'")
        gone(lambda: old.dump())
        assert "'b'" in rule.filter().dump()
        new = rule.filter()
        drop("rule")
        gone(lambda: new.dump())
    """,
    "symbols of a deleted category": """
        c = SkrRendererCategoryV2(1, marker(), "one")
        s = c.symbol()
        copy = SkrRendererCategoryV2(c)
        drop("c")
        gone(lambda: s.size())
        assert copy.symbol().size() > 0
    """,

    # copies and setters keep alive what the original keeps alive
    "layer of a copied snapping result": """
        r = SkrSnappingResult()
        r.layer = points()
        r2 = SkrSnappingResult(r)
        drop("r")
        assert r2.layer.name() == "points"
    """,
    "layer of copied snapping settings": """
        s = SkrSnapper.SnapLayer()
        s.mLayer = points()
        s2 = SkrSnapper.SnapLayer(s)
        drop("s")
        assert s2.mLayer.name() == "points"
    """,
    "transform, engine and painter of a render context": """
        c = SkrRenderContext()
        c.setCoordinateTransform(SkrCoordinateTransform(SkrCoordinateReferenceSystem("EPSG:4326"),
                                                        SkrCoordinateReferenceSystem("EPSG:3857")))
        c.setLabelingEngine(Engine())
        image = QImage(10, 10, QImage.Format_ARGB32)
        c.setPainter(QPainter(image))
        gc.collect()
        assert c.coordinateTransform().destCRS().authid() == "EPSG:3857"
        assert isinstance(c.labelingEngine(), Engine)
        copy = SkrRenderContext(c)
        drop("c")
        assert copy.coordinateTransform().destCRS().authid() == "EPSG:3857"
        assert isinstance(copy.labelingEngine(), Engine)
        copy.painter().end()
        copy.setLabelingEngine(None)
        assert copy.labelingEngine() is None
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    """Every row, run a few at a time (each interpreter starts an application of its own)."""
    return childinterpreter.run_rows(CASES, PRELUDE)


@pytest.mark.parametrize("name", list(CASES))
def test_ownership_and_lifetime(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])


class PyRenderer(SkrFeatureRendererV2):
    pass


class PyMarker(SkrMarkerSymbolLayerV2):
    def layerType(self):
        return "PyMarker"


def style_with_a_symbol():
    style = SkrStyleV2()
    assert style.addSymbol("dot", SkrMarkerSymbolV2.createSimple({"size": "4"}))
    return style


def symbol_render_context():
    return SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MapUnit, 0.5, True, 2)


@pytest.fixture(scope="module")
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


# a source, the copy constructor, what the copy has of its source
COPIES = {
    "marker symbol": (lambda: SkrMarkerSymbolV2.createSimple({"size": "5"}), SkrMarkerSymbolV2,
                      lambda s: (s.size(), s.symbolLayerCount())),
    "line symbol": (lambda: SkrLineSymbolV2.createSimple({"width": "2"}), SkrLineSymbolV2, lambda s: s.width()),
    "fill symbol": (lambda: SkrFillSymbolV2.createSimple({"color": "1,2,3,255"}), SkrFillSymbolV2,
                    lambda s: s.color().name()),
    "symbol render context": (symbol_render_context, SkrSymbolV2RenderContext,
                              lambda c: (c.outputUnit(), c.alpha(), c.selected(), c.renderHints())),
    "style library": (style_with_a_symbol, SkrStyleV2, lambda s: (s.symbolNames(), s.symbol("dot").size())),
    "renderer of a Python type": (lambda: PyRenderer("mine"), PyRenderer, lambda r: r.type()),
    "Python renderer from a library one": (lambda: SkrSingleSymbolRendererV2(SkrMarkerSymbolV2.createSimple({})),
                                           PyRenderer, lambda r: r.type()),
    "Python marker layer from a library one": (lambda: SkrSimpleMarkerSymbolLayerV2("circle", QColor(), QColor(), 7.0),
                                               PyMarker, lambda layer: layer.size()),
    "renderer registry": (SkrRendererV2Registry.instance, SkrRendererV2Registry, lambda r: r.renderersList()),
    "symbol layer registry": (SkrSymbolLayerV2Registry.instance, SkrSymbolLayerV2Registry,
                              lambda r: r.symbolLayersForType(SkrSymbolV2.Line)),
    "symbol layer utilities": (SkrSymbolLayerV2Utils, SkrSymbolLayerV2Utils, lambda u: u.encodeColor(QColor(1, 2, 3))),
}
for _shader in (SkrRasterShaderFunction, SkrPseudoColorShader, SkrFreakOutShader, SkrColorRampShader):
    COPIES[_shader.__name__] = (lambda cls=_shader: cls(2.0, 9.0), _shader,
                                lambda f: (f.minimumValue(), f.maximumValue(), f.shade(5.0)))


@pytest.mark.parametrize("name", list(COPIES))
def test_copy_constructors(app, name):
    make, copy_type, state = COPIES[name]
    original = make()
    expected = state(original)
    copy = copy_type(original)
    assert type(copy) is copy_type and copy is not original
    del original
    gc.collect()
    assert state(copy) == expected


class PyProvider(SkrVectorDataProvider):
    pass


@pytest.mark.parametrize("owner, name, instance", [
    (Skerry, "SKERRY_VERSION_INT", Skerry),
    (SkrVectorDataProvider, "EditingCapabilities", lambda: SkrVectorLayer("Point", "p", "memory").dataProvider()),
    (PyProvider, "EditingCapabilities", None),
])
def test_class_constants_are_read_only(app, owner, name, instance):
    value = getattr(owner, name)
    targets = [owner] + ([instance()] if instance else [])
    for target in targets:
        with pytest.raises(AttributeError):
            setattr(target, name, value + 1)
        with pytest.raises(AttributeError):
            delattr(target, name)
    assert getattr(owner, name) == value and getattr(SkrVectorDataProvider, "EditingCapabilities") == 287
    if owner is PyProvider:
        PyProvider.other = 1  # a class of Python's own keeps its other attributes
        assert PyProvider.other == 1
