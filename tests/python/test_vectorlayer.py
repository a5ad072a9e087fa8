"""Vector layers from Python: requests, selection, editing, joins, subclasses, iteration guards."""

import gc
import os
import shutil

import pytest
from osgeo import ogr
from PyQt5.QtCore import QVariant
from PyQt5.QtXml import QDomDocument

from conftest import cpp_address
from skerry.core import (Skerry, SkrFeature, SkrField, SkrGeometry, SkrMapLayer, SkrMapLayerRegistry, SkrPoint,
                         SkrRasterLayer, SkrRectangle, SkrSnapper, SkrVectorDataProvider, SkrVectorJoinInfo,
                         SkrVectorLayer)

ogr.UseExceptions()

# A window over the middle of the North Carolina counties (NAD27 degrees).
WINDOW = (-79.5, 35.5, -78.5, 36.2)


@pytest.fixture
def nc_gpkg(testdata, tmp_path):
    path = str(tmp_path / "nc.gpkg")
    shutil.copy(os.path.join(testdata, "nc.gpkg"), path)
    return path


@pytest.fixture
def nc_layer(nc_gpkg):
    layer = SkrVectorLayer(nc_gpkg, "counties", "ogr")
    assert layer.isValid()
    return layer


def ogr_rows(path, where=None):
    """{fid: {field: value}} of the file's first layer, read by OGR itself."""
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    if where:
        layer.SetAttributeFilter(where)
    rows = {f.GetFID(): f.items() for f in layer}
    return rows


def ogr_fids_meeting(path, rect):
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    ring = ogr.Geometry(ogr.wkbLinearRing)
    xmin, ymin, xmax, ymax = rect
    for x, y in ((xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax), (xmin, ymin)):
        ring.AddPoint_2D(x, y)
    box = ogr.Geometry(ogr.wkbPolygon)
    box.AddGeometry(ring)
    return {f.GetFID() for f in layer if f.GetGeometryRef().Intersects(box)}


def test_construction_takes_source_name_and_provider_in_that_order(nc_layer, nc_gpkg):
    assert nc_layer.name() == "counties" and nc_layer.providerType() == "ogr"
    assert nc_layer.source() == nc_gpkg
    assert type(nc_layer.dataProvider()).__name__ == "SkrVectorDataProvider"
    assert nc_layer.geometryType() == Skerry.Polygon and nc_layer.hasGeometryType()
    assert nc_layer.featureCount() == 100 and nc_layer.pendingFeatureCount() == 100
    empty = SkrVectorLayer()
    assert not empty.isValid() and empty.dataProvider() is None
    assert list(iter(empty)) == []  # no provider: the loop ends, nothing is read
    assert SkrVectorLayer.ValueMap == 3 and isinstance(SkrVectorLayer.ValueMap, SkrVectorLayer.EditType)
    assert SkrVectorLayer.NoMarker == 2


def test_feature_request_matches_ogr_and_iteration_gives_new_features(nc_layer, nc_gpkg):
    name = nc_layer.fieldNameIndex("NAME")
    nc_layer.select([name], SkrRectangle(*WINDOW), True, True)
    it = iter(nc_layer)
    assert it is nc_layer
    features = list(it)
    assert len({id(f) for f in features}) == len(features)  # each next() a new object
    assert {f.id() for f in features} == ogr_fids_meeting(nc_gpkg, WINDOW)
    rows = ogr_rows(nc_gpkg)
    assert all(f[name] == rows[f.id()]["NAME"] for f in features)
    assert all(f.geometry() is not None for f in features)
    with pytest.raises(StopIteration):
        next(nc_layer)  # asks the library again: still at the end

    # the overloads: no arguments is a request for everything, one integer selects a feature
    nc_layer.select()
    assert sum(1 for _ in nc_layer) == 100
    nc_layer.select(5)
    assert nc_layer.selectedFeaturesIds() == [5]

    feature = SkrFeature()
    assert nc_layer.featureAtId(5, feature) and feature[name] == rows[5]["NAME"]
    assert not nc_layer.featureAtId(2 ** 40, feature)  # 64-bit ids are taken whole
    with pytest.raises(TypeError):
        nc_layer.select(fetchGeometry=False)


def test_selection_by_rectangle_with_signals(nc_layer, nc_gpkg):
    signals = []
    nc_layer.selectionChanged.connect(lambda: signals.append("changed"))
    nc_layer.select(SkrRectangle(*WINDOW), False)
    expected = ogr_fids_meeting(nc_gpkg, WINDOW)
    ids = nc_layer.selectedFeaturesIds()
    assert type(ids) is list and set(ids) == expected and signals == ["changed"]
    assert nc_layer.selectedFeatureCount() == len(expected)
    assert {f.id() for f in nc_layer.selectedFeatures()} == expected
    box = nc_layer.boundingBoxOfSelected()
    assert box.xMinimum() < WINDOW[0] and box.yMaximum() > WINDOW[3]

    nc_layer.invertSelection()
    assert set(nc_layer.selectedFeaturesIds()) == set(range(1, 101)) - expected
    nc_layer.setSelectedFeatures([1, 2, 3])
    nc_layer.deselect(2)
    assert sorted(nc_layer.selectedFeaturesIds()) == [1, 3]
    for refused in ({1, 2}, (1, 2), ["1"]):
        with pytest.raises(TypeError):
            nc_layer.setSelectedFeatures(refused)
    assert sorted(nc_layer.selectedFeaturesIds()) == [1, 3]
    signals.clear()
    nc_layer.removeSelection(False)
    assert nc_layer.selectedFeatureCount() == 0 and signals == []


def test_unique_values_minimum_maximum_match_ogr(nc_layer, nc_gpkg):
    bir = nc_layer.fieldNameIndex("BIR74")
    values = [row["BIR74"] for row in ogr_rows(nc_gpkg).values()]
    assert sorted(nc_layer.uniqueValues(bir)) == sorted(set(values))
    assert len(nc_layer.uniqueValues(bir, 5)) == 5
    assert nc_layer.minimumValue(bir) == min(values) and nc_layer.maximumValue(bir) == max(values)
    assert nc_layer.uniqueValues(999) == [] and nc_layer.minimumValue(999) is None
    fields = nc_layer.pendingFields()
    assert fields[bir].name() == "BIR74" and nc_layer.pendingAllAttributesList() == sorted(fields)


def test_editing_with_commands_undone_and_commit_read_back_with_ogr(nc_layer, nc_gpkg):
    name = nc_layer.fieldNameIndex("NAME")
    events = []
    nc_layer.editingStarted.connect(lambda: events.append("started"))
    nc_layer.attributeValueChanged.connect(lambda fid, idx, value: events.append((fid, idx, value)))
    nc_layer.committedFeaturesAdded.connect(lambda layer_id, features: events.append(len(features)))
    assert nc_layer.startEditing() and nc_layer.isEditable()

    nc_layer.beginEditCommand("rename")
    assert nc_layer.changeAttributeValue(7, name, "Renamed")
    nc_layer.endEditCommand()
    nc_layer.beginEditCommand("taken back")
    assert nc_layer.changeAttributeValue(8, name, "Never")
    assert nc_layer.deleteFeature(9)
    nc_layer.destroyEditCommand()

    added = SkrFeature()
    added.setGeometry(SkrGeometry.fromRect(SkrRectangle(-80, 35, -79.9, 35.1)))
    added.setAttributeMap({name: "New county"})
    assert nc_layer.addFeature(added)
    assert added.id() < 0  # the temporary id the layer gave it shows in Python
    copies = [SkrFeature(added), SkrFeature(added)]
    assert nc_layer.addFeatures(copies, False)
    assert [f.id() for f in copies] == [added.id(), added.id()]  # copies were added
    assert nc_layer.deleteFeature(10)
    assert nc_layer.isModified() and nc_layer.pendingFeatureCount() == 102

    assert nc_layer.commitChanges(), nc_layer.commitErrors()
    assert not nc_layer.isEditable() and events[0] == "started" and 3 in events
    assert (7, name, "Renamed") in events
    rows = ogr_rows(nc_gpkg)
    assert rows[7]["NAME"] == "Renamed" and rows[8]["NAME"] != "Never"
    assert 9 in rows and 10 not in rows and len(rows) == 102
    assert sum(1 for row in rows.values() if row["NAME"] == "New county") == 3
    errors = nc_layer.commitErrors()
    errors.append("changed")
    assert "changed" not in nc_layer.commitErrors()


def test_commit_errors_are_surfaced(tmp_path):
    path = str(tmp_path / "strict.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    table = source.CreateLayer("strict", geom_type=ogr.wkbPoint)
    required = ogr.FieldDefn("code", ogr.OFTString)
    required.SetNullable(False)
    table.CreateField(required)
    row = ogr.Feature(table.GetLayerDefn())
    row.SetField("code", "A")
    row.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 1)"))
    table.CreateFeature(row)
    source = table = None

    layer = SkrVectorLayer(path, "strict", "ogr")
    assert layer.isValid() and layer.startEditing()
    missing = SkrFeature()
    missing.setGeometry(SkrGeometry.fromPoint(SkrPoint(2, 2)))
    assert layer.addFeature(missing)  # no value for the field that may not be null
    assert not layer.commitChanges()
    assert layer.commitErrors() and layer.isEditable()
    assert len(ogr_rows(path)) == 1
    assert layer.rollBack() and not layer.isEditable()


def test_vertex_and_geometry_editing_take_64_bit_ids(tmp_path):
    layer = SkrVectorLayer("LineString?field=name:string", "lines", "memory")
    assert layer.isValid() and layer.startEditing()
    line = SkrFeature()
    line.setGeometry(SkrGeometry.fromPolyline([SkrPoint(0, 0), SkrPoint(10, 0)]))
    assert layer.addFeature(line)
    fid = line.id()
    assert layer.insertVertex(5, 0, fid, 1) and layer.moveVertex(5, 3, fid, 1)
    feature = SkrFeature()
    assert layer.featureAtId(fid, feature) and feature.geometry().asPolyline()[1] == SkrPoint(5, 3)
    assert layer.deleteVertex(fid, 1) and layer.translateFeature(fid, 1, 1) == 0
    assert not layer.moveVertex(0, 0, 2 ** 40, 0)  # not 32-bit narrowed: no such feature
    point = SkrPoint(1.2, 1.1)
    assert layer.snapPoint(point, 0.5) and point == SkrPoint(1, 1)  # the Python point moved
    result, hits = layer.snapWithContext(SkrPoint(6, 1.2), 0.5, SkrSnapper.SnapToSegment)
    assert result == 0 and len(hits) == 1
    [(distance, [hit])] = hits.items()
    assert abs(distance - 0.2) < 1e-9 and hit.snappedAtGeometry == fid
    assert layer.snapWithContext(SkrPoint(50, 50), 0.5, SkrSnapper.SnapToVertex) == (2, {})
    assert layer.changeGeometry(fid, SkrGeometry.fromPolyline([SkrPoint(0, 5), SkrPoint(1, 5)]))
    assert layer.addTopologicalPoints(None) == 1 and layer.addTopologicalPoints(SkrPoint(0.5, 5)) == 0
    with pytest.warns(DeprecationWarning):
        assert layer.addAttribute("count", "integer")
    assert layer.addAttribute(SkrField("label", QVariant.String, "string"))
    assert layer.fieldNameIndex("label") >= 0 and layer.commitChanges(), layer.commitErrors()


def test_field_settings_of_attribute_forms(nc_layer):
    name = nc_layer.fieldNameIndex("NAME")
    nc_layer.setEditType(name, SkrVectorLayer.ValueMap)
    assert nc_layer.editType(name) == SkrVectorLayer.ValueMap
    nc_layer.setEditType(name, 5)
    assert nc_layer.editType(name) == SkrVectorLayer.EditRange
    with pytest.raises(TypeError):
        nc_layer.setEditType(name, SkrVectorLayer.Cross)
    copy = nc_layer.valueMap(name)
    copy["x"] = 1
    assert nc_layer.valueMap(name) == {}
    nc_layer.range(name).mMax = 42
    assert nc_layer.range(name).mMax == 42  # the layer's own record
    relation = nc_layer.valueRelation(name)
    relation.mAllowNull = 2
    assert nc_layer.valueRelation(name).mAllowNull is True
    nc_layer.addAttributeAlias(name, "County")
    assert nc_layer.attributeDisplayName(name) == "County"
    nc_layer.setEditForm("form.ui")
    assert nc_layer.editForm() == "form.ui"


def test_python_subclass_reimplements_library_virtuals(cpp, capfd):
    class Counted(SkrVectorLayer):
        def featureCount(self):
            return 7

        def readXml(self, node):
            self.read = node.toElement().tagName()
            return True

        def isModified(self):
            raise ValueError("broken")

    layer = Counted("Point?field=a:integer", "counted", "memory")
    address = cpp_address(layer, SkrMapLayer)
    assert cpp.skrTestLayerFeatureCount(address) == 7
    assert SkrVectorLayer.featureCount(layer) == 0  # through the class: the library's own count
    assert cpp.skrTestLayerReadXml(address, b"<maplayer/>") == 1 and layer.read == "maplayer"
    assert cpp.skrTestLayerIsModified(address) == 0  # the error is printed, the library sees false
    assert "broken" in capfd.readouterr().err

    plain = SkrVectorLayer("Point?field=a:integer", "plain", "memory")
    plain.dataProvider().addFeatures([SkrFeature()])
    assert cpp.skrTestLayerFeatureCount(cpp_address(plain, SkrMapLayer)) == 1


def test_joins_add_the_joined_fields(nc_layer):
    registry = SkrMapLayerRegistry.instance()
    codes = SkrVectorLayer("Point?field=cnty:integer&field=label:string", "codes", "memory")
    labels = []
    for cnty, label in ((1825, "first"), (1827, "second")):
        f = SkrFeature()
        f.setAttributeMap({0: cnty, 1: label})
        labels.append(f)
    assert codes.dataProvider().addFeatures(labels)[0]
    registry.addMapLayers([nc_layer, codes])
    try:
        info = SkrVectorJoinInfo()
        info.targetField = nc_layer.fieldNameIndex("CNTY_ID")
        info.joinLayerId = codes.id()
        info.joinField = 0
        info.memoryCache = 2
        assert info.memoryCache is True
        nc_layer.addJoin(info)
        joins = nc_layer.vectorJoins()
        assert len(joins) == 1 and joins[0].joinLayerId == codes.id()
        label = nc_layer.fieldNameIndex("label")
        assert label >= 0 and nc_layer.pendingFields()[label].name() == "label"
        nc_layer.select(nc_layer.pendingAllAttributesList())
        joined = {f[info.targetField]: f[label] for f in nc_layer}
        assert joined[1825] == "first" and joined[1827] == "second"
        nc_layer.removeJoin(codes.id())
        assert nc_layer.fieldNameIndex("label") == -1
    finally:
        registry.removeMapLayers([nc_layer.id(), codes.id()])


def test_join_info_record():
    info = SkrVectorJoinInfo()
    info.joinLayerId = "a"
    for wrong in (3, None):
        with pytest.raises(TypeError):
            info.joinLayerId = wrong
    with pytest.raises(TypeError):
        info.targetField = "3"
    assert info.joinLayerId == "a" and info.targetField == -1
    copy = SkrVectorJoinInfo(info)
    copy.joinLayerId = "b"
    assert info.joinLayerId == "a"


def test_iteration_raises_when_the_layer_is_removed(nc_gpkg):
    layer = SkrVectorLayer(nc_gpkg, "gone", "ogr")
    registry = SkrMapLayerRegistry.instance()
    assert registry.addMapLayers([layer]) == [layer]
    layer.select()
    next(layer)
    registry.removeMapLayers([layer.id()])
    with pytest.raises(RuntimeError):
        next(layer)
    with pytest.raises(RuntimeError):
        layer.select()


def test_layers_the_library_made_and_deleted_raise_instead_of_crashing(cpp, testdata):
    from PyQt5 import sip
    from PyQt5.QtCore import QObject
    registry = SkrMapLayerRegistry.instance()
    vector = sip.wrapinstance(cpp.skrTestNewLayerAsQObject(0, b""), QObject)
    raster = sip.wrapinstance(cpp.skrTestNewLayerAsQObject(1, os.path.join(testdata, "elev.tif").encode()), QObject)
    assert registry.addMapLayers([vector, raster]) == [vector, raster]
    ids = [vector.id(), raster.id()]
    # Wrappers reached through the registry are the same objects, and go with the layers.
    assert registry.mapLayer(ids[0]) is vector and registry.mapLayers()[ids[1]] is raster
    registry.removeMapLayers([ids[0]])
    assert sip.isdeleted(vector) and not sip.isdeleted(raster)
    with pytest.raises(RuntimeError):
        vector.featureCount()
    registry.removeAllMapLayers()
    for call in (lambda: raster.name(), lambda: raster.extent(), lambda: raster.setObjectName("x")):
        with pytest.raises(RuntimeError):
            call()
    assert registry.mapLayer(ids[1]) is None
    gc.collect()


@pytest.mark.parametrize("make", [
    lambda: SkrVectorLayer(objectName="named"),
    lambda: SkrVectorLayer("Point", objectName="named"),
    lambda: SkrVectorLayer("Point", "points", "memory", objectName="named"),
    lambda: SkrVectorLayer("Point", providerLib="memory", baseName="points", objectName="named"),
    lambda: SkrMapLayerRegistry(objectName="named"),
    lambda: SkrRasterLayer(objectName="named"),
    lambda: type("PythonProvider", (SkrVectorDataProvider,), {})(objectName="named"),
])
def test_qobject_constructors_take_keyword_arguments(make):
    # Keywords that name no argument set properties, as with Qt's own classes.
    made = make()
    assert made.objectName() == "named"
    if isinstance(made, SkrVectorLayer) and made.providerType():
        assert made.isValid() and made.name() == "points" and made.providerType() == "memory"


def test_unknown_constructor_keywords_are_refused():
    with pytest.raises(TypeError):
        SkrVectorLayer(noSuchArgument=1)
    with pytest.raises(TypeError):
        SkrVectorLayer("Point", "points", "memory", baseName="twice")


def test_iteration_survives_edits_made_during_the_loop(nc_layer):
    assert nc_layer.startEditing()
    nc_layer.select([], SkrRectangle(), False)
    seen = []
    for feature in nc_layer:
        seen.append(feature.id())
        if len(seen) == 3:
            for fid in range(1, 101, 2):
                nc_layer.deleteFeature(fid)
            extra = SkrFeature()
            extra.setGeometry(SkrGeometry.fromPoint(SkrPoint(-79, 35)))
            nc_layer.addFeature(extra)
    assert len(seen) == len(set(seen)) and len(seen) <= 101
    nc_layer.select([], SkrRectangle(), False)
    assert sum(1 for _ in nc_layer) == 51
    assert nc_layer.rollBack()
    gc.collect()


def test_named_style_from_a_database_takes_the_path_and_the_uri(tmp_path):
    import sqlite3
    db = str(tmp_path / "styles.db")
    with sqlite3.connect(db) as connection:
        connection.execute("CREATE TABLE tbl_styles (uri TEXT, sml TEXT)")
        connection.execute("INSERT INTO tbl_styles VALUES ('points', '<skerry version=\"x\"/>')")
    layer = SkrVectorLayer("Point", "points", "memory")
    assert layer.loadNamedStyleFromDb(db, "points") == (True, '<skerry version="x"/>')
    for where, uri in ((db, "other"), (str(tmp_path / "none.db"), "points")):
        assert layer.loadNamedStyleFromDb(where, uri) == (False, "")
    with pytest.raises(TypeError):
        layer.loadNamedStyleFromDb(db, "points", "")


def test_table_named_in_the_geopackage_syntax(tmp_path, monkeypatch):
    """"GPKG:file:table" from the user's own code is that table (GDAL itself gives every vector
    layer of the file), a relative file is the working folder's, and a table the file does
    not have is no layer, as "|layername=" of it is not."""
    path = str(tmp_path / "two.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    for name, wkt in (("west", "POINT(1 1)"), ("east", "POINT(20 1)")):
        layer = source.CreateLayer(name, geom_type=ogr.wkbPoint)
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    source = None
    monkeypatch.chdir(tmp_path)
    for uri in ("GPKG:%s:east" % path, "GPKG:two.gpkg:east"):
        east = SkrVectorLayer(uri, "east", "ogr")
        assert east.isValid(), (uri, east.lastError())
        assert east.extent().xMinimum() == 20, uri
    for uri in ("GPKG:two.gpkg:nosuch", path + "|layername=nosuch"):
        assert not SkrVectorLayer(uri, "missing", "ogr").isValid(), uri
