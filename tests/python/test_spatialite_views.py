"""Spatial views of SpatiaLite databases (registered in views_geometry_columns) through the
SpatiaLite provider: read as OGR reads them, identified by their row id column, written only
where the database makes them writable, and read under the same guard as tables."""

import os

import pytest
from PyQt5.QtCore import QVariant

from skerry.core import (SkrApplication, SkrDataSourceURI, SkrFeature, SkrGeometry, SkrProviderRegistry,
                         SkrRectangle, SkrVectorDataProvider)

Caps = SkrVectorDataProvider


@pytest.fixture(scope="module")
def app():
    return SkrApplication.instance() or SkrApplication(["test"], False)


def _database(path, extra_sql=()):
    """A SpatiaLite database of polygon tracts (one deleted, so that row ids have a gap), a
    read-only view of the larger ones in another order, and a view made writable by its
    triggers; both registered as spatial views."""
    from osgeo import ogr, osr
    ds = ogr.GetDriverByName("SQLite").CreateDataSource(path, options=["SPATIALITE=YES"])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = ds.CreateLayer("tracts", srs, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("pop", ogr.OFTInteger))
    for i in range(12):
        x, y = (i % 4) * 10, (i // 4) * 10
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", "t%d" % i)
        f.SetField("pop", 50 * i)
        f.SetGeometry(ogr.CreateGeometryFromWkt(
            "POLYGON((%d %d,%d %d,%d %d,%d %d,%d %d))" % (x, y, x + 8, y, x + 8, y + 8, x, y + 8, x, y)))
        layer.CreateFeature(f)
    layer.DeleteFeature(3)
    register = ("INSERT INTO views_geometry_columns(view_name, view_geometry, view_rowid, f_table_name, "
                "f_geometry_column, read_only) VALUES ('%s','geometry','rid','tracts','geometry',%d)")
    for sql in [
        "CREATE VIEW big AS SELECT ogc_fid AS rid, name, pop, GEOMETRY AS geometry FROM tracts "
        "WHERE pop > 120 ORDER BY pop DESC",
        register % ("big", 1),
        "CREATE VIEW editable AS SELECT ogc_fid AS rid, name, pop, GEOMETRY AS geometry FROM tracts",
        "CREATE TRIGGER editable_ins INSTEAD OF INSERT ON editable BEGIN "
        "INSERT INTO tracts(name, pop, GEOMETRY) VALUES (NEW.name, NEW.pop, NEW.geometry); END",
        "CREATE TRIGGER editable_upd INSTEAD OF UPDATE ON editable BEGIN "
        "UPDATE tracts SET name=NEW.name, pop=NEW.pop, GEOMETRY=NEW.geometry WHERE ogc_fid=OLD.rid; END",
        "CREATE TRIGGER editable_del INSTEAD OF DELETE ON editable BEGIN DELETE FROM tracts WHERE ogc_fid=OLD.rid; END",
        register % ("editable", 0),
        # marked writable, but without triggers nothing could be written through it
        "CREATE VIEW notriggers AS SELECT ogc_fid AS rid, name, pop, GEOMETRY AS geometry FROM tracts",
        register % ("notriggers", 0),
    ] + list(extra_sql):
        ds.ExecuteSQL(sql)
    ds = None
    return path


def _provider(db, view, geometry="geometry", sql=""):
    uri = SkrDataSourceURI()
    uri.setDatabase(db)
    uri.setDataSource("", view, geometry, sql)
    provider = SkrProviderRegistry.instance().provider("spatialite", uri.uri())
    assert provider is not None
    return provider


def _field_index(provider, name):
    return next(i for i, f in provider.fields().items() if f.name() == name)


def _read(provider, rect=None, exact=False):
    """{id: (name, pop, WKT)} of what the provider selects."""
    indexes = [_field_index(provider, "name"), _field_index(provider, "pop")]
    provider.select(indexes, rect or SkrRectangle(), True, exact)
    rows = {}
    for f in provider:
        attributes = f.attributeMap()
        geometry = f.geometry()
        rows[f.id()] = (attributes[indexes[0]], attributes[indexes[1]], geometry.exportToWkt() if geometry else None)
    return rows


def _ogr_read(db, view, rect=None):
    from osgeo import ogr
    ds = ogr.Open(db)
    layer = ds.GetLayerByName(view)
    assert layer is not None, view
    if rect:
        layer.SetSpatialFilterRect(*rect)
    rows = {f.GetFID(): (f.GetField("name"), f.GetField("pop"), f.GetGeometryRef().ExportToWkt()) for f in layer}
    return rows


def _same(ours, ogrs):
    from osgeo import ogr
    assert sorted(ours) == sorted(ogrs)
    for fid, (name, pop, wkt) in ours.items():
        assert (name, pop) == ogrs[fid][:2], fid
        assert ogr.CreateGeometryFromWkt(wkt).Equals(ogr.CreateGeometryFromWkt(ogrs[fid][2])), fid


@pytest.mark.parametrize("view, writable", [
    ("big", 0),
    ("editable", Caps.AddFeatures | Caps.DeleteFeatures | Caps.ChangeAttributeValues | Caps.ChangeGeometries),
    ("notriggers", 0),
], ids=["read_only", "writable", "writable_without_triggers"])
def test_views_read_as_ogr_reads_them(app, tmp_path, view, writable):
    db = _database(str(tmp_path / "views.sqlite"))
    provider = _provider(db, view)
    assert provider.isValid(), provider.errors()
    ogrs = _ogr_read(db, view)
    assert provider.featureCount() == len(ogrs)
    # the features, with the row ids of the view's row id column (those of the table's rows)
    _same(_read(provider), ogrs)
    extent = provider.extent()
    assert (extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum()) == \
        pytest.approx(ogr_extent(db, view))
    # a rectangle through the table's spatial index, and one feature by its id
    rect = (9, 9, 21, 31)
    _same(_read(provider, SkrRectangle(*rect), True), _ogr_read(db, view, rect))
    fid = sorted(ogrs)[1]
    feature = SkrFeature()
    assert provider.featureAtId(fid, feature, True, [_field_index(provider, "name")])
    assert feature.attributeMap()[_field_index(provider, "name")] == ogrs[fid][0]
    # filtered like a table
    assert provider.setSubsetString("pop >= 400")
    _same(_read(provider), {k: v for k, v in ogrs.items() if v[1] >= 400})

    editing = Caps.AddFeatures | Caps.DeleteFeatures | Caps.ChangeAttributeValues | Caps.ChangeGeometries
    assert provider.capabilities() & (editing | Caps.AddAttributes | Caps.DeleteAttributes | Caps.CreateSpatialIndex) == writable


def ogr_extent(db, view):
    from osgeo import ogr
    ds = ogr.Open(db)
    x0, x1, y0, y1 = ds.GetLayerByName(view).GetExtent(force=1)
    return x0, y0, x1, y1


def test_read_only_view_refuses_edits(app, tmp_path):
    db = _database(str(tmp_path / "views.sqlite"))
    before = _ogr_read(db, "tracts")
    provider = _provider(db, "big")
    fid = sorted(_ogr_read(db, "big"))[0]
    assert not provider.changeAttributeValues({fid: {_field_index(provider, "pop"): 1}})
    assert not provider.deleteFeatures([fid])
    feature = SkrFeature()
    feature.setGeometry(SkrGeometry.fromWkt("POLYGON((0 0,1 0,1 1,0 0))"))
    ok, _ = provider.addFeatures([feature])
    assert not ok
    assert not provider.addAttributes({"extra": "integer"})
    del provider
    assert _ogr_read(db, "tracts") == before


def test_writable_view_edits_through_its_triggers(app, tmp_path):
    db = _database(str(tmp_path / "views.sqlite"))
    provider = _provider(db, "editable")
    name, pop = _field_index(provider, "name"), _field_index(provider, "pop")
    ids = sorted(_ogr_read(db, "editable"))

    assert provider.changeAttributeValues({ids[0]: {name: "renamed", pop: 999}})
    assert provider.changeGeometryValues({ids[1]: SkrGeometry.fromWkt("POLYGON((100 100,101 100,101 101,100 100))")})
    assert provider.deleteFeatures([ids[2]])
    feature = SkrFeature()
    feature.setGeometry(SkrGeometry.fromWkt("POLYGON((50 50,52 50,52 52,50 50))"))
    feature.setAttributeMap({name: "new", pop: 7})
    second = SkrFeature()
    second.setGeometry(SkrGeometry.fromWkt("POLYGON((60 60,62 60,62 62,60 60))"))
    second.setAttributeMap({name: "second", pop: 8})
    ok, added = provider.addFeatures([feature, second])
    assert ok
    new_id, second_id = added[0].id(), added[1].id()

    # what the database holds now, as OGR reads it: through the view and in the table
    ogrs = _ogr_read(db, "editable")
    assert ogrs == _ogr_read(db, "tracts")
    assert ogrs[ids[0]][:2] == ("renamed", 999)
    assert ogrs[ids[1]][2] == "POLYGON ((100 100,101 100,101 101,100 100))"
    assert ids[2] not in ogrs
    assert ogrs[new_id][:2] == ("new", 7)
    # each feature added in one call gets the id of its own row
    assert ogrs[second_id][:2] == ("second", 8)
    assert sorted(ogrs) == sorted(set(ids) - {ids[2]} | {new_id, second_id})
    assert provider.featureCount() == len(ogrs)
    _same(_read(provider), ogrs)


@pytest.mark.parametrize("extra_sql, view, geometry, message", [
    # a view that calls a function that writes a file is not read, and writes nothing
    (["CREATE VIEW hostile AS SELECT ogc_fid AS rid, name, pop, GEOMETRY AS geometry, "
      "BlobToFile(x'41', '{dir}/pwned') AS x FROM tracts",
      "INSERT INTO views_geometry_columns VALUES ('hostile','geometry','rid','tracts','geometry',1)"],
     "hostile", "geometry", "blobtofile"),
    # registered with a row id column the view does not have
    (["CREATE VIEW norowid AS SELECT name, pop, GEOMETRY AS geometry FROM tracts",
      "INSERT INTO views_geometry_columns VALUES ('norowid','geometry','rid','tracts','geometry',1)"],
     "norowid", "geometry", "rid"),
    # a view that is not registered is no layer
    (["CREATE VIEW unregistered AS SELECT ogc_fid AS rid, GEOMETRY AS geometry FROM tracts"],
     "unregistered", "geometry", "not a geometry column"),
    # nor is a registered view named with a geometry column it does not register
    ([], "big", "other", "not a geometry column"),
], ids=["hostile", "no_row_id", "unregistered", "other_column"])
def test_views_that_cannot_be_layers(app, tmp_path, extra_sql, view, geometry, message):
    folder = str(tmp_path)
    db = _database(os.path.join(folder, "views.sqlite"), [sql.format(dir=folder) for sql in extra_sql])
    provider = _provider(db, view, geometry)
    assert not provider.isValid()
    assert message in "\n".join(provider.errors()).lower()
    assert not os.path.exists(os.path.join(folder, "pwned"))
