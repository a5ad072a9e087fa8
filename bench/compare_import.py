#!/usr/bin/python3
"""Importing and saving a large layer: ours against GDAL's own translation (ogr2ogr).

How to run (not part of CI; needs python3-gdal and gdal-bin, which scripts/install-deps
installs, and a built module):

    cmake --build build --target skerry_python_core ogrprovider
    PYTHONPATH=build/output/python SKERRY_PREFIX_PATH=build/output \\
        /usr/bin/python3 bench/compare_import.py

A GeoPackage of --features points with three attributes (integer, real, text) is written
once with OGR into a temporary directory. Each side then writes it into a new GeoPackage:
- import: SkrVectorLayerImport.importLayer(layer, path, "ogr", None);
- writer: SkrVectorFileWriter.writeAsVectorFormat(layer, path, "UTF-8", None, "GPKG");
- ogr2ogr: the command-line tool, `ogr2ogr -f GPKG out in`.
Ours read every feature written back (the write verifier) before the file takes its name;
ogr2ogr does not. Each side runs --repetitions times and the best time counts; the ratios are
ours / ogr2ogr. Every output must hold every feature.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from osgeo import ogr

from skerry.core import SkrApplication, SkrVectorFileWriter, SkrVectorLayer, SkrVectorLayerImport

from compare_ogr_iteration import make_gpkg


def count(path):
    source = ogr.Open(path)
    return source.GetLayer(0).GetFeatureCount()


def best(repetitions, run):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--features", type=int, default=200000)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()

    app = SkrApplication(["bench"], False)
    with tempfile.TemporaryDirectory() as folder:
        source_path = os.path.join(folder, "source.gpkg")
        make_gpkg(source_path, args.features)
        layer = SkrVectorLayer(source_path, "points", "ogr")
        assert layer.isValid()
        out = os.path.join(folder, "out.gpkg")

        def clean():
            for name in os.listdir(folder):
                if name.startswith("out."):
                    os.remove(os.path.join(folder, name))

        def ours_import():
            clean()
            result = SkrVectorLayerImport.importLayer(layer, out, "ogr", None)
            assert result[0] == SkrVectorLayerImport.NoError, result

        def ours_writer():
            clean()
            assert SkrVectorFileWriter.writeAsVectorFormat(layer, out, "UTF-8", None, "GPKG") == SkrVectorFileWriter.NoError

        def gdal_translate():
            clean()
            subprocess.run(["ogr2ogr", "-f", "GPKG", out, source_path], check=True)

        results = {}
        for name, run in (("ogr2ogr", gdal_translate), ("import", ours_import), ("writer", ours_writer)):
            results[name] = best(args.repetitions, run)
            assert count(out) == args.features, name
        print("%d points into a GeoPackage (best of %d)" % (args.features, args.repetitions))
        for name in ("ogr2ogr", "import", "writer"):
            print("  %-8s %7.2f s  %5.2f x ogr2ogr" % (name, results[name], results[name] / results["ogr2ogr"]))
    del app
    return 0


if __name__ == "__main__":
    sys.exit(main())
