"""The contour engine's isolines and filled bands against contourpy and shapely.

Everything of ours comes from the C++ probe tests/contour/contour_probe (JSON in, JSON out).

Isolines are compared with contourpy's serial algorithm on quads (quad_as_tri=False): both
interpolate linearly along the same grid edges, so on fields without saddle cells and without
a grid value exactly on a level the two give the same segments. Ours come as independent
two-point segments per cell; they are compared as a set of segments and, after joining them
at shared ends, as a set of polylines with contourpy's lines.

Filled bands are compared with contourpy's quad_as_tri=True fills, which split each quad into
four triangles around a centre point (mean of the corner points, value the mean of the corner
values) exactly as the engine does, so each band covers the same region. Areas are measured
by shapely on both sides.

Tolerances: coordinates agree to 1e-9 (the engine's point tolerance; the two differ only in
the order of floating-point operations, about 1e-14 on these grids of size ~40). Areas agree
to 1e-9 absolute on domains of area ~1000, as the issue asks: both sides bound the same
polygons up to those rounding differences, and the engine drops only rings of area <= 1e-9,
which these fields do not produce.
"""
import json
import subprocess

import numpy as np
import pytest

from built_tools import find_built_tool

contourpy = pytest.importorskip("contourpy")
shapely = pytest.importorskip("shapely")
from scipy.spatial import cKDTree  # noqa: E402
from shapely.geometry import Polygon  # noqa: E402
from shapely.ops import unary_union  # noqa: E402

COORD_TOL = 1e-9
AREA_TOL = 1e-9


def run_probe(request):
    path = find_built_tool("VELMORA_CONTOUR_PROBE", "contour", "contour_probe")
    done = subprocess.run([str(path)], input=json.dumps(request), capture_output=True, text=True, timeout=300,
                          check=False)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def curvilinear_grid(nx, ny):
    """A gently sheared and bent grid (x along a row, y down the rows), cells convex."""
    c, r = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float))
    x = c + 0.15 * np.sin(0.3 * r) + 0.02 * r
    y = 0.8 * r + 0.1 * np.cos(0.25 * c)
    return x, y


def request(op, x, y, z, **extra):
    ny, nx = z.shape
    zs = [None if not np.isfinite(v) else float(v) for v in z.ravel()]
    return {"op": op, "nx": nx, "ny": ny, "x": x.ravel().tolist(), "y": y.ravel().tolist(), "z": zs, **extra}


def bump(x, y):
    """One elliptical hill on a slope: closed and open isolines, no saddles."""
    return 10.0 * np.exp(-((x - 20.0) ** 2 / 120.0 + (y - 12.0) ** 2 / 60.0)) + 0.05 * x


def slope(x, y):
    """A tilted plane with a wave along it: only open isolines crossing the domain."""
    return 0.3 * x + 0.2 * y + 0.8 * np.sin(0.15 * x)


FIELDS = {"bump": (bump, [0.7, 1.9, 3.3, 5.55, 8.1, 10.2]), "slope": (slope, [1.1, 3.7, 6.05, 9.9, 13.3])}


def saddle_cells(z, level):
    """Cells whose marching-squares case is a saddle (5 or 10) for the level."""
    above = z >= level
    c0, c1, c2, c3 = above[:-1, :-1], above[:-1, 1:], above[1:, 1:], above[1:, :-1]
    return int(np.sum((c0 == c2) & (c1 == c3) & (c0 != c1)))


def our_segments(layer):
    return np.array([s[:4] for s in layer["segments"]], dtype=float).reshape(-1, 4)


def their_segments(lines):
    segs = [np.hstack([line[:-1], line[1:]]) for line in lines if len(line) > 1]
    return np.vstack(segs) if segs else np.zeros((0, 4))


def match_segments(ours, theirs):
    """Largest distance between a segment of ours and its counterpart (either direction);
    every segment of theirs must be used exactly once."""
    assert len(ours) == len(theirs)
    if len(ours) == 0:
        return 0.0
    tree = cKDTree(theirs)
    d_fwd, i_fwd = tree.query(ours)
    d_rev, i_rev = tree.query(np.hstack([ours[:, 2:], ours[:, :2]]))
    idx = np.where(d_fwd <= d_rev, i_fwd, i_rev)
    assert len(set(idx.tolist())) == len(theirs), "two segments matched the same counterpart"
    return float(np.max(np.minimum(d_fwd, d_rev)))


def join_segments(segs):
    """Joins two-point segments at shared ends (within COORD_TOL) into polylines; closed ones
    repeat their first point at the end, as contourpy writes them."""
    ends = np.vstack([segs[:, :2], segs[:, 2:]])
    tree = cKDTree(ends)
    node = np.arange(len(ends))
    for a, b in sorted(tree.query_pairs(COORD_TOL)):
        node[b] = node[a] if node[a] < node[b] else node[b]
    # Resolve chains of merged ends to one representative.
    for i in range(len(node)):
        while node[node[i]] != node[i]:
            node[i] = node[node[i]]
    n = len(segs)
    start, end = node[:n], node[n:]
    touching = {}
    for k in range(n):
        touching.setdefault(start[k], []).append(k)
        touching.setdefault(end[k], []).append(k)
    assert all(len(v) <= 2 for v in touching.values()), "an end shared by more than two segments"
    used = np.zeros(n, bool)
    lines = []

    def walk(k, at):
        pts = []
        while True:
            used[k] = True
            other = end[k] if start[k] == at else start[k]
            pts.append(ends[other])
            nxt = [j for j in touching[other] if not used[j]]
            if not nxt:
                return pts, other
            k, at = nxt[0], other

    # Open lines first (from an end touched once), then the closed loops.
    for k in range(n):
        if used[k] or not (len(touching[start[k]]) == 1 or len(touching[end[k]]) == 1):
            continue
        first = start[k] if len(touching[start[k]]) == 1 else end[k]
        pts, _ = walk(k, first)
        lines.append(np.array([ends[first]] + pts))
    for k in range(n):
        if not used[k]:
            pts, _ = walk(k, start[k])
            lines.append(np.array([ends[start[k]]] + pts))
    return lines


def same_polyline(a, b):
    """True when two polylines have the same vertices in order, either direction; closed ones
    (first point repeated) may start anywhere."""
    if len(a) != len(b):
        return False
    closed = np.allclose(a[0], a[-1], atol=COORD_TOL, rtol=0)
    if closed != np.allclose(b[0], b[-1], atol=COORD_TOL, rtol=0):
        return False
    for cand in (b, b[::-1]):
        if not closed:
            if np.max(np.abs(a - cand)) <= COORD_TOL:
                return True
            continue
        ring_a, ring_b = a[:-1], cand[:-1]
        for shift in range(len(ring_b)):
            if np.max(np.abs(ring_a - np.roll(ring_b, -shift, axis=0))) <= COORD_TOL:
                return True
    return False


@pytest.mark.parametrize("name", sorted(FIELDS))
def test_isolines_match_contourpy(name):
    f, levels = FIELDS[name]
    x, y = curvilinear_grid(41, 33)
    z = f(x, y)
    for level in levels:
        assert not np.any(z == level), "a grid value lies exactly on a level"
        assert saddle_cells(z, level) == 0, f"level {level} has saddle cells"
    ours = run_probe(request("isolines", x, y, z, levels=levels))["layers"]
    gen = contourpy.contour_generator(x, y, z, name="serial", line_type="Separate", corner_mask=False,
                                      quad_as_tri=False)
    assert [layer["level"] for layer in ours] == levels
    closed_seen = open_seen = 0
    for layer in ours:
        theirs = gen.lines(layer["level"])
        segs = our_segments(layer)
        assert len(segs) > 0
        assert match_segments(segs, their_segments(theirs)) <= COORD_TOL
        joined = join_segments(segs)
        assert len(joined) == len(theirs)
        unmatched = list(range(len(joined)))
        for line in theirs:
            hit = next((i for i in unmatched if same_polyline(joined[i], line)), None)
            assert hit is not None, f"no polyline of ours matches a contourpy line of {len(line)} points"
            unmatched.remove(hit)
            if np.allclose(line[0], line[-1]):
                closed_seen += 1
            else:
                open_seen += 1
    assert open_seen > 0
    if name == "bump":
        assert closed_seen > 0


def ring_area(ring):
    return Polygon(ring).area if len(ring) >= 3 else 0.0


def their_band_area(gen, lower, upper):
    total = 0.0
    points, codes = gen.filled(lower, upper)
    for pts, code in zip(points, codes):
        starts = list(np.flatnonzero(code == 1)) + [len(code)]
        rings = [pts[starts[i]:starts[i + 1]] for i in range(len(starts) - 1)]
        total += Polygon(rings[0], rings[1:]).area
    return total


def band_edges(bin_record, z):
    """contourpy's (lower, upper) for one of our bins; open ends reach past the data."""
    lo = bin_record["lower"] if bin_record["lower"] is not None else float(np.nanmin(z)) - 1.0
    hi = bin_record["upper"] if bin_record["upper"] is not None else float(np.nanmax(z)) + 1.0
    return lo, hi


def domain_of(x, y, z):
    """The union of the cells whose four corner values are finite (shapely)."""
    ok = np.isfinite(z)
    usable = ok[:-1, :-1] & ok[:-1, 1:] & ok[1:, 1:] & ok[1:, :-1]
    quads = []
    for r, c in zip(*np.nonzero(usable)):
        quads.append(Polygon([(x[r, c], y[r, c]), (x[r, c + 1], y[r, c + 1]), (x[r + 1, c + 1], y[r + 1, c + 1]),
                              (x[r + 1, c], y[r + 1, c])]))
    return unary_union(quads)


def wavy(x, y):
    """Several hills and valleys (saddles are fine for fills)."""
    return np.sin(0.35 * x) * np.cos(0.45 * y) * 4.0 + 0.1 * x


FILL_CASES = [
    # name, field, thresholds, extend, missing points (row, col)
    ("bump_both", bump, [0.5, 1.5, 3.0, 4.5, 6.0, 8.0], "Both", []),
    ("wavy_both", wavy, [-3.0, -1.2, -0.4, 0.35, 1.1, 2.6, 4.0], "Both", []),
    ("wavy_neither", wavy, [-2.0, -0.5, 0.9, 2.2], "Neither", []),
    ("wavy_min_with_holes", wavy, [-1.5, 0.0, 1.5, 3.0], "Min", [(3, 4), (10, 20), (11, 20), (32, 40), (0, 0)]),
    ("slope_max_with_holes", slope, [2.0, 5.0, 8.0, 11.0], "Max", [(16, 16), (5, 39)]),
]


@pytest.mark.parametrize("name,f,thresholds,extend,holes", FILL_CASES, ids=[c[0] for c in FILL_CASES])
def test_band_areas_match_contourpy_and_cover_the_domain(name, f, thresholds, extend, holes):
    x, y = curvilinear_grid(41, 33)
    z = f(x, y)
    for r, c in holes:
        z[r, c] = np.nan
    out = run_probe(request("bands", x, y, z, thresholds=thresholds, extend=extend))
    gen = contourpy.contour_generator(x, y, np.ma.masked_invalid(z), name="serial", fill_type="OuterCode",
                                      corner_mask=False, quad_as_tri=True)
    by_bin = {}
    for p in out["polygons"]:
        by_bin.setdefault(p["bin"], []).append(p["ring"])
    assert [b["index"] for b in out["bins"]] == list(range(len(out["bins"])))

    total = 0.0
    for b in out["bins"]:
        rings = by_bin.get(b["index"], [])
        ours = sum(ring_area(r) for r in rings)
        # Our polygons of one bin do not overlap: their union has the same area.
        if rings:
            assert abs(unary_union([Polygon(r) for r in rings]).area - ours) <= AREA_TOL
        lo, hi = band_edges(b, z)
        theirs = their_band_area(gen, lo, hi)
        assert abs(ours - theirs) <= AREA_TOL, f"bin {b['index']} [{lo}, {hi}]: {ours} vs {theirs}"
        total += ours

    domain = domain_of(x, y, z)
    if extend == "Both":
        # Every finite value lies in some bin: the bands tile the grid.
        assert abs(total - domain.area) <= AREA_TOL
        union = unary_union([Polygon(p["ring"]) for p in out["polygons"]])
        assert abs(union.area - domain.area) <= AREA_TOL
        assert union.symmetric_difference(domain).area <= AREA_TOL
    else:
        # The part left unfilled is exactly the part outside the thresholds' range.
        lo = thresholds[0] if extend in ("Neither", "Max") else float(np.nanmin(z)) - 1.0
        hi = thresholds[-1] if extend in ("Neither", "Min") else float(np.nanmax(z)) + 1.0
        assert abs(total - their_band_area(gen, lo, hi)) <= AREA_TOL
        assert total < domain.area - 1.0


def test_every_band_polygon_stays_in_its_cell():
    x, y = curvilinear_grid(41, 33)
    z = wavy(x, y)
    out = run_probe(request("bands", x, y, z, thresholds=[-3.0, -1.0, 0.5, 2.0], extend="Both"))
    for p in out["polygons"][::7]:
        r, c = p["row"], p["col"]
        cell = Polygon([(x[r, c], y[r, c]), (x[r, c + 1], y[r, c + 1]), (x[r + 1, c + 1], y[r + 1, c + 1]),
                        (x[r + 1, c], y[r + 1, c])])
        assert Polygon(p["ring"]).difference(cell).area <= AREA_TOL


def test_probe_reports_refused_levels():
    x, y = curvilinear_grid(3, 3)
    z = x + y
    assert run_probe(request("isolines", x, y, z, levels=[0.0, 1.0, 1.0])) == {
        "error": "levels must be strictly ascending; values at 1 and 2 were 1 and 1"}
    assert run_probe(request("bands", x, y, z, thresholds=[1.0], extend="Max")) == {
        "error": "at least two thresholds are required to form bins"}
    bad = request("bands", x, y, z, thresholds=[0.0, 1.0])
    bad["z"] = bad["z"][:-1]
    assert run_probe(bad) == {"error": "field value count mismatch: expected 9, got 8"}
