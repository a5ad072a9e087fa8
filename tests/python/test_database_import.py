"""Imports into a database through the OGR provider: one transaction, read back before it commits."""

import pytest
from osgeo import ogr
from PyQt5.QtCore import QVariant

from skerry.core import SkrFeature, SkrField, SkrGeometry, SkrPoint, SkrVectorLayer, SkrVectorLayerImport

ogr.UseExceptions()

ROWS = [("north", 3, 1.5, (1.0, 2.0)), ("south", -7, 0.25, (3.5, -4.0)), ("l'été", 0, None, (0.0, 0.0))]

# A database whose new tables get a trigger that changes what is inserted (set up by an event
# trigger): the import must notice it before its transaction commits.
ALTERING_TRIGGERS = {
    "value": "NEW.count := NEW.count + 1",
    "geometry": "NEW.wkb_geometry := ST_Translate(NEW.wkb_geometry, 0.001, 0)",
}


def source_layer(rows=ROWS):
    layer = SkrVectorLayer("Point?crs=EPSG:4326&field=name:string&field=count:integer&field=ratio:double", "places", "memory")
    assert layer.isValid()
    features = []
    for name, count, ratio, (x, y) in rows:
        f = SkrFeature()
        f.setAttributeMap({0: name, 1: count, 2: ratio if ratio is not None else QVariant()})
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


def table_rows(postgres, table):
    """(name, count, ratio, x, y) of every row of \a table as OGR reads it; None when there is no such table."""
    source = ogr.Open("PG:" + postgres.info)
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
                         % ALTERING_TRIGGERS[kind])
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
