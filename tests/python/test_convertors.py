"""Objects handed out through base-class pointers arrive with their own class; factory results."""

import ctypes
import gc
import os

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QObject
from PyQt5.QtGui import QColor

from conftest import cpp_address
from skerry.core import (Skerry, SkrCategorizedSymbolRendererV2, SkrColorRampShader, SkrFeatureRendererV2,
                         SkrFillSymbolV2, SkrFreakOutShader, SkrGraduatedSymbolRendererV2, SkrLineSymbolV2,
                         SkrMapLayer, SkrMarkerSymbolLayerV2, SkrMarkerSymbolV2, SkrRasterDataProvider,
                         SkrRasterLayer, SkrRasterShaderFunction, SkrSingleSymbolRendererV2, SkrSymbolLayerV2,
                         SkrSymbolV2, SkrVectorColorRampV2, SkrVectorDataProvider, SkrVectorFieldSymbolLayer,
                         SkrVectorGradientColorRampV2, SkrVectorLayer, SkrVectorRandomColorRampV2)


def adopt(obj):
    """Hands a library object made for the caller over to Python, which deletes it."""
    sip.transferback(obj)
    return obj


def test_layers_by_type(cpp, testdata):
    vector = adopt(sip.wrapinstance(cpp.skrTestNewLayerAsQObject(0, b""), QObject))
    assert type(vector) is SkrVectorLayer and vector.type() == SkrMapLayer.VectorLayer
    assert type(vector.dataProvider()) is SkrVectorDataProvider
    raster = adopt(sip.wrapinstance(cpp.skrTestNewLayerAsQObject(1, os.path.join(testdata, "elev.tif").encode()), QObject))
    assert type(raster) is SkrRasterLayer and raster.type() == SkrMapLayer.RasterLayer
    assert type(raster.dataProvider()) is SkrRasterDataProvider
    # the same object through the layer base class
    assert sip.cast(raster, SkrMapLayer) is not None
    assert type(sip.wrapinstance(cpp_address(vector, SkrMapLayer), SkrMapLayer)) is SkrVectorLayer


@pytest.mark.parametrize("geometry_type, symbol_class", [
    (Skerry.Point, SkrMarkerSymbolV2), (Skerry.Line, SkrLineSymbolV2), (Skerry.Polygon, SkrFillSymbolV2),
])
def test_symbols_and_their_layers(geometry_type, symbol_class):
    symbol = SkrSymbolV2.defaultSymbol(geometry_type)
    assert type(symbol) is symbol_class and symbol.symbolLayerCount() == 1
    layer = symbol.symbolLayer(0)
    assert isinstance(layer, SkrSymbolLayerV2) and type(layer) is not SkrSymbolLayerV2
    assert layer.type() == symbol.type()
    assert symbol.symbolLayer(5) is None
    assert SkrSymbolV2.defaultSymbol(Skerry.UnknownGeometry) is None


def test_marker_layers_and_vector_fields(cpp):
    marker = SkrSymbolV2.defaultSymbol(Skerry.Point).symbolLayer(0)
    assert type(marker) is SkrMarkerSymbolLayerV2
    field = adopt(sip.wrapinstance(cpp.skrTestNewVectorFieldAsSymbolLayer(), SkrSymbolLayerV2))
    assert type(field) is SkrVectorFieldSymbolLayer and field.layerType() == "VectorField"


@pytest.mark.parametrize("kind, renderer_class", [
    (0, SkrSingleSymbolRendererV2), (1, SkrCategorizedSymbolRendererV2), (2, SkrGraduatedSymbolRendererV2),
])
def test_renderers_by_type_name(cpp, kind, renderer_class):
    renderer = adopt(sip.wrapinstance(cpp.skrTestNewRendererAsBase(kind), SkrFeatureRendererV2))
    assert type(renderer) is renderer_class
    assert type(SkrFeatureRendererV2.defaultRenderer(Skerry.Polygon)) is SkrSingleSymbolRendererV2


def test_colour_ramps_and_shader_functions(cpp):
    gradient = adopt(sip.wrapinstance(cpp.skrTestNewGradientAsRamp(), SkrVectorColorRampV2))
    assert type(gradient) is SkrVectorGradientColorRampV2
    assert type(gradient.clone()) is SkrVectorGradientColorRampV2
    random_ramp = SkrVectorColorRampV2.create("random", {})
    assert type(random_ramp) is SkrVectorRandomColorRampV2 and random_ramp.type() == "random"
    assert SkrVectorColorRampV2.create("no such kind", {}) is None
    shader = adopt(sip.wrapinstance(cpp.skrTestNewFreakOutAsShaderFunction(), SkrRasterShaderFunction))
    assert type(shader) is SkrFreakOutShader and shader.maximumValue() == 100
    assert type(SkrColorRampShader()) is SkrColorRampShader


class PythonRamp(SkrVectorColorRampV2):
    """Grey levels; remembers the clones it made."""

    clones = []

    def color(self, value):
        level = int(255 * value)
        return QColor(level, level, level)

    def type(self):
        return "python"

    def clone(self):
        copy = PythonRamp()
        PythonRamp.clones.append(copy)
        return copy

    def properties(self):
        return {"kind": "grey"}


def test_factory_results_belong_to_the_library(cpp):
    ramp = PythonRamp()
    out = ctypes.create_string_buffer(64)
    address = cpp.skrTestCloneRamp(cpp_address(ramp, SkrVectorColorRampV2), out, 64)
    assert out.value == b"#7f7f7f"
    clone = PythonRamp.clones.pop()
    assert not sip.ispyowned(clone)  # the library took it over
    gc.collect()
    assert not sip.isdeleted(clone)
    cpp.skrTestDeleteRamp(address)  # the library deletes it
    assert sip.isdeleted(clone)
    assert ramp.properties() == {"kind": "grey"} and ramp.color(1.0) == QColor(255, 255, 255)


def test_shade_returns_its_outputs(cpp):
    class Red(SkrRasterShaderFunction):
        def shade(self, *args):
            if len(args) == 1:
                return True, 255, 0, 0
            return False, 1, 2, 3

    out = ctypes.create_string_buffer(64)
    red = Red()  # kept while the library uses it
    cpp.skrTestShade(cpp_address(red, SkrRasterShaderFunction), 3.0, out, 64)
    assert out.value == b"1,255,0,0"


def test_shade_of_the_wrong_shape_leaves_the_outputs(cpp, capfd):
    class Wrong(SkrRasterShaderFunction):
        def shade(self, *args):
            return True

    out = ctypes.create_string_buffer(64)
    wrong = Wrong()
    cpp.skrTestShade(cpp_address(wrong, SkrRasterShaderFunction), 3.0, out, 64)
    assert out.value == b"0,-7,-7,-7"
    assert "TypeError" in capfd.readouterr().err
    assert SkrRasterShaderFunction(0, 10).shade(5.0)[0] is False  # the base colours nothing
