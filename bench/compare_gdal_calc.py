#!/usr/bin/python3
"""The raster calculator against gdal_calc.py, and the histogram page against gdalinfo -hist.

How to run (not part of CI; needs python3-gdal and python3-numpy, which scripts/install-deps
installs, gdal_calc.py and gdalinfo from Debian's GDAL packages, and a build with the
benchmarks):

    cmake -B build -DSKERRY_BUILD_BENCH=ON && cmake --build build --target bench_rastercalc
    SKERRY_PREFIX_PATH=build/output /usr/bin/python3 bench/compare_gdal_calc.py

Two --size x --size Float32 GeoTIFFs of random values are written once into a temporary
directory. For each expression both tools write a Float32 GeoTIFF with GDAL's default
creation options; the outputs must hold the same values. Then the 256-bin histogram of band
1 as the histogram page computes it (band statistics, then the histogram) is timed against
gdalinfo -hist on the same file (with GDAL's side-car files off, so nothing is cached).
Times are wall-clock seconds of whole processes, best of --repetitions; the ratios are ours /
peer (below 1: ours is faster).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from osgeo import gdal

HERE = os.path.dirname(os.path.abspath(__file__))

EXPRESSIONS = [
    ('a@1 * 2 + b@1', 'A*2+B'),
    ('(a@1 > 0.5) * b@1', '(A>0.5)*B'),
]


def write_input(path, size, seed):
    rng = np.random.default_rng(seed)
    ds = gdal.GetDriverByName('GTiff').Create(path, size, size, 1, gdal.GDT_Float32)
    ds.SetGeoTransform((500000, 10, 0, 6000000, 0, -10))
    band = ds.GetRasterBand(1)
    step = 1000
    for y in range(0, size, step):
        rows = min(step, size - y)
        band.WriteArray(rng.random((rows, size), dtype=np.float32), 0, y)
    ds = None


def timed(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def best(n, fn):
    return min(fn() for _ in range(n))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--size', type=int, default=10000)
    parser.add_argument('--repetitions', type=int, default=3)
    parser.add_argument('--bench', default=os.path.join(HERE, '..', 'build', 'output', 'bin', 'bench_rastercalc'))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        a = os.path.join(tmp, 'a.tif')
        b = os.path.join(tmp, 'b.tif')
        write_input(a, args.size, 1)
        write_input(b, args.size, 2)
        print('inputs: two %d x %d Float32 GeoTIFFs' % (args.size, args.size))

        for ours_expr, peer_expr in EXPRESSIONS:
            ours_out = os.path.join(tmp, 'ours.tif')
            peer_out = os.path.join(tmp, 'peer.tif')

            def ours():
                return timed([args.bench, 'calc', ours_expr, ours_out, a, b])

            def peer():
                return timed(['gdal_calc.py', '--quiet', '--overwrite', '--type=Float32', '--format=GTiff',
                              '-A', a, '-B', b, '--outfile=' + peer_out, '--calc=' + peer_expr])

            t_ours = best(args.repetitions, ours)
            t_peer = best(args.repetitions, peer)
            got = gdal.Open(ours_out).ReadAsArray()
            want = gdal.Open(peer_out).ReadAsArray()
            identical = got.dtype == want.dtype and np.array_equal(got, want)
            print('%-22s ours %.2f s  gdal_calc.py %.2f s  ratio %.2f  identical values: %s'
                  % (ours_expr, t_ours, t_peer, t_ours / t_peer, identical))
            if not identical:
                sys.exit('the outputs differ')

        env = dict(os.environ, GDAL_PAM_ENABLED='NO')
        t_ours = best(args.repetitions, lambda: timed([args.bench, 'hist', a], env))
        t_peer = best(args.repetitions, lambda: timed(['gdalinfo', '-hist', a], env))
        print('%-22s ours %.2f s  gdalinfo -hist %.2f s  ratio %.2f' % ('histogram, 256 bins', t_ours, t_peer, t_ours / t_peer))


if __name__ == '__main__':
    main()
