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


def test_a_run_leaves_no_temporary_folder_of_its_own(tmp_path, monkeypatch):
    # A script that reads data makes the program's folder of GDAL's temporary files, and it
    # goes with the interpreter: nothing of the run is left in the temporary folder
    import childinterpreter
    path = str(tmp_path / "pts.shp")
    _points(path, "ESRI Shapefile")
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    monkeypatch.setenv("TMPDIR", str(temporary))
    script = """
from skerry.core import SkrApplication, SkrVectorLayer
app = SkrApplication([], False)
SkrApplication.initSkerry()
layer = SkrVectorLayer(%r, "pts", "ogr")
print(layer.isValid(), layer.featureCount())
""" % path
    status, out, err = childinterpreter.run(script)
    assert status == 0 and out.strip() == "True 3", "exit status %d\n%s\n%s" % (status, out, err[-3000:])
    shared_runtime = "skerry-runtime-%d" % os.getuid()
    assert [name for name in os.listdir(str(temporary)) if name.startswith("skerry-") and name != shared_runtime] == []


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


_PROJECT = """<!DOCTYPE skerry>
<skerry projectname="" version="0.1.0">
  <projectlayers layercount="1">
    <maplayer geometry="Point" type="vector">
      <id>pts1</id>
      <datasource>Point?crs=epsg:4326&amp;field=name:string</datasource>
      <layername>pts</layername>
      <provider encoding="UTF-8">memory</provider>
      <renderer-v2 symbollevels="0" attr="name" type="categorizedSymbol">
        <categories>
%s        </categories>
        <symbols>
%s        </symbols>
      </renderer-v2>
    </maplayer>
  </projectlayers>
</skerry>
"""


def _categories_project(path, count):
    categories = "".join('<category label="l%d" value="%d" symbol="%d"/>\n' % (i, i, i) for i in range(count))
    symbols = "".join(
        '<symbol name="%d" alpha="1" type="marker"><layer class="SimpleMarker" locked="0" pass="0">'
        '<prop k="angle" v="0"/><prop k="color" v="%d,%d,7,255"/><prop k="name" v="circle"/>'
        '<prop k="size" v="2"/></layer></symbol>\n' % (i, i % 256, i // 256 % 256) for i in range(count))
    with open(path, "w") as f:
        f.write(_PROJECT % (categories, symbols))


def test_project_read_within_the_memory_the_process_may_take(tmp_path):
    # A project of many categories takes some fifty times its size while it is read: one whose
    # reading would take more memory than the process may have is refused with a message,
    # before the memory runs out (the program ended), while a smaller one under the same
    # limit reads; the limit here is the process's own
    import childinterpreter
    large = str(tmp_path / "large.skr")
    small = str(tmp_path / "small.skr")
    _categories_project(large, 100000)
    _categories_project(small, 1000)
    script = """
import resource, sys
from PyQt5.QtCore import QFileInfo
from skerry.core import SkrApplication, SkrMapLayerRegistry, SkrProject
app = SkrApplication([], False)
SkrApplication.initSkerry()
held = [int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmData:")][0]
limit = held + 400 * 1024 * 1024
resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
project = SkrProject.instance()
print("large", project.read(QFileInfo(%r)), project.error().replace("\\n", " "))
print("small", project.read(QFileInfo(%r)), len(SkrMapLayerRegistry.instance().mapLayers()))
print("done")
""" % (large, small)
    status, out, err = childinterpreter.run(script)
    assert status == 0 and out.strip().endswith("done"), "exit status %d\n%s\n%s" % (status, out, err[-3000:])
    lines = dict(line.split(" ", 1) for line in out.strip().splitlines() if " " in line)
    assert lines["large"].startswith("False") and "memory" in lines["large"], lines["large"]
    assert lines["small"] == "True 1", lines["small"]


def test_projs_network_fetches_grids_from_its_endpoint_only(tmp_path, monkeypatch):
    # With PROJ's networking on (PROJ_NETWORK=ON), a grid that is not on the disk is fetched
    # from PROJ's endpoint where the network is allowed (the module's default), and moves the
    # point as the grid on the disk does; a grid named by an address is not fetched, elsewhere
    # or on the endpoint's server alike (only the bare names PROJ resolves there itself are)
    import http.server
    import re
    import shutil
    import threading

    import childinterpreter
    from osgeo import osr

    folders = [d for d in osr.GetPROJSearchPaths() if os.path.exists(os.path.join(d, "ntf_r93.gsb"))]
    assert folders, osr.GetPROJSearchPaths()
    shutil.copy(os.path.join(folders[0], "ntf_r93.gsb"), str(tmp_path / "ntf_from_the_endpoint.gsb"))
    shutil.copy(os.path.join(folders[0], "ntf_r93.gsb"), str(tmp_path / "ntf_by_its_address.gsb"))

    def server(asked):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                asked.append(self.path)
                path = str(tmp_path) + self.path
                if not os.path.isfile(path):
                    self.send_response(404)
                    self.end_headers()
                    return
                with open(path, "rb") as f:
                    data = f.read()
                first, last = map(int, re.match(r"bytes=(\d+)-(\d+)", self.headers["Range"]).groups())
                body = data[first:last + 1]
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, first + len(body) - 1, len(data)))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        return httpd

    endpoint_asked, elsewhere_asked = [], []
    endpoint, elsewhere = server(endpoint_asked), server(elsewhere_asked)
    try:
        monkeypatch.setenv("PROJ_NETWORK", "ON")
        monkeypatch.setenv("PROJ_NETWORK_ENDPOINT", "http://127.0.0.1:%d" % endpoint.server_port)
        grids = {"endpoint": "ntf_from_the_endpoint.gsb",
                 "elsewhere": "http://127.0.0.1:%d/ntf_from_the_endpoint.gsb" % elsewhere.server_port,
                 "endpoint-server": "http://127.0.0.1:%d/ntf_by_its_address.gsb" % endpoint.server_port}
        script = """
from skerry.core import SkrApplication, SkrCoordinateReferenceSystem, SkrCoordinateTransform, SkrCsException, SkrPoint
app = SkrApplication([], False)
for name, grid in %r.items():
    crs = SkrCoordinateReferenceSystem()
    crs.createFromProj4("+proj=longlat +ellps=clrk80ign +nadgrids=%%s +no_defs" %% grid)
    try:
        p = SkrCoordinateTransform(crs, SkrCoordinateReferenceSystem("EPSG:4326")).transform(SkrPoint(2.3522, 48.8566))
        print(name, abs(p.x() - 2.35149563) < 1e-6 and abs(p.y() - 48.85653354) < 1e-6)
    except SkrCsException:
        print(name, False)
""" % grids
        status, out, err = childinterpreter.run(script, timeout=120)
    finally:
        endpoint.shutdown()
        elsewhere.shutdown()
    assert status == 0, "exit status %d\n%s\n%s" % (status, out, err[-3000:])
    moved = dict(line.split(" ", 1) for line in out.strip().splitlines())
    assert moved == {"endpoint": "True", "elsewhere": "False", "endpoint-server": "False"}, (moved, err[-3000:])
    assert endpoint_asked and all(path == "/ntf_from_the_endpoint.gsb" for path in endpoint_asked), endpoint_asked
    assert elsewhere_asked == []


@pytest.mark.parametrize("grid, shifted", [
    ("ntf_r93.gsb", True),  # the user's own grid by its bare name, found in PROJ's folders
    ("{pipe}", False),      # a named pipe: never opened (PROJ would wait on it for ever)
    ("/dev/zero", False),   # a device
])
def test_users_own_proj_strings_read_grids_from_projs_folders(tmp_path, grid, shifted):
    import subprocess
    import time

    from skerry.core import SkrCoordinateReferenceSystem, SkrCoordinateTransform, SkrCsException, SkrPoint

    pipe = tmp_path / "grid.gsb"
    os.mkfifo(pipe)
    # should the pipe be opened after all, a writer comes after a while and ends the wait
    # (what does not wait stays well within that, also on a loaded machine)
    watch = subprocess.Popen(["sh", "-c", 'sleep 30; : > "$0"', str(pipe)])
    try:
        start = time.monotonic()
        crs = SkrCoordinateReferenceSystem()
        assert crs.createFromProj4("+proj=longlat +ellps=clrk80ign +nadgrids={} +no_defs".format(grid.format(pipe=pipe)))
        transform = SkrCoordinateTransform(crs, SkrCoordinateReferenceSystem("EPSG:4326"))
        try:
            p = transform.transform(SkrPoint(2.3522, 48.8566))
            moved = abs(p.x() - 2.35149563) < 1e-6 and abs(p.y() - 48.85653354) < 1e-6
        except SkrCsException:
            moved = False
        assert time.monotonic() - start < 25
        assert watch.poll() is None  # the writer has not come
        assert moved == shifted
    finally:
        watch.kill()
        watch.wait()
