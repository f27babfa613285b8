#!/usr/bin/env python3
"""Every HRRR direct recipe of one sample-run hour on one CONUS domain at 1400 x 1100 (the front
end's size): velmora's direct lane against matplotlib + cartopy for one comparable map.

velmora: direct_tool (tests/products/direct, built with the C++ tests; this command builds
nothing) plans, loads (from the loopback mirror of the sample run) and prepares the batch, then
runs the direct lane: domain crop, projected maps, layer caches and one PNG per recipe. It runs
twice, with the default render workers and with one (VELMORA_RENDER_THREADS=1); each recipe's
milliseconds are the report's total_ms of its map (projection, request, drawing, PNG, identity).

The peer: a fresh Python process draws one comparable map with matplotlib (Agg) and cartopy from
the same prepared fields (direct_tool prepare dumps them): the 2 m temperature filled (degrees F),
MSLP isolines every 4 hPa, 10 m barbs in knots, coastline, borders and state lines from the same
Natural Earth shapefiles the renderer reads (1:10m when assembled, else 1:110m), at the same
size. It reads the shapefiles once, then times a cold and warm renders (best warm printed).

The ratio is the peer's warm map time over velmora's per-map time (one worker) of
2m_temperature_10m_winds and of the batch's mean. Goal: at least 20x.

    python3 bench/products/bench_direct.py [--out DIR] [--bench PATH] [--repeat 3]

Needs the bench-only peers of bench/requirements-bench.txt (matplotlib, cartopy).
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

DATE = "20260615"
CYCLE = 18
HOUR = 6
WIDTH, HEIGHT = 1400, 1100
CONUS = "conus,-127,-66,23,51.5"
GOAL = 20.0
COMPARABLE = "2m_temperature_10m_winds"
# The sample HRRR grid's Lambert conformal projection (tools/make_sample_run.py).
LAMBERT = {"central_longitude": 262.5, "central_latitude": 38.5, "standard_parallels": (38.5, 38.5)}


def basemap_files():
    base = ROOT / "assets" / "basemap"
    ten = base / "natural_earth_10m"
    if ten.is_dir() and any(ten.glob("*.shp")):
        folder, scale = ten, "10m"
    else:
        folder, scale = base / "natural_earth_110m", "110m"
    stems = ("coastline", "admin_0_boundary_lines_land", "admin_1_states_provinces_lines")
    return [str(folder / f"ne_{scale}_{stem}.shp") for stem in stems if (folder / f"ne_{scale}_{stem}.shp").exists()]


# ----------------------------------------------------------------------------------------------
# The peer, in its own process: python3 bench_direct.py --peer FIELDS_JSON OUT REPEAT

def peer_main(fields_json, out, repeat):
    t0 = time.perf_counter()
    import numpy as np
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import cartopy
    import cartopy.crs as ccrs
    import cartopy.feature as cfeature
    import cartopy.io
    from cartopy.io.shapereader import Reader
    import_ms = (time.perf_counter() - t0) * 1000.0

    data_dir = tempfile.mkdtemp(prefix="bench-cartopy-data-")
    for key in ("data_dir", "pre_existing_data_dir", "repo_data_dir"):
        cartopy.config[key] = data_dir

    def refuse(self, *args, **kwargs):
        raise RuntimeError("cartopy tried to fetch data")

    cartopy.io.Downloader.acquire_resource = refuse

    fields = {f["key"]: f for f in json.loads(Path(fields_json).read_text())}

    def load(key, part="values"):
        f = fields[key]
        return np.fromfile(f[part], dtype="<f4").reshape(f["ny"], f["nx"])

    t2 = load("temperature_2m_agl")
    lat, lon = load("temperature_2m_agl", "lat"), load("temperature_2m_agl", "lon")
    mslp = load("pressure_reduced_to_mean_sea_level_mean_sea_level") / 100.0
    u = load("u_wind_10m_agl") * 1.9438445
    v = load("v_wind_10m_agl") * 1.9438445
    temp_f = (t2 - 273.15) * 9.0 / 5.0 + 32.0

    globe = ccrs.Globe(ellipse=None, semimajor_axis=6371229.0, semiminor_axis=6371229.0)
    crs = ccrs.LambertConformal(globe=globe, **LAMBERT)
    lonlat = ccrs.PlateCarree()
    read_t = time.perf_counter()
    features = [cfeature.ShapelyFeature(list(Reader(path).geometries()), lonlat, facecolor="none",
                                        edgecolor="black", linewidth=0.6) for path in basemap_files()]
    read_ms = (time.perf_counter() - read_t) * 1000.0
    pts = crs.transform_points(lonlat, lon.astype(np.float64), lat.astype(np.float64))
    x, y = pts[..., 0], pts[..., 1]
    stride = max(2, round(x.shape[1] / 23))
    dpi = 100

    def render(path):
        start = time.perf_counter()
        fig = plt.figure(figsize=(WIDTH / dpi, HEIGHT / dpi), dpi=dpi)
        ax = fig.add_axes((0.02, 0.1, 0.96, 0.84), projection=crs)
        ax.set_extent((-127, -66, 23, 51.5), crs=lonlat)
        cf = ax.contourf(x, y, temp_f, levels=np.arange(-40, 121, 2), cmap="turbo", extend="both", transform=crs)
        cs = ax.contour(x, y, mslp, levels=np.arange(940, 1061, 4), colors="black", linewidths=0.8, transform=crs)
        ax.clabel(cs, fmt="%d", fontsize=8)
        ax.barbs(x[::stride, ::stride], y[::stride, ::stride], u[::stride, ::stride], v[::stride, ::stride],
                 length=5.5, linewidth=0.6, transform=crs)
        for feature in features:
            ax.add_feature(feature)
        ax.set_title("2m Temperature / MSLP / 10m Winds", fontsize=12)
        fig.colorbar(cf, cax=fig.add_axes((0.1, 0.05, 0.8, 0.02)), orientation="horizontal")
        fig.savefig(path, dpi=dpi)
        plt.close(fig)
        return (time.perf_counter() - start) * 1000.0

    out = Path(out)
    cold = render(out / "peer_cold.png")
    warm = [render(out / "peer_warm.png") for _ in range(max(1, repeat))]
    print(json.dumps({"import_ms": import_ms, "shapefiles_ms": read_ms, "cold_ms": cold, "warm_best_ms": min(warm),
                      "basemap": basemap_files(), "stride": stride,
                      "versions": {"matplotlib": matplotlib.__version__, "cartopy": cartopy.__version__}}))
    return 0


# ----------------------------------------------------------------------------------------------

def run_tool(exe, args, env):
    start = time.perf_counter()
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env, check=True)
    return json.loads(out.stdout), (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=None)
    parser.add_argument("--bench", default=None, help="the direct_tool program")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peer", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peer:
        return peer_main(args.peer[0], args.peer[1], int(args.peer[2]))

    exe = bench_support.find_bench(args.bench, "products/direct", "direct_tool", ["dev", "release"])
    out = Path(args.out or tempfile.mkdtemp(prefix="bench-direct-"))
    out.mkdir(parents=True, exist_ok=True)
    run_dir = bench_support.make_sample_run(capture_output=True)
    mirror, env = bench_support.start_mirror(run_dir / "mirror", out, lifetime=900)
    try:
        recipes, _ = run_tool(exe, ["supported", "hrrr"], env)
        common = [DATE, CYCLE, HOUR, "nomads", ",".join(recipes), "--domain", CONUS, "--size", f"{WIDTH}x{HEIGHT}"]
        runs = {}
        for label, threads in (("default", None), ("one", "1")):
            run_env = dict(env)
            run_env.pop("VELMORA_RENDER_THREADS", None)
            if threads:
                run_env["VELMORA_RENDER_THREADS"] = threads
            result, wall = run_tool(exe, ["render", out / f"velmora_{label}", "hrrr", *common], run_env)
            if "error" in result:
                sys.exit(f"velmora failed: {result['error']}")
            report = json.loads(Path(result["report"]).read_text())
            runs[label] = {"wall_ms": wall, "report": report,
                           "ms": {r["recipe_slug"]: int(r["timing"]["total_ms"]) for r in report["recipes"]}}
        fields, _ = run_tool(exe, ["prepare", out / "peer_fields", "hrrr", DATE, CYCLE, HOUR, "nomads",
                                   "2m_temperature,mslp_10m_winds"], env)
    finally:
        bench_support.stop_mirror(mirror)
    (out / "fields.json").write_text(json.dumps(fields["fields"]))
    peer_out = subprocess.run([sys.executable, __file__, "--peer", str(out / "fields.json"), str(out),
                               str(args.repeat)], capture_output=True, text=True,
                              env=dict(os.environ, MPLBACKEND="Agg", OMP_NUM_THREADS="1"))
    if peer_out.returncode != 0:
        sys.exit(f"peer failed:\n{peer_out.stderr}")
    peer = json.loads(peer_out.stdout)

    one, default = runs["one"], runs["default"]
    print(f"direct lane, {len(recipes)} HRRR recipes, CONUS, {WIDTH} x {HEIGHT}, sample run {DATE} "
          f"{CYCLE:02d}Z f{HOUR:03d}")
    print(f"{'recipe':44} {'default ms':>10} {'1 worker ms':>11} {'peer/1 worker':>14}")
    for slug in recipes:
        ratio = peer["warm_best_ms"] / max(one["ms"][slug], 1)
        print(f"{slug:44} {default['ms'][slug]:>10} {one['ms'][slug]:>11} {ratio:>13.1f}x")
    mean_one = sum(one["ms"].values()) / len(one["ms"])
    print(f"batch wall (tool, incl. load and prepare): default workers {default['wall_ms']:.0f} ms, "
          f"one worker {one['wall_ms']:.0f} ms; report total_ms {default['report']['total_ms']} / "
          f"{one['report']['total_ms']}")
    print(f"peer (matplotlib {peer['versions']['matplotlib']}, cartopy {peer['versions']['cartopy']}): cold "
          f"{peer['cold_ms']:.0f} ms, warm best {peer['warm_best_ms']:.0f} ms (import {peer['import_ms']:.0f} ms, "
          f"shapefiles {peer['shapefiles_ms']:.0f} ms); basemap {', '.join(Path(p).name for p in peer['basemap'])}")
    comparable = one["ms"][COMPARABLE]
    print(f"ratio, {COMPARABLE} (one worker, {comparable} ms): {peer['warm_best_ms'] / max(comparable, 1):.1f}x; "
          f"batch mean per map (one worker, {mean_one:.1f} ms): {peer['warm_best_ms'] / max(mean_one, 1e-9):.1f}x; "
          f"goal {GOAL:.0f}x")
    print(f"maps: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
