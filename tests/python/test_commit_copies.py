"""A commit of a file without transactions: what a read left on the layer shapes nothing it writes,
and a commit the program did not finish is put back when the file is next opened.

Every row reads the files back through GDAL, in a child interpreter of its own.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import hashlib, resource, shutil, signal, subprocess, tempfile, textwrap
from osgeo import gdal, ogr

signal.alarm(240)
gdal.UseExceptions()
app = SkrApplication(["commits"], False)
WORK = tempfile.mkdtemp()


def rows(path):
    # (name, geometry as WKT) of every feature, as OGR reads them
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    result = []
    for f in layer:
        g = f.GetGeometryRef()
        result.append((f.GetField("name"), g.ExportToWkt() if g is not None else None))
    return result


def read_attributes_only(layer):
    # the read of the issue: one field, no rectangle, no geometries, read through
    layer.select([layer.fieldNameIndex("name")], SkrRectangle(), False)
    f = SkrFeature()
    while layer.nextFeature(f):
        pass
"""

ROWS = {
    "a commit after an attributes-only read keeps every geometry": """
        csv = os.path.join(WORK, "p.csv")
        with open(csv, "w") as f:
            f.write('WKT,name\\n"POINT (1 2)",a\\n"POINT (3 4)",b\\n')
        geojson = os.path.join(WORK, "p.geojson")
        gdal.VectorTranslate(geojson, csv, format="GeoJSON")
        for path in (csv, geojson):
            before = rows(path)
            assert before == [("a", "POINT (1 2)"), ("b", "POINT (3 4)")], before
            l = SkrVectorLayer(path, "p", "ogr")
            assert l.isValid()
            read_attributes_only(l)
            first = 1 if path.endswith(".csv") else 0
            assert l.startEditing()
            assert l.changeAttributeValue(first, l.fieldNameIndex("name"), "x")
            assert l.commitChanges(), l.commitErrors()
            assert rows(path) == [("x", "POINT (1 2)"), ("b", "POINT (3 4)")], (path, rows(path))
            # and as the layer lets go of the file
            del l
            gc.collect()
            assert rows(path) == [("x", "POINT (1 2)"), ("b", "POINT (3 4)")], (path, rows(path))
    """,
    "a CSV file's WKT column follows its geometry, named WKT or typed WKT by its .csvt": """
        from PyQt5.QtCore import QVariant

        def csv_rows(path):
            source = ogr.Open(path)
            layer = source.GetLayer(0)
            result = [(f.GetField("WKT"), f.GetGeometryRef().ExportToWkt() if f.GetGeometryRef() else None,
                       str(f.GetField("name"))) for f in layer]
            names = [layer.GetLayerDefn().GetFieldDefn(i).GetName() for i in range(layer.GetLayerDefn().GetFieldCount())]
            return result, names
        for csvt in (None, "WKT,Integer,String"):
            folder = tempfile.mkdtemp(dir=WORK)
            path = os.path.join(folder, "w.csv")
            with open(path, "w") as f:
                f.write('WKT,id,name\\n"POINT (1 2)",1,a\\n"POINT (3 4)",2,b\\n')
            if csvt:
                with open(os.path.join(folder, "w.csvt"), "w") as f:
                    f.write(csvt + "\\n")
            l = SkrVectorLayer(path, "w", "ogr")
            assert l.isValid()
            # the geometry moved: the driver writes the column from it
            assert l.startEditing()
            assert l.changeGeometry(1, SkrGeometry.fromPoint(SkrPoint(9, 9)))
            assert l.commitChanges(), (csvt, l.commitErrors())
            assert csv_rows(path)[0] == [("POINT (9 9)", "POINT (9 9)", "a"), ("POINT (3 4)", "POINT (3 4)", "b")], (csvt, csv_rows(path))
            # an attribute, then a field
            assert l.startEditing()
            assert l.changeAttributeValue(2, l.fieldNameIndex("name"), "x")
            assert l.commitChanges(), (csvt, l.commitErrors())
            assert l.startEditing()
            assert l.addAttribute(SkrField("extra", QVariant.String, "String"))
            assert l.commitChanges(), (csvt, l.commitErrors())
            result, names = csv_rows(path)
            assert result == [("POINT (9 9)", "POINT (9 9)", "a"), ("POINT (3 4)", "POINT (3 4)", "x")], (csvt, result)
            assert names == ["WKT", "id", "name", "extra"], (csvt, names)
            del l
            gc.collect()
    """,
    "a CSV file's column its .csvt types WKT under another name keeps its name and type, and follows its geometry": """
        import csv as csvmodule, io
        from PyQt5.QtCore import QVariant

        def file_text(path):
            # the header, the records and the .csvt's types, as the files hold them
            with open(path, newline="", encoding="utf-8") as f:
                text = f.read()
            delimiter = ";" if ";" in text.splitlines()[0] else ","
            records = list(csvmodule.reader(io.StringIO(text, newline=""), delimiter=delimiter))
            with open(path[:-4] + ".csvt") as f:
                types = [t.strip().strip('"') for t in f.read().strip().split(",")]
            return records[0], records[1:], types

        def read_back(path, column):
            # (the column's text, the geometry, the other values) of every feature, as OGR reads them
            source = ogr.Open(path)
            layer = source.GetLayer(0)
            defn = layer.GetLayerDefn()
            names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
            result = {}
            for f in layer:
                g = f.GetGeometryRef()
                result[f.GetFID()] = (f.GetField(column), g.ExportToWkt() if g else None,
                                      {n: f.GetField(n) for n in names if n != column})
            return names, defn.GetGeomFieldCount(), result

        # (file, its .csvt, the column, a geometry edited into feature 2, the layer's kind)
        cases = [
            ('id,geom,name\\n1,"POINT (1 2)",a\\n2,"POINT (3 4)",b\\n3,"POINT (5 6)",c\\n',
             '"Integer","WKT","String"', "geom", "POINT (7 8)", Skerry.WKBPoint),
            # another separator, the column last under a name the header quotes, a record without geometry
            ('id;name;"the;shape"\\n1;a;"LINESTRING (0 0,1 1)"\\n2;b;"LINESTRING (2 2,3 3)"\\n3;c;\\n',
             'Integer,String,WKT', "the;shape", "LINESTRING (5 5,6 6)", Skerry.WKBLineString),
        ]
        for text, types, column, moved, kind in cases:
            folder = tempfile.mkdtemp(dir=WORK)
            path = os.path.join(folder, "g.csv")
            with open(path, "w", newline="") as f:
                f.write(text)
            with open(os.path.join(folder, "g.csvt"), "w") as f:
                f.write(types + "\\n")
            header, records, typed = file_text(path)
            names, geometries, before = read_back(path, column)
            assert geometries == 1 and before[1][0] == before[1][1], (column, before)
            # the layer reads its geometries from the column
            l = SkrVectorLayer(path, "x", "ogr")
            assert l.isValid(), column
            assert l.wkbType() == kind, (column, l.wkbType())
            f = SkrFeature()
            assert l.featureAtId(1, f, True, True), column
            assert ogr.CreateGeometryFromWkt(f.geometry().exportToWkt()).ExportToWkt() == before[1][1], (column, f.geometry().exportToWkt())
            # an attribute of one feature and the geometry of another
            assert l.startEditing()
            assert l.changeAttributeValue(1, l.fieldNameIndex("name"), "edited")
            assert l.changeGeometry(2, SkrGeometry.fromWkt(moved))
            assert l.commitChanges(), (column, l.commitErrors())
            expected = dict(before)
            expected[1] = (before[1][0], before[1][1], dict(before[1][2], name="edited"))
            expected[2] = (moved, moved, before[2][2])
            assert read_back(path, column) == (names, 1, expected), (column, read_back(path, column))
            after_header, after_records, after_types = file_text(path)
            assert after_header == header and after_types == typed, (column, after_header, after_types)
            place = header.index(column)
            for old, new, fid in zip(records, after_records, (1, 2, 3)):
                assert new[place] == expected[fid][0] or (new[place] == "" and expected[fid][0] is None), (column, new)
                assert [v for i, v in enumerate(new) if i != place] == [
                    "edited" if header[i] == "name" and fid == 1 else v for i, v in enumerate(old) if i != place], (column, old, new)
            # a field added: the column keeps its place, name and type
            assert l.startEditing() and l.addAttribute(SkrField("extra", QVariant.String, "String"))
            assert l.commitChanges(), (column, l.commitErrors())
            names_now, _, held = read_back(path, column)
            assert names_now == names + ["extra"] and {k: (v[0], v[1]) for k, v in held.items()} == {k: (v[0], v[1]) for k, v in expected.items()}, (column, held)
            assert file_text(path)[0] == header + ["extra"] and file_text(path)[2] == typed + ["String"], (column, file_text(path))
            del l
            gc.collect()
            assert not [n for n in os.listdir(folder) if n.startswith(".")], os.listdir(folder)
    """,
    "a CSV file's column of a geometry's text lands with the geometry, or is refused with a message": """
        logged = []
        SkrMessageLog.instance().messageReceived.connect(lambda message, tag, level: logged.append(message))

        def read_back(path, column):
            # (the column's text, the geometry) of every record, as OGR reads them
            source = ogr.Open(path)
            return [(f.GetField(column), f.GetGeometryRef().ExportToWkt() if f.GetGeometryRef() else None)
                    for f in source.GetLayer(0)]

        # (header, its .csvt or None, the column)
        files = [("WKT,id,name", None, "WKT"), ("id,geom,name", '"Integer","WKT","String"', "geom")]
        # (what the edit gives: the column's text, a geometry; what the commit says: the file's
        # first record after it, or a refusal as the value is given or at the commit)
        edits = [
            ("POINT (9 9)", None, ("POINT (9 9)", "POINT (9 9)")),
            ("LINESTRING (0 0,1 1)", None, ("LINESTRING (0 0,1 1)", "LINESTRING (0 0,1 1)")),
            ("POINT (7 8)", "POINT (7 8)", ("POINT (7 8)", "POINT (7 8)")),
            ("any text", None, ("refused", "not the text of a geometry")),
            ("POINT (9.50 9)", None, ("refused", "POINT (9.5 9.0)")),
            (None, None, ("not committed", "emptied by removing the geometry")),
            ("POINT (9 9)", "POINT (7 8)", ("not committed", "POINT (7 8)")),
        ]
        for header, types, column in files:
            for text, geometry, outcome in edits:
                case = (column, text, geometry)
                folder = tempfile.mkdtemp(dir=WORK)
                path = os.path.join(folder, "t.csv")
                record = {"WKT": '"POINT (1 2)"', "id": "1", "name": "a", "geom": '"POINT (1 2)"'}
                with open(path, "w") as f:
                    f.write(header + "\\n" + ",".join(record[n] for n in header.split(",")) + "\\n")
                if types:
                    with open(os.path.join(folder, "t.csvt"), "w") as f:
                        f.write(types + "\\n")
                before = read_back(path, column)
                assert before == [("POINT (1 2)", "POINT (1 2)")], (case, before)
                l = SkrVectorLayer(path, "t", "ogr")
                assert l.isValid() and l.startEditing(), case
                del logged[:]
                accepted = l.changeAttributeValue(1, l.fieldNameIndex(column), text)
                if geometry:
                    assert l.changeGeometry(1, SkrGeometry.fromWkt(geometry)), case
                if outcome[0] == "refused":
                    assert not accepted, case
                    assert any(outcome[1] in m for m in logged), (case, logged)
                elif outcome[0] == "not committed":
                    assert accepted, case
                    assert not l.commitChanges(), case
                    assert any(outcome[1] in m for m in l.commitErrors()), (case, l.commitErrors())
                    assert l.rollBack(), case
                else:
                    assert accepted, case
                    assert l.commitChanges(), (case, l.commitErrors())
                # the file holds the text with its geometry, or what it held
                expected = [outcome] if outcome[0].startswith(("POINT", "LINESTRING")) else before
                assert read_back(path, column) == expected, (case, read_back(path, column))
                f = SkrFeature()
                l.reload()
                assert l.featureAtId(1, f, True, True), case
                assert ogr.CreateGeometryFromWkt(f.geometry().exportToWkt()).ExportToWkt() == expected[0][1], (case, f.geometry().exportToWkt())
                del l
                gc.collect()
    """,
    "a commit of a filtered spreadsheet keeps the rows the filter hides": """
        for ext, driver in (("ods", "ODS"), ("xlsx", "XLSX")):
            path = os.path.join(WORK, "p." + ext)
            ds = ogr.GetDriverByName(driver).CreateDataSource(path)
            lyr = ds.CreateLayer("p", geom_type=ogr.wkbNone)
            lyr.CreateField(ogr.FieldDefn("name", ogr.OFTString))
            lyr.CreateField(ogr.FieldDefn("v", ogr.OFTInteger))  # a number: the first row reads as the header
            for i, name in enumerate(("a", "b", "c")):
                f = ogr.Feature(lyr.GetLayerDefn())
                f.SetField("name", name)
                f.SetField("v", i)
                lyr.CreateFeature(f)
            del f, lyr, ds
            l = SkrVectorLayer(path, "p", "ogr")
            assert l.setSubsetString("name <> 'a'")
            assert l.featureCount() == 2, (driver, l.featureCount())
            read_attributes_only(l)
            source = ogr.Open(path)
            b = [f.GetFID() for f in source.GetLayer(0) if f.GetField("name") == "b"][0]
            del source
            assert l.startEditing() and l.changeAttributeValue(b, l.fieldNameIndex("name"), "x")
            assert l.commitChanges(), l.commitErrors()
            del l
            gc.collect()
            assert [name for name, _ in rows(path)] == ["a", "x", "c"], (driver, rows(path))
    """,
    "a commit that writes a GeoJSON file anew keeps every feature it did not change as the file held it, or writes nothing": """
        import json

        def collection(first, second, extra=""):
            # two features: the first holds what the case is about, the second is the one edited
            return ('{"type": "FeatureCollection"%s, "features": [\\n'
                    '{"type": "Feature", %s},\\n'
                    '{"type": "Feature", %s}\\n]}\\n') % (extra, first, second)

        def named(path):
            # { name: feature id } as OGR reads them
            source = ogr.Open(path)
            return {f.GetField("name"): f.GetFID() for f in source.GetLayer(0)}

        def feature(properties, geometry='{"type": "Point", "coordinates": [1, 2]}', more=""):
            return '%s"properties": {%s}, "geometry": %s' % (more, properties, geometry)

        plain = feature('"name": "second"', '{"type": "Point", "coordinates": [3, 4]}')
        # (case, file, what the refusal names: None where the commit lands)
        cases = [
            ("a whole number beyond 64 bits", collection(feature('"big": 12345678901234567890, "name": "first"'), plain),
             ['feature 0', '12345678901234567890', '"big"', '9223372036854775807']),
            ("a text holding a NUL", collection(feature(r'"s": "a\\u0000b", "name": "first"'), plain), ['feature 0', r'"a\\u0000b"', '"s"']),
            ("a number beyond a double", collection(feature('"r": 1e400, "name": "first"'), plain), ['feature 0', '1e400', '"r"']),
            ("a time finer than a millisecond", collection(feature('"t": "2020-01-02T03:04:05.123456Z", "name": "first"'),
                                                           feature('"t": "2021-01-02T03:04:05Z", "name": "second"')),
             ['feature 0', '2020-01-02T03:04:05.123456Z', '"t"']),
            ("a number among texts", collection(feature('"m": 5, "name": "first"'), feature('"m": "x", "name": "second"')),
             ['feature 0', '5', '"m"']),
            ("a boolean among numbers", collection(feature('"b": true, "name": "first"'), feature('"b": 2, "name": "second"')),
             ['feature 0', 'true', '"b"']),
            # the twins: what the driver writes back as the file holds it
            ("64 bits, 17 digits, texts with escapes", collection(
                feature(r'"i": 9223372036854775807, "r": 0.12345678901234568, "s": "\\u00e9\\ud83d\\ude00 \\/ \\" \\\\", "name": "first"'),
                feature('"i": -1, "r": 2.5, "s": "", "name": "second"')), None),
            ("lists, objects, booleans, nulls", collection(
                feature('"l": [1, 2], "o": {"a": [1, "x"], "b": null}, "b": true, "n": null, "name": "first"'),
                feature('"l": [3], "o": {"c": 1.5e300}, "b": false, "name": "second"')), None),
            ("dates and times", collection(feature('"d": "2020-01-02", "t": "2020-01-02T03:04:05.123Z", "name": "first"'),
                                           feature('"d": "2021-03-04", "t": "2021-01-02T03:04:05+01:00", "name": "second"')), None),
            ("ids out of order, members of its own", collection(
                feature('"name": "first"', '{"type": "Point", "coordinates": [1.1234567890123457, 2]}', '"id": 7, "mine": {"x": 1}, '),
                feature('"name": "second"', '{"type": "Point", "coordinates": [3, 4]}', '"id": 3, '), ', "own": [1, 2]'), None),
            ("ids of text", collection(feature('"name": "first"', more='"id": "a-1", '),
                                       feature('"name": "second"', '{"type": "Point", "coordinates": [3, 4]}', '"id": "b-2", ')), None),
        ]
        for case, text, refusal in cases:
            path = os.path.join(WORK, "rewritten.geojson")
            with open(path, "w") as f:
                f.write(text)
            with open(path, "rb") as f:
                before = f.read()
            layer = SkrVectorLayer(path, "r", "ogr")
            assert layer.isValid(), case
            second = named(path)["second"]
            assert layer.startEditing() and layer.changeAttributeValue(second, layer.fieldNameIndex("name"), "edited"), case
            landed = layer.commitChanges()
            errors = "\\n".join(layer.commitErrors())
            del layer
            gc.collect()
            with open(path, "rb") as f:
                after = f.read()
            if refusal:
                # refused before anything landed: the file as it was, the refusal naming feature, property and value
                assert not landed, case
                assert after == before, case
                assert all(part in errors for part in refusal), (case, errors)
                continue
            assert landed, (case, errors)
            # the feature not edited holds what it held (JSON's values, read by Python's own reading)
            was, now = json.loads(before), json.loads(after)
            assert now["features"][0]["properties"] == was["features"][0]["properties"] or \\
                [f["properties"] for f in now["features"] if f["properties"]["name"] == "first"] == [was["features"][0]["properties"]], (case, after)
            assert sorted(named(path)) == ["edited", "first"], case
        # the feature holding what the driver cannot keep is the one the commit deletes: nothing of it is written back
        path = os.path.join(WORK, "rewritten.geojson")
        with open(path, "w") as f:
            f.write(collection(feature('"big": 12345678901234567890, "name": "first"'), feature('"big": 1, "name": "second"')))
        layer = SkrVectorLayer(path, "r", "ogr")
        assert layer.startEditing() and layer.deleteFeature(named(path)["first"])
        assert layer.commitChanges(), layer.commitErrors()
        assert list(named(path)) == ["second"]
        del layer
        gc.collect()
    """,
    "a commit that writes a CSV file anew keeps every record it did not change as the file held it, or writes nothing": """
        import csv, io

        def named(path):
            source = ogr.Open(path)
            return {f.GetField("name"): f.GetFID() for f in source.GetLayer(0)}

        def typed(path):
            # every record as OGR reads it, by name
            source = ogr.Open(path)
            layer = source.GetLayer(0)
            return {f.GetField("name"): f.items() for f in layer}

        # (case, file, its .csvt or None, what the refusal names: None where the commit lands)
        cases = [
            ("a text in a column of whole numbers", 'name,n\\nfirst,abc\\nsecond,2\\n', "String,Integer", ['feature 1', '"abc"', '"n"']),
            ("a decimal number in a column of whole numbers", 'name,n\\nfirst,12.5\\nsecond,2\\n', "String,Integer", ['feature 1', '"12.5"', '"n"', '12']),
            ("values past the columns", 'name,n\\nfirst,1,more\\nsecond,2\\n', None, ['feature 1', 'past its columns']),
            # the twins: what the driver writes back as the same values
            ("numbers written otherwise, dates", 'name,n,r,d\\nfirst,007, 5,2020-01-02\\nsecond,2,2.5,2021-03-04\\n', "String,Integer,Real,Date", None),
            ("quoted texts", 'name,t\\nfirst,"a, ""b""\\nc"\\nsecond,x\\n', None, None),
            ("semicolons, a byte order mark, carriage returns, a blank line", '\\ufeffname;t\\r\\nfirst;a b\\r\\n\\r\\nsecond;x\\r\\n', None, None),
        ]
        for case, text, types, refusal in cases:
            folder = tempfile.mkdtemp(dir=WORK)
            path = os.path.join(folder, "rewritten.csv")
            with open(path, "w", newline="", encoding="utf-8") as f:
                f.write(text)
            if types:
                with open(os.path.join(folder, "rewritten.csvt"), "w") as f:
                    f.write(types + "\\n")
            with open(path, "rb") as f:
                before = f.read()
            records = typed(path)
            layer = SkrVectorLayer(path, "r", "ogr")
            assert layer.isValid(), case
            assert layer.startEditing() and layer.changeAttributeValue(named(path)["second"], layer.fieldNameIndex("name"), "edited"), case
            landed = layer.commitChanges()
            errors = "\\n".join(layer.commitErrors())
            del layer
            gc.collect()
            with open(path, "rb") as f:
                after = f.read()
            if refusal:
                assert not landed, case
                assert after == before, case
                assert all(part in errors for part in refusal), (case, errors)
                continue
            assert landed, (case, errors)
            # the record not edited holds the same values, and its texts are the file's
            assert typed(path)["first"] == records["first"], (case, typed(path))
            if not types:
                rows = list(csv.reader(io.StringIO(after.decode("utf-8-sig"), newline=""), delimiter=";" if ";" in text else ","))
                was = list(csv.reader(io.StringIO(before.decode("utf-8-sig"), newline=""), delimiter=";" if ";" in text else ","))
                assert [r for r in rows if r and r[0] == "first"] == [r for r in was if r and r[0] == "first"], (case, after)
    """,
    "a commit the program did not finish is put back as the file is next opened": """
        path = os.path.join(WORK, "ne.shp")
        for ext in ("shp", "shx", "dbf", "prj", "cpg"):
            source = os.path.join(DATA, "naturalearth_lowres." + ext)
            if os.path.exists(source):
                shutil.copy(source, path[:-4] + "." + ext)
        before = state(WORK)
        # a program that commits, and that the system stops in the middle of its writes: a
        # file may not grow past the size of the .shp, and going past it ends the program at once
        script = textwrap.dedent('''
            import os, resource, signal, sys
            from skerry.core import *
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # Python ignores it
            app = SkrApplication(["killed"], False)
            layer = SkrVectorLayer(sys.argv[1], "ne", "ogr")
            layer.select(layer.pendingAllAttributesList(), SkrRectangle(), True, False)
            copies = []
            f = SkrFeature()
            while layer.nextFeature(f):
                g = SkrFeature()
                g.setGeometry(SkrGeometry(f.geometry()))
                g.setAttributeMap(f.attributeMap())
                copies.append(g)
            assert layer.startEditing()
            assert layer.changeAttributeValue(0, layer.fieldNameIndex("name"), "changed")
            for g in copies:
                assert layer.addFeature(g, False)
            resource.setrlimit(resource.RLIMIT_FSIZE, (os.path.getsize(sys.argv[1]) + 1000, resource.RLIM_INFINITY))
            layer.commitChanges()
            print("the commit ended")
        ''')
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        result = subprocess.run([sys.executable, "-c", script, path], env=env, capture_output=True, text=True, timeout=120)
        assert result.returncode == -signal.SIGXFSZ, (result.returncode, result.stdout, result.stderr[-2000:])
        assert ".skerry-kept-ne.shp" in os.listdir(WORK)
        assert state(WORK) != before
        # the next opening, by the program: the files are as they were, and the journal went
        layer = SkrVectorLayer(path, "ne", "ogr")
        assert layer.isValid() and layer.featureCount() == 177
        del layer
        gc.collect()
        assert state(WORK) == before
        source = ogr.Open(path)
        assert source.GetLayer(0).GetFeatureCount() == 177
        assert source.GetLayer(0).GetFeature(0).GetField("name") != "changed"
        del source
        # a commit that ends lands, and leaves nothing beside the file
        layer = SkrVectorLayer(path, "ne", "ogr")
        assert layer.startEditing() and layer.changeAttributeValue(0, layer.fieldNameIndex("name"), "changed")
        assert layer.commitChanges(), layer.commitErrors()
        del layer
        gc.collect()
        assert not [n for n in os.listdir(WORK) if n.startswith(".")], os.listdir(WORK)
        source = ogr.Open(path)
        assert source.GetLayer(0).GetFeature(0).GetField("name") == "changed"
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_row_commits(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
