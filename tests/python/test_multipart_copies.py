"""Layers whose features mix single and multi parts of one kind (a shapefile's boroughs and islands)
imported and saved into every target: the multi type declared where the target holds one type,
every feature with its parts; a layer that mixes kinds refused with the types named."""

import os
import sqlite3

import pytest
from osgeo import ogr, osr

from skerry.core import (SkrDataSourceURI, SkrFeature, SkrGeometry, SkrVectorFileWriter, SkrVectorLayer,
                         SkrVectorLayerImport)

from conftest import new_spatialite, psql

ogr.UseExceptions()

# A city's boroughs: one of a single polygon, one with a hole, one of islands; and its streets,
# of one line each but one of two. The shapefile driver declares them Polygon and LineString.
POLYGONS = [
    "POLYGON ((0 0,4 0,4 4,0 4,0 0))",
    "POLYGON ((10 0,14 0,14 4,10 4,10 0),(11 1,11 2,12 2,12 1,11 1))",
    "MULTIPOLYGON (((20 0,22 0,22 2,20 2,20 0)),((23 3,25 3,25 5,23 5,23 3)))",
]
LINES = [
    "LINESTRING (0 0,1 1,2 0)",
    "MULTILINESTRING ((10 0,11 1),(12 0,13 1,14 0))",
    "LINESTRING (20 0,21 1)",
]
MULTI = {"polygons": "MULTIPOLYGON", "lines": "MULTILINESTRING"}


def write_shapefile(folder, name, geometry_type, wkts):
    path = os.path.join(folder, name + ".shp")
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(4326)
    source = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = source.CreateLayer(name, reference, geometry_type)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    for i, wkt in enumerate(wkts):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", "part %d" % i)
        f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(f)
    source = None
    return path


@pytest.fixture(params=["polygons", "lines"])
def shapefile(request, tmp_path):
    """(kind, our layer of the shapefile, the WKT of its features)."""
    folder = tmp_path / "source"
    folder.mkdir()
    kind = request.param
    wkts = POLYGONS if kind == "polygons" else LINES
    path = write_shapefile(str(folder), kind, ogr.wkbPolygon if kind == "polygons" else ogr.wkbLineString, wkts)
    layer = SkrVectorLayer(path, kind, "ogr")
    assert layer.isValid()
    return kind, layer, wkts


def as_multi(wkt):
    """\a wkt as its multi type, in GEOS's normal form (rings in either direction are one)."""
    geometry = ogr.CreateGeometryFromWkt(wkt)
    multi = ogr.ForceToMultiPolygon(geometry) if "POLYGON" in wkt.upper() else ogr.ForceToMultiLineString(geometry)
    return multi.Normalize()


def same_parts(read, wkts):
    """Whether the geometries \\a read (WKT, in the order of the features) are \\a wkts, each with its parts
    (a single part may have come as a multi-part of one)."""
    if len(read) != len(wkts):
        return False
    return all(as_multi(a).Equals(as_multi(b)) and as_multi(a).GetGeometryCount() == as_multi(b).GetGeometryCount()
               for a, b in zip(read, wkts))


def gdal_read(name, layer_name=None):
    """(declared type name, [WKT of each feature by "name"]) as GDAL reads the layer."""
    source = ogr.Open(name)
    layer = source.GetLayerByName(layer_name) if layer_name else source.GetLayer(0)
    rows = sorted((f.GetField("name"), f.GetGeometryRef().ExportToWkt()) for f in layer)
    return ogr.GeometryTypeToName(layer.GetGeomType()), [wkt for _, wkt in rows]


class Target:
    """Where a copy goes, and how it is read back (by psql, sqlite3 and GDAL)."""

    def __init__(self, name, postgres, folder):
        self.name = name
        self.postgres = postgres
        self.folder = folder
        self.table = postgres.table() if "PostGIS" in name else "copied"

    def import_(self, layer):
        """importLayer() into the target: (error, message)."""
        f = self.folder
        if self.name == "PostGIS":
            uri = SkrDataSourceURI(self.postgres.info)
            uri.setDataSource("public", self.table, "geom")
            return SkrVectorLayerImport.importLayer(layer, uri.uri(), "postgres", None)
        if self.name == "SpatiaLite":
            self.path = os.path.join(f, "store.sqlite")
            return SkrVectorLayerImport.importLayer(layer, new_spatialite(self.path, self.table, "geom"), "spatialite", None)
        if self.name == "PostGIS through OGR":
            return SkrVectorLayerImport.importLayer(layer, "PG:%s |layername=%s" % (self.postgres.info, self.table), "ogr", None)
        self.path = os.path.join(f, "copied." + SUFFIXES[self.name])
        uri = self.path + ("|layername=copied" if self.name == "GeoPackage" else "")
        return SkrVectorLayerImport.importLayer(layer, uri, "ogr", None, False, False, {"driverName": DRIVERS[self.name]})

    def save_as(self, layer):
        self.path = os.path.join(self.folder, "copied." + SUFFIXES[self.name])
        return SkrVectorFileWriter.writeAsVectorFormatWithMessage(layer, self.path, "UTF-8", None, DRIVERS[self.name])

    def read_back(self):
        """(declared type as the target's own catalogue says, [WKT of each feature])."""
        if "PostGIS" in self.name:
            column = "geom" if self.name == "PostGIS" else "wkb_geometry"
            declared = psql(self.postgres, "SELECT type FROM geometry_columns WHERE f_table_name = '%s'" % self.table)
            rows = psql(self.postgres, "SELECT ST_AsText(%s) FROM %s ORDER BY name" % (column, self.table))
            return declared[0], rows
        declared, rows = gdal_read(self.path)
        if self.name in ("SpatiaLite", "SpatiaLite file"):
            connection = sqlite3.connect(self.path)
            try:
                code = connection.execute("SELECT geometry_type FROM geometry_columns WHERE f_table_name = 'copied'").fetchone()[0]
            finally:
                connection.close()
            declared = {1: "POINT", 2: "LINESTRING", 3: "POLYGON", 4: "MULTIPOINT", 5: "MULTILINESTRING", 6: "MULTIPOLYGON"}[code]
        if self.name == "GeoPackage":
            connection = sqlite3.connect(self.path)
            try:
                declared = connection.execute("SELECT geometry_type_name FROM gpkg_geometry_columns").fetchone()[0]
            finally:
                connection.close()
        return declared.upper().replace(" ", ""), rows


DRIVERS = {"GeoPackage": "GPKG", "FlatGeobuf": "FlatGeobuf", "shapefile": "ESRI Shapefile", "GeoJSON": "GeoJSON",
           "SpatiaLite file": "SpatiaLite", "GML": "GML"}
SUFFIXES = {"GeoPackage": "gpkg", "FlatGeobuf": "fgb", "shapefile": "shp", "GeoJSON": "geojson", "SpatiaLite file": "sqlite", "GML": "gml"}
# the targets that hold geometries of their one type, and take the multi type
ONE_TYPE = {"PostGIS", "SpatiaLite", "PostGIS through OGR", "GeoPackage", "FlatGeobuf", "SpatiaLite file", "GML"}

IMPORTS = ["PostGIS", "SpatiaLite", "PostGIS through OGR", "GeoPackage", "FlatGeobuf", "shapefile", "GeoJSON"]
SAVES = ["GeoPackage", "FlatGeobuf", "SpatiaLite file", "GML", "shapefile", "GeoJSON"]
COPIES = [("import", target) for target in IMPORTS] + [("save", target) for target in SAVES]


def check_copy(target, kind, wkts, error, message):
    assert error == 0, message
    declared, rows = target.read_back()
    assert same_parts(rows, wkts), rows
    if target.name in ONE_TYPE:
        assert declared == MULTI[kind], declared
        # every feature arrives as the one type, a single part as a multi-part of one
        assert all(row.upper().startswith(MULTI[kind]) for row in rows), rows


@pytest.mark.parametrize("route, target", COPIES, ids=["%s into %s" % copy for copy in COPIES])
def test_a_shapefile_of_single_and_multi_parts_imported_or_saved_keeps_every_part(postgres, shapefile, tmp_path, route, target):
    kind, layer, wkts = shapefile
    copy = Target(target, postgres, str(tmp_path))
    error, message = copy.import_(layer) if route == "import" else copy.save_as(layer)
    check_copy(copy, kind, wkts, error, message)


def memory_layer(declared, wkts):
    layer = SkrVectorLayer("%s?crs=EPSG:4326&field=name:string" % declared, "mine", "memory")
    assert layer.isValid()
    features = []
    for i, wkt in enumerate(wkts):
        f = SkrFeature()
        f.setAttributeMap({0: "part %d" % i})
        f.setGeometry(SkrGeometry.fromWkt(wkt))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    layer.updateExtents()
    return layer


@pytest.mark.parametrize("target", ["PostGIS", "SpatiaLite", "FlatGeobuf"])
def test_a_layer_of_the_users_with_single_and_multi_parts_goes_in_as_the_multi_type(postgres, tmp_path, target):
    copy = Target(target, postgres, str(tmp_path))
    error, message = copy.import_(memory_layer("Polygon", POLYGONS))
    check_copy(copy, "polygons", POLYGONS, error, message)


def mixed_layer(folder, form):
    """A layer that mixes points and lines: a GeoJSON file of both (of no one type), or a GeoPackage
    layer of points that holds a line too (GDAL writes it, warning)."""
    if form == "GeoJSON of points and lines":
        path = os.path.join(folder, "mixed.geojson")
        with open(path, "w") as f:
            f.write('{"type": "FeatureCollection", "features": ['
                    '{"type": "Feature", "properties": {"name": "a"}, "geometry": {"type": "Point", "coordinates": [1, 2]}},'
                    '{"type": "Feature", "properties": {"name": "b"}, "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}}]}')
    else:
        path = os.path.join(folder, "mixed.gpkg")
        source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
        reference = osr.SpatialReference()
        reference.ImportFromEPSG(4326)
        points = source.CreateLayer("points", reference, ogr.wkbPoint)
        points.CreateField(ogr.FieldDefn("name", ogr.OFTString))
        for name, wkt in (("a", "POINT (1 2)"), ("b", "LINESTRING (0 0,1 1)")):
            f = ogr.Feature(points.GetLayerDefn())
            f.SetField("name", name)
            f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
            points.CreateFeature(f)
        source = None
    layer = SkrVectorLayer(path, "mixed", "ogr")
    assert layer.isValid()
    return layer


@pytest.mark.parametrize("form, route, target", [
    ("GeoJSON of points and lines", "save", "shapefile"),
    ("GeoJSON of points and lines", "import", "shapefile"),
    ("points holding a line", "save", "GeoPackage"),
    ("points holding a line", "save", "FlatGeobuf"),
    ("points holding a line", "import", "PostGIS"),
    ("points holding a line", "import", "SpatiaLite"),
])
def test_a_layer_that_mixes_points_and_lines_is_refused_with_the_types_named(postgres, tmp_path, form, route, target):
    copy = Target(target, postgres, str(tmp_path))
    layer = mixed_layer(str(tmp_path), form)
    error, message = copy.save_as(layer) if route == "save" else copy.import_(layer)
    assert error == SkrVectorLayerImport.ErrFeatureWriteFailed, message
    assert "Line String" in message and "Point" in message and "mixes kinds of geometry" in message, message
    # nothing of it was written
    if target == "PostGIS":
        assert psql(postgres, "SELECT to_regclass('%s') IS NULL" % copy.table) == ["t"]
    elif target == "SpatiaLite":
        connection = sqlite3.connect(copy.path)
        try:
            assert connection.execute("SELECT count(*) FROM sqlite_master WHERE name = 'copied'").fetchone()[0] == 0
        finally:
            connection.close()
    else:
        assert not os.path.exists(copy.path)
