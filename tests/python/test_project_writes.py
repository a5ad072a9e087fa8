"""The project, and every file the program replaces, is written only when it reads back.

Each row of WRITES hands a writer something it could not write so that it reads back (a text
XML cannot hold, a document nested too deep or robbed of its root, a name that is no file or
holds a NUL) and checks that the write fails with a message while the earlier file stays as
it was; its legitimate twin is written and read back. A row runs in a child interpreter of
its own, so that a crash fails the row, not the run.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import signal, stat, tempfile
from PyQt5.QtCore import QFileInfo

signal.alarm(150)
app = SkrApplication(["writes"], False)
REGISTRY = SkrMapLayerRegistry.instance()
PROJECT = SkrProject.instance()
WORK = tempfile.mkdtemp()


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def kept(path):
    # a project written once, whose bytes a refused write must leave as they are
    PROJECT.clearProperties()
    PROJECT.title("kept")
    assert PROJECT.write(QFileInfo(path)), PROJECT.error()
    return contents(path)


def refused(path, before, *words):
    entries = sorted(os.listdir(os.path.dirname(path)))
    assert not PROJECT.write(QFileInfo(path)), "written"
    for word in words:
        assert word in PROJECT.error(), PROJECT.error()
    assert contents(path) == before
    # nothing was left beside it
    assert sorted(os.listdir(os.path.dirname(path))) == entries
"""

WRITES = {
    "a memory layer's features are said not to be saved, as it is written and read back": """
        path = os.path.join(WORK, "memory.skr")
        scratch = points((1, 1), (2, 2), name="scratch")
        empty = SkrVectorLayer("Point?field=a:integer", "empty", "memory")
        REGISTRY.addMapLayers([scratch, empty])
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        assert "scratch" in PROJECT.error() and "not saved" in PROJECT.error() and "empty" not in PROJECT.error(), PROJECT.error()
        REGISTRY.removeAllMapLayers()
        assert PROJECT.read(QFileInfo(path)), PROJECT.error()
        assert "scratch" in PROJECT.error() and "without them" in PROJECT.error() and "empty" not in PROJECT.error(), PROJECT.error()
        assert sorted((l.name(), l.featureCount()) for l in REGISTRY.mapLayers().values()) == [("empty", 0), ("scratch", 0)]
        # the twin: a project of layers the project keeps whole says nothing
        REGISTRY.removeAllMapLayers()
        REGISTRY.addMapLayers([SkrVectorLayer("Point?field=a:integer", "empty", "memory")])
        assert PROJECT.write(QFileInfo(path)) and PROJECT.error() == "", PROJECT.error()
        REGISTRY.removeAllMapLayers()
        assert PROJECT.read(QFileInfo(path)) and PROJECT.error() == "", PROJECT.error()
        REGISTRY.removeAllMapLayers()
    """,
    "texts XML cannot hold": """
        path = os.path.join(WORK, "texts.skr")
        for bad in ("a\\x01b", "nul\\x00here", "esc\\x1b[31m", "end\\uffff"):
            before = kept(path)
            PROJECT.title(bad)
            refused(path, before, "U+")
            PROJECT.title("kept")
            layer = points((1, 1), name=bad)
            REGISTRY.addMapLayers([layer])
            refused(path, before, "U+")
            REGISTRY.removeAllMapLayers()
            assert PROJECT.read(QFileInfo(path)), PROJECT.error()
            assert PROJECT.title() == "kept"
        # the twin: tabs, line breaks, accents and characters past the first plane read back
        good = "tab\\tline\\nd\\u00e9j\\u00e0 \\U0001f600"
        PROJECT.title(good)
        layer = points((1, 1), name=good)
        REGISTRY.addMapLayers([layer])
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        REGISTRY.removeAllMapLayers()
        PROJECT.clearProperties()
        assert PROJECT.read(QFileInfo(path)), PROJECT.error()
        assert PROJECT.title() == good
        assert [l.name() for l in REGISTRY.mapLayers().values()] == [good]
        REGISTRY.removeAllMapLayers()
    """,
    "entries no file can hold": """
        path = os.path.join(WORK, "entries.skr")
        # half of a surrogate pair has no encoding: base64 of its UTF-8 read back as "?"
        for lone in ("\\ud800lone", "lone\\udc00", "a\\udbffb\\udfff\\udfff"):
            for key, value in (("/key", lone), ("/list", ["fine", lone]), ("/" + lone, "value")):
                before = kept(path)
                assert PROJECT.writeEntry("scope", key, value)
                refused(path, before, "U+")
        # the twins: control characters are kept base64 encoded, pairs as they are
        PROJECT.clearProperties()
        twins = {"/control": "a\\x01b\\x00c\\r", "/pair": "wave \\U0001f30a", "/both": "\\x07 \\U0001f30a"}
        for key, value in twins.items():
            assert PROJECT.writeEntry("scope", key, value)
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        PROJECT.clearProperties()
        assert PROJECT.read(QFileInfo(path)), PROJECT.error()
        for key, value in twins.items():
            assert PROJECT.readEntry("scope", key, "") == (value, True), key
    """,
    "documents a receiver of the write spoils": """
        path = os.path.join(WORK, "receivers.skr")
        spoilers = {
            "root removed": lambda doc: doc.removeChild(doc.documentElement()),
            "nested 300 deep": lambda doc: nest(doc, 300),
            "nested 10000 deep": lambda doc: nest(doc, 10000),
            "a name XML cannot hold": lambda doc: doc.documentElement().appendChild(doc.createElement("a b")),
        }

        def nest(doc, levels):
            parent = doc.documentElement()
            for _ in range(levels):
                parent = parent.appendChild(doc.createElement("n"))

        for name, spoil in spoilers.items():
            before = kept(path)
            PROJECT.writeProject.connect(spoil)
            refused(path, before, "not saved")
            PROJECT.writeProject.disconnect(spoil)
        # the twin: a receiver that adds what reads back
        before = kept(path)
        add = lambda doc: nest(doc, 200)
        PROJECT.writeProject.connect(add)
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        PROJECT.writeProject.disconnect(add)
        assert PROJECT.read(QFileInfo(path)), PROJECT.error()
    """,
    "names that are no file": """
        path = os.path.join(WORK, "kept.skr")
        before = kept(path)
        fifo = os.path.join(WORK, "fifo")
        os.mkfifo(fifo)
        device = os.path.join(WORK, "null")
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        links = []
        for target in (fifo, device):
            link = target + ".link"
            os.symlink(target, link)
            links.append(link)
        for name in [fifo, device] + links + [WORK]:
            assert not PROJECT.write(QFileInfo(name)), name
            assert "not a file" in PROJECT.error() or "directory" in PROJECT.error().lower(), PROJECT.error()
        assert stat.S_ISFIFO(os.stat(fifo).st_mode) and stat.S_ISCHR(os.stat(device).st_mode)
        assert all(os.path.islink(link) for link in links)
        # a name with a NUL would be cut there by the system, writing another file
        assert not PROJECT.write(QFileInfo(path + "\\x00.other"))
        assert "NUL" in PROJECT.error(), PROJECT.error()
        assert contents(path) == before
        # the twin: a link to a file is written through, the link kept
        link = os.path.join(WORK, "through.skr")
        os.symlink(path, link)
        PROJECT.title("through")
        assert PROJECT.write(QFileInfo(link)), PROJECT.error()
        assert os.path.islink(link) and b"through" in contents(path)
    """,
    "a private project stays private": """
        path = os.path.join(WORK, "private.skr")
        kept(path)
        os.chmod(path, 0o600)
        PROJECT.title("again")
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    """,
    "exports and styles to names holding a NUL": """
        c = SkrComposition(SkrMapRenderer())
        c.setPaperSize(20, 20)
        c.setPrintResolution(30)
        target = os.path.join(WORK, "page")
        for suffix, fmt in ((".png", "png"), (".jpg", "jpg")):
            ok, message = c.exportAsImage(target + suffix + "\\x00.other", fmt)
            assert not ok and "NUL" in message, message
            assert not os.path.exists(target + suffix)
            # the twin
            ok, message = c.exportAsImage(target + suffix, fmt)
            assert ok, message
            assert os.path.getsize(target + suffix) > 0
        layer = points((1, 1))
        message, ok = layer.saveNamedStyle(os.path.join(WORK, "style") + "\\x00.other.sml")
        assert not ok and "NUL" in message, message
        assert not os.path.exists(os.path.join(WORK, "style"))
        message, ok = layer.saveNamedStyle(os.path.join(WORK, "style.sml"))
        assert ok, message
        writer = SkrVectorFileWriter(os.path.join(WORK, "out.shp") + "\\x00.other", "UTF-8", layer.pendingFields(),
                                     Skerry.WKBPoint, layer.crs(), "ESRI Shapefile")
        assert writer.hasError() != SkrVectorFileWriter.NoError and "NUL" in writer.errorMessage(), writer.errorMessage()
        assert not os.path.exists(os.path.join(WORK, "out.shp"))
        # the twin
        writer = SkrVectorFileWriter(os.path.join(WORK, "out.shp"), "UTF-8", layer.pendingFields(),
                                     Skerry.WKBPoint, layer.crs(), "ESRI Shapefile")
        assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
        del writer
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(WRITES, PRELUDE)


@pytest.mark.parametrize("name", list(WRITES))
def test_row_writes_only_what_reads_back(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
