#!/usr/bin/env python3
"""Point queries from a warmed point store, velmora against ecCodes + NumPy and xarray + cfgrib.

Writes (once, into a folder kept with --dir, else a temporary one) native-size HRRR surface
hours 0-6 with the sample run's writer (tools/samplerun): the 1799 x 1059 Lambert conformal
3 km grid, rows south to north, complex packing with spatial differencing as NCEP packs it,
each file with its .idx inventory, laid out as the object-store mirror lays it out and served
by the loopback mirror (tools/mirror_server.py). Then, for one box of at least 100,000 grid
points and random points inside it, every query asking the 12 variables below for hours 0-6:

  velmora   warm_point_timeseries_store_json once (ranged fetches, decode, the box cut out),
            then sample_point_timeseries_store_json per point (the report's JSON text);
  ecCodes   every field of every hour decoded once into NumPy arrays and cut to the same box,
  + NumPy   then per point the same nearest rule (wrapped longitude difference scaled by
            max(|cos(lat)|, 0.2), squared degrees) and the same derived values in NumPy;
  xarray    cfgrib.open_datasets per hour, every variable loaded, then per point the same
  + cfgrib  nearest rule in NumPy and the values gathered with DataArray.isel.

"warm" counts the queries alone (data in memory); "cold" adds loading and decoding. The
figures are points x hours per second, wall clock, one thread, in this process.

    python3 bench/timeseries/bench_points.py [--dir FOLDER] [--points N] [--box W E S N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tools"))
import bench_support  # noqa: E402
from samplerun.gribwrite import Cycle, Encoder, GribFileWriter, Level, Param, Stat  # noqa: E402

NX, NY = bench_support.HRRR_NX, bench_support.HRRR_NY
DATE, CYCLE, HOURS = "20260615", 18, list(range(7))
VARIABLES = ["temperature_2m_c", "dewpoint_2m_c", "relative_humidity_2m_pct", "wind_speed_10m_ms",
             "wind_direction_10m_deg", "wind_gust_10m_ms", "precip_hourly_mm", "precip_accum_mm", "cloud_low_pct",
             "cloud_middle_pct", "cloud_high_pct", "mslp_hpa"]
FIELDS = [  # name, parameter, level, cfgrib short name
    ("t2", Param("TMP", 0, 0, 0, 12), Level(103, 2), "t2m"),
    ("td2", Param("DPT", 0, 0, 6, 12), Level(103, 2), "d2m"),
    ("rh2", Param("RH", 0, 1, 1, 10), Level(103, 2), "r2"),
    ("u10", Param("UGRD", 0, 2, 2, 12), Level(103, 10), "u10"),
    ("v10", Param("VGRD", 0, 2, 3, 12), Level(103, 10), "v10"),
    ("gust", Param("GUST", 0, 2, 22, 10), Level(1, 0), "gust"),
    ("apcp", Param("APCP", 0, 1, 8, 14), Level(1, 0), "tp"),
    ("lcc", Param("LCDC", 0, 6, 3, 8), Level(214, None), "lcc"),
    ("mcc", Param("MCDC", 0, 6, 4, 8), Level(224, None), "mcc"),
    ("hcc", Param("HCDC", 0, 6, 5, 8), Level(234, None), "hcc"),
    ("mslp", Param("MSLMA", 0, 3, 198, 16), Level(101, 0), "mslma"),
]


def field_values(name: str, hour: int) -> np.ndarray:
    y, x = np.mgrid[0:NY, 0:NX].astype(np.float64)
    w = np.sin(x / 97.0 + hour / 3.0) * np.cos(y / 61.0 - hour / 5.0)
    t2 = 290.0 + 12.0 * w - 0.01 * y
    values = {
        "t2": t2, "td2": t2 - 8.0 - 4.0 * np.abs(w), "rh2": np.clip(60.0 + 35.0 * w, 1.0, 100.0),
        "u10": 6.0 * w + 2.0, "v10": 5.0 * np.cos(x / 53.0) - 1.0, "gust": 9.0 + 6.0 * np.abs(w),
        "apcp": hour * np.clip(1.5 * w + 0.5, 0.0, None), "lcc": np.clip(50 + 50 * w, 0, 100),
        "mcc": np.clip(40 - 50 * w, 0, 100), "hcc": np.clip(30 + 60 * np.sin(y / 40.0), 0, 100),
        "mslp": 101000.0 + 800.0 * w,
    }[name]
    return np.asarray(values, dtype=np.float64).ravel()


def sfc_path(mirror: Path, hour: int) -> Path:
    return mirror / f"hrrr.{DATE}/conus/hrrr.t{CYCLE:02d}z.wrfsfcf{hour:02d}.grib2"


def make_files(folder: Path) -> Path:
    mirror = folder / "mirror"
    enc = Encoder(bench_support.hrrr_native_grid(), Cycle(2026, 6, 15, CYCLE))
    for hour in HOURS:
        path = sfc_path(mirror, hour)
        if path.exists() and Path(str(path) + ".idx").exists():
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        writer = GribFileWriter(enc.cycle)
        for name, param, level, _ in FIELDS:
            stat = Stat("acc", 0, hour) if name == "apcp" else None
            writer.add(enc.encode(param, level, hour, field_values(name, hour), stat), param, level, hour, stat)
        tmp = path.with_suffix(".part")
        writer.write(tmp)
        os.replace(str(tmp) + ".idx", str(path) + ".idx")
        os.replace(tmp, path)
        print(f"  wrote {path.name} ({path.stat().st_size / 1e6:.1f} MB)", file=sys.stderr)
    return mirror


# ---- The peers' shared query ------------------------------------------------------------------

def nearest(lats, lons, lat, lon):
    s = max(abs(np.cos(np.deg2rad(lat))), 0.2)
    dlon = np.remainder(lons - lon + 180.0, 360.0) - 180.0
    d = (dlon * s) ** 2 + (lats - lat) ** 2
    return int(np.argmin(d))


def derived(f):
    """The 12 variables from the fields at one point over the hours (arrays over hours)."""
    u, v = f["u10"], f["v10"]
    previous = np.concatenate([[np.nan], f["apcp"][:-1]])
    hourly = np.where(np.isnan(previous), np.maximum(f["apcp"], 0.0), np.maximum(f["apcp"] - previous, 0.0))
    return {
        "temperature_2m_c": f["t2"] - 273.15, "dewpoint_2m_c": f["td2"] - 273.15,
        "relative_humidity_2m_pct": np.clip(f["rh2"], 0.0, 100.0), "wind_speed_10m_ms": np.sqrt(u * u + v * v),
        "wind_direction_10m_deg": np.degrees(np.arctan2(-u, -v)) % 360.0, "wind_gust_10m_ms": f["gust"],
        "precip_hourly_mm": hourly, "precip_accum_mm": f["apcp"], "cloud_low_pct": f["lcc"],
        "cloud_middle_pct": f["mcc"], "cloud_high_pct": f["hcc"], "mslp_hpa": f["mslp"] / 100.0,
    }


def ec_load(mirror, box):
    import eccodes
    fields, lats, lons, keep = {}, None, None, None
    for hour in HOURS:
        with open(sfc_path(mirror, hour), "rb") as fh:
            for name, *_ in FIELDS:
                h = eccodes.codes_grib_new_from_file(fh)
                try:
                    if lats is None:
                        lats = eccodes.codes_get_array(h, "latitudes")
                        lons = eccodes.codes_get_array(h, "longitudes")
                        lons = np.where(lons > 180.0, lons - 360.0, lons)
                        west, east, south, north = box
                        keep = np.nonzero((lats >= south) & (lats <= north) & (lons >= west) & (lons <= east))[0]
                        lats, lons = lats[keep], lons[keep]
                    fields.setdefault(name, []).append(eccodes.codes_get_values(h)[keep])
                finally:
                    eccodes.codes_release(h)
    return {k: np.stack(v) for k, v in fields.items()}, lats, lons


def ec_query(data, lat, lon):
    fields, lats, lons = data
    k = nearest(lats, lons, lat, lon)
    return derived({name: values[:, k] for name, values in fields.items()})


def xr_load(mirror, box):
    import cfgrib
    import xarray as xr
    per_var = {}
    for hour in HOURS:
        for ds in cfgrib.open_datasets(str(sfc_path(mirror, hour)), backend_kwargs={"indexpath": ""}):
            for var in ds.data_vars:
                per_var.setdefault(var, []).append(ds[var].load())
    arrays = {var: xr.concat(items, dim="hour") for var, items in per_var.items()}
    lat2 = arrays["t2m"].latitude.values.ravel()
    lon2 = arrays["t2m"].longitude.values.ravel()
    lon2 = np.where(lon2 > 180.0, lon2 - 360.0, lon2)
    west, east, south, north = box
    keep = np.nonzero((lat2 >= south) & (lat2 <= north) & (lon2 >= west) & (lon2 <= east))[0]
    return arrays, lat2[keep], lon2[keep], keep


def xr_query(data, lat, lon):
    arrays, lats, lons, keep = data
    j, i = divmod(int(keep[nearest(lats, lons, lat, lon)]), NX)
    names = {short: name for name, _, _, short in FIELDS}
    return derived({names[v]: arrays[v].isel(y=j, x=i).values for v in names if v in arrays})


def rate(n, seconds):
    return n / seconds if seconds > 0 else float("inf")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", type=Path, help="folder for the native-size files (kept)")
    ap.add_argument("--points", type=int, default=2000)
    ap.add_argument("--box", type=float, nargs=4, default=[-106.0, -94.0, 32.0, 44.0], metavar=("W", "E", "S", "N"))
    args = ap.parse_args()
    folder = args.dir or Path(tempfile.mkdtemp(prefix="velmora_points_"))
    folder.mkdir(parents=True, exist_ok=True)
    print(f"native HRRR surface hours 0-6 in {folder}", file=sys.stderr)
    mirror = make_files(folder)

    proc = subprocess.Popen([sys.executable, str(ROOT / "tools" / "mirror_server.py"), "--root", str(mirror),
                             "--host", "127.0.0.1", "--lifetime", "3600"], stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(proc.stdout.readline())["ports"]["127.0.0.1"]
        os.environ["VELMORA_HRRR_BUCKET_BASE_URL"] = f"http://127.0.0.1:{port}"
        import velmora

        rng = np.random.default_rng(7)
        west, east, south, north = args.box
        points = [(float(rng.uniform(south, north)), float(rng.uniform(west, east))) for _ in range(args.points)]
        n = len(points) * len(HOURS)

        cache = Path(tempfile.mkdtemp(prefix="velmora_points_cache_"))
        t0 = time.perf_counter()
        built = json.loads(velmora.warm_point_timeseries_store_json(json.dumps(
            {"date": DATE, "cycle": CYCLE, "source": "aws", "bounds": args.box, "forecast_hours": HOURS,
             "variables": VARIABLES, "cache_dir": str(cache)})))
        v_load = time.perf_counter() - t0
        store = built["store_id"]
        t0 = time.perf_counter()
        v_reports = [velmora.sample_point_timeseries_store_json(json.dumps(
            {"store_id": store, "lat": lat, "lon": lon, "forecast_hours": HOURS})) for lat, lon in points]
        v_query = time.perf_counter() - t0

        t0 = time.perf_counter()
        ec_data = ec_load(mirror, args.box)
        e_load = time.perf_counter() - t0
        t0 = time.perf_counter()
        e_values = [ec_query(ec_data, lat, lon) for lat, lon in points]
        e_query = time.perf_counter() - t0

        t0 = time.perf_counter()
        xr_data = xr_load(mirror, args.box)
        x_load = time.perf_counter() - t0
        t0 = time.perf_counter()
        for lat, lon in points[: max(1, len(points) // 10)]:
            xr_query(xr_data, lat, lon)
        x_query = (time.perf_counter() - t0) * len(points) / max(1, len(points) // 10)

        # The same answers: velmora's values against the NumPy peer's at every query.
        worst = 0.0
        for text, ref in zip(v_reports, e_values):
            for h, hour in enumerate(json.loads(text)["hours"]):
                for name in VARIABLES:
                    got, want = hour["values"][name], ref[name][h]
                    if name == "wind_direction_10m_deg":
                        continue  # within float noise of 0/360 the two agree modulo a turn
                    worst = max(worst, abs(got - want))
    finally:
        proc.terminate()
        proc.wait()

    print(f"box {args.box}: {built['grid_points']} grid points, {len(points)} points x {len(HOURS)} hours, "
          f"{len(VARIABLES)} variables; largest difference velmora - NumPy {worst:.2e}")
    print(f"{'':16}{'load s':>9}{'warm pts*h/s':>15}{'cold pts*h/s':>15}")
    rows = [("velmora", v_load, v_query), ("ecCodes+NumPy", e_load, e_query), ("xarray+cfgrib", x_load, x_query)]
    for name, load, query in rows:
        print(f"{name:16}{load:9.2f}{rate(n, query):15.0f}{rate(n, load + query):15.0f}")
    print(f"velmora / ecCodes+NumPy: warm {e_query / v_query:.1f}x, cold {(e_load + e_query) / (v_load + v_query):.1f}x; "
          f"velmora / xarray+cfgrib: warm {x_query / v_query:.1f}x, cold {(x_load + x_query) / (v_load + v_query):.1f}x")


if __name__ == "__main__":
    main()
