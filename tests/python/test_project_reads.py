"""Reading projects from Python: a read replaces the layers the last read brought, what waits
for the project's trust is reported by every path, and the files a project names are read
from its own folder (the folder of the file a link leads to), whatever the working folder."""

import json
import os
import subprocess

import pytest
from PyQt5.QtCore import QFileInfo

from skerry.core import (SkrMapLayerRegistry, SkrMarkerSymbolV2, SkrMessageLog, SkrProject, SkrProjectTrust,
                         SkrSingleSymbolRendererV2, SkrSymbolLayerV2Registry, SkrVectorLayer)

SQUARE_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">'
              '<rect width="10" height="10" fill="blue"/></svg>')


def points(path, count):
    """A GeoJSON file of \\a count points; its path."""
    features = [{"type": "Feature", "properties": {"n": i}, "geometry": {"type": "Point", "coordinates": [i, i]}}
                for i in range(count)]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"type": "FeatureCollection", "features": features}))
    return str(path)


@pytest.fixture
def project():
    prj = SkrProject.instance()
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    prj.clear()
    yield prj
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    prj.clear()


@pytest.fixture
def workdir():
    """Restores the working folder a test changes."""
    before = os.getcwd()
    yield
    os.chdir(before)


def save(project, path, layers):
    """Writes the project \\a path of \\a layers (made by the caller) and leaves nothing registered; their ids."""
    registry = SkrMapLayerRegistry.instance()
    for layer in layers:
        assert layer.isValid(), layer.lastError()
    registry.addMapLayers(layers)
    ids = [layer.id() for layer in layers]
    assert project.write(QFileInfo(str(path))), project.error()
    registry.removeAllMapLayers()
    project.clear()
    return ids


def registered_ids():
    return sorted(SkrMapLayerRegistry.instance().mapLayers().keys())


def test_a_read_replaces_the_layers_of_the_last_read(project, tmp_path):
    a_ids = save(project, tmp_path / "a.skr", [SkrVectorLayer(points(tmp_path / "a1.geojson", 1), "a1", "ogr", False),
                                               SkrVectorLayer(points(tmp_path / "a2.geojson", 2), "a2", "ogr", False)])
    b_ids = save(project, tmp_path / "b.skr", [SkrVectorLayer(points(tmp_path / "b1.geojson", 3), "b1", "ogr", False)])

    # the file read, and the layers the registry then holds: the same file again (as after
    # trusting it) and another file bring their own layers, none of the last read's
    for name, expected in [("a.skr", a_ids), ("a.skr", a_ids), ("b.skr", b_ids), ("a.skr", a_ids)]:
        assert project.read(QFileInfo(str(tmp_path / name))), project.error()
        assert registered_ids() == sorted(expected), name
        assert project.badLayerIds() == [] and project.error() == "", (name, project.badLayerIds(), project.error())

    # b read after a and written back holds b's layers only
    assert project.read(QFileInfo(str(tmp_path / "b.skr")))
    assert project.write(), project.error()
    text = (tmp_path / "b.skr").read_text()
    assert "b1.geojson" in text and "a1.geojson" not in text and "a2.geojson" not in text

    # the twins: a layer of the user's own code stays through a read; after clear() the layers
    # read are the user's too
    own = SkrVectorLayer(points(tmp_path / "own.geojson", 1), "own", "ogr", False)
    SkrMapLayerRegistry.instance().addMapLayers([own])
    own_id = own.id()
    assert project.read(QFileInfo(str(tmp_path / "a.skr")))
    assert registered_ids() == sorted(a_ids + [own_id])
    project.clear()
    assert project.read(QFileInfo(str(tmp_path / "b.skr")))
    assert registered_ids() == sorted(a_ids + b_ids + [own_id])


@pytest.mark.parametrize("filtered, status", [(["first"], 1), (["first", "second"], 5)], ids=["first layer", "every layer"])
def test_a_snapshot_shows_the_first_layer_that_has_features(project, tmp_path, filtered, status):
    # a project saved from Python keeps no view: the program's snapshot shows its layers. A
    # layer whose filter matches none of its features has no extent: the map is that of the
    # next layer, not a point at 0,0 in an image left blank; with nothing to show at all no
    # image is written
    far = tmp_path / "far.geojson"
    far.write_text(json.dumps({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"n": i}, "geometry": {"type": "Point", "coordinates": [20 + i, 40 + i]}}
        for i in range(5)]}))
    # (a project from Python lists its layers by their ids, which start with their names)
    layers = [SkrVectorLayer(points(tmp_path / "near.geojson", 5), "first", "ogr", False), SkrVectorLayer(str(far), "second", "ogr", False)]
    for layer in layers:
        if layer.name() in filtered:
            assert layer.setSubsetString('"n" > 100')
            assert layer.featureCount() == 0
    path = tmp_path / "filtered.skr"
    save(project, path, layers)
    text = path.read_text()
    assert text.index("near.geojson") < text.index("far.geojson")

    program = os.path.join(os.environ["SKERRY_PREFIX_PATH"], "bin", "skerry")
    png = tmp_path / "out.png"
    run = subprocess.run([program, "--nologo", "--configpath", str(tmp_path / "config"), "--snapshot", str(png),
                          "--width", "100", "--height", "100", "--project", str(path)],
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    err = run.stderr.decode(errors="replace")
    assert run.returncode == status, err
    if status != 1:
        assert not png.exists() and "no layer to draw (without features: first, second)" in err, err
        return
    values = [float(v) for v in (tmp_path / "out.pgw").read_text().split()]
    size, left, top = values[0], values[4], values[5]
    centre = (left + 50 * size, top - 50 * size)
    assert 20 < centre[0] < 24 and 40 < centre[1] < 44 and 0 < size < 0.2, values


def svg_marker_layer(source, picture):
    layer = SkrVectorLayer(source, "marked", "ogr", False)
    symbol_layer = SkrSymbolLayerV2Registry.instance().symbolLayerMetadata("SvgMarker").createSymbolLayer({"name": picture})
    layer.setRendererV2(SkrSingleSymbolRendererV2(SkrMarkerSymbolV2([symbol_layer])))
    return layer


@pytest.mark.parametrize("where, waits", [("elsewhere", True), ("beside", False)])
def test_pictures_outside_the_folder_wait_and_are_reported(project, tmp_path, where, waits):
    # the README's flow: read, ask what waits, trust, read again. A picture outside the
    # project's folder waits for the trust (the list, error(), the message log); its twin
    # beside the project is no news
    folder = tmp_path / "p"
    (tmp_path / "elsewhere").mkdir()
    folder.mkdir()
    picture = tmp_path / where / "blue.svg" if where == "elsewhere" else folder / "blue.svg"
    picture.write_text(SQUARE_SVG)
    path = folder / "pictures.skr"
    ids = save(project, path, [svg_marker_layer(points(folder / "pts.geojson", 2), str(picture))])

    messages = []
    SkrMessageLog.instance().messageReceived.connect(lambda text, tag, level: messages.append(text))
    assert project.read(QFileInfo(str(path))), project.error()
    assert registered_ids() == ids
    assert project.layersAwaitingTrust() == []
    assert project.awaitsTrust() == waits
    if waits:
        assert project.picturesAwaitingTrust() == [str(picture)]
        assert str(picture) in project.error() and "trust" in project.error(), project.error()
        assert any(str(picture) in text and "wait" in text for text in messages), messages
        assert project.setTrusted()
        assert project.read(), project.error()
    else:
        assert project.picturesAwaitingTrust() == [] and project.error() == ""
    # trusted (or beside it): nothing waits, and the layers are there once
    assert not project.awaitsTrust() and project.error() == "" and project.picturesAwaitingTrust() == []
    assert registered_ids() == ids and project.badLayerIds() == []


# (as the project names it, the file it must read: "project" the project folder's, "up" the one above it)
SYNTAXES = [
    ("GPKG:data.gpkg:pts", "project"),
    ("GPKG:./data.gpkg:pts", "project"),
    ("GPKG:../up.gpkg:pts", "up"),
    ("/vsizip/data.zip/pts.geojson", "project"),
    ("data.gpkg|layername=pts", "project"),
    ("./data.gpkg|layername=pts", "project"),  # the twin that always read the project's file
]


def gpkg(path, count):
    from osgeo import ogr, osr
    path.parent.mkdir(parents=True, exist_ok=True)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(path))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = ds.CreateLayer("pts", srs, ogr.wkbPoint)
    for i in range(count):
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (i, i)))
        layer.CreateFeature(feature)
    ds = None


def zipped(path, count):
    import zipfile
    inner = path.parent / "pts-inner.geojson"
    points(inner, count)
    with zipfile.ZipFile(str(path), "w") as archive:
        archive.write(str(inner), "pts.geojson")
    inner.unlink()


@pytest.fixture
def folders(tmp_path):
    """top/ (up.gpkg: 5), top/proj/ (data.gpkg: 2, data.zip: 2) and a working folder work/ whose
    files of the same names hold 7 points: a count tells which file was read."""
    top = tmp_path / "top"
    gpkg(top / "up.gpkg", 5)
    gpkg(top / "proj" / "data.gpkg", 2)
    zipped(top / "proj" / "data.zip", 2)
    work = tmp_path / "work"
    gpkg(work / "data.gpkg", 7)
    gpkg(tmp_path / "up.gpkg", 7)
    zipped(work / "data.zip", 7)
    return top, work


@pytest.mark.parametrize("source, reads", SYNTAXES)
def test_files_a_project_names_are_read_from_its_folder(project, folders, workdir, source, reads):
    top, work = folders
    path = top / "proj" / "syntax.skr"
    ids = save(project, path, [SkrVectorLayer(str(top / "proj" / "data.gpkg") + "|layername=pts", "pts", "ogr", False)])
    text = path.read_text()
    assert "<datasource>./data.gpkg|layername=pts</datasource>" in text
    path.write_text(text.replace("<datasource>./data.gpkg|layername=pts</datasource>", "<datasource>%s</datasource>" % source))
    os.chdir(str(work))
    assert project.read(QFileInfo(str(path))), project.error()
    layer = SkrMapLayerRegistry.instance().mapLayer(ids[0])
    assert layer is not None and layer.isValid(), (project.badLayerIds(), layer and layer.lastError())
    assert layer.featureCount() == (5 if reads == "up" else 2), layer.source()

    # saved again from elsewhere, it still names the project's file, in the syntax's own form
    os.chdir(str(top))
    assert project.write(), project.error()
    stored = path.read_text()
    assert str(work) not in stored
    if not source.startswith("/vsi") and "|" not in source:
        assert "GPKG:" in stored and (str(top / "proj") not in stored), stored
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    project.clear()
    os.chdir(str(work))
    assert project.read(QFileInfo(str(path))), project.error()
    assert SkrMapLayerRegistry.instance().mapLayer(ids[0]).featureCount() == (5 if reads == "up" else 2)


@pytest.mark.parametrize("typed", ["f.gpkg|layername=pts", "GPKG:f.gpkg:pts", "/vsizip/f.zip/pts.geojson", "ABSOLUTE"])
def test_a_layer_opened_by_a_relative_name_saves_where_it_is(project, tmp_path, workdir, typed):
    # the user's own relative names start at the working folder; the project saved elsewhere
    # stores the file itself, and reads it back from anywhere. The twin: an absolute name.
    p2 = tmp_path / "p2"
    gpkg(p2 / "f.gpkg", 3)
    zipped(p2 / "f.zip", 3)
    (tmp_path / "elsewhere").mkdir()
    os.chdir(str(p2))
    if typed == "ABSOLUTE":
        typed = str(p2 / "f.gpkg") + "|layername=pts"
    layer = SkrVectorLayer(typed, "pts", "ogr", False)
    assert layer.isValid(), layer.lastError()
    assert str(p2) in layer.source(), layer.source()
    ids = save(project, tmp_path / "elsewhere" / "rel.skr", [layer])

    os.chdir(str(tmp_path / "elsewhere"))
    assert project.read(QFileInfo(str(tmp_path / "elsewhere" / "rel.skr"))), project.error()
    read = SkrMapLayerRegistry.instance().mapLayer(ids[0])
    assert read is not None and read.isValid() and read.featureCount() == 3, project.badLayerIds()


def test_a_link_to_a_trusted_project_reads_the_target_folders_files(project, tmp_path, workdir):
    # tp/b.skr (trusted) names ./pts.geojson; dl/y.skr is a link to it beside a stranger's
    # pts.geojson: read through the link, the project reads its own file, as it was trusted.
    # The twin: the project read by its own name.
    tp, dl = tmp_path / "tp", tmp_path / "dl"
    ids = save(project, tp / "b.skr", [SkrVectorLayer(points(tp / "pts.geojson", 2), "pts", "ogr", False)])
    assert "./pts.geojson" in (tp / "b.skr").read_text()
    assert SkrProjectTrust.setTrusted(str(tp / "b.skr"), True)
    points(dl / "pts.geojson", 9)
    os.symlink(str(tp / "b.skr"), str(dl / "y.skr"))
    os.chdir(str(tmp_path))
    for opened in [dl / "y.skr", tp / "b.skr"]:
        assert project.read(QFileInfo(str(opened))), project.error()
        assert project.isTrusted()
        layer = SkrMapLayerRegistry.instance().mapLayer(ids[0])
        assert layer is not None and layer.featureCount() == 2, (opened, layer and layer.source())


def archive(path, kind, count):
    """\\a count points as pts.geojson in the zip or tar archive \\a path, or gzipped into it ("gz")."""
    import gzip
    import tarfile
    import zipfile
    inner = path.parent / ("%s-inner.geojson" % path.name)
    points(inner, count)
    if kind == "zip":
        with zipfile.ZipFile(str(path), "w") as out:
            out.write(str(inner), "pts.geojson")
    elif kind == "tar":
        with tarfile.open(str(path), "w") as out:
            out.add(str(inner), "pts.geojson")
    else:
        with open(str(inner), "rb") as plain, gzip.open(str(path), "wb") as out:
            out.write(plain.read())
    inner.unlink()


# the virtual file system, the archive's name and the member inside it
ARCHIVES = {"zip": ("/vsizip/", "f.zip", "/pts.geojson"), "tar": ("/vsitar/", "f.tar", "/pts.geojson"),
            "gz": ("/vsigzip/", "f.geojson.gz", "")}


@pytest.mark.parametrize("kind", list(ARCHIVES))
@pytest.mark.parametrize("named", ["relative", "dot", "absolute"])
def test_archived_layers_are_saved_relative_and_read_from_a_copy(project, tmp_path, workdir, kind, named):
    # a/proj/ holds the project and an archive of 3 points, a/data/ another one; the layers are
    # opened as a script names them (from the project's folder, or by an absolute name)
    system, name, member = ARCHIVES[kind]
    proj, data = tmp_path / "a" / "proj", tmp_path / "a" / "data"
    archive(proj / name, kind, 3)
    archive(data / name, kind, 3)
    os.chdir(str(proj))
    typed = {"relative": system + name + member, "dot": system + "./" + name + member,
             "absolute": system + str(proj / name) + member}[named]
    layers = [SkrVectorLayer(typed, "here", "ogr", False), SkrVectorLayer(system + str(data / name) + member, "beside", "ogr", False)]
    ids = save(project, proj / "p.skr", layers)
    text = (proj / "p.skr").read_text()
    assert "<datasource>%s./%s%s</datasource>" % (system, name, member) in text, text
    assert "<datasource>%s../data/%s%s</datasource>" % (system, name, member) in text, text
    assert str(tmp_path) not in text

    # the folder copied elsewhere reads its own archives, not those of the original (which
    # now hold 9 points each)
    import shutil
    shutil.copytree(str(tmp_path / "a"), str(tmp_path / "b"))
    archive(proj / name, kind, 9)
    archive(data / name, kind, 9)
    os.chdir(str(tmp_path))
    assert project.read(QFileInfo(str(tmp_path / "b" / "proj" / "p.skr"))), project.error()
    for layer_id in ids:
        layer = SkrMapLayerRegistry.instance().mapLayer(layer_id)
        assert layer is not None and layer.isValid(), (project.badLayerIds(), layer and layer.lastError())
        assert layer.featureCount() == 3 and str(tmp_path / "b") in layer.source(), layer.source()
