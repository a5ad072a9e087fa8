"""skerry.core: expressions, their trees and visitors, and search strings."""

import gc
import warnings

import pytest
from PyQt5.QtCore import QVariant

from skerry.core import (SkrExpression, SkrFeature, SkrField, SkrSearchString, SkrSearchTreeNode,
                         SkrSearchTreeValue)

E = SkrExpression


@pytest.fixture
def fields():
    return {0: SkrField("name", QVariant.String), 1: SkrField("pop", QVariant.Int)}


@pytest.fixture
def feature(fields):
    f = SkrFeature(7)
    f.setFields(fields)
    f.addAttribute(0, "Ashe")
    f.addAttribute(1, 1200)
    return f


def test_parse_prepare_evaluate(fields, feature):
    e = E('"pop" * 2 > 1000 AND "name" LIKE \'A%\'')
    assert not e.hasParserError()
    assert e.prepare(fields)
    assert e.referencedColumns() == ["pop", "name"]
    assert not e.needsGeometry()
    assert e.evaluate(feature) == 1
    assert e.evaluate(feature, fields) == 1
    assert E("1 + 1").evaluate() == 2 and E("1 + 1").evaluate(None) == 2
    assert E("$id").evaluate(None, fields) is None
    assert E(e).dump() == e.dump()

    bad = E("1 +")
    assert bad.hasParserError()
    assert "position 4" in bad.parserErrorString()

    zero = E('"pop" / 0')
    assert zero.evaluate(feature) is None
    assert zero.hasEvalError() and zero.evalErrorString() == "Division by zero"
    zero.setEvalErrorString("")
    zero.setCurrentRowNumber(4)
    assert zero.currentRowNumber() == 4

    with pytest.raises(TypeError) as err:
        e.evaluate(feature, fields, 1)
    assert "SkrExpression.evaluate(f: SkrFeature = None)" in str(err.value) or "evaluate" in str(err.value)
    with pytest.raises(TypeError):
        E()


def test_static_helpers_and_function_table():
    assert E.quotedColumnRef('a "b"') == '"a ""b"""'
    assert E.quotedString("it's") == "'it''s'"
    assert E.isFunctionName("SQRT") and not E.isFunctionName("nope")
    first = E.BuiltinFunctions()
    second = E.BuiltinFunctions()
    assert len(first) == E.functionCount() > 20
    assert E.functionIndex(first[3].mName) == 3
    groups = {fd.mGroup for fd in first}
    assert {"Math", "Conversions", "String", "Geometry", "Record"} <= groups
    area = first[E.functionIndex("$area")]
    assert area.mUsesGeometry and area.mParams == 0 and "$area" in area.mHelpText
    # the records are copies: changing one changes neither the other list nor the table
    first[0].mName = "changed"
    assert second[0].mName == "sqrt" and E.BuiltinFunctions()[0].mName == "sqrt"
    first[0].mUsesGeometry = 5
    assert first[0].mUsesGeometry is True
    with pytest.raises(TypeError):
        first[0].mParams = "x"
    assert first[0].mParams == 1
    with pytest.raises(TypeError):
        E.FunctionDef()


def test_tree_built_by_hand(fields, feature):
    # the children are given to their parents: only the root is kept here
    args = E.NodeList()
    args.append(E.NodeColumnRef("name"))
    tree = E.NodeBinaryOperator(
        E.boAnd,
        E.NodeBinaryOperator(E.boGT,
                             E.NodeBinaryOperator(E.boMul, E.NodeColumnRef("pop"), E.NodeLiteral(2)),
                             E.NodeLiteral(1000)),
        E.NodeBinaryOperator(E.boLike, E.NodeFunction(E.functionIndex("upper"), args),
                             E.NodeLiteral("A%")))
    del args
    gc.collect()
    assert tree.dump() == '"pop" * 2 > 1000 AND upper("name") LIKE \'A%\''
    assert tree.referencedColumns() == ["pop", "name"]
    assert tree.prepare(None, fields)
    assert tree.eval(None, feature) == 1

    left = E.NodeLiteral(1)
    plus = E.NodeBinaryOperator(E.boPlus, left, E.NodeLiteral(2))
    assert plus.opLeft() is left
    assert plus.op() == E.boPlus
    assert plus.eval(None, None) == 3

    inop = E.NodeInOperator(E.NodeLiteral(2), E.NodeList())
    assert not inop.isNotIn() and inop.list().count() == 0
    lst = E.NodeList()
    item = E.NodeLiteral(5)
    lst.append(item)
    assert lst.list()[0] is item and lst.count() == 1

    when = E.WhenThen(E.NodeLiteral(1), E.NodeLiteral("yes"))
    case = E.NodeCondition([when])
    assert case.eval(None, None) == "yes"
    assert case.dump() == "CASE WHEN 1 THEN 'yes' END"
    replacement = E.NodeLiteral("no")
    when.mThenExp = replacement
    assert when.mThenExp is replacement
    assert case.eval(None, None) == "no"

    unary = E.NodeUnaryOperator(E.uoMinus, E.NodeLiteral(4))
    assert unary.operand().eval(None, None) == 4
    assert unary.eval(None, None) == -4

    with pytest.raises(TypeError):
        E.Node()


def test_python_nodes_and_visitor(fields, feature):
    class Doubled(E.NodeLiteral):
        def eval(self, parent, f):
            return self.value() * 2

    doubled = Doubled(21)
    tree = E.NodeBinaryOperator(E.boPlus, doubled, E.NodeLiteral(0))
    # the library calls the Python eval; dump() is the library's own
    assert tree.eval(None, None) == 42
    assert doubled.dump() == "21"

    class Kinds(E.Visitor):
        def __init__(self):
            super().__init__()
            self.seen = []

        def visit(self, node):
            self.seen.append(type(node).__name__)
            if isinstance(node, E.NodeBinaryOperator):
                node.opLeft().accept(self)
                node.opRight().accept(self)
            elif isinstance(node, E.NodeUnaryOperator):
                node.operand().accept(self)
            elif isinstance(node, E.NodeInOperator):
                node.node().accept(self)

    kinds = Kinds()
    parsed = E("NOT \"pop\" IN (1) OR -sqrt(4) = CASE WHEN 1 THEN 'a' END")
    parsed.acceptVisitor(kinds)
    assert kinds.seen == ["NodeBinaryOperator", "NodeUnaryOperator", "NodeInOperator", "NodeColumnRef",
                          "NodeBinaryOperator", "NodeUnaryOperator", "NodeFunction", "NodeCondition"]
    # accessors of a parsed tree hand out plain nodes
    holder = []

    class Root(E.Visitor):
        def visit(self, node):
            holder.append(node.opLeft())

    parsed.acceptVisitor(Root())
    assert type(holder[0]) is E.Node
    with pytest.raises(TypeError):
        E.Visitor.visit(kinds, holder[0])

    with pytest.raises(TypeError):
        tree.accept(None)

    # a node class written in Python without its operations: the library gets the defaults
    class Bare(E.Node):
        pass

    minus = E.NodeUnaryOperator(E.uoMinus, Bare())
    assert minus.eval(None, None) is None
    assert minus.referencedColumns() == []
    assert not minus.needsGeometry()


def test_search_strings(fields, feature):
    s = SkrSearchString('"pop" > 1000 AND name LIKE \'A%\'')
    assert not s.isEmpty()
    tree = s.tree()
    assert tree.checkAgainst(fields, feature)
    assert tree.referencedColumns() == ["pop", "name"]
    assert tree.op() == SkrSearchTreeNode.opAND
    assert tree.Left().op() == SkrSearchTreeNode.opGT
    assert [n.columnRef() for n in tree.columnRefNodes()] == ["pop", "name"]
    ok, value = tree.getValue(tree.Left().Left(), fields, feature)
    assert ok and value.isNumeric() and value.number() == 1200
    assert tree.valueAgainst(fields, feature).number() == 1

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert tree.checkAgainst(fields, {0: "Ashe", 1: 1200})
        assert tree.checkAgainst(fields, {0: "Bob", 1: 1200}, None) is False
    assert len([w for w in caught if issubclass(w.category, DeprecationWarning)]) == 2

    assert not s.setString("name =")
    assert "position" in s.parserErrorMsg()

    # a tree built here: the operands go to their parent; the search string copies the tree
    built = SkrSearchTreeNode(SkrSearchTreeNode.opEQ, SkrSearchTreeNode("name", True),
                              SkrSearchTreeNode("'Ashe'", False))
    assert built.makeSearchString() == "\"name\" = 'Ashe'"
    assert s.setTree(built)
    assert s.string() == built.makeSearchString()
    del built
    gc.collect()
    assert s.tree().checkAgainst(fields, feature)

    empty = SkrSearchTreeNode(SkrSearchTreeNode.opAND, None, None)
    assert empty.Left() is None and empty.Right() is None
    assert not empty.checkAgainst(fields, feature) and empty.hasError()

    a, b = SkrSearchTreeValue(2.0), SkrSearchTreeValue("10")
    assert SkrSearchTreeValue.compare(a, b).number() == -1
    with pytest.raises(TypeError):
        SkrSearchTreeValue.compare(a, None)
    assert SkrSearchTreeValue(3, "bad").isError()
    with pytest.raises(TypeError):
        SkrSearchTreeValue(a, b)


# ---- dates and times compared with texts ---------------------------------------------------------

TIMED = [
    # fid: (t, d, dt)
    ((8, 5, 0), (2024, 3, 1), (2024, 3, 1, 8, 5, 0)),
    ((17, 30, 15), (2024, 12, 24), (2024, 12, 24, 17, 30, 15)),
]


@pytest.fixture(params=[("MapInfo File", "tab"), ("GeoJSON", "geojson")], ids=lambda p: p[0])
def timed(tmp_path, request):
    """A file with a time, a date and a date-time field, written by OGR, and its layer."""
    from osgeo import ogr
    from skerry.core import SkrVectorLayer
    driver, suffix = request.param
    path = str(tmp_path / ("timed." + suffix))
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    layer = source.CreateLayer("timed", geom_type=ogr.wkbPoint)
    for name, kind in (("t", ogr.OFTTime), ("d", ogr.OFTDate), ("dt", ogr.OFTDateTime)):
        layer.CreateField(ogr.FieldDefn(name, kind))
    for t, d, dt in TIMED:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("t", 0, 0, 0, *t, 0)
        f.SetField("d", *d, 0, 0, 0, 0)
        f.SetField("dt", *dt, 0)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT(1 2)"))
        layer.CreateFeature(f)
    source = None
    layer = SkrVectorLayer(path, "timed", "ogr")
    assert layer.isValid()
    fields = layer.pendingFields()
    types = {f.name(): f.type() for f in fields.values()}
    assert (types["t"], types["d"], types["dt"]) == (QVariant.Time, QVariant.Date, QVariant.DateTime), types
    layer.select(list(fields), layer.extent(), False, False)
    return fields, sorted(layer, key=lambda f: f.attributeMap()[0].hour())


@pytest.mark.parametrize("expression, expected", [
    ("\"t\" = '08:05:00'", [1, 0]),
    ("\"t\" = '08:05'", [1, 0]),
    ("\"t\" = '08:05:00.000'", [1, 0]),
    ("'17:30:15' = \"t\"", [0, 1]),
    ("\"t\" <> '08:05:00'", [0, 1]),
    ("\"t\" < '12:00'", [1, 0]),
    ("\"t\" >= '17:30:15'", [0, 1]),
    ("\"t\" IN ('17:30:15', '23:00')", [0, 1]),
    ("\"d\" = '2024-12-24'", [0, 1]),
    ("\"d\" < '2024-06-01'", [1, 0]),
    ("\"dt\" = '2024-03-01 08:05:00'", [1, 0]),
    ("\"dt\" = '2024-03-01T08:05:00'", [1, 0]),
    ("\"dt\" = '2024-03-01 08:05:00.000'", [1, 0]),
    ("\"dt\" > '2024-06-01'", [0, 1]),
    # a text that is no time compares as text, as before
    ("\"t\" = 'noon'", [0, 0]),
])
def test_dates_and_times_compare_with_texts_by_value(timed, expression, expected):
    fields, features = timed
    e = E(expression)
    assert not e.hasParserError(), e.parserErrorString()
    assert e.prepare(fields)
    assert [e.evaluate(f, fields) for f in features] == expected
    # the older search strings compare the same way
    search = SkrSearchString(expression)
    assert search.tree() is not None, search.parserErrorMsg()
    assert [int(search.tree().checkAgainst(fields, f)) for f in features] == expected, expression
