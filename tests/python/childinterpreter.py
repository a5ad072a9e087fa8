"""Runs scripts in child interpreters of their own, so that a crash fails one case, not the run."""

import concurrent.futures
import os
import subprocess
import sys


def run(script, timeout=180):
    """Runs script in a new interpreter with this one's module path: ( exit status, output, errors )."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def run_all(scripts, workers=3):
    """{ name: run( script ) } for a { name: script } dict, a few at a time (each child starts an
    application of its own)."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return dict(zip(scripts, pool.map(run, scripts.values())))
