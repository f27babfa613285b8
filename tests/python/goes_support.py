"""Shared pieces of the GOES and GLM tests: the goes_tool and imagery_tool programs, the loopback
mirror serving bucket trees made at test time, names (and GLM files) re-stamped around a chosen time, the unpacking of a GLM
variable as netCDF4 reads it, a GLM file's flash count, the lightning map of a folder, the lightning map drawn in a child
process with a time bound, and the ticks of a Python thread during a call.

A helper module for the test files; holds no tests itself.
"""
import datetime as dt
import json
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np

from built_tools import find_built_tool
from sample_run_support import velmora_json_in_child

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
DATA = Path(os.environ.get("VELMORA_SHARED_DATA", ROOT.parent / "shared" / "data"))
GOES = DATA / "goes"
GLM = DATA / "glm"


def tool():
    return find_built_tool("VELMORA_GOES_TOOL", "satellite", "goes_tool")


def run_tool(*args, env=None, timeout=120):
    """The tool's JSON answer to one command."""
    out = subprocess.run([str(tool()), *map(str, args)], capture_output=True, text=True, env=env,
                         timeout=timeout)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def stamp(t):
    """A GOES name stamp body YYYYJJJHHMMSSt of a datetime."""
    return t.strftime("%Y%j%H%M%S") + str(t.microsecond // 100000)


def goes_name(product_piece, satellite, start, seconds=20):
    end = start + dt.timedelta(seconds=seconds)
    created = end + dt.timedelta(seconds=10)
    return f"OR_{product_piece}_{satellite}_s{stamp(start)}_e{stamp(end)}_c{stamp(created)}.nc"


def hour_folder(product, t):
    return f"{product}/{t:%Y}/{t:%j}/{t:%H}"


def place(src, dest):
    """A hard link of `src` at `dest` when the file systems allow it, else a copy (the mirror
    refuses symbolic links that leave its root)."""
    dest.parent.mkdir(parents=True, exist_ok=True)
    try:
        os.link(src, dest)
    except OSError:
        shutil.copyfile(src, dest)


def restamped_glm(src, dest, start, seconds=20):
    """A copy of the GLM file `src` at `dest` that states the scan `seconds` long from `start`
    (a UTC datetime) as its own: time_coverage_start and time_coverage_end, and the epoch of every
    "{unit} since {epoch}" time offset, which the collection reads the flash times from (a
    re-stamped name alone changes no time). Flash offsets stay."""
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, dest)
    import netCDF4
    end = start + dt.timedelta(seconds=seconds)
    with netCDF4.Dataset(dest, "a") as ds:
        for name, t in (("time_coverage_start", start), ("time_coverage_end", end)):
            ds.setncattr(name, t.strftime("%Y-%m-%dT%H:%M:%S.") + str(t.microsecond // 100000) + "Z")
        for var in ds.variables.values():
            units = getattr(var, "units", "")
            if isinstance(units, str) and " since " in units:
                unit = units.split(" since ", 1)[0]
                var.setncattr("units", f"{unit} since {start:%Y-%m-%d %H:%M:%S}.{start.microsecond // 1000:03d}")


def ticks_during(call):
    """How often a Python thread ticked (every 5 ms) while `call` ran: a call that keeps the
    interpreter lock lets it tick at most once or twice."""
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.005)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        time.sleep(0.02)
        before = len(ticks)
        call()
        return len(ticks) - before
    finally:
        stop.set()
        thread.join()


def unpacked(ds, name):
    """netCDF4's stored numbers (unsigned width under _Unsigned "true") unpacked in f64, NaN where
    netCDF4 masks."""
    v = ds.variables[name]
    v.set_auto_maskandscale(True)
    mask = np.ma.getmaskarray(v[:])
    v.set_auto_maskandscale(False)
    raw = np.asarray(v[:])
    if str(getattr(v, "_Unsigned", "")).lower() == "true" and raw.dtype.kind == "i":
        raw = raw.view(raw.dtype.str.replace("i", "u"))
    scale = float(np.asarray(getattr(v, "scale_factor", 1.0)))
    offset = float(np.asarray(getattr(v, "add_offset", 0.0)))
    out = raw.astype(np.float64) * scale + offset
    out[mask] = np.nan
    return out


def glm_flash_count(path):
    """The flashes of the GLM file `path` with a place, as netCDF4 reads them."""
    import netCDF4
    with netCDF4.Dataset(path) as ds:
        lat, lon = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon")
    return int((np.isfinite(lat) & np.isfinite(lon)).sum())


def lightning_request(tmp_path, folder, bounds, **over):
    """The request of the lightning map of `folder` on `bounds` at 600 x 480 under `tmp_path`/out,
    with the request members `over`."""
    req = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "bounds": bounds, "width": 600, "height": 480}
    req.update(over)
    return req


def render_lightning(tmp_path, folder, bounds, **over):
    """The report of the lightning map of lightning_request."""
    import velmora
    return json.loads(velmora.render_glm_lightning_json(json.dumps(lightning_request(tmp_path, folder, bounds, **over))))


def render_lightning_in_child(tmp_path, folder, bounds, timeout=120, **over):
    """The same, drawn in a child process (velmora_json_in_child)."""
    report, _ = velmora_json_in_child("render_glm_lightning_json", lightning_request(tmp_path, folder, bounds, **over),
                                      timeout=timeout)
    return report


def parse_rfc3339(text):
    return dt.datetime.strptime(text.replace("Z", "+0000"), "%Y-%m-%dT%H:%M:%S%z")


class Mirror:
    """tools/mirror_server.py over `root` (bucket folders inside), with a faults file and a log."""

    def __init__(self, root, tmp, max_keys_cap=None):
        self.root = Path(root)
        self.faults = Path(tmp) / "faults.json"
        self.faults.write_text("{}")
        self.log = Path(tmp) / "mirror_log.jsonl"
        cmd = [sys.executable, str(MIRROR), "--root", str(root), "--faults", str(self.faults), "--log",
               str(self.log), "--lifetime", "300"]
        if max_keys_cap:
            cmd += ["--max-keys-cap", str(max_keys_cap)]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        port = json.loads(self.proc.stdout.readline())["ports"]["127.0.0.1"]
        self.base = f"http://127.0.0.1:{port}"

    def env(self, **extra):
        env = dict(os.environ, VELMORA_GOES_BUCKET_BASE_URL=self.base)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def set_faults(self, rules):
        self.faults.write_text(json.dumps(rules))

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def clear_log(self):
        if self.log.exists():
            self.log.unlink()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def imagery_tool():
    return find_built_tool("VELMORA_IMAGERY_TOOL", "satellite", "imagery_tool")


def run_imagery(*args):
    """The JSON that the imagery_tool test program prints for `args` (it must exit 0)."""
    out = subprocess.run([str(imagery_tool()), *map(str, args)], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def copy_with(src, dest, edit):
    """A copy of `src` at `dest` that netCDF4 opened and `edit(ds)` changed."""
    import netCDF4
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, dest)
    with netCDF4.Dataset(dest, "a") as ds:
        edit(ds)
    return dest
