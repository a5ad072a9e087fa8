"""The classic labels from Python: a layer's label read and changed, its attributes, its fields, the
label point record, and drawing through the render context."""

import os
import shutil
import warnings

import pytest
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QColor, QImage, QPainter
from PyQt5.QtXml import QDomDocument

from skerry.core import (SkrApplication, SkrField, SkrLabel, SkrLabelAttributes, SkrMapToPixel, SkrPoint, SkrRectangle,
                         SkrRenderContext, SkrVectorLayer)

SIZE = 300
EXTENT = (5.7, 49.42, 6.56, 50.2)


@pytest.fixture(scope="module")
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


@pytest.fixture
def lux(tmp_path, app):
    source = os.environ.get("SKERRY_TEST_DATA")
    if not source:
        pytest.fail("SKERRY_TEST_DATA is not set (run the tests through CTest)")
    for ext in ("shp", "shx", "dbf", "prj"):
        shutil.copy(os.path.join(source, "lux." + ext), tmp_path)
    return SkrVectorLayer(str(tmp_path / "lux.shp"), "lux", "ogr", False)


def draw_labels(layer):
    """The layer's labels drawn by themselves; the number of pixels that are not white."""
    image = QImage(SIZE, SIZE, QImage.Format_ARGB32_Premultiplied)
    image.fill(Qt.white)
    painter = QPainter(image)
    ctx = SkrRenderContext()
    ctx.setPainter(painter)
    ctx.setScaleFactor(96 / 25.4)
    ctx.setRendererScale(1000000)
    xmin, ymin, xmax, ymax = EXTENT
    ctx.setExtent(SkrRectangle(xmin, ymin, xmax, ymax))
    ctx.setMapToPixel(SkrMapToPixel(max(xmax - xmin, ymax - ymin) / SIZE, ymax, ymin, xmin))
    layer.drawLabels(ctx)
    painter.end()
    return sum(1 for y in range(0, SIZE, 2) for x in range(0, SIZE, 2) if image.pixel(x, y) != 0xffffffff)


def test_a_layers_classic_label_is_read_and_changed(lux):
    label = lux.label()
    assert isinstance(label, SkrLabel)
    assert not lux.hasLabelsEnabled()
    assert draw_labels(lux) == 0

    # the label belongs to the layer: changes through Python reach it
    name = lux.fieldNameIndex("NAME_2")
    label.setLabelField(SkrLabel.Text, name)
    assert lux.label().labelField(SkrLabel.Text) == "NAME_2"
    attributes = label.labelAttributes()
    attributes.setColor(QColor(0, 0, 255))
    attributes.setSize(13.5, SkrLabelAttributes.PointUnits)
    assert lux.label().labelAttributes().color() == QColor(0, 0, 255)
    assert lux.label().labelAttributes().size() == 13.5

    lux.enableLabels(True)
    assert lux.hasLabelsEnabled()
    assert draw_labels(lux) > 100

    # scale limits that leave the map's scale out draw nothing
    label.setScaleBasedVisibility(True)
    label.setMinScale(0.1)
    label.setMaxScale(10)
    assert abs(label.minScale() - 0.10000000149011612) < 1e-15
    assert draw_labels(lux) == 0


def test_label_attributes_remember_what_was_set():
    a = SkrLabelAttributes(False)
    assert not a.sizeIsSet() and not a.colorIsSet() and not a.textIsSet()
    a.setSize(10, SkrLabelAttributes.MapUnits)
    a.setOffset(1.5, -2, SkrLabelAttributes.PointUnits)
    a.setAutoAngle(True)
    a.setBufferStyle(Qt.Dense4Pattern)
    assert (a.sizeIsSet(), a.sizeType(), a.size()) == (True, 0, 10)
    assert (a.offsetType(), a.xOffset(), a.yOffset()) == (1, 1.5, -2)
    assert a.angleIsAuto()
    assert a.bufferStyle() == Qt.Dense4Pattern

    defaults = SkrLabelAttributes()
    assert defaults.sizeIsSet() and defaults.colorIsSet()
    copy = SkrLabelAttributes(a)
    assert copy.size() == 10

    assert SkrLabelAttributes.MapUnits == 0 and SkrLabelAttributes.PointUnits == 1
    assert SkrLabelAttributes.unitsCode(SkrLabelAttributes.unitsName(SkrLabelAttributes.MapUnits)) == SkrLabelAttributes.MapUnits
    for alignment in (int(Qt.AlignRight | Qt.AlignBottom), int(Qt.AlignHCenter | Qt.AlignVCenter), int(Qt.AlignLeft | Qt.AlignTop)):
        assert SkrLabelAttributes.alignmentCode(SkrLabelAttributes.alignmentName(alignment)) == alignment


def test_label_fields_and_enumerations():
    fields = {0: SkrField("a"), 2: SkrField("b")}
    label = SkrLabel(fields)
    got = label.fields()
    assert sorted(got) == [0, 2]
    got[0].setName("changed")
    assert label.fields()[0].name() == "a"

    assert SkrLabel.Text == 0 and SkrLabel.LabelFieldCount == 23 and SkrLabel.StrikeOut == 22
    assert not hasattr(SkrLabel, "MapUnits")
    # the size units have a number but no name
    label.setLabelField(3, 2)
    assert label.labelField(3) == "b"

    wanted = [5]
    label.addRequiredFields(wanted)
    assert wanted == [5]

    with pytest.raises(TypeError):
        SkrLabel()
    copy = SkrLabel(label)
    assert copy.labelField(3) == "b"


def test_deprecated_forms_warn(lux):
    label = lux.label()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        attributes = label.layerAttributes()
        assert attributes.size() == label.labelAttributes().size()
    assert any(issubclass(w.category, DeprecationWarning) for w in caught)


def test_label_xml_round_trip(lux):
    label = lux.label()
    label.setLabelField(SkrLabel.Text, lux.fieldNameIndex("NAME_1"))
    label.labelAttributes().setText("fallback")
    doc = QDomDocument()
    node = doc.createElement("symbology")
    doc.appendChild(node)
    label.writeXML(node, doc)
    other = SkrLabel(lux.label().fields())
    other.readXML(node)
    assert other.labelField(SkrLabel.Text) == "NAME_1"
    assert other.labelAttributes().text() == "fallback"


def test_labelpoint_record():
    lp = SkrLabel.labelpoint()
    point = SkrPoint(3, 4)
    lp.p = point
    point.setX(10)
    assert lp.p.x() == 3
    lp.angle = 12.5
    assert lp.angle == 12.5
    with pytest.raises(TypeError):
        lp.p = None
    with pytest.raises(TypeError):
        lp.angle = "north"
    assert lp.angle == 12.5
