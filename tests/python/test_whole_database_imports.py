"""Imports into databases succeed whole or change nothing, by every route: the postgres and
spatialite providers, OGR's PG: connection and a GeoPackage. What each database holds is read
back with psql and sqlite3 before and after."""

import hashlib
import os
import sqlite3
import subprocess
import sys
import textwrap
import time

import pytest
from osgeo import ogr, osr
from PyQt5.QtCore import QDate, QDateTime, QSettings, Qt, QTime, QVariant

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrDataSourceURI, SkrFeature, SkrField, SkrGeometry, SkrPoint,
                         SkrVectorFileWriter, SkrVectorLayer, SkrVectorLayerImport)

from conftest import lock_held, psql, sqlite_rows

ogr.UseExceptions()

# a conic projection no EPSG code has: the import registers it (a row of spatial_ref_sys)
OWN_PROJ = "+proj=lcc +lat_0=46.25 +lon_0=8.125 +lat_1=48.5 +lat_2=44.5 +x_0=700000 +y_0=100000 +ellps=GRS80 +units=m +no_defs"

# features an import object queues before it writes them as one batch (set small: the failure
# comes after batches were written and read back)
BATCH = 100
FEATURES = 250
FAILING = 180


def postgres_state(postgres, schema):
    """What the database holds: the tables of \\a schema and their rows, their indexes, the reference systems."""
    tables = psql(postgres, "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                            "WHERE n.nspname = '%s' AND c.relkind IN ('r', 'S', 'i') ORDER BY 1" % schema)
    rows = []
    for line in tables:
        name, kind = line.split("|")
        if kind == "r":
            rows += psql(postgres, "SELECT '%s', md5(coalesce(string_agg(t::text, ',' ORDER BY t::text), '')) FROM %s.\"%s\" t"
                         % (name, schema, name))
    return tables, rows, psql(postgres, "SELECT count(*), max(srid) FROM spatial_ref_sys"), \
        psql(postgres, "SELECT f_table_name, f_geometry_column, srid FROM geometry_columns ORDER BY 1, 2, 3")


def sqlite_state(path):
    """What the database file holds: its schema and the rows of each of its tables (virtual tables by their R*Tree's)."""
    connection = sqlite3.connect(path)
    try:
        schema = connection.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name").fetchall()
        rows = {}
        for kind, name, sql in schema:
            if kind == "table" and not (sql or "").upper().startswith("CREATE VIRTUAL"):
                content = connection.execute('SELECT * FROM "%s"' % name.replace('"', '""')).fetchall()
                rows[name] = hashlib.md5(repr(sorted(content, key=repr)).encode()).hexdigest()
        return schema, rows
    finally:
        connection.close()


class Route:
    """A route of imports (provider and data source) into a database that holds a table "keep" written before."""

    KEYS = {"postgres": "id", "spatialite": "pk", "ogr PG:": "ogc_fid", "GeoPackage": "fid"}

    def __init__(self, name, postgres, tmp_path):
        self.name = name
        self.postgres = postgres
        self.key = self.KEYS[name]
        if name in ("postgres", "ogr PG:"):
            # (each case a schema of its own: the tables are named alike)
            self.schema = postgres.table().replace("t", "s")
            postgres.execute("CREATE SCHEMA %s" % self.schema)
            postgres.execute("CREATE TABLE %s.keep AS SELECT g AS a FROM generate_series(1, 25) g" % self.schema)
        elif name == "spatialite":
            self.path = str(tmp_path / "store.sqlite")
            source = ogr.GetDriverByName("SQLite").CreateDataSource(self.path, ["SPATIALITE=YES"])
            source = None
            with sqlite3.connect(self.path) as connection:
                connection.execute("CREATE TABLE keep (a INTEGER)")
                connection.executemany("INSERT INTO keep VALUES (?)", [(i,) for i in range(100)])
        else:
            self.path = str(tmp_path / "store.gpkg")
            source = ogr.GetDriverByName("GPKG").CreateDataSource(self.path)
            srs = osr.SpatialReference()
            srs.ImportFromEPSG(4326)
            layer = source.CreateLayer("keep", srs, ogr.wkbPoint)
            layer.CreateField(ogr.FieldDefn("a", ogr.OFTInteger))
            for i in range(100):
                f = ogr.Feature(layer.GetLayerDefn())
                f.SetField("a", i)
                f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d 45)" % i))
                layer.CreateFeature(f)
            source = None

    def uri(self, table):
        """(data source, provider key) of an import into \\a table."""
        if self.name == "postgres":
            uri = SkrDataSourceURI(self.postgres.info)
            uri.setDataSource(self.schema, table, "geom")
            return uri.uri(), "postgres"
        if self.name == "spatialite":
            uri = SkrDataSourceURI()
            uri.setDatabase(self.path)
            uri.setDataSource("", table, "geom")
            return uri.uri(), "spatialite"
        if self.name == "ogr PG:":
            return "PG:%s active_schema=%s |layername=%s" % (self.postgres.info, self.schema, table), "ogr"
        return "%s|layername=%s" % (self.path, table), "ogr"

    def state(self):
        if self.name in ("postgres", "ogr PG:"):
            return postgres_state(self.postgres, self.schema)
        return sqlite_state(self.path)


def import_layer(failure, key):
    """A memory layer in a reference system of its own: a key field, a text of five characters and a real; feature FAILING with \\a failure."""
    layer = SkrVectorLayer("Point?field=%s:integer&field=name:string(5)&field=ratio:double" % key, "imported", "memory")
    crs = SkrCoordinateReferenceSystem()
    assert crs.createFromProj4(OWN_PROJ)
    layer.setCrs(crs)
    features = []
    for i in range(1, FEATURES + 1):
        f = SkrFeature()
        attributes = {0: i, 1: "n%d" % i, 2: i / 4}
        if i == FAILING:
            if failure == "duplicate key":
                attributes[0] = 5
            elif failure == "NUL":
                attributes[1] = "a\0b"
            elif failure == "a value the column refuses":
                attributes.update(REFUSED_VALUES[key])
        f.setAttributeMap(attributes)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(600000 + i, 150000 + i)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


# what each route's column refuses: a text longer than its five characters, or NaN where
# SQLite would store NULL for it (a SpatiaLite column of text has no length)
REFUSED_VALUES = {"id": {1: "longer"}, "pk": {2: float("nan")}, "ogc_fid": {1: "longer"}, "fid": {1: "longer"}}


@pytest.fixture
def small_batches():
    SkrVectorLayerImport.setFeatureBufferSize(BATCH)
    yield BATCH
    SkrVectorLayerImport.setFeatureBufferSize(0)


@pytest.mark.parametrize("failure", ["duplicate key", "NUL", "a value the column refuses"])
@pytest.mark.parametrize("route", ["postgres", "spatialite", "ogr PG:", "GeoPackage"])
@pytest.mark.parametrize("overwrite", [False, True], ids=["new table", "overwrite"])
def test_a_failed_import_leaves_the_database_as_it_was(postgres, tmp_path, small_batches, route, failure, overwrite):
    store = Route(route, postgres, tmp_path)
    before = store.state()
    uri, provider = store.uri("keep" if overwrite else "fresh")
    table = "keep" if overwrite else "fresh"
    error, message = SkrVectorLayerImport.importLayer(import_layer(failure, store.key), uri, provider, None, False, False,
                                                      {"overwrite": overwrite})
    if failure == "duplicate key" and provider == "ogr":
        # OGR's routes number their own keys: a field of the key's name is a field like any
        # other there (under a name of its own), and two features of one value no fault
        assert error == SkrVectorLayerImport.NoError, message
        if route == "ogr PG:":
            assert psql(postgres, "SELECT count(*), count(DISTINCT ogc_fid) FROM %s.%s" % (store.schema, table)) == ["%d|%d" % (FEATURES, FEATURES)]
        else:
            assert sqlite_rows(store.path, "SELECT count(*), count(DISTINCT fid) FROM %s" % table) == [(FEATURES, FEATURES)]
        return
    assert error != SkrVectorLayerImport.NoError, message
    # the feature, or its value, is named; the database is said to be as it was
    assert str(FAILING) in message or "5" in message, message
    assert "left as it was" in message, message
    if overwrite and route in ("postgres", "spatialite"):
        assert "earlier table keep" in message, message
    # the database holds exactly what it held: the table to replace, its rows, no new table,
    # no reference system registered
    assert store.state() == before

    # its twin without the fault is imported whole, over the earlier table when asked
    error, message = SkrVectorLayerImport.importLayer(import_layer(None, store.key), uri, provider, None, False, False,
                                                      {"overwrite": overwrite})
    assert error == SkrVectorLayerImport.NoError, message
    if route in ("postgres", "ogr PG:"):
        assert psql(postgres, "SELECT count(*), sum(ratio) FROM %s.%s" % (store.schema, table)) == ["%d|%s" % (FEATURES, sum(i / 4 for i in range(1, FEATURES + 1)))]
        assert psql(postgres, "SELECT count(*) FROM %s.keep" % store.schema) == [str(FEATURES if overwrite else 25)]
    else:
        assert sqlite_rows(store.path, "SELECT count(*), sum(ratio) FROM %s" % table) == [(FEATURES, sum(i / 4 for i in range(1, FEATURES + 1)))]
        assert sqlite_rows(store.path, "SELECT count(*) FROM keep") == [(FEATURES if overwrite else 100,)]


def postgres_uri(postgres, table, key=None):
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "geom")
    if key:
        uri.setKeyColumn(key)
    return uri.uri()


def spatialite_uri(path, table):
    uri = SkrDataSourceURI()
    uri.setDatabase(path)
    uri.setDataSource("", table, "geom")
    return uri.uri()


def new_spatialite(tmp_path):
    path = str(tmp_path / "store.sqlite")
    ogr.GetDriverByName("SQLite").CreateDataSource(path, ["SPATIALITE=YES"])
    return path


def points_layer(fields, rows):
    """A memory layer of points in EPSG:4326 with \\a fields ("name:type" each) and a row of values per point."""
    layer = SkrVectorLayer("Point?crs=EPSG:4326&" + "&".join("field=" + f for f in fields), "points", "memory")
    features = []
    for i, row in enumerate(rows):
        f = SkrFeature()
        f.setAttributeMap({k: (QVariant() if v is None else v) for k, v in enumerate(row)})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, i / 2)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


@pytest.mark.parametrize("kind", ["postgres", "spatialite"])
def test_an_import_builds_the_spatial_index_after_its_rows_and_says_so(postgres, tmp_path, kind):
    layer = points_layer(["n:integer"], [(i,) for i in range(300)])
    if kind == "postgres":
        table = postgres.table()
        uri = postgres_uri(postgres, table)
    else:
        path = new_spatialite(tmp_path)
        table = "indexed"
        uri = spatialite_uri(path, table)
    error, message = SkrVectorLayerImport.importLayer(layer, uri, kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    assert "spatial index" in message and table in message, message
    if kind == "postgres":
        assert psql(postgres, "SELECT count(*) FROM pg_indexes WHERE tablename = '%s' AND indexdef LIKE '%%USING gist (geom)%%'" % table) == ["1"]
    else:
        # SpatiaLite's R*Tree, registered and holding every row
        assert sqlite_rows(path, "SELECT spatial_index_enabled FROM geometry_columns WHERE f_table_name = 'indexed'") == [(1,)]
        assert sqlite_rows(path, "SELECT count(*) FROM idx_indexed_geom") == [(300,)]
    # the layer opened again reads a rectangle through it
    reopened = SkrVectorLayer(uri, "again", kind)
    assert reopened.isValid()
    reopened.select([], SkrRectangleOf(10.5, 0, 20.5, 100), True, True)
    f = SkrFeature()
    found = 0
    while reopened.nextFeature(f):
        found += 1
    assert found == 10


def SkrRectangleOf(*corners):
    from skerry.core import SkrRectangle
    return SkrRectangle(*corners)


LONG_ASCII = "a" * 70
LONG_TWO_BYTES = "é" * 40


def test_long_field_names_go_to_the_columns_postgres_keeps(postgres):
    table = postgres.table()
    layer = points_layer(["%s:integer" % LONG_ASCII, "%s:string" % LONG_TWO_BYTES, "short:integer"],
                         [(i, "v%d" % i, -i) for i in range(40)])
    error, message = SkrVectorLayerImport.importLayer(layer, postgres_uri(postgres, table), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    # the first 63 bytes of each name (whole characters): 31 two-byte letters
    assert psql(postgres, 'SELECT sum("%s"), string_agg("%s", \',\' ORDER BY short DESC), sum(short) FROM %s'
                % ("a" * 63, "é" * 31, table)) == ["780|%s|-780" % ",".join("v%d" % i for i in range(40))]
    # read through the provider, every value under its field
    back = SkrVectorLayer(postgres_uri(postgres, table), "back", "postgres")
    index = back.fieldNameIndex("a" * 63)
    assert index >= 0 and back.maximumValue(index) == 39


@pytest.mark.parametrize("names, key", [
    (["%sx:integer" % LONG_ASCII, "%sy:integer" % LONG_ASCII], None),   # two fields of one column
    (["%s:integer" % ("a" * 63 + "b"), "n:integer"], "a" * 63),          # a field of the key's column
], ids=["two fields", "a field and the key"])
def test_fields_that_postgres_would_store_in_one_column_are_refused_naming_them(postgres, names, key):
    table = postgres.table()
    uri = postgres_uri(postgres, table, key)
    layer = points_layer(names, [(1, 2)])
    before = psql(postgres, "SELECT count(*) FROM pg_class")
    error, message = SkrVectorLayerImport.importLayer(layer, uri, "postgres", None)
    assert error == SkrVectorLayerImport.ErrAttributeCreationFailed, message
    assert names[0].split(":")[0] in message and "63 bytes" in message, message
    assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]
    assert psql(postgres, "SELECT count(*) FROM pg_class") == before


@pytest.mark.parametrize("kind", ["postgres", "spatialite"])
def test_keys_given_to_some_features_and_not_others_are_refused_naming_the_feature(postgres, tmp_path, kind):
    key = "id" if kind == "postgres" else "pk"
    path = None if kind == "postgres" else new_spatialite(tmp_path)

    def uri(table):
        return postgres_uri(postgres, table) if kind == "postgres" else spatialite_uri(path, table)

    def table_rows(table):
        if kind == "postgres":
            return [tuple(int(v) for v in line.split("|")) for line in psql(postgres, "SELECT %s, n FROM %s ORDER BY n" % (key, table))]
        return sqlite_rows(path, "SELECT %s, n FROM %s ORDER BY n" % (key, table))

    # 4, NULL, 1: the second feature has none while the first has one
    error, message = SkrVectorLayerImport.importLayer(points_layer(["%s:integer" % key, "n:integer"], [(4, 1), (None, 2), (1, 3)]),
                                                      uri("mixed"), kind, None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed, message
    assert "Feature 2 has no key" in message and key in message, message
    assert "duplicate" not in message, message
    # NULL first, then a key
    error, message = SkrVectorLayerImport.importLayer(points_layer(["%s:integer" % key, "n:integer"], [(None, 1), (7, 2)]),
                                                      uri("mixed2"), kind, None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed, message
    assert "Feature 2 has the key 7" in message, message
    # every key given, or none: the database numbers them
    error, message = SkrVectorLayerImport.importLayer(points_layer(["%s:integer" % key, "n:integer"], [(9, 1), (4, 2)]), uri("given"), kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    assert table_rows("given") == [(9, 1), (4, 2)]
    error, message = SkrVectorLayerImport.importLayer(points_layer(["%s:integer" % key, "n:integer"], [(None, 1), (None, 2)]), uri("numbered"), kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    assert sorted(k for k, _ in table_rows("numbered")) == [1, 2]
    if kind == "postgres":
        assert psql(postgres, "SELECT count(*) FROM pg_class WHERE relname IN ('mixed', 'mixed2')") == ["0"]
    else:
        assert sqlite_rows(path, "SELECT count(*) FROM sqlite_master WHERE name IN ('mixed', 'mixed2')") == [(0,)]


def test_a_key_at_the_end_of_the_numbers_is_said(postgres):
    table = postgres.table()
    largest = 2 ** 63 - 1
    error, message = SkrVectorLayerImport.importLayer(points_layer(["id:long", "n:integer"], [(1, 1), (largest, 2)]),
                                                      postgres_uri(postgres, table), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert str(largest) in message and "keys given" in message, message
    assert psql(postgres, "SELECT max(id) FROM %s" % table) == [str(largest)]


# Refusals and locks leave layers usable, and nobody waiting for ever

def test_a_spatialite_commit_refused_by_a_lock_leaves_the_layer_as_it_was_and_commits_once_it_is_gone(tmp_path):
    path = new_spatialite(tmp_path)
    uri = spatialite_uri(path, "edited")
    error, message = SkrVectorLayerImport.importLayer(points_layer(["n:integer", "name:string"], [(1, "a"), (2, "b")]), uri, "spatialite", None)
    assert error == SkrVectorLayerImport.NoError, message
    layer = SkrVectorLayer(uri, "edited", "spatialite")
    assert layer.isValid()
    names = [f.name() for f in layer.pendingFields().values()]
    assert layer.startEditing()
    n = layer.fieldNameIndex("n")
    assert layer.changeAttributeValue(1, n, 99)
    f = SkrFeature()
    f.setAttributeMap({n: 3, layer.fieldNameIndex("name"): "c"})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(5, 5)))
    assert layer.addFeature(f, False)

    # another program holds the database (waited for within a short limit)
    settings = QSettings()
    settings.setValue("/SpatiaLite/readTimeLimit", 3)
    locker = sqlite3.connect(path, isolation_level=None)
    locker.execute("BEGIN EXCLUSIVE")
    try:
        assert not layer.commitChanges()
        assert "locked" in " ".join(layer.commitErrors()), layer.commitErrors()
        # the layer as it was: its fields, its edits waiting
        assert [f.name() for f in layer.pendingFields().values()] == names
        assert layer.isEditable() and layer.isModified()
    finally:
        locker.execute("ROLLBACK")
        locker.close()
        settings.remove("/SpatiaLite/readTimeLimit")
    assert sqlite_rows(path, "SELECT n, name FROM edited ORDER BY n") == [(1, "a"), (2, "b")]
    # the lock gone, the same commit lands
    assert layer.commitChanges(), layer.commitErrors()
    assert sqlite_rows(path, "SELECT n, name FROM edited ORDER BY n") == [(2, "b"), (3, "c"), (99, "a")]


def test_an_opening_waits_for_a_lock_no_longer_than_the_read_time_limit_by_either_route(postgres):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, n integer, geom geometry(Point, 4326))" % table)
    postgres.execute("INSERT INTO %s (n, geom) SELECT g, ST_SetSRID(ST_MakePoint(g, g), 4326) FROM generate_series(1, 10) g" % table)
    settings = QSettings()
    settings.setValue("/PostgreSQL/readTimeLimit", 3)
    results = {}
    try:
        with lock_held(postgres, table, "ACCESS EXCLUSIVE"):
            for route, (source, provider) in {
                "postgres": (postgres_uri(postgres, table), "postgres"),
                "ogr PG:": ("PG:%s tables=%s" % (postgres.info, table), "ogr"),
            }.items():
                start = time.monotonic()
                layer = SkrVectorLayer(source, table, provider)
                results[route] = (time.monotonic() - start, layer.isValid(), " ".join(layer.dataProvider().errors()) if layer.dataProvider() else "")
                del layer
    finally:
        settings.remove("/PostgreSQL/readTimeLimit")
    for route, (elapsed, valid, errors) in results.items():
        # the limit (for a statement or two) and a little, with room for a loaded machine: never the lock's five minutes
        assert elapsed < 60, (route, elapsed)
        # no layer of no columns and no features: the same reason by both routes
        assert not valid, route
        assert "ran past the time limit of 3 s" in errors, (route, errors)


# Instants: one by every route, or refused where the format keeps no zone

# what runs in an interpreter of its own, in the time zone of Luxembourg (two hours ahead of UTC in July)
LOCAL_TIMES = """
import sys
from PyQt5.QtCore import QDate, QDateTime, QTime, Qt
from skerry.core import SkrDataSourceURI, SkrFeature, SkrGeometry, SkrPoint, SkrVectorLayer, SkrVectorLayerImport
info, imported_by_provider, imported_by_ogr, kept_wall_clock = sys.argv[1:5]
local = QDateTime(QDate(2024, 7, 1), QTime(8, 30), Qt.LocalTime)
layer = SkrVectorLayer("Point?crs=EPSG:4326&field=at:datetime", "local", "memory")
f = SkrFeature()
f.setAttributeMap({0: local})
f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 2)))
assert layer.dataProvider().addFeatures([f])[0]
uri = SkrDataSourceURI(info)
uri.setDataSource("public", imported_by_provider, "geom")
result = SkrVectorLayerImport.importLayer(layer, uri.uri(), "postgres", None)
assert result[0] == SkrVectorLayerImport.NoError, result
result = SkrVectorLayerImport.importLayer(layer, "PG:%s |layername=%s" % (info, imported_by_ogr), "ogr", None)
assert result[0] == SkrVectorLayerImport.NoError, result
# a column without zone keeps the time of day, by OGR's route too
edited = SkrVectorLayer("PG:%s tables=%s" % (info, kept_wall_clock), "kept", "ogr")
assert edited.isValid() and edited.startEditing()
assert edited.changeAttributeValue(1, edited.fieldNameIndex("at"), local)
assert edited.commitChanges(), edited.commitErrors()
print("done")
"""


def test_a_local_time_is_the_same_instant_by_every_route_into_postgres(postgres):
    by_provider, by_ogr, kept = postgres.table(), postgres.table(), postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, at timestamp, geom geometry(Point, 4326))" % kept)
    postgres.execute("INSERT INTO %s (at, geom) VALUES (NULL, ST_SetSRID(ST_MakePoint(1, 2), 4326))" % kept)
    environment = dict(os.environ, TZ="Europe/Luxembourg")
    done = subprocess.run([sys.executable, "-c", LOCAL_TIMES, postgres.info, by_provider, by_ogr, kept],
                          capture_output=True, text=True, env=environment, timeout=300)
    assert done.returncode == 0 and "done" in done.stdout, done.stderr
    for table in (by_provider, by_ogr):
        assert psql(postgres, "SELECT to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM %s" % table) == ["2024-07-01 06:30"], table
    assert psql(postgres, "SELECT to_char(at, 'YYYY-MM-DD HH24:MI') FROM %s" % kept) == ["2024-07-01 08:30"]


def mapinfo_layer(at):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=name:string(10)&field=at:datetime", "instants", "memory")
    f = SkrFeature()
    f.setAttributeMap({0: "first", 1: at})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(6.1, 49.6)))
    assert layer.dataProvider().addFeatures([f])[0]
    return layer


@pytest.mark.parametrize("zone", ["offset", "UTC"])
def test_a_mapinfo_table_refuses_an_instant_with_a_zone_and_keeps_a_local_time(tmp_path, zone):
    day, clock = QDate(2024, 7, 1), QTime(8, 30)
    at = QDateTime(day, clock, Qt.OffsetFromUTC, 7200) if zone == "offset" else QDateTime(day, clock, Qt.UTC)
    path = str(tmp_path / "instants.tab")
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(mapinfo_layer(at), path, "UTF-8", None, "MapInfo File")
    assert code != SkrVectorFileWriter.NoError
    assert "time zone" in message and "at" in message, message
    assert not os.path.exists(path)
    # a local time is written as it is
    local = QDateTime(day, clock, Qt.LocalTime)
    code, message = SkrVectorFileWriter.writeAsVectorFormatWithMessage(mapinfo_layer(local), path, "UTF-8", None, "MapInfo File")
    assert code == SkrVectorFileWriter.NoError, message
    before = open(path[:-4] + ".dat", "rb").read()
    # and a commit of an instant with a zone into the table is refused, the table as it was
    layer = SkrVectorLayer(path, "instants", "ogr")
    assert layer.isValid() and layer.startEditing()
    f = SkrFeature()
    layer.select([], SkrRectangleOf(), False)
    assert layer.nextFeature(f)
    # (refused as it is edited, or as it is committed)
    if layer.changeAttributeValue(f.id(), layer.fieldNameIndex("at"), at):
        assert not layer.commitChanges()
        assert "time zone" in " ".join(layer.commitErrors()), layer.commitErrors()
    layer.rollBack()
    del layer
    assert open(path[:-4] + ".dat", "rb").read() == before
    source = ogr.Open(path)
    assert source.GetLayer(0).GetNextFeature().GetFieldAsDateTime("at")[:5] == [2024, 7, 1, 8, 30]
