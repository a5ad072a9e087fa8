"""A feature made from another one gets a key of its own from the data source.

The pieces of a split copy every attribute of the feature they come from but for the fields of
the provider's key (pkAttributeIndexes()), which the database fills in: a table whose key is a
field (a PostgreSQL serial, a SpatiaLite INTEGER PRIMARY KEY) commits the split, read back with OGR.
"""

import pytest
from osgeo import ogr

from skerry.core import SkrDataSourceURI, SkrPoint, SkrVectorLayer

from conftest import spatialite_layer

ogr.UseExceptions()

SQUARE = "POLYGON((0 0,10 0,10 10,0 10,0 0))"


def spatialite_table(tmp_path, definition, made_by_ogr=False):
    """A SpatiaLite table "squares" (columns of \\a definition, or OGR's own) holding SQUARE; (path, our layer)."""
    path = str(tmp_path / "squares.sqlite")
    source = ogr.GetDriverByName("SQLite").CreateDataSource(path, options=["SPATIALITE=YES"])
    if made_by_ogr:
        layer = source.CreateLayer("squares", geom_type=ogr.wkbPolygon, options=["GEOMETRY_NAME=geom"])
        for name, kind in (("name", ogr.OFTString), ("value", ogr.OFTInteger), ("note", ogr.OFTString)):
            layer.CreateField(ogr.FieldDefn(name, kind))
    else:
        source.ExecuteSQL("CREATE TABLE squares (%s)" % definition)
        source.ExecuteSQL("SELECT AddGeometryColumn('squares', 'geom', 4326, 'POLYGON', 'XY')")
    source = None
    source = ogr.Open(path, 1)
    layer = source.GetLayerByName("squares")
    feature = ogr.Feature(layer.GetLayerDefn())
    if layer.GetLayerDefn().GetFieldIndex("name") >= 0:
        feature.SetField("name", "square")
        feature.SetField("value", 7)
    feature.SetGeometry(ogr.CreateGeometryFromWkt(SQUARE))
    layer.CreateFeature(feature)
    source = None
    ours = spatialite_layer(path, "squares", "geom")
    assert ours.isValid()
    return path, ours


def postgres_table(postgres, key_definition):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (%s, name text, value integer, note text, geom geometry(Polygon, 4326))" % (table, key_definition))
    postgres.execute("INSERT INTO %s (id, name, value, geom) VALUES (1, 'square', 7, 'SRID=4326;%s')" % (table, SQUARE)
                     if "serial" not in key_definition else
                     "INSERT INTO %s (name, value, geom) VALUES ('square', 7, 'SRID=4326;%s')" % (table, SQUARE))
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "geom", "", "id")
    ours = SkrVectorLayer(uri.uri(), table, "postgres")
    assert ours.isValid()
    return table, ours


def split_and_commit(layer):
    assert layer.startEditing()
    assert layer.splitFeatures([SkrPoint(5, -1), SkrPoint(5, 11)], False) == 0
    assert layer.commitChanges(), layer.commitErrors()


def read_rows(gdal_name, table):
    """(key, name, value, note, area) of every row as OGR reads it (the key is OGR's feature id)."""
    source = ogr.Open(gdal_name)
    layer = source.GetLayerByName(table)
    return sorted((f.GetFID(), f.GetField("name"), f.GetField("value"), f.GetField("note"), f.GetGeometryRef().GetArea())
                  for f in layer)


def assert_split_rows(rows):
    assert len(rows) == 2, rows
    assert len({key for key, *_ in rows}) == 2, rows
    # every other value copied, a NULL as NULL
    assert [row[1:] for row in rows] == [("square", 7, None, 50.0)] * 2, rows


@pytest.mark.parametrize("made_by_ogr", [False, True], ids=["own table", "made by OGR"])
def test_split_of_a_spatialite_table_keyed_by_a_field(tmp_path, made_by_ogr):
    path, layer = spatialite_table(tmp_path, "pk INTEGER PRIMARY KEY, name TEXT, value INTEGER, note TEXT", made_by_ogr)
    key = "ogc_fid" if made_by_ogr else "pk"
    assert layer.dataProvider().pkAttributeIndexes() == [layer.fieldNameIndex(key)]
    split_and_commit(layer)
    assert_split_rows(read_rows(path, "squares"))


def test_split_of_a_postgres_table_with_a_serial_key(postgres):
    table, layer = postgres_table(postgres, "id serial PRIMARY KEY")
    assert layer.dataProvider().pkAttributeIndexes() == [layer.fieldNameIndex("id")]
    split_and_commit(layer)
    assert_split_rows(read_rows("PG:" + postgres.info, table))
    # the layer reads the pieces under the keys the database gave them
    layer.select(layer.pendingAllAttributesList(), layer.extent(), True, False)
    pieces = list(layer)
    assert len(pieces) == 2 and all(f[layer.fieldNameIndex("id")] == f.id() for f in pieces)


def test_split_of_a_postgres_table_whose_key_has_no_default(postgres):
    # the database has no key to give: the commit fails, saying why, and changes nothing
    table, layer = postgres_table(postgres, "id integer PRIMARY KEY")
    assert layer.startEditing()
    assert layer.splitFeatures([SkrPoint(5, -1), SkrPoint(5, 11)], False) == 0
    assert not layer.commitChanges()
    assert any("id" in line for line in layer.commitErrors()), layer.commitErrors()
    assert layer.rollBack()
    rows = read_rows("PG:" + postgres.info, table)
    assert rows == [(1, "square", 7, None, 100.0)]


@pytest.mark.parametrize("definition, key", [
    ("pk INTEGER PRIMARY KEY, name TEXT, value INTEGER", "pk"),
    ("name TEXT, pk integer primary key, value INTEGER", "pk"),
    # keys the database does not fill in
    ("code TEXT PRIMARY KEY, name TEXT, value INTEGER", None),
    ("a INTEGER, b INTEGER, name TEXT, value INTEGER, PRIMARY KEY (a, b)", None),
    ("name TEXT, value INTEGER", None),
])
def test_spatialite_key_fields(tmp_path, definition, key):
    _, layer = spatialite_table(tmp_path, definition)
    assert layer.dataProvider().pkAttributeIndexes() == ([layer.fieldNameIndex(key)] if key else [])


def test_ogr_layers_have_no_key_fields(tmp_path):
    # a GeoPackage's feature id is no field
    path = str(tmp_path / "squares.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("squares", geom_type=ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    source = None
    ours = SkrVectorLayer(path, "squares", "ogr")
    assert ours.isValid() and ours.dataProvider().pkAttributeIndexes() == []
