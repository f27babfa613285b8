#!/usr/bin/env python3
"""A WRF-like projected map through render_projected_map against matplotlib + cartopy.

The map: a 1000 x 1000 Lambert conformal grid (WRF sphere, TRUELAT1 30, TRUELAT2 60, STAND_LON
-98, CEN_LAT 39, 4.5 km spacing: the CONUS and its neighbours) with an analytic temperature
field filled on 21 levels of the temperature palette, an analytic height field drawn as black
isolines every 60 m, wind barbs (knots) every 40th point and the filled 1:10m basemap (ocean,
land and lakes filled; coast, borders, states, lakes and counties drawn), at 1100 x 850 pixels.

Each side runs in a fresh process pinned to one CPU (one thread: oneTBB and the numeric
libraries see one core) and times its first render (cold: shapefiles read, fonts loaded,
basemap projected) and the next ones (warm), from the NumPy arrays in memory to the PNG file.
velmora's render_projected_map projects the grid and the basemap on every call (nothing is kept
between calls but the renderer's shapefile sets). The peer keeps its projected grid and
cartopy's projected basemap paths between renders. The peer reads the same shapefiles with
cartopy's Reader (no download: an empty data folder and a refusing downloader).

    python3 bench/projected/bench_projected.py [--out DIR] [--repeat 3] [--cpu N]

Needs the built module on PYTHONPATH (build/dev/src/python), the 1:10m basemap (tools/setup.sh
assembles assets/basemap/natural_earth_10m), pyproj, and matplotlib + cartopy
(bench/requirements-bench.txt).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402

BASEMAP = ROOT / "assets" / "basemap"
GOAL = 20.0
N = 1000
DX = 4500.0
LAMBERT = {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": -98.0, "cen_lat": 39.0, "cen_lon": -98.0}
TEMP_LEVELS = [float(v) for v in range(250, 311, 3)]
HEIGHT_LEVELS = [float(v) for v in range(5100, 6001, 60)]
STRIDE = 40
ONE_THREAD = {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1", "MKL_NUM_THREADS": "1",
              "NUMEXPR_NUM_THREADS": "1", "MPLBACKEND": "Agg"}


def make_arrays(folder):
    """The grid (pyproj's inverse of a regular Lambert x/y lattice) and the analytic fields."""
    import numpy as np
    import pyproj
    proj = pyproj.Proj(proj="lcc", lat_1=30, lat_2=60, lat_0=39, lon_0=-98, a=6370000, b=6370000)
    half = (N - 1) / 2 * DX
    x, y = np.meshgrid(np.linspace(-half, half, N), np.linspace(half, -half, N))
    lon, lat = proj(x, y, inverse=True)
    temp = 300.0 - 0.9 * (lat - 25.0) + 4.0 * np.sin(np.radians(lon) * 6.0) * np.cos(np.radians(lat) * 4.0)
    height = 5550.0 + 300.0 * np.cos(np.radians(lat - 40.0) * 5.0) * np.sin(np.radians(lon + 98.0) * 3.0)
    u = 30.0 + 20.0 * np.cos(np.radians(lat) * 3.0)
    v = 15.0 * np.sin(np.radians(lon) * 4.0)
    for name, a in (("lat", lat), ("lon", lon), ("temp", temp), ("height", height), ("u", u), ("v", v)):
        np.save(folder / f"{name}.npy", np.ascontiguousarray(a, dtype=np.float64))


def load(folder):
    import numpy as np
    return {n: np.load(folder / f"{n}.npy") for n in ("lat", "lon", "temp", "height", "u", "v")}


def pin_one_cpu(cpu):
    os.sched_setaffinity(0, {cpu})


def timed(fn, repeat):
    runs = []
    for _ in range(1 + 1 + repeat):
        start, cpu = time.perf_counter(), time.process_time()
        fn()
        runs.append({"total_ms": (time.perf_counter() - start) * 1000.0,
                     "cpu_ms": (time.process_time() - cpu) * 1000.0})
    return {"cold": runs[0], "warm": runs[1], "warm_best_ms": min(r["total_ms"] for r in runs[1:]),
            "warm_runs": len(runs) - 1}


def velmora_main(folder, repeat, cpu):
    pin_one_cpu(cpu)
    import velmora
    a = load(folder)
    spec = {"output_path": str(folder / "velmora.png"), "product_key": "t2m", "field_units": "K",
            "scale": {"kind": "palette", "palette": "temperature", "levels": TEMP_LEVELS, "extend": "Both"},
            "projection": LAMBERT, "title": "WRF-like 2 m temperature (K), 500 hPa height (m), wind (kt)",
            "basemap_style": "filled", "contour": {"levels": HEIGHT_LEVELS},
            "wind_barbs": {"stride_x": STRIDE, "stride_y": STRIDE, "color": {"r": 20, "g": 20, "b": 20, "a": 255},
                           "width": 1, "length_px": 20.0}}

    def render():
        velmora.render_projected_map(spec, a["lat"], a["lon"], a["temp"], contour_field=a["height"],
                                     wind_u=a["u"], wind_v=a["v"])

    print(json.dumps(timed(render, repeat)))


def peer_main(folder, repeat, cpu):
    pin_one_cpu(cpu)
    import numpy as np
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.colors import BoundaryNorm, ListedColormap
    import cartopy
    import cartopy.crs as ccrs
    import cartopy.feature as cfeature
    import cartopy.io
    from cartopy.io.shapereader import Reader
    import shapefile
    import shapely.geometry
    import velmora  # only for the palette's colours, read before the timing

    data_dir = tempfile.mkdtemp(prefix="bench-cartopy-data-")
    for key in ("data_dir", "pre_existing_data_dir", "repo_data_dir"):
        cartopy.config[key] = data_dir

    def refuse(self, *args, **kwargs):
        raise RuntimeError(f"cartopy tried to fetch {getattr(self, 'url_template', '?')}")

    cartopy.io.Downloader.acquire_resource = refuse
    del velmora
    a = load(folder)
    globe = ccrs.Globe(ellipse=None, semimajor_axis=6370000, semiminor_axis=6370000)
    crs = ccrs.LambertConformal(central_longitude=-98, central_latitude=39, standard_parallels=(30, 60), globe=globe)
    lonlat = ccrs.PlateCarree()
    cmap = plt.get_cmap("turbo", len(TEMP_LEVELS) - 1)
    norm = BoundaryNorm(TEMP_LEVELS, cmap.N)
    ne = BASEMAP / "natural_earth_10m"

    def read_geometries(path):
        reader = Reader(str(path))
        try:
            return list(reader.geometries())
        except shapefile.ShapefileException:
            shapes = (reader._reader.shape(i) for i in range(len(reader)))
            return [shapely.geometry.shape(s) for s in shapes if s.shapeType != shapefile.NULL]

    features = []

    def basemap():
        if not features:
            fills = [("ne_10m_ocean.shp", (0.88, 0.92, 0.95)), ("ne_10m_land.shp", (0.93, 0.93, 0.90)),
                     ("ne_10m_lakes.shp", (0.88, 0.92, 0.95))]
            for name, colour in fills:
                features.append(cfeature.ShapelyFeature(read_geometries(ne / name), lonlat, facecolor=colour,
                                                        edgecolor="none", zorder=0))
            lines = [(BASEMAP / "us_counties_5m" / "cb_2023_us_county_5m.shp", 0.3),
                     (ne / "ne_10m_admin_1_states_provinces_lines.shp", 0.6),
                     (ne / "ne_10m_admin_0_boundary_lines_land.shp", 0.7), (ne / "ne_10m_coastline.shp", 0.8)]
            for path, width in lines:
                if not Path(path).exists():
                    continue
                geoms = [g.boundary if g.geom_type in ("Polygon", "MultiPolygon") else g
                         for g in read_geometries(path)]
                features.append(cfeature.ShapelyFeature(geoms, lonlat, facecolor="none", edgecolor="black",
                                                        linewidth=width, zorder=3))
        return features

    grid = []

    def projected_grid():
        if not grid:
            pts = crs.transform_points(lonlat, a["lon"], a["lat"])
            grid.extend((pts[..., 0], pts[..., 1]))
        return grid

    def render():
        x, y = projected_grid()
        fig = plt.figure(figsize=(11, 8.5), dpi=100)
        ax = fig.add_axes((0.02, 0.02, 0.86, 0.9), projection=crs)
        ax.set_extent((x.min(), x.max(), y.min(), y.max()), crs=crs)
        for feature in basemap():
            ax.add_feature(feature)
        cf = ax.contourf(x, y, a["temp"], levels=TEMP_LEVELS, cmap=cmap, norm=norm, extend="both", transform=crs,
                         zorder=1)
        ax.contour(x, y, a["height"], levels=HEIGHT_LEVELS, colors="black", linewidths=0.7, transform=crs, zorder=4)
        s = STRIDE
        ax.barbs(x[::s, ::s], y[::s, ::s], a["u"][::s, ::s], a["v"][::s, ::s], length=5, linewidth=0.7,
                 transform=crs, zorder=5)
        ax.set_title("WRF-like 2 m temperature (K), 500 hPa height (m), wind (kt)", fontsize=11)
        cax = fig.add_axes((0.9, 0.1, 0.02, 0.75))
        fig.colorbar(cf, cax=cax, orientation="vertical")
        fig.savefig(folder / "matplotlib.png", dpi=100)
        plt.close(fig)

    out = timed(render, repeat)
    out["fetched"] = sorted(str(p) for p in Path(data_dir).rglob("*"))
    out["versions"] = {"matplotlib": matplotlib.__version__, "cartopy": cartopy.__version__}
    print(json.dumps(out))


def run_side(side, folder, repeat, cpu):
    env = dict(os.environ, **ONE_THREAD)
    done = subprocess.run([sys.executable, str(Path(__file__).resolve()), f"--{side}", str(folder), str(repeat),
                           str(cpu)], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"the {side} side failed ({done.returncode}):\n{done.stderr.strip()}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    if len(sys.argv) == 5 and sys.argv[1] in ("--velmora", "--peer"):
        side = velmora_main if sys.argv[1] == "--velmora" else peer_main
        return side(Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])) or 0
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", help="folder for the arrays and the two PNGs (default: a new temporary folder)")
    ap.add_argument("--repeat", type=int, default=3, help="warm renders after the second, for the best warm time")
    ap.add_argument("--cpu", type=int, default=sorted(os.sched_getaffinity(0))[-1], help="the CPU both sides run on")
    a = ap.parse_args()
    if not (BASEMAP / "natural_earth_10m").is_dir():
        sys.exit("assets/basemap/natural_earth_10m is missing: run tools/setup.sh (or tools/setup_basemap_10m.sh)")
    out = Path(a.out) if a.out else Path(tempfile.mkdtemp(prefix="velmora-projected-bench-"))
    out.mkdir(parents=True, exist_ok=True)
    make_arrays(out)
    load_before = bench_support.load_average()
    vel = run_side("velmora", out, a.repeat, a.cpu)
    peer = run_side("peer", out, a.repeat, a.cpu)
    if peer["fetched"]:
        sys.exit(f"cartopy wrote into its data folder: {peer['fetched']}")
    vc, vw, mc, mw = vel["cold"], vel["warm"], peer["cold"], peer["warm"]
    print(f"WRF-like {N} x {N} Lambert grid to a 1100 x 850 PNG through render_projected_map: filled field "
          f"({len(TEMP_LEVELS)} levels), isolines ({len(HEIGHT_LEVELS)} levels), barbs every {STRIDE}th point, "
          f"filled 1:10m basemap; one thread each (pinned to CPU {a.cpu})")
    print(f"machine load average before the run: {load_before}, after: {bench_support.load_average()} "
          f"({os.cpu_count()} cpus; other jobs share the machine)")
    print(f"{'':22s}{'cold':>10s}{'warm':>10s}{'best warm':>11s}   (ms wall; CPU ms in brackets)")
    print(f"{'velmora':22s}{vc['total_ms']:10.1f}{vw['total_ms']:10.1f}{vel['warm_best_ms']:11.1f}   "
          f"[cold {vc['cpu_ms']:.0f}, warm {vw['cpu_ms']:.0f}; {vel['warm_runs']} warm runs]")
    print(f"{'matplotlib + cartopy':22s}{mc['total_ms']:10.1f}{mw['total_ms']:10.1f}{peer['warm_best_ms']:11.1f}   "
          f"[cold {mc['cpu_ms']:.0f}, warm {mw['cpu_ms']:.0f}; {peer['warm_runs']} warm runs; matplotlib "
          f"{peer['versions']['matplotlib']}, cartopy {peer['versions']['cartopy']}]")
    ratio = mw["total_ms"] / vw["total_ms"]
    print(f"ratio matplotlib+cartopy / velmora: cold {mc['total_ms'] / vc['total_ms']:.1f}x, warm {ratio:.1f}x, "
          f"best warm {peer['warm_best_ms'] / vel['warm_best_ms']:.1f}x; goal at least {GOAL:.0f}x warm: "
          f"{'met' if ratio >= GOAL else 'NOT met'}")
    print(f"maps: {out}/velmora.png, {out}/matplotlib.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
