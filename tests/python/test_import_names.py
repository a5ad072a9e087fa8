"""Imports into databases reach no other table: names the server would cut, the names SpatiaLite
and GeoPackage give a table's spatial index and triggers, the statistics readers take the extent
from, messages that say what is refused and why, and waits for another's lock that end. What each
database holds is read back with psql and sqlite3."""

import os
import sqlite3
import time

import pytest
from osgeo import ogr, osr
from PyQt5.QtCore import QSettings

from conftest import lock_held, psql, sqlite_rows
from skerry.core import SkrDataSourceURI, SkrFeature, SkrGeometry, SkrPoint, SkrRectangle, SkrVectorLayer, SkrVectorLayerImport

ogr.UseExceptions()


def points_layer(points=((1.0, 2.0), (3.0, 4.0)), field="n"):
    """A memory layer of points in EPSG:4326 with the whole-number field \\a field (1, 2 ...)."""
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=%s:integer" % field, "points", "memory")
    features = []
    for i, (x, y) in enumerate(points):
        f = SkrFeature()
        f.setAttributeMap({0: i + 1})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


def quoted(name):
    return '"%s"' % name.replace('"', '""')


# Names the PostgreSQL import gives or names, at and past the 63 bytes the server keeps of a
# name, in letters of one byte and of two. A name past them would be cut to that of another
# table (or schema), which an overwriting import replaced: refused, naming both and the limit.
# Each case: (schema, table, key column, geometry column) as the suffixes of a name of its own
# (filled up to its length), and whether the import takes it.

def sized(prefix, length, letter="x"):
    """\\a prefix filled with \\a letter up to \\a length bytes in UTF-8."""
    return prefix + letter * ((length - len(prefix.encode())) // len(letter.encode()))


IDENTIFIER_CASES = {
    "table of 41 bytes": ("table", 41, "x", True),
    "table of 63 bytes": ("table", 63, "x", True),
    "table past 63 bytes": ("table", 63 + len("_new_import"), "x", False),
    "table of 63 bytes with two-byte letters": ("table", 63, "é", True),
    "table of 64 bytes with two-byte letters": ("table", 64, "é", False),
    "schema past 63 bytes": ("schema", 70, "x", False),
    "key column past 63 bytes": ("key", 64, "k", False),
    "geometry column past 63 bytes": ("geometry", 64, "g", False),
}


# OGR's route names the table and the schema ("schema.table"); its columns are its driver's
# own, and so is the name of its spatial index, "<table>_wkb_geometry_geom_idx": a table of more
# than 41 bytes would have it cut (to the table's own name, at 63 bytes)
ROUTED_CASES = [("postgres", case) for case in sorted(IDENTIFIER_CASES)] + \
    [("ogr PG:", case) for case in sorted(IDENTIFIER_CASES) if IDENTIFIER_CASES[case][0] in ("table", "schema")]


@pytest.mark.parametrize("overwrite", [True, False], ids=["overwrite", "new table"])
@pytest.mark.parametrize("route, case", ROUTED_CASES)
def test_postgres_import_refuses_a_name_the_server_would_cut(postgres, route, case, overwrite):
    what, length, letter, taken = IDENTIFIER_CASES[case]
    taken = taken and (route == "postgres" or what != "table" or length <= 41)
    base = postgres.table() + ("o" if overwrite else "n")
    schema, table, key, geometry = "public", base, None, "geom"
    if letter == "é":
        # whole two-byte letters after an odd prefix: 63 bytes are kept whole, 64 cut to 62
        base += "x" if length % 2 else "xy"
    if what == "table":
        table = sized(base, length, letter)
    elif what == "schema":
        schema = sized(base.replace("t", "s"), length, letter)
    elif what == "key":
        key = sized("k", length, letter)
    else:
        geometry = sized("g", length, letter)
    # what the server would cut the name to, and a table or schema holding a row under that name
    given = {"table": table, "schema": schema, "key": key, "geometry": geometry}[what]
    cut = given.encode()[:63].decode(errors="ignore") if what in ("table", "schema") else given
    if what == "table" and cut != table:
        postgres.execute("CREATE TABLE public.%s (id serial PRIMARY KEY, kept text)" % quoted(cut))
        postgres.execute("INSERT INTO public.%s (kept) VALUES ('row of another table')" % quoted(cut))
    if what == "schema" and cut != schema:
        postgres.execute("CREATE SCHEMA %s" % quoted(cut))
        postgres.execute("CREATE TABLE %s.%s (id serial PRIMARY KEY, kept text)" % (quoted(cut), quoted(table)))
        postgres.execute("INSERT INTO %s.%s (kept) VALUES ('row of another table')" % (quoted(cut), quoted(table)))
    before = psql(postgres, "SELECT count(*) FROM pg_class")

    if route == "postgres":
        uri = SkrDataSourceURI(postgres.info)
        uri.setDataSource(schema, table, geometry)
        if key:
            uri.setKeyColumn(key)
        source = uri.uri()
    else:
        source = "PG:%s |layername=%s.%s" % (postgres.info, schema, table)
    error, message = SkrVectorLayerImport.importLayer(points_layer(), source, route.split()[0], None, False, False, {"overwrite": overwrite})
    if taken:
        assert error == SkrVectorLayerImport.NoError, message
        assert psql(postgres, "SELECT count(*) FROM %s.%s" % (quoted(schema), quoted(table))) == ["2"]
        return
    assert error != SkrVectorLayerImport.NoError, message
    assert given in message and "63 bytes" in message, message
    assert "exists already" not in message, message
    if cut != given:
        # the name it would be cut to is said, and the table of that name keeps its row
        assert cut in message, message
        rows = psql(postgres, "SELECT kept FROM %s.%s" % (quoted(cut) if what == "schema" else "public",
                                                         quoted(table) if what == "schema" else quoted(cut)))
        assert rows == ["row of another table"]
    assert psql(postgres, "SELECT count(*) FROM pg_class") == before


def test_postgres_names_the_server_derives_land_on_the_new_table_alone(postgres):
    # The server names the key's index, the sequence and the spatial index after the table and
    # cuts them to fit, never to a name a relation has: a table of 63 bytes, beside relations
    # holding the cut names, and a table and geometry column whose index name another's has.
    base = postgres.table()
    long = sized(base + "d", 63)
    other = sized(base + "d", 58) + "_pkey"
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, kept text)" % quoted(sized(base + "d", 50)))
    postgres.execute("CREATE INDEX %s ON %s (kept)" % (quoted(other), quoted(sized(base + "d", 50))))
    postgres.execute("CREATE TABLE %s_a_b (id serial PRIMARY KEY, c geometry(Point, 4326))" % base)
    postgres.execute("CREATE INDEX %s_a_b_c_idx ON %s_a_b USING gist (c)" % (base, base))
    for table, geometry in ((long, "geom"), (base + "_a", "b_c")):
        uri = SkrDataSourceURI(postgres.info)
        uri.setDataSource("public", table, geometry)
        error, message = SkrVectorLayerImport.importLayer(points_layer(), uri.uri(), "postgres", None)
        assert error == SkrVectorLayerImport.NoError, message
    # every index of every table is on the table it was made for
    indexes = psql(postgres, "SELECT c.relname, i.relname FROM pg_index x JOIN pg_class c ON c.oid = x.indrelid "
                             "JOIN pg_class i ON i.oid = x.indexrelid WHERE c.relname LIKE '%s%%' ORDER BY 1, 2" % base)
    on = {}
    for line in indexes:
        table, index = line.split("|")
        on.setdefault(table, []).append(index)
    assert other in on[sized(base + "d", 50)]
    assert "%s_a_b_c_idx" % base in on["%s_a_b" % base]
    assert len(on[long]) == 2 and other not in on[long], on
    assert len(on[base + "_a"]) == 2 and "%s_a_b_c_idx" % base not in on[base + "_a"], on
    assert psql(postgres, "SELECT count(*) FROM %s" % quoted(long)) == ["2"]


# Names SpatiaLite and GeoPackage give what keeps a table's geometry column, joined from the
# table's and the column's names: the table x with the column y_<g> and the table x_y with the
# column <g> would share them. Every route of imports into those files: the SpatiaLite provider
# (its geometry column named in the data source) and GDAL's drivers writing in place (their
# own geometry column names).

ROUTES = {
    "spatialite": ("store.sqlite", "geom"),
    "ogr SQLite": ("store.sqlite", "GEOMETRY"),
    "ogr GeoPackage": ("store.gpkg", "geom"),
}


def sqlite_state(path):
    """The schema of the database file and the rows of every table of it (virtual ones by what is behind them)."""
    connection = sqlite3.connect(path)
    try:
        schema = connection.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name").fetchall()
        rows = {}
        for kind, name, _, sql in schema:
            if kind == "table" and not (sql or "").upper().startswith("CREATE VIRTUAL"):
                rows[name] = sorted(map(repr, connection.execute("SELECT * FROM %s" % quoted(name)).fetchall()))
        return schema, rows
    finally:
        connection.close()


def database_file(route, tmp_path, tables, statements=()):
    """A file of \\a route holding \\a tables ((name, geometry column, points) each, made by GDAL with
    their spatial indexes) and what \\a statements then did (SQL run by GDAL, SpatiaLite's functions at hand)."""
    name, _ = ROUTES[route]
    path = str(tmp_path / name)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    source = ogr.GetDriverByName("GPKG" if path.endswith(".gpkg") else "SQLite").CreateDataSource(
        path, [] if path.endswith(".gpkg") else ["SPATIALITE=YES"])
    for table, column, points in tables:
        layer = source.CreateLayer(table, srs, ogr.wkbPoint, ["GEOMETRY_NAME=" + column])
        for x, y in points:
            f = ogr.Feature(layer.GetLayerDefn())
            f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % (x, y)))
            layer.CreateFeature(f)
    for sql in statements:
        result = source.ExecuteSQL(sql)
        if result is not None:
            source.ReleaseResultSet(result)
    source = None
    return path


def import_into(route, path, table, overwrite, layer=None):
    if route == "spatialite":
        uri = SkrDataSourceURI()
        uri.setDatabase(path)
        uri.setDataSource("", table, ROUTES[route][1])
        source, provider = uri.uri(), "spatialite"
    else:
        source, provider = "%s|layername=%s" % (path, table), "ogr"
    return SkrVectorLayerImport.importLayer(layer or points_layer(), source, provider, None, False, False, {"overwrite": overwrite})


def index_name(route, table, column):
    return ("rtree_%s_%s" if route == "ogr GeoPackage" else "idx_%s_%s") % (table, column)


def features_in(path, table, column, route):
    """The features of \\a table its spatial index finds in a rectangle around all of them."""
    if route == "ogr GeoPackage":
        layer = SkrVectorLayer("%s|layername=%s" % (path, table), table, "ogr")
    else:
        uri = SkrDataSourceURI()
        uri.setDatabase(path)
        uri.setDataSource("", table, column)
        layer = SkrVectorLayer(uri.uri(), table, "spatialite")
    assert layer.isValid()
    layer.select([], SkrRectangle(-50, -50, 50, 50), True, True)
    f = SkrFeature()
    found = 0
    while layer.nextFeature(f):
        found += 1
    return found


OTHER_POINTS = [(10.0, 10.0), (11.0, 11.0), (12.0, 12.0)]

# Beside the table "x" with the column "y_<g>": (target table, overwrite, what the message names)
COLLISIONS = {
    # a table and geometry column whose index and triggers would be those of x
    "derived names taken": lambda route, g: ("x_y", False, index_name(route, "x", "y_" + g)),
    # the spatial index of x replaced
    "the index of another": lambda route, g: (index_name(route, "x", "y_" + g), True, "x"),
    # a table behind it
    "a table behind the index of another": lambda route, g: (index_name(route, "x", "y_" + g) + "_node", True, "_node"),
}


@pytest.mark.parametrize("case", sorted(COLLISIONS))
@pytest.mark.parametrize("route", sorted(ROUTES))
def test_an_import_reaches_no_index_or_trigger_of_another_table(tmp_path, route, case):
    g = ROUTES[route][1]
    path = database_file(route, tmp_path, [("x", "y_" + g, OTHER_POINTS)])
    before = sqlite_state(path)
    target, overwrite, named = COLLISIONS[case](route, g)
    error, message = import_into(route, path, target, overwrite)
    assert error != SkrVectorLayerImport.NoError, message
    assert named in message, message
    # the file as it was: x keeps its triggers, its index and what is behind it
    assert sqlite_state(path) == before
    assert features_in(path, "x", "y_" + g, route) == len(OTHER_POINTS)

    # the twin of a name of its own lands beside it, each table indexed on its own
    error, message = import_into(route, path, "x_z", False)
    assert error == SkrVectorLayerImport.NoError, message
    assert features_in(path, "x", "y_" + g, route) == len(OTHER_POINTS)
    assert features_in(path, "x_z", g, route) == 2


@pytest.mark.parametrize("route", ["spatialite", "ogr SQLite"])
def test_a_table_whose_index_another_table_shares_is_not_replaced(tmp_path, route):
    # a file where the table "a" with the column "b_<g>" took the triggers of "a_b" with the
    # column <g> (made by SpatiaLite's own functions): replacing "a" would drop the index of "a_b"
    g = ROUTES[route][1]
    path = database_file(route, tmp_path, [("a_b", g, OTHER_POINTS)], [
        "CREATE TABLE a (pk INTEGER PRIMARY KEY)",
        "SELECT AddGeometryColumn('a', 'b_%s', 4326, 'POINT', 'XY')" % g,
        "SELECT CreateSpatialIndex('a', 'b_%s')" % g,
    ])
    assert sqlite_rows(path, "SELECT count(*) FROM geometry_columns WHERE f_table_name = 'a'") == [(1,)]
    before = sqlite_state(path)
    error, message = import_into(route, path, "a", True)
    assert error != SkrVectorLayerImport.NoError, message
    assert ("idx_a_b_" + g).lower() in message.lower() and "a_b" in message, message
    assert sqlite_state(path) == before
    assert sqlite_rows(path, "SELECT count(*) FROM %s" % quoted("idx_a_b_" + g)) == [(len(OTHER_POINTS),)]


@pytest.mark.parametrize("route, table, said", [
    ("spatialite", "spatialite_history", "spatialite_history"),
    ("spatialite", "geometry_columns_statistics", "geometry_columns_statistics"),
    ("ogr SQLite", "spatialite_history", "spatialite_history"),
    ("ogr GeoPackage", "gpkg_contents", "'gpkg'"),
])
def test_an_import_replaces_none_of_the_tables_the_format_keeps(tmp_path, route, table, said):
    path = database_file(route, tmp_path, [("x", ROUTES[route][1], OTHER_POINTS)])
    before = sqlite_state(path)
    error, message = import_into(route, path, table, True)
    assert error != SkrVectorLayerImport.NoError, message
    assert said in message, message
    assert sqlite_state(path) == before


# Statistics: readers of a SpatiaLite file take a table's extent from geometry_columns_statistics
# when it is newer than the table's last change, else from the spatial index, whose bounds are
# single precision (180.000015 for 179.99999).

EDGE_POINTS = [(179.99999, 89.99999), (-179.99999, -89.99999), (0.5, 0.25)]


def gdal_extent(path, table):
    source = ogr.Open(path)
    return source.GetLayerByName(table).GetExtent()


@pytest.mark.parametrize("route", ["spatialite", "ogr SQLite"])
def test_a_spatialite_import_records_the_statistics_readers_take_the_extent_from(tmp_path, route):
    path = database_file(route, tmp_path, [("x", "geom", OTHER_POINTS)])
    kept = sqlite_rows(path, "SELECT * FROM geometry_columns_statistics WHERE f_table_name = 'x'")
    assert kept and kept[0][3] == len(OTHER_POINTS)
    error, message = import_into(route, path, "edges", False, points_layer(EDGE_POINTS))
    assert error == SkrVectorLayerImport.NoError, message
    assert sqlite_rows(path, "SELECT row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y FROM geometry_columns_statistics "
                             "WHERE f_table_name = 'edges'") == [(3, -179.99999, -89.99999, 179.99999, 89.99999)]
    # newer than the table's last change: GDAL reads the extent from them
    assert sqlite_rows(path, "SELECT s.last_verified >= max(t.last_insert, t.last_update, t.last_delete) FROM geometry_columns_statistics s "
                             "JOIN geometry_columns_time t USING (f_table_name, f_geometry_column) WHERE s.f_table_name = 'edges'") == [(1,)]
    assert gdal_extent(path, "edges") == (-179.99999, 179.99999, -89.99999, 89.99999)
    # another table's statistics stay
    assert sqlite_rows(path, "SELECT * FROM geometry_columns_statistics WHERE f_table_name = 'x'") == kept


def test_a_refused_ogr_import_into_a_spatialite_file_leaves_it_as_it_was(tmp_path):
    # the statistics of the other tables and the history of their updates included
    path = database_file("ogr SQLite", tmp_path, [("x", "GEOMETRY", OTHER_POINTS), ("w", "GEOMETRY", EDGE_POINTS)])
    assert len(sqlite_rows(path, "SELECT * FROM geometry_columns_statistics")) == 2
    before = sqlite_state(path)
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=name:string", "refused", "memory")
    f = SkrFeature()
    f.setAttributeMap({0: "nul\0inside"})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 1)))
    assert layer.dataProvider().addFeatures([f])[0]
    error, message = import_into("ogr SQLite", path, "refused", False, layer)
    assert error != SkrVectorLayerImport.NoError and "left as it was" in message, message
    assert sqlite_state(path) == before


# Messages that say what is refused and why

@pytest.mark.parametrize("route, table, field, said", [
    ("postgres", "nul\0table", "n", "zero character"),
    ("postgres", "plain", "nul\0field", "zero character"),
    ("spatialite", "nul\0table", "n", "zero character"),
    ("spatialite", "it's", "n", "quote"),
    ("spatialite", 'say "so"', "n", "quote"),
], ids=["postgres table", "postgres field", "spatialite table", "spatialite single quote", "spatialite double quote"])
def test_a_name_the_database_cannot_keep_is_refused_saying_why(postgres, tmp_path, route, table, field, said):
    if route == "postgres":
        table = table if "\0" in table else postgres.table() + table
        uri = SkrDataSourceURI(postgres.info)
        uri.setDataSource("public", table, "geom")
        before = psql(postgres, "SELECT count(*) FROM pg_class")
    else:
        path = database_file("spatialite", tmp_path, [])
        uri = SkrDataSourceURI()
        uri.setDatabase(path)
        uri.setDataSource("", table, "geom")
        before = sqlite_state(path)
    error, message = SkrVectorLayerImport.importLayer(points_layer(field=field), uri.uri(), route, None)
    assert error != SkrVectorLayerImport.NoError, message
    assert said in message and ("field" if "\0" in field else "table") in message, message
    assert "syntax error" not in message and "not an error" not in message and "malformed" not in message, message
    if route == "postgres":
        assert psql(postgres, "SELECT count(*) FROM pg_class") == before
    else:
        assert sqlite_state(path) == before
    # a name of other characters outside the plain letters goes in as it is
    twin = ("ünï code %d" % len(said)) if route == "spatialite" else postgres.table() + " ünï code"
    uri.setDataSource("public" if route == "postgres" else "", twin, "geom")
    error, message = SkrVectorLayerImport.importLayer(points_layer(), uri.uri(), route, None)
    assert error == SkrVectorLayerImport.NoError, message


# Waits: a lock another session holds ends the import's wait as a read's wait ends

@pytest.mark.parametrize("route, said", [("postgres", "is locked by another session"), ("ogr PG:", "lock timeout")])
def test_a_postgres_import_waits_for_another_sessions_lock_no_longer_than_a_read(postgres, route, said):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, kept text)" % table)
    postgres.execute("INSERT INTO %s (kept) VALUES ('held')" % table)
    if route == "postgres":
        uri = SkrDataSourceURI(postgres.info)
        uri.setDataSource("public", table, "geom")
        source = uri.uri()
    else:
        source = "PG:%s |layername=%s" % (postgres.info, table)
    settings = QSettings()
    settings.setValue("/PostgreSQL/readTimeLimit", 2)
    try:
        with lock_held(postgres, table, "ACCESS SHARE"):
            start = time.monotonic()
            error, message = SkrVectorLayerImport.importLayer(points_layer(), source, route.split()[0], None, False, False, {"overwrite": True})
            elapsed = time.monotonic() - start
    finally:
        settings.remove("/PostgreSQL/readTimeLimit")
    # the limit and a little, with room for a loaded machine: never the lock's five minutes
    assert elapsed < 60, elapsed
    assert error != SkrVectorLayerImport.NoError, message
    assert said in message and table in message and "left as it was" in message, message
    assert psql(postgres, "SELECT kept FROM %s" % table) == ["held"]
    # the lock gone, the same import replaces the table
    error, message = SkrVectorLayerImport.importLayer(points_layer(), source, route.split()[0], None, False, False, {"overwrite": True})
    assert error == SkrVectorLayerImport.NoError, message


# Credentials: libpq passes over a password file others may read, saying so on its standard
# error alone; the refusal says it.

def test_a_password_file_others_may_read_is_named_when_the_server_wants_a_password(postgres, tmp_path, monkeypatch):
    given = SkrDataSourceURI(postgres.info)
    passfile = tmp_path / "pgpass"
    passfile.write_text("%s:%s:%s:%s:%s\n" % (given.host(), given.port(), given.database(), given.username(), given.password()))
    monkeypatch.setenv("PGPASSFILE", str(passfile))
    uri = SkrDataSourceURI()
    uri.setConnection(given.host(), given.port(), given.database(), given.username(), "", SkrDataSourceURI.SSLdisable)
    table = postgres.table()
    uri.setDataSource("public", table, "geom")
    os.chmod(passfile, 0o644)
    error, message = SkrVectorLayerImport.importLayer(points_layer(), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.ErrConnectionFailed, message
    assert "no password supplied" in message and str(passfile) in message and "group or world access" in message, message
    # the file of the user's alone serves
    os.chmod(passfile, 0o600)
    error, message = SkrVectorLayerImport.importLayer(points_layer(), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert psql(postgres, "SELECT count(*) FROM %s" % table) == ["2"]
