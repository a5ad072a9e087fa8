"""Fixtures of the skerry.core tests: they run against the build tree (see CMakeLists.txt)."""

import contextlib
import ctypes
import os
import shutil
import sqlite3
import subprocess
import sys
import time

import pytest
import tempfile

# Never read or write the user's own settings: Qt finds them through HOME and XDG_CONFIG_HOME.
_settings_dir = tempfile.TemporaryDirectory(prefix="skerry-pytest-")
os.environ["HOME"] = _settings_dir.name
os.environ["XDG_CONFIG_HOME"] = os.path.join(_settings_dir.name, "config")
# The files the tests make go into a folder of the run's own (the library's and the programs'
# the tests start too), removed with it as the run ends.
_scratch_dir = tempfile.TemporaryDirectory(prefix="skerry-pytest-tmp-")
# (the PostgreSQL servers run as their own user, in folders of theirs made in it)
os.chmod(_scratch_dir.name, 0o711)
os.environ["TMPDIR"] = _scratch_dir.name
tempfile.tempdir = _scratch_dir.name

_prefix = os.environ.get("SKERRY_PREFIX_PATH")
if _prefix and os.path.join(_prefix, "python") not in sys.path:
    sys.path.insert(0, os.path.join(_prefix, "python"))


@pytest.fixture(scope="session")
def cpp():
    """The test helper library: calls library virtuals from C++, as the core library does."""
    path = os.environ.get("SKERRY_PYTEST_HELPERS")
    if not path:
        pytest.fail("SKERRY_PYTEST_HELPERS is not set (run the tests through CTest)")
    lib = ctypes.CDLL(path)
    lib.skrTestShowMessage.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_int, ctypes.c_int]
    lib.skrTestShowMessage.restype = None
    lib.skrTestNewConsoleAsQObject.argtypes = []
    lib.skrTestNewConsoleAsQObject.restype = ctypes.c_void_p
    text = ctypes.c_char_p
    signatures = {
        "skrTestProviderFieldNames": ([ctypes.c_void_p, text, ctypes.c_int], ctypes.c_int),
        "skrTestProviderAddFeatures": ([ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong)], ctypes.c_int),
        "skrTestProviderUniqueValues": ([ctypes.c_void_p, ctypes.c_int, ctypes.c_int, text, ctypes.c_int], ctypes.c_int),
        "skrTestProviderDescribe": ([ctypes.c_void_p, text, ctypes.c_int], None),
        "skrTestProviderSetSubset": ([ctypes.c_void_p, text], ctypes.c_int),
        "skrTestCloneRamp": ([ctypes.c_void_p, text, ctypes.c_int], ctypes.c_void_p),
        "skrTestDeleteRamp": ([ctypes.c_void_p], None),
        "skrTestNewGradientAsRamp": ([], ctypes.c_void_p),
        "skrTestNewFreakOutAsShaderFunction": ([], ctypes.c_void_p),
        "skrTestShade": ([ctypes.c_void_p, ctypes.c_double, text, ctypes.c_int], None),
        "skrTestNewMemoryProviderAsQObject": ([], ctypes.c_void_p),
        "skrTestNewLayerAsQObject": ([ctypes.c_int, text], ctypes.c_void_p),
        "skrTestNewRendererAsBase": ([ctypes.c_int], ctypes.c_void_p),
        "skrTestCloneRenderer": ([ctypes.c_void_p], ctypes.c_void_p),
        "skrTestDeleteRenderer": ([ctypes.c_void_p], None),
        "skrTestCloneClassicRenderer": ([ctypes.c_void_p], ctypes.c_void_p),
        "skrTestClassicRendererName": ([ctypes.c_void_p, text, ctypes.c_int], None),
        "skrTestDeleteClassicRenderer": ([ctypes.c_void_p], None),
        "skrTestCloneLabelingEngine": ([ctypes.c_void_p], ctypes.c_void_p),
        "skrTestLabelingEngineExit": ([ctypes.c_void_p], None),
        "skrTestDeleteLabelingEngine": ([ctypes.c_void_p], None),
        "skrTestNewVectorFieldAsSymbolLayer": ([], ctypes.c_void_p),
        "skrTestRenderLayer": ([ctypes.c_void_p] * 3 + [ctypes.c_double] * 5, ctypes.c_int),
        "skrTestDrawMapLayer": ([ctypes.c_void_p] * 2 + [ctypes.c_double] * 4, ctypes.c_int),
        "skrTestLayerFeatureCount": ([ctypes.c_void_p], ctypes.c_long),
        "skrTestLayerReadXml": ([ctypes.c_void_p, text], ctypes.c_int),
        "skrTestLayerIsModified": ([ctypes.c_void_p], ctypes.c_int),
        "skrTestCreateSymbolLayerWidget": ([text, ctypes.c_void_p], ctypes.c_void_p),
        "skrTestCreateRendererWidget": ([text] + [ctypes.c_void_p] * 3, ctypes.c_void_p),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = restype
    return lib


def spatialite_layer(path, table, geometry):
    """Our layer of the SpatiaLite table `table`, of geometry column `geometry`, in the database at `path`."""
    from skerry.core import SkrDataSourceURI, SkrVectorLayer
    uri = SkrDataSourceURI()
    uri.setDatabase(path)
    uri.setDataSource("", table, geometry)
    return SkrVectorLayer(uri.uri(), table, "spatialite")


def new_spatialite(path, table, geometry):
    """A new SpatiaLite database at `path` (made by GDAL) and the data source of its table `table`, geometry column `geometry`."""
    from osgeo import ogr
    from skerry.core import SkrDataSourceURI
    ogr.GetDriverByName("SQLite").CreateDataSource(path, ["SPATIALITE=YES"])
    uri = SkrDataSourceURI()
    uri.setDatabase(path)
    uri.setDataSource("", table, geometry)
    return uri.uri()


def psql(postgres, sql, separator="|"):
    """The rows `sql` gives on the server `postgres`, as psql prints them unaligned (`separator` between the columns)."""
    import shutil
    import subprocess
    binary = shutil.which("psql") or "/usr/lib/postgresql/15/bin/psql"
    done = subprocess.run([binary, postgres.info, "-X", "-At", "-F", separator, "-v", "ON_ERROR_STOP=1", "-c", sql],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


@contextlib.contextmanager
def lock_held(postgres, table, mode):
    """Another session of the server of \\a postgres holding a lock of \\a mode ("ACCESS SHARE") on
    \\a table while it lives; at its end the session is ended, and the lock gone."""
    name = "holder_%s" % table
    binary = shutil.which("psql") or "/usr/lib/postgresql/15/bin/psql"
    holder = subprocess.Popen([binary, postgres.info, "-X", "-q", "-c",
                               "BEGIN; LOCK TABLE %s IN %s MODE; SELECT pg_sleep(300); COMMIT;" % (table, mode)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, PGAPPNAME=name))
    granted = "SELECT count(*) FROM pg_locks WHERE relation = '%s'::regclass AND mode = '%sLock' AND granted" \
        % (table, "".join(word.capitalize() for word in mode.split()))
    try:
        for _ in range(600):
            if psql(postgres, granted) == ["1"]:
                break
            time.sleep(0.05)
        yield
    finally:
        # (the server's session keeps the lock until it is ended itself)
        psql(postgres, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '%s'" % name)
        holder.kill()
        holder.wait(timeout=60)
        for _ in range(600):
            if psql(postgres, granted) == ["0"]:
                break
            time.sleep(0.05)


def sqlite_rows(path, sql):
    """The rows \\a sql gives on the SQLite file at \\a path, read with Python's own sqlite3."""
    connection = sqlite3.connect(path)
    try:
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def cpp_address(obj, cls):
    """The C++ address of a wrapped object, as the given bound class."""
    from PyQt5 import sip
    return sip.unwrapinstance(sip.cast(obj, cls))


@pytest.fixture(scope="session")
def testdata():
    """The repository's test data directory (SKERRY_TEST_DATA)."""
    path = os.environ.get("SKERRY_TEST_DATA")
    if not path:
        pytest.fail("SKERRY_TEST_DATA is not set (run the tests through CTest)")
    return path


class PostgresServer:
    """A PostgreSQL server with PostGIS of the tests' own on loopback, started through the test helper library."""

    def __init__(self, lib):
        self.lib = lib
        lib.skrTestPostgresStart.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        lib.skrTestPostgresStart.restype = ctypes.c_void_p
        lib.skrTestPostgresExec.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        lib.skrTestPostgresExec.restype = ctypes.c_int
        lib.skrTestPostgresStop.argtypes = [ctypes.c_void_p]
        lib.skrTestPostgresStop.restype = None
        info = ctypes.create_string_buffer(4096)
        error = ctypes.create_string_buffer(4096)
        self.handle = lib.skrTestPostgresStart(info, len(info), error, len(error))
        if not self.handle:
            pytest.fail("the PostgreSQL server did not start: " + error.value.decode())
        self.info = info.value.decode()
        self.count = 0

    def execute(self, sql):
        error = ctypes.create_string_buffer(4096)
        assert self.lib.skrTestPostgresExec(self.handle, sql.encode(), error, len(error)), error.value.decode()

    def table(self):
        """A new table name."""
        self.count += 1
        return "t%d" % self.count

    def stop(self):
        self.lib.skrTestPostgresStop(self.handle)


@pytest.fixture(scope="module")
def postgres(cpp):
    """A server for the tests of one module (fails, never skips, when it cannot start)."""
    server = PostgresServer(cpp)
    yield server
    server.stop()


def pytest_collection_modifyitems(config, items):
    """With SKERRY_TEST_SHARD set to "k/n", keeps the tests of every n-th test file from the
    k-th on (in the order of their names), so that n runs share the files out between them;
    a file's tests stay together, with the servers and fixtures they share. With
    SKERRY_TEST_ROWS set to "k/n" instead, keeps every n-th test from the k-th on: one long
    file shared out between n runs (each starts the servers its tests use)."""
    shard = os.environ.get("SKERRY_TEST_SHARD", "")
    rows = os.environ.get("SKERRY_TEST_ROWS", "")
    if shard:
        part, count = (int(x) for x in shard.split("/"))
        files = sorted({item.fspath.strpath for item in items})
        mine = set(files[part - 1::count])
        kept = [item for item in items if item.fspath.strpath in mine]
    elif rows:
        part, count = (int(x) for x in rows.split("/"))
        kept = items[part - 1::count]
    else:
        return
    chosen = set(map(id, kept))
    deselected = [item for item in items if id(item) not in chosen]
    if deselected:
        config.hook.pytest_deselected(items=deselected)
    items[:] = kept
