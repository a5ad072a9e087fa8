"""The reference of the raster calculator's test.

Evaluates an expression with numpy over inputs read with GDAL's Python bindings and taken
onto the output grid by cell centre, and compares the calculator's output with it cell by
cell: no data where any input is no data or the result is no finite number. The job comes
as JSON in the first argument; the exit status is 0 on agreement.
"""
import json, sys
import numpy as np
from osgeo import gdal
job = json.loads(sys.argv[1])
xmin, ymin, xmax, ymax = job['extent']
cols, rows = job['cols'], job['rows']
pw, ph = (xmax - xmin) / cols, (ymax - ymin) / rows
xs = xmin + (np.arange(cols) + 0.5) * pw
ys = ymax - (np.arange(rows) + 0.5) * ph
env = {'np': np}
missing = np.zeros((rows, cols), dtype=bool)
for name, (path, band) in job['inputs'].items():
    ds = gdal.Open(path)
    b = ds.GetRasterBand(band)
    a = b.ReadAsArray().astype(np.float64)
    nd = b.GetNoDataValue()
    if nd is not None:
        a[a == nd] = np.nan
    gt = ds.GetGeoTransform()
    c = np.floor((xs - gt[0]) / gt[1]).astype(np.int64)
    r = np.floor((ys - gt[3]) / gt[5]).astype(np.int64)
    cok = (c >= 0) & (c < ds.RasterXSize)
    rok = (r >= 0) & (r < ds.RasterYSize)
    v = a[np.clip(r, 0, ds.RasterYSize - 1)][:, np.clip(c, 0, ds.RasterXSize - 1)]
    v[~rok, :] = np.nan
    v[:, ~cok] = np.nan
    missing |= np.isnan(v)
    env[name] = v
with np.errstate(all='ignore'):
    ref = np.asarray(eval(job['expr'], env), dtype=np.float64) * np.ones((rows, cols))
ref[missing] = np.nan
ref[~np.isfinite(ref)] = np.nan
ref[np.abs(ref) > np.finfo(np.float32).max] = np.nan
out = gdal.Open(job['output'])
ob = out.GetRasterBand(1)
got = ob.ReadAsArray().astype(np.float64)
if (out.RasterXSize, out.RasterYSize) != (cols, rows):
    sys.exit('size %dx%d' % (out.RasterXSize, out.RasterYSize))
ogt = out.GetGeoTransform()
if not np.allclose(ogt, [xmin, pw, 0, ymax, 0, -ph]):
    sys.exit('geotransform %s' % (ogt,))
nd = ob.GetNoDataValue()
gotnd = got == nd
if not np.array_equal(gotnd, np.isnan(ref)):
    sys.exit('no-data cells differ: %d in the output, %d expected' % (gotnd.sum(), np.isnan(ref).sum()))
ok = ~gotnd
expected = ref[ok].astype(np.float32).astype(np.float64)
if not np.allclose(got[ok], expected, rtol=1e-6, atol=0):
    i = np.argmax(np.abs(got[ok] - expected))
    sys.exit('values differ: %r against %r' % (got[ok][i], expected[i]))
if job.get('minValid', 0) > ok.sum():
    sys.exit('only %d valid cells' % ok.sum())
print('ok', ok.sum(), 'valid cells')
