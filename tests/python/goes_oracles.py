"""NumPy oracles of the satellite pixels, shared by the imagery and native-frame tests and the native
frame benchmark: rounding to bytes, the six RGB recipes, the axis bracketing and bilinear sampling
with the first-finite fallback, and the native crop geometry (the scan-angle extent of a box's
outline, the crop with its margin of 2, the output scan axis).

A helper module for the test files; holds no tests itself.
"""
import netCDF4
import numpy as np

D = 0.017453292519943295


def round_half_away(x):
    f = np.floor(x)
    return f + (x - f >= 0.5)


def byte(x):
    return np.clip(round_half_away(255.0 * x), 0, 255).astype(np.uint8)


def oracle_pixels(kind, ch):
    """The recipes in NumPy from the channel planes (f32) on the base grid."""
    f64 = {c: v.astype(np.float64) for c, v in ch.items()}
    pct = {c: f64[c] * 100.0 for c in f64}
    cel = {c: f64[c] + -273.15 for c in f64}
    d = lambda a, b: (ch[a] - ch[b]).astype(np.float64)  # noqa: E731  (f32 difference)
    unit = lambda v: np.clip(v, 0.0, 1.0)  # noqa: E731
    n = next(iter(ch.values())).shape
    out = np.zeros(n + (4,), np.uint8)
    with np.errstate(invalid="ignore"):
        if kind == "geocolor":
            r, b, nn = pct[2], pct[1], pct[3]
            g = 0.45 * b + (0.1 * nn + 0.45 * r)
            ok = np.isfinite(r) & np.isfinite(b) & np.isfinite(g)
            gam = lambda v: byte(np.power(np.minimum(np.maximum(v / 100.0, 0.0), 1.0), 0.45454545454545453))  # noqa
            planes = [gam(r), gam(g), gam(b)]
        elif kind == "fire":
            t, g, b = cel[7], pct[6], pct[5]
            ok = np.isfinite(t) & np.isfinite(g) & np.isfinite(b)
            planes = [byte(np.power(unit(t / 60.0), 2.5)), byte(unit(g / 100.0)), byte(unit(b / 75.0))]
        elif kind == "airmass":
            d1, d2, t = d(8, 10), d(12, 13), cel[8]
            ok = np.isfinite(d1) & np.isfinite(d2) & np.isfinite(t)
            planes = [byte(unit((d1 + 26.2) / 26.8)), byte(unit((d2 + 43.2) / 49.900000000000006)),
                      byte(unit((-29.25 - t) / 35.400000000000006))]
        elif kind == "dust":
            d1, d2, t = d(15, 13), d(14, 11), cel[13]
            ok = np.isfinite(d1) & np.isfinite(d2) & np.isfinite(t)
            planes = [byte(unit((d1 + 6.7) / 9.3)), byte(np.power(unit((d2 + 0.5) / 20.5), 0.4)),
                      byte(unit((t + 11.95) / 27.5))]
        elif kind == "sandwich":
            v, t = pct[3], cel[13]
            ok = np.isfinite(v) & np.isfinite(t)
            grey = byte(unit(v / 95.0)).astype(np.float64)
            f = unit((30.0 - t) / 100.0)
            seg = np.where(f < 0.33, 0, np.where(f < 0.66, 1, 2))
            lo = np.array([0.0, 0.33, 0.66])[seg]
            width = np.array([0.33, 0.33, 0.34])[seg]
            tt = (f - lo) / width
            starts = np.array([[70, 78, 92], [135, 105, 78], [220, 215, 184]], np.float64)
            ends = np.array([[135, 105, 78], [220, 215, 184], [235, 250, 255]], np.float64)
            w = np.minimum(np.maximum(0.65 * f, 0.0), 0.65)
            planes = []
            for i in range(3):
                ramp = np.clip(round_half_away(starts[seg, i] * (1.0 - tt) + ends[seg, i] * tt), 0, 255)
                planes.append(np.clip(round_half_away(grey * (1.0 - w) + ramp * w), 0, 255).astype(np.uint8))
        elif kind == "micro":
            t13 = cel[13]
            ok = np.isfinite(t13)
            vis, nir = pct[2], pct[5]
            w = np.where(np.isfinite(vis), unit(vis / 18.0), 0.0)
            dg = np.where(np.isfinite(vis), unit(vis / 80.0), 0.0)
            db = np.where(np.isfinite(nir), unit(nir / 65.0), 0.0)
            dd = d(15, 13)
            ng = np.where(np.isfinite(dd), unit((dd + 5.0) / 17.0), 0.0)
            nb = np.where(np.isfinite(cel[7]), unit((30.0 - cel[7]) / 75.0), 0.0)
            planes = [byte(unit((12.0 - t13) / 72.0)), byte((1.0 - w) * ng + w * dg), byte((1.0 - w) * nb + w * db)]
    for i in range(3):
        out[..., i] = np.where(ok, planes[i], 0)
    out[..., 3] = np.where(ok, 255, 0)
    return out


def axis_samples(source, target):
    """The bracketing samples of the recipe's bilinear resampling, in NumPy."""
    s = np.asarray(source, np.float64)
    t = np.asarray(target, np.float64)
    asc = s[-1] >= s[0]
    valid = np.isfinite(t) & ((t >= s[0]) & (t <= s[-1]) if asc else (t >= s[-1]) & (t <= s[0]))
    key = s if asc else -s
    tk = t if asc else -t
    lo = np.clip(np.searchsorted(key, np.where(valid, tk, key[0]), side="right") - 1, 0, len(s) - 2)
    hi = lo + 1
    span = s[hi] - s[lo]
    frac = np.where(np.abs(span) <= 1e-15, 0.0, np.clip((t - s[lo]) / np.where(span == 0, 1, span), 0, 1))
    return valid, lo, hi, frac.astype(np.float32)


def bilinear_oracle(values, sx, sy, tx, ty):
    """A channel onto the base axes: bilinear in f32, else the first finite of a, b, c, d."""
    vx, xl, xh, fx = axis_samples(sx, tx)
    vy, yl, yh, fy = axis_samples(sy, ty)
    a = values[np.ix_(yl, xl)]
    b = values[np.ix_(yl, xh)]
    c = values[np.ix_(yh, xl)]
    d = values[np.ix_(yh, xh)]
    fx = fx[None, :]
    fy = fy[:, None]
    one = np.float32(1)
    out = (a * (one - fx) + b * fx) * (one - fy) + (c * (one - fx) + d * fx) * fy
    allf = np.isfinite(a) & np.isfinite(b) & np.isfinite(c) & np.isfinite(d)
    first = np.where(np.isfinite(a), a, np.where(np.isfinite(b), b, np.where(np.isfinite(c), c, d)))
    out = np.where(allf, out, first).astype(np.float32)
    out[~(vy[:, None] & vx[None, :])] = np.nan
    return out


def scene_of(path):
    with netCDF4.Dataset(path) as ds:
        x = np.asarray(ds["x"][:], np.float32).astype(np.float64)
        y = np.asarray(ds["y"][:], np.float32).astype(np.float64)
        p = ds["goes_imager_projection"]
        g = {"h": float(p.perspective_point_height), "a": float(p.semi_major_axis), "b": float(p.semi_minor_axis),
             "lon_0": float(p.longitude_of_projection_origin)}
    return x, y, g


def wrap(lon):
    l = np.mod(lon + 180.0, 360.0)
    l = np.where(l < 0, l + 360.0, l) - 180.0
    return np.where(l == -180.0, 180.0, l)


def oracle_box(g, box):
    """The scan-angle extent of the box's 196 outline points (a box inside the disc)."""
    west, east, south, north = box
    t = np.arange(49) / 48.0
    span = (east + 360.0 if east < west else east) - west
    lon_t = wrap(west + t * span)
    lat_t = south + t * (north - south)
    lat = np.concatenate([np.full(49, south), np.full(49, north), lat_t, lat_t])
    lon = np.concatenate([lon_t, lon_t, np.full(49, west), np.full(49, east)])
    H = g["h"] + g["a"]
    k = g["b"] ** 2 / g["a"] ** 2
    phic = np.arctan(np.tan(lat * D) * k)
    cc = np.cos(phic)
    rc = g["b"] / np.sqrt(1.0 - (1.0 - k) * cc * cc)
    dl = (lon - g["lon_0"]) * D
    sx, sy, sz = H - rc * cc * np.cos(dl), -rc * cc * np.sin(dl), rc * np.sin(phic)
    s = np.hypot(np.hypot(sx, sy), sz)
    assert (H * (H - sx) >= sy * sy + g["a"] ** 2 / g["b"] ** 2 * sz * sz).all()
    u, v = np.arcsin(-sy / s), np.arctan(sz / sx)
    return u.min(), u.max(), v.min(), v.max()


def crop_range(axis, lo, hi):
    idx = np.flatnonzero((axis >= lo) & (axis <= hi))
    return max(idx[0] - 2, 0), min(idx[-1] + 2, len(axis) - 1)


def output_axis(axis, lo, hi, count):
    span = float(hi - lo)
    i = np.arange(count, dtype=np.float64)
    p = np.clip((i + 0.5) * (span + 1.0) / count - 0.5, 0.0, span) + lo
    f, c = np.floor(p), np.ceil(p)
    a = np.minimum(f.astype(int), len(axis) - 1)
    b = np.minimum(c.astype(int), len(axis) - 1)
    w = p - f
    return (1.0 - w) * axis[a] + w * axis[b]
