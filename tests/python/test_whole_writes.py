"""Exports, commits and imports land whole or leave the earlier files; ids stay put; a project keeps filters.

A full disk is simulated by a file size limit (writes past it fail as on a full disk), set
only around the write in a child interpreter of its own. Every row reads what was written
back through GDAL. A row runs in a child interpreter of its own, so that a crash fails the
row, not the run.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import contextlib, hashlib, resource, shutil, signal, sqlite3, tempfile
from PyQt5.QtCore import QFileInfo, QVariant
from osgeo import gdal, ogr

signal.alarm(240)
gdal.UseExceptions()
app = SkrApplication(["writes"], False)
REGISTRY = SkrMapLayerRegistry.instance()
PROJECT = SkrProject.instance()
WORK = tempfile.mkdtemp()
WORLD = os.path.join(DATA, "naturalearth_lowres.shp")


@contextlib.contextmanager
def disk_full_past(size):
    # writes past size bytes of a file fail as on a full disk; lifted afterwards
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def features(path, layer=0):
    # (count, sorted values of the first text field) as OGR reads them
    source = ogr.Open(path)
    lyr = source.GetLayer(layer) if isinstance(layer, int) else source.GetLayerByName(layer)
    names = sorted(str(f.GetField(1)) for f in lyr)
    return lyr.GetFeatureCount(), names


def tables(path):
    source = ogr.Open(path)
    return sorted(source.GetLayer(i).GetName() for i in range(source.GetLayerCount()))


def ogr_feature(path, fid, field, layer=0):
    source = ogr.Open(path)
    f = source.GetLayer(layer).GetFeature(fid)
    return None if f is None else f.GetField(field)


def copy_shapefile(name, target):
    for ext in ("shp", "shx", "dbf", "prj", "cpg"):
        source = os.path.join(DATA, name + "." + ext)
        if os.path.exists(source):
            shutil.copy(source, target[:-4] + "." + ext)
    return target


def world():
    layer = SkrVectorLayer(WORLD, "world", "ogr")
    assert layer.isValid()
    return layer


def feature_copies(layer):
    layer.select(layer.pendingAllAttributesList(), SkrRectangle(), True, False)
    result = []
    f = SkrFeature()
    while layer.nextFeature(f):
        g = SkrFeature()
        if f.geometry() is not None:
            g.setGeometry(SkrGeometry(f.geometry()))
        g.setAttributeMap(f.attributeMap())
        result.append(g)
    return result


def add_the_world(layer):
    # starts editing the layer and adds a copy of every feature of the world's layer
    copies = feature_copies(world())
    assert layer.startEditing()
    for f in copies:
        assert layer.addFeature(f, False)


def name_of(layer, fid):
    # the name of feature fid of a layer of lux.shp; False when it has none
    f = SkrFeature()
    return layer.featureAtId(fid, f, False, True) and f.attributeMap()[3]


def add_named(layer, name):
    # commits to a layer of lux.shp a feature of the shape of feature 1 named name
    f = SkrFeature()
    shape = SkrFeature()
    assert layer.featureAtId(1, shape, True, False)
    f.setGeometry(SkrGeometry(shape.geometry()))
    f.setAttributeMap({3: name})
    assert layer.startEditing() and layer.addFeature(f) and layer.commitChanges(), layer.commitErrors()


def lux_names(path):
    # (count, sorted names) of lux.shp at path as OGR reads them
    source = ogr.Open(path)
    return source.GetLayer(0).GetFeatureCount(), sorted(f.GetField("NAME_2") for f in source.GetLayer(0))
"""

ROWS = {
    "an export over an earlier one that the disk cuts short leaves the earlier one": """
        lux = SkrVectorLayer(os.path.join(DATA, "lux.shp"), "lux", "ogr")
        formats = [("GeoJSON", "geojson", world()), ("KML", "kml", world()), ("GML", "gml", world()),
                   ("ESRI Shapefile", "shp", world()), ("GPKG", "gpkg", world()), ("MapInfo File", "tab", lux)]
        for driver, ext, source in formats:
            count = source.featureCount()
            folder = os.path.join(WORK, ext)
            os.mkdir(folder)
            path = os.path.join(folder, "out." + ext)
            assert SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, driver) == 0, driver
            if ext == "shp":
                # an index of the earlier features, which the new file must not keep
                ds = ogr.Open(path, 1)
                ds.ExecuteSQL("CREATE SPATIAL INDEX ON out")
                del ds
                assert os.path.exists(os.path.join(folder, "out.qix"))
            before = state(folder)
            size = max(os.path.getsize(os.path.join(folder, n)) for n in before)
            # cut early, and cut only at the very end (the last bytes go as the file closes)
            for limit in [limit for limit in (60000, size - 16) if limit < size]:
                with disk_full_past(limit):
                    error = SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, driver)
                assert error != 0, (driver, limit)
                assert state(folder) == before, (driver, limit)
            assert features(path)[0] == count, driver
            # a whole export replaces the earlier files together, an index of the old features going with them
            assert SkrVectorFileWriter.writeAsVectorFormat(source, path, "UTF-8", None, driver) == 0, driver
            assert features(path)[0] == count, driver
            assert not os.path.exists(os.path.join(folder, "out.qix"))
            assert not [n for n in os.listdir(folder) if n.startswith(".")], os.listdir(folder)
        # MapInfo: its four files
        assert {"out.tab", "out.dat", "out.map", "out.id"} <= set(os.listdir(os.path.join(WORK, "tab")))
    """,
    "a writer that the disk cuts short reports it and writes nothing": """
        fields = {0: SkrField("name", QVariant.String, "String", 200)}
        path = os.path.join(WORK, "points.geojson")
        writer = SkrVectorFileWriter(path, "UTF-8", fields, Skerry.WKBPoint, None, "GeoJSON")
        with disk_full_past(20000):
            results = []
            for i in range(400):
                f = SkrFeature(i)
                f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i)))
                f.setAttributeMap({0: "x" * 150})
                results.append(writer.addFeature(f))
            del writer
            gc.collect()
        assert not all(results)
        assert not os.path.exists(path) and os.listdir(WORK) == []
        # a new empty layer through the provider's library is written whole as well
        layer_path = os.path.join(WORK, "empty.shp")
        fields = {0: SkrField("a", QVariant.Int, "Integer", 10)}
        writer = SkrVectorFileWriter(layer_path, "UTF-8", fields, Skerry.WKBPoint, None)
        assert writer.hasError() == 0
        del writer
        gc.collect()
        assert features(layer_path)[0] == 0
    """,
    "a shapefile commit that fails leaves the file as it was": """
        path = copy_shapefile("naturalearth_lowres", os.path.join(WORK, "ne.shp"))
        before = state(WORK)
        layer = SkrVectorLayer(path, "ne", "ogr")
        REGISTRY.addMapLayers([layer])
        add_the_world(layer)
        with disk_full_past(os.path.getsize(path) + 20000):
            assert not layer.commitChanges()
        errors = "\\n".join(layer.commitErrors())
        assert "put back as it was" in errors, errors
        assert state(WORK) == before
        assert features(path)[0] == 177
        # nothing was lost: the edits wait, and land whole once the disk takes them
        assert layer.isEditable() and layer.isModified()
        assert layer.commitChanges(), layer.commitErrors()
        assert features(path)[0] == 354
        assert not [n for n in os.listdir(WORK) if n.startswith(".")], os.listdir(WORK)
        REGISTRY.removeAllMapLayers()
    """,
    "a GeoJSON commit that fails as the file is written anew leaves it as it was": """
        path = os.path.join(WORK, "ne.geojson")
        gdal.VectorTranslate(path, WORLD, format="GeoJSON")
        before = state(WORK)
        layer = SkrVectorLayer(path, "ne", "ogr")
        assert layer.startEditing()
        name = layer.fieldNameIndex("name")
        assert layer.changeAttributeValue(0, name, "changed " + "y" * 5000)
        # the file is written anew as it is flushed: its last bytes go past the limit
        with disk_full_past(os.path.getsize(path) + 100):
            assert not layer.commitChanges()
        assert state(WORK) == before
        assert features(path)[0] == 177
        assert layer.commitChanges(), layer.commitErrors()
        assert ogr_feature(path, 0, "name").startswith("changed")
    """,
    "a GeoPackage commit that fails keeps its rows and its counts": """
        path = os.path.join(WORK, "ne.gpkg")
        gdal.VectorTranslate(path, WORLD, format="GPKG", layerName="ne")
        layer = SkrVectorLayer(path, "ne", "ogr")
        add_the_world(layer)
        with disk_full_past(os.path.getsize(path) + 20000):
            assert not layer.commitChanges()
        assert features(path)[0] == 177
        rows = sqlite3.connect(path).execute("SELECT feature_count FROM gpkg_ogr_contents WHERE table_name = 'ne'").fetchall()
        assert rows in ([(177,)], [(None,)]), rows
        assert sqlite3.connect(path).execute("SELECT count(*) FROM ne").fetchone()[0] == 177
        assert layer.commitChanges(), layer.commitErrors()
        del layer
        gc.collect()
        assert features(path)[0] == 354
    """,
    "a SpatiaLite file's commit through OGR that fails keeps its rows and its statistics": """
        path = os.path.join(WORK, "ne.sqlite")
        gdal.VectorTranslate(path, WORLD, format="SQLite", datasetCreationOptions=["SPATIALITE=YES"], layerName="ne",
                             geometryType="PROMOTE_TO_MULTI")
        layer = SkrVectorLayer(path + "|layername=ne", "ne", "ogr")
        add_the_world(layer)
        with disk_full_past(os.path.getsize(path) + 20000):
            assert not layer.commitChanges()
        assert layer.dataProvider().featureCount() == 177
        assert sqlite3.connect(path).execute("SELECT count(*) FROM ne").fetchone()[0] == 177
        # what the driver counted for the rows that were not written is not kept as the table's
        assert features(path)[0] == 177
        rows = sqlite3.connect(path).execute("SELECT row_count FROM geometry_columns_statistics WHERE f_table_name = 'ne'").fetchall()
        assert rows in ([(177,)], [(None,)]), rows
        assert layer.commitChanges(), layer.commitErrors()
        del layer
        gc.collect()
        assert features(path)[0] == 354
    """,
    "ids stay put while a layer of the shapefile is open": """
        path = copy_shapefile("lux", os.path.join(WORK, "lux.shp"))
        a = SkrVectorLayer(path, "a", "ogr")
        b = SkrVectorLayer(path, "b", "ogr")
        assert name_of(a, 5) == "Echternach" and name_of(b, 5) == "Echternach"
        assert a.startEditing() and a.deleteFeature(0) and a.commitChanges(), a.commitErrors()
        a.reload()
        a.setSelectedFeatures([5])
        assert [name_of(a, fid) for fid in a.selectedFeaturesIds()] == ["Echternach"]
        assert a.featureCount() == 11
        # the other layer of the file writes where it read
        assert b.startEditing() and b.changeAttributeValue(5, 3, "Echternach (b)") and b.commitChanges(), b.commitErrors()
        assert name_of(a, 5) == "Echternach (b)" and name_of(a, 6) == "Remich"
        # deleting the selection deletes Echternach, not what followed it
        assert a.startEditing() and a.deleteSelectedFeatures() and a.commitChanges(), a.commitErrors()
        assert ogr_feature(path, 6, "NAME_2") == "Remich" and ogr_feature(path, 5, "NAME_2") is None
        # both add: neither writes over what the other added
        add_named(a, "from a")
        add_named(b, "from b")
        del a
        gc.collect()
        # one layer is still open: nothing is packed under it
        assert ogr_feature(path, 6, "NAME_2") == "Remich"
        del b
        gc.collect()
        # the last one let go: the file is packed
        count, names = lux_names(path)
        assert count == 12 and "from a" in names and "from b" in names, (count, names)
        assert "Clervaux" not in names and "Echternach" not in names and "Echternach (b)" not in names
    """,
    "a shapefile named by its .dbf is the file its .shp names": """
        path = copy_shapefile("lux", os.path.join(WORK, "lux.shp"))
        a = SkrVectorLayer(path[:-4] + ".dbf", "a", "ogr")
        b = SkrVectorLayer(path, "b", "ogr")
        assert a.isValid() and a.geometryType() == b.geometryType()
        assert a.startEditing() and a.deleteFeature(0) and a.commitChanges(), a.commitErrors()
        # both add: neither writes over what the other added
        add_named(b, "from b")
        add_named(a, "from a")
        del a
        gc.collect()
        # the other layer of the file is still open: nothing is packed under it
        assert name_of(b, 5) == "Echternach" and ogr_feature(path, 5, "NAME_2") == "Echternach"
        del b
        gc.collect()
        count, names = lux_names(path)
        assert count == 13 and "from a" in names and "from b" in names and "Clervaux" not in names, (count, names)
    """,
    "an import into a GeoPackage touches only the named layer": """
        db = os.path.join(WORK, "db.gpkg")
        gdal.VectorTranslate(db, os.path.join(DATA, "lux.shp"), format="GPKG", layerName="roads")
        gdal.VectorTranslate(db, WORLD, format="GPKG", layerName="rivers", accessMode="update")
        lux = SkrVectorLayer(os.path.join(DATA, "lux.shp"), "lux", "ogr")
        assert SkrVectorLayerImport.importLayer(lux, db + "|layername=rivers", "ogr", None, False, False,
                                                {"overwrite": True}) == (0, "")
        assert tables(db) == ["rivers", "roads"]
        assert features(db, "roads")[0] == 12 and features(db, "rivers")[0] == 12
        # a layer added to the file
        assert SkrVectorLayerImport.importLayer(lux, db + "|layername=lakes", "ogr", None) == (0, "")
        assert tables(db) == ["lakes", "rivers", "roads"] and features(db, "lakes")[0] == 12
        # a layer of that name is there: without overwrite the file stays as it was
        before = state(WORK)
        error, message = SkrVectorLayerImport.importLayer(lux, db + "|layername=lakes", "ogr", None)
        assert error != 0 and "lakes" in message, message
        assert state(WORK) == before
        # a failed import leaves the database as it was, every table and row (its transaction
        # is rolled back: SQLite puts back the pages it changed; free pages may keep other bytes)
        def dump(path):
            connection = sqlite3.connect(path)
            try:
                return list(connection.iterdump())
            finally:
                connection.close()

        dumped = dump(db)
        big = world()
        with disk_full_past(os.path.getsize(db) + 4096):
            error, message = SkrVectorLayerImport.importLayer(big, db + "|layername=world", "ogr", None)
        assert error != 0 and "left as it was" in message, message
        assert sorted(state(WORK)) == sorted(before) and dump(db) == dumped
        assert tables(db) == ["lakes", "rivers", "roads"] and features(db, "lakes")[0] == 12
        # a new file with a named layer; a failed one leaves no file
        new = os.path.join(WORK, "new.gpkg")
        assert SkrVectorLayerImport.importLayer(lux, new + "|layername=x", "ogr", None) == (0, "")
        assert tables(new) == ["x"]
        before = state(WORK)
        with disk_full_past(60000):
            error, message = SkrVectorLayerImport.importLayer(big, os.path.join(WORK, "other.gpkg") + "|layername=x", "ogr", None)
        assert error != 0
        assert state(WORK) == before
    """,
    "a SpatiaLite commit that fails part way writes nothing": """
        db = os.path.join(WORK, "codes.sqlite")
        ds = ogr.GetDriverByName("SQLite").CreateDataSource(db, ["SPATIALITE=YES"])
        del ds
        ds = ogr.Open(db, 1)
        ds.ExecuteSQL("CREATE TABLE pts (pk INTEGER PRIMARY KEY, code TEXT UNIQUE, n INTEGER)")
        ds.ExecuteSQL("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 'XY')")
        for i in range(3):
            ds.ExecuteSQL("INSERT INTO pts (pk, code, n, geom) VALUES (%d, 'c%d', %d, MakePoint(%d, 0, 4326))" % (i + 1, i, i, i))
        del ds
        layer = SkrVectorLayer("dbname='%s' table=\\"pts\\" (geom) sql=" % db, "pts", "spatialite")
        assert layer.isValid()
        n = layer.fieldNameIndex("n")
        code = layer.fieldNameIndex("code")
        assert layer.startEditing()
        assert layer.changeAttributeValue(1, n, 100)
        assert layer.changeGeometry(2, SkrGeometry.fromPoint(SkrPoint(50, 50)))
        assert layer.deleteFeature(3)
        duplicate = SkrFeature()
        duplicate.setGeometry(SkrGeometry.fromPoint(SkrPoint(9, 9)))
        duplicate.setAttributeMap({layer.fieldNameIndex("pk"): None, code: "c0", n: 9})
        assert layer.addFeature(duplicate)
        # the added row breaks the table's unique code: nothing of the commit is written
        assert not layer.commitChanges()
        source = ogr.Open(db)
        rows = {f.GetFID(): (f.GetField("code"), f.GetField("n"), f.GetGeometryRef().ExportToWkt()) for f in source.GetLayerByName("pts")}
        del source
        assert rows == {1: ("c0", 0, "POINT (0 0)"), 2: ("c1", 1, "POINT (1 0)"), 3: ("c2", 2, "POINT (2 0)")}, rows
        assert layer.dataProvider().featureCount() == 3
        # every change is still pending
        assert layer.isModified()
        assert layer.rollBack()
    """,
    "a project keeps each layer's filter": """
        db = os.path.join(WORK, "nc.sqlite")
        gdal.VectorTranslate(db, os.path.join(DATA, "nc.gpkg"), format="SQLite", datasetCreationOptions=["SPATIALITE=YES"],
                             layerName="nc")
        layers = [SkrVectorLayer(os.path.join(DATA, "nc.gpkg"), "ogr layer", "ogr"),
                  SkrVectorLayer("dbname='%s' table=\\"nc\\" (geom) sql=" % db, "spatialite layer", "spatialite")]
        for layer in layers:
            assert layer.isValid(), layer.name()
            assert layer.setSubsetString("\\"NAME\\" LIKE 'A%'")
            assert layer.featureCount() == 6, layer.name()
        REGISTRY.addMapLayers(layers)
        path = os.path.join(WORK, "filters.skr")
        assert PROJECT.write(QFileInfo(path)), PROJECT.error()
        REGISTRY.removeAllMapLayers()
        assert PROJECT.read(QFileInfo(path)), PROJECT.error()
        read = sorted(REGISTRY.mapLayers().values(), key=lambda l: l.name())
        assert [l.name() for l in read] == ["ogr layer", "spatialite layer"]
        for layer in read:
            assert layer.subsetString() == "\\"NAME\\" LIKE 'A%'", layer.name()
            assert layer.featureCount() == 6, layer.name()
        REGISTRY.removeAllMapLayers()
    """,
    "a field added to a GeoJSON file is in the file, or the commit says it cannot be": """
        path = os.path.join(WORK, "stations.geojson")
        with open(path, "w") as f:
            f.write('{"type": "FeatureCollection", "features": [' + ",".join(
                '{"type": "Feature", "properties": {"name": "s%d", "nempty": %d}, "geometry": {"type": "Point", "coordinates": [%d, 0]}}'
                % (i, i, i) for i in range(3)) + "]}")
        layer = SkrVectorLayer(path, "stations", "ogr")
        assert layer.startEditing()
        assert layer.changeAttributeValue(0, layer.fieldNameIndex("name"), "renamed")
        assert layer.addAttribute(SkrField("note2", QVariant.String, "String"))
        assert layer.deleteAttribute(layer.fieldNameIndex("nempty"))
        assert layer.commitChanges(), layer.commitErrors()
        source = ogr.Open(path)
        lyr = source.GetLayer(0)
        names = [lyr.GetLayerDefn().GetFieldDefn(i).GetName() for i in range(lyr.GetLayerDefn().GetFieldCount())]
        assert names == ["name", "note2"], names
        first = lyr.GetFeature(0)
        assert first.GetField("name") == "renamed" and first.IsFieldNull("note2")
        del first, lyr, source
        del layer
        gc.collect()
        reopened = SkrVectorLayer(path, "again", "ogr")
        assert reopened.fieldNameIndex("note2") >= 0
        # a file without features cannot keep a field: the commit says so and keeps the file
        empty = os.path.join(WORK, "empty.geojson")
        with open(empty, "w") as f:
            f.write('{"type": "FeatureCollection", "features": []}')
        before = state(WORK)
        layer = SkrVectorLayer(empty, "empty", "ogr")
        assert layer.startEditing() and layer.addAttribute(SkrField("note3", QVariant.String, "String"))
        assert not layer.commitChanges()
        assert "cannot keep" in "\\n".join(layer.commitErrors()), layer.commitErrors()
        assert state(WORK) == before
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_row_writes_whole(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
