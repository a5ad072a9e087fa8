"""The application object: made from a script's argument list; its paths read without one.

A process holds one toolkit application at a time, so every construction runs in a child
interpreter of its own.
"""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from skerry.core import SkrApplication


def run_child(code):
    """Runs code in a fresh interpreter with the test's environment; its last output line, as JSON."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("argv, left", [
    # the toolkit consumes a style option and its value
    (["prog", "-style", "fusion", "last"], ["prog", "last"]),
    (["prog", "a", "-style", "fusion"], ["prog", "a"]),
    # nothing the toolkit knows
    (["prog", "a", "b"], ["prog", "a", "b"]),
    ([], []),
])
def test_construction_takes_consumed_arguments_out_of_the_list(argv, left):
    out = run_child("""
        import json
        from PyQt5.QtWidgets import QApplication
        from skerry.core import SkrApplication
        argv = %r
        app = SkrApplication(argv, False)
        print(json.dumps([argv, QApplication.instance() is app, type(QApplication.instance()).__name__]))
    """ % (argv,))
    assert out == [left, True, "SkrApplication"]


def test_every_construction_has_its_own_argument_count(tmp_path):
    # a second application built from a shorter list must not read the first one's count
    out = run_child("""
        import gc, json
        from PyQt5.QtWidgets import QApplication
        from skerry.core import SkrApplication
        first = ["prog", "one", "two", "three", "four", "five"]
        app = SkrApplication(first, False)
        del app
        gc.collect()
        gone = QApplication.instance() is None
        second = ["x"]
        app = SkrApplication(second, False, %r)
        print(json.dumps([gone, first, second, QApplication.arguments()[1:], SkrApplication.skerrySettingsDirPath()]))
    """ % str(tmp_path / "config"))
    assert out == [True, ["prog", "one", "two", "three", "four", "five"], ["x"], [], str(tmp_path / "config") + "/"]


def test_a_list_item_that_is_no_string_fails_without_an_application():
    out = run_child("""
        import json
        from PyQt5.QtWidgets import QApplication
        from skerry.core import SkrApplication
        argv = ["prog", 3, "x"]
        try:
            SkrApplication(argv, False)
            error = None
        except TypeError as e:
            error = str(e)
        # the failed construction leaves room for a good one
        app = SkrApplication(["prog"], False)
        print(json.dumps([error, argv, QApplication.instance() is app]))
    """)
    assert "item 1" in out[0] and "int" in out[0]
    assert out[1:] == [["prog", 3, "x"], True]


@pytest.mark.parametrize("args", [(), (["prog"],), ("prog", False), (["prog"], False, "a", "b")])
def test_wrong_arguments_list_the_signature(args):
    with pytest.raises(TypeError, match=r"SkrApplication\(argv: List\[str\], GUIenabled: bool, customConfigPath: str = ''\)"):
        SkrApplication(*args)


def test_static_paths_need_no_application_object():
    prefix = os.environ.get("SKERRY_PREFIX_PATH")
    if prefix:
        assert SkrApplication.prefixPath() == os.path.normpath(prefix)
    assert SkrApplication.pkgDataPath() == SkrApplication.prefixPath() + "/share/skerry"
    assert SkrApplication.srsDbFilePath().endswith("/resources/srs.db")
    with pytest.warns(DeprecationWarning, match="svgPath"):
        first = SkrApplication.svgPath()
    assert first in SkrApplication.svgPaths()
    assert SkrApplication.endian() in (SkrApplication.XDR, SkrApplication.NDR)
    assert SkrApplication.relativePathToAbsolutePath("b/c", "/a") == "/a/b/c"
    assert SkrApplication.absolutePathToRelativePath("/a/b/c", "/a") == "./b/c"


def test_a_script_starts_without_noise(testdata):
    # A layer made before the application exists, then the application without a runtime
    # folder in the environment: the toolkit says nothing of either.
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    code = textwrap.dedent(f"""
        import ctypes, os
        from skerry.core import SkrApplication, SkrVectorLayer
        early = SkrVectorLayer({os.path.join(testdata, "lux.shp")!r}, "early", "ogr")
        app = SkrApplication([], False)
        # the process's own environment, which os.environ copied at the start
        getenv = ctypes.CDLL(None).getenv
        getenv.restype = ctypes.c_char_p
        runtime = getenv(b"XDG_RUNTIME_DIR")
        print(early.featureCount(), oct(os.stat(runtime).st_mode & 0o777) if runtime else "none")
        """)
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["12", "0o700"]
    assert result.stderr == ""
