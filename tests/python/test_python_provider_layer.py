"""A data provider written in Python behind a layer: drawn, selected, edited and committed."""

import gc

import pytest
from PyQt5.QtCore import QSize, QVariant, Qt
from PyQt5.QtGui import QColor, QImage, QPainter
from PyQt5.QtWidgets import QApplication

from skerry.core import (Skerry, SkrCoordinateReferenceSystem, SkrFeature, SkrField, SkrGeometry,
                         SkrMapLayerRegistry, SkrMapRenderer, SkrPoint, SkrRectangle, SkrVectorDataProvider,
                         SkrVectorLayer)


@pytest.fixture(scope="module")
def app():
    return QApplication.instance() or QApplication(["skerry-tests"])


class PointStore(SkrVectorDataProvider):
    """Points in a Python dict {fid: (x, y, name)}, readable and editable by the library."""

    def __init__(self, points):
        super().__init__("pointstore")
        self.points = dict(points)
        self.next_id = max(self.points, default=0) + 1
        self.queue = []

    def name(self):
        return "pointstore"

    def description(self):
        return "points kept in Python"

    def crs(self):
        return SkrCoordinateReferenceSystem("EPSG:4326")

    def extent(self):
        xs = [p[0] for p in self.points.values()]
        ys = [p[1] for p in self.points.values()]
        return SkrRectangle(min(xs), min(ys), max(xs), max(ys)) if xs else SkrRectangle()

    def isValid(self):
        return True

    def geometryType(self):
        return Skerry.WKBPoint

    def featureCount(self):
        return len(self.points)

    def fieldCount(self):
        return 1

    def fields(self):
        return {0: SkrField("name", QVariant.String, "string")}

    def capabilities(self):
        return (SkrVectorDataProvider.AddFeatures | SkrVectorDataProvider.DeleteFeatures
                | SkrVectorDataProvider.ChangeAttributeValues | SkrVectorDataProvider.ChangeGeometries
                | SkrVectorDataProvider.SelectAtId | SkrVectorDataProvider.SelectGeometryAtId)

    def _fill(self, fid, feature, geometry=True):
        x, y, name = self.points[fid]
        feature.setFeatureId(fid)
        if geometry:
            feature.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        feature.setAttributeMap({0: name})
        feature.setValid(True)

    def select(self, attributes=[], rect=SkrRectangle(), geometry=True, intersect=False):
        self.geometry = geometry
        self.queue = [fid for fid, (x, y, _) in sorted(self.points.items())
                      if rect.isEmpty() or rect.contains(SkrPoint(x, y))]

    def rewind(self):
        self.select()

    def nextFeature(self, feature):
        if not self.queue:
            return False
        self._fill(self.queue.pop(0), feature, self.geometry)
        return True

    def featureAtId(self, fid, feature, geometry=True, attributes=[]):
        if fid not in self.points:
            return False
        self._fill(fid, feature, geometry)
        return True

    def addFeatures(self, features):
        for f in features:
            point = f.geometry().asPoint()
            f.setFeatureId(self.next_id)
            self.points[self.next_id] = (point.x(), point.y(), f.attributeMap().get(0))
            self.next_id += 1
        return True, features

    def deleteFeatures(self, ids):
        for fid in ids:
            self.points.pop(fid, None)
        return True

    def changeAttributeValues(self, changes):
        for fid, values in changes.items():
            x, y, name = self.points[fid]
            self.points[fid] = (x, y, values.get(0, name))
        return True

    def changeGeometryValues(self, geometries):
        for fid, geometry in geometries.items():
            point = geometry.asPoint()
            self.points[fid] = (point.x(), point.y(), self.points[fid][2])
        return True


def render(layer, extent):
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(100, 100), 96)
    renderer.setLayerSet([layer.id()])
    assert renderer.setExtent(extent)
    image = QImage(100, 100, QImage.Format_ARGB32)
    image.fill(Qt.white)
    painter = QPainter(image)
    renderer.render(painter)
    painter.end()
    return image


def dark_pixels(image, x0, y0, x1, y1):
    white = QColor(Qt.white).rgb()
    return sum(1 for x in range(x0, x1) for y in range(y0, y1) if image.pixel(x, y) != white)


def test_python_provider_layer_is_drawn_selected_edited_and_committed(app):
    store = PointStore({1: (2.0, 2.0, "west"), 2: (8.0, 8.0, "east"), 2 ** 40: (5.0, 5.0, "middle")})
    layer = SkrVectorLayer()
    assert layer.adoptDataProvider(store, "pointstore") and layer.isValid()
    assert layer.dataProvider() is store and layer.featureCount() == 3
    del store
    gc.collect()
    store = layer.dataProvider()  # the layer keeps the Python provider alive
    registry = SkrMapLayerRegistry.instance()
    assert registry.addMapLayers([layer]) == [layer]
    try:
        image = render(layer, SkrRectangle(0, 0, 10, 10))
        # (2, 2) is near pixel (20, 80), (8, 8) near (80, 20); nothing at (20, 20)
        assert dark_pixels(image, 15, 75, 25, 85) > 0 and dark_pixels(image, 75, 15, 85, 25) > 0
        assert dark_pixels(image, 15, 15, 25, 25) == 0

        layer.select(SkrRectangle(4, 4, 9, 9), False)
        assert sorted(layer.selectedFeaturesIds()) == [2, 2 ** 40]

        assert layer.startEditing()
        assert layer.changeAttributeValue(2 ** 40, 0, "centre")
        assert layer.changeGeometry(1, SkrGeometry.fromPoint(SkrPoint(3, 3)))
        assert layer.deleteFeature(2)
        added = SkrFeature()
        added.setGeometry(SkrGeometry.fromPoint(SkrPoint(1, 9)))
        added.setAttributeMap({0: "north"})
        assert layer.addFeature(added)
        assert layer.commitChanges(), layer.commitErrors()
        assert store.points == {1: (3.0, 3.0, "west"), 2 ** 40: (5.0, 5.0, "centre"),
                                2 ** 40 + 1: (1.0, 9.0, "north")}
        layer.select([0])
        assert sorted((f.id(), f[0]) for f in layer) == [(1, "west"), (2 ** 40, "centre"), (2 ** 40 + 1, "north")]
    finally:
        registry.removeMapLayers([layer.id()])


def test_adopting_is_refused_without_a_provider_or_while_editing(app):
    layer = SkrVectorLayer("Point?field=a:integer", "memory points", "memory")
    assert not layer.adoptDataProvider(None, "none")
    assert layer.startEditing()
    store = PointStore({1: (0.0, 0.0, "a")})
    assert not layer.adoptDataProvider(store, "pointstore")
    assert layer.dataProvider() is not store and layer.providerType() == "memory"
    assert layer.rollBack()
