#!/usr/bin/env python3
"""The sounding image: velmora's render_sounding_column against MetPy's SkewT and Hodograph.

The sounding is the Omaha SPC sounding 14061619.OAX read as a model column (winds in m/s, the
-9999 marker kept for the rows without a wind). velmora validates it, analyses it (the whole
parameter set and three ECAPE parcels), draws the 2400 x 1800 image (skew-T, hodograph, storm
slinky, locator map, summary and parameter table) and writes the PNG. The peer draws the same
sounding with matplotlib (Agg) and MetPy: a SkewT with temperature, dewpoint, the surface
parcel's path with its CAPE and CIN shaded, wind barbs, dry and moist adiabats and mixing
lines, and a Hodograph coloured by height, on a 24 x 18 inch figure saved at 100 dpi (2400 x
1800 PNG); its surface parcel path is computed by MetPy inside the timing.

Each side runs in a fresh Python process on one thread (OMP, OpenBLAS, MKL and TBB limited to
one thread): the first render of the process (cold: module import excluded, fonts and basemap
or matplotlib's caches loaded) and then --repeat warm renders (best and median). Prints both
times, the ratios and where the two images are.

    python3 bench/sounding/bench_image.py [--repeat 5] [--out DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

COMMON = r'''
import json, math, sys, time
from pathlib import Path
sys.path.insert(0, str(Path(ROOT) / "tests" / "python"))
from sounding_columns import oax_column
column = oax_column()
'''

VELMORA = COMMON + r'''
import velmora
times = []
for i in range(1 + REPEAT):
    out = str(Path(OUT) / "velmora_oax.png")
    start = time.perf_counter()
    velmora.render_sounding_column(column, out)
    times.append(time.perf_counter() - start)
print(json.dumps({"times": times, "path": out}))
'''

METPY = COMMON + r'''
import warnings
warnings.filterwarnings("ignore")
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import metpy.calc as mpcalc
from metpy.plots import Hodograph, SkewT
from metpy.units import units

def arrays():
    a = {k: np.array(column[k], dtype=float) for k in ("pressure_hpa", "height_m_msl", "temperature_c",
                                                        "dewpoint_c", "u_ms", "v_ms")}
    for v in a.values():
        v[v == -9999.0] = np.nan
    ok = np.isfinite(a["temperature_c"]) & np.isfinite(a["dewpoint_c"])
    return {k: v[ok] for k, v in a.items()}

a = arrays()

def draw(path):
    p = a["pressure_hpa"] * units.hPa
    t = a["temperature_c"] * units.degC
    td = a["dewpoint_c"] * units.degC
    wind = np.isfinite(a["u_ms"]) & np.isfinite(a["v_ms"])
    u = (a["u_ms"] * units("m/s")).to("knot")
    v = (a["v_ms"] * units("m/s")).to("knot")
    fig = plt.figure(figsize=(24, 18), dpi=100)
    skew = SkewT(fig, rotation=45, rect=(0.05, 0.05, 0.6, 0.9))
    skew.plot(p, t, "r", linewidth=2)
    skew.plot(p, td, "g", linewidth=2)
    parcel = mpcalc.parcel_profile(p, t[0], td[0]).to("degC")
    skew.plot(p, parcel, "k", linewidth=1.5)
    skew.shade_cin(p, t, parcel, td)
    skew.shade_cape(p, t, parcel)
    skew.plot_barbs(p[wind][::3], u[wind][::3], v[wind][::3])
    skew.plot_dry_adiabats()
    skew.plot_moist_adiabats()
    skew.plot_mixing_lines()
    skew.ax.set_ylim(1050, 100)
    skew.ax.set_xlim(-40, 50)
    ax = fig.add_axes((0.68, 0.5, 0.3, 0.4))
    hodo = Hodograph(ax, component_range=80.0)
    hodo.add_grid(increment=20)
    h = a["height_m_msl"][wind] - a["height_m_msl"][0]
    hodo.plot_colormapped(u[wind], v[wind], h * units.m)
    fig.savefig(path, dpi=100)
    plt.close(fig)

times = []
for i in range(1 + REPEAT):
    out = str(Path(OUT) / "metpy_oax.png")
    start = time.perf_counter()
    draw(out)
    times.append(time.perf_counter() - start)
print(json.dumps({"times": times, "path": out}))
'''


def run(script, out, repeat, python_path):
    env = dict(os.environ)
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "TBB_NUM_THREADS"):
        env[var] = "1"
    if python_path:
        env["PYTHONPATH"] = python_path + os.pathsep + env.get("PYTHONPATH", "")
    code = script.replace("ROOT", repr(str(ROOT))).replace("REPEAT", str(repeat)).replace("OUT", repr(str(out)))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(done.stderr)
    return json.loads(done.stdout.strip().splitlines()[-1])


def module_path():
    build = Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build" / "dev")) / "src" / "python"
    return str(build) if build.is_dir() else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5, help="warm renders after the cold one")
    parser.add_argument("--out", type=Path, default=None, help="folder for the two images")
    args = parser.parse_args()
    out = args.out or Path(tempfile.mkdtemp(prefix="velmora_bench_sounding_"))
    out.mkdir(parents=True, exist_ok=True)
    ours = run(VELMORA, out, args.repeat, module_path())
    peer = run(METPY, out, args.repeat, "")

    def figures(times):
        warm = sorted(times[1:])
        return times[0], warm[0], warm[len(warm) // 2]

    o_cold, o_best, o_median = figures(ours["times"])
    p_cold, p_best, p_median = figures(peer["times"])
    print("OAX sounding image, 2400 x 1800 PNG, one thread")
    print(f"{'':28}{'cold s':>10}{'warm best s':>14}{'warm median s':>16}")
    print(f"{'velmora render_sounding_column':28}{o_cold:10.3f}{o_best:14.3f}{o_median:16.3f}")
    print(f"{'MetPy SkewT + Hodograph':28}{p_cold:10.3f}{p_best:14.3f}{p_median:16.3f}")
    print(f"ratio (MetPy / velmora): cold {p_cold / o_cold:.1f}x, warm best {p_best / o_best:.1f}x, "
          f"warm median {p_median / o_median:.1f}x")
    print(f"images: {ours['path']} and {peer['path']}")


if __name__ == "__main__":
    main()
