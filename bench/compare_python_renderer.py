#!/usr/bin/python3
"""Drawing 100,000 points: a renderer written in Python against the built-in categorized one.

How to run (not part of CI; needs a built module and the test helper library, which draws a
layer through the library's own drawing loop):

    cmake --build build --target skerry_python_core skerry_pytest_helpers
    QT_QPA_PLATFORM=offscreen PYTHONPATH=build/output/python SKERRY_PREFIX_PATH=build/output \\
        SKERRY_PYTEST_HELPERS=build/tests/python/libskerry_pytest_helpers.so \\
        /usr/bin/python3 bench/compare_python_renderer.py

Both renderers choose among the same three marker symbols by the text attribute "kind" of the
same memory layer of random points, and both are drawn by the library into an 800 x 800
image. The Python renderer's symbolForFeature() is called back once per point. Each renderer
is drawn --repetitions times and the best time counts; the ratio is Python / built-in.

Options: --points N (default 100,000), --repetitions N (default 5).
"""

import argparse
import ctypes
import os
import random
import sys
import time

from PyQt5 import sip
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QColor, QImage

from skerry.core import (SkrApplication, SkrCategorizedSymbolRendererV2, SkrFeature,
                         SkrFeatureRendererV2, SkrGeometry, SkrMarkerSymbolV2, SkrPoint,
                         SkrRendererCategoryV2, SkrSimpleMarkerSymbolLayerV2, SkrVectorLayer)

KINDS = ["a", "b", "c"]
COLOURS = [QColor(200, 30, 30), QColor(30, 30, 200), QColor(30, 160, 30)]


def marker(colour):
    return SkrMarkerSymbolV2([SkrSimpleMarkerSymbolLayerV2("circle", colour, colour, 2.0)])


class PythonThreeWay(SkrFeatureRendererV2):
    """The renderer in Python: a dict lookup by the feature's "kind"."""

    def __init__(self):
        super().__init__("benchThreeWay")
        self.by_kind = {k: marker(c) for k, c in zip(KINDS, COLOURS)}
        self.index = 0

    def symbolForFeature(self, feature):
        return self.by_kind.get(feature.attributeMap().get(self.index))

    def startRender(self, context, layer):
        self.index = 0   # "kind" is the layer's first field
        for s in self.by_kind.values():
            s.startRender(context, layer)

    def stopRender(self, context):
        for s in self.by_kind.values():
            s.stopRender(context)

    def usedAttributes(self):
        return ["kind"]

    def clone(self):
        return PythonThreeWay()

    def symbols(self):
        return list(self.by_kind.values())


def make_layer(n):
    layer = SkrVectorLayer("Point?field=kind:string", "points", "memory")
    rng = random.Random(7)
    features = []
    for i in range(n):
        f = SkrFeature(i + 1)
        f.setGeometry(SkrGeometry.fromPoint(SkrPoint(rng.uniform(0, 1000), rng.uniform(0, 1000))))
        f.setAttributeMap({0: KINDS[rng.randrange(3)]})
        features.append(f)
    ok, _ = layer.dataProvider().addFeatures(features)
    if not ok:
        sys.exit("the points could not be added")
    return layer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=100000)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()

    helpers = os.environ.get("SKERRY_PYTEST_HELPERS")
    if not helpers:
        sys.exit("set SKERRY_PYTEST_HELPERS to the test helper library")
    lib = ctypes.CDLL(helpers)
    lib.skrTestRenderLayer.argtypes = [ctypes.c_void_p] * 3 + [ctypes.c_double] * 5
    lib.skrTestRenderLayer.restype = ctypes.c_int

    app = SkrApplication(["bench"], False)  # noqa: F841 (keeps the application alive)
    layer = make_layer(args.points)
    built_in = SkrCategorizedSymbolRendererV2(
        "kind", [SkrRendererCategoryV2(k, marker(c), k) for k, c in zip(KINDS, COLOURS)])
    python = PythonThreeWay()

    def draw(renderer):
        image = QImage(800, 800, QImage.Format_ARGB32_Premultiplied)
        image.fill(Qt.white)
        start = time.perf_counter()
        drawn = lib.skrTestRenderLayer(sip.unwrapinstance(layer), sip.unwrapinstance(sip.cast(renderer, SkrFeatureRendererV2)),
                                       sip.unwrapinstance(image), 0.0, 0.0, 1000.0, 1000.0, 10000.0)
        elapsed = time.perf_counter() - start
        if drawn != args.points:
            sys.exit(f"{drawn} of {args.points} points drawn")
        return elapsed, image

    best = {}
    images = {}
    for _ in range(args.repetitions):
        for name, renderer in (("built-in", built_in), ("python", python)):
            elapsed, images[name] = draw(renderer)
            best[name] = min(best.get(name, elapsed), elapsed)

    same = images["built-in"] == images["python"]
    print(f"{args.points} points, best of {args.repetitions}")
    print(f"built-in categorized: {best['built-in'] * 1000:.1f} ms")
    print(f"Python renderer:      {best['python'] * 1000:.1f} ms")
    print(f"ratio Python / built-in: {best['python'] / best['built-in']:.2f} (target at most 5)")
    print(f"images identical: {same}")


if __name__ == "__main__":
    main()
