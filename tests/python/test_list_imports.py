"""Lists (a GML file's multi-valued elements) imported into PostGIS and SpatiaLite: kept as lists (arrays,
JSON arrays as GDAL writes them), read back as lists by psql, sqlite3 and GDAL, and verified."""

import json
import sqlite3

import pytest
from osgeo import ogr

from skerry.core import SkrDataSourceURI, SkrFeature, SkrRectangle, SkrVectorLayer, SkrVectorLayerImport

from conftest import new_spatialite, psql as conftest_psql

ogr.UseExceptions()

# Each feature's lists: names (texts, some PostgreSQL writes in quotes), counts (32-bit),
# codes (64-bit, one past what a double holds) and ratios (reals).
FEATURES = [
    {"name": ["north", "c d", 'say "hi"', "back\\slash", "l'été", "{x}"], "count": [1, -2, 3], "code": [9007199254740993, -5],
     "ratio": [1.5, -0.125, 0.1, 1e-07, 1e+20]},
    {"name": ["south"], "count": [7], "code": [4], "ratio": [2.25]},
]
KINDS = {"name": ("StringList", "text[]", "JSONSTRINGLIST"), "count": ("IntegerList", "integer[]", "JSONINTEGERLIST"),
         "code": ("Integer64List", "bigint[]", "JSONINTEGER64LIST"), "ratio": ("RealList", "double precision[]", "JSONREALLIST")}


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


@pytest.fixture
def gml_layer(tmp_path):
    """Our layer of a GML file whose elements repeat: OGR reads them as lists."""
    members = []
    for i, feature in enumerate(FEATURES):
        values = "".join("<ogr:%s>%s</ogr:%s>" % (field, xml_text(repr(v) if isinstance(v, float) else str(v)), field)
                         for field in ("name", "count", "code", "ratio") for v in feature[field])
        members.append('<gml:featureMember><ogr:places fid="places.%d"><ogr:geometryProperty><gml:Point srsName="EPSG:4326">'
                       '<gml:coordinates>%d,%d</gml:coordinates></gml:Point></ogr:geometryProperty>%s</ogr:places></gml:featureMember>'
                       % (i, i, i + 1, values))
    path = tmp_path / "places.gml"
    path.write_text('<?xml version="1.0" encoding="utf-8" ?>\n<ogr:FeatureCollection xmlns:gml="http://www.opengis.net/gml" '
                    'xmlns:ogr="http://ogr.maptools.org/">%s</ogr:FeatureCollection>' % "".join(members), encoding="utf-8")
    source = ogr.Open(str(path))
    definition = source.GetLayer(0).GetLayerDefn()
    assert {definition.GetFieldDefn(i).GetName(): definition.GetFieldDefn(i).GetTypeName()
            for i in range(definition.GetFieldCount())
            if definition.GetFieldDefn(i).GetName() in KINDS} == {field: kinds[0] for field, kinds in KINDS.items()}
    source = None
    layer = SkrVectorLayer(str(path), "places", "ogr")
    assert layer.isValid()
    return layer


def psql(postgres, sql):
    return conftest_psql(postgres, sql, "\t")


def gdal_lists(name, table):
    """Each feature's lists as GDAL reads them back: (types of the fields, [lists by field])."""
    source = ogr.Open(name)
    layer = source.GetLayerByName(table)
    definition = layer.GetLayerDefn()
    types = {definition.GetFieldDefn(i).GetName(): definition.GetFieldDefn(i).GetTypeName() for i in range(definition.GetFieldCount())}
    rows = sorted(({field: f.GetField(field) for field in KINDS} for f in layer), key=lambda row: row["name"][0])
    return {field: types.get(field) for field in KINDS}, rows


def expected_rows():
    return sorted(FEATURES, key=lambda row: row["name"][0])


def postgres_array(items):
    """The items of a PostgreSQL array as psql prints it (texts only where they need no more than quotes and backslashes)."""
    assert items.startswith("{") and items.endswith("}")
    body, out, at = items[1:-1], [], 0
    while at < len(body):
        if body[at] == '"':
            at += 1
            item = ""
            while body[at] != '"':
                if body[at] == "\\":
                    at += 1
                item += body[at]
                at += 1
            at += 2
        else:
            end = body.find(",", at)
            end = len(body) if end < 0 else end
            item = body[at:end]
            at = end + 1
        out.append(item)
    return out


def test_lists_go_into_postgres_as_arrays_and_read_back_as_lists(postgres, gml_layer):
    table = postgres.table()
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "geom")
    error, message = SkrVectorLayerImport.importLayer(gml_layer, uri.uri(), "postgres", None)
    assert error == SkrVectorLayerImport.NoError, message
    # the columns are arrays of the items' type, as psql shows them
    columns = dict(row.split("\t") for row in psql(postgres, "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                                                             "WHERE attrelid = '%s'::regclass AND attnum > 0" % table))
    assert {field: columns[field] for field in KINDS} == {field: kinds[1] for field, kinds in KINDS.items()}
    rows = [row.split("\t") for row in psql(postgres, "SELECT name, count, code, ratio FROM %s ORDER BY name[1]" % table)]
    read = [{"name": postgres_array(n), "count": [int(v) for v in postgres_array(c)], "code": [int(v) for v in postgres_array(k)],
             "ratio": [float(v) for v in postgres_array(r)]} for n, c, k, r in rows]
    assert read == expected_rows()
    assert psql(postgres, "SELECT array_length(name, 1), count[2] + 1, code[1] - 9007199254740992 FROM %s WHERE 'north' = ANY(name)" % table) \
        == ["6\t-1\t1"]
    # GDAL reads them back as its lists (but for the backslash its reading of an array leaves out)
    types, lists = gdal_lists("PG:" + postgres.info, table)
    assert types == {field: kinds[0] for field, kinds in KINDS.items()}
    without_backslashes = [dict(row, name=[item.replace("\\", "") for item in row["name"]]) for row in expected_rows()]
    assert lists == without_backslashes
    # and our provider reads the array columns as lists: their values as the server writes them
    layer = SkrVectorLayer(uri.uri(), table, "postgres")
    assert layer.isValid()
    index = layer.fieldNameIndex("name")
    assert layer.pendingFields()[index].typeName() == "text[]"
    layer.select([index], SkrRectangle(), False)
    f = SkrFeature()
    values = []
    while layer.nextFeature(f):
        values.append(postgres_array(f.attributeMap()[index]))
    assert sorted(values) == sorted(row["name"] for row in FEATURES)


def test_lists_go_into_spatialite_as_json_arrays_gdal_reads_as_lists(tmp_path, gml_layer):
    path = str(tmp_path / "store.sqlite")
    error, message = SkrVectorLayerImport.importLayer(gml_layer, new_spatialite(path, "places", "geom"), "spatialite", None)
    assert error == SkrVectorLayerImport.NoError, message
    connection = sqlite3.connect(path)
    try:
        declared = {row[1]: row[2] for row in connection.execute("PRAGMA table_info(places)")}
        texts = connection.execute("SELECT name, count, code, ratio, typeof(count) FROM places ORDER BY rowid").fetchall()
    finally:
        connection.close()
    # the columns GDAL makes for lists, each value the text of a JSON array
    assert {field: declared[field] for field in KINDS} == {field: kinds[2] for field, kinds in KINDS.items()}
    assert all(row[4] == "text" for row in texts)
    read = sorted(({field: json.loads(text) for field, text in zip(KINDS, row)} for row in texts), key=lambda row: row["name"][0])
    assert read == expected_rows()
    types, lists = gdal_lists(path, "places")
    assert types == {field: kinds[0] for field, kinds in KINDS.items()}
    assert lists == expected_rows()


@pytest.fixture
def appending(postgres):
    """Gives every new table a trigger that adds an item to the list of names of what is inserted."""
    postgres.execute("CREATE OR REPLACE FUNCTION skr_add_item() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN NEW.name := array_append(NEW.name, 'more'); RETURN NEW; END $$")
    postgres.execute("""CREATE OR REPLACE FUNCTION skr_add_item_trigger() RETURNS event_trigger LANGUAGE plpgsql AS $$
        DECLARE r record;
        BEGIN
          FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'ALTER TABLE' LOOP
            IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = r.objid AND tgname = 'skr_add_item') THEN
              EXECUTE format('CREATE TRIGGER skr_add_item BEFORE INSERT ON %s FOR EACH ROW EXECUTE FUNCTION skr_add_item()', r.object_identity);
            END IF;
          END LOOP;
        END $$""")
    postgres.execute("CREATE EVENT TRIGGER skr_add_item_tables ON ddl_command_end WHEN TAG IN ('ALTER TABLE') "
                     "EXECUTE FUNCTION skr_add_item_trigger()")
    yield
    postgres.execute("DROP EVENT TRIGGER IF EXISTS skr_add_item_tables")


def test_an_import_whose_lists_do_not_read_back_as_given_is_rolled_back(postgres, appending, gml_layer):
    table = postgres.table()
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "geom")
    error, message = SkrVectorLayerImport.importLayer(gml_layer, uri.uri(), "postgres", None)
    # the read-back found the list changed
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed
    assert "does not hold what was written" in message and "name" in message and "rolled back" in message, message
    assert psql(postgres, "SELECT to_regclass('%s') IS NULL" % table) == ["t"]


# A value given for a field of lists: (field, value, as PostgreSQL keeps it, as SpatiaLite keeps it); None where refused.
CONVERSIONS = [
    ("name", "(3:a,b,c)", "{a,b,c}", '[ "a", "b", "c" ]'),
    ("name", ["a", "b c", "", "NULL"], '{a,"b c","","NULL"}', '[ "a", "b c", "", "NULL" ]'),
    ("name", '[ "x", "y\\"z", "\\u00e9" ]', '{x,"y\\"z",é}', '[ "x", "y\\"z", "é" ]'),
    ("name", '{"a,b",c}', '{"a,b",c}', '[ "a,b", "c" ]'),
    ("name", "{a,NULL}", None, None),
    ("name", "(3:a,b,c,d)", None, None),
    ("name", "plain text", None, None),
    ("count", [1, "2"], "{1,2}", "[ 1, 2 ]"),
    ("count", "(2:1,12.7)", None, None),
    ("count", [2 ** 31], None, None),
    ("code", [2 ** 53 + 1, -1], "{9007199254740993,-1}", "[ 9007199254740993, -1 ]"),
    ("code", [2 ** 63], None, None),
    ("ratio", [0.1, 1e20, 1e-05, 0.0001, 123456.789, -0.0, 1e15, 1e14, 2 ** 0.5], "server", "json"),
    ("ratio", [], "{}", "[ ]"),
    ("ratio", [float("nan")], None, None),
]


@pytest.mark.parametrize("field, value, in_postgres, in_spatialite", CONVERSIONS, ids=[repr(c[1])[:30] for c in CONVERSIONS])
def test_a_list_value_becomes_what_a_column_of_lists_keeps_or_is_refused(postgres, tmp_path, field, value, in_postgres, in_spatialite):
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, name text[], count int4[], code int8[], ratio float8[])" % table)
    uri = SkrDataSourceURI(postgres.info)
    uri.setDataSource("public", table, "")
    pg_layer = SkrVectorLayer(uri.uri(), table, "postgres")
    assert pg_layer.isValid()
    path = str(tmp_path / "lists.sqlite")
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE lists (id INTEGER PRIMARY KEY, name JSONSTRINGLIST, count JSONINTEGERLIST, code JSONINTEGER64LIST, "
                       "ratio JSONREALLIST)")
    connection.commit()
    connection.close()
    lite_uri = SkrDataSourceURI()
    lite_uri.setDatabase(path)
    lite_uri.setDataSource("", "lists", "")
    lite_layer = SkrVectorLayer(lite_uri.uri(), "lists", "spatialite")
    assert lite_layer.isValid()
    for provider, expected in ((pg_layer.dataProvider(), in_postgres), (lite_layer.dataProvider(), in_spatialite)):
        ok, converted, reason = provider.convertToField(provider.fieldNameIndex(field), value)
        if expected is None:
            assert not ok and reason, converted
            continue
        assert ok, reason
        if expected == "server":
            # the server writes the array as we do (what is read back is the very text given)
            assert psql(postgres, "SELECT '%s'::float8[]::text" % converted) == [converted]
            assert [float(v) for v in converted[1:-1].split(",")] == value
        elif expected == "json":
            assert json.loads(converted) == value
        else:
            assert converted == expected
