"""The new symbology from Python: renderers drawn by the library, Python renderers and symbol
layers called back while drawing, registries, XML and the text forms of values."""

import gc
import weakref

from PyQt5 import sip

import pytest
from PyQt5.QtCore import QPointF, QSize, Qt
from PyQt5.QtGui import QColor, QImage, QPainter, QPen, QPolygonF
from PyQt5.QtXml import QDomDocument

from skerry.core import (Skerry, SkrApplication, SkrCategorizedSymbolRendererV2, SkrFeature,
                         SkrFeatureRendererV2, SkrFillSymbolLayerV2, SkrFillSymbolV2, SkrGeometry,
                         SkrGraduatedSymbolRendererV2, SkrLineSymbolLayerV2, SkrLineSymbolV2,
                         SkrMarkerSymbolLayerV2, SkrMarkerSymbolV2, SkrPoint,
                         SkrRendererCategoryV2, SkrRendererRangeV2,
                         SkrRendererV2AbstractMetadata, SkrRendererV2Registry, SkrRenderContext, SkrSymbol,
                         SkrSymbologyV2Conversion, SkrSymbolV2RenderContext,
                         SkrRuleBasedRendererV2, SkrSimpleFillSymbolLayerV2,
                         SkrSimpleLineSymbolLayerV2, SkrSimpleMarkerSymbolLayerV2,
                         SkrSingleSymbolRendererV2, SkrSymbolLayerV2AbstractMetadata,
                         SkrStyleV2, SkrSymbolLayerV2Registry, SkrSymbolLayerV2Utils, SkrSymbolV2,
                         SkrVectorColorBrewerColorRampV2, SkrVectorColorRampV2,
                         SkrVectorFieldSymbolLayer, SkrVectorGradientColorRampV2, SkrVectorLayer,
                         SkrVectorRandomColorRampV2)

from conftest import cpp_address

Rule = SkrRuleBasedRendererV2.Rule

RED, GREEN, BLUE, GRAY, WHITE = (QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255),
                                 QColor(128, 128, 128), QColor(255, 255, 255))


@pytest.fixture(scope="module")
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


@pytest.fixture
def points(app):
    """Four points at x = 12.5, 37.5, 62.5, 87.5 (y = 50) of kinds a, b, b, c, values 1, 2, 8, 9."""
    layer = SkrVectorLayer("Point?field=kind:string&field=value:double", "points", "memory")
    features = []
    for i, (kind, value) in enumerate([("a", 1.0), ("b", 2.0), ("b", 8.0), ("c", 9.0)]):
        f = SkrFeature(i + 1)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(12.5 + 25 * i, 50)))
        f.setAttributeMap({0: kind, 1: value})
        features.append(f)
    ok, _ = layer.dataProvider().addFeatures(features)
    assert ok
    return layer


def marker(color, size=6.0):
    return SkrMarkerSymbolV2([SkrSimpleMarkerSymbolLayerV2("square", color, color, size)])


def render(cpp, layer, renderer, scale=1000.0):
    """The layer drawn by the library with the renderer on a 100 x 100 image of 0..100 map units."""
    image = QImage(100, 100, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    drawn = cpp.skrTestRenderLayer(cpp_address(layer, SkrVectorLayer), cpp_address(renderer, SkrFeatureRendererV2),
                                   cpp_address(image, QImage), 0.0, 0.0, 100.0, 100.0, scale)
    return image, drawn


def colours(image):
    return [image.pixelColor(12, 50), image.pixelColor(37, 50), image.pixelColor(62, 50), image.pixelColor(87, 50)]


def test_single_symbol_renderer(cpp, points):
    r = SkrSingleSymbolRendererV2(marker(RED))
    assert r.type() == "singleSymbol"
    assert isinstance(r.symbol(), SkrMarkerSymbolV2)
    image, drawn = render(cpp, points, r)
    assert drawn == 4
    assert colours(image) == [RED] * 4
    r.setSymbol(marker(BLUE))
    assert colours(render(cpp, points, r)[0]) == [BLUE] * 4


def test_categorized_renderer(cpp, points):
    cats = [SkrRendererCategoryV2("a", marker(RED), "A"), SkrRendererCategoryV2("b", marker(BLUE), "B")]
    r = SkrCategorizedSymbolRendererV2("kind", cats)
    assert [c.label() for c in r.categories()] == ["A", "B"]
    assert r.categoryIndexForValue("b") == 1
    image, drawn = render(cpp, points, r)
    assert colours(image) == [RED, BLUE, BLUE, WHITE]
    assert drawn == 3
    r.addCategory(SkrRendererCategoryV2("c", marker(GREEN), "C"))
    assert colours(render(cpp, points, r)[0]) == [RED, BLUE, BLUE, GREEN]
    assert r.usedAttributes() == ["kind"]


@pytest.mark.parametrize("mode", [
    SkrGraduatedSymbolRendererV2.EqualInterval, SkrGraduatedSymbolRendererV2.Quantile,
    SkrGraduatedSymbolRendererV2.Jenks, SkrGraduatedSymbolRendererV2.Pretty,
    SkrGraduatedSymbolRendererV2.StdDev,
])
def test_graduated_renderer_modes(cpp, points, mode):
    ramp = SkrVectorGradientColorRampV2(QColor(255, 0, 0), QColor(0, 0, 255))
    r = SkrGraduatedSymbolRendererV2.createRenderer(points, "value", 2, mode, marker(RED), ramp)
    assert r.mode() == mode and r.classAttribute() == "value"
    ranges = r.ranges()
    assert len(ranges) >= 2
    image, drawn = render(cpp, points, r)
    assert drawn == 4
    got = colours(image)
    # Every point has the colour of the first range its value falls in; the two ends differ.
    for colour, value in zip(got, [1, 2, 8, 9]):
        match = [rg for rg in ranges if rg.lowerValue() <= value <= rg.upperValue()]
        assert match and colour == match[0].symbol().color()
    assert got[0] != got[3]


def test_rule_based_renderer_else_and_scales(cpp, points):
    root = Rule(None)
    root.appendChild(Rule(marker(RED), 0, 0, "kind = 'a'", "A"))
    high = Rule(None, 0, 0, "value > 5", "high")
    high.appendChild(Rule(marker(BLUE), 0, 5000, "kind = 'b'", "high b"))
    root.appendChild(high)
    root.appendChild(Rule(marker(GRAY), 0, 0, "ELSE", "other"))
    del high
    gc.collect()
    r = SkrRuleBasedRendererV2(root)
    assert type(r) is SkrRuleBasedRendererV2 and r.type() == "RuleRenderer"

    # 1:1000: strip 3 (b, 8) is blue; 2 and 4 fall to the else-rule.
    image, drawn = render(cpp, points, r, 1000)
    assert colours(image) == [RED, GRAY, BLUE, GRAY]
    assert drawn == 4
    # Beyond the blue rule's range the else-rule takes strip 3 too.
    assert colours(render(cpp, points, r, 20000)[0]) == [RED, GRAY, GRAY, GRAY]

    assert sorted(r.usedAttributes()) == ["kind", "value"]
    clone = r.clone()
    assert type(clone) is SkrRuleBasedRendererV2
    assert clone.dump() == r.dump()


def test_rule_tree_from_python():
    rule = Rule(marker(RED))
    assert (rule.scaleMinDenom(), rule.scaleMaxDenom(), rule.filterExpression(), rule.label(),
            rule.description()) == (0, 0, "", "", "")
    assert rule.children() == []
    assert rule.parent() is None
    assert rule.filter() is None
    child = Rule(marker(BLUE), 10, 20, "value > 1", "child")
    rule.appendChild(child)
    del child
    gc.collect()
    children = rule.children()
    assert len(children) == 1 and children[0].label() == "child"
    assert rule.children()[0] is children[0]
    assert children[0].parent() is rule
    assert children[0].filter().dump() == '"value" > 1'
    assert isinstance(rule.usedAttributes(), list)
    taken = rule.takeChildAt(0)
    assert taken.parent() is None and rule.children() == []
    del taken
    gc.collect()
    assert rule.dump().startswith("RULE")

    doc = QDomDocument()
    symbols = {}
    elem = rule.save(doc, symbols)
    assert elem.tagName() == "rule" and symbols == {}

    with pytest.raises(TypeError):
        SkrRuleBasedRendererV2("not a rule")
    from_symbol = SkrRuleBasedRendererV2(marker(GREEN))
    assert len(from_symbol.symbols()) == 1


class ThreeWay(SkrFeatureRendererV2):
    """Chooses among three symbols by the attribute "kind"; anything else is not drawn."""

    def __init__(self):
        super().__init__("pyThreeWay")
        self.syms = {"a": marker(RED), "b": marker(BLUE), "c": marker(GREEN)}
        self.index = -1
        self.started = 0

    def symbolForFeature(self, feature):
        return self.syms.get(feature.attributeMap().get(self.index))

    def startRender(self, context, layer):
        self.index = 0   # "kind" is the layer's first field
        self.started += 1
        for s in self.syms.values():
            s.startRender(context, layer)

    def stopRender(self, context):
        for s in self.syms.values():
            s.stopRender(context)

    def usedAttributes(self):
        return ["kind"]

    def clone(self):
        return ThreeWay()

    def symbols(self):
        return list(self.syms.values())

    def save(self, doc):
        elem = doc.createElement("renderer-v2")
        elem.setAttribute("type", "pyThreeWay")
        return elem


class ThreeWayMetadata(SkrRendererV2AbstractMetadata):
    def __init__(self):
        super().__init__("pyThreeWay", "Three ways")

    def createRenderer(self, element):
        return ThreeWay()


def test_python_renderer_drawn_and_loaded_from_xml(cpp, points):
    r = ThreeWay()
    image, drawn = render(cpp, points, r)
    assert colours(image) == [RED, BLUE, BLUE, GREEN]
    assert drawn == 4 and r.started == 1
    assert r.type() == "pyThreeWay"

    registry = SkrRendererV2Registry.instance()
    assert registry.addRenderer(ThreeWayMetadata())
    assert not registry.addRenderer(ThreeWayMetadata())      # the name is taken
    gc.collect()
    assert "pyThreeWay" in registry.renderersList()

    doc = QDomDocument()
    elem = r.save(doc)
    loaded = SkrFeatureRendererV2.load(elem)
    assert isinstance(loaded, ThreeWay)
    gc.collect()
    assert colours(render(cpp, points, loaded)[0]) == [RED, BLUE, BLUE, GREEN]
    assert registry.removeRenderer("pyThreeWay")


class Failing(ThreeWay):
    def symbolForFeature(self, feature):
        raise RuntimeError("no symbol today")


def test_python_renderer_errors_draw_nothing(cpp, points, capsys):
    failing = Failing()
    image, drawn = render(cpp, points, failing)
    assert drawn == 0
    assert colours(image) == [WHITE] * 4
    # Four features fail, the error is printed once per render.
    assert capsys.readouterr().err.count("RuntimeError: no symbol today") == 1
    render(cpp, points, failing)
    assert capsys.readouterr().err.count("RuntimeError: no symbol today") == 1


class Unprepared:
    """What the symbol layers written in Python here share: nothing to prepare or to save."""

    def startRender(self, context):
        pass

    def stopRender(self, context):
        pass

    def properties(self):
        return {}


class Dot(Unprepared, SkrMarkerSymbolLayerV2):
    """A marker layer drawing a filled square of its colour, 4 pixels wide."""

    def __init__(self, color=QColor(255, 0, 255)):
        super().__init__()
        self.setColor(color)
        self.painted = 0

    def layerType(self):
        return "PyDot"

    def renderPoint(self, point, context):
        p = context.renderContext().painter()
        p.fillRect(int(point.x()) - 2, int(point.y()) - 2, 5, 5, context.drawColor(self.color()))
        self.painted += 1

    def clone(self):
        return Dot(self.color())

    def properties(self):
        return {"color": SkrSymbolLayerV2Utils.encodeColor(self.color())}


class DotMetadata(SkrSymbolLayerV2AbstractMetadata):
    def __init__(self):
        super().__init__("PyDot", "Python dot", SkrSymbolV2.Marker)

    def createSymbolLayer(self, properties):
        return Dot(SkrSymbolLayerV2Utils.decodeColor(properties.get("color", "0,0,0,255")))


def test_python_symbol_layer_drawn_and_loaded_from_xml(cpp, points):
    dot = Dot(QColor(0, 200, 0))
    symbol = SkrMarkerSymbolV2([dot])
    assert symbol.symbolLayer(0) is dot
    image, drawn = render(cpp, points, SkrSingleSymbolRendererV2(symbol))
    assert drawn == 4
    assert colours(image) == [QColor(0, 200, 0)] * 4

    assert SkrSymbolLayerV2Registry.instance().addSymbolLayerType(DotMetadata())
    gc.collect()
    assert "PyDot" in SkrSymbolLayerV2Registry.instance().symbolLayersForType(SkrSymbolV2.Marker)
    doc = QDomDocument()
    elem = SkrSymbolLayerV2Utils.saveSymbol("dotty", SkrMarkerSymbolV2([Dot(QColor(10, 20, 30))]), doc)
    loaded = SkrSymbolLayerV2Utils.loadSymbol(elem)
    assert isinstance(loaded, SkrMarkerSymbolV2)
    assert isinstance(loaded.symbolLayer(0), Dot)
    assert loaded.symbolLayer(0).color() == QColor(10, 20, 30)
    image, _ = render(cpp, points, SkrSingleSymbolRendererV2(loaded))
    assert colours(image) == [QColor(10, 20, 30)] * 4


class Stroke(Unprepared, SkrLineSymbolLayerV2):
    """A line layer written in Python: the line in its colour, 3 pixels wide."""

    def __init__(self, color):
        super().__init__()
        self.setColor(color)
        self.lines = 0

    def layerType(self):
        return "PyStroke"

    def renderPolyline(self, points, context):
        painter = context.renderContext().painter()
        painter.setPen(QPen(context.drawColor(self.color()), 3))
        painter.drawPolyline(points)
        self.lines += 1

    def clone(self):
        return Stroke(self.color())


class Flood(Unprepared, SkrFillSymbolLayerV2):
    """A fill layer written in Python: the polygon filled with its colour."""

    def __init__(self, color):
        super().__init__()
        self.setColor(color)
        self.rings = []

    def layerType(self):
        return "PyFlood"

    def renderPolygon(self, points, rings, context):
        painter = context.renderContext().painter()
        painter.setPen(Qt.NoPen)
        painter.setBrush(context.drawColor(self.color()))
        painter.drawPolygon(points)
        self.rings.append(rings)

    def clone(self):
        return Flood(self.color())


@pytest.mark.parametrize("kind, make", [
    ("LineString", lambda: SkrLineSymbolV2([Stroke(BLUE), Flood(GREEN)])),
    ("Polygon", lambda: SkrFillSymbolV2([Flood(GREEN), Stroke(BLUE)])),
])
def test_python_line_and_fill_layers_drawn_by_the_library(cpp, app, kind, make):
    layer = SkrVectorLayer(kind, "shapes", "memory")
    ring = [SkrPoint(20, 20), SkrPoint(80, 20), SkrPoint(80, 80), SkrPoint(20, 80), SkrPoint(20, 20)]
    f = SkrFeature(1)
    f.setGeometry(SkrGeometry.fromPolygon([ring]) if kind == "Polygon" else SkrGeometry.fromPolyline(ring[:2]))
    assert layer.dataProvider().addFeatures([f])[0]
    symbol = make()
    # a symbol takes the layers of its kind only
    [python_layer] = [symbol.symbolLayer(i) for i in range(symbol.symbolLayerCount())]
    assert type(python_layer) is (Flood if kind == "Polygon" else Stroke)
    image, drawn = render(cpp, layer, SkrSingleSymbolRendererV2(symbol))
    assert drawn == 1
    if kind == "Polygon":
        assert image.pixelColor(50, 50) == GREEN and image.pixelColor(10, 50) == WHITE
        assert python_layer.rings in ([None], [[]])
    else:
        # the map's y axis points up: the line at y = 20 is drawn in row 80
        assert python_layer.lines == 1
        assert image.pixelColor(50, 80) == BLUE and image.pixelColor(50, 50) == WHITE


class Tracked(ThreeWay):
    """A Python renderer whose clones are watched through weak references only."""
    clones = []

    def clone(self):
        copy = Tracked()
        Tracked.clones.append(weakref.ref(copy))
        return copy


def test_clones_the_library_keeps_outlive_their_python_references(cpp, points):
    # A renderer cloned by the library: the clone is drawn after every Python reference went.
    original = Tracked()
    address = cpp.skrTestCloneRenderer(cpp_address(original, SkrFeatureRendererV2))
    del original
    gc.collect()
    [clone] = Tracked.clones
    assert address and clone() is not None
    image = QImage(100, 100, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    drawn = cpp.skrTestRenderLayer(cpp_address(points, SkrVectorLayer), address, cpp_address(image, QImage),
                                   0.0, 0.0, 100.0, 100.0, 1000.0)
    assert drawn == 4 and colours(image) == [RED, BLUE, BLUE, GREEN]
    cpp.skrTestDeleteRenderer(address)
    gc.collect()
    assert clone() is None               # deleted by the library, Python half and all

    # A symbol copied by the library copies its Python layer through the layer's clone().
    symbol = SkrMarkerSymbolV2([Dot(QColor(0, 0, 200))])
    copy = symbol.clone()
    del symbol
    gc.collect()
    assert isinstance(copy.symbolLayer(0), Dot)
    image, drawn = render(cpp, points, SkrSingleSymbolRendererV2(copy))
    assert drawn == 4 and colours(image) == [QColor(0, 0, 200)] * 4


class SelfClone(ThreeWay):
    def clone(self):
        return self


class WrongClone(ThreeWay):
    def clone(self):
        return marker(RED)   # not a renderer


class BorrowedClone(ThreeWay):
    def __init__(self, owner):
        super().__init__()
        self.owner = owner

    def clone(self):
        return self.owner.rendererV2()   # kept by the layer already


class RaisingClone(ThreeWay):
    def clone(self):
        raise RuntimeError("no copy today")


@pytest.mark.parametrize("make, message", [
    (lambda layer: SelfClone(), "must not be the object itself"),
    (lambda layer: WrongClone(), "SkrFeatureRendererV2"),
    (lambda layer: BorrowedClone(layer), "kept elsewhere"),
    (lambda layer: RaisingClone(), "no copy today"),
])
def test_clones_the_library_cannot_own_are_refused(cpp, points, capsys, make, message):
    renderer = make(points)
    assert not cpp.skrTestCloneRenderer(cpp_address(renderer, SkrFeatureRendererV2))
    assert message in capsys.readouterr().err
    # the renderer itself is untouched and still draws
    assert colours(render(cpp, points, renderer)[0]) == [RED, BLUE, BLUE, GREEN]


class Shapeshifter(Dot):
    """A marker layer whose copy is of another kind."""

    def __init__(self, copy):
        super().__init__()
        self.copy = copy

    def clone(self):
        return self.copy()


@pytest.mark.parametrize("copy", [SkrSimpleLineSymbolLayerV2, SkrSimpleFillSymbolLayerV2],
                         ids=["line layer", "fill layer"])
def test_layer_copies_of_another_kind_are_refused(app, capsys, copy):
    layer = Shapeshifter(copy)
    symbol = SkrMarkerSymbolV2([layer, SkrSimpleMarkerSymbolLayerV2("circle", RED, RED, 3.0)])
    assert symbol.symbolLayerCount() == 2
    for duplicate in (symbol.clone(), SkrMarkerSymbolV2(symbol)):
        # the copy keeps the layers that copied as markers: it never reads another kind as one
        assert duplicate.symbolLayerCount() == 1 and duplicate.size() == 3.0
        assert isinstance(duplicate.symbolLayer(0), SkrMarkerSymbolLayerV2)
    # printed once: errors of one object are not repeated until its next render
    assert "TypeError: the copy is a %s of another kind" % copy.__name__ in capsys.readouterr().err
    # a copy of the same kind is still taken over
    layer.copy = Dot
    assert symbol.clone().symbolLayerCount() == 2


@pytest.mark.parametrize("encode, decode, value, text", [
    (SkrSymbolLayerV2Utils.encodeColor, SkrSymbolLayerV2Utils.decodeColor, QColor(1, 2, 3, 4), "1,2,3,4"),
    (SkrSymbolLayerV2Utils.encodePenStyle, SkrSymbolLayerV2Utils.decodePenStyle, Qt.DashLine, "dash"),
    (SkrSymbolLayerV2Utils.encodePenJoinStyle, SkrSymbolLayerV2Utils.decodePenJoinStyle, Qt.RoundJoin, "round"),
    (SkrSymbolLayerV2Utils.encodePenCapStyle, SkrSymbolLayerV2Utils.decodePenCapStyle, Qt.FlatCap, "flat"),
    (SkrSymbolLayerV2Utils.encodeBrushStyle, SkrSymbolLayerV2Utils.decodeBrushStyle, Qt.Dense4Pattern, "dense4"),
    (SkrSymbolLayerV2Utils.encodePoint, SkrSymbolLayerV2Utils.decodePoint, QPointF(1.5, -2), "1.5,-2"),
    (SkrSymbolLayerV2Utils.encodeRealVector, SkrSymbolLayerV2Utils.decodeRealVector, [1.0, 2.5], "1;2.5"),
    (SkrSymbolLayerV2Utils.encodeOutputUnit, SkrSymbolLayerV2Utils.decodeOutputUnit, SkrSymbolV2.MapUnit, "MapUnit"),
])
def test_utils_encode_decode(encode, decode, value, text):
    assert encode(value) == text
    assert decode(text) == value


def test_symbols_xml_and_ownership():
    doc = QDomDocument()
    symbols = {"0": marker(RED), "1": SkrLineSymbolV2([SkrSimpleLineSymbolLayerV2(BLUE, 0.5)]),
               "2": SkrFillSymbolV2([SkrSimpleFillSymbolLayerV2(GREEN)])}
    elem = SkrSymbolLayerV2Utils.saveSymbols(symbols, "symbols", doc)
    loaded = SkrSymbolLayerV2Utils.loadSymbols(elem)
    assert sorted(loaded) == ["0", "1", "2"]
    assert [type(loaded[k]) for k in ("0", "1", "2")] == [SkrMarkerSymbolV2, SkrLineSymbolV2, SkrFillSymbolV2]
    assert loaded["1"].symbolLayer(0).color() == BLUE
    taken = loaded["0"].takeSymbolLayer(0)
    assert loaded["0"].symbolLayerCount() == 0 and taken.color() == RED
    assert not loaded["2"].appendSymbolLayer(SkrSimpleLineSymbolLayerV2())   # a line layer does not fit a fill
    del loaded, taken
    gc.collect()


class Outlined(SkrSymbolV2):
    """A symbol class written in Python on the base class itself."""

    def clone(self):
        return Outlined(self)


def test_symbol_class_written_in_python(cpp, points):
    with pytest.raises(TypeError):
        SkrSymbolV2(SkrSymbolV2.Marker, [])
    layer = SkrSimpleMarkerSymbolLayerV2("square", RED, RED, 6.0)
    # the layers of its kind are taken over, the others stay Python's
    line_layer = SkrSimpleLineSymbolLayerV2()
    symbol = Outlined(SkrSymbolV2.Marker, [layer, line_layer])
    assert symbol.symbolLayerCount() == 1 and symbol.symbolLayer(0) is layer
    assert sip.ispyowned(line_layer) and not sip.ispyowned(layer)
    # the library copies it through its own clone(), and draws it
    renderer = SkrSingleSymbolRendererV2(symbol)
    copy = SkrSingleSymbolRendererV2(renderer)
    assert type(copy.symbol()) is Outlined and copy.symbol() is not symbol
    assert copy.symbol().symbolLayer(0).size() == 6.0
    image, drawn = render(cpp, points, copy)
    assert drawn == 4 and colours(image) == [RED] * 4


def test_registries_of_their_own():
    assert SkrRendererV2Registry().renderersList() == []
    assert SkrSymbolLayerV2Registry().symbolLayersForType(SkrSymbolV2.Marker) == []
    assert "singleSymbol" in SkrRendererV2Registry.instance().renderersList()


def test_renderer_xml_round_trip_keeps_the_class():
    cats = [SkrRendererCategoryV2("a", marker(RED), "A")]
    for r in (SkrSingleSymbolRendererV2(marker(RED)), SkrCategorizedSymbolRendererV2("kind", cats),
              SkrGraduatedSymbolRendererV2("value", [SkrRendererRangeV2(0, 1, marker(RED), "low")]),
              SkrRuleBasedRendererV2(marker(RED))):
        doc = QDomDocument()
        loaded = SkrFeatureRendererV2.load(r.save(doc))
        assert type(loaded) is type(r)
        assert loaded.dump() == r.dump()
    items = SkrCategorizedSymbolRendererV2("kind", cats).legendSymbologyItems(QSize(16, 16))
    assert items[0][0] == "A" and items[0][1].width() == 16


def test_style_library_save_and_load(tmp_path):
    style = SkrStyleV2()
    assert style.addSymbol("red dot", marker(RED))
    assert style.addSymbol("blue line", SkrLineSymbolV2([SkrSimpleLineSymbolLayerV2(BLUE, 0.8)]))
    assert style.addColorRamp("fade", SkrVectorGradientColorRampV2(RED, BLUE))
    assert not style.addSymbol("", marker(GREEN))          # refused: stays Python's
    gc.collect()
    path = str(tmp_path / "library.xml")
    assert style.save(path), style.errorString()

    loaded = SkrStyleV2()
    assert loaded.load(path), loaded.errorString()
    assert sorted(loaded.symbolNames()) == ["blue line", "red dot"]
    assert loaded.colorRampNames() == ["fade"]
    copy = loaded.symbol("red dot")
    assert isinstance(copy, SkrMarkerSymbolV2) and copy.color() == RED
    assert loaded.symbol("red dot") is not copy            # every call gives a new copy
    assert loaded.symbol("missing") is None
    assert loaded.colorRamp("fade").color(1.0) == BLUE
    # the library's own objects: the same every time, never deleted by Python
    kept = loaded.symbolRef("red dot")
    assert isinstance(kept, SkrMarkerSymbolV2) and kept.color() == RED and not sip.ispyowned(kept)
    assert loaded.symbolRef("missing") is None
    assert isinstance(loaded.colorRampRef("fade"), SkrVectorGradientColorRampV2)
    assert loaded.colorRampRef("missing") is None
    assert loaded.renameSymbol("red dot", "dot") and "dot" in loaded.symbolNames()

    broken = tmp_path / "broken.xml"
    broken.write_text("<skerry_style version=\"0\"><symbols>")
    again = SkrStyleV2()
    assert not again.load(str(broken))
    assert again.errorString()


@pytest.mark.parametrize("ramp, kind", [
    (SkrVectorGradientColorRampV2(RED, BLUE), "gradient"),
    (SkrVectorRandomColorRampV2(5), "random"),
    (SkrVectorColorBrewerColorRampV2("Blues", 5), "colorbrewer"),
])
def test_colour_ramps_round_trip_through_xml(ramp, kind):
    assert ramp.type() == kind
    doc = QDomDocument()
    loaded = SkrSymbolLayerV2Utils.loadColorRamp(SkrSymbolLayerV2Utils.saveColorRamp("r", ramp, doc))
    assert type(loaded) is type(ramp)
    assert loaded.properties() == ramp.properties()
    if kind != "random":   # a random ramp draws new colours when it is made
        for v in (0.0, 0.5, 1.0):
            assert loaded.color(v) == ramp.color(v)
    assert type(SkrVectorColorRampV2.create(kind, ramp.properties())) is type(ramp)


def test_values_to_symbols_and_conversion_between_symbologies(app, points):
    cats = [SkrRendererCategoryV2(kind, marker(colour), kind.upper()) for kind, colour in (("a", RED), ("b", BLUE))]
    categorized = SkrCategorizedSymbolRendererV2("kind", cats)
    assert categorized.symbolForValue("b").color() == BLUE and categorized.symbolForValue("z") is None
    graduated = SkrGraduatedSymbolRendererV2("value", [SkrRendererRangeV2(0, 5, marker(RED), "low"),
                                                       SkrRendererRangeV2(5, 10, marker(BLUE), "high")])
    assert graduated.symbolForValue(7.5).color() == BLUE and graduated.symbolForValue(50.0) is None

    image = QImage(4, 4, QImage.Format_ARGB32)
    image.fill(QColor(255, 0, 0, 200))
    SkrSymbolLayerV2Utils.multiplyImageOpacity(image, 0.5)
    assert image.pixelColor(1, 1).alpha() == 100

    # a symbol there and back; a layer's renderer converted to the classic one and back
    classic = SkrSymbologyV2Conversion.symbolV2toV1(marker(GREEN))
    assert isinstance(classic, SkrSymbol) and classic.color() == GREEN
    again = SkrSymbologyV2Conversion.symbolV1toV2(classic)
    assert isinstance(again, SkrMarkerSymbolV2) and again.color() == GREEN
    assert SkrSymbologyV2Conversion.symbolV1toV2(None) is None
    points.setRendererV2(SkrCategorizedSymbolRendererV2("kind", cats))
    SkrSymbologyV2Conversion.rendererV2toV1(points)
    assert not points.isUsingRendererV2() and points.renderer() is not None
    SkrSymbologyV2Conversion.rendererV1toV2(points)
    assert points.isUsingRendererV2() and isinstance(points.rendererV2(), SkrCategorizedSymbolRendererV2)
    SkrSymbologyV2Conversion.rendererV1toV2(None)

    # the drawing context of a symbol layer keeps the feature and layer it is given
    context = SkrSymbolV2RenderContext(SkrRenderContext(), SkrSymbolV2.MM)
    feature = SkrFeature(7)
    context.setFeature(feature)
    context.setLayer(points)
    del feature
    gc.collect()
    assert context.feature().id() == 7 and context.layer().name() == "points"
    context.setFeature(None)
    assert context.feature() is None


def test_vector_field_layer(cpp, points):
    field = SkrVectorFieldSymbolLayer()
    settings = [("setXAttribute", "xAttribute", "value"), ("setYAttribute", "yAttribute", "value"),
                ("setScale", "scale", 3.0),
                ("setVectorFieldType", "vectorFieldType", SkrVectorFieldSymbolLayer.Polar),
                ("setAngleOrientation", "angleOrientation", SkrVectorFieldSymbolLayer.CounterclockwiseFromEast),
                ("setAngleUnits", "angleUnits", SkrVectorFieldSymbolLayer.Radians)]
    for setter, getter, value in settings:
        getattr(field, setter)(value)
        assert getattr(field, getter)() == value
    assert field.layerType() == "VectorField" and field.usedAttributes() == ["value"]
    # the properties rebuild the same layer, as do a copy and a clone
    for copy in (SkrVectorFieldSymbolLayer.create(field.properties()), SkrVectorFieldSymbolLayer(field), field.clone()):
        assert type(copy) is SkrVectorFieldSymbolLayer
        assert [getattr(copy, getter)() for _, getter, _ in settings] == [v for _, _, v in settings]

    # only a line symbol draws the arrows: anything else is refused and stays the caller's
    dot = marker(RED)
    assert not field.setSubSymbol(dot) and not field.setSubSymbol(None)
    assert sip.ispyowned(dot) and dot.color() == RED
    line = SkrLineSymbolV2([SkrSimpleLineSymbolLayerV2(BLUE, 0.8)])
    assert field.setSubSymbol(line) and not sip.ispyowned(line)
    assert field.subSymbol() is line

    field.setVectorFieldType(SkrVectorFieldSymbolLayer.Cartesian)
    field.setAngleUnits(SkrVectorFieldSymbolLayer.Degrees)
    field.setScale(2.0)
    image, drawn = render(cpp, points, SkrSingleSymbolRendererV2(SkrMarkerSymbolV2([field])))
    assert drawn == 4
    blue = [(x, y) for x in range(100) for y in range(100) if image.pixelColor(x, y).blue() > 150 > image.pixelColor(x, y).red()]
    assert blue and max(x for x, _ in blue) > 87     # the last arrow reaches right of its point


def _register_dot():
    registry = SkrSymbolLayerV2Registry.instance()
    if registry.symbolLayerMetadata("PyDot") is None:
        assert registry.addSymbolLayerType(DotMetadata())
        gc.collect()
    return registry


def test_python_symbol_layer_type_comes_back_as_itself(cpp, points):
    # Layers of a type written in Python, made by the library through the registry or read
    # from XML, are the Python objects themselves, not bare wrappers of the base class.
    registry = _register_dot()
    made = registry.createSymbolLayer("PyDot", {"color": "200,0,0,255"})
    assert type(made) is Dot
    assert made.layerType() == "PyDot" and made.painted == 0
    assert made.color() == QColor(200, 0, 0)

    doc = QDomDocument()
    elem = SkrSymbolLayerV2Utils.saveSymbol("dotty", SkrMarkerSymbolV2([Dot(QColor(0, 0, 200))]), doc)
    loaded = SkrSymbolLayerV2Utils.loadSymbolLayer(elem.firstChildElement("layer"))
    assert type(loaded) is Dot
    assert loaded.properties() == {"color": "0,0,200,255"}

    # drawn by the library with it, and owned by Python until a symbol takes it
    image, drawn = render(cpp, points, SkrSingleSymbolRendererV2(SkrMarkerSymbolV2([made])))
    assert drawn == 4 and colours(image) == [QColor(200, 0, 0)] * 4
    assert made.painted == 4
    assert sip.ispyowned(loaded)
    gone = weakref.ref(loaded)
    del loaded
    gc.collect()
    assert gone() is None

    # library-made layers still get the class of their kind
    simple = registry.createSymbolLayer("SimpleMarker", {})
    assert type(simple) is SkrMarkerSymbolLayerV2 and sip.ispyowned(simple)
    assert simple.layerType() == "SimpleMarker"
    assert registry.createSymbolLayer("NoSuchType", {}) is None


def test_editor_widgets_of_symbol_layer_and_renderer_types(cpp, points):
    from skerry.core import SkrRendererV2Widget, SkrSymbolLayerV2Widget

    # the built-in types answer with the GUI library's editors
    registry = SkrSymbolLayerV2Registry.instance()
    editor = registry.symbolLayerMetadata("SimpleMarker").createSymbolLayerWidget(points)
    assert isinstance(editor, SkrSymbolLayerV2Widget) and sip.ispyowned(editor)
    layer = SkrSimpleMarkerSymbolLayerV2("circle", RED, RED, 3.0)
    editor.setSymbolLayer(layer)
    assert editor.symbolLayer() is layer

    renderers = SkrRendererV2Registry.instance()
    widget = renderers.rendererMetadata("singleSymbol").createRendererWidget(points, SkrStyleV2(), None)
    assert isinstance(widget, SkrRendererV2Widget)
    assert isinstance(widget.renderer(), SkrSingleSymbolRendererV2)

    # a type written in Python gives the library the editor its Python metadata makes
    class DotEditor(SkrSymbolLayerV2Widget):
        def __init__(self, vl):
            super().__init__(None, vl)
            self.layer = None

        def setSymbolLayer(self, layer):
            self.layer = layer

        def symbolLayer(self):
            return self.layer

    class EditedDotMetadata(SkrSymbolLayerV2AbstractMetadata):
        def __init__(self):
            super().__init__("PyEditedDot", "Python dot with an editor", SkrSymbolV2.Marker)

        def createSymbolLayer(self, properties):
            return Dot()

        def createSymbolLayerWidget(self, vl):
            return DotEditor(vl)

    if registry.symbolLayerMetadata("PyEditedDot") is None:
        assert registry.addSymbolLayerType(EditedDotMetadata())
    gc.collect()
    address = cpp.skrTestCreateSymbolLayerWidget(b"PyEditedDot", cpp_address(points, SkrVectorLayer))
    assert address
    made = sip.wrapinstance(address, SkrSymbolLayerV2Widget)
    assert type(made) is DotEditor
    # a type without an editor of its own answers None through the library's default
    _register_dot()
    assert not cpp.skrTestCreateSymbolLayerWidget(b"PyDot", None)
    made.deleteLater()


def test_clear_symbol_map_deletes_what_python_owns():
    doc = QDomDocument()
    symbols = {"red": marker(RED), "blue": marker(BLUE)}
    elem = SkrSymbolLayerV2Utils.saveSymbols(symbols, "symbols", doc)
    loaded = SkrSymbolLayerV2Utils.loadSymbols(elem)
    assert sorted(loaded) == ["blue", "red"]
    kept = SkrSingleSymbolRendererV2(marker(GREEN))
    loaded["renderer's"] = kept.symbol()          # belongs to the renderer
    SkrSymbolLayerV2Utils.clearSymbolMap(loaded)
    assert sorted(loaded) == ["blue", "red", "renderer's"]   # the dict is not changed
    assert sip.isdeleted(loaded["red"]) and sip.isdeleted(loaded["blue"])
    assert not sip.isdeleted(kept.symbol())
    assert kept.symbol().color() == GREEN
