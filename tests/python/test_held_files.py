"""A layer writes only to the records it read; a write never goes through the links of a folder.

A commit makes sure the files are still those its layer read: replaced or rewritten by another
since (an export over them, a program that packed a shapefile), they are not written, and the
edits stay with the layer; the layer's own commits, and those of other layers of the file, go
on landing. An export over the data a layer of the program reads is refused. Every name an
export makes is replaced in its folder: a link standing there is replaced, what it leads to
stays as it was. Every row reads the files back through GDAL, in a child interpreter of its own.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import shutil, signal, subprocess, tempfile, textwrap
from osgeo import gdal, ogr, osr
from PyQt5.QtCore import QVariant

signal.alarm(240)
gdal.UseExceptions()
app = SkrApplication(["held"], False)
REGISTRY = SkrMapLayerRegistry.instance()
WORK = tempfile.mkdtemp()
DRIVERS = {"shp": "ESRI Shapefile", "geojson": "GeoJSON", "csv": "CSV", "gpkg": "GPKG", "tab": "MapInfo File", "gml": "GML"}


def write(path, names, driver=None):
    # points at (i, i) named as given (field "name"), written by GDAL
    driver = driver or DRIVERS[path.rsplit(".", 1)[1]]
    if os.path.exists(path):
        ogr.GetDriverByName(driver).DeleteDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    options = ["GEOMETRY=AS_XY"] if driver == "CSV" else []
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    lyr = ds.CreateLayer("p", srs, ogr.wkbPoint, options)
    field = ogr.FieldDefn("name", ogr.OFTString)
    field.SetWidth(40)
    lyr.CreateField(field)
    for i, name in enumerate(names):
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetField("name", name)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (i, i)))
        lyr.CreateFeature(f)
    del lyr, ds
    return path


def names(path):
    # the names of the features, in the file's order, as OGR reads them
    source = gdal.OpenEx(path, gdal.OF_VECTOR)
    return [f.GetField("name") for f in source.GetLayer(0)]


def fid_of(layer, name):
    f = SkrFeature()
    layer.select([layer.fieldNameIndex("name")], SkrRectangle(), False)
    while layer.nextFeature(f):
        if f.attributeMap()[layer.fieldNameIndex("name")] == name:
            return f.id()
    raise AssertionError(name)


def rename_and_delete(layer, rename, delete, ids=None):
    # one feature renamed, another deleted (by the ids given, or by those they have now)
    renamed, deleted = ids or (fid_of(layer, rename), fid_of(layer, delete))
    assert layer.startEditing()
    assert layer.changeAttributeValue(renamed, layer.fieldNameIndex("name"), "EDITED " + rename)
    assert layer.deleteFeature(deleted)


def kinds(folder):
    # what stands under each name of a folder: a link (and where it leads) or a file
    return {n: ("link " + os.readlink(os.path.join(folder, n))) if os.path.islink(os.path.join(folder, n)) else "file"
            for n in sorted(os.listdir(folder))}
"""

ROWS = {
    "a commit is refused once another replaced or rewrote the files the layer read": """
        def export_over(path):
            # another program's export of new data over the file
            driver = DRIVERS[path.rsplit(".", 1)[1]]
            other = write(os.path.join(WORK, "other." + path.rsplit(".", 1)[1]), ["new0", "new1", "new2", "new3"])
            ogr.GetDriverByName(driver).DeleteDataSource(path)
            gdal.VectorTranslate(path, other, format=driver)

        def packed(path):
            # another program deletes the feature the layer reads as old1 and packs the shapefile
            ds = ogr.Open(path, 1)
            ds.GetLayer(0).DeleteFeature(1)
            ds.ExecuteSQL("REPACK p")
            del ds

        def put_in_place(path):
            # a new file put in place of the one read
            fresh = write(os.path.join(WORK, "fresh", os.path.basename(path)), ["new0", "new1", "new2", "new3"])
            os.replace(fresh, path)

        def rewritten(path):
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("old", "newer"))

        os.makedirs(os.path.join(WORK, "fresh"))
        cases = [("x.shp", export_over), ("p.shp", packed), ("x.geojson", put_in_place), ("r.geojson", rewritten),
                 ("x.csv", rewritten), ("x.gpkg", put_in_place), ("x.tab", export_over)]
        for name, change in cases:
            path = write(os.path.join(WORK, name), ["old0", "old1", "old2", "old3", "old4"])
            layer = SkrVectorLayer(path, "x", "ogr")
            assert layer.isValid(), name
            ids = fid_of(layer, "old0"), fid_of(layer, "old2")
            change(path)
            after = names(path)
            assert after != ["old0", "old1", "old2", "old3", "old4"], (name, after)
            # the layer's edits name records it read: none of them lands on the new ones
            rename_and_delete(layer, "old0", "old2", ids)
            assert not layer.commitChanges(), name
            errors = "\\n".join(layer.commitErrors())
            assert "no longer holds the records the layer read" in errors and "Reload the layer" in errors, (name, errors)
            assert "Nothing was written; the changes were kept." in errors, (name, errors)
            assert names(path) == after, (name, names(path), after)
            assert layer.isEditable() and layer.isModified(), name
            # read anew, the layer edits the data as it is now
            assert layer.rollBack()
            layer.reload()
            assert layer.startEditing()
            assert layer.changeAttributeValue(fid_of(layer, after[0]), layer.fieldNameIndex("name"), "EDITED " + after[0])
            assert layer.commitChanges(), (name, layer.commitErrors())
            assert names(path) == ["EDITED " + after[0]] + after[1:], (name, names(path))
            del layer
            gc.collect()
    """,
    "commits land one after the other, from one layer or several, and where others write in transactions": """
        for ext in ("shp", "geojson", "csv", "gpkg", "tab"):
            path = write(os.path.join(WORK, "a." + ext), ["a0", "a1", "a2", "a3"])
            layer = SkrVectorLayer(path, "a", "ogr")
            # commit, edit, commit again: what the layer wrote is what it reads
            rename_and_delete(layer, "a0", "a1")
            assert layer.commitChanges(), (ext, layer.commitErrors())
            rename_and_delete(layer, "a2", "a3")
            assert layer.commitChanges(), (ext, layer.commitErrors())
            assert names(path) == ["EDITED a0", "EDITED a2"], (ext, names(path))
            # a write of the provider's own outside a commit, then a commit
            fid = fid_of(layer, "EDITED a2")
            assert layer.dataProvider().changeAttributeValues({fid: {layer.fieldNameIndex("name"): "direct"}}), ext
            assert layer.startEditing() and layer.changeAttributeValue(fid, layer.fieldNameIndex("name"), "again")
            assert layer.commitChanges(), (ext, layer.commitErrors())
            assert names(path) == ["EDITED a0", "again"], (ext, names(path))
            del layer
            gc.collect()
        # two layers of one shapefile: each writes where it read, after the other wrote
        path = write(os.path.join(WORK, "two.shp"), ["t0", "t1", "t2", "t3"])
        one = SkrVectorLayer(path, "one", "ogr")
        two = SkrVectorLayer(path, "two", "ogr")
        rename_and_delete(one, "t0", "t1")
        assert one.commitChanges(), one.commitErrors()
        assert two.startEditing() and two.changeAttributeValue(2, two.fieldNameIndex("name"), "by two")
        assert two.commitChanges(), two.commitErrors()
        rename_and_delete(one, "t3", "EDITED t0")
        assert one.commitChanges(), one.commitErrors()
        del one, two
        gc.collect()
        assert names(path) == ["by two", "EDITED t3"], names(path)
        # a GeoPackage another program wrote since the layer read it may hold other records
        # under the keys read (a file copied over it in place): the edits of the records read
        # wait for the layer to read it anew, then land
        path = write(os.path.join(WORK, "k.gpkg"), ["k0", "k1"])
        layer = SkrVectorLayer(path, "k", "ogr")
        layer.featureCount()
        ids = fid_of(layer, "k1"), fid_of(layer, "k0")
        ds = ogr.Open(path, 1)
        f = ogr.Feature(ds.GetLayer(0).GetLayerDefn())
        f.SetField("name", "by another")
        ds.GetLayer(0).CreateFeature(f)
        del f, ds
        rename_and_delete(layer, "k1", "k0", ids)
        assert not layer.commitChanges()
        assert "Reload the layer" in "\\n".join(layer.commitErrors()), layer.commitErrors()
        assert names(path) == ["k0", "k1", "by another"], names(path)
        assert layer.rollBack()
        layer.reload()
        rename_and_delete(layer, "k1", "k0")
        assert layer.commitChanges(), layer.commitErrors()
        assert names(path) == ["EDITED k1", "by another"], names(path)
        del layer
        gc.collect()
    """,
    "two layers of one file: what one deletes moves none of the other's edits onto other records or fields": """
        from PyQt5.QtCore import QVariant

        def table(path):
            # (k, s1, s2) of every feature, as OGR reads them (a field gone reads as None)
            source = gdal.OpenEx(path, gdal.OF_VECTOR)
            layer = source.GetLayer(0)
            names = [layer.GetLayerDefn().GetFieldDefn(i).GetName() for i in range(layer.GetLayerDefn().GetFieldCount())]
            return [tuple(str(f.GetField(n)) if n in names else None for n in ("k", "s1", "s2")) for f in layer]

        def fid_of_k(layer, k):
            f = SkrFeature()
            layer.select(layer.pendingAllAttributesList(), SkrRectangle(), False)
            while layer.nextFeature(f):
                if str(f.attributeMap()[layer.fieldNameIndex("k")]) == str(k):
                    return f.id()
            raise AssertionError(k)

        drivers = dict(DRIVERS, ods="ODS", xlsx="XLSX")
        for ext in ("csv", "geojson", "shp", "tab", "gpkg", "ods", "xlsx"):
            for deletion in ("record", "field"):
                path = os.path.join(WORK, "%s-%s.%s" % ("two", deletion, ext))
                spreadsheet = ext in ("ods", "xlsx")
                ds = ogr.GetDriverByName(drivers[ext]).CreateDataSource(path)
                lyr = ds.CreateLayer("t", None, ogr.wkbNone if spreadsheet else ogr.wkbPoint)
                for name in ("k", "s1", "s2"):
                    lyr.CreateField(ogr.FieldDefn(name, ogr.OFTInteger if name == "k" else ogr.OFTString))
                for k in range(1, 8):
                    f = ogr.Feature(lyr.GetLayerDefn())
                    f.SetField("k", k)
                    f.SetField("s1", "a%d" % k)
                    f.SetField("s2", "b%d" % k)
                    if not spreadsheet:
                        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (k, k)))
                    lyr.CreateFeature(f)
                del f, lyr, ds
                a = SkrVectorLayer(path, "a", "ogr")
                b = SkrVectorLayer(path, "b", "ogr")
                five = fid_of_k(b, 5)
                assert a.startEditing()
                if deletion == "record":
                    assert a.deleteFeature(fid_of_k(a, 2))
                else:
                    assert a.deleteAttribute(a.fieldNameIndex("s1"))
                assert a.commitChanges(), (ext, a.commitErrors())
                left = table(path)
                if not b.startEditing():
                    # the file no longer has the fields the layer read: it is not opened to be written
                    assert table(path) == left, (ext, deletion, table(path))
                    b.reload()
                    five = fid_of_k(b, 5)
                    assert b.startEditing(), (ext, deletion)
                assert b.changeAttributeValue(five, b.fieldNameIndex("s2"), "EDITED"), (ext, deletion)
                if not b.commitChanges():
                    # its ids, or its fields' places, may no longer be those it read: nothing was written
                    errors = "\\n".join(b.commitErrors())
                    assert "Reload the layer" in errors and "Nothing was written; the changes were kept." in errors, (ext, deletion, errors)
                    assert table(path) == left, (ext, deletion, table(path))
                    assert b.rollBack()
                    b.reload()
                    assert b.startEditing() and b.changeAttributeValue(fid_of_k(b, 5), b.fieldNameIndex("s2"), "EDITED")
                    assert b.commitChanges(), (ext, deletion, b.commitErrors())
                # the edit is on k = 5 and its s2, and nothing else changed
                expected = [(k, s1, "EDITED" if k == "5" else s2) for k, s1, s2 in left]
                assert table(path) == expected, (ext, deletion, table(path))
                del a, b
                gc.collect()
    """,
    "two processes adding to one file lose no commit either reports": """
        import subprocess
        child = textwrap.dedent('''
            import sys
            from skerry.core import *
            app = SkrApplication(["writer"], False)
            path, tag, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
            layer = SkrVectorLayer(path, "w", "ogr")
            committed = 0
            for r in range(rounds):
                refusal = "the layer never read the file"
                for attempt in range(500):
                    # read anew: the other may have written (or be moving the file into place,
                    # which leaves a layer opened meanwhile without a source: it is opened anew)
                    if layer.isValid():
                        layer.reload()
                    else:
                        layer = SkrVectorLayer(path, "w", "ogr")
                    if not layer.isValid() or not layer.startEditing():
                        continue
                    name = layer.fieldNameIndex("name")
                    for i in range(10):
                        f = SkrFeature()
                        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(r, i)))
                        f.setAttributeMap({name: "%s-%d-%d" % (tag, r, i)})
                        assert layer.addFeature(f, False)
                    if layer.commitChanges():
                        committed += 10
                        break
                    refusal = layer.commitErrors()
                    assert layer.rollBack()
                else:
                    sys.exit("never committed: %s" % refusal)
            print(committed)
        ''')
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for ext in ("shp", "tab", "csv", "geojson", "gpkg"):
            for run in range(2):
                path = write(os.path.join(WORK, "writers%d.%s" % (run, ext)), ["seed"])
                writers = [subprocess.Popen([sys.executable, "-X", "faulthandler", "-c", child, path, tag, "6"], env=env, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True) for tag in ("A", "B")]
                results = [w.communicate(timeout=200) for w in writers]
                assert all(w.returncode == 0 for w in writers), (ext, [r[1][-2000:] for r in results])
                reported = sum(int(out.split()[-1]) for out, _ in results)
                written = [n for n in names(path) if n != "seed"]
                assert reported == 120 and len(written) == reported and len(set(written)) == reported, (ext, run, reported, len(written), len(set(written)))
    """,
    "a direct write of the provider to files another replaced is refused": """
        path = write(os.path.join(WORK, "d.shp"), ["d0", "d1"])
        layer = SkrVectorLayer(path, "d", "ogr")
        provider = layer.dataProvider()
        name = provider.fieldNameIndex("name")
        assert provider.changeAttributeValues({0: {name: "first"}})
        write(os.path.join(WORK, "d.shp"), ["n0", "n1", "n2"])
        assert not provider.changeAttributeValues({0: {name: "second"}})
        assert "no longer holds the records the layer read" in "\\n".join(provider.errors())
        assert names(path) == ["n0", "n1", "n2"], names(path)
        # an addition names no record read: it lands on the files as they are now, read anew
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(9, 9)))
        f.setAttributeMap({name: "added"})
        assert provider.addFeatures([f])[0], provider.errors()
        assert names(path) == ["n0", "n1", "n2", "added"], names(path)
        # and the records read before stay refused
        assert not provider.changeAttributeValues({1: {name: "third"}})
        assert names(path) == ["n0", "n1", "n2", "added"], names(path)
    """,
    "a write to a data set no longer open, or no longer the one read, fails with a message": """
        def added():
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(9, 9)))
            f.setAttributeMap({0: "added"})
            return [f]
        # overwritten in place by bytes that are no data set; by another GeoPackage of other fields
        garbage = write(os.path.join(WORK, "garbage.gpkg"), ["g0", "g1", "g2"])
        other = write(os.path.join(WORK, "other.gpkg"), ["o0", "o1", "o2"])
        fields = os.path.join(WORK, "fields.gpkg")
        ds = ogr.GetDriverByName("GPKG").CreateDataSource(fields)
        lyr = ds.CreateLayer("p", None, ogr.wkbPoint)
        lyr.CreateField(ogr.FieldDefn("other", ogr.OFTInteger))
        del lyr, ds
        for path, replacement, said in ((garbage, b"no data set" * 500, "could not be opened"),
                                        (other, open(fields, "rb").read(), "no longer has the fields")):
            layer = SkrVectorLayer(path, "l", "ogr")
            assert layer.isValid() and layer.featureCount() == 3
            with open(path, "r+b") as out:
                out.write(replacement)
                out.truncate()
            def content():
                # what the file holds: its bytes where it is no data set, what GDAL reads where it is one
                if replacement.startswith(b"no data set"):
                    return state(WORK)[os.path.basename(path)]
                source = gdal.OpenEx(path, gdal.OF_VECTOR)
                lyr = source.GetLayer(0)
                return ([lyr.GetLayerDefn().GetFieldDefn(i).GetName() for i in range(lyr.GetLayerDefn().GetFieldCount())],
                        [f.GetField(0) for f in lyr])
            written = content()
            provider = layer.dataProvider()
            for call in (lambda: provider.addFeatures(added())[0], lambda: provider.changeAttributeValues({1: {0: "x"}}),
                         lambda: provider.deleteFeatures([1]), lambda: provider.createSpatialIndex(),
                         lambda: provider.addAttributes([SkrField("n", QVariant.Int, "Integer")])):
                assert not call()
                assert said in "\\n".join(provider.errors()), provider.errors()
            assert content() == written
            del layer, provider
            gc.collect()
        # the twin: a GeoPackage another program wrote in place keeps its records' keys, and is written
        twin = write(os.path.join(WORK, "twin.gpkg"), ["t0", "t1"])
        layer = SkrVectorLayer(twin, "l", "ogr")
        ds = ogr.Open(twin, 1)
        f = ogr.Feature(ds.GetLayer(0).GetLayerDefn())
        f.SetField("name", "theirs")
        ds.GetLayer(0).CreateFeature(f)
        del f, ds
        assert layer.dataProvider().addFeatures(added())[0], layer.dataProvider().errors()
        assert names(twin) == ["t0", "t1", "theirs", "added"], names(twin)
    """,
    "a layer whose reading failed under another program's lock reads and writes again once it is gone": """
        path = write(os.path.join(WORK, "locked.gpkg"), ["l0", "l1", "l2"])
        layer = SkrVectorLayer(path, "l", "ogr")
        assert layer.featureCount() == 3
        holder = subprocess.Popen([sys.executable, "-c", "import sqlite3, sys\\n"
                                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\\n"
                                   "c.execute('BEGIN EXCLUSIVE')\\n"
                                   "print('locked', flush=True)\\n"
                                   "sys.stdin.readline()\\n", path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            assert holder.stdout.readline().strip() == "locked"
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(9, 9)))
            f.setAttributeMap({0: "added"})
            # refused with the reason, not a crash
            assert not layer.dataProvider().addFeatures([f])[0]
            assert "locked" in "\\n".join(layer.dataProvider().errors()), layer.dataProvider().errors()
        finally:
            holder.stdin.write("\\n")
            holder.stdin.flush()
            holder.wait()
        # the lock gone, the layer reads its features again, and writes
        layer.select([0])
        read = []
        g = SkrFeature()
        while layer.nextFeature(g):
            read.append(g.attributeMap()[0])
        assert read == ["l0", "l1", "l2"], read
        assert layer.dataProvider().addFeatures([f])[0], layer.dataProvider().errors()
        assert names(path) == ["l0", "l1", "l2", "added"], names(path)
    """,
    "an export over the data a layer of the program reads is refused": """
        source = points((1, 1), (2, 2), name="source")
        for ext in ("shp", "gpkg", "tab"):
            path = write(os.path.join(WORK, "held." + ext), ["h0", "h1"])
            held = SkrVectorLayer(path, "held", "ogr")
            REGISTRY.addMapLayers([held])
            assert held.startEditing() and held.changeAttributeValue(fid_of(held, "h0"), held.fieldNameIndex("name"), "pending")
            before = state(WORK)
            assert SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, DRIVERS[ext]) == SkrVectorFileWriter.ErrCreateDataSource, ext
            # an import too, naming the layer
            error, message = SkrVectorLayerImport.importLayer(source, path + ("|layername=p" if ext == "gpkg" else ""), "ogr", None, False, False, {"overwrite": True})
            assert error != 0 and '"held"' in message, (ext, message)
            # the writer fed feature by feature leaves the file as it was too
            writer = SkrVectorFileWriter(path, "UTF-8", source.pendingFields(), Skerry.WKBPoint, None, DRIVERS[ext])
            f = SkrFeature()
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(3, 3)))
            f.setAttributeMap({0: 3, 1: "v3"})
            writer.addFeature(f)
            del writer
            gc.collect()
            assert state(WORK) == before, ext
            # the layer's edits land where it read them
            assert held.commitChanges(), held.commitErrors()
            assert names(path) == ["pending", "h1"], (ext, names(path))
            REGISTRY.removeMapLayers([held.id()])
            del held
            gc.collect()
            # the twins: over a file no layer holds, and to a new file
            assert SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, DRIVERS[ext]) == 0, ext
            assert SkrVectorFileWriter.writeAsVectorFormat(source, os.path.join(WORK, "new." + ext), "UTF-8", None, DRIVERS[ext]) == 0, ext
            for written in (path, os.path.join(WORK, "new." + ext)):
                ds = gdal.OpenEx(written, gdal.OF_VECTOR)
                assert sorted(f.GetField("b") for f in ds.GetLayer(0)) == ["v1", "v2"], (ext, written)
    """,
    "a layer goes into a database file beside the layers of it the program reads": """
        def names_of(path, table, field):
            ds = gdal.OpenEx(path, gdal.OF_VECTOR)
            return sorted(str(f.GetField(field)) for f in ds.GetLayerByName(table))

        def tables_of(path):
            ds = gdal.OpenEx(path, gdal.OF_VECTOR)
            return sorted(ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount()))

        source = points((1, 1), (2, 2), name="source")
        for ext, driver in (("gpkg", "GPKG"), ("sqlite", "SQLite")):
            path = write(os.path.join(WORK, "beside." + ext), ["h0", "h1"], driver)
            held = SkrVectorLayer(path + "|layername=p", "held", "ogr")
            REGISTRY.addMapLayers([held])
            assert held.isValid() and held.featureCount() == 2, ext
            # a new layer, and one over it (no layer reads it): each goes in beside p
            for options in ({}, {"overwrite": True}):
                result = SkrVectorLayerImport.importLayer(source, path + "|layername=new", "ogr", None, False, False, options)
                assert result == (0, ""), (ext, options, result)
            assert tables_of(path) == ["new", "p"] and names_of(path, "new", "b") == ["v1", "v2"], ext
            # what would replace p (named in another case), or the file as a whole, is
            # refused and leaves the file as it was
            before = state(WORK)
            for target in (path + "|layername=P", path):
                error, message = SkrVectorLayerImport.importLayer(source, target, "ogr", None, False, False, {"overwrite": True})
                assert error != 0 and '"held"' in message, (ext, target, message)
            assert state(WORK) == before, ext
            # a reading of the layer in the middle of its table goes on where it was after
            # an import into the file (which commits once the reading let go of the table)
            f = SkrFeature()
            held.select([held.fieldNameIndex("name")], SkrRectangle(), False)
            assert held.nextFeature(f) and f.attributeMap()[held.fieldNameIndex("name")] == "h0", ext
            assert SkrVectorLayerImport.importLayer(source, path + "|layername=read", "ogr", None) == (0, ""), ext
            rest = []
            while held.nextFeature(f):
                rest.append(f.attributeMap()[held.fieldNameIndex("name")])
            assert rest == ["h1"], (ext, rest)
            # edited, the layer keeps its records: a layer added meanwhile, its edit lands
            assert held.startEditing() and held.changeAttributeValue(fid_of(held, "h0"), held.fieldNameIndex("name"), "pending")
            assert SkrVectorLayerImport.importLayer(source, path + "|layername=other", "ogr", None) == (0, ""), ext
            assert held.commitChanges(), (ext, held.commitErrors())
            assert tables_of(path) == ["new", "other", "p", "read"] and names_of(path, "p", "name") == ["h1", "pending"], (ext, names_of(path, "p", "name"))
            REGISTRY.removeMapLayers([held.id()])
            del held
            gc.collect()
    """,
    "an import into a database file stopped part way leaves it as it was": """
        # a child writes a layer of many points into the file with a small page cache and is
        # killed once the transaction wrote into the file (SQLite's journal beside it holds
        # what was there): the file reads as it was, SQLite putting it back as it is opened
        import subprocess, textwrap
        path = write(os.path.join(WORK, "stopped.gpkg"), ["s0", "s1"])
        before = state(WORK)
        child = textwrap.dedent(\'\'\'
            import os, signal, sys, threading, time
            from skerry.core import *
            app = SkrApplication(["child"], False)
            path = sys.argv[1]
            big = SkrVectorLayer("Point?field=a:integer&field=b:string", "big", "memory")
            features = []
            for i in range(100000):
                f = SkrFeature()
                f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i)))
                f.setAttributeMap({0: i, 1: "b%d" % i})
                features.append(f)
            assert big.dataProvider().addFeatures(features)[0]
            size = os.path.getsize(path)
            def stop():
                while os.path.getsize(path) <= size:
                    time.sleep(0.0005)
                os.kill(os.getpid(), signal.SIGKILL)
            threading.Thread(target=stop, daemon=True).start()
            SkrVectorLayerImport.importLayer(big, path + "|layername=big", "ogr", None)
            sys.exit(3)
        \'\'\')
        environment = dict(os.environ, OGR_SQLITE_CACHE="1")
        done = subprocess.run([sys.executable, "-c", child, path], capture_output=True, text=True, timeout=200, env=environment)
        assert done.returncode == -signal.SIGKILL, (done.returncode, done.stderr[-2000:])
        assert os.path.exists(path + "-journal") and state(WORK)["stopped.gpkg"] != before["stopped.gpkg"]
        layer = SkrVectorLayer(path + "|layername=p", "p", "ogr")
        assert layer.isValid() and layer.featureCount() == 2
        assert state(WORK) == before, sorted(state(WORK))
        ds = gdal.OpenEx(path, gdal.OF_VECTOR)
        assert ds.GetLayerCount() == 1 and ds.GetLayer(0).GetName() == "p"
        del ds, layer
        assert names(path) == ["s0", "s1"]
    """,
    "an export replaces the links a folder holds under its names, never what they lead to": """
        source = SkrVectorLayer("Point?crs=EPSG:4326&field=a:integer&field=b:string", "source", "memory")
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(5, 6)))
        f.setAttributeMap({0: 1, 1: "exported"})
        assert source.dataProvider().addFeatures([f])[0]
        elsewhere = os.path.join(WORK, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "folder"))
        for name in ("roads.prj", "roads.cpg", "roads.dbf", "roads.shx", "main.shp", "roads.dat", "roads.map", "roads.id", "roads.xsd", "roads.gfs"):
            with open(os.path.join(elsewhere, name), "w") as out:
                out.write("kept " + name)
        cases = [
            ("ESRI Shapefile", "roads.shp", {"roads.prj": "roads.prj", "roads.cpg": "roads.cpg", "roads.dbf": "roads.dbf", "roads.shx": "roads.shx"}),
            ("ESRI Shapefile", "roads.shp", {"roads.shp": "main.shp", "roads.dbf": "folder"}),
            ("MapInfo File", "roads.tab", {"roads.dat": "roads.dat", "roads.map": "roads.map", "roads.id": "roads.id"}),
            ("GML", "roads.gml", {"roads.xsd": "roads.xsd", "roads.gfs": "roads.gfs"}),
            ("ESRI Shapefile", "roads.shp", {}),
        ]
        for i, (driver, name, links) in enumerate(cases):
            folder = os.path.join(WORK, "b%d" % i)
            os.makedirs(folder)
            write(os.path.join(folder, "roads.geojson"), ["beside"])
            # an earlier data set of that name: links to files elsewhere, or (the twin) files of its own
            write(os.path.join(folder, name), ["earlier0", "earlier1"], driver)
            for link, target in links.items():
                os.remove(os.path.join(folder, link)) if os.path.exists(os.path.join(folder, link)) else None
                os.symlink(os.path.join(elsewhere, target), os.path.join(folder, link))
            before = state(elsewhere)
            beside = state(folder)["roads.geojson"]
            assert SkrVectorFileWriter.writeAsVectorFormat(source, os.path.join(folder, name), "UTF-8", None, driver) == 0, (driver, links)
            assert state(elsewhere) == before, (driver, links)
            assert os.path.isdir(os.path.join(elsewhere, "folder"))
            shown = kinds(folder)
            assert all(kind == "file" for kind in shown.values()), (driver, shown)
            assert state(folder)["roads.geojson"] == beside
            ds = gdal.OpenEx(os.path.join(folder, name), gdal.OF_VECTOR)
            assert [(f.GetField("b"), f.GetGeometryRef().ExportToWkt()) for f in ds.GetLayer(0)] == [("exported", "POINT (5 6)")], (driver, links)
            del ds
        # the main file's name a link to a folder: nothing is written, the folder stays as it was
        folder = os.path.join(WORK, "c")
        os.makedirs(folder)
        os.symlink(os.path.join(elsewhere, "folder"), os.path.join(folder, "roads.shp"))
        before = state(elsewhere)
        assert SkrVectorFileWriter.writeAsVectorFormat(source, os.path.join(folder, "roads.shp"), "UTF-8", None, "ESRI Shapefile") != 0
        assert state(elsewhere) == before and os.listdir(os.path.join(elsewhere, "folder")) == []
        assert kinds(folder) == {"roads.shp": "link " + os.path.join(elsewhere, "folder")}
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_row_held_files(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
