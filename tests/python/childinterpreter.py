"""Runs scripts in child interpreters of their own, so that a crash fails one case, not the run.

The tables of rows (test_borrowed_views, test_ownership, test_virtual_arguments) run each row
after a prelude of their own that starts with COMMON_PRELUDE: run_rows() runs them and
assert_row_done() checks what one row did."""

import concurrent.futures
import hashlib
import inspect
import os
import subprocess
import sys
import textwrap

# what the preludes of the tables of rows share: the imports, and helpers that make objects and
# let them go; each table adds its own application and helpers
COMMON_PRELUDE = """
import gc, os, sys
from PyQt5.QtCore import QPoint, QPointF, QSize
from PyQt5.QtGui import QColor, QImage, QPainter
from PyQt5.QtXml import QDomDocument
from PyQt5 import sip
from skerry.core import *

DATA = os.environ["SKERRY_TEST_DATA"]


def gone(call):
    # the owner deleted the object: its Python object says so
    gc.collect()
    try:
        call()
    except RuntimeError:
        return
    raise AssertionError("an object deleted by its owner was still used")


def drop(*names):
    for name in names:
        del globals()[name]
    gc.collect()


def points(*xy, name="points"):
    # a memory layer of points at xy, field "a" holding x and "b" "v<x>"
    layer = SkrVectorLayer("Point?field=a:integer&field=b:string", name, "memory")
    features = []
    for x, y in xy:
        f = SkrFeature()
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(x, y)))
        f.setAttributeMap({0: x, 1: "v%d" % x})
        features.append(f)
    assert layer.dataProvider().addFeatures(features)[0]
    layer.updateExtents()
    return layer


def draw(*layers, extent=None, engine=None):
    # draws the registered layers through a map renderer of its own, which goes afterwards; the image
    renderer = SkrMapRenderer()
    renderer.setOutputSize(QSize(40, 40), 96)
    renderer.setLayerSet([layer.id() for layer in layers])
    renderer.setExtent(extent or SkrRectangle(0, 0, 10, 10))
    if engine is not None:
        renderer.setLabelingEngine(engine)
    image = QImage(40, 40, QImage.Format_ARGB32)
    image.fill(QColor("white"))
    painter = QPainter(image)
    renderer.render(painter)
    painter.end()
    del renderer, painter
    gc.collect()
    return image


def marker():
    return SkrMarkerSymbolV2.createSimple({})


def raster():
    return SkrRasterLayer(os.path.join(DATA, "elev.tif"), "elev")


class Engine(SkrLabelingEngineInterface):
    def init(self, renderer):
        pass

    def willUseLayer(self, layer):
        return False

    def prepareLayer(self, layer, attributes, context):
        return 0

    def registerFeature(self, layer, feature, context):
        pass

    def drawLabeling(self, context):
        pass

    def exit(self):
        pass

    def clone(self):
        return Engine()
"""


def state(folder):
    # every file of the folder (hidden ones too) with a digest of its bytes; "folder" for folders
    result = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            result[name] = "folder"
            continue
        with open(path, "rb") as f:
            result[name] = hashlib.sha256(f.read()).hexdigest()
    return result


# the preludes have it too
COMMON_PRELUDE += "\n\nimport hashlib\n\n\n" + inspect.getsource(state)

# the last line a row prints once it reached its end
ROW_DONE = "row done"


def run(script, timeout=180):
    """Runs script in a new interpreter with this one's module path: ( exit status, output, errors )."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def run_all(scripts, workers=3):
    """{ name: run( script ) } for a { name: script } dict, a few at a time (each child starts an
    application of its own)."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return dict(zip(scripts, pool.map(run, scripts.values())))


def row_script(prelude, code, epilogue=""):
    """The script of one row: prelude, the row's code, epilogue, a last collection, then ROW_DONE."""
    return "%s%s\n%sgc.collect()\nprint(%r)\n" % (prelude, textwrap.dedent(code), epilogue, ROW_DONE)


def run_rows(rows, prelude, epilogue="", workers=3):
    """{ name: ( exit status, output, errors ) } for a { name: code } table, each row run by
    row_script() in a child interpreter of its own."""
    return run_all({name: row_script(prelude, code, epilogue) for name, code in rows.items()}, workers)


def assert_row_done(outcome):
    """The row reached its end: no crash, no error."""
    status, out, err = outcome
    assert status == 0 and out.strip().endswith(ROW_DONE), "exit status %d\n%s" % (status, err[-3000:])


def assert_real_members(names):
    """Each dotted name ("Class.member", "Class.Nested.member") names something in skerry.core."""
    import skerry.core
    for name in names:
        owner = skerry.core
        for part in name.split("."):
            assert hasattr(owner, part), "%s names nothing in skerry.core" % name
            owner = getattr(owner, part)
