"""A write lands only on the state its layer read, and a read gives the data as it is.

Files copied over in place (the same inode), fields another layer deleted, commits of several
processes at once, a database another program holds locked, and what a layer says when it
cannot be edited or read again. Every row reads the files back through GDAL, in a child
interpreter of its own.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import fcntl, shutil, signal, struct, subprocess, tempfile, textwrap, threading, time
from osgeo import gdal, ogr, osr
from PyQt5.QtCore import QSettings, QVariant

signal.alarm(280)
gdal.UseExceptions()
WORK = tempfile.mkdtemp()
os.environ["XDG_CONFIG_HOME"] = os.path.join(WORK, "config")
app = SkrApplication(["files"], False)
QSettings().setValue("/SpatiaLite/readTimeLimit", 3)
DRIVERS = {"shp": "ESRI Shapefile", "geojson": "GeoJSON", "csv": "CSV", "gpkg": "GPKG", "sqlite": "SQLite", "tab": "MapInfo File"}


def write(path, names, fields=("name",)):
    # points at (i, i); each field holds "<name>" for the first, "<name>.<field>" for the others
    driver = DRIVERS[path.rsplit(".", 1)[1]]
    if os.path.exists(path):
        ogr.GetDriverByName(driver).DeleteDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    lyr = ds.CreateLayer("p", srs, ogr.wkbPoint, ["GEOMETRY=AS_XY"] if driver == "CSV" else [])
    for field in fields:
        definition = ogr.FieldDefn(field, ogr.OFTString)
        definition.SetWidth(40)
        lyr.CreateField(definition)
    for i, name in enumerate(names):
        f = ogr.Feature(lyr.GetLayerDefn())
        for k, field in enumerate(fields):
            f.SetField(field, name if k == 0 else "%s.%s" % (name, field))
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (i, i)))
        lyr.CreateFeature(f)
    del lyr, ds
    return path


def rows(path):
    # every feature as {field: value} with its point, in the file's order, as OGR reads it
    source = gdal.OpenEx(path, gdal.OF_VECTOR)
    layer = source.GetLayer(0)
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    return [(dict((n, f.GetField(n)) for n in names), f.GetGeometryRef().ExportToIsoWkt() if f.GetGeometryRef() else None) for f in layer]


def names(path):
    return [r[0]["name"] for r in rows(path)]


def copy_over(source, target):
    # a colleague's copy in place: the target keeps its inode, its bytes are the source's
    for ext in ("", ) if not target.endswith(".shp") else (".shp", ".shx", ".dbf"):
        src = source[:-4] + ext if ext else source
        dst = target[:-4] + ext if ext else target
        inode = os.stat(dst).st_ino
        shutil.copyfile(src, dst)
        assert os.stat(dst).st_ino == inode


def fid_of(layer, name):
    # (read to the end: a database's reading part way would hold its lock)
    f = SkrFeature()
    found = []
    layer.select([layer.fieldNameIndex("name")], SkrRectangle(), False)
    while layer.nextFeature(f):
        if f.attributeMap()[layer.fieldNameIndex("name")] == name:
            found.append(f.id())
    assert len(found) == 1, (name, found)
    return found[0]


def read_all(layer):
    # every feature the layer reads: {field name: value}
    out = []
    f = SkrFeature()
    layer.select(layer.pendingAllAttributesList(), SkrRectangle(), True)
    while layer.nextFeature(f):
        out.append(dict((layer.pendingFields()[i].name(), v) for i, v in f.attributeMap().items()))
    return out


def ofd_lock(path):
    # the lock a commit's turn takes (an open file description's, far past the file's end): held by the caller's descriptor
    fd = os.open(path, os.O_RDWR)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hh4xqqi4x", fcntl.F_WRLCK, 0, 1 << 62, 1, 0))
    return fd
"""

ROWS = {
    "a file copied over in place is not written by a commit of the layer that read the one before": """
        for ext in ("gpkg", "sqlite", "shp"):
            for read_first in (False, True):
                path = write(os.path.join(WORK, "a%d.%s" % (read_first, ext)), ["a", "b", "c", "d"])
                theirs = write(os.path.join(WORK, "b%d.%s" % (read_first, ext)), ["W", "X", "Y", "Z"])
                layer = SkrVectorLayer(path, "a", "ogr")
                assert layer.isValid(), ext
                b, c = fid_of(layer, "b"), fid_of(layer, "c")
                assert layer.startEditing()
                assert layer.changeAttributeValue(b, layer.fieldNameIndex("name"), "edited")
                assert layer.deleteFeature(c)
                copy_over(theirs, path)
                if read_first:
                    # the layer reads the file as it is now: its edits stay on the records it read before
                    assert sorted(r["name"] for r in read_all(layer) if r["name"] != "edited") == ["W", "Z"], (ext, read_all(layer))
                assert not layer.commitChanges(), ext
                errors = "\\n".join(layer.commitErrors())
                assert "Reload the layer" in errors and "Nothing was written; the changes were kept." in errors, (ext, errors)
                assert names(path) == ["W", "X", "Y", "Z"], (ext, read_first, names(path))
                # an addition names no record read: it lands on what the file holds now
                assert layer.rollBack() and layer.startEditing()
                f = SkrFeature()
                f.setGeometry(SkrGeometry.fromPoint(SkrPoint(9, 9)))
                f.setAttributeMap({layer.fieldNameIndex("name"): "added"})
                assert layer.addFeature(f, False)
                assert layer.commitChanges(), (ext, layer.commitErrors())
                assert names(path) == ["W", "X", "Y", "Z", "added"], (ext, names(path))
                # read anew, the layer edits the data as it is now
                layer.reload()
                assert layer.startEditing()
                assert layer.changeAttributeValue(fid_of(layer, "X"), layer.fieldNameIndex("name"), "X edited")
                assert layer.commitChanges(), (ext, layer.commitErrors())
                assert names(path) == ["W", "X edited", "Y", "Z", "added"], (ext, names(path))
                del layer
                gc.collect()
    """,
    "an export of a layer whose file was copied over in place writes the file as it is, whole": """
        path = write(os.path.join(WORK, "old.shp"), ["old%d" % i for i in range(50)])
        theirs = write(os.path.join(WORK, "new.shp"), ["new%d" % i for i in range(49)])
        layer = SkrVectorLayer(path, "old", "ogr")
        assert layer.featureCount() == 50
        copy_over(theirs, path)
        out = os.path.join(WORK, "out.gpkg")
        error = SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", None, "GPKG")
        assert error == 0, error
        assert rows(out) == rows(theirs), (len(rows(out)), rows(out)[:3])
    """,
    "another layer's deleted field is no reason to read or export values under other names": """
        for ext in ("shp", "geojson", "csv", "gpkg", "sqlite"):
            path = write(os.path.join(WORK, "three." + ext), ["r0", "r1"], fields=("name", "b", "c"))
            a = SkrVectorLayer(path, "a", "ogr")
            b = SkrVectorLayer(path, "b", "ogr")
            # (a CSV file's coordinates are fields of its own)
            own = lambda row: {k: v for k, v in row.items() if k in ("name", "b", "c")}
            assert [r["c"] for r in read_all(b)] == ["r0.c", "r1.c"], ext
            assert a.startEditing() and a.deleteAttribute(a.fieldNameIndex("b"))
            assert a.commitChanges(), (ext, a.commitErrors())
            out = os.path.join(WORK, "three-out-%s.geojson" % ext)
            error = SkrVectorFileWriter.writeAsVectorFormat(b, out, "UTF-8", None, "GeoJSON")
            # what B reads is refused with a reason, or read under the names the file has now: never c's values under b
            if error == 0:
                got = rows(out)
                assert all(r[0].get("b") in (None, r[0]["name"] + ".b") and r[0].get("c") == r[0]["name"] + ".c" for r in got), (ext, got)
            else:
                assert not os.path.exists(out), ext
                read = read_all(b)
                assert read == [] and any("no longer has the fields" in e for e in b.dataProvider().errors()), (ext, read, b.dataProvider().errors())
            # read anew, the layer has the fields the file has
            b.reload()
            expected = [{"name": "r0", "c": "r0.c"}, {"name": "r1", "c": "r1.c"}]
            assert [own(r) for r in read_all(b)] == expected, (ext, read_all(b))
            assert SkrVectorFileWriter.writeAsVectorFormat(b, out, "UTF-8", None, "GeoJSON") == 0
            assert [own(r[0]) for r in rows(out)] == expected, (ext, rows(out))
            del a, b
            gc.collect()
    """,
    "a GeoPackage commit under another program's exclusive lock says the file is locked, within the time limit": """
        for ext in ("gpkg", "sqlite"):
            path = write(os.path.join(WORK, "locked." + ext), ["l0", "l1"])
            layer = SkrVectorLayer(path, "l", "ogr")
            assert layer.startEditing()
            assert layer.changeAttributeValue(fid_of(layer, "l1"), layer.fieldNameIndex("name"), "edited")
            holder = subprocess.Popen([sys.executable, "-c", "import sqlite3, sys\\n"
                                       "c = sqlite3.connect(sys.argv[1], isolation_level=None)\\n"
                                       "c.execute('BEGIN EXCLUSIVE')\\n"
                                       "print('locked', flush=True)\\n"
                                       "sys.stdin.readline()\\n", path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                assert holder.stdout.readline().strip() == "locked"
                started = time.monotonic()
                assert not layer.commitChanges()
                took = time.monotonic() - started
                errors = "\\n".join(layer.commitErrors())
                assert "locked" in errors and "no such feature" not in errors, (ext, errors)
                # the limit is 3 s; the whole commit waits once for it
                assert took < 20, (ext, took)
            finally:
                holder.stdin.write("\\n")
                holder.stdin.flush()
                holder.wait()
            assert layer.isEditable() and layer.commitChanges(), (ext, layer.commitErrors())
            assert names(path) == ["l0", "edited"], (ext, names(path))
            del layer
            gc.collect()
    """,
    "a commit waits for the turn another commit holds, and says so when it does not come": """
        for ext in ("shp", "csv", "geojson"):
            path = write(os.path.join(WORK, "turn." + ext), ["t0"])
            layer = SkrVectorLayer(path, "t", "ogr")
            assert layer.startEditing()
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(5, 5)))
            f.setAttributeMap({layer.fieldNameIndex("name"): "mine"})
            assert layer.addFeature(f, False)
            # held past the limit (3 s): refused with the reason, nothing written
            fd = ofd_lock(path)
            started = time.monotonic()
            assert not layer.commitChanges()
            assert time.monotonic() - started >= 2.5
            errors = "\\n".join(layer.commitErrors())
            assert "did not end within" in errors and "Nothing was written" in errors, (ext, errors)
            assert names(path) == ["t0"], (ext, names(path))
            # held for a second: the commit waits, and lands
            threading.Timer(1.0, os.close, [fd]).start()
            assert layer.commitChanges(), (ext, layer.commitErrors())
            assert names(path) == ["t0", "mine"], (ext, names(path))
            del layer
            gc.collect()
    """,
    "a layer that cannot be edited, or read again, says why": """
        path = write(os.path.join(WORK, "protected.shp"), ["p0"])
        for ext in ("shp", "shx", "dbf"):
            os.chmod(path[:-3] + ext, 0o444)
        layer = SkrVectorLayer(path, "p", "ogr")
        assert layer.isValid() and not layer.startEditing()
        assert "protected.shp is read-only" in layer.lastError(), layer.lastError()
        path = write(os.path.join(WORK, "gone.gpkg"), ["g%d" % i for i in range(100)])
        layer = SkrVectorLayer(path, "g", "ogr")
        assert layer.isValid() and layer.featureCount() == 100
        os.remove(path)
        layer.reload()
        assert not layer.isValid() and layer.featureCount() == 0, (layer.isValid(), layer.featureCount())
        assert "gone.gpkg" in layer.lastError(), layer.lastError()
        write(path, ["back"])
        layer.reload()
        assert layer.isValid() and layer.featureCount() == 1 and layer.lastError() == "", layer.lastError()
    """,
    "a GeoPackage commit killed part way is rolled back as the file is opened, and that is said": """
        path = write(os.path.join(WORK, "killed.gpkg"), ["k0", "k1"])
        before = rows(path)
        child = textwrap.dedent('''
            import os, signal, sys, threading, time
            from skerry.core import *
            app = SkrApplication(["child"], False)
            path = sys.argv[1]
            layer = SkrVectorLayer(path, "k", "ogr")
            assert layer.startEditing()
            for i in range(60000):
                f = SkrFeature()
                f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i)))
                f.setAttributeMap({layer.fieldNameIndex("name"): "n%d" % i})
                layer.addFeature(f, False)
            def journal_synced():
                try:
                    with open(path + "-journal", "rb") as journal:
                        return journal.read(8) == bytes.fromhex("d9d505f920a163d7")
                except OSError:
                    return False
            def stop():
                # killed once the commit writes into the file (SQLite's journal beside it holds what was there)
                while not journal_synced():
                    time.sleep(0.0002)
                os.kill(os.getpid(), signal.SIGKILL)
            threading.Thread(target=stop, daemon=True).start()
            layer.commitChanges()
            sys.exit(3)
        ''')
        done = subprocess.run([sys.executable, "-c", child, path], capture_output=True, text=True, timeout=200,
                              env=dict(os.environ, OGR_SQLITE_CACHE="1"))
        assert done.returncode == -signal.SIGKILL, (done.returncode, done.stderr[-2000:])
        messages = []
        receive = lambda message, tag, level: messages.append(message)
        SkrMessageLog.instance().messageReceived.connect(receive)
        layer = SkrVectorLayer(path, "k", "ogr")
        assert layer.isValid() and layer.featureCount() == 2
        app.processEvents()
        assert any("cut short" in m and "rolled it back" in m and "killed.gpkg" in m for m in messages), messages
        assert rows(path) == before
    """,
    "a SpatiaLite layer writes only on the database it read, waits for its lock within the limit, and reads fields as they are": """
        def spatialite(path, names):
            if os.path.exists(path):
                os.remove(path)
            ds = ogr.GetDriverByName("SQLite").CreateDataSource(path, ["SPATIALITE=YES"])
            lyr = ds.CreateLayer("p", None, ogr.wkbPoint, ["GEOMETRY_NAME=geom"])
            for field in ("name", "c"):
                lyr.CreateField(ogr.FieldDefn(field, ogr.OFTString))
            for i, name in enumerate(names):
                f = ogr.Feature(lyr.GetLayerDefn())
                f.SetField("name", name)
                f.SetField("c", name + ".c")
                f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (i, i)))
                lyr.CreateFeature(f)
            del lyr, ds
            return path
        path = spatialite(os.path.join(WORK, "a.sqlite"), ["a", "b", "c", "d"])
        theirs = spatialite(os.path.join(WORK, "b.sqlite"), ["W", "X", "Y", "Z"])
        source = "dbname='%s' table=\\"p\\" (geom)" % path
        layer = SkrVectorLayer(source, "a", "spatialite")
        assert layer.isValid(), layer.lastError()
        b, c = fid_of(layer, "b"), fid_of(layer, "c")
        assert layer.startEditing()
        assert layer.changeAttributeValue(b, layer.fieldNameIndex("name"), "edited") and layer.deleteFeature(c)
        copy_over(theirs, path)
        assert not layer.commitChanges()
        assert "Reload the layer" in "\\n".join(layer.commitErrors()), layer.commitErrors()
        assert names(path) == ["W", "X", "Y", "Z"], names(path)
        assert layer.rollBack()
        layer.reload()
        assert layer.startEditing() and layer.changeAttributeValue(fid_of(layer, "X"), layer.fieldNameIndex("name"), "X edited")
        # another program's exclusive lock: said within the limit, the edit kept
        holder = subprocess.Popen([sys.executable, "-c", "import sqlite3, sys\\n"
                                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\\n"
                                   "c.execute('BEGIN EXCLUSIVE')\\n"
                                   "print('locked', flush=True)\\n"
                                   "sys.stdin.readline()\\n", path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            assert holder.stdout.readline().strip() == "locked"
            started = time.monotonic()
            assert not layer.commitChanges()
            assert time.monotonic() - started < 20
            assert "locked" in "\\n".join(layer.commitErrors()), layer.commitErrors()
        finally:
            holder.stdin.write("\\n")
            holder.stdin.flush()
            holder.wait()
        assert layer.commitChanges(), layer.commitErrors()
        assert names(path) == ["W", "X edited", "Y", "Z"], names(path)
        # a column another layer dropped: the rows are not read under the names the layer has
        other = SkrVectorLayer(source, "other", "spatialite")
        assert [r["c"] for r in read_all(layer)] == ["W.c", "X.c", "Y.c", "Z.c"]
        assert other.startEditing() and other.deleteAttribute(other.fieldNameIndex("name"))
        assert other.commitChanges(), other.commitErrors()
        assert read_all(layer) == [] and any("no longer" in e or "changed since" in e for e in layer.dataProvider().errors()), layer.dataProvider().errors()
        layer.reload()
        assert [r["c"] for r in read_all(layer)] == ["W.c", "X.c", "Y.c", "Z.c"], read_all(layer)
    """,
}

WRITERS = """
    child = textwrap.dedent('''
        import sys
        from skerry.core import *
        app = SkrApplication(["writer"], False)
        path, tag, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
        layer = SkrVectorLayer(path, "w", "ogr")
        committed = 0
        for r in range(rounds):
            assert layer.startEditing(), layer.lastError()
            name = layer.fieldNameIndex("name")
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(r, 1)))
            f.setAttributeMap({name: "%s-%d" % (tag, r)})
            assert layer.addFeature(f, False)
            # commits take turns: none is refused for the other's, none lost
            assert layer.commitChanges(), layer.commitErrors()
            committed += 1
        print(committed)
    ''')
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for run in range(15):
        path = write(os.path.join(WORK, "writers%d.%s" % (run, EXT)), ["seed"])
        writers = [subprocess.Popen([sys.executable, "-X", "faulthandler", "-c", child, path, tag, "3"], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True) for tag in ("A", "B")]
        results = [w.communicate(timeout=120) for w in writers]
        assert all(w.returncode == 0 for w in writers), (EXT, run, [r[1][-2000:] for r in results])
        written = sorted(n for n in names(path) if n != "seed")
        assert written == sorted("%s-%d" % (tag, r) for tag in "AB" for r in range(3)), (EXT, run, written)
"""

for ext in ("shp", "csv", "geojson", "gpkg"):
    ROWS["two processes commit to one %s at once, in turns: each commit lands, none is refused" % ext] = ("    EXT = %r\n" % ext) + WRITERS


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_row_files_as_read(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
