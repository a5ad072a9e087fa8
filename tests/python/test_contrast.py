"""Contrast enhancement: the algorithms' tables, and enhancement functions written in Python."""

import gc
import warnings

import pytest

from skerry.core import SkrContrastEnhancement as CE, SkrContrastEnhancementFunction as Function

NAN = float("nan")


def stretched(ce, algorithm, lo, hi, generate=True):
    ce.setMinimumValue(lo, generate)
    ce.setMaximumValue(hi, generate)
    ce.setContrastEnhancementAlgorithm(algorithm, generate)
    return ce


@pytest.mark.parametrize("algorithm, values, expected", [
    (CE.NoEnhancement, [0, 17, 255, NAN], [0, 17, 255, -1]),
    (CE.StretchToMinimumMaximum, [0, 50, 100, 150, 200], [0, 0, 128, 255, 255]),
    (CE.StretchAndClipToMinimumMaximum, [0, 50, 100, 150, 200], [-1, 0, 128, 255, -1]),
    (CE.ClipToMinimumMaximum, [0, 50, 100, 150, 200], [-1, 50, 100, 150, -1]),
])
@pytest.mark.parametrize("generate", [True, False])  # through the lookup table, and without
def test_algorithms_on_bytes(algorithm, values, expected, generate):
    ce = stretched(CE(), algorithm, 50, 150, generate)
    assert [ce.enhanceContrast(v) for v in values] == expected
    assert [ce.isValueInDisplayableRange(v) for v in values] == [e >= 0 for e in expected]


def test_wider_types_and_limits():
    ce = stretched(CE(CE.SKR_Int16), CE.StretchToMinimumMaximum, -1000, 1000)
    assert [ce.enhanceContrast(v) for v in (-32768, -1000, 0, 1000, 32767)] == [0, 0, 128, 255, 255]
    assert (CE.minimumValuePossible(CE.SKR_Int16), CE.maximumValuePossible(CE.SKR_UInt16)) == (-32768.0, 65535.0)
    assert CE.maximumValuePossible(CE.SKR_Byte) == 255.0
    fresh = CE(CE.SKR_UInt16)
    assert (fresh.minimumValue(), fresh.maximumValue(), fresh.contrastEnhancementAlgorithm()) == (0.0, 65535.0, CE.NoEnhancement)
    assert isinstance(fresh.contrastEnhancementAlgorithm(), CE.ContrastEnhancementAlgorithm)
    assert (CE().rasterDataType(), CE.SKR_TypeCount, CE.UserDefinedEnhancement) == (CE.SKR_Byte, 12, 4)


def test_copies_keep_the_settings():
    ce = stretched(CE(CE.SKR_UInt16), CE.StretchAndClipToMinimumMaximum, 10, 20)
    copy = CE(ce)
    assert (copy.minimumValue(), copy.maximumValue(), copy.contrastEnhancementAlgorithm()) == (10, 20, CE.StretchAndClipToMinimumMaximum)
    copy.setMaximumValue(30)
    assert ce.maximumValue() == 20 and ce.enhanceContrast(25) == -1 and copy.enhanceContrast(25) == 191


class Halves(Function):
    """Shows every value at half its byte value; values above 200 are not drawn."""

    def __init__(self):
        super().__init__(CE.SKR_Byte, 0, 255)
        self.calls = 0

    def enhance(self, value):
        self.calls += 1
        return int(value) // 2

    def isValueInDisplayableRange(self, value):
        return value <= 200


def test_python_function_reaches_the_library():
    ce = CE()
    f = Halves()
    ce.setContrastEnhancementFunction(f)
    assert ce.contrastEnhancementAlgorithm() == CE.UserDefinedEnhancement
    assert [ce.enhanceContrast(v) for v in (0, 100, 201)] == [0, 50, -1]
    assert ce.isValueInDisplayableRange(200) and not ce.isValueInDisplayableRange(201)
    assert f.calls == 2
    # calling the base class runs the library's own function
    assert Function.enhance(f, 100) == 100


def test_function_is_kept_alive_by_the_enhancements_using_it():
    ce = CE()
    ce.setContrastEnhancementFunction(Halves())
    gc.collect()
    copy = CE(ce)
    del ce
    gc.collect()
    assert copy.enhanceContrast(100) == 50
    copy.setContrastEnhancementFunction(None)
    assert copy.enhanceContrast(100) == 100  # the base function again


def test_errors_in_python_functions_are_printed(capfd):
    class Broken(Function):
        def enhance(self, value):
            return "bright"

    ce = CE()
    ce.setContrastEnhancementFunction(Broken(CE.SKR_Byte, 0, 255))
    assert ce.enhanceContrast(100) == 0
    assert "TypeError" in capfd.readouterr().err


def test_subclass_without_reimplementations_behaves_as_the_base():
    class Plain(Function):
        pass

    ce = CE()
    ce.setContrastEnhancementFunction(Plain(CE.SKR_Byte, 0, 255))
    assert [ce.enhanceContrast(v) for v in (0, 100, 255)] == [0, 100, 255]
    copy = Function(Plain(CE.SKR_UInt16, 0, 10))
    assert (copy.minimumValue(), copy.maximumValue()) == (0, 10)


def test_bad_arguments():
    with pytest.raises(TypeError):
        CE(None)
    with pytest.raises(TypeError):
        CE().setContrastEnhancementFunction(CE())
    with pytest.raises(TypeError):
        Function()
