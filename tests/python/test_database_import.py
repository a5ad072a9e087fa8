"""Imports into a database, through the OGR provider or the database's own: one transaction, read back before it commits."""

import hashlib
import os
import sqlite3
import time

import pytest
from osgeo import ogr
from PyQt5.QtCore import QDate, QDateTime, Qt, QTime, QVariant

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrDataSourceURI, SkrFeature, SkrField, SkrGeometry, SkrPoint, SkrRectangle,
                         SkrVectorLayer, SkrVectorLayerImport)

from conftest import psql, sqlite_rows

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


# features an import object queues before it writes them as one batch (set small for the test)
BATCH = 200


@pytest.fixture
def small_batches():
    SkrVectorLayerImport.setFeatureBufferSize(BATCH)
    yield BATCH
    SkrVectorLayerImport.setFeatureBufferSize(0)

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
def test_import_through_a_database_provider_that_is_refused_leaves_the_database_as_it_was(postgres, altering, small_batches, tmp_path, kind, fault):
    store = Store(kind, postgres, tmp_path)
    if fault.startswith("a trigger"):
        trigger, said = TRIGGER_FAULTS[fault]
        altering(trigger)
        error, message = SkrVectorLayerImport.importLayer(source_layer(), store.uri(), kind, None)
        assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
        assert store.table in message and "rolled back" in message, message
        assert said in message, message
    else:
        # fed feature by feature: each answers as its batch is written; the end drops the table
        layer = source_layer()
        target = SkrVectorLayerImport(store.uri(), kind, layer.pendingFields(), Skerry.WKBPoint,
                                      SkrCoordinateReferenceSystem("EPSG:4326"))
        assert target.hasError() == SkrVectorLayerImport.NoError, target.errorMessage()
        # two batches: the first taken, the line completes the second
        fed = (features_of(ROWS) * 2 * BATCH)[:2 * BATCH - 1] + [line_feature()]
        assert [target.addFeature(f) for f in fed] == [True] * (len(fed) - 1) + [False]
        assert target.hasError() == SkrVectorLayerImport.ErrFeatureWriteFailed
        assert "#%d" % len(fed) in target.errorMessage() and "eometry" in target.errorMessage(), target.errorMessage()
        del target
    assert store.rows() is None
    assert not store.registered()
    assert store.earlier_rows() == ["kept"]


# What the database providers' imports keep of the layer's own forms: a reference system
# without EPSG number, instants with their offsets, booleans; a key named "id".

# a conic projection no EPSG code has: registered by its definition
OWN_PROJ = "+proj=lcc +lat_0=45.25 +lon_0=7.125 +lat_1=47.5 +lat_2=43.5 +x_0=600000 +y_0=200000 +ellps=GRS80 +units=m +no_defs"


def layer_in_own_crs():
    crs = SkrCoordinateReferenceSystem()
    assert crs.createFromProj4(OWN_PROJ)
    assert crs.authid() == "" or not crs.authid().startswith("EPSG:")
    layer = source_layer()
    layer.setCrs(crs)
    return layer


def proj_terms(text):
    return sorted(term for term in text.split() if term.split("=")[0] in ("+proj", "+lat_0", "+lon_0", "+lat_1", "+lat_2", "+x_0", "+y_0", "+ellps"))


@pytest.mark.parametrize("kind", STORES)
def test_import_through_a_database_provider_registers_a_reference_system_without_epsg_code(postgres, tmp_path, kind):
    store = Store(kind, postgres, tmp_path)
    error, message = SkrVectorLayerImport.importLayer(layer_in_own_crs(), store.uri(), kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    if kind == "postgres":
        srid, definition = psql(postgres, "SELECT s.srid, s.proj4text FROM spatial_ref_sys s WHERE s.srid = Find_SRID('public', '%s', 'wkb_geometry')"
                                % store.table)[0].split("|")
    else:
        srid, definition = sqlite_rows(store.name, "SELECT s.srid, s.proj4text FROM geometry_columns g JOIN spatial_ref_sys s ON s.srid = g.srid "
                                       "WHERE lower(g.f_table_name) = '%s'" % store.table)[0]
    assert int(srid) > 0
    assert proj_terms(definition) == proj_terms(OWN_PROJ)
    # the layer opened again has the reference system, and the next import of it takes the same row
    reopened = SkrVectorLayer(store.uri(), "again", kind)
    assert reopened.isValid()
    assert proj_terms(reopened.crs().toProj4()) == proj_terms(OWN_PROJ)
    second = store.uri().replace(store.table, store.table + "_second")
    error, message = SkrVectorLayerImport.importLayer(layer_in_own_crs(), second, kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    if kind == "postgres":
        assert psql(postgres, "SELECT Find_SRID('public', '%s_second', 'wkb_geometry')" % store.table) == [str(srid)]
    else:
        assert sqlite_rows(store.name, "SELECT srid FROM geometry_columns WHERE lower(f_table_name) = '%s_second'" % store.table) == [(int(srid),)]


def test_import_through_postgres_keeps_instants_with_their_offsets(postgres):
    table = postgres.table()
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=name:string&field=at:datetime", "instants", "memory")
    instants = {
        "offset": QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt.OffsetFromUTC, 2 * 3600),
        "utc": QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt.UTC),
    }
    features = []
    for name, at in instants.items():
        f = SkrFeature()
        f.setAttributeMap({0: name, 1: at})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 2)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(layer, uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert psql(postgres, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '%s'::regclass AND attname = 'at'"
                % table) == ["timestamp with time zone"]
    assert psql(postgres, "SELECT name, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM %s ORDER BY name" % table) \
        == ["offset|2024-05-01 06:30", "utc|2024-05-01 08:30"]


def test_import_through_spatialite_keeps_booleans_as_whole_numbers(postgres, tmp_path):
    source_path = str(tmp_path / "flags.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(source_path)
    flags = source.CreateLayer("flags", None, ogr.wkbPoint)
    definition = ogr.FieldDefn("flag", ogr.OFTInteger)
    definition.SetSubType(ogr.OFSTBoolean)
    flags.CreateField(definition)
    for flag in (1, 0, None):
        f = ogr.Feature(flags.GetLayerDefn())
        if flag is not None:
            f.SetField("flag", flag)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
        flags.CreateFeature(f)
    source = None
    layer = SkrVectorLayer(source_path + "|layername=flags", "flags", "ogr")
    assert layer.isValid()
    store = Store("spatialite", postgres, tmp_path)
    error, message = SkrVectorLayerImport.importLayer(layer, store.uri(), "spatialite", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert sorted(sqlite_rows(store.name, "SELECT flag, typeof(flag) FROM imported"), key=str) == [(0, "integer"), (1, "integer"), (None, "null")]
    assert sqlite_rows(store.name, "SELECT count(*) FROM imported WHERE flag = 1") == [(1,)]
    # read through the provider, they are booleans
    back = SkrVectorLayer(store.uri(), "back", "spatialite")
    index = back.fieldNameIndex("flag")
    back.select([index], SkrRectangle(), False)
    f = SkrFeature()
    values = []
    while back.nextFeature(f):
        values.append(f.attributeMap()[index])
    assert sorted(v for v in values if v is not None and not (isinstance(v, QVariant) and v.isNull())) == [False, True], values
    assert all(isinstance(v, bool) for v in values if v in (False, True)), values


def test_import_through_spatialite_refuses_text_with_a_nul_character(postgres, tmp_path):
    store = Store("spatialite", postgres, tmp_path)
    error, message = SkrVectorLayerImport.importLayer(source_layer([("cut\0here", 1, 1.0, (1.0, 1.0))]), store.uri(), "spatialite", None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert "NUL" in message, message
    assert store.rows() is None


def id_layer(kind):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=id:%s&field=name:string" % kind, "ids", "memory")
    features = []
    for key, name in ((7, "seven"), (3, "three")):
        f = SkrFeature()
        f.setAttributeMap({0: key if kind == "integer" else "k%d" % key, 1: name})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(key, key)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


@pytest.mark.parametrize("field_kind, key, key_column", [
    ("integer", None, "id"),       # the default key name: the field is the key
    ("integer", "id", "id"),       # named as the key
    ("string", None, "id_1"),      # the default name is taken by a text: the key gets another
])
def test_import_through_postgres_of_a_field_named_id(postgres, field_kind, key, key_column):
    table = postgres.table()
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    if key:
        uri.setKeyColumn(key)
    error, message = SkrVectorLayerImport.importLayer(id_layer(field_kind), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    assert psql(postgres, "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                "WHERE i.indrelid = '%s'::regclass AND i.indisprimary" % table) == [key_column]
    if field_kind == "integer":
        assert psql(postgres, "SELECT id, name FROM %s ORDER BY id" % table) == ["3|three", "7|seven"]
        # the server numbers the next row past the keys the import wrote
        layer = SkrVectorLayer(uri.uri(), "again", "postgres")
        f = SkrFeature()
        f.setAttributeMap({1: "new"})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(0, 0)))
        assert layer.dataProvider().addFeatures([f])[0]
        assert psql(postgres, "SELECT id > 7 FROM %s WHERE name = 'new'" % table) == ["t"]
    else:
        assert psql(postgres, "SELECT id, name FROM %s ORDER BY id" % table) == ["k3|three", "k7|seven"]


def test_import_through_postgres_refuses_a_text_key_and_says_how_to_name_another(postgres):
    table = postgres.table()
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    uri.setKeyColumn("id")
    error, message = SkrVectorLayerImport.importLayer(id_layer("string"), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.ErrAttributeCreationFailed
    assert "key=" in message and "id" in message, message
    assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]


# Many features go into PostgreSQL as copies (COPY's text format) read back batch by batch:
# texts with the characters that format escapes, NULL beside the text "\N", reals to the last digit.
AWKWARD_TEXTS = ["tab\there", "new\nline", "back\\slash", "\\N", "", None, "crlf\r\n", "unicodé ✓ مرحبا", "quote'\"", "\\.", "end\\"]


def test_import_through_postgres_copies_texts_and_numbers_exactly(postgres):
    table = postgres.table()
    rows = [(AWKWARD_TEXTS[i % len(AWKWARD_TEXTS)], i, (0.1 + 0.2) * i if i % 7 else None, (i * 0.5, -i / 3)) for i in range(450)]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    expected = "|".join("<null>" if name is None else name for name, _, _, _ in rows)
    assert psql(postgres, "SELECT md5(string_agg(coalesce(name, '<null>'), '|' ORDER BY count)) FROM %s" % table) \
        == [hashlib.md5(expected.encode()).hexdigest()]
    reals = psql(postgres, "SELECT coalesce(ratio::text, '-') FROM %s ORDER BY count" % table)
    assert [float(r) if r != "-" else None for r in reals] == [ratio for _, _, ratio, _ in rows]
    assert psql(postgres, "SELECT count(*) FROM %s WHERE ST_X(wkb_geometry) = count * 0.5 AND ST_Y(wkb_geometry) = -count / 3.0::float8" % table) \
        == ["450"]
    # the server numbers the rows the import did not number itself, past those it did
    assert psql(postgres, "SELECT count(DISTINCT id), min(id) > 0 FROM %s" % table) == ["450|t"]


# Values of every kind copied in batches: each reads back exactly, and a row the table holds
# otherwise than given (one unit of its last digit, a NULL either way) refuses the import.
KIND_FIELDS = [("name", ogr.OFTString, None), ("count", ogr.OFTInteger, None), ("big", ogr.OFTInteger64, None),
               ("ratio", ogr.OFTReal, None), ("flag", ogr.OFTInteger, ogr.OFSTBoolean), ("day", ogr.OFTDate, None),
               ("clock", ogr.OFTTime, None), ("at", ogr.OFTDateTime, None)]
KIND_ROWS = 64


def kind_values(i):
    """name, count, big, ratio, flag, (day), (clock), (at with its offset in quarter hours); every ninth row NULL but for its name and count."""
    if i % 9 == 4:
        return [AWKWARD_TEXTS[i % len(AWKWARD_TEXTS)], i, None, None, None, None, None, None]
    return [AWKWARD_TEXTS[i % len(AWKWARD_TEXTS)], i, 9007199254740993 + i * 1000003, (0.1 + 0.2) * i * (10 ** (i % 5 * 70 - 140)),
            i % 3 == 0, (2024, 1 + i % 12, 1 + i % 28), (i % 24, i % 60, i % 60 + (i * 7 % 1000) / 1000.0),
            (2024, 5, 1 + i % 28, i % 24, 30, i % 60 + (i * 13 % 1000) / 1000.0, 100 + (i % 9 - 4) * 4 if i % 2 else 100)]


def time_text(hour, minute, second):
    """A time as the source layer gives it (a text): milliseconds where it has them."""
    whole, ms = int(second), round(second % 1 * 1000)
    return "%02d:%02d:%02d" % (hour, minute, whole) + (".%03d" % ms if ms else "")


def kinds_source(tmp_path):
    path = str(tmp_path / "kinds.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    srs = ogr.osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = source.CreateLayer("kinds", srs, ogr.wkbPoint)
    for name, kind, subtype in KIND_FIELDS:
        field = ogr.FieldDefn(name, kind)
        if subtype is not None:
            field.SetSubType(subtype)
        layer.CreateField(field)
    for i in range(KIND_ROWS):
        f = ogr.Feature(layer.GetLayerDefn())
        for index, value in enumerate(kind_values(i)):
            if value is None:
                f.SetFieldNull(index)
            elif KIND_FIELDS[index][0] == "day":
                f.SetField(index, value[0], value[1], value[2], 0, 0, 0, 0)
            elif KIND_FIELDS[index][0] == "clock":
                f.SetField(index, 0, 0, 0, value[0], value[1], value[2], 0)
            elif KIND_FIELDS[index][0] == "at":
                f.SetField(index, *value)
            else:
                f.SetField(index, value)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % (i * 0.1, -i / 3.0)))
        layer.CreateFeature(f)
    source = None
    layer = SkrVectorLayer(path + "|layername=kinds", "kinds", "ogr")
    assert layer.isValid()
    return layer


# what a row's trigger changes of the values given, and the field the refusal names
KIND_CHANGES = {
    "text": ("NEW.name := coalesce(NEW.name, '') || 'x'", "name"),
    "64-bit whole number": ("NEW.big := NEW.big + 1", "big"),
    "real": ("NEW.ratio := NEW.ratio * (1 + 1e-13)", "ratio"),
    "boolean": ("NEW.flag := NOT NEW.flag", "flag"),
    "date": ("NEW.day := NEW.day + 1", "day"),
    "instant": ("NEW.at := NEW.at + interval '1 millisecond'", "at"),
    "value made NULL": ("NEW.day := NULL", "day"),
    "NULL made a value": ("NEW.at := now()", "at"),
}


@pytest.mark.parametrize("change", [None] + list(KIND_CHANGES), ids=lambda c: c or "as given")
def test_import_through_postgres_copies_values_of_every_kind_exactly(postgres, altering, tmp_path, change):
    table = postgres.table()
    if change:
        body, field = KIND_CHANGES[change]
        # one row of the batch: a NULL where the change makes a value, else a value
        row = 41 if change != "NULL made a value" else 40
        ALTERING_TRIGGERS[change] = "IF NEW.count = %d THEN %s; END IF" % (row, body)
        altering(change)
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(kinds_source(tmp_path), uri.uri(), "postgres", None)
    if change:
        assert error == SkrVectorLayerImport.ErrFeatureWriteFailed, change
        assert "rolled back" in message and field in message, message
        assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]
        return
    assert error == SkrVectorLayerImport.NoError, message
    assert psql(postgres, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '%s'::regclass AND attname IN ('flag', 'at') "
                "ORDER BY attname" % table) == ["timestamp with time zone", "boolean"]
    got = psql(postgres, "SELECT count, big, ratio, flag, day, clock, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS') "
               "FROM %s ORDER BY count" % table)
    expected = []
    for i in range(KIND_ROWS):
        _, count, big, ratio, flag, day, clock, at = kind_values(i)
        if big is None:
            expected.append((count, "", None, "", "", "", ""))
            continue
        instant = QDateTime(QDate(*at[:3]), QTime(at[3], at[4], int(at[5]), round(at[5] % 1 * 1000)), Qt.OffsetFromUTC, (at[6] - 100) * 15 * 60)
        expected.append((count, str(big), ratio, "t" if flag else "f", "%04d-%02d-%02d" % day,
                         time_text(*clock), instant.toUTC().toString("yyyy-MM-dd HH:mm:ss.zzz")))
    assert [(int(c), b, float(r) if r else None, f, d, t, a) for c, b, r, f, d, t, a in (line.split("|") for line in got)] == expected
    names = psql(postgres, "SELECT md5(string_agg(coalesce(name, '<null>'), '|' ORDER BY count)) FROM %s" % table)
    assert names == [hashlib.md5("|".join("<null>" if kind_values(i)[0] is None else kind_values(i)[0] for i in range(KIND_ROWS)).encode()).hexdigest()]


def provider_state(uri, kind):
    """(count, extent) of the layer as a provider opened now reads them from the table."""
    layer = SkrVectorLayer(uri, "fresh", kind)
    assert layer.isValid()
    provider = layer.dataProvider()
    e = provider.extent()
    return provider.featureCount(), (e.xMinimum(), e.yMinimum(), e.xMaximum(), e.yMaximum())


def point_feature(layer, x, y):
    f = SkrFeature()
    f.setAttributeMap({layer.fieldNameIndex("name"): "p", layer.fieldNameIndex("count"): 0})
    f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
    return f


@pytest.mark.parametrize("kind", STORES)
def test_a_commit_keeps_the_count_and_the_extent_as_the_table_has_them(postgres, tmp_path, kind):
    store = Store(kind, postgres, tmp_path)
    rows = [("a", 1, 1.0, (0.0, 0.0)), ("b", 2, 1.0, (10.0, 5.0)), ("c", 3, 1.0, (4.0, 2.0)), ("d", 4, 1.0, (5.0, 3.0))]
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), store.uri(), kind, None)
    assert error == SkrVectorLayerImport.NoError, message
    layer = SkrVectorLayer(store.uri(), "edited", kind)
    provider = layer.dataProvider()
    ids = {}
    f = SkrFeature()
    name = layer.fieldNameIndex("name")
    layer.select([name], SkrRectangle(), False)
    while layer.nextFeature(f):
        ids[f.attributeMap()[name]] = f.id()

    def check(count, extent):
        e = provider.extent()
        assert (provider.featureCount(), (e.xMinimum(), e.yMinimum(), e.xMaximum(), e.yMaximum())) == (count, extent)
        assert provider_state(store.uri(), kind) == (count, extent)

    check(4, (0.0, 0.0, 10.0, 5.0))
    steps = [
        # a point outside: the extent grows
        (lambda: layer.addFeature(point_feature(layer, -2.5, 7.25)), 5, (-2.5, 0.0, 10.0, 7.25)),
        # an inner point deleted: the extent stays
        (lambda: layer.deleteFeature(ids["c"]), 4, (-2.5, 0.0, 10.0, 7.25)),
        # the point at an edge moved inwards: the extent shrinks
        (lambda: layer.changeGeometry(ids["b"], SkrGeometry.fromPoint(SkrPoint(6.0, 1.0))), 4, (-2.5, 0.0, 6.0, 7.25)),
        # the point at an edge deleted: it shrinks again
        (lambda: layer.deleteFeature(ids["a"]), 3, (-2.5, 1.0, 6.0, 7.25)),
    ]
    for change, count, extent in steps:
        # a commit of the layer's edits
        assert layer.startEditing()
        assert change()
        assert layer.commitChanges(), layer.commitErrors()
        check(count, extent)
    # a write of the provider on its own
    assert provider.addFeatures([point_feature(layer, 20.0, 20.0)])[0]
    check(4, (-2.5, 1.0, 20.0, 20.0))
    # a change by someone else shows once the layer is reloaded
    if kind == "postgres":
        postgres.execute("DELETE FROM %s WHERE ST_X(wkb_geometry) = 20" % store.table)
    else:
        connection = sqlite3.connect(store.name)
        connection.execute("DELETE FROM %s WHERE count = 0 AND name = 'p' AND pk = (SELECT max(pk) FROM %s)" % (store.table, store.table))
        connection.commit()
        connection.close()
    layer.reload()
    check(3, (-2.5, 1.0, 6.0, 7.25))


def seq_scans(postgres, table):
    """The full scans of \a table, once no other session of the database is left (their counts are then in)."""
    for _ in range(100):
        if psql(postgres, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
                          "AND backend_type = 'client backend'") == ["0"]:
            break
        time.sleep(0.1)
    return int(psql(postgres, "SELECT seq_scan FROM pg_stat_user_tables WHERE relname = '%s'" % table)[0])


def test_a_small_commit_through_postgres_reads_what_it_wrote_not_the_table(postgres):
    table = postgres.table()
    rows = [("r%d" % i, i, 1.0, (i % 100, i // 100)) for i in range(3000)]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    postgres.execute("ANALYZE %s" % table)

    def scans_of(edit):
        before = seq_scans(postgres, table)
        layer = SkrVectorLayer(uri.uri(), "edited", "postgres")
        assert layer.isValid()
        if edit:
            assert layer.startEditing()
            assert layer.changeAttributeValue(5, layer.fieldNameIndex("count"), -5)
            assert layer.commitChanges(), layer.commitErrors()
        del layer
        return seq_scans(postgres, table) - before

    opening = scans_of(False)
    assert scans_of(True) == opening
    assert psql(postgres, "SELECT count FROM %s WHERE id = 5" % table) == ["-5"]


@pytest.mark.parametrize("kind", ["value", "geometry"])
@pytest.mark.parametrize("shape", ["points", "lines into a multi-line column"])
def test_import_through_postgres_in_copied_batches_is_read_back_before_it_commits(postgres, altering, kind, shape):
    # enough features for batches that are copied in: straight into the table, or through the staging table
    table = postgres.table()
    altering(kind)
    rows = [("n%d" % i, i, 0.5, (i, i)) for i in range(300)]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    if shape != "points":
        # lines committed into a table of multi-lines (made multi-lines as they go in), with the trigger
        postgres.execute("CREATE TABLE %s (id bigserial PRIMARY KEY, name text, count int4, ratio float8, wkb_geometry geometry(MULTILINESTRING, 4326))" % table)
        target = SkrVectorLayer(uri.uri(), "target", "postgres")
        assert target.isValid()
        assert target.startEditing()
        features = features_of(rows)
        for f in features:
            x = f.geometry().asPoint().x()
            f.setGeometry(SkrGeometry.fromWkt("LINESTRING (%d 0, %d 1)" % (x, x)))
            attributes = f.attributeMap()
            f.setAttributeMap({target.fieldNameIndex("name"): attributes[0], target.fieldNameIndex("count"): attributes[1],
                               target.fieldNameIndex("ratio"): attributes[2]})
        assert target.addFeatures(features, False)
        assert not target.commitChanges()
        errors = "\n".join(target.commitErrors())
        assert ("count" if kind == "value" else "geometr") in errors, errors
        assert psql(postgres, "SELECT count(*) FROM %s" % table) == ["0"]
        return
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert "rolled back" in message and ("count" if kind == "value" else "geometr") in message, message
    assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]


def test_lines_committed_in_copied_batches_into_a_multi_line_table_land_as_multi_lines(postgres):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id bigserial PRIMARY KEY, name text, wkb_geometry geometry(MULTILINESTRING, 4326))" % table)
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    target = SkrVectorLayer(uri.uri(), "target", "postgres")
    assert target.startEditing()
    features = []
    for i in range(100):
        f = SkrFeature()
        f.setAttributeMap({target.fieldNameIndex("name"): "line\t%d" % i})
        f.setGeometry(SkrGeometry.fromWkt("LINESTRING (%d 0, %d 1.5)" % (i, i)))
        features.append(f)
    assert target.addFeatures(features, False)
    assert target.commitChanges(), target.commitErrors()
    assert psql(postgres, "SELECT count(*), count(DISTINCT name), min(ST_AsText(wkb_geometry)) FROM %s WHERE name LIKE 'line' || chr(9) || '%%'" % table) \
        == ["100|100|MULTILINESTRING((0 0,0 1.5))"]
    assert target.featureCount() == 100


def test_a_commit_copies_features_that_leave_out_a_field_with_a_default_as_runs_of_their_own(postgres):
    # features of the same batch with and without a value for a column of a default: each run
    # is copied with its own columns (the default fills the rows left without), all read back
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id bigserial PRIMARY KEY, name text, count int4 DEFAULT 7, wkb_geometry geometry(POINT, 4326))" % table)
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    target = SkrVectorLayer(uri.uri(), "target", "postgres")
    assert target.startEditing()
    name, count = target.fieldNameIndex("name"), target.fieldNameIndex("count")
    features = []
    for i in range(120):
        f = SkrFeature()
        attributes = {name: "n%d" % i}
        if i // 40 != 1:
            attributes[count] = i if i % 10 else QVariant()
        f.setAttributeMap(attributes)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i, -i)))
        features.append(f)
    assert target.addFeatures(features, False)
    assert target.commitChanges(), target.commitErrors()
    assert psql(postgres, "SELECT name, count, ST_X(wkb_geometry) FROM %s ORDER BY id" % table) \
        == ["n%d|%d|%d" % (i, i if i // 40 != 1 and i % 10 else 7, i) for i in range(120)]


def test_import_in_copied_batches_refuses_a_batch_the_table_changed_before_it_commits(postgres, altering, small_batches):
    # three batches; the first reads back otherwise than written, the others as written
    table = postgres.table()
    ALTERING_TRIGGERS["first batch"] = "IF NEW.count = 50 THEN NEW.ratio := NEW.ratio + 1; END IF"
    altering("first batch")
    rows = [("n%d" % i, i, 0.5, (i, i)) for i in range(3 * small_batches)]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert "rolled back" in message and "ratio" in message, message
    assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]


def test_import_refuses_a_value_met_while_its_batch_is_being_copied(postgres):
    # the copy of a batch is under way when a later feature's value is refused: nothing is written
    table = postgres.table()
    rows = [("n%d" % i if i != 70 else "nul\0inside", i, 0.5, (i, i)) for i in range(100)]
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    error, message = SkrVectorLayerImport.importLayer(source_layer(rows), uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert "Feature 71" in message and "NUL" in message and "rolled back" in message, message
    assert psql(postgres, "SELECT to_regclass('public.%s') IS NULL" % table) == ["t"]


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


@pytest.mark.parametrize("shape", ["points", "lines into a multi-line column"])
@pytest.mark.parametrize("refused", [False, True])
def test_geometries_moved_in_one_commit_through_postgres_land_together_or_not_at_all(postgres, shape, refused):
    # many moved geometries go to the server together: each lands as moved, in the column's own
    # type, and a row the table refuses leaves every geometry as it was
    table = postgres.table()
    column = "geometry(MULTILINESTRING, 4326)" if shape != "points" else "geometry(POINT, 4326)"
    postgres.execute("CREATE TABLE %s (id bigserial PRIMARY KEY, name text, wkb_geometry %s)" % (table, column))
    start = "MULTILINESTRING((%d 0,%d 1))" if shape != "points" else "POINT(%d %d)"
    postgres.execute("INSERT INTO %s (name, wkb_geometry) SELECT 'f' || i, ST_GeomFromText(format('%s', i, i), 4326) "
                     "FROM generate_series(1, 40) AS i" % (table, start.replace("%d", "%s")))
    if refused:
        postgres.execute("CREATE FUNCTION %s_refuse() RETURNS trigger AS $$ BEGIN IF NEW.id = 37 THEN "
                         "RAISE EXCEPTION 'row 37 stays where it is'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql" % table)
        postgres.execute("CREATE TRIGGER refuse BEFORE UPDATE ON %s FOR EACH ROW EXECUTE FUNCTION %s_refuse()" % (table, table))
    before = psql(postgres, "SELECT id, ST_AsText(wkb_geometry) FROM %s ORDER BY id" % table)
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "wkb_geometry")
    uri.setKeyColumn("id")
    layer = SkrVectorLayer(uri.uri(), "moved", "postgres")
    assert layer.isValid()
    assert layer.startEditing()
    moved = {}
    for fid in range(2, 40):
        if shape != "points":
            assert layer.changeGeometry(fid, SkrGeometry.fromWkt("LINESTRING (%g 5, %g 6.25)" % (fid + 0.5, fid)))
            moved[fid] = "MULTILINESTRING((%g 5,%g 6.25))" % (fid + 0.5, fid)
        else:
            assert layer.changeGeometry(fid, SkrGeometry.fromWkt("POINT (%g 7.125)" % (fid + 0.1)))
            moved[fid] = "POINT(%g 7.125)" % (fid + 0.1)
    committed = layer.commitChanges()
    after = psql(postgres, "SELECT id, ST_AsText(wkb_geometry) FROM %s ORDER BY id" % table)
    if refused:
        assert not committed
        assert "row 37 stays where it is" in "\n".join(layer.commitErrors())
        assert after == before
        return
    assert committed, layer.commitErrors()
    expected = []
    for line in before:
        fid = int(line.split("|")[0])
        expected.append("%d|%s" % (fid, moved[fid]) if fid in moved else line)
    assert after == expected
