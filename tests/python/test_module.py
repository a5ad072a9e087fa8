"""Module frame: import, constants, the version class, exceptions, argument rules."""

import importlib
import math
import os
import subprocess
import sys
import textwrap

import pytest

from skerry import core
from skerry.core import (GEOPROJ4, GEOWKT, Skerry, SkrCoordinateTransform, SkrCsException,
                         SkrException, SkrPoint, SkrRectangle)


def test_constants():
    assert (core.ELLPS_PREFIX_LEN, core.LAT_PREFIX_LEN, core.PROJ_PREFIX_LEN) == (7, 7, 6)
    assert core.USER_CRS_START_ID == 100000
    assert (core.GEOCRS_ID, core.GEOSRID, core.GEO_EPSG_CRS_ID) == (3452, 4326, 4326)
    assert (core.DEFAULT_LINE_WIDTH, core.DEFAULT_POINT_SIZE, core.MINIMUM_POINT_SIZE) == (0.26, 2.0, 0.1)
    assert isinstance(GEOPROJ4, str) and "+proj=longlat" in GEOPROJ4
    assert GEOWKT.startswith('GEOGCS["WGS 84",') and GEOWKT.endswith('AUTHORITY["EPSG",4326]]')
    assert core.GEOWkt == GEOWKT


def test_second_import_keeps_identity():
    again = importlib.import_module("skerry.core")
    assert again is core
    assert again.SkrCsException is SkrCsException and again.SkrPoint is SkrPoint


def test_version_class():
    assert isinstance(Skerry.SKERRY_VERSION, str) and Skerry.SKERRY_VERSION
    assert isinstance(Skerry.SKERRY_RELEASE_NAME, str)
    assert isinstance(Skerry.SKERRY_VERSION_INT, int)
    assert type(Skerry.DEFAULT_IDENTIFY_RADIUS) is float
    version = Skerry.SKERRY_VERSION
    for name, value in (("SKERRY_VERSION_INT", 3), ("SKERRY_VERSION", "x"), ("DEFAULT_IDENTIFY_RADIUS", 1.0)):
        with pytest.raises(AttributeError):
            setattr(Skerry(), name, value)
    # nor through the class, for everybody
    for name, value in (("SKERRY_VERSION_INT", 3), ("SKERRY_VERSION", "x"), ("DEFAULT_IDENTIFY_RADIUS", 1.0),
                        ("WKBPoint", 7), ("SKERRY_NEW_NAME", 1)):
        with pytest.raises(AttributeError):
            setattr(Skerry, name, value)
        with pytest.raises(AttributeError):
            delattr(Skerry, name)
    assert Skerry.SKERRY_VERSION == version
    assert Skerry.SKERRY_VERSION_INT == int(Skerry.SKERRY_VERSION_INT) and Skerry.WKBPoint == 1
    assert Skerry.WKBPolygon25D == -2147483645
    assert Skerry.WKBPolygon25D & 0x7FFFFFFF == Skerry.WKBPolygon
    assert Skerry.DecimalDegrees == Skerry.Degrees == 2
    assert (Skerry.ProviderExtentCalcEvent, Skerry.ProviderCountCalcEvent) == (1001, 1002)
    assert Skerry() is not Skerry()


def test_exceptions_derive_from_exception_only():
    for exc, name in ((SkrCsException, "SkrCsException"), (SkrException, "SkrException")):
        assert exc.__bases__ == (Exception,)
        assert exc.__name__ == name and exc.__module__ == "core"


@pytest.mark.parametrize("x, y", [(float("nan"), 0.0), (0.0, 91.0)])
def test_failing_transform_raises_cs_exception(x, y):
    ct = SkrCoordinateTransform(GEOPROJ4, "+proj=merc +datum=WGS84 +units=m +no_defs")
    assert ct.isInitialised() and not ct.isShortCircuited()
    with pytest.raises(SkrCsException) as info:
        ct.transform(x, y)
    assert "transform of" in str(info.value)
    with pytest.raises(SkrCsException):
        ct.transform(SkrPoint(x, y))
    # The transform still works afterwards.
    p = ct.transform(SkrPoint(10, 50))
    assert math.isclose(p.x(), 1113194.9, rel_tol=1e-6)
    back = ct.transform(p, SkrCoordinateTransform.ReverseTransform)
    assert math.isclose(back.x(), 10) and math.isclose(back.y(), 50)


def test_type_errors_name_the_method_and_keywords_are_refused():
    with pytest.raises(TypeError, match="sqrDist"):
        SkrPoint(1, 2).sqrDist((1, 2))
    with pytest.raises(TypeError, match="keyword"):
        SkrPoint(x=1, y=2)
    with pytest.raises(TypeError, match="keyword"):
        SkrRectangle().toString(automaticPrecision=True)


def test_no_constructor_ends_the_process_on_an_unknown_keyword():
    # a constructor with optional arguments given only an unknown keyword: refused, every class,
    # in a child interpreter (the last name it printed is the class that ended it)
    code = textwrap.dedent("""
        import inspect
        from skerry import core
        app = core.SkrApplication(["keywords"], False)
        classes = [c for c in vars(core).values() if inspect.isclass(c) and not issubclass(c, BaseException)]
        classes += [n for c in list(classes) for n in vars(c).values() if inspect.isclass(n) and n.__module__ == c.__module__]
        accepted = []
        for cls in classes:
            print(cls.__qualname__, flush=True)
            try:
                cls(_no_such_keyword=1)
                accepted.append(cls.__qualname__)
            except (TypeError, AttributeError):
                pass
        print("accepted:", accepted)
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    lines = result.stdout.strip().splitlines()
    assert result.returncode == 0, "ended at %s: %s" % (lines[-1:], result.stderr)
    assert lines[-1] == "accepted: []"
