"""The project from Python: entries, files, signals, versions and bad-layer handlers."""

import os
import shutil

import pytest
from PyQt5.QtCore import QFileInfo
from PyQt5.QtXml import QDomDocument, QDomElement

from skerry.core import (SkrMapLayerRegistry, SkrProject, SkrProjectBadLayerDefaultHandler,
                         SkrProjectBadLayerHandler, SkrProjectVersion, SkrVectorLayer)


@pytest.fixture
def project():
    prj = SkrProject.instance()
    prj.clearProperties()
    yield prj
    prj.setBadLayerHandler(None)
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    prj.clearProperties()
    prj.setFileName("")


def test_instance_and_no_constructor():
    assert SkrProject.instance() is SkrProject.instance()
    with pytest.raises(TypeError):
        SkrProject()


def test_entries_read_back_as_value_and_flag(project):
    assert project.writeEntry("Test", "/int", 7)
    assert project.writeEntry("Test", "/flag", True)
    assert project.writeEntry("Test", "/text", "hello")
    assert project.writeEntry("Test", "/list", ["a", "b"])
    assert project.writeEntry("Test", "/group/real", "2.5")

    cases = [
        (project.readNumEntry, ("Test", "/int"), (7, True)),
        (project.readNumEntry, ("Test", "/missing"), (0, False)),
        (project.readNumEntry, ("Test", "/missing", 3), (3, False)),
        (project.readBoolEntry, ("Test", "/flag"), (True, True)),
        (project.readBoolEntry, ("Test", "/missing"), (False, False)),
        (project.readEntry, ("Test", "/text"), ("hello", True)),
        (project.readEntry, ("Test", "/missing", "dflt"), ("dflt", False)),
        (project.readListEntry, ("Test", "/list"), (["a", "b"], True)),
        (project.readDoubleEntry, ("Test", "/group/real"), (2.5, True)),
        (project.readDoubleEntry, ("Test", "/missing", 4), (4.0, False)),
    ]
    for method, args, expected in cases:
        result = method(*args)
        assert result == expected, (method.__name__, args)
        assert type(result[1]) is bool
    assert type(project.readDoubleEntry("Test", "/missing", 4)[0]) is float
    assert project.readEntry("Test", "/missing")[0] == ""

    assert set(project.entryList("Test", "/")) == {"int", "flag", "text", "list"}
    assert project.subkeyList("Test", "/") == ["group"]
    assert project.removeEntry("Test", "/int")
    assert project.readNumEntry("Test", "/int") == (0, False)

    # Arguments: the flag is an output, never an argument; no keywords; no other values.
    with pytest.raises(TypeError):
        project.readListEntry("Test", "/list", ["default"])
    with pytest.raises(TypeError):
        project.readNumEntry("Test", "/int", 0, True)
    with pytest.raises(TypeError):
        project.readEntry("Test", "/text", default="x")
    with pytest.raises(TypeError, match="writeEntry"):
        project.writeEntry("Test", "/object", object())


@pytest.mark.parametrize("value", [{"a": 1, "b": 2}, {"a", "b"}, (text for text in ["a"]), None, 2.5, b"ab",
                                   ["a", 1]],
                         ids=["dict", "set", "generator", "None", "float", "bytes", "list with a number"])
def test_write_entry_refuses_other_values_and_stores_nothing(project, value):
    assert project.writeEntry("Test", "/kept", ["old"])
    with pytest.raises(TypeError):
        project.writeEntry("Test", "/kept", value)
    assert project.readListEntry("Test", "/kept") == (["old"], True)


def test_write_entry_takes_a_tuple_of_strings(project):
    assert project.writeEntry("Test", "/tuple", ("x", "y"))
    assert project.readListEntry("Test", "/tuple") == (["x", "y"], True)
    assert "Sequence[str]" in SkrProject.writeEntry.__doc__


def test_title_dirty_and_paths(project, tmp_path):
    assert project.title("Mine") is None
    assert project.title() == "Mine"
    project.dirty(True)
    assert project.isDirty()
    project.setFileName(str(tmp_path / "p.skr"))
    assert project.fileName() == str(tmp_path / "p.skr")
    stored = project.writePath(str(tmp_path / "data" / "x.shp"))
    assert project.readPath(stored) == str(tmp_path / "data" / "x.shp")


def test_read_failures_are_reported(project, tmp_path):
    broken = tmp_path / "broken.skr"
    broken.write_text("<skerry><not closed")
    assert project.read(QFileInfo(str(broken))) is False
    assert project.error()
    assert project.read(QDomDocument().createElement("notalayer")) is False
    assert "layer" in project.error()


def test_signals_carry_the_document(project, tmp_path, testdata):
    written, read = [], []

    def on_write(doc):
        element = doc.createElement("fromPython")
        element.setAttribute("value", "42")
        doc.documentElement().appendChild(element)
        written.append(doc.documentElement().tagName())

    def on_read(doc):
        read.append(doc.documentElement().firstChildElement("fromPython").attribute("value"))

    project.writeProject.connect(on_write)
    project.readProject.connect(on_read)
    try:
        path = str(tmp_path / "signals.skr")
        assert project.write(QFileInfo(path)), project.error()
        assert written == ["skerry"]
        assert "fromPython" in open(path).read()
        assert project.read(QFileInfo(path)), project.error()
        assert read == ["42"]
    finally:
        project.writeProject.disconnect(on_write)
        project.readProject.disconnect(on_read)


class Repairer(SkrProjectBadLayerHandler):
    """Points the layers that failed to load at a new folder and reads them again."""

    def __init__(self, folder):
        super().__init__()
        self.folder = folder
        self.seen = []

    def handleBadLayers(self, layers, doc):
        for node in layers:
            source = node.firstChildElement("datasource")
            old = source.text()
            self.seen.append((os.path.basename(old), doc.documentElement().tagName()))
            source.firstChild().setNodeValue(os.path.join(self.folder, os.path.basename(old)))
            SkrProject.instance().read(node)


def copy_shapefile(testdata, stem, folder):
    os.makedirs(folder, exist_ok=True)
    for ext in (".shp", ".shx", ".dbf", ".prj"):
        shutil.copy(os.path.join(testdata, stem + ext), folder)
    return os.path.join(folder, stem + ".shp")


def test_python_handler_repairs_a_moved_layer(project, tmp_path, testdata):
    path = copy_shapefile(testdata, "lux", str(tmp_path / "old"))
    layer = SkrVectorLayer(path, "lux", "ogr")
    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([layer])
    layer_id = layer.id()
    project_path = str(tmp_path / "moved.skr")
    assert project.write(QFileInfo(project_path)), project.error()
    registry.removeAllMapLayers()

    shutil.move(str(tmp_path / "old"), str(tmp_path / "new"))
    handler = Repairer(str(tmp_path / "new"))
    project.setBadLayerHandler(handler)
    del handler  # the project keeps it
    assert project.read(QFileInfo(project_path)), project.error()
    repaired = registry.mapLayer(layer_id)
    assert repaired is not None and repaired.isValid()
    assert repaired.source() == str(tmp_path / "new" / "lux.shp")


def test_handler_without_reimplementation_and_default_handler(project, tmp_path, testdata, capfd):
    with pytest.raises(TypeError):
        SkrProjectBadLayerHandler()

    class Forgetful(SkrProjectBadLayerHandler):
        pass

    path = copy_shapefile(testdata, "lux", str(tmp_path / "gone"))
    registry = SkrMapLayerRegistry.instance()
    registry.addMapLayers([SkrVectorLayer(path, "lux", "ogr")])
    project_path = str(tmp_path / "gone.skr")
    assert project.write(QFileInfo(project_path))
    registry.removeAllMapLayers()
    shutil.rmtree(str(tmp_path / "gone"))

    project.setBadLayerHandler(Forgetful())
    for _ in range(2):
        project.read(QFileInfo(project_path))
    err = capfd.readouterr().err
    assert err.count("handleBadLayers() is abstract") == 1

    # The stock handler runs through the class without recursion into the subclass.
    class Stock(SkrProjectBadLayerDefaultHandler):
        calls = 0

        def handleBadLayers(self, layers, doc):
            Stock.calls += 1
            SkrProjectBadLayerDefaultHandler.handleBadLayers(self, layers, doc)
            return "not None"  # printed, and the library carries on

    project.setBadLayerHandler(Stock())
    project.read(QFileInfo(project_path))
    assert Stock.calls == 1
    assert "TypeError" in capfd.readouterr().err

    stock = SkrProjectBadLayerDefaultHandler()
    doc = QDomDocument()
    assert stock.handleBadLayers([], doc) is None
    assert stock.handleBadLayers((doc.createElement("maplayer"),), doc) is None
    for bad in ([None], ["text"]):
        with pytest.raises(TypeError):
            stock.handleBadLayers(bad, doc)
    with pytest.raises(TypeError, match="abstract"):
        SkrProjectBadLayerHandler.handleBadLayers(stock, [], doc)


def test_versions_compare_through_the_library():
    a, b = SkrProjectVersion(1, 2, 3), SkrProjectVersion(1, 2, 3, "name")
    newer = SkrProjectVersion("1.10.0")
    assert (newer.majorVersion(), newer.minorVersion(), newer.subVersion()) == (1, 10, 0)
    assert a == b and not a != b
    assert a < newer and a <= newer and newer > a and newer >= a and not newer < a
    assert SkrProjectVersion(SkrProjectVersion(2, 0, 0)).text().startswith("2.0.0")
    assert (a == None) is False and (a != "1.2.3") is True  # noqa: E711
    with pytest.raises(TypeError):
        SkrProjectVersion(1, 2)
