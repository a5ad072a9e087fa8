"""Values are kept exactly or refused, never altered: NULLs, values a field cannot hold, widths
and precisions, encodings. Each table writes through a provider (ogr, memory, spatialite,
postgres) or the vector file writer, and reads the result back with GDAL's own bindings."""

import decimal
import hashlib
import math
import os
import shutil

import numpy
import pytest
from osgeo import gdal, ogr
from PyQt5.QtCore import QDate, QVariant

from skerry.core import (Skerry, SkrDataSourceURI, SkrFeature, SkrField, SkrGeometry, SkrVectorDataProvider,
                         SkrVectorFileWriter, SkrVectorLayer)

from conftest import spatialite_layer

ogr.UseExceptions()

REFUSED = "refused"

# The rows every source starts with: zeros and an empty text, NULLs, ordinary values.
FIELDS = [("i", ogr.OFTInteger), ("l", ogr.OFTInteger64), ("r", ogr.OFTReal), ("s", ogr.OFTString), ("d", ogr.OFTDate)]
ROWS = [
    {"i": 0, "l": 0, "r": 0.0, "s": "", "d": (2020, 1, 2)},
    {"i": None, "l": None, "r": None, "s": None, "d": None},
    {"i": 5, "l": 5, "r": 1.5, "s": "x", "d": (2021, 3, 4)},
]
NAMES = [name for name, _ in FIELDS]


# ---------------------------------------------------------------------------------------------
# Sources: made by OGR (or SQL), edited through a provider, read back by GDAL
# ---------------------------------------------------------------------------------------------

def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, tuple):
        return "'%04d-%02d-%02d'" % value
    if isinstance(value, str):
        return "'" + value.replace("'", "''") + "'"
    return repr(value)


class Source:
    """A table with the fields of FIELDS (and extra ones) and the rows of ROWS, of one kind."""

    def __init__(self, kind, tmp_path, postgres=None, extra=(), rows=ROWS):
        self.kind = kind
        self.keys = set()  # fields the data source fills in itself
        self.fids = []
        fields = FIELDS + list(extra)
        self.names = [name for name, _ in fields]
        if kind == "memory":
            types = {ogr.OFTInteger: "integer", ogr.OFTInteger64: "long", ogr.OFTReal: "double",
                     ogr.OFTString: "string", ogr.OFTDate: "date"}
            spec = "&".join("field=%s:%s" % (name, types[t[0] if isinstance(t, tuple) else t]) for name, t in fields)
            self.layer = SkrVectorLayer("Point?" + spec, "t", "memory")
            features = []
            for row in rows:
                f = SkrFeature()
                f.setAttributeMap({self.index(n): to_python(row.get(n)) for n in self.names})
                f.setGeometry(SkrGeometry.fromWkt("POINT (1 2)"))
                features.append(f)
            ok, added = self.layer.dataProvider().addFeatures(features)
            assert ok
            self.fids = [f.id() for f in added]
            return
        if kind == "postgres":
            self.postgres = postgres
            self.table = postgres.table()
            columns = {ogr.OFTInteger: "integer", ogr.OFTInteger64: "bigint", ogr.OFTReal: "double precision",
                       ogr.OFTString: "text", ogr.OFTDate: "date"}
            definitions = ["%s %s" % (name, t[1] if isinstance(t, tuple) else columns[t]) for name, t in fields]
            postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, %s, geom geometry(Point, 4326))"
                             % (self.table, ", ".join(definitions)))
            for row in rows:
                postgres.execute("INSERT INTO %s (%s, geom) VALUES (%s, 'SRID=4326;POINT(1 2)')" % (
                    self.table, ", ".join(self.names), ", ".join(sql_literal(row.get(n)) for n in self.names)))
            self.fids = list(range(1, len(rows) + 1))
            self.keys = {"id"}
            uri = SkrDataSourceURI(postgres.info)
            uri.setDataSource("public", self.table, "geom", "", "id")
            self.layer = SkrVectorLayer(uri.uri(), "t", "postgres")
            assert self.layer.isValid()
            self.gdal_name = "PG:" + postgres.info
            return

        driver, suffix, options = {
            "GPKG": ("GPKG", "gpkg", []),
            "ESRI Shapefile": ("ESRI Shapefile", "shp", []),
            "GeoJSON": ("GeoJSON", "geojson", []),
            "spatialite": ("SQLite", "sqlite", ["SPATIALITE=YES"]),
        }[kind]
        self.path = str(tmp_path / ("t." + suffix))
        self.gdal_name = self.path
        source = ogr.GetDriverByName(driver).CreateDataSource(self.path, options=options)
        layer = source.CreateLayer("t", geom_type=ogr.wkbPoint)
        for name, t in fields:
            definition = ogr.FieldDefn(name, t[0] if isinstance(t, tuple) else t)
            if isinstance(t, tuple) and len(t) > 2:
                definition.SetWidth(t[2])
                definition.SetPrecision(t[3] if len(t) > 3 else 0)
            layer.CreateField(definition)
        for row in rows:
            f = ogr.Feature(layer.GetLayerDefn())
            for name in self.names:
                set_ogr_field(f, name, row.get(name))
            f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
            layer.CreateFeature(f)
            self.fids.append(f.GetFID())
        source = None
        if -1 in self.fids:
            # a GeoJSON file numbers its features when it is read
            source = ogr.Open(self.path)
            self.fids = [f.GetFID() for f in source.GetLayer(0)]
            source = None
        if kind == "spatialite":
            self.layer = spatialite_layer(self.path, "t", "GEOMETRY")
            self.keys = {"ogc_fid"}
        else:
            self.layer = SkrVectorLayer(self.path, "t", "ogr")
        assert self.layer.isValid(), kind

    def index(self, name):
        return self.layer.fieldNameIndex(name)

    def read(self):
        """Every row as GDAL reads it (the memory provider's as the provider gives it): {fid: {name: value}}."""
        if self.kind == "memory":
            provider = self.layer.dataProvider()
            provider.select(provider.attributeIndexes())
            return {f.id(): {n: from_python(f[self.index(n)]) for n in self.names} for f in provider}
        source = ogr.Open(self.gdal_name)
        layer = source.GetLayerByName(self.table) if self.kind == "postgres" else source.GetLayer(0)
        rows = {}
        for f in layer:
            rows[f.GetFID()] = {n: ogr_value(f, n) for n in self.names}
        source = None
        return rows


def set_ogr_field(f, name, value):
    if value is None:
        f.SetFieldNull(name)
    elif isinstance(value, tuple):
        f.SetField(name, "%04d/%02d/%02d" % value)
    else:
        f.SetField(name, value)


def ogr_value(f, name):
    if f.IsFieldNull(name):
        return None
    if f.GetFieldType(name) == ogr.OFTDate:
        return tuple(f.GetFieldAsDateTime(name)[:3])
    if f.GetFieldType(name) == ogr.OFTInteger64:
        return f.GetFieldAsInteger64(name)
    return f.GetField(name)


def to_python(value):
    return QDate(*value) if isinstance(value, tuple) else value


def from_python(value):
    return (value.year(), value.month(), value.day()) if isinstance(value, QDate) else value


def as_stored(kind, row):
    """A row as the format keeps it: a shapefile has no empty text apart from NULL."""
    if kind != "ESRI Shapefile":
        return dict(row)
    return {n: (None if v == "" else v) for n, v in row.items()}


def digest(path):
    """A fingerprint of a file and the files beside it of the same base name."""
    base = os.path.splitext(path)[0]
    folder = os.path.dirname(path)
    h = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        full = os.path.join(folder, name)
        if os.path.splitext(full)[0] == base:
            with open(full, "rb") as f:
                h.update(name.encode() + f.read())
    return h.hexdigest()


ALL_KINDS = ["GPKG", "ESRI Shapefile", "GeoJSON", "spatialite", "memory", "postgres"]
EDIT_KINDS = ["GPKG", "ESRI Shapefile", "spatialite", "memory", "postgres"]


@pytest.fixture
def make_source(request, tmp_path):
    def make(kind, **kwargs):
        server = request.getfixturevalue("postgres") if kind == "postgres" else None
        return Source(kind, tmp_path, server, **kwargs)
    return make


# ---------------------------------------------------------------------------------------------
# 1. NULL is NULL, in every provider and in Python
# ---------------------------------------------------------------------------------------------

@pytest.mark.parametrize("kind", ALL_KINDS)
def test_null_reaches_python_as_none_from_every_call(make_source, kind):
    source = make_source(kind)
    layer, provider = source.layer, source.layer.dataProvider()
    for fid, row in zip(source.fids, ROWS):
        f = SkrFeature()
        assert layer.featureAtId(fid, f)
        expected = as_stored(kind, row)
        assert {n: from_python(f[source.index(n)]) for n in NAMES} == expected
        assert {n: from_python(f.attributeMap()[source.index(n)]) for n in NAMES} == expected
        assert {n: from_python(f.attribute(n)) for n in NAMES} == expected

    i, s = source.index("i"), source.index("s")
    for values in (layer.uniqueValues(i), provider.uniqueValues(i)):
        assert sorted(values, key=repr) == sorted([0, None, 5], key=repr)
    texts = {"", None, "x"} if kind != "ESRI Shapefile" else {None, "x"}
    assert set(layer.uniqueValues(s)) == texts
    assert (layer.minimumValue(i), layer.maximumValue(i)) == (0, 5)
    assert (provider.minimumValue(i), provider.maximumValue(i)) == (0, 5)


@pytest.mark.parametrize("kind", EDIT_KINDS + ["GeoJSON"])
def test_none_written_is_null_and_copies_keep_nulls(make_source, kind):
    source = make_source(kind)
    layer = source.layer
    assert layer.startEditing()
    # the usual copy loop: every row again, through setAttributeMap(attributeMap())
    for fid in source.fids:
        f = SkrFeature()
        assert layer.featureAtId(fid, f)
        copy = SkrFeature()
        values = f.attributeMap()
        for key in source.keys:
            values[source.index(key)] = None  # the data source numbers its rows
        copy.setAttributeMap(values)
        copy.setGeometry(f.geometry())
        assert layer.addFeature(copy)
    # None through changeAttributeValue; the layer's signal says None too
    plain = source.fids[2]
    said = []
    layer.attributeValueChanged.connect(lambda fid, index, value: said.append(value))
    for name in NAMES:
        assert layer.changeAttributeValue(plain, source.index(name), None)
    assert said == [None] * len(NAMES)
    assert layer.commitChanges(), layer.commitErrors()

    rows = source.read()
    assert len(rows) == 6
    assert rows[source.fids[0]] == as_stored(kind, ROWS[0])
    assert rows[source.fids[1]] == ROWS[1]
    assert rows[plain] == ROWS[1]
    copies = sorted((fid for fid in rows if fid not in source.fids))
    assert [rows[fid] for fid in copies] == [as_stored(kind, row) for row in ROWS]

    # and straight through the provider
    provider = layer.dataProvider()
    assert provider.changeAttributeValues({source.fids[0]: {source.index(n): None for n in NAMES}})
    assert source.read()[source.fids[0]] == ROWS[1]


@pytest.mark.parametrize("driver, suffix", [("GPKG", "gpkg"), ("ESRI Shapefile", "shp"), ("GeoJSON", "geojson"),
                                            ("CSV", "csv"), ("SQLite", "sqlite")])
def test_writer_keeps_nulls(make_source, tmp_path, driver, suffix):
    source = make_source("GPKG")
    out = str(tmp_path / ("out." + suffix))
    assert SkrVectorFileWriter.writeAsVectorFormat(source.layer, out, "UTF-8", None, driver) == SkrVectorFileWriter.NoError
    target = ogr.Open(out)
    layer = target.GetLayer(0)
    got = []
    for f in layer:
        row = {}
        for n in ("i", "r", "s"):
            row[n] = ogr_value(f, n)
        got.append(row)
    target = None
    kept = "ESRI Shapefile" if driver == "ESRI Shapefile" else driver
    expected = [{n: as_stored(kept, row)[n] for n in ("i", "r", "s")} for row in ROWS]
    if driver == "CSV":
        # a CSV holds texts: a NULL is an empty cell, and so is the empty text
        def cells(row):
            return {n: (None if v in (None, "") else (float(v) if n != "s" else v)) for n, v in row.items()}
        expected = [cells(row) for row in expected]
        got = [cells(row) for row in got]
    assert got == expected


# ---------------------------------------------------------------------------------------------
# 2. A value a field cannot hold is refused, never altered
# ---------------------------------------------------------------------------------------------

VALUE_CASES = [
    # 64-bit whole numbers
    ("l", 2 ** 63, REFUSED),
    ("l", -1e19, REFUSED),
    ("l", 2 ** 64 - 1, REFUSED),
    ("l", 1e30, REFUSED),
    ("l", float("nan"), REFUSED),
    ("l", 2 ** 70, REFUSED),
    ("l", 2 ** 62 + 1, 2 ** 62 + 1),
    ("l", -2 ** 63, -2 ** 63),
    ("l", numpy.int64(-2 ** 62 - 3), -2 ** 62 - 3),
    ("l", 9.0e15, 9 * 10 ** 15),
    # 32-bit whole numbers
    ("i", 12.7, REFUSED),
    ("i", 2.5, REFUSED),
    ("i", "12.7", REFUSED),
    ("i", 2 ** 31, REFUSED),
    ("i", numpy.float64(2.5), REFUSED),
    ("i", decimal.Decimal("2.5"), REFUSED),
    ("i", 3.0, 3),
    ("i", "12", 12),
    ("i", numpy.int32(-7), -7),
    ("i", decimal.Decimal("3"), 3),
    # reals
    ("r", 2 ** 53 + 1, REFUSED),
    ("r", "1e400", REFUSED),
    ("r", 2 ** 53, 2.0 ** 53),
    ("r", numpy.float32(0.1), float(numpy.float32(0.1))),
    ("r", decimal.Decimal("2.5"), 2.5),
    ("r", 1e300, 1e300),
    # texts: a number as its text, binary data refused
    ("s", numpy.float64(2.5), "2.5"),
    ("s", numpy.int64(7), "7"),
    ("s", decimal.Decimal("2.50"), "2.50"),
    ("s", 2 ** 70, str(2 ** 70)),
    ("s", 0.1, "0.1"),
    ("s", b"abc", REFUSED),
    ("s", "tab\there é", "tab\there é"),
]

# what a format cannot hold of the cases above: a shapefile's Real(24,15) has no room for the
# digits of 1e300 before the point, and GDAL reads a dBase whole number of more than 18
# characters as a real
FORMAT_LIMITS = {("ESRI Shapefile", "r", 1e300): REFUSED,
                 ("ESRI Shapefile", "l", 2 ** 62 + 1): REFUSED,
                 ("ESRI Shapefile", "l", -2 ** 63): REFUSED,
                 ("ESRI Shapefile", "l", -2 ** 62 - 3): REFUSED}


def expectation(kind, case):
    name, value, expected = case
    try:
        return FORMAT_LIMITS.get((kind, name, value), expected)
    except TypeError:  # values that cannot be keys
        return expected


def case_id(case):
    name, value, expected = case
    return "%s=%s%r" % (name, type(value).__name__ + ":", value)


def same(a, b):
    """Equal values of the same kind; decimal numbers equal to the fifteen significant digits a
    dBase field of fifteen decimals keeps of them."""
    if isinstance(b, float):
        if not isinstance(a, float):
            return False
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b or "%.14e" % a == "%.14e" % b
    return type(a) is type(b) and a == b


@pytest.mark.parametrize("kind", EDIT_KINDS)
@pytest.mark.parametrize("case", VALUE_CASES, ids=case_id)
def test_values_are_stored_exactly_or_refused(make_source, kind, case):
    name, value, _ = case
    expected = expectation(kind, case)
    source = make_source(kind)
    layer, provider = source.layer, source.layer.dataProvider()
    index = source.index(name)
    plain = source.fids[2]
    before = source.read()

    # the provider's own answer
    ok, converted, reason = provider.convertToField(index, value)
    assert ok == (expected is not REFUSED), (converted, reason)
    if expected is REFUSED:
        assert reason

    # through the layer: refused at once, or committed exactly
    assert layer.startEditing()
    assert layer.changeAttributeValue(plain, index, value) == (expected is not REFUSED)
    assert layer.commitChanges(), layer.commitErrors()
    rows = source.read()
    if expected is REFUSED:
        assert rows[plain] == before[plain]
    else:
        assert same(rows[plain][name], expected)
        assert {n: v for n, v in rows[plain].items() if n != name} == {n: v for n, v in before[plain].items() if n != name}

    # straight through the provider: refused, naming the feature and the field; nothing written
    other = source.fids[0]
    provider.clearErrors()
    assert provider.changeAttributeValues({other: {index: value}}) == (expected is not REFUSED)
    rows = source.read()
    if expected is REFUSED:
        assert rows[other] == before[other]
    else:
        assert same(rows[other][name], expected)
    if expected is REFUSED:
        errors = " ".join(provider.errors())
        assert name in errors and str(other) in errors, errors

    # a new feature with the value: added exactly, or not at all
    f = SkrFeature()
    f.setAttributeMap({index: value})
    f.setGeometry(SkrGeometry.fromWkt("POINT (3 4)"))
    ok, added = provider.addFeatures([f])
    assert ok == (expected is not REFUSED)
    rows = source.read()
    assert len(rows) == (3 if expected is REFUSED else 4)
    if expected is not REFUSED:
        new = [fid for fid in rows if fid not in source.fids]
        assert same(rows[new[0]][name], expected)


@pytest.mark.parametrize("kind", EDIT_KINDS)
def test_nan_and_infinities_only_where_the_source_keeps_them(make_source, kind):
    source = make_source(kind)
    provider = source.layer.dataProvider()
    index = source.index("r")
    keeps_nan = kind in ("memory", "postgres")
    keeps_infinity = kind in ("memory", "postgres", "spatialite")
    for value, kept in ((float("nan"), keeps_nan), (float("inf"), keeps_infinity), (-float("inf"), keeps_infinity)):
        provider.clearErrors()
        assert provider.changeAttributeValues({source.fids[2]: {index: value}}) == kept, value
        stored = source.read()[source.fids[2]]["r"]
        assert same(stored, value) if kept else stored == 1.5


@pytest.mark.parametrize("driver, suffix", [("GPKG", "gpkg"), ("ESRI Shapefile", "shp"), ("GeoJSON", "geojson")])
@pytest.mark.parametrize("case", [c for c in VALUE_CASES if c[0] != "d"], ids=case_id)
def test_writer_stores_exactly_or_refuses(tmp_path, driver, suffix, case):
    name, value, _ = case
    expected = expectation(driver, case)
    types = {"i": (QVariant.Int, "Integer"), "l": (QVariant.LongLong, "Integer64"),
             "r": (QVariant.Double, "Real"), "s": (QVariant.String, "String")}
    fields = {0: SkrField(name, types[name][0], types[name][1])}
    path = str(tmp_path / ("out." + suffix))
    writer = SkrVectorFileWriter(path, "UTF-8", fields, Skerry.WKBPoint, None, driver)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    f = SkrFeature(7)
    f.setAttributeMap({0: value})
    f.setGeometry(SkrGeometry.fromWkt("POINT (1 2)"))
    ok = writer.addFeature(f)
    assert ok == (expected is not REFUSED), writer.errorMessage()
    if expected is REFUSED:
        assert writer.hasError() == SkrVectorFileWriter.ErrFeatureWriteFailed
        assert name in writer.errorMessage() and "7" in writer.errorMessage()
    del writer
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    values = [ogr_value(f, name) for f in layer]
    source = None
    if expected is REFUSED:
        assert values == []
    else:
        assert len(values) == 1 and same(values[0], expected)


def test_memory_add_features_refuses_what_a_field_cannot_hold():
    layer = SkrVectorLayer("Point?field=i:integer&field=s:string", "m", "memory")
    provider = layer.dataProvider()
    bad = SkrFeature()
    bad.setAttributeMap({0: 12.7, 1: "x"})
    good = SkrFeature()
    good.setAttributeMap({0: numpy.int16(12), 1: numpy.float64(2.5)})
    ok, _ = provider.addFeatures([good, bad])
    assert not ok and provider.featureCount() == 0
    assert "i" in " ".join(provider.errors())
    ok, added = provider.addFeatures([good])
    provider.select(provider.attributeIndexes())
    assert ok and [f.attributeMap() for f in provider] == [{0: 12, 1: "2.5"}]


# ---------------------------------------------------------------------------------------------
# 3. Widths and precisions
# ---------------------------------------------------------------------------------------------

WIDTH_CASES = [
    # shapefile Real(6,2): written with 2 decimals, cut after 6 characters
    ("ESRI Shapefile", "w", (ogr.OFTReal, None, 6, 2), 123456789.891, REFUSED),
    ("ESRI Shapefile", "w", (ogr.OFTReal, None, 6, 2), 1e300, REFUSED),
    ("ESRI Shapefile", "w", (ogr.OFTReal, None, 6, 2), 12.345, REFUSED),
    ("ESRI Shapefile", "w", (ogr.OFTReal, None, 6, 2), 1234.5, 1234.5),  # "1234.50" cut to "1234.5"
    ("ESRI Shapefile", "w", (ogr.OFTReal, None, 6, 2), -12.25, -12.25),
    # a shapefile's text field grows, up to 254 bytes
    ("ESRI Shapefile", "w", (ogr.OFTString, None, 5), "a much longer text", "a much longer text"),
    ("ESRI Shapefile", "w", (ogr.OFTString, None, 5), "x" * 255, REFUSED),
    # a GeoPackage's text width is the declared one
    ("GPKG", "w", (ogr.OFTString, None, 5), "a much longer text", REFUSED),
    ("GPKG", "w", (ogr.OFTString, None, 5), "ééééé", "ééééé"),
    # PostgreSQL numeric(6,2) and varchar(5)
    ("postgres", "w", (ogr.OFTReal, "numeric(6,2)"), 1.234, REFUSED),
    ("postgres", "w", (ogr.OFTReal, "numeric(6,2)"), 12345.6, REFUSED),
    ("postgres", "w", (ogr.OFTReal, "numeric(6,2)"), 1234.5, 1234.5),
    ("postgres", "w", (ogr.OFTString, "varchar(5)"), "a much longer text", REFUSED),
    ("postgres", "w", (ogr.OFTString, "varchar(5)"), "ééééé", "ééééé"),
    ("postgres", "w", (ogr.OFTInteger, "smallint"), 40000, REFUSED),
]


@pytest.mark.parametrize("kind, name, definition, value, expected", WIDTH_CASES)
def test_values_too_wide_or_too_precise_are_refused_before_writing(make_source, kind, name, definition, value, expected):
    rows = [dict(row, w=None) for row in ROWS]
    source = make_source(kind, extra=[(name, definition)], rows=rows)
    layer, provider = source.layer, source.layer.dataProvider()
    index = source.index(name)
    assert layer.startEditing()
    assert layer.changeAttributeValue(source.fids[2], index, value) == (expected is not REFUSED)
    assert layer.commitChanges(), layer.commitErrors()
    assert source.read()[source.fids[2]][name] == (None if expected is REFUSED else expected)

    # the provider refuses it before anything is written, naming the feature and the field
    before = digest(source.path) if kind != "postgres" else None
    provider.clearErrors()
    assert provider.changeAttributeValues({source.fids[0]: {index: value, source.index("i"): 42}}) == (expected is not REFUSED)
    if expected is REFUSED:
        assert name in " ".join(provider.errors())
        assert source.read()[source.fids[0]]["i"] == 0
        if before:
            assert digest(source.path) == before


def test_shapefile_rows_whose_reals_the_format_cuts_stay_editable(tmp_path, testdata):
    # pop_est is Real(24,15): the file keeps China's 1397715000 as "1397715000.0000000000000",
    # and GDAL warns at each write of the row while it reads back the same
    for ext in ("shp", "shx", "dbf", "prj", "cpg"):
        shutil.copy(os.path.join(testdata, "naturalearth_lowres." + ext), str(tmp_path / ("ne." + ext)))
    path = str(tmp_path / "ne.shp")
    layer = SkrVectorLayer(path, "ne", "ogr")
    name = layer.fieldNameIndex("name")
    source = ogr.Open(path)
    china = [f.GetFID() for f in source.GetLayer(0) if f.GetField("name") == "China"][0]
    source = None
    assert layer.startEditing()
    assert layer.changeAttributeValue(china, name, "China, edited")
    assert layer.changeAttributeValue(china, layer.fieldNameIndex("pop_est"), 1397715001.0)
    assert layer.commitChanges(), layer.commitErrors()
    source = ogr.Open(path)
    f = source.GetLayer(0).GetFeature(china)
    assert (f.GetField("name"), f.GetField("pop_est")) == ("China, edited", 1397715001.0)


def test_export_to_mapinfo_refuses_a_text_longer_than_its_field(tmp_path):
    layer = SkrVectorLayer("Point?field=s:string(5)", "m", "memory")
    features = []
    for text in ("short", "a much longer text"):
        f = SkrFeature()
        f.setAttributeMap({0: text})
        f.setGeometry(SkrGeometry.fromWkt("POINT (1 2)"))
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    path = str(tmp_path / "out.tab")
    error = SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, "MapInfo File")
    assert error == SkrVectorFileWriter.ErrFeatureWriteFailed
    if os.path.exists(path):
        source = ogr.Open(path)
        texts = [f.GetField("s") for f in source.GetLayer(0)]
        source = None
        assert "a muc" not in texts

    writer = SkrVectorFileWriter(str(tmp_path / "one.tab"), "UTF-8", {0: SkrField("s", QVariant.String, "String", 5)},
                                 Skerry.WKBPoint, None, "MapInfo File")
    assert not writer.addFeature(features[1])
    assert "s" in writer.errorMessage() and "5" in writer.errorMessage()


# ---------------------------------------------------------------------------------------------
# 4. Encodings that cannot write a format are refused
# ---------------------------------------------------------------------------------------------

@pytest.fixture
def lux(testdata, tmp_path):
    folder = tmp_path / "lux"
    folder.mkdir()
    for ext in ("shp", "shx", "dbf", "prj"):
        shutil.copy(os.path.join(testdata, "lux." + ext), str(folder / ("lux." + ext)))
    return str(folder / "lux.shp")


UNWRITABLE = ["UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UTF-32BE", "windows-1258"]


def test_encodings_for_reading_stay_listed():
    encodings = SkrVectorDataProvider.availableEncodings()
    assert "UTF-16" in encodings and "UTF-8" in encodings


@pytest.mark.parametrize("encoding", UNWRITABLE)
def test_writer_refuses_an_encoding_that_cannot_write_shapefiles(lux, tmp_path, encoding):
    layer = SkrVectorLayer(lux, "lux", "ogr")
    out = str(tmp_path / "out.shp")
    error = SkrVectorFileWriter.writeAsVectorFormat(layer, out, encoding, None)
    assert error == SkrVectorFileWriter.ErrCreateDataSource
    assert not [n for n in os.listdir(str(tmp_path)) if n.startswith("out.")]

    writer = SkrVectorFileWriter(out, encoding, layer.pendingFields(), Skerry.WKBPolygon, None)
    assert writer.hasError() == SkrVectorFileWriter.ErrCreateDataSource
    assert encoding in writer.errorMessage()


@pytest.mark.parametrize("encoding, text, expected", [
    ("ISO-8859-1", "Éischen", "Éischen"),
    ("ISO-8859-1", "中文", REFUSED),
    ("windows-1252", "Diekirch €", "Diekirch €"),
    ("UTF-8", "中文 €", "中文 €"),
])
# MapInfo tables name their encoding as shapefiles do: read back, the texts are the same
@pytest.mark.parametrize("driver, suffix", [("ESRI Shapefile", "shp"), ("MapInfo File", "tab"), ("MapInfo File", "mif")])
def test_writer_writes_texts_the_encoding_keeps(tmp_path, encoding, text, expected, driver, suffix):
    fields = {0: SkrField("name", QVariant.String, "String", 40)}
    out = str(tmp_path / ("out." + suffix))
    writer = SkrVectorFileWriter(out, encoding, fields, Skerry.WKBPoint, None, driver)
    assert writer.hasError() == SkrVectorFileWriter.NoError, writer.errorMessage()
    f = SkrFeature(3)
    f.setAttributeMap({0: text})
    f.setGeometry(SkrGeometry.fromWkt("POINT (1 2)"))
    assert writer.addFeature(f) == (expected is not REFUSED)
    if expected is REFUSED:
        assert "name" in writer.errorMessage() and encoding in writer.errorMessage()
    del writer
    source = ogr.Open(out)
    texts = [g.GetField("name") for g in source.GetLayer(0)]
    source = None
    assert texts == ([] if expected is REFUSED else [expected])


def test_writer_refuses_an_encoding_a_mapinfo_table_cannot_name(tmp_path):
    fields = {0: SkrField("name", QVariant.String, "String", 40)}
    out = str(tmp_path / "out.tab")
    writer = SkrVectorFileWriter(out, "KOI8-R", fields, Skerry.WKBPoint, None, "MapInfo File")
    assert writer.hasError() == SkrVectorFileWriter.ErrCreateDataSource
    assert "KOI8-R" in writer.errorMessage()
    del writer
    assert not os.path.exists(out)


@pytest.mark.parametrize("encoding", ["UTF-16", "UTF-32BE", "windows-1258"])
def test_edits_through_an_encoding_that_cannot_write_are_refused(lux, encoding):
    before = digest(lux)
    layer = SkrVectorLayer(lux, "lux", "ogr")
    layer.setProviderEncoding(encoding)
    provider = layer.dataProvider()
    # read through the encoding, the names are no longer the file's: by position
    number, name = 2, 3  # ID_2, NAME_2
    assert layer.startEditing()
    assert not layer.changeAttributeValue(0, name, "Clervaux")
    assert layer.changeAttributeValue(0, number, 99.0)
    assert not layer.commitChanges()
    assert encoding in " ".join(layer.commitErrors())
    # a record is written whole, its texts through the encoding: nothing is written at all
    for refused in (lambda: provider.changeAttributeValues({0: {number: 99.0}}),
                    lambda: provider.addAttributes([SkrField("extra", QVariant.Int, "Integer")]),
                    lambda: provider.changeGeometryValues({0: SkrGeometry.fromWkt("POLYGON ((6 49.5, 6.1 49.5, 6.1 49.6, 6 49.5))")})):
        provider.clearErrors()
        assert not refused()
        assert encoding in " ".join(provider.errors())
    layer.rollBack()
    del layer, provider
    assert digest(lux) == before


def test_edits_keep_what_the_encoding_of_the_file_holds(lux):
    layer = SkrVectorLayer(lux, "lux", "ogr")
    layer.setProviderEncoding("ISO-8859-1")
    name = layer.fieldNameIndex("NAME_2")
    assert layer.startEditing()
    assert layer.changeAttributeValue(0, name, "Éislek")
    assert not layer.changeAttributeValue(1, name, "Éislek 中")
    assert layer.commitChanges(), layer.commitErrors()
    source = ogr.Open(lux)
    layer_ogr = source.GetLayer(0)
    assert layer_ogr.GetFeature(0).GetField("NAME_2") == "Éislek"
    source = None
