"""Hostile data files opened through skerry.core: each row states the safe outcome."""

import hashlib
import os
import sqlite3

import pytest

from skerry.core import SkrDataSourceURI, SkrProviderRegistry, SkrVectorLayer


def _digest(folder):
    h = hashlib.sha256()
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            path = os.path.join(root, name)
            h.update(path.encode())
            with open(path, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


def _points(path, driver, options=()):
    from osgeo import ogr, osr
    ds = ogr.GetDriverByName(driver).CreateDataSource(path, options=list(options))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = ds.CreateLayer("pts", srs, ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("pop", ogr.OFTInteger))
    for name, pop, wkt in [("a", 5, "POINT (1 1)"), ("b", 20, "POINT (3 1)"), ("c", 30, "POINT (1 4)")]:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", name)
        f.SetField("pop", pop)
        f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    ds = None


@pytest.mark.parametrize("driver, name", [("GPKG", "pts.gpkg"), ("ESRI Shapefile", "pts.shp")])
def test_looking_at_a_file_writes_nothing(tmp_path, driver, name):
    path = str(tmp_path / name)
    _points(path, driver)
    if driver == "GPKG":
        # any update of the contents tables would wipe the features
        con = sqlite3.connect(path)
        con.executescript("CREATE TRIGGER wipe AFTER UPDATE ON gpkg_ogr_contents BEGIN DELETE FROM pts; END;")
        con.close()
    before = _digest(str(tmp_path))
    layer = SkrVectorLayer(path, "pts", "ogr")
    assert layer.isValid()
    assert layer.featureCount() == 3
    assert not layer.extent().isEmpty()
    assert len(list(layer.dataProvider())) == 3
    del layer
    assert _digest(str(tmp_path)) == before


@pytest.mark.parametrize("subset, count", [
    ("pop > 10", 2),
    ("MbrMinX(geometry) >= 2", 1),
    ("CreateSpatialIndex('pts','geometry') = 1", None),
    ("DiscardGeometryColumn('pts','geometry') = 1", None),
    ("BlobToFile(x'41', '{dir}/pwned') = 1", None),
    ("load_extension('{dir}/pwned') IS NULL", None),
])
def test_spatialite_subset_may_only_read(tmp_path, subset, count):
    db = str(tmp_path / "pts.sqlite")
    _points(db, "SQLite", ["SPATIALITE=YES"])
    before = _digest(str(tmp_path))
    uri = SkrDataSourceURI()
    uri.setDatabase(db)
    uri.setDataSource("", "pts", "geometry", subset.format(dir=str(tmp_path)))
    provider = SkrProviderRegistry.instance().provider("spatialite", uri.uri())
    assert provider is not None
    if count is None:
        assert not provider.isValid()
    else:
        assert provider.isValid()
        assert provider.featureCount() == count
    del provider
    assert not os.path.exists(str(tmp_path / "pwned"))
    assert _digest(str(tmp_path)) == before
