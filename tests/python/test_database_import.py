"""Imports into a database, through the OGR provider or the database's own: one transaction, read back before it commits."""

import os

import pytest
from osgeo import ogr
from PyQt5.QtCore import QVariant

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrDataSourceURI, SkrFeature, SkrField, SkrGeometry, SkrPoint,
                         SkrVectorLayer, SkrVectorLayerImport)

ogr.UseExceptions()

ROWS = [("north", 3, 1.5, (1.0, 2.0)), ("south", -7, 0.25, (3.5, -4.0)), ("l'été", 0, None, (0.0, 0.0))]

# A database whose new tables get a trigger that changes what is inserted (set up by an event
# trigger): the import must notice it before its transaction commits.
ALTERING_TRIGGERS = {
    "value": "NEW.count := NEW.count + 1",
    "geometry": "NEW.wkb_geometry := ST_Translate(NEW.wkb_geometry, 0.001, 0)",
}
# ... and one that refuses a row outright
REFUSING_TRIGGER = "IF NEW.name = 'south' THEN RAISE EXCEPTION 'rows of the south are refused'; END IF"


def features_of(rows):
    features = []
    for name, count, ratio, (x, y) in rows:
        f = SkrFeature()
        f.setAttributeMap({0: name, 1: count, 2: ratio if ratio is not None else QVariant()})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        features.append(f)
    return features


def source_layer(rows=ROWS):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=name:string&field=count:integer&field=ratio:double", "places", "memory")
    assert layer.isValid()
    assert layer.dataProvider().addFeatures(features_of(rows))[0]
    return layer


def table_rows(postgres, table):
    """(name, count, ratio, x, y) of every row of \a table as OGR reads it; None when there is no such table."""
    return rows_of("PG:" + postgres.info, table)


def rows_of(name, table):
    source = ogr.Open(name)
    layer = source.GetLayerByName(table)
    if layer is None:
        return None
    return sorted((f.GetField("name"), f.GetField("count"), f.GetField("ratio"),
                   f.GetGeometryRef().GetX(), f.GetGeometryRef().GetY()) for f in layer)


def expected_rows(rows=ROWS):
    return sorted((name, count, ratio, x, y) for name, count, ratio, (x, y) in rows)


@pytest.fixture
def altering(postgres):
    """Installs the event trigger that gives every new table the trigger of the kind asked for; removes it at the end."""
    installed = []

    def install(kind):
        postgres.execute("CREATE OR REPLACE FUNCTION skr_alter_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %s; RETURN NEW; END $$"
                         % (REFUSING_TRIGGER if kind == "refusing" else ALTERING_TRIGGERS[kind]))
        postgres.execute("""CREATE OR REPLACE FUNCTION skr_add_trigger() RETURNS event_trigger LANGUAGE plpgsql AS $$
            DECLARE r record;
            BEGIN
              FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP
                EXECUTE format('CREATE TRIGGER skr_alter BEFORE INSERT ON %s FOR EACH ROW EXECUTE FUNCTION skr_alter_row()', r.object_identity);
              END LOOP;
            END $$""")
        postgres.execute("CREATE EVENT TRIGGER skr_new_tables ON ddl_command_end WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION skr_add_trigger()")
        installed.append(kind)

    yield install
    if installed:
        postgres.execute("DROP EVENT TRIGGER IF EXISTS skr_new_tables")


@pytest.mark.parametrize("overwrite", [False, True], ids=["new table", "table replaced"])
def test_import_into_postgres_commits_what_reads_back(postgres, overwrite):
    table = postgres.table()
    if overwrite:
        postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, old text)" % table)
    options = {"overwrite": True} if overwrite else None
    error, message = SkrVectorLayerImport.importLayer(source_layer(), "PG:%s |layername=%s" % (postgres.info, table), "ogr", None,
                                                      False, False, options)
    assert error == SkrVectorLayerImport.NoError, message
    assert table_rows(postgres, table) == expected_rows()


@pytest.mark.parametrize("kind", sorted(ALTERING_TRIGGERS))
@pytest.mark.parametrize("overwrite", [False, True], ids=["new table", "table replaced"])
def test_import_into_postgres_that_does_not_read_back_leaves_the_database_as_it_was(postgres, altering, kind, overwrite):
    table = postgres.table()
    earlier = [("kept", 1, 2.0, (5.0, 5.0))]
    if overwrite:
        error, message = SkrVectorLayerImport.importLayer(source_layer(earlier), "PG:%s |layername=%s" % (postgres.info, table), "ogr", None)
        assert error == SkrVectorLayerImport.NoError, message
    altering(kind)
    options = {"overwrite": True} if overwrite else None
    error, message = SkrVectorLayerImport.importLayer(source_layer(), "PG:%s |layername=%s" % (postgres.info, table), "ogr", None,
                                                      False, False, options)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert table in message and "rolled back" in message, message
    assert ("count" if kind == "value" else "geometr") in message, message
    # the new table is not there, or the one it was to replace is as it was
    assert table_rows(postgres, table) == (expected_rows(earlier) if overwrite else None)


def test_import_into_a_database_needs_a_layer_name_and_a_password_is_never_shown(postgres):
    error, message = SkrVectorLayerImport.importLayer(source_layer(), "PG:%s password='s3cretword'" % postgres.info, "ogr", None)
    assert error == SkrVectorLayerImport.ErrCreateLayer and "layername" in message
    assert "s3cretword" not in message


# Imports through the database's own provider ("postgres", "spatialite"): the table is made,
# the features go in in one transaction of the provider and are read back before it commits.

class Store:
    """A database the provider-key import tests write to, with a table written before that must stay as it was."""

    def __init__(self, kind, postgres, tmp_path):
        self.kind = kind
        self.postgres = postgres
        if kind == "postgres":
            self.table = postgres.table()
            self.name = "PG:" + postgres.info
            postgres.execute("CREATE TABLE %s_earlier (id serial PRIMARY KEY, name text)" % self.table)
            postgres.execute("INSERT INTO %s_earlier (name) VALUES ('kept')" % self.table)
        else:
            self.table = "imported"
            self.name = str(tmp_path / "store.sqlite")
            source = ogr.GetDriverByName("SQLite").CreateDataSource(self.name, ["SPATIALITE=YES"])
            earlier = source.CreateLayer("imported_earlier", None, ogr.wkbNone)
            earlier.CreateField(ogr.FieldDefn("name", ogr.OFTString))
            f = ogr.Feature(earlier.GetLayerDefn())
            f.SetField("name", "kept")
            earlier.CreateFeature(f)
            source = None

    def uri(self):
        if self.kind == "postgres":
            uri = SkrDataSourceURI(self.postgres.info)
            uri.setDataSource("public", self.table, "wkb_geometry")
        else:
            uri = SkrDataSourceURI()
            uri.setDatabase(self.name)
            uri.setDataSource("", self.table, "wkb_geometry")
        return uri.uri()

    def rows(self):
        return rows_of(self.name, self.table)

    def earlier_rows(self):
        source = ogr.Open(self.name)
        return [f.GetField("name") for f in source.GetLayerByName(self.table + "_earlier")]

    def registered(self):
        """Whether the new table is (still) registered in SpatiaLite's geometry_columns."""
        if self.kind == "postgres":
            return False
        source = ogr.Open(self.name)
        result = source.ExecuteSQL("SELECT count(*) FROM geometry_columns WHERE lower(f_table_name) = '%s'" % self.table)
        registered = result.GetNextFeature().GetField(0) > 0
        source.ReleaseResultSet(result)
        return registered


STORES = ["postgres", "spatialite"]


@pytest.mark.parametrize("kind", STORES)
def test_import_through_a_database_provider_lands_whole_and_reads_back(postgres, tmp_path, kind):
    store = Store(kind, postgres, tmp_path)
    error, message = SkrVectorLayerImport.importLayer(source_layer(), store.uri(), kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    assert store.rows() == expected_rows()
    assert store.earlier_rows() == ["kept"]
    # the table is there: an import of its name again is refused, and changes nothing
    error, message = SkrVectorLayerImport.importLayer(source_layer([("other", 1, 1.0, (9.0, 9.0))]), store.uri(), kind, None)
    assert error != SkrVectorLayerImport.NoError and "exists" in message, message
    assert store.rows() == expected_rows()


# features an import object queues before it writes them as one batch
BATCH = 200

# the trigger each fault installs, and what the import's error then says
TRIGGER_FAULTS = {
    "a trigger refuses a row": ("refusing", "south are refused"),
    "a trigger changes a value": ("value", "count"),
    "a trigger changes a geometry": ("geometry", "geometr"),
}


def line_feature():
    f = SkrFeature()
    f.setAttributeMap({0: "line", 1: 1, 2: 1.0})
    f.setGeometry(SkrGeometry.fromWkt("LINESTRING (0 0, 1 1)"))
    return f


@pytest.mark.parametrize("kind, fault", [
    ("postgres", "a trigger refuses a row"),
    ("postgres", "a trigger changes a value"),
    ("postgres", "a trigger changes a geometry"),
    ("postgres", "a line fed into a point table"),
    ("spatialite", "a line fed into a point table"),
])
def test_import_through_a_database_provider_that_is_refused_leaves_the_database_as_it_was(postgres, altering, tmp_path, kind, fault):
    store = Store(kind, postgres, tmp_path)
    if fault.startswith("a trigger"):
        trigger, said = TRIGGER_FAULTS[fault]
        altering(trigger)
        error, message = SkrVectorLayerImport.importLayer(source_layer(), store.uri(), kind, None)
        assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
        assert store.table in message and "dropped again" in message, message
        assert said in message, message
    else:
        # fed feature by feature: each answers as its batch is written; the end drops the table
        layer = source_layer()
        target = SkrVectorLayerImport(store.uri(), kind, layer.pendingFields(), Skerry.WKBPoint,
                                      SkrCoordinateReferenceSystem("EPSG:4326"))
        assert target.hasError() == SkrVectorLayerImport.NoError, target.errorMessage()
        fed = (features_of(ROWS) * BATCH)[:BATCH - 1] + [line_feature()]
        assert [target.addFeature(f) for f in fed] == [True] * (len(fed) - 1) + [False]
        assert target.hasError() == SkrVectorLayerImport.ErrFeatureWriteFailed
        assert "#%d" % len(fed) in target.errorMessage() and "eometry" in target.errorMessage(), target.errorMessage()
        del target
    assert store.rows() is None
    assert not store.registered()
    assert store.earlier_rows() == ["kept"]


# Reals into PostgreSQL: GDAL's driver sends a real as its text of fifteen significant digits,
# so through OGR a real those do not hold is refused (the table is not made); the database's
# own provider stores the very double. Beside each refused value, one the route stores exactly.
REALS = [
    (0.1 + 0.2, False),
    (1 / 3, False),
    (2.0 ** 60, False),
    (2.0 ** 53 + 2, False),
    (0.1, True),
    (123456.789012345, True),
    (2.0 ** 49, True),
    (-1e-300, True),
]


def real_layer(value):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=v:double", "reals", "memory")
    f = SkrFeature()
    f.setAttributeMap({0: value})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 2)))
    assert layer.dataProvider().addFeatures([f])[0]
    return layer


def reals_of(postgres, table):
    """The values of column v as OGR reads them (doubles, every digit); None when there is no such table."""
    source = ogr.Open("PG:" + postgres.info)
    layer = source.GetLayerByName(table)
    return None if layer is None else [f.GetField("v") for f in layer]


@pytest.mark.parametrize("value, held", REALS, ids=[repr(v) for v, _ in REALS])
def test_reals_into_postgres_are_stored_exactly_or_refused_through_ogr(postgres, value, held):
    table = postgres.table()
    error, message = SkrVectorLayerImport.importLayer(real_layer(value), "PG:%s |layername=%s" % (postgres.info, table), "ogr", None)
    if held:
        assert error == SkrVectorLayerImport.NoError, message
        assert reals_of(postgres, table) == [value]
    else:
        assert error != SkrVectorLayerImport.NoError
        assert "would be stored as" in message and "15 significant digits" in message, message
        assert reals_of(postgres, table) is None

    # the database's own provider stores every one of them exactly
    store = Store("postgres", postgres, None)
    error, message = SkrVectorLayerImport.importLayer(real_layer(value), store.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert reals_of(postgres, store.table) == [value]


@pytest.mark.parametrize("value, held", [(0.7 + 0.1, False), (0.75, True)], ids=["0.7+0.1", "0.75"])
def test_a_commit_on_an_ogr_postgres_layer_stores_reals_exactly_or_refuses_them(postgres, value, held):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, v double precision)" % table)
    postgres.execute("INSERT INTO %s (v) VALUES (0.5)" % table)
    layer = SkrVectorLayer("PG:%s tables=%s" % (postgres.info, table), "r", "ogr")
    assert layer.isValid()
    index = layer.fieldNameIndex("v")
    ok, _, reason = layer.dataProvider().convertToField(index, value)
    assert ok == held and (held or "15 significant digits" in reason), reason
    # through the layer: refused at once, or committed exactly
    assert layer.startEditing()
    f = SkrFeature()
    f.setAttributeMap({index: value})
    assert layer.addFeature(f) == held
    assert layer.changeAttributeValue(1, index, value) == held
    assert layer.commitChanges(), layer.commitErrors()
    assert sorted(reals_of(postgres, table)) == ([value, value] if held else [0.5])
