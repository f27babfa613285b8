#!/usr/bin/env python3
"""A CONUS map from arrays to PNG: velmora's renderer against matplotlib + cartopy.

The map: the real HRRR temperature (1799 x 1059, Lambert conformal; the 2 m field when the
file has one, else the surface temperature, and the output says which) filled with the
temperature palette (20 F to 110 F every 2 F, both ends extended) and a colour bar, labelled
isotherms every 10 F, wind barbs every 40th grid point of an analytic wind on the same grid
(the sample data has no HRRR VGRD), and the 1:10m Natural Earth coastline, country borders,
state and province lines and lakes, at 1100 x 850 pixels.

velmora (bench/render/render_bench.cpp, target render_bench; built with the C++ tests, this
command builds nothing) draws it on one thread; it also writes the arrays it drew from. A
fresh Python process then draws the same arrays with matplotlib (Agg) and cartopy, which reads
the same shapefiles through cartopy.io.shapereader.Reader on their paths, with its data_dir an
empty temporary folder and its downloader refused (no fetch can happen). Both time the first
render of the process (cold: shapefiles read, fonts loaded, basemap projected) and the second
(warm), from the arrays in memory to the PNG file, and a few more warm renders for the best
warm time. Warm, each side reuses its projected grid and basemap: velmora the projected map
prepared for the domain and size (as its products share it), the peer its projected grid
points and cartopy's cache of projected paths. velmora's render with a new prepared map is
printed as well: the map is asked of the builder again, which gives the one built for this
domain and size earlier in the process (its cache of built maps); the cold render's figure is
the first build. Prints the times (wall and CPU), the ratios beside the goals (at least 25x on
the best warm runs, at least 20x with the new prepared map), velmora's stage record and where
the maps are.

Labels are asked for on both sides. velmora's renderer labels each level at most once on a
map of this size (its label limit: one per 430000 map pixels, at most 3); on HRRR's 3 km grid
no cell segment is longer than 2 px here, so the labels sit on the segments joined into lines
(the longest line of each level first, from its middle).

    python3 bench/render/run_bench.py [--grib PATH] [--out DIR] [--repeat 3] [--bench PATH] [--json PATH]

Needs the 1:10m basemap (tools/setup.sh assembles assets/basemap/natural_earth_10m) and the
bench-only peers of bench/requirements-bench.txt (matplotlib, cartopy).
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

GRIB = ROOT.parent / "shared" / "data" / "grib2" / "gribberish" / "hrrr.t06z.wrfsfcf01-TMP.grib2"
GOAL_BEST_WARM = 25.0  # matplotlib+cartopy's best warm run over velmora's best warm run
GOAL_REBUILT = 20.0    # matplotlib+cartopy's warm run over velmora's render with a new prepared map

# One thread for every numeric library the peer may load.
ONE_THREAD = {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1", "MKL_NUM_THREADS": "1",
              "NUMEXPR_NUM_THREADS": "1", "MPLBACKEND": "Agg"}


# ----------------------------------------------------------------------------------------------
# The peer: runs in its own process (python3 run_bench.py --peer DIR REPEAT) so that its first
# render is a cold one.

def peer_main(folder, repeat):
    t0 = time.perf_counter()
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
    import_ms = (time.perf_counter() - t0) * 1000.0
    fallbacks = []
    labels = []

    # Nothing may be fetched: an empty data folder and a downloader that refuses.
    data_dir = tempfile.mkdtemp(prefix="bench-cartopy-data-")
    for key in ("data_dir", "pre_existing_data_dir", "repo_data_dir"):
        cartopy.config[key] = data_dir

    def refuse(self, *args, **kwargs):
        raise RuntimeError(f"cartopy tried to fetch {getattr(self, 'url_template', '?')}")

    cartopy.io.Downloader.acquire_resource = refuse

    folder = Path(folder)
    meta = json.loads((folder / "meta.json").read_text())
    nx, ny = meta["nx"], meta["ny"]

    def load(name):
        return np.fromfile(folder / f"{name}.f32", dtype="<f4").reshape(ny, nx)

    lat, lon, temp = load("lat"), load("lon"), load("temperature_f")
    u, v = load("u_kt"), load("v_kt")

    lam = meta["lambert"]
    radius = lam["earth_radius_m"]
    globe = ccrs.Globe(ellipse=None, semimajor_axis=radius, semiminor_axis=radius)
    crs = ccrs.LambertConformal(central_longitude=lam["central_meridian"],
                                central_latitude=lam["standard_parallel_1"],
                                standard_parallels=(lam["standard_parallel_1"], lam["standard_parallel_2"]),
                                globe=globe)
    lonlat = ccrs.PlateCarree()

    def rgba(c):
        return tuple(x / 255.0 for x in c)

    cmap = ListedColormap([rgba(c) for c in meta["fill_colors"]])
    if meta["under_color"]:
        cmap.set_under(rgba(meta["under_color"]))
    if meta["over_color"]:
        cmap.set_over(rgba(meta["over_color"]))
    levels = meta["fill_levels"]
    norm = BoundaryNorm(levels, cmap.N)
    dpi = 100
    width, height = meta["width"], meta["height"]
    stride = meta["barb_stride"]
    px_to_pt = 72.0 / dpi
    # matplotlib's barb staff is length^2 / 2 points long: the length that gives velmora's staff.
    barb_length = (2.0 * meta["barb_length_px"] * px_to_pt) ** 0.5

    def read_geometries(path):
        reader = Reader(path)
        try:
            return list(reader.geometries())
        except shapefile.ShapefileException:
            # pyshp 3 reads the records one after the other and fails on a file whose records
            # are not contiguous (the 1:10m boundary lines have a gap that the .shx skips); the
            # same reader then reads each record at its .shx offset.
            shapes = (reader._reader.shape(i) for i in range(len(reader)))
            fallbacks.append(Path(path).name)
            return [shapely.geometry.shape(s) for s in shapes if s.shapeType != shapefile.NULL]

    # The shapefiles, read once per process like velmora's basemap sets: every polygon ring as
    # a line (the coastline file is the land outline), every line as it is.
    basemap = []

    def basemap_features():
        if not basemap:
            for layer in meta["basemap"]:
                geoms = [g.boundary if g.geom_type in ("Polygon", "MultiPolygon") else g
                         for g in read_geometries(layer["path"])]
                basemap.append(cfeature.ShapelyFeature(geoms, lonlat, facecolor="none",
                                                       edgecolor=rgba(layer["color"]),
                                                       linewidth=layer["width"] * px_to_pt))
        return basemap

    # The grid's projected points, made once per process like velmora's prepared projected map.
    grid = []

    def projected_grid():
        if not grid:
            pts = crs.transform_points(lonlat, lon.astype(np.float64), lat.astype(np.float64))
            grid.extend((pts[..., 0], pts[..., 1]))
        return grid

    def render(path):
        start, cpu = time.perf_counter(), time.process_time()
        x, y = projected_grid()
        fig = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
        ax = fig.add_axes((0.01, 0.1, 0.98, 0.84), projection=crs)
        ax.set_adjustable("datalim")
        px, py = (x.max() - x.min()) * 0.02, (y.max() - y.min()) * 0.02
        ax.set_extent((x.min() - px, x.max() + px, y.min() - py, y.max() + py), crs=crs)
        cf = ax.contourf(x, y, temp, levels=levels, cmap=cmap, norm=norm, extend="both", transform=crs)
        cs = ax.contour(x, y, temp, levels=meta["contour_levels"], colors=[(20 / 255,) * 3],
                        linewidths=px_to_pt, transform=crs)
        labels.append(len(ax.clabel(cs, fmt="%d", fontsize=8, inline=True)))
        for feature in basemap_features():
            ax.add_feature(feature)
        ax.barbs(x[::stride, ::stride], y[::stride, ::stride], u[::stride, ::stride], v[::stride, ::stride],
                 length=barb_length, linewidth=px_to_pt, color=(0.1, 0.1, 0.1),
                 transform=crs)
        ax.set_title(meta["title"], fontsize=11)
        cax = fig.add_axes((0.1, 0.045, 0.8, 0.025))
        fig.colorbar(cf, cax=cax, orientation="horizontal", ticks=levels[::5], label="F")
        fig.savefig(path, dpi=dpi)
        plt.close(fig)
        return {"total_ms": (time.perf_counter() - start) * 1000.0, "cpu_ms": (time.process_time() - cpu) * 1000.0}

    cold = render(folder / "matplotlib_cold.png")
    warm = render(folder / "matplotlib_warm.png")
    more = [render(folder / "matplotlib_warm.png") for _ in range(repeat)]
    fetched = sorted(str(p) for p in Path(data_dir).rglob("*"))
    print(json.dumps({"import_ms": import_ms, "cold": cold, "warm": warm,
                      "warm_best_ms": min(r["total_ms"] for r in [warm] + more), "warm_runs": 1 + len(more),
                      "cartopy_data_dir": data_dir, "read_by_index": fallbacks,
                      "contour_labels": labels[-1], "cartopy_data_files": fetched,
                      "versions": {"matplotlib": matplotlib.__version__, "cartopy": cartopy.__version__}}))
    return 0


# ----------------------------------------------------------------------------------------------

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--peer":
        return peer_main(sys.argv[2], int(sys.argv[3]))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--grib", default=str(GRIB))
    ap.add_argument("--out", help="folder for the arrays and the four PNGs (default: a new temporary folder)")
    ap.add_argument("--repeat", type=int, default=3, help="warm renders after the second, for the best warm time")
    ap.add_argument("--bench")
    ap.add_argument("--json", help="also write both sides' records to this file (for other benchmarks)")
    a = ap.parse_args()
    bench = bench_support.find_bench(a.bench, "render", "render_bench", ("render", "dev"))
    out = Path(a.out) if a.out else Path(tempfile.mkdtemp(prefix="velmora-render-bench-"))
    out.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, **ONE_THREAD)
    load_before = bench_support.load_average()

    done = subprocess.run([str(bench), a.grib, str(out), str(a.repeat)], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"render_bench failed ({done.returncode}): {done.stderr.strip()}")
    vel = json.loads(done.stdout)
    done = subprocess.run([sys.executable, str(Path(__file__).resolve()), "--peer", str(out), str(a.repeat)],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"the matplotlib + cartopy peer failed ({done.returncode}):\n{done.stderr.strip()}")
    peer = json.loads(done.stdout.strip().splitlines()[-1])
    if peer["cartopy_data_files"]:
        sys.exit(f"cartopy wrote into its data folder: {peer['cartopy_data_files']}")

    for name in ("velmora_cold", "velmora_warm", "velmora_rebuilt", "matplotlib_cold", "matplotlib_warm"):
        size = png_size(out / f"{name}.png")
        if size != (1100, 850):
            sys.exit(f"{name}.png is {size[0]} x {size[1]}, not 1100 x 850")

    same = {name: (out / f"{name}.png").read_bytes() for name in ("velmora_cold", "velmora_warm", "velmora_rebuilt")}
    if len(set(same.values())) != 1:
        sys.exit("velmora's cold, warm and rebuilt maps differ")
    meta = json.loads((out / "meta.json").read_text())
    vc, vw, vr = vel["cold"], vel["warm"], vel["warm_map_rebuilt"]
    mc, mw = peer["cold"], peer["warm"]
    print(f"CONUS map from arrays to a 1100 x 850 PNG, one thread each: HRRR {vel['field']}, "
          f"{vel['nx']} x {vel['ny']}, filled ({len(meta['fill_levels'])} levels) and line contours "
          f"({len(meta['contour_levels'])} levels, labels asked for), barbs every {meta['barb_stride']}th point "
          f"(analytic wind), 1:10m coast, borders, states and lakes")
    print(f"machine load average before the run: {load_before}, after: {bench_support.load_average()} ({os.cpu_count()} cpus)")
    print(f"{'':22s}{'cold':>10s}{'warm':>10s}{'best warm':>11s}   (ms wall; CPU ms in brackets)")
    print(f"{'velmora':22s}{vc['total_ms']:10.1f}{vw['total_ms']:10.1f}{vel['warm_best_ms']:11.1f}   "
          f"[cold {vc['cpu_ms']:.0f}, warm {vw['cpu_ms']:.0f}; {vel['warm_runs']} warm runs]")
    print(f"{'matplotlib + cartopy':22s}{mc['total_ms']:10.1f}{mw['total_ms']:10.1f}{peer['warm_best_ms']:11.1f}   "
          f"[cold {mc['cpu_ms']:.0f}, warm {mw['cpu_ms']:.0f}; {peer['warm_runs']} warm runs; imports "
          f"{peer['import_ms']:.0f} ms not counted; matplotlib {peer['versions']['matplotlib']}, "
          f"cartopy {peer['versions']['cartopy']}]")
    ratio_warm = mw["total_ms"] / vw["total_ms"]
    ratio_best = peer["warm_best_ms"] / vel["warm_best_ms"]
    print(f"ratio matplotlib+cartopy / velmora: cold {mc['total_ms'] / vc['total_ms']:.1f}x, warm {ratio_warm:.1f}x "
          f"(CPU {mw['cpu_ms'] / vw['cpu_ms']:.1f}x), best warm {ratio_best:.1f}x; "
          f"goal at least {GOAL_BEST_WARM:.0f}x on the best warm runs: {'met' if ratio_best >= GOAL_BEST_WARM else 'NOT met'}")
    ratio_rebuilt = mw["total_ms"] / vr["total_ms"]
    print(f"velmora warm with a new prepared map for the same domain and size (the projected map comes from the "
          f"process's cache of built maps): {vr['total_ms']:.1f} ms (projected map {vr['projected_map_ms']:.1f} ms); "
          f"ratio {ratio_rebuilt:.1f}x (CPU {mw['cpu_ms'] / vr['cpu_ms']:.1f}x); goal at least {GOAL_REBUILT:.0f}x: "
          f"{'met' if ratio_rebuilt >= GOAL_REBUILT else 'NOT met'}; the first build of this map (cold) took "
          f"{vc['projected_map_ms']:.1f} ms")
    s = vw["stages"]
    print(f"velmora warm, where the time goes (ms): request from arrays {vw['request_ms']:.1f}, projected map "
          f"copied in {vw['apply_map_ms']:.1f}, renderer {s['renderer_total']} = state prep {s['state_prep']} "
          f"[data buffer {s['data_buffer']}, projected grid {s['projected_grid']}, lines {s['projected_lines']}, "
          f"contour prep {s['contour_prep']}, barb prep {s['barb_prep']}] + image {s['image_total']} "
          f"[projected pixels {s['projected_pixel']}, rasterize {s['rasterize']}, blit {s['raster_blit']}, "
          f"linework {s['linework']}, contour {s['contour']}, barbs {s['barb']}, chrome {s['chrome']}, "
          f"colour bar {s['colorbar']}] + PNG encode {s['png_encode']} + write {s['file_write']}")
    cell_px = vw["map_w"] / vel["nx"]
    print(f"contour labels: matplotlib placed {peer['contour_labels']}; velmora's renderer labels each level at most "
          f"once at this map size, on the segments joined into lines (HRRR's cells are {cell_px:.2f} px wide here)")
    print(f"velmora cold extra: shapefiles read {vc['basemap_read_ms']:.1f} ms, projected map built "
          f"{vc['projected_map_ms']:.1f} ms, first render pass {vc['stages']['image_total']} ms")
    if peer["read_by_index"]:
        print(f"cartopy's Reader read {', '.join(peer['read_by_index'])} record by record (.shx offsets): "
              f"pyshp's sequential read fails on its non-contiguous records")
    print(f"cartopy fetched nothing (data_dir {peer['cartopy_data_dir']} left empty)")
    print("velmora's cold, warm and rebuilt PNGs are byte-identical")
    print(f"maps: {out}/velmora_cold.png, velmora_warm.png, velmora_rebuilt.png, matplotlib_cold.png, "
          f"matplotlib_warm.png")
    if a.json:
        Path(a.json).write_text(json.dumps({"velmora": vel, "matplotlib_cartopy": peer}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
