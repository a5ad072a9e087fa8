"""SkrCoordinateReferenceSystem: the ways to make one, what it says about itself, XML, equality."""

import os
import shutil
import sqlite3
import warnings

import pytest
from PyQt5.QtXml import QDomDocument

from skerry.core import GEOCRS_ID, USER_CRS_START_ID, Skerry, SkrCoordinateReferenceSystem

CRS = SkrCoordinateReferenceSystem
WGS84_WKT = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
             'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]]')
UTM33_PROJ = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"


@pytest.mark.parametrize("make", [
    lambda: CRS("EPSG:4326"),
    lambda: CRS(4326),  # a PostGIS SRID by default
    lambda: CRS(4326, CRS.EpsgCrsId),
    lambda: CRS(GEOCRS_ID, CRS.InternalCrsId),
    lambda: CRS(WGS84_WKT),
    lambda: CRS("+proj=longlat +datum=WGS84 +no_defs"),
    lambda: (lambda c: c.createFromOgcWmsCrs("urn:ogc:def:crs:EPSG::4326") and c)(CRS()),
])
def test_every_way_to_wgs84_gives_the_same_crs(make):
    crs = make()
    assert crs.isValid()
    assert (crs.srsid(), crs.postgisSrid(), crs.authid()) == (GEOCRS_ID, 4326, "EPSG:4326")
    assert type(crs.srsid()) is int
    assert crs.geographicFlag() and crs.mapUnits() == Skerry.DecimalDegrees
    assert (crs.projectionAcronym(), crs.ellipsoidAcronym()) == ("longlat", "WGS84")
    assert crs == CRS("EPSG:4326") and not crs != CRS("EPSG:4326")


@pytest.mark.parametrize("method, argument", [
    ("createFromOgcWmsCrs", "EPSG:32633"), ("createFromSrid", 32633), ("createFromProj4", UTM33_PROJ),
    ("createFromString", "epsg:32633"), ("createFromUserInput", "WGS 84 / UTM zone 33N"),
    ("createFromId", 32633),
])
def test_create_methods(method, argument):
    crs = CRS()
    assert not crs.isValid()
    assert getattr(crs, method)(argument)
    assert crs.authid() == "EPSG:32633" and crs.mapUnits() == Skerry.Meters and not crs.geographicFlag()
    assert "+proj=utm" in crs.toProj4() and "+zone=33" in crs.toProj4()
    assert crs.toWkt().startswith("PROJCS[") and "32633" in crs.toWkt()
    srsid = crs.srsid()
    again = CRS()
    assert again.createFromSrsId(srsid) and again == crs


@pytest.mark.parametrize("method, argument", [
    ("createFromOgcWmsCrs", "EPSG:0"), ("createFromProj4", "+proj=nonsense"), ("createFromWkt", "GEOGCS[oops"),
    ("createFromString", ""), ("createFromSrsId", 99999999), ("createFromUserInput", "no such thing"),
])
def test_bad_definitions_leave_an_invalid_crs(method, argument):
    crs = CRS()
    assert not getattr(crs, method)(argument)
    assert not crs.isValid() and crs.authid() == "" and crs.toWkt() == ""


def test_xml_round_trip():
    doc = QDomDocument()
    root = doc.createElement("layer")
    doc.appendChild(root)
    assert CRS("EPSG:32633").writeXML(root, doc)
    assert doc.toString().count("spatialrefsys") == 2
    back = CRS()
    assert back.readXML(root)
    assert back == CRS("EPSG:32633")
    empty = QDomDocument()
    empty.setContent("<nothing/>")
    node = empty.documentElement()
    assert not back.readXML(node) and back == CRS("EPSG:32633")


def test_comparisons_and_copies():
    a = CRS("EPSG:4326")
    b = CRS(a)
    assert a == b and a is not b
    b.createFromOgcWmsCrs("EPSG:3857")
    assert a != b and a.authid() == "EPSG:4326"
    assert (a == "EPSG:4326") is False and (a != None) is True  # noqa: E711
    assert CRS() != CRS()  # invalid systems describe nothing


def test_deprecated_methods_warn_and_stop_when_told():
    crs = CRS("EPSG:4326")
    with pytest.deprecated_call():
        assert crs.epsg() == 4326
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning):
            crs.createFromEpsg(32633)
        with pytest.raises(DeprecationWarning):
            crs.equals("+proj=longlat")
    assert crs.authid() == "EPSG:4326"
    with pytest.deprecated_call():
        assert crs.createFromEpsg(3857) and crs.authid() == "EPSG:3857"


def test_sync_db_is_static():
    assert isinstance(CRS.syncDb(), int)


def _user_db_path():
    base = os.environ["XDG_CONFIG_HOME"]
    return os.path.join(base, "skerry", "skerry.db")


def _master_db_path():
    return os.path.join(os.environ["SKERRY_PREFIX_PATH"], "share", "skerry", "resources", "skerry.db")


def test_user_crs():
    path = _user_db_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if not os.path.exists(path):
        shutil.copy(_master_db_path(), path)
    params = "+proj=laea +lat_0=47.5 +lon_0=8.25 +x_0=1000 +y_0=2000 +ellps=GRS80 +units=m +no_defs"
    with sqlite3.connect(path) as db:
        srs_id = max(USER_CRS_START_ID, (db.execute("select max(srs_id) from tbl_srs").fetchone()[0] or 0) + 1)
        db.execute("insert into tbl_srs(srs_id,description,projection_acronym,ellipsoid_acronym,parameters,"
                   "srid,auth_name,auth_id,is_geo,deprecated) values(?,?,?,?,?,NULL,'','',0,0)",
                   (srs_id, "My LAEA", "laea", "GRS80", params))
    crs = CRS()
    assert crs.createFromSrsId(srs_id)
    assert (crs.srsid(), crs.description(), crs.authid()) == (srs_id, "My LAEA", "USER:%d" % srs_id)
    assert crs.mapUnits() == Skerry.Meters
    by_auth = CRS()
    assert by_auth.createFromOgcWmsCrs("USER:%d" % srs_id) and by_auth == crs
    # the same parameters in another order find the user's row
    reordered = CRS()
    assert reordered.createFromProj4("+ellps=GRS80 +proj=laea +lon_0=8.25 +lat_0=47.5 +y_0=2000 +x_0=1000 +units=m +no_defs")
    assert reordered.findMatchingProj() == srs_id
    assert type(reordered.findMatchingProj()) is int


# A .prj as some programs write it: a geographic CRS on GRS80 whose datum is unknown. No
# authority has it; several have CRSs with its PROJ string (TWD97, IGRS, MOLDREF99...) on
# datums of their own.
GRS80_UNKNOWN_DATUM_PRJ = ('GEOGCS["GRS 1980(IUGG, 1980)",DATUM["D_unknown",SPHEROID["GRS80",6378137,298.257222101]],'
                           'PRIMEM["Greenwich",0],UNIT["Degree",0.017453292519943295]]')

_NAME_AND_SAVE = r"""
import json, sys
from PyQt5.QtCore import QCoreApplication
from skerry.core import SkrApplication, SkrVectorFileWriter, SkrVectorLayer
app = SkrApplication(["test"], False)
QCoreApplication.setOrganizationName("Skerry")
QCoreApplication.setApplicationName("SKERRY")
layer = SkrVectorLayer(sys.argv[1], "olinda", "ogr")
crs = layer.crs()
error = SkrVectorFileWriter.writeAsVectorFormat(layer, sys.argv[2], "UTF-8", layer.crs(), "ESRI Shapefile")
print(json.dumps([layer.isValid(), crs.authid(), crs.description(), crs.srsid(), crs.findMatchingProj(), int(error)]))
"""


def _olinda(folder):
    from osgeo import ogr
    path = os.path.join(folder, "olinda.shp")
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("olinda", None, ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("name", "Olinda")
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-34.85 -8.01)"))
    layer.CreateFeature(f)
    ds = None
    with open(os.path.join(folder, "olinda.prj"), "w") as prj:
        prj.write(GRS80_UNKNOWN_DATUM_PRJ)
    return path


@pytest.mark.parametrize("settings", [
    [],                                     # a fresh settings folder
    ["locale"],                             # the settings a first run of the program leaves
    ["locale", "user db"],                  # ... with the private database it makes
    ["locale", "user db", "second run"],    # ... and the descriptions the run before stored
], ids=["fresh", "locale", "locale_userdb", "second_run"])
def test_unknown_datum_keeps_its_own_crs_whatever_the_settings(tmp_path, settings):
    import json
    import subprocess
    import sys
    from osgeo import osr
    data = str(tmp_path / "data")
    os.makedirs(data)
    source = _olinda(data)
    config = str(tmp_path / "config")
    os.makedirs(os.path.join(config, "Skerry"))
    os.makedirs(os.path.join(config, "skerry"))
    if "locale" in settings:
        with open(os.path.join(config, "Skerry", "SKERRY.conf"), "w") as conf:
            conf.write("[locale]\nuserLocale=en_US\n")
    if "user db" in settings:
        shutil.copy(_master_db_path(), os.path.join(config, "skerry", "skerry.db"))
    env = dict(os.environ, HOME=str(tmp_path), XDG_CONFIG_HOME=config)

    def run(out):
        result = subprocess.run([sys.executable, "-c", _NAME_AND_SAVE, source, out], env=env,
                                capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout.strip().splitlines()[-1])

    out = str(tmp_path / "saved.shp")
    if "second run" in settings:
        run(str(tmp_path / "first.shp"))
        assert os.path.exists(os.path.join(config, "skerry", "crsinfo.db"))
    valid, authid, description, srsid, matching, error = run(out)
    assert valid and error == 0
    # the file's own CRS, named as the file names it: no authority's CRS on another datum
    assert (authid, description, srsid, matching) == ("", "GRS 1980(IUGG, 1980)", 0, 0)

    # Save As in the layer's CRS writes the definition the layer was read with
    original = osr.SpatialReference()
    original.SetFromUserInput(GRS80_UNKNOWN_DATUM_PRJ)
    written = osr.SpatialReference()
    with open(out[:-4] + ".prj") as prj:
        written.SetFromUserInput(prj.read())
    assert written.IsGeographic()
    assert written.GetAttrValue("DATUM") == original.GetAttrValue("DATUM") == "D_unknown"
    assert written.GetSemiMajor() == original.GetSemiMajor()
    assert written.GetInvFlattening() == pytest.approx(original.GetInvFlattening(), abs=1e-9)
    assert written.IsSame(original)
    taiwan = osr.SpatialReference()
    taiwan.ImportFromEPSG(3824)
    assert not written.IsSame(taiwan)


def test_wkt_crs_matches_rows_only_of_its_own_system():
    # a CRS read from WKT on an unknown datum finds none of the systems that share its PROJ string
    unknown = CRS()
    assert unknown.createFromWkt(GRS80_UNKNOWN_DATUM_PRJ)
    assert (unknown.srsid(), unknown.findMatchingProj()) == (0, 0)
    # a PROJ string names no datum: the rows with that string still match it
    grs80 = CRS()
    assert grs80.createFromProj4("+proj=longlat +ellps=GRS80 +no_defs")
    assert grs80.findMatchingProj() > 0
