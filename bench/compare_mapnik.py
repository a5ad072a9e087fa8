#!/usr/bin/python3
"""Side by side: our vector drawing, the OGR read alone, and Mapnik drawing the same files.

How to run (not part of CI; needs python3-mapnik, which scripts/install-deps installs):

    cmake -S . -B build -G Ninja -DSKERRY_BUILD_BENCH=ON && cmake --build build
    /usr/bin/python3 bench/compare_mapnik.py --bench build/output/bin/bench_render
    /usr/bin/python3 bench/compare_mapnik.py --labels --labels-bench build/output/bin/bench_labeling

Options: --data DIR keeps the GeoPackages there (default: skerry-bench-data in the temporary
directory; they are written once by bench_render and reused), --repetitions N runs of each
case (the best one counts; in the whole-process comparison the median), --images DIR saves every drawn image as PNG for a look,
--time real compares wall-clock times instead of the process's CPU time (CPU time is the
default as it is the steadier one on a busy machine), --program PATH the skerry program for
the whole-process comparison (default: build/output/bin/skerry; --no-whole skips it).

Whole process: a user's view of the same work. Our program started with --snapshot draws the
GeoPackage (and, as the small case, the 12 cantons of tests/testdata/lux.shp) into a
1024 x 768 PNG and exits; Mapnik's side is a fresh Python process that imports mapnik, draws
the same file with the same symbology and saves the PNG. Both are timed from start to exit:
wall-clock, the CPU time (user + system) and the peak resident memory of the child process;
runs of ours and Mapnik's alternate, and the medians count.

The cases are those of bench_render: 100,000 small polygons with a light blue fill and a
thin (0.26 mm) black outline, and 1,000,000 points drawn as 2 mm red circles with a hairline
black outline, each into a 1024 x 768 image at 96 dpi showing the data's extent grown to the
image's aspect ratio. Mapnik reads the same GeoPackage through its OGR plugin with the same
symbology in pixels. Mapnik always antialiases; ours is shown both without (aa0) and with
(aa1) antialiasing. Ours is measured reading through the OGR C API (ReadAndRender) and
through the vector layer and its ogr provider (LayerDraw).

Labels (--labels, with --labels-bench build/output/bin/bench_labeling): 10,000 places labelled
from a text column with no overlap, and the world's countries labelled over a point inside
their polygons, as bench_labeling draws them (9 point DejaVu Sans, 12 pixels at 96 dpi, no
halo; features are no obstacles). Mapnik draws the same features with a TextSymbolizer of the
same face and size (its default placement: on the point, the polygon's interior), counting
its labels through a label collision detector. The labelling time of each is its map with
labels minus the same map without; the table gives their ratio, the labels each placed, and
our labelling time against our own drawing of the features.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

WIDTH = 1024
HEIGHT = 768
DPI = 96.0

# name, layer, grid (data extent 0..grid), bench prefix, feature count
CASES = [
    ("polygons", "polygons", 317, "BM_", 100000),
    ("points", "points", 1000, "BM_Points", 1000000),
]


def view_extent(grid):
    """The data extent 0..grid grown to the image's aspect ratio around its centre (as bench_render)."""
    mupp = max(grid / WIDTH, grid / HEIGHT)
    c = grid / 2.0
    return (c - mupp * WIDTH / 2, c - mupp * HEIGHT / 2, c + mupp * WIDTH / 2, c + mupp * HEIGHT / 2)


def run_bench(bench, data_dir, images, repetitions, metric):
    """Runs bench_render; {benchmark name: best time in ms}."""
    env = dict(os.environ)
    env["SKERRY_BENCH_DATA"] = data_dir
    if images:
        env["SKERRY_BENCH_IMAGES"] = images
    cmd = [bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
           "--benchmark_report_aggregates_only=true",
           "--benchmark_filter=OgrRead|LayerDraw"]
    out = subprocess.run(cmd, env=env, check=True, stdout=subprocess.PIPE).stdout
    results = {}
    key = "cpu_time" if metric == "cpu" else "real_time"
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            print("bench_render: %s: %s" % (b["name"], b.get("error_message")), file=sys.stderr)
            continue
        name = b["name"]
        if not name.endswith("_min"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        results[name[:-len("_min")]] = b[key] * scale
    return results


def mapnik_time(mapnik, path, layer, grid, kind, repetitions, metric, image_path):
    """Best time (ms) of Mapnik opening the file and drawing it."""
    mm = DPI / 25.4
    best = None
    for _ in range(repetitions):
        clock = time.process_time if metric == "cpu" else time.perf_counter
        start = clock()
        m = mapnik.Map(WIDTH, HEIGHT)
        m.background = mapnik.Color("white")
        style = mapnik.Style()
        rule = mapnik.Rule()
        if kind == "polygons":
            fill = mapnik.PolygonSymbolizer()
            fill.fill = mapnik.Color(80, 140, 220)
            rule.symbols.append(fill)
            outline = mapnik.LineSymbolizer()
            outline.stroke = mapnik.Color(0, 0, 0)
            outline.stroke_width = 0.26 * mm
            rule.symbols.append(outline)
        else:
            marker = mapnik.MarkersSymbolizer()
            marker.fill = mapnik.Color(220, 60, 40)
            marker.stroke = mapnik.Color(0, 0, 0)
            marker.stroke_width = 1.0
            size = mapnik.Expression("%f" % (2.0 * mm))
            marker.width = size
            marker.height = size
            marker.allow_overlap = True
            marker.ignore_placement = True
            rule.symbols.append(marker)
        style.rules.append(rule)
        m.append_style("style", style)
        lyr = mapnik.Layer(layer)
        lyr.datasource = mapnik.Ogr(file=path, layer=layer)
        lyr.styles.append("style")
        m.layers.append(lyr)
        m.zoom_to_box(mapnik.Box2d(*view_extent(grid)))
        image = mapnik.Image(WIDTH, HEIGHT)
        mapnik.render(m, image)
        elapsed = (clock() - start) * 1000.0
        best = elapsed if best is None else min(best, elapsed)
    if image_path:
        image.save(image_path, "png")
    return best


MAPNIK_SCRIPT = r"""
import sys
import mapnik
path, layer, kind, x0, y0, x1, y1, out = sys.argv[1:]
mm = 96.0 / 25.4
m = mapnik.Map(1024, 768)
m.background = mapnik.Color("white")
style = mapnik.Style()
rule = mapnik.Rule()
fill = mapnik.PolygonSymbolizer()
fill.fill = mapnik.Color(80, 140, 220)
rule.symbols.append(fill)
outline = mapnik.LineSymbolizer()
outline.stroke = mapnik.Color(0, 0, 0)
outline.stroke_width = 0.26 * mm
rule.symbols.append(outline)
style.rules.append(rule)
m.append_style("style", style)
lyr = mapnik.Layer(layer)
if kind == "shape":
    lyr.datasource = mapnik.Shapefile(file=path)
else:
    lyr.datasource = mapnik.Ogr(file=path, layer=layer)
lyr.styles.append("style")
m.layers.append(lyr)
m.zoom_to_box(mapnik.Box2d(float(x0), float(y0), float(x1), float(y1)))
mapnik.render_to_file(m, out, "png")
"""


def run_once(cmd, env):
    """Wall-clock and CPU (user + system) time in ms and peak RSS in MB of one run of cmd; None when it failed."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # the child's own resource use (not that of every child so far)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter() - start) * 1000.0
    err = proc.stderr.read()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode not in (0, 1):
        print("%s: exit status %d\n%s" % (cmd[0], proc.returncode, err.decode(errors="replace")), file=sys.stderr)
        return None
    return wall, (usage.ru_utime + usage.ru_stime) * 1000.0, usage.ru_maxrss / 1024.0


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2.0


def whole_process(program, cases, repetitions, images):
    """Rows (case, ours (wall, cpu, MB), Mapnik (wall, cpu, MB)) of whole-process snapshots:
    medians of runs of ours and Mapnik's interleaved, so that both see the same load."""
    work = tempfile.mkdtemp(prefix="skerry-whole-")
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["XDG_CONFIG_HOME"] = os.path.join(work, "xdg")
    env["HOME"] = work
    config = os.path.join(work, "config")
    rows = []
    for name, path, layer, kind, extent in cases:
        ours_png = os.path.join(images or work, "%s_whole_ours.png" % name)
        theirs_png = os.path.join(images or work, "%s_whole_mapnik.png" % name)
        ours_cmd = [program, "--nologo", "--configpath", config, "--snapshot", ours_png,
                    "--width", str(WIDTH), "--height", str(HEIGHT), "--extent", "%f,%f,%f,%f" % extent, path]
        theirs_cmd = ["/usr/bin/python3", "-c", MAPNIK_SCRIPT, path, layer, kind] + ["%f" % v for v in extent] + [theirs_png]
        # a first start of each sets up what later starts find (our user database, caches)
        run_once(ours_cmd, env)
        run_once(theirs_cmd, env)
        ours, theirs = [], []
        for _ in range(repetitions):
            ours.append(run_once(ours_cmd, env))
            theirs.append(run_once(theirs_cmd, env))
        if None in ours or None in theirs:
            rows.append((name, None, None))
            continue
        rows.append((name, tuple(median(v) for v in zip(*ours)), tuple(median(v) for v in zip(*theirs))))
    return rows


LABEL_CASES = [
    # name, bench prefix, data file, layer or None for a shapefile, symbolizer, extent
    ("places", "Places", "places.gpkg", "places",
     '<MarkersSymbolizer fill="rgb(220,60,40)" stroke="black" stroke-width="1" width="7.56" height="7.56" '
     'allow-overlap="true" ignore-placement="true"/>', (0, 0, 1024, 768)),
    ("countries", "Countries", "naturalearth_lowres.shp", None,
     '<PolygonSymbolizer fill="rgb(230,225,200)"/><LineSymbolizer stroke="rgb(90,90,90)" stroke-width="0.98"/>',
     (-180, -90, 180, 90)),
]

LABEL_TEXT = ('<TextSymbolizer face-name="DejaVu Sans Book" size="12" fill="black" allow-overlap="false"%s>'
              '[name]</TextSymbolizer>')


def mapnik_label_time(mapnik, data_dir, case, text, repetitions, metric, image_path):
    """Best time (ms) of Mapnik drawing the case, with or without labels, and the labels placed."""
    name, _, data, layer, symbolizer, extent = case
    path = os.path.join(data_dir, data)
    if layer:
        source = '<Parameter name="type">ogr</Parameter><Parameter name="file">%s</Parameter><Parameter name="layer">%s</Parameter>' % (path, layer)
    else:
        source = '<Parameter name="type">shape</Parameter><Parameter name="file">%s</Parameter>' % path
    label = LABEL_TEXT % ("" if layer else ' placement="interior"') if text else ""
    xml = ('<Map background-color="white"><Style name="s"><Rule>%s%s</Rule></Style>'
           '<Layer name="l"><StyleName>s</StyleName><Datasource>%s</Datasource></Layer></Map>') % (symbolizer, label, source)
    clock = time.process_time if metric == "cpu" else time.perf_counter
    best = None
    placed = 0
    for _ in range(repetitions):
        start = clock()
        m = mapnik.Map(WIDTH, HEIGHT)
        mapnik.load_map_from_string(m, xml)
        m.zoom_to_box(mapnik.Box2d(*extent))
        image = mapnik.Image(WIDTH, HEIGHT)
        detector = mapnik.LabelCollisionDetector(m)
        mapnik.render_with_detector(m, image, detector)
        elapsed = (clock() - start) * 1000.0
        placed = len(detector.boxes())
        best = elapsed if best is None else min(best, elapsed)
    if image_path:
        image.save(image_path, "png")
    return best, placed


def run_label_bench(bench, data_dir, images, repetitions, metric):
    """Runs bench_labeling; {benchmark name: (best time in ms, labels placed)}."""
    env = dict(os.environ)
    env["SKERRY_BENCH_DATA"] = data_dir
    if images:
        env["SKERRY_BENCH_IMAGES"] = images
    cmd = [bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
           "--benchmark_report_aggregates_only=true"]
    out = subprocess.run(cmd, env=env, check=True, stdout=subprocess.PIPE).stdout
    results = {}
    key = "cpu_time" if metric == "cpu" else "real_time"
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred") or not b["name"].endswith("_min"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        results[b["name"][:-len("_min")]] = (b[key] * scale, b.get("labels"))
    return results


def labels_comparison(mapnik, bench, data_dir, images, repetitions, metric):
    print("bench_labeling ...", file=sys.stderr)
    ours = run_label_bench(bench, data_dir, images, repetitions, metric)
    print()
    print("Labels: %s time in ms, best of %d; %d x %d image" % ("CPU" if metric == "cpu" else "Wall-clock",
                                                                repetitions, WIDTH, HEIGHT))
    print("%-10s %-7s %9s %9s %9s %8s %9s %9s %9s %8s %8s %8s %8s" % (
        "case", "search", "ours map", "+labels", "labelling", "labels", "Mapnik", "+labels", "labelling", "labels",
        "/Mapnik", "/draw", "placed"))
    for case in LABEL_CASES:
        name, prefix = case[0], case[1]
        print("Mapnik: %s labels ..." % name, file=sys.stderr)
        plain, _ = mapnik_label_time(mapnik, data_dir, case, False, repetitions, metric, None)
        image_path = os.path.join(images, "%s_labels_mapnik.png" % name) if images else None
        labelled, theirs_placed = mapnik_label_time(mapnik, data_dir, case, True, repetitions, metric, image_path)
        theirs = labelled - plain
        draw = ours.get("BM_%sDraw" % prefix, (None, None))[0]
        for search, search_name in ((0, "chain"), (4, "falp")):
            with_labels, placed = ours.get("BM_%sLabels/search:%d" % (prefix, search), (None, None))
            mine = with_labels - draw if with_labels is not None and draw is not None else None
            ratio = "%8.2f" % (mine / theirs) if mine is not None and theirs > 0 else "%8s" % "-"
            own = "%8.2f" % (mine / draw) if mine is not None and draw else "%8s" % "-"
            share = "%8.2f" % (placed / theirs_placed) if placed and theirs_placed else "%8s" % "-"
            print("%-10s %-7s %9.1f %9.1f %9.1f %8s %9.1f %9.1f %9.1f %8d %s %s %s" % (
                name, search_name, draw or 0, with_labels or 0, mine or 0, int(placed or 0), plain, labelled, theirs,
                theirs_placed, ratio, own, share))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=os.path.join(here, "..", "build", "output", "bin", "bench_render"),
                        help="the bench_render program of a build made with -DSKERRY_BUILD_BENCH=ON")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "skerry-bench-data"),
                        help="directory of the GeoPackages (written when missing)")
    parser.add_argument("--repetitions", type=int, default=3, help="runs of each case; the best counts")
    parser.add_argument("--images", help="directory to save the drawn images into")
    parser.add_argument("--time", choices=["cpu", "real"], default="cpu", help="CPU time of the process, or wall-clock time")
    parser.add_argument("--program", default=os.path.join(here, "..", "build", "output", "bin", "skerry"),
                        help="the skerry program for the whole-process comparison")
    parser.add_argument("--no-whole", action="store_true", help="skip the whole-process comparison")
    parser.add_argument("--labels", action="store_true", help="compare labelling only (bench_labeling against Mapnik's text)")
    parser.add_argument("--labels-bench", default=os.path.join(here, "..", "build", "output", "bin", "bench_labeling"),
                        help="the bench_labeling program of a build made with -DSKERRY_BUILD_BENCH=ON")
    args = parser.parse_args()

    try:
        import mapnik
    except ImportError:
        sys.exit("python3-mapnik is not installed (scripts/install-deps installs it)")
    os.makedirs(args.data, exist_ok=True)
    if args.images:
        os.makedirs(args.images, exist_ok=True)
    if args.labels:
        if not os.access(args.labels_bench, os.X_OK):
            sys.exit("no bench_labeling at %s: build with -DSKERRY_BUILD_BENCH=ON and pass --labels-bench" % args.labels_bench)
        labels_comparison(mapnik, args.labels_bench, args.data, args.images, args.repetitions, args.time)
        return
    if not os.access(args.bench, os.X_OK):
        sys.exit("no bench_render at %s: build with -DSKERRY_BUILD_BENCH=ON and pass --bench" % args.bench)

    print("bench_render (writes the GeoPackages on the first run) ...", file=sys.stderr)
    ours = run_bench(args.bench, args.data, args.images, args.repetitions, args.time)

    rows = []
    for name, layer, grid, prefix, count in CASES:
        path = os.path.join(args.data, name + ".gpkg")
        print("Mapnik: %s ..." % name, file=sys.stderr)
        image_path = os.path.join(args.images, "%s_mapnik.png" % name) if args.images else None
        theirs = mapnik_time(mapnik, path, layer, grid, name, args.repetitions, args.time, image_path)
        ogr = ours.get(prefix + "OgrRead")
        for label, bench in (("OGR read + render", "OgrReadAndRender"), ("layer draw", "LayerDraw")):
            for aa in (0, 1):
                t = ours.get("%s%s/aa:%d" % (prefix, bench, aa))
                rows.append((name, "%s aa%d" % (label, aa), t, ogr, theirs))

    def ms(v):
        return "%9.0f" % v if v is not None else "%9s" % "-"

    def ratio(a, b):
        return "%8.2f" % (a / b) if a is not None and b else "%8s" % "-"

    print()
    print("%s time in ms, best of %d; %d x %d image" % ("CPU" if args.time == "cpu" else "Wall-clock",
                                                        args.repetitions, WIDTH, HEIGHT))
    print("%-9s %-22s %9s %9s %9s %8s %8s" % ("case", "ours", "ours", "OGR read", "Mapnik", "/OGR", "/Mapnik"))
    for name, label, t, ogr, theirs in rows:
        print("%-9s %-22s %s %s %s %s %s" % (name, label, ms(t), ms(ogr), ms(theirs), ratio(t, ogr), ratio(t, theirs)))

    if args.no_whole:
        return
    if not os.access(args.program, os.X_OK):
        sys.exit("no skerry program at %s: pass --program" % args.program)
    lux = os.path.join(here, "..", "tests", "testdata", "lux.shp")
    grid = CASES[0][2]
    cases = [("polygons", os.path.join(args.data, "polygons.gpkg"), "polygons", "ogr", view_extent(grid)),
             # Luxembourg's cantons, shown whole (degrees)
             ("small", lux, "lux", "shape", (5.6, 49.3, 6.7, 50.3))]
    print("Whole process ...", file=sys.stderr)
    whole = whole_process(args.program, cases, args.repetitions, args.images)
    print()
    print("Whole process, start to exit, medians of %d interleaved runs; %d x %d PNG" % (args.repetitions, WIDTH, HEIGHT))
    print("%-9s %9s %9s %9s %9s %7s %7s %8s %8s %8s" % ("case", "ours wall", "Mapnik", "ours CPU", "Mapnik", "ours MB", "Mapnik",
                                                       "wall", "CPU", "memory"))
    for name, ours, theirs in whole:
        if ours is None:
            print("%-9s failed" % name)
            continue
        (ow, oc, om), (tw, tc, tm) = ours, theirs
        print("%-9s %s %s %s %s %7.1f %7.1f %s %s %s" % (name, ms(ow), ms(tw), ms(oc), ms(tc), om, tm,
                                                         ratio(ow, tw), ratio(oc, tc), ratio(om, tm)))

if __name__ == "__main__":
    main()
