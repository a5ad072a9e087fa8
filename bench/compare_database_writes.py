#!/usr/bin/python3
"""Verified writes into databases against GDAL's and the databases' own tools doing the same work.

How to run (not part of CI; needs python3-gdal, gdal-bin, PostgreSQL with PostGIS, which scripts/install-deps installs, and a built module):

    cmake --build build --target skerry_python_core ogrprovider postgresprovider spatialiteprovider
    /usr/bin/python3 bench/compare_database_writes.py

The script starts a PostgreSQL server of its own on loopback (initdb in a temporary folder,
as the server's user when run as root; stopped at the end) with PostGIS. A GeoPackage of
--points points and one of --polygons polygons of 50 vertices, with five fields (integer,
64-bit integer, real, text, date; see compare_export.py) are written once into --data. Each case then runs in a fresh process
pinned to one core (taskset -c --cpu), timed and measured by /usr/bin/time (elapsed time,
peak resident memory):
- import: ours is SkrVectorLayerImport.importLayer(layer, uri, "postgres", None), which
  writes in one transaction and reads every feature back before it commits; GDAL's is
  `ogr2ogr -f PostgreSQL PG:… source.gpkg -nln table` (COPY in one transaction), which reads
  nothing back. Each run writes a new table; both build a spatial index after the rows (the
  tree before these changes built none).
- import into SpatiaLite: ours is importLayer(layer, "dbname='db.sqlite' table=… (geom)",
  "spatialite", None) (one transaction, each batch read back as it is written, the R*Tree
  index built after the rows); GDAL's is `ogr2ogr -update -f SQLite db.sqlite source.gpkg
  -nln table` into the same SpatiaLite database. The points, and the polygons (measured
  before with 20 vertices, now with 50), each into a new table.
- commits: the points are put into a PostGIS table and a SpatiaLite table once (by
  ogr2ogr, with a spatial index); ours opens the layer with the `postgres` or `spatialite`
  provider, changes one value (or 1,000 values, adds a field, adds 1,000 points, deletes 1,000
  points or moves 1,000 geometries) in its edit buffer and times
  commitChanges() alone (it reads back what it wrote and keeps the count and the extent);
  the twin is the same change as one transaction of `psql` or one statement of `ogrinfo -sql`, timed
  around the process.
The sides alternate (ours, GDAL, ours, GDAL…) for --rounds rounds; the minima count, and the
ratios are ours / GDAL (elapsed seconds, or with --measure cpu the seconds the process ran, user
and system: on PostgreSQL the client's alone, which other work on a loaded machine moves less). With --baseline-prefix (the output directory of another build, e.g.
the tree before a change) that build runs first in every round, for a measure before and
after.
"""

import argparse
import math
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from osgeo import ogr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare_export import make_source  # noqa: E402

# What our side runs in its own process: argv is (mode, uri or path, table, field).
CHILD = r'''
import sys, time
from skerry.core import (SkrApplication, SkrDataSourceURI, SkrFeature, SkrGeometry, SkrPoint, SkrVectorLayer,
                         SkrVectorLayerImport)
app = SkrApplication(["bench"], False)
mode, target, table, source = sys.argv[1:5]
if mode.startswith("import"):
    provider = mode.split("-")[1]
    name = "polygons" if "polygons" in source else "points"
    layer = SkrVectorLayer(source + "|layername=" + name, name, "ogr")
    assert layer.isValid()
    error, message = SkrVectorLayerImport.importLayer(layer, target, provider, None)
    assert error == SkrVectorLayerImport.NoError, message
    print("TIMED -1")
else:
    provider = mode.split("-")[0]
    layer = SkrVectorLayer(target, "t", provider)
    assert layer.isValid(), target
    assert layer.startEditing()
    code = layer.fieldNameIndex("code")
    if mode.endswith("one"):
        assert layer.changeAttributeValue(1, code, -1)
    elif mode.endswith("values"):
        for fid in range(1, 1001):
            assert layer.changeAttributeValue(fid, code, -1)
    elif mode.endswith("field"):
        from skerry.core import SkrField
        from PyQt5.QtCore import QVariant
        assert layer.addAttribute(SkrField(table, QVariant.Int, "integer"))
    elif mode.endswith("delete"):
        first = int(table)
        for fid in range(first, first + 1000):
            assert layer.deleteFeature(fid)
    elif mode.endswith("move"):
        for fid in range(1001, 2001):
            assert layer.changeGeometry(fid, SkrGeometry.fromPoint(SkrPoint(fid * 0.001, 2.0)))
    else:
        for i in range(1000):
            f = SkrFeature()
            f.setAttributeMap({code: i})
            f.setGeometry(SkrGeometry.fromPoint(SkrPoint(i * 0.001, 1.0)))
            assert layer.addFeature(f, False)
    start = time.perf_counter()
    ok = layer.commitChanges()
    print("TIMED %.4f" % (time.perf_counter() - start))
    assert ok, layer.commitErrors()
del app
'''


class Server:
    """A PostgreSQL server with PostGIS on loopback in a temporary folder."""

    def __init__(self):
        versions = sorted(os.listdir("/usr/lib/postgresql"), key=float, reverse=True)
        self.bin = "/usr/lib/postgresql/%s/bin" % versions[0]
        self.folder = tempfile.mkdtemp(prefix="skerry-bench-pg-")
        prefix = []
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres") if "postgres" in [p.pw_name for p in pwd.getpwall()] else pwd.getpwnam("nobody")
            os.chown(self.folder, user.pw_uid, user.pw_gid)
            prefix = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups", "--"]
        data = os.path.join(self.folder, "data")
        subprocess.run(prefix + [self.bin + "/initdb", "-D", data, "-U", "bench", "--auth=trust", "-E", "UTF8", "--no-locale",
                                 "--no-sync"], check=True, stdout=subprocess.DEVNULL)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(prefix + [self.bin + "/postgres", "-D", data, "-p", str(self.port), "-k", self.folder,
                                                  "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off",
                                                  "-c", "synchronous_commit=off", "-c", "full_page_writes=off"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.info = "host=127.0.0.1 port=%d dbname=bench user=bench sslmode=disable" % self.port
        for _ in range(300):
            if subprocess.run([self.bin + "/pg_isready", "-h", "127.0.0.1", "-p", str(self.port)], stdout=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        self.psql("CREATE DATABASE bench", database="postgres")
        self.psql("CREATE EXTENSION postgis")

    def psql(self, sql, database="bench"):
        info = self.info.replace("dbname=bench", "dbname=" + database)
        done = subprocess.run([self.bin + "/psql", info, "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done.stdout.strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)
        shutil.rmtree(self.folder, ignore_errors=True)


def timed(command, cpu, environment, measure="elapsed"):
    """Runs \\a command pinned to \\a cpu: (seconds, peak MB); the seconds it printed as TIMED when it did.
    The seconds are the elapsed ones, or with \\a measure "cpu" those the process ran (user and
    system: the client's, the server's work on PostgreSQL left out)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "taskset", "-c", str(cpu)] + command,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    lines = result.stderr.strip().splitlines()
    if result.returncode != 0:
        raise RuntimeError(" ".join(lines[:-1])[-600:] or "failed")
    elapsed, user, system, kilobytes = lines[-1].split()
    seconds = float(user) + float(system) if measure == "cpu" else float(elapsed)
    if measure == "cpu":
        return seconds, int(kilobytes) / 1024.0
    for line in result.stdout.splitlines():
        if line.startswith("TIMED ") and float(line.split()[1]) >= 0:
            seconds = float(line.split()[1])
    return seconds, int(kilobytes) / 1024.0


def environment_of(prefix):
    environment = dict(os.environ)
    environment["SKERRY_PREFIX_PATH"] = prefix
    environment["PYTHONPATH"] = os.path.join(prefix, "python")
    environment["QT_QPA_PLATFORM"] = "offscreen"
    return environment


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--points", type=int, default=200000)
    parser.add_argument("--polygons", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "skerry-compare-database"))
    parser.add_argument("--cases", default="", help="only the cases whose name holds this text")
    parser.add_argument("--prefix", default=os.path.join(HERE, "..", "build", "output"))
    parser.add_argument("--baseline-prefix", default="", help="the output directory of another build, measured as well")
    parser.add_argument("--measure", choices=["elapsed", "cpu"], default="elapsed",
                        help="elapsed seconds (or those an operation printed), or the seconds the process ran (user and system)")
    args = parser.parse_args()

    os.makedirs(args.data, exist_ok=True)
    sources = {}
    for name, number, vertices in (("points", args.points, 1), ("polygons", args.polygons, 50)):
        path = os.path.join(args.data, "%s-%d.gpkg" % (name, number))
        if not os.path.exists(path):
            part = path[:-len(".gpkg")] + "-part.gpkg"
            make_source(part, name, number, vertices)
            os.rename(part, path)
        sources[name] = path
    source = sources["points"]
    polygons = sources["polygons"]
    child = os.path.join(args.data, "child.py")
    with open(child, "w") as f:
        f.write(CHILD)

    server = Server()
    work = tempfile.mkdtemp(dir=args.data)
    try:
        # the tables the commits change: written once by GDAL
        pg = "PG:" + server.info
        subprocess.run(["ogr2ogr", "-f", "PostgreSQL", pg, source, "points", "-nln", "fixed", "-lco", "FID=id",
                        "-lco", "GEOMETRY_NAME=geom"], check=True)
        server.psql("VACUUM ANALYZE fixed")
        lite = os.path.join(work, "fixed.sqlite")
        subprocess.run(["ogr2ogr", "-f", "SQLite", "-dsco", "SPATIALITE=YES", lite, source, "points", "-nln", "fixed",
                        "-lco", "FID=pk", "-lco", "GEOMETRY_NAME=geom"], check=True)
        # the database both sides import into (a new table each run)
        store = os.path.join(work, "store.sqlite")
        subprocess.run(["ogr2ogr", "-f", "SQLite", "-dsco", "SPATIALITE=YES", store, source, "points", "-nln", "seed",
                        "-where", "code < 0"], check=True)
        counter = [0]

        def new_table():
            counter[0] += 1
            return "imported%d" % counter[0]

        def new_field():
            counter[0] += 1
            return "added%d" % counter[0]

        # each run deletes 1,000 points no run deleted before: from the far end of the table
        deleted = [args.points + 1]

        def next_deletions():
            deleted[0] -= 1000
            return deleted[0]

        def ours(prefix):
            environment = environment_of(prefix)
            return {
                "import points -> PostGIS": lambda: [sys.executable, child, "import-postgres",
                                                     "%s key='id' table=\"public\".\"%s\" (geom)" % (server.info, new_table()), "", source],
                "import points -> SpatiaLite": lambda: [sys.executable, child, "import-spatialite",
                                                        "dbname='%s' table=\"%s\" (geom)" % (store, new_table()), "", source],
                "import polygons -> SpatiaLite": lambda: [sys.executable, child, "import-spatialite",
                                                          "dbname='%s' table=\"%s\" (geom)" % (store, new_table()), "", polygons],
                "import polygons -> PostGIS": lambda: [sys.executable, child, "import-postgres",
                                                       "%s key='id' table=\"public\".\"%s\" (geom)" % (server.info, new_table()), "", polygons],
                "commit one value, postgres": lambda: [sys.executable, child, "postgres-one",
                                                       "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info, "", ""],
                "commit 1,000 additions, postgres": lambda: [sys.executable, child, "postgres-add",
                                                             "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info, "", ""],
                "commit 1,000 values, postgres": lambda: [sys.executable, child, "postgres-values",
                                                          "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info, "", ""],
                "commit a field added, postgres": lambda: [sys.executable, child, "postgres-field",
                                                           "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info, new_field(), ""],
                "commit 1,000 deletions, postgres": lambda: [sys.executable, child, "postgres-delete",
                                                             "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info,
                                                             str(next_deletions()), ""],
                "commit 1,000 moved geometries, postgres": lambda: [sys.executable, child, "postgres-move",
                                                                    "%s key='id' table=\"public\".\"fixed\" (geom)" % server.info, "", ""],
                "commit one value, spatialite": lambda: [sys.executable, child, "spatialite-one",
                                                         "dbname='%s' table=\"fixed\" (geom)" % lite, "", ""],
                "commit 1,000 values, spatialite": lambda: [sys.executable, child, "spatialite-values",
                                                            "dbname='%s' table=\"fixed\" (geom)" % lite, "", ""],
                "commit a field added, spatialite": lambda: [sys.executable, child, "spatialite-field",
                                                             "dbname='%s' table=\"fixed\" (geom)" % lite, new_field(), ""],
                "commit 1,000 additions, spatialite": lambda: [sys.executable, child, "spatialite-add",
                                                               "dbname='%s' table=\"fixed\" (geom)" % lite, "", ""],
            }, environment

        additions = ",".join("(%d, ST_SetSRID(ST_MakePoint(%s, 1), 4326))" % (i, repr(i * 0.001)) for i in range(1000))
        lite_additions = ",".join("(%d, MakePoint(%s, 1, 4326))" % (i, repr(i * 0.001)) for i in range(1000))
        gdal = {
            "import points -> PostGIS": lambda: ["ogr2ogr", "-f", "PostgreSQL", pg, source, "points", "-nln", new_table()],
            "import points -> SpatiaLite": lambda: ["ogr2ogr", "-update", "-f", "SQLite", store, source, "points", "-nln", new_table()],
            "import polygons -> SpatiaLite": lambda: ["ogr2ogr", "-update", "-f", "SQLite", store, polygons, "polygons",
                                                      "-nln", new_table()],
            "import polygons -> PostGIS": lambda: ["ogr2ogr", "-f", "PostgreSQL", pg, polygons, "polygons", "-nln", new_table()],
            "commit one value, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                   "BEGIN; UPDATE fixed SET code = -1 WHERE id = 1; COMMIT;"],
            "commit 1,000 additions, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                         "BEGIN; INSERT INTO fixed (code, geom) VALUES %s; COMMIT;" % additions],
            "commit 1,000 values, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                      "BEGIN; UPDATE fixed SET code = -1 WHERE id BETWEEN 1 AND 1000; COMMIT;"],
            "commit a field added, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                       "BEGIN; ALTER TABLE fixed ADD COLUMN %s integer; COMMIT;" % new_field()],
            "commit 1,000 deletions, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                         "BEGIN; DELETE FROM fixed WHERE id >= %d AND id < %d + 1000; COMMIT;"
                                                         % ((next_deletions(),) * 2)],
            "commit 1,000 moved geometries, postgres": lambda: [server.bin + "/psql", server.info, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                                                "BEGIN; UPDATE fixed SET geom = ST_SetSRID(ST_MakePoint(id * 0.001, 2), 4326)"
                                                                " WHERE id BETWEEN 1001 AND 2000; COMMIT;"],
            "commit one value, spatialite": lambda: ["ogrinfo", "-q", lite, "-sql", "UPDATE fixed SET code = -1 WHERE pk = 1"],
            "commit 1,000 values, spatialite": lambda: ["ogrinfo", "-q", lite, "-sql", "UPDATE fixed SET code = -1 WHERE pk BETWEEN 1 AND 1000"],
            "commit a field added, spatialite": lambda: ["ogrinfo", "-q", lite, "-sql", "ALTER TABLE fixed ADD COLUMN %s integer" % new_field()],
            "commit 1,000 additions, spatialite": lambda: ["ogrinfo", "-q", lite, "-sql", "INSERT INTO fixed (code, geom) VALUES %s" % lite_additions],
        }
        sides = [("ours",) + ours(args.prefix)]
        if args.baseline_prefix:
            sides.insert(0, ("before",) + ours(args.baseline_prefix))
        print("%-36s" % "case", end=" ")
        if args.baseline_prefix:
            print("%9s %7s %9s |" % ("before s", "ratio", "before MB"), end=" ")
        print("%9s %7s %9s %9s %9s" % ("ours s", "ratio", "ours MB", "GDAL s", "GDAL MB"))
        for name in gdal:
            if args.cases not in name:
                continue
            best = {}
            failed = {}
            for _ in range(args.rounds):
                runs = [(side, commands[name](), environment) for side, commands, environment in sides]
                runs.append(("gdal", gdal[name](), dict(os.environ)))
                for side, command, environment in runs:
                    if side in failed:
                        continue
                    try:
                        seconds, megabytes = timed(command, args.cpu, environment, args.measure)
                    except RuntimeError as e:
                        failed[side] = str(e)
                        continue
                    old = best.get(side, (math.inf, math.inf))
                    best[side] = (min(old[0], seconds), min(old[1], megabytes))
                if name.startswith("import") and name.endswith("PostGIS"):
                    # every import wrote every point
                    expected = args.polygons if "polygons" in name else args.points
                    for table in server.psql("SELECT tablename FROM pg_tables WHERE tablename LIKE 'imported%'").split():
                        assert server.psql("SELECT count(*) FROM %s" % table) == str(expected), table
                        server.psql("DROP TABLE %s" % table)
                elif name.startswith("import"):
                    # every import wrote every feature
                    expected = args.polygons if "polygons" in name else args.points
                    database = ogr.Open(store, 1)
                    tables = [database.GetLayer(i).GetName() for i in range(database.GetLayerCount())]
                    for table in tables:
                        if not table.startswith("imported"):
                            continue
                        assert database.GetLayerByName(table).GetFeatureCount() == expected, table
                        database.ExecuteSQL("SELECT DropTable(NULL, '%s')" % table)
                    database = None

            def shown(side):
                if side not in best or "gdal" not in best:
                    return "%9s %7s %9s" % ("failed", "", "")
                return "%9.3f %7.2f %9.0f" % (best[side][0], best[side][0] / best["gdal"][0], best[side][1])
            print("%-36s" % name, end=" ")
            if args.baseline_prefix:
                print("%s |" % shown("before"), end=" ")
            print("%s %9.3f %9.0f" % ((shown("ours"),) + best.get("gdal", (math.nan, math.nan))), flush=True)
            for side, reason in failed.items():
                print("    %s: %s" % (side, reason), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
