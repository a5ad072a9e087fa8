"""Print compositions from Python: a whole layout of a real layer exported to PNG and PDF, an item
written in Python drawing into the export, undo commands, and the legend model."""

import gc
import json
import os
import subprocess
import sys
import weakref

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QPointF, QRectF, Qt
from PyQt5.QtGui import QImage
from PyQt5.QtXml import QDomDocument

from skerry.core import (SkrAddRemoveItemCommand, SkrApplication, SkrComposerAttributeTable, SkrComposerItem,
                         SkrComposerItemCommand, SkrComposerLabel, SkrComposerMap, SkrComposerMergeCommand,
                         SkrComposerPicture, SkrComposerShape, SkrComposition, SkrLegendModel,
                         SkrMapLayerRegistry, SkrVectorLayer)


@pytest.fixture(scope="module", autouse=True)
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


END_TO_END = r'''
import json, os, sys
from PyQt5.QtCore import QRectF, QSize
from PyQt5.QtGui import QColor, QImage
from skerry.core import (SkrApplication, SkrComposerAttributeTable, SkrComposerItem, SkrComposerLabel,
                         SkrComposerLegend, SkrComposerMap, SkrComposerScaleBar, SkrComposition,
                         SkrMapLayerRegistry, SkrMapRenderer, SkrVectorLayer)

data, work = sys.argv[1], sys.argv[2]
# a scene needs the application object: without it, an error rather than a crash
try:
    SkrComposition(None)
    without_app = "constructed"
except RuntimeError as error:
    without_app = str(error)
app = SkrApplication(["atlas"], False)
GREEN = QColor(0, 160, 0)
LAND = QColor(200, 30, 30)


class Marker(SkrComposerItem):
    """A green square with a black cross, drawn by Python whenever the page is."""

    def __init__(self, composition):
        super().__init__(150, 100, 20, 20, composition)
        self.painted = 0

    def paint(self, painter, option, widget):
        self.painted += 1
        painter.fillRect(self.rect(), GREEN)
        painter.drawLine(self.rect().topLeft(), self.rect().bottomRight())

    def type(self):
        return SkrComposerItem.ComposerItem

    def writeXML(self, elem, doc):
        element = doc.createElement("Marker")
        self._writeXML(element, doc)
        elem.appendChild(element)
        return True

    def readXML(self, elem, doc):
        return self._readXML(elem.firstChildElement("ComposerItem"), doc)


class Broken(SkrComposerItem):
    """Draws half of itself, then fails."""

    def paint(self, painter, option, widget):
        painter.fillRect(self.rect(), QColor(0, 0, 255))
        raise RuntimeError("broken marker")

    def writeXML(self, elem, doc):
        return False

    def readXML(self, elem, doc):
        return False


registry = SkrMapLayerRegistry.instance()
world = SkrVectorLayer(os.path.join(data, "naturalearth_lowres.shp"), "world", "ogr")
assert world.isValid()
world.rendererV2().symbols()[0].setColor(LAND)
registry.addMapLayers([world])

renderer = SkrMapRenderer()
renderer.setOutputSize(QSize(800, 400), 96)
renderer.setLayerSet([world.id()])
renderer.setExtent(world.extent())

composition = SkrComposition(renderer)
composition.setPaperSize(200, 150)
composition.setPrintResolution(100)

map_item = SkrComposerMap(composition, 10, 10, 120, 60)
composition.addComposerMap(map_item)
map_item.setNewExtent(world.extent())

label = SkrComposerLabel(composition)
label.setText("Skerry world atlas")
label.setSceneRect(QRectF(10, 2, 120, 8))
composition.addComposerLabel(label)

bar = SkrComposerScaleBar(composition)
bar.setComposerMap(map_item)
bar.applyDefaultSize()
bar.setStyle("Double Box")
bar.setUnitLabeling("deg")
bar.setItemPosition(10, 75)
bar.update()
composition.addComposerScaleBar(bar)

legend = SkrComposerLegend(composition)
legend.setTitle("Legend of the atlas")
legend.model().setLayerSet([world.id()])
legend.setItemPosition(140, 10)
legend.adjustBoxSize()
composition.addComposerLegend(legend)

table = SkrComposerAttributeTable(composition)
table.setVectorLayer(world)
table.setMaximumNumberOfFeatures(3)
names = [world.pendingFields()[i].name() for i in sorted(world.pendingFields())]
table.setDisplayAttributes([names.index("name"), names.index("iso_a3")])
table.setItemPosition(10, 95)
composition.addComposerTable(table)
table.adjustFrameToSize()

marker = Marker(composition)  # in the scene and its stacking order from here on
broken = Broken(150, 125, 20, 20, composition)

png = os.path.join(work, "page.png")
ok, message = composition.exportAsImage(png, "png")
assert ok, message
ok, message = composition.exportAsImage(png, "png")
assert ok, message
image = QImage(png)
ok, message = composition.exportAsPdf(os.path.join(work, "page.pdf"))
assert ok, message
ok, message = composition.exportAsImage(os.path.join(work, "no", "such", "dir", "page.png"), "png")


def pixel(x_mm, y_mm):
    return image.pixelColor(int(x_mm * 100 / 25.4), int(y_mm * 100 / 25.4))


def count(colour, rect):
    x0, y0, x1, y1 = (int(v * 100 / 25.4) for v in rect)
    return sum(1 for x in range(x0, x1, 2) for y in range(y0, y1, 2) if image.pixelColor(x, y) == colour)


kinds = {}
for item in composition.items():
    kinds[type(item).__name__] = kinds.get(type(item).__name__, 0) + 1
print(json.dumps({
    "size": [image.width(), image.height()],
    "land in map": count(LAND, (10, 10, 130, 70)),
    "land outside map": count(LAND, (10, 95, 130, 150)),
    "marker": pixel(155, 102).name(),
    "marker painted": marker.painted,
    "broken drawn": pixel(152, 127).name(),
    "table rows": table.rect().height() > 10,
    "bar segments": bar.segmentPositions([]),
    "kinds": kinds,
    "same marker": [item is marker for item in composition.items() if isinstance(item, Marker)],
    "refused": [ok, bool(message)],
    "without app": without_app,
}))
'''


def test_composition_of_a_real_layer_exported_to_png_and_pdf(tmp_path, testdata):
    """From plain Python with no window: a map, label, scale bar, legend, attribute table and two
    items written in Python, exported to PNG and PDF; the PDF read back as text."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", END_TO_END, testdata, str(tmp_path)],
                            capture_output=True, text=True, env=env, timeout=240)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout.strip().splitlines()[-1])

    assert out["size"] == [787, 590]  # 200 x 150 mm at 100 dpi
    assert out["land in map"] > 500 and out["land outside map"] == 0
    assert out["marker"] == "#00a000" and out["marker painted"] >= 3
    # the failing paint is reported once for every export and the item drawn as far as it got
    assert out["broken drawn"] == "#0000ff"
    assert result.stderr.count("RuntimeError: broken marker") == 1
    assert out["table rows"]
    segments = out["bar segments"]
    assert len(segments) == 2 and segments[0][1] > 5 and segments[1][0] == segments[0][0] + segments[0][1]
    assert out["kinds"]["SkrComposerMap"] == 1 and out["kinds"]["SkrComposerLabel"] == 1
    assert out["kinds"]["SkrComposerScaleBar"] == 1 and out["kinds"]["SkrComposerLegend"] == 1
    assert out["kinds"]["SkrComposerAttributeTable"] == 1 and out["kinds"]["SkrPaperItem"] == 1
    assert out["kinds"]["Marker"] == 1 and out["kinds"]["Broken"] == 1
    assert out["same marker"] == [True]
    assert out["refused"] == [False, True]
    assert "QApplication" in out["without app"]

    text = subprocess.run(["pdftotext", str(tmp_path / "page.pdf"), "-"], capture_output=True, text=True,
                          timeout=60).stdout
    for expected in ("Skerry world atlas", "Legend of the atlas", "world", "iso_a3", "deg"):
        assert expected in text, text


def test_undo_commands_from_python():
    composition = SkrComposition(None)
    stack = composition.undoStack()
    label = SkrComposerLabel(composition)
    label.setText("a")
    composition.addComposerLabel(label)

    # through the composition: keystrokes of one context merge into one entry
    for text in ("ab", "abc"):
        composition.beginCommand(label, "Label text changed", SkrComposerMergeCommand.ComposerLabelSetText)
        label.setText(text)
        composition.endCommand()
    assert stack.count() == 1

    # a command made in Python and pushed by Python
    command = SkrComposerItemCommand(label, "Margin")
    command.savePreviousState()
    label.setMargin(4.0)
    command.saveAfterState()
    assert command.containsChange()
    assert command.previousState().documentElement().isNull() is False
    stack.push(command)
    assert stack.count() == 2 and stack.command(1) is command
    stack.undo()
    assert label.margin() != 4.0
    stack.redo()
    assert label.margin() == 4.0

    # merge commands of one context and one item
    first = SkrComposerMergeCommand(SkrComposerMergeCommand.ComposerLabelSetText, label, "Label text changed")
    second = SkrComposerMergeCommand(SkrComposerMergeCommand.ComposerLabelSetText, label, "Label text changed")
    assert first.id() == second.id() != -1

    # removal through the stack, and the item back on undo
    shape = SkrComposerShape(10, 10, 5, 5, composition)
    composition.addComposerShape(shape)
    composition.pushAddRemoveCommand(shape, "Shape added", SkrAddRemoveItemCommand.Added)
    composition.removeComposerItem(shape)
    assert shape.scene() is None
    stack.undo()
    assert shape.scene() is composition
    stack.undo()
    assert shape.scene() is None

    stack.undo()
    stack.undo()
    assert label.text() == "a"


def test_legend_model_rows_after_adding_a_group(testdata):
    registry = SkrMapLayerRegistry.instance()
    layer = SkrVectorLayer(os.path.join(testdata, "lux.shp"), "lux", "ogr")
    registry.addMapLayers([layer])
    try:
        model = SkrLegendModel()
        changed = []
        model.layersChanged.connect(lambda: changed.append(True))
        model.setLayerSet([layer.id()])
        assert model.rowCount() == 1 and model.item(0).text() == "lux"
        assert model.item(0).rowCount() >= 1  # the layer's symbol entry

        # a new row becomes a group entry once it holds something
        assert model.insertRows(0, 1)
        assert model.setData(model.index(0, 0), "Country")
        assert model.rowCount() == 2 and model.item(1).text() == "lux"

        doc = QDomDocument()
        root = doc.createElement("Legend")
        doc.appendChild(root)
        assert model.writeXML(root, doc)
        copy = SkrLegendModel()
        assert copy.readXML(root.firstChildElement("Model"), doc)
        assert [copy.item(i).text() for i in range(copy.rowCount())] == ["Country", "lux"]

        model.removeLayer(layer.id())
        assert [model.item(i).text() for i in range(model.rowCount())] == ["Country"]
    finally:
        registry.removeMapLayers([layer.id()])


def test_python_item_xml_and_abstract_members():
    class Note(SkrComposerItem):
        def writeXML(self, elem, doc):
            element = doc.createElement("Note")
            element.setAttribute("text", "hello")
            elem.appendChild(element)
            return True

    composition = SkrComposition(None)
    note = Note(1, 2, 30, 40, composition)
    doc = QDomDocument()
    root = doc.createElement("Items")
    doc.appendChild(root)
    composition.writeItemsXML(root, doc)
    assert root.firstChildElement("Note").attribute("text") == "hello"
    # readXML is not reimplemented: the abstract error, and false to the library
    assert note.rect() == QRectF(0, 0, 30, 40)
    try:
        SkrComposerItem(composition)
    except TypeError as error:
        assert "abstract" in str(error)
    else:
        raise AssertionError("SkrComposerItem constructed")


def test_python_scale_bar_style_draws_its_bar_and_nothing_once_the_bar_is_gone():
    from PyQt5 import sip
    from PyQt5.QtGui import QColor, QImage, QPainter
    from skerry.core import SkrComposerScaleBar, SkrScaleBarStyle

    class Plain(SkrScaleBarStyle):
        def name(self):
            return "Plain"

        def draw(self, painter, xOffset=0):
            painter.fillRect(QRectF(xOffset, 0, 10, 2), QColor(255, 0, 0))
            self.drawLabels(painter)

    def ink(style):
        image = QImage(200, 100, QImage.Format_ARGB32)
        image.fill(QColor("white"))
        painter = QPainter(image)
        painter.scale(4, 4)  # millimetres
        style.draw(painter, 5.0)
        painter.end()
        return sum(1 for x in range(200) for y in range(100) if image.pixelColor(x, y) != QColor("white"))

    composition = SkrComposition(None)
    bar = SkrComposerScaleBar(composition)
    bar.setNumSegments(2)
    style = Plain(bar)
    assert style.name() == "Plain" and style.calculateBoxSize().width() > 0
    with_labels = ink(style)
    assert with_labels > ink(Plain(None)) > 0

    sip.delete(bar)
    assert ink(style) == ink(Plain(None))  # the labels of a deleted bar are not drawn
    assert style.calculateBoxSize().isEmpty()
    with pytest.raises(TypeError, match="abstract"):
        SkrScaleBarStyle.draw(style, None)


def test_picture_item(tmp_path):
    composition = SkrComposition(None)
    picture = SkrComposerPicture(composition)
    composition.addComposerPicture(picture)
    path = str(tmp_path / "red.png")
    image = QImage(8, 8, QImage.Format_ARGB32)
    image.fill(Qt.red)
    assert image.save(path)
    changed = []
    picture.settingsChanged.connect(lambda: changed.append(True))
    picture.setPictureFile(path)
    picture.setSceneRect(QRectF(10, 10, 30, 20))
    picture.setRotationMap(-1)
    assert (picture.pictureFile(), picture.rotationMap(), picture.useRotationMap()) == (path, -1, False)
    assert picture.type() == SkrComposerItem.ComposerPicture
    with pytest.raises(TypeError):
        picture.setPictureFile(None)
    # written and read back; found by the library as the picture it is
    doc = QDomDocument()
    element = doc.createElement("Composer")
    assert picture.writeXML(element, doc)
    copy = SkrComposerPicture(composition)
    assert copy.readXML(element.firstChildElement("ComposerPicture"), doc) and copy.pictureFile() == path
    assert composition.composerItemAt(QPointF(20, 20)) in (picture, copy)


def test_attribute_table_lives_with_the_map_it_follows():
    composition = SkrComposition(None)
    map_item = SkrComposerMap(composition, 0, 0, 50, 50)
    free = SkrComposerAttributeTable(None)
    assert sip.ispyowned(free)
    free.setComposerMap(map_item)
    assert not sip.ispyowned(free) and free.composerMap() is map_item
    kept = weakref.ref(free)
    del free
    gc.collect()
    free = kept()
    assert free is not None and free.composerMap() is map_item  # kept by the map's Python object
    free.setComposerMap(None)
    assert sip.ispyowned(free) and free.composerMap() is None
    # a table of a composition goes back to the composition, which deletes it: never to Python
    table = SkrComposerAttributeTable(composition)
    composition.addComposerTable(table)
    table.setComposerMap(map_item)
    table.setComposerMap(None)
    assert not sip.ispyowned(table)
    del composition, map_item
    gc.collect()
    assert sip.isdeleted(table)
