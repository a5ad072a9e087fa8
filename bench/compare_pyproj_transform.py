#!/usr/bin/python3
"""Transforming a million points from Python in one call: ours against pyproj.

How to run (not part of CI; needs python3-pyproj and python3-numpy, which
scripts/install-deps installs, and a built module):

    cmake --build build --target skerry_python_core
    PYTHONPATH=build/output/python SKERRY_PREFIX_PATH=build/output \\
        /usr/bin/python3 bench/compare_pyproj_transform.py

Both sides get the same coordinate arrays and the same pair of CRSs, and both return new
arrays: SkrCoordinateTransform.transformCoords(x, y) and pyproj's
Transformer.transform(x, y) (always_xy, so that x is the longitude on both sides). Each case
is run --repetitions times and the best time counts; the ratio is ours / pyproj (below 1:
ours is faster). The results of the two are compared too.

Options: --points N (default 1,000,000), --repetitions N (default 5), --input
numpy|array|list picks what the coordinates are handed in as (default numpy).
"""

import argparse
import array
import math
import os
import random
import sys
import time

import numpy
import pyproj

from skerry.core import SkrCoordinateReferenceSystem, SkrCoordinateTransform

# source, destination, area of the points (min x, min y, max x, max y, in the source CRS)
CASES = [
    ("EPSG:4326", "EPSG:3857", (-179.0, -84.0, 179.0, 84.0)),
    ("EPSG:4326", "EPSG:32633", (12.0, 0.0, 18.0, 80.0)),
    ("EPSG:4258", "EPSG:3035", (-10.0, 35.0, 30.0, 70.0)),
]


def best_of(repetitions, fn):
    best = math.inf
    result = None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def make_input(values, kind):
    if kind == "numpy":
        return numpy.asarray(values, dtype=numpy.float64)
    if kind == "array":
        return array.array("d", values)
    return list(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1000000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--input", choices=("numpy", "array", "list"), default="numpy")
    args = parser.parse_args()

    rng = random.Random(42)
    print(f"{args.points} points, input as {args.input}, best of {args.repetitions}")
    print(f"{'case':28} {'ours (s)':>10} {'pyproj (s)':>11} {'ratio':>7} {'max diff (m)':>13}")
    for source, dest, (x0, y0, x1, y1) in CASES:
        xs = [rng.uniform(x0, x1) for _ in range(args.points)]
        ys = [rng.uniform(y0, y1) for _ in range(args.points)]
        x = make_input(xs, args.input)
        y = make_input(ys, args.input)

        ours = SkrCoordinateTransform(SkrCoordinateReferenceSystem(source), SkrCoordinateReferenceSystem(dest))
        theirs = pyproj.Transformer.from_crs(source, dest, always_xy=True)
        # First calls set up PROJ's operations on both sides; they are not timed.
        ours.transformCoords(x[:10], y[:10])
        theirs.transform(x[:10], y[:10])

        t_ours, (ox, oy, _) = best_of(args.repetitions, lambda: ours.transformCoords(x, y))
        t_theirs, (px, py) = best_of(args.repetitions, lambda: theirs.transform(x, y))

        ox = numpy.frombuffer(ox) if isinstance(ox, array.array) else numpy.asarray(ox)
        oy = numpy.frombuffer(oy) if isinstance(oy, array.array) else numpy.asarray(oy)
        diff = max(numpy.max(numpy.abs(ox - numpy.asarray(px))), numpy.max(numpy.abs(oy - numpy.asarray(py))))
        print(f"{source + ' -> ' + dest:28} {t_ours:10.3f} {t_theirs:11.3f} {t_ours / t_theirs:7.2f} {diff:13.3g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
