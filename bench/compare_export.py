#!/usr/bin/python3
"""Verified exports and imports against GDAL's own translation doing the same work.

How to run (not part of CI; needs python3-gdal and gdal-bin, which scripts/install-deps
installs, and the benchmarks built):

    cmake -S . -B build -DSKERRY_BUILD_BENCH=ON
    cmake --build build --target bench_export ogrprovider
    SKERRY_PREFIX_PATH=build/output /usr/bin/python3 bench/compare_export.py

Two GeoPackages are written once with OGR into --data (kept there for the next run): --points
points and --polygons polygons of 50 vertices, each with five fields (integer, 64-bit
integer, real, text, date; the reals have six decimals, as a shapefile's field of fifteen
holds them: the writer refuses a value its field would alter). Each case is then one write in a fresh process, pinned to one
core (taskset -c --cpu), timed and measured (elapsed time and peak resident memory, by
/usr/bin/time):
- ours: bench_export (SkrVectorFileWriter.writeAsVectorFormat, what Save As runs, or
  SkrVectorLayerImport.importLayer into a new GeoPackage), which reads every feature back
  (the write verifier) before the file takes its name;
- GDAL: `ogr2ogr -f <driver> out source layer` (CSV with -lco GEOMETRY=AS_WKT, as ours
  writes it), which reads nothing back.
The two alternate (ours, GDAL, ours, GDAL...) for --rounds rounds; the minima count, and
the ratios are ours / GDAL (elapsed seconds, or with --measure cpu the seconds the process ran,
user and system, which other work on a loaded machine moves less). Every output must hold every feature; a write ours refuses is
shown with its reason. With --baseline (the bench_export of another build, its output
directory in --baseline-prefix) that build runs first in every round, for a measure before
and after a change.

The edit buffer's figure in the README is measured by hand on copies of the points:
`/usr/bin/time -f "%e s %M KB" bench_export commit copy.gpkg points code` (one value of every
feature changed and committed) against `ogrinfo copy.gpkg -sql "UPDATE points SET code = code + 1"`.
"""

import argparse
import datetime
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

from osgeo import ogr, osr

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, source, mode, driver, suffix)
CASES = [
    ("points -> GeoPackage", "points", "export", "GPKG", "gpkg"),
    ("points -> shapefile", "points", "export", "ESRI Shapefile", "shp"),
    ("points -> GeoJSON", "points", "export", "GeoJSON", "geojson"),
    ("points -> FlatGeobuf", "points", "export", "FlatGeobuf", "fgb"),
    ("points -> CSV", "points", "export", "CSV", "csv"),
    ("polygons -> GeoPackage", "polygons", "export", "GPKG", "gpkg"),
    ("polygons -> shapefile", "polygons", "export", "ESRI Shapefile", "shp"),
    ("import points -> GeoPackage", "points", "import", "GPKG", "gpkg"),
    ("import polygons -> GeoPackage", "polygons", "import", "GPKG", "gpkg"),
]


def make_source(path, layer_name, count, vertices):
    """A GeoPackage of \a count points (vertices 1) or polygons of \a vertices vertices, with five fields."""
    ogr.UseExceptions()
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = source.CreateLayer(layer_name, srs, ogr.wkbPoint if vertices == 1 else ogr.wkbPolygon)
    for name, kind in (("code", ogr.OFTInteger), ("big", ogr.OFTInteger64), ("value", ogr.OFTReal),
                       ("label", ogr.OFTString), ("day", ogr.OFTDate)):
        layer.CreateField(ogr.FieldDefn(name, kind))
    definition = layer.GetLayerDefn()
    rng = random.Random(7)
    start = datetime.date(2000, 1, 1)
    layer.StartTransaction()
    for i in range(count):
        feature = ogr.Feature(definition)
        feature.SetField(0, i)
        feature.SetField(1, 5000000000 + i)
        feature.SetField(2, round(rng.uniform(0, 1000), 6))
        feature.SetField(3, "name %d" % i)
        day = start + datetime.timedelta(days=i % 9000)
        feature.SetField(4, day.year, day.month, day.day, 0, 0, 0, 0)
        x, y = rng.uniform(-170, 170), rng.uniform(-80, 80)
        if vertices == 1:
            geometry = ogr.Geometry(ogr.wkbPoint)
            geometry.AddPoint_2D(x, y)
        else:
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for k in range(vertices - 1):
                angle = 2 * math.pi * k / (vertices - 1)
                ring.AddPoint_2D(x + 0.01 * math.cos(angle), y + 0.01 * math.sin(angle))
            ring.CloseRings()
            geometry = ogr.Geometry(ogr.wkbPolygon)
            geometry.AddGeometry(ring)
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    layer.CommitTransaction()
    source = None


def count(path):
    source = ogr.Open(path)
    return source.GetLayer(0).GetFeatureCount()


def timed(command, cpu, environment, measure="elapsed"):
    """Runs \a command pinned to \a cpu; (seconds, peak resident MB), or the error it gave. The
    seconds are the elapsed ones, or with \a measure "cpu" those the process ran (user and
    system), which other work on a loaded machine moves less."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "taskset", "-c", str(cpu)] + command,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    lines = result.stderr.strip().splitlines()
    if result.returncode != 0:
        return " ".join(lines[:-1])[:120] or "failed"
    elapsed, user, system, kilobytes = lines[-1].split()
    seconds = float(user) + float(system) if measure == "cpu" else float(elapsed)
    return seconds, int(kilobytes) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--points", type=int, default=1000000)
    parser.add_argument("--polygons", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "skerry-compare-export"))
    parser.add_argument("--cases", default="", help="only the cases whose name holds this text")
    parser.add_argument("--bench", default=os.path.join(HERE, "..", "build", "output", "bin", "bench_export"))
    parser.add_argument("--baseline", default="", help="the bench_export of another build, measured as well")
    parser.add_argument("--baseline-prefix", default="", help="the output directory of that build")
    parser.add_argument("--measure", choices=["elapsed", "cpu"], default="elapsed",
                        help="the seconds compared: elapsed, or the processor's (user and system)")
    args = parser.parse_args()
    environment = dict(os.environ)
    baseline_environment = dict(os.environ)
    if args.baseline_prefix:
        baseline_environment["SKERRY_PREFIX_PATH"] = args.baseline_prefix

    os.makedirs(args.data, exist_ok=True)
    sources = {}
    for name, number, vertices in (("points", args.points, 1), ("polygons", args.polygons, 50)):
        path = os.path.join(args.data, "%s-%d.gpkg" % (name, number))
        if not os.path.exists(path):
            part = path[:-len(".gpkg")] + "-part.gpkg"
            make_source(part, name, number, vertices)
            os.rename(part, path)
        sources[name] = (path, number)

    work = tempfile.mkdtemp(dir=args.data)
    try:
        print("%-30s" % "case", end=" ")
        if args.baseline:
            print("%9s %6s %10s |" % ("before s", "ratio", "before MB"), end=" ")
        print("%9s %6s %10s %9s %10s" % ("ours s", "ratio", "ours MB", "GDAL s", "GDAL MB"))
        for name, source, mode, driver, suffix in CASES:
            if args.cases not in name:
                continue
            path, number = sources[source]
            out = os.path.join(work, "out." + suffix)

            def clean():
                for entry in os.listdir(work):
                    full = os.path.join(work, entry)
                    shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)

            gdal_command = ["ogr2ogr", "-f", driver, out, path, source]
            if driver == "CSV":
                gdal_command[1:1] = ["-lco", "GEOMETRY=AS_WKT"]
            sides = [("ours", [args.bench, mode, path, source, out, driver], environment), ("gdal", gdal_command, environment)]
            if args.baseline:
                sides.insert(0, ("before", [args.baseline, mode, path, source, out, driver], baseline_environment))
            best = {side: (math.inf, math.inf) for side, _, _ in sides}
            refused = {}
            for _ in range(args.rounds):
                for side, command, env in sides:
                    if side in refused:
                        continue
                    clean()
                    result = timed(command, args.cpu, env, args.measure)
                    if isinstance(result, str):
                        refused[side] = result
                        continue
                    seconds, megabytes = result
                    assert count(out) == number, (name, side)
                    best[side] = (min(best[side][0], seconds), min(best[side][1], megabytes))
            clean()

            def shown(side):
                if side in refused:
                    return "%9s %6s %10s" % ("refused", "", "")
                return "%9.2f %6.2f %10.0f" % (best[side][0], best[side][0] / best["gdal"][0], best[side][1])
            print("%-30s" % name, end=" ")
            if args.baseline:
                print("%s |" % shown("before"), end=" ")
            print("%s %9.2f %10.0f" % (shown("ours"), best["gdal"][0], best["gdal"][1]), flush=True)
            for side, reason in refused.items():
                print("    %s: %s" % (side, reason), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
