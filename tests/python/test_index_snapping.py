"""Spatial index with 64-bit ids; snapping settings, results and the snapper on a real layer."""

import gc

import pytest
from PyQt5.QtCore import QPoint, QSize

from skerry.core import (SkrFeature, SkrGeometry, SkrMapRenderer, SkrPoint, SkrRectangle, SkrSnapper,
                         SkrSnappingResult, SkrSpatialIndex, SkrTolerance, SkrVectorLayer)

P = SkrPoint
BIG = 2 ** 40


def feature(fid, wkt):
    f = SkrFeature(fid)
    f.setGeometry(SkrGeometry.fromWkt(wkt))
    return f


@pytest.fixture
def index():
    idx = SkrSpatialIndex()
    for fid, wkt in [(BIG + 1, "POINT(0 0)"), (BIG + 2, "POINT(10 0)"), (-5, "POINT(0 10)"),
                     (BIG + 3, "LINESTRING(20 20,30 30)"), (7, "POLYGON((5 5,6 5,6 6,5 5))")]:
        assert idx.insertFeature(feature(fid, wkt))
    return idx


def test_intersects_and_nearest(index):
    assert sorted(index.intersects(SkrRectangle(-1, -1, 11, 1))) == [BIG + 1, BIG + 2]
    assert index.intersects(SkrRectangle(25, 25, 26, 26)) == [BIG + 3]
    assert index.intersects(SkrRectangle(100, 100, 101, 101)) == []
    assert index.nearestNeighbor(P(9, 1), 1) == [BIG + 2]
    assert index.nearestNeighbor(P(5.5, 5.5), 2)[0] == 7
    # two as near as each other both come back
    assert sorted(index.nearestNeighbor(P(5, -1), 1)) == [BIG + 1, BIG + 2]
    assert len(index.nearestNeighbor(P(0, 0), 10)) == 5


def test_insert_and_delete_rules(index):
    assert not index.insertFeature(SkrFeature(9))  # no geometry
    assert index.deleteFeature(feature(BIG + 2, "POINT(10 0)"))
    assert not index.deleteFeature(feature(BIG + 2, "POINT(10 0)"))
    assert not index.deleteFeature(feature(BIG + 1, "POINT(3 3)"))  # another box than inserted
    assert index.intersects(SkrRectangle(-1, -1, 11, 1)) == [BIG + 1]


def test_copies_share_one_tree(index):
    copy = SkrSpatialIndex(index)
    assert copy.insertFeature(feature(BIG + 9, "POINT(50 50)"))
    del copy
    gc.collect()
    assert index.intersects(SkrRectangle(49, 49, 51, 51)) == [BIG + 9]


def test_none_is_refused(index):
    for call in (lambda: index.insertFeature(None), lambda: index.intersects(None),
                 lambda: index.nearestNeighbor(None, 1), lambda: SkrSpatialIndex(None)):
        with pytest.raises(TypeError):
            call()


def test_snap_layer_settings():
    s = SkrSnapper.SnapLayer()
    assert (s.mLayer, s.mTolerance, s.mSnapTo, s.mUnitType) == (None, 0.0, SkrSnapper.SnapToVertex, SkrTolerance.MapUnits)
    assert isinstance(s.mUnitType, SkrTolerance.UnitType)
    s.mSnapTo = SkrSnapper.SnapToSegment
    s.mUnitType = 1
    s.mTolerance = 2
    copy = SkrSnapper.SnapLayer(s)
    assert (copy.mSnapTo, copy.mUnitType, copy.mTolerance) == (SkrSnapper.SnapToSegment, SkrTolerance.Pixels, 2.0)
    with pytest.raises(TypeError):
        s.mTolerance = "far"
    with pytest.raises(TypeError):
        s.mUnitType = "pixels"
    assert s.mTolerance == 2.0
    with pytest.raises(TypeError):
        s.mLayer = SkrSnappingResult()
    # a layer set from Python lives as long as the settings refer to it
    s.mLayer = SkrVectorLayer("Point", "points", "memory")
    gc.collect()
    assert s.mLayer.id() and type(s.mLayer) is SkrVectorLayer
    s.mLayer = None
    assert s.mLayer is None


def test_snapping_result_members():
    r = SkrSnappingResult()
    assert (r.snappedVertexNr, r.beforeVertexNr, r.afterVertexNr, r.layer) == (-1, -1, -1, None)
    r.snappedAtGeometry = BIG + 5
    assert r.snappedAtGeometry == BIG + 5  # the whole 64-bit id
    r.snappedAtGeometry = -1
    assert r.snappedAtGeometry == -1
    point = r.snappedVertex
    point.setX(3.5)
    assert r.snappedVertex.x() == 3.5  # a view of the result's own point
    del r
    gc.collect()
    assert point.x() == 3.5  # the view keeps its result alive
    r = SkrSnappingResult()
    r.beforeVertex = P(1, 2)
    assert r.beforeVertex == P(1, 2)
    with pytest.raises(TypeError):
        r.afterVertex = None
    r.layer = SkrVectorLayer("Point", "points", "memory")
    gc.collect()
    assert r.layer.type() == 0
    r.layer = None
    assert r.layer is None


def make_line_layer():
    layer = SkrVectorLayer("LineString?index=yes", "lines", "memory")
    provider = layer.dataProvider()
    ok, added = provider.addFeatures([feature(0, "LINESTRING(10 10,50 10,50 50)"),
                                      feature(0, "LINESTRING(50 50,90 90)")])
    assert ok and len(added) == 2
    return layer


def test_snapper_on_a_layer():
    line_layer = make_line_layer()
    renderer = SkrMapRenderer()
    renderer.setExtent(SkrRectangle(0, 0, 100, 100))
    renderer.setOutputSize(QSize(100, 100), 96)
    setting = SkrSnapper.SnapLayer()
    setting.mLayer = line_layer
    setting.mTolerance = 5
    setting.mSnapTo = SkrSnapper.SnapToVertex
    snapper = SkrSnapper(renderer)
    snapper.setSnapLayers([setting])

    # device (51, 49) is map (51, 51): next to the shared vertex (50, 50) of both lines
    snapper.setSnapMode(SkrSnapper.SnapWithResultsForSamePosition)
    code, results = snapper.snapPoint(QPoint(51, 49))
    assert code == 0 and len(results) == 2
    assert {r.snappedVertex.x() for r in results} == {50.0}
    assert all(r.layer is line_layer for r in results)

    snapper.setSnapMode(SkrSnapper.SnapWithOneResult)
    code, results = snapper.snapPoint(QPoint(51, 49), [P(50, 50)])
    assert code == 0 and results == []
    assert snapper.snapPoint(QPoint(5, 95)) == (0, [])

    # the layer goes away: the snapper skips it
    del setting, line_layer, results
    gc.collect()
    assert snapper.snapPoint(QPoint(51, 49)) == (0, [])


def test_snapper_without_renderer():
    assert SkrSnapper(None).snapPoint(QPoint(1, 1)) == (1, [])
