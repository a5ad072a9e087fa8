"""Reads and edits of one layer from several threads take turns: no sequence of calls ends the process.

A thread reads a layer (a request and its steps, a loop over the layer or its provider, the
fields) while another changes values, adds features, undoes, redoes and commits; two threads edit
one layer at once. Every call waits for the turn of the one in progress and then runs whole: the
process lives, every edit a call reported lands in the edit buffer, every commit reported in the
file, and what a reader saw is a feature of the layer.

Each row runs in a child interpreter of its own (a crash fails one row, not the run), several rounds
within a bound of time.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import shutil, signal, tempfile, threading
from osgeo import ogr
from PyQt5.QtCore import QVariant

signal.alarm(400)
# the interpreter hands its lock to another thread often: Python code that the library runs in
# the middle of a call (a receiver of a signal) lets the other thread in there
sys.setswitchinterval(1e-5)
app = SkrApplication(["threads"], False)
WORK = tempfile.mkdtemp()
ROUNDS = 3
NAME = 1  # the text field NAME_1 of lux.shp


def shapefile():
    # a copy of lux.shp (12 polygons) in a folder of its own
    folder = tempfile.mkdtemp(dir=WORK)
    for ext in ("shp", "shx", "dbf", "prj"):
        shutil.copy(os.path.join(DATA, "lux." + ext), os.path.join(folder, "lux." + ext))
    return os.path.join(folder, "lux.shp")


def names_in_file(path):
    # the NAME_1 of every record, as OGR reads the file
    source = ogr.Open(path)
    return sorted(f.GetField("NAME_1") for f in source.GetLayer(0))


def point_feature(name):
    f = SkrFeature()
    f.setGeometry(SkrGeometry.fromWkt("POLYGON ((6 49.6, 6.1 49.6, 6.1 49.7, 6 49.6))"))
    f.setAttributeMap({NAME: name})
    return f


def listened(layer):
    # receivers of the layer's signals in Python, as a script that follows the edits has: the
    # library runs them in the middle of its calls
    heard = []
    for name in ("attributeValueChanged", "featureDeleted", "geometryChanged", "attributeAdded", "editingStarted",
                 "editingStopped", "layerModified", "committedFeaturesAdded", "repaintRequested"):
        getattr(layer, name).connect(lambda *args: heard.append(sum(range(50))))
    return layer


def alongside(read, edit):
    # runs read() over and over on a thread of its own while edit() runs here; what read() saw
    # and raised comes back
    stop = threading.Event()
    started = threading.Event()
    seen, raised = [], []

    def loop():
        started.set()
        try:
            # at least once, however soon the edits end
            while True:
                seen.append(read())
                if stop.is_set():
                    break
        except BaseException as e:
            raised.append(e)

    thread = threading.Thread(target=loop)
    thread.start()
    # the edits begin once the reader runs (a loaded machine may start it late)
    started.wait(60)
    try:
        edit()
    finally:
        stop.set()
        thread.join(120)
    assert not thread.is_alive(), "the reader never ended"
    assert not raised, raised
    assert seen, "the reader never read"
    return seen


def read_request(layer):
    # one request read through with select() and nextFeature(): the names it saw
    layer.select([NAME])
    f = SkrFeature()
    names = []
    while layer.nextFeature(f):
        names.append(f.attributeMap()[NAME])
    return names
"""

ROWS = {
    "a thread reads requests of a shapefile layer while another changes values and adds features": """
        for attempt in range(ROUNDS):
            path = shapefile()
            layer = listened(SkrVectorLayer(path, "lux", "ogr"))
            assert layer.isValid() and layer.startEditing()

            def edit():
                for i in range(300):
                    assert layer.changeAttributeValue(i % 12, NAME, "changed %d" % i)
                    assert layer.addFeature(point_feature("added %d" % i))

            seen = alongside(lambda: read_request(layer), edit)
            # each request saw every feature of the layer as it stood at some moment: the 12 of the
            # file, then those added so far
            assert all(len(names) >= 12 for names in seen), [len(n) for n in seen]
            assert all(isinstance(n, str) for names in seen for n in names)
            assert layer.pendingFeatureCount() == 312
            assert "changed 299" in read_request(layer)
            assert layer.rollBack()
    """,
    "a thread loops over a shapefile layer while another edits and commits in rounds": """
        for attempt in range(ROUNDS):
            path = shapefile()
            layer = listened(SkrVectorLayer(path, "lux", "ogr"))
            assert layer.isValid()

            def edit():
                for round in range(8):
                    assert layer.startEditing()
                    for fid in range(4):
                        assert layer.changeAttributeValue(fid, NAME, "round %d" % round)
                    for k in range(3):
                        assert layer.addFeature(point_feature("added %d.%d" % (round, k)))
                    assert layer.commitChanges(), layer.commitErrors()

            def read():
                layer.select([NAME])
                return [f.attributeMap()[NAME] for f in layer]

            alongside(read, edit)
            names = names_in_file(path)
            assert len(names) == 12 + 8 * 3, len(names)
            assert names.count("round 7") == 4 and "added 7.2" in names, names
    """,
    "a thread loops over a provider while its layer commits": """
        for attempt in range(ROUNDS):
            path = shapefile()
            layer = listened(SkrVectorLayer(path, "lux", "ogr"))
            provider = layer.dataProvider()

            def edit():
                for round in range(8):
                    assert layer.startEditing()
                    assert layer.changeAttributeValue(round % 12, NAME, "round %d" % round)
                    assert layer.addFeature(point_feature("added %d" % round))
                    assert layer.commitChanges(), layer.commitErrors()

            def read():
                provider.select(provider.attributeIndexes())
                names = [f.attributeMap()[NAME] for f in provider]
                fields = provider.fields()
                assert fields[NAME].name() == "NAME_1"
                return names

            alongside(read, edit)
            assert len(names_in_file(path)) == 12 + 8
    """,
    "a thread reads fields and features while another adds and deletes fields and commits": """
        for attempt in range(ROUNDS):
            path = shapefile()
            layer = listened(SkrVectorLayer(path, "lux", "ogr"))

            def edit():
                for round in range(6):
                    assert layer.startEditing()
                    assert layer.addAttribute(SkrField("extra%d" % round, QVariant.String, "String", 10))
                    index = layer.fieldNameIndex("extra%d" % round)
                    assert layer.changeAttributeValue(0, index, "v%d" % round)
                    assert layer.commitChanges(), layer.commitErrors()
                    assert layer.startEditing()
                    assert layer.deleteAttribute(layer.fieldNameIndex("extra%d" % round))
                    assert layer.commitChanges(), layer.commitErrors()

            def read():
                names = [field.name() for field in layer.pendingFields().values()]
                assert "NAME_1" in names
                f = SkrFeature()
                assert layer.featureAtId(3, f)
                return names

            alongside(read, edit)
            source = ogr.Open(path)
            defn = source.GetLayer(0).GetLayerDefn()
            assert not [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount()) if defn.GetFieldDefn(i).GetName().startswith("extra")]
    """,
    "a thread reads a memory layer while another undoes and redoes its edits": """
        for attempt in range(ROUNDS):
            layer = listened(points(*[(x, x) for x in range(10)]))
            assert layer.startEditing()
            for i in range(20):
                layer.beginEditCommand("edit %d" % i)
                assert layer.changeAttributeValue(i % 10 + 1, 1, "edited %d" % i)
                f = SkrFeature()
                f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, 0)))
                f.setAttributeMap({0: 100 + i, 1: "added"})
                assert layer.addFeature(f)
                layer.endEditCommand()
            stack = layer.undoStack()

            def edit():
                for round in range(5):
                    while stack.canUndo():
                        stack.undo()
                    while stack.canRedo():
                        stack.redo()

            def read():
                layer.select([0, 1])
                values = [f.attributeMap()[1] for f in layer]
                return values

            alongside(read, edit)
            layer.select([0, 1])
            assert len(list(layer)) == 30
            assert layer.rollBack()
    """,
    "two threads edit one layer at once, and every edit either call reported is in the buffer": """
        for attempt in range(ROUNDS):
            path = shapefile()
            layer = listened(SkrVectorLayer(path, "lux", "ogr"))
            assert layer.startEditing()

            def add(tag):
                for i in range(150):
                    assert layer.addFeature(point_feature("%s %d" % (tag, i)))
                    assert layer.changeAttributeValue(i % 12, NAME, "%s %d" % (tag, i))

            other = threading.Thread(target=add, args=("thread",))
            other.start()
            add("main")
            other.join(120)
            assert not other.is_alive()
            assert layer.pendingFeatureCount() == 12 + 300
            assert layer.commitChanges(), layer.commitErrors()
            names = names_in_file(path)
            assert len(names) == 312 and names.count("main 149") >= 1 and names.count("thread 149") >= 1, len(names)
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_calls_from_several_threads_take_turns(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
