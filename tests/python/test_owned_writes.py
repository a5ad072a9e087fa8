"""A write touches only what it owns, as the users' reports were made through the module: a link
planted at a name a driver writes on its way (a shapefile's packed table, a CSV file's rewrite)
is never written through, and the program's own folder of temporary files is removed by its
descriptor at the end of a run, or by the next run when the first was killed.

Every row runs in a child interpreter of its own; the rows about the end of a run start runs of
their own and look at what they left.
"""

import pytest

import childinterpreter

PRELUDE = childinterpreter.COMMON_PRELUDE + """
import shutil, signal, subprocess, tempfile, textwrap
from osgeo import gdal, ogr

signal.alarm(240)
gdal.UseExceptions()
app = SkrApplication(["owned"], False)
WORK = tempfile.mkdtemp()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def regular(path):
    return os.path.isfile(path) and not os.path.islink(path)


def run_of_its_own(code, env=None):
    # a run of the program in a process of its own: (exit status, what it printed)
    script = "import os, sys\\nfrom osgeo import gdal\\nfrom PyQt5.QtCore import qEnvironmentVariable\\nfrom skerry.core import *\\n" \\
             "app = SkrApplication(['run'], False)\\nSkrApplication.registerOgrDrivers()\\n" + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    return done.returncode, done.stdout.strip()


def swapped_as_the_run_ends(folder, prefix, env=None):
    # a run whose own folder (the expression folder finds it) is renamed away, and a link to a
    # folder of the user's put in its place, before the run ends: the user's folder stays whole,
    # the folder made is emptied where it went, the link is left
    victim = tempfile.mkdtemp(dir=WORK)
    with open(os.path.join(victim, "thesis.txt"), "w") as f:
        f.write("years of work")
    away = os.path.join(tempfile.mkdtemp(dir=WORK), "away")
    status, out = run_of_its_own('''
        made = %s
        assert os.path.basename(made).startswith(%r) and os.path.isdir(made), made
        with open(os.path.join(made, "left.db"), "w") as f:
            f.write("left")
        os.rename(made, %r)
        os.symlink(%r, made)
        print(made)
    ''' % (folder, prefix, away, victim), env)
    assert status == 0, out
    assert os.path.islink(out)
    with open(os.path.join(victim, "thesis.txt")) as f:
        assert f.read() == "years of work"
    assert os.listdir(away) == []
"""

ROWS = {
    "a shapefile's pack does not write through a link at its packed table": """
        for ext in ("shp", "shx", "dbf", "prj"):
            shutil.copy(os.path.join(DATA, "lux." + ext), os.path.join(WORK, "lux." + ext))
        # another data set of the user's, and the link a downloaded folder brought along
        shutil.copy(os.path.join(DATA, "nc.dbf"), os.path.join(WORK, "roads.dbf"))
        os.symlink("roads.dbf", os.path.join(WORK, "lux_packed.dbf"))
        roads = digest(os.path.join(WORK, "roads.dbf"))
        layer = SkrVectorLayer(os.path.join(WORK, "lux.shp"), "lux", "ogr")
        assert layer.isValid()
        count = layer.featureCount()
        assert layer.startEditing() and layer.deleteFeature(0)
        assert layer.commitChanges(), layer.commitErrors()
        # the pack as the layer goes is refused: the record stays marked, nothing else changes
        del layer
        gc.collect()
        assert digest(os.path.join(WORK, "roads.dbf")) == roads
        assert os.path.islink(os.path.join(WORK, "lux_packed.dbf"))
        for ext in ("shp", "shx", "dbf"):
            assert regular(os.path.join(WORK, "lux." + ext)), ext
        source = ogr.Open(os.path.join(WORK, "lux.shp"))
        assert len(list(source.GetLayer(0))) == count - 1
    """,
    "a CSV commit does not write through a link at the file it writes anew": """
        path = os.path.join(WORK, "d.csv")
        with open(path, "w") as f:
            f.write('WKT,name\\n"POINT (1 2)",a\\n"POINT (3 4)",b\\n')
        mine = os.path.join(WORK, "mine.csv")
        with open(mine, "w") as f:
            f.write("the user's own table\\n")
        os.symlink("mine.csv", os.path.join(WORK, "d.csv_ogr_tmp.csv"))
        before = digest(path), digest(mine)
        layer = SkrVectorLayer(path, "d", "ogr")
        assert layer.isValid() and layer.startEditing() and layer.deleteFeature(1)
        assert not layer.commitChanges()
        assert any("d.csv_ogr_tmp.csv" in line for line in layer.commitErrors()), layer.commitErrors()
        del layer
        gc.collect()
        assert (digest(path), digest(mine)) == before
        assert regular(path)
    """,
    "the folder of GDAL's temporary files is removed by its descriptor, whatever took its name": """
        swapped_as_the_run_ends('gdal.GetConfigOption("CPL_TMPDIR")', "skerry-gdal-")
    """,
    "the runtime folder made for one run is removed by its descriptor, whatever took its name": """
        temp = tempfile.mkdtemp(dir=WORK)
        # the shared name is taken by something else: a folder of a unique name is made for the run
        open(os.path.join(temp, "skerry-runtime-%d" % os.getuid()), "w").close()
        env = dict(os.environ, TMPDIR=temp)
        env.pop("XDG_RUNTIME_DIR", None)
        swapped_as_the_run_ends('qEnvironmentVariable("XDG_RUNTIME_DIR")', "skerry-runtime-", env)
    """,
    "a run killed leaves its folder of GDAL's temporary files, which the next run removes": """
        status, first = run_of_its_own('''
            scratch = gdal.GetConfigOption("CPL_TMPDIR")
            with open(os.path.join(scratch, "index.db"), "w") as f:
                f.write("index")
            print(scratch, flush=True)
            os.kill(os.getpid(), 9)
        ''')
        assert status == -9 and os.path.isfile(os.path.join(first, "index.db")), (status, first)
        status, second = run_of_its_own('''
            print(gdal.GetConfigOption("CPL_TMPDIR"))
        ''')
        assert status == 0 and second != first
        assert not os.path.exists(first)
        assert not os.path.exists(second)
    """,
}


@pytest.fixture(scope="module")
def outcomes():
    return childinterpreter.run_rows(ROWS, PRELUDE)


@pytest.mark.parametrize("name", list(ROWS))
def test_row_owned_writes(outcomes, name):
    childinterpreter.assert_row_done(outcomes[name])
