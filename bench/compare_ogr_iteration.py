#!/usr/bin/python3
"""Iterating a vector layer from Python: ours against OGR's own Python bindings.

How to run (not part of CI; needs python3-gdal, which scripts/install-deps installs, and a
built module):

    cmake --build build --target skerry_python_core
    PYTHONPATH=build/output/python SKERRY_PREFIX_PATH=build/output \\
        /usr/bin/python3 bench/compare_ogr_iteration.py

A GeoPackage of --features points with three attributes (integer, real, text) is written
once with OGR into a temporary directory. Each side then walks every feature and reads
its id, the three attributes and the geometry as WKB:
- ours: SkrVectorLayer(path, name, "ogr"), select() of the three fields with geometries,
  then `for f in layer`;
- OGR: ogr.Open(path).GetLayer(0), `for f in layer`.
Each side runs --repetitions times and the best time counts; the ratio is ours / OGR
(below 1: ours is faster). Both must read the same number of features.
"""

import argparse
import os
import random
import sys
import tempfile
import time

from osgeo import ogr

from skerry.core import SkrProviderRegistry, SkrVectorLayer


def make_gpkg(path, count):
    ogr.UseExceptions()
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("points", geom_type=ogr.wkbPoint)
    for name, kind in (("code", ogr.OFTInteger), ("value", ogr.OFTReal), ("label", ogr.OFTString)):
        layer.CreateField(ogr.FieldDefn(name, kind))
    definition = layer.GetLayerDefn()
    rng = random.Random(7)
    layer.StartTransaction()
    for i in range(count):
        feature = ogr.Feature(definition)
        feature.SetField("code", i)
        feature.SetField("value", rng.uniform(0, 1000))
        feature.SetField("label", "name %d" % i)
        point = ogr.Geometry(ogr.wkbPoint)
        point.AddPoint_2D(rng.uniform(-180, 180), rng.uniform(-85, 85))
        feature.SetGeometry(point)
        layer.CreateFeature(feature)
    layer.CommitTransaction()
    source = None


def ours(path):
    layer = SkrVectorLayer(path, "points", "ogr")
    fields = [layer.fieldNameIndex(n) for n in ("code", "value", "label")]
    layer.select(fields)
    count = 0
    for f in layer:
        f.id()
        f[fields[0]], f[fields[1]], f[fields[2]]
        f.geometry().asWkb()
        count += 1
    return count


def gdal(path):
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    count = 0
    for f in layer:
        f.GetFID()
        f.GetField(0), f.GetField(1), f.GetField(2)
        f.GetGeometryRef().ExportToWkb()
        count += 1
    return count


def best(function, path, repetitions):
    times = []
    result = None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = function(path)
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--features", type=int, default=100000)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    SkrProviderRegistry.instance()
    with tempfile.TemporaryDirectory(prefix="skerry-bench-") as directory:
        path = os.path.join(directory, "points.gpkg")
        make_gpkg(path, args.features)
        ours_time, ours_count = best(ours, path, args.repetitions)
        ogr_time, ogr_count = best(gdal, path, args.repetitions)
    if ours_count != ogr_count:
        sys.exit("feature counts differ: %d against %d" % (ours_count, ogr_count))
    print("%d features: ours %.3f s, OGR %.3f s, ratio %.2f" % (ours_count, ours_time, ogr_time, ours_time / ogr_time))


if __name__ == "__main__":
    main()
