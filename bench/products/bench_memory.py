#!/usr/bin/env python3
"""Memory of the README's main job, stage by stage: resident size while one render-maps request
draws forecast hour 6 of the sample run over conus, the southern plains and the Oklahoma City
metro (the request of tools/demo.py: 4 direct, 2 light derived, 1 heavy derived and 4 windowed
products, one of them blocked), served by the loopback mirror.

The request runs in a fresh Python process, cold (empty cache folder) and then warm (the cache
the cold line filled). This process reads the child's resident size (VmRSS of
/proc/PID/status) every 2 ms; the stages come from the request's own report, laid end to end
from the moment the call began:
- module: the interpreter with velmora imported, before the call;
- prepare: run resolution, then the hour's fetch and decode (surface and pressure volumes), the
  direct fields, the light derived fields and the windowed products, each prepared once;
- domains: the fan-out, every domain drawing its direct, derived and windowed maps (one domain
  after another unless domain_jobs or VELMORA_DOMAIN_JOBS asks for more);
- heavy <domain>: the heavy (entraining-CAPE) batch of each domain, one after the other;
- held after: what the process keeps once the call has returned (the process-wide caches).
Per stage: resident size at its start, its peak, at its end. Then the child's own high-water
mark (VmHWM) against the goal of 600 MB.

The peer is the same request on the same machine: there is no other library drawing these maps
in one call; matplotlib+cartopy's per-map memory is in bench/render (stated there).

    python3 bench/products/bench_memory.py [--keep DIR] [--interval-ms 2]

Needs the module built (./tools/build.sh); PYTHONPATH is set to build/dev/src/python unless
$VELMORA_BUILD_DIR names another build.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402

DATE = "20260615"
CYCLE = 18
HOUR = 6
GOAL_MB = 600
# The main job's request (tools/demo.py).
DOMAINS = ["conus", "southern_plains", "ok_oklahoma_city"]
DIRECT = ["2m_temperature_10m_winds", "mslp_10m_winds", "composite_reflectivity", "500mb_height_winds"]
DERIVED = ["sbcape", "srh_0_1km", "sbecape"]
WINDOWED = ["qpf_6h", "uh_2to5km_run_max", "10m_wind_1h_max", "qpf_24h"]


def child_main(request_path, report_path):
    """In the child: import, say so, wait for the go, run the request, write the report and the
    call's start and end on the monotonic clock (shared by every process of the machine)."""
    import velmora
    print("ready", flush=True)
    sys.stdin.readline()
    request = Path(request_path).read_text()
    started = time.monotonic()
    report = velmora.render_maps_json(request)
    ended = time.monotonic()
    Path(report_path).write_text(report)
    print(json.dumps({"started": started, "ended": ended}), flush=True)
    sys.stdin.readline()  # stay alive (caches held) until the parent has looked


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


class LineFailed(RuntimeError):
    """A request whose child did not start or did not answer (killed, failed)."""


def run_line(request, work, env, name, interval):
    """Runs one request in a child while sampling its resident size; the samples (monotonic
    seconds, kB), the call's start and end, the report, and the child's high-water mark.
    Raises LineFailed with the child's last messages when it did not finish."""
    request_path, report_path = work / f"{name}.request.json", work / f"{name}.report.json"
    request_path.write_text(json.dumps(request))
    errors = work / f"{name}.stderr.txt"  # the download progress lines and any failure
    with open(errors, "w") as sink:
        child = subprocess.Popen([sys.executable, __file__, "--child", str(request_path), str(report_path)],
                                 env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sink, text=True)
    if child.stdout.readline().strip() != "ready":
        child.kill()
        raise LineFailed(f"{name}: the child did not start:\n{errors.read_text()[-3000:]}")
    samples = [(time.monotonic(), status_kb(child.pid, "VmRSS"))]
    child.stdin.write("go\n")
    child.stdin.flush()
    answer = []
    reader = threading.Thread(target=lambda: answer.append(child.stdout.readline()), daemon=True)
    reader.start()
    while reader.is_alive():
        samples.append((time.monotonic(), status_kb(child.pid, "VmRSS")))
        time.sleep(interval)
    if not answer or not answer[0].strip():
        child.wait(timeout=60)
        how = f"killed by signal {-child.returncode}" if child.returncode < 0 else f"exit {child.returncode}"
        raise LineFailed(f"{name}: render-maps failed ({how}):\n{errors.read_text()[-3000:]}")
    times = json.loads(answer[0])
    time.sleep(0.05)
    held = status_kb(child.pid, "VmRSS")
    hwm = status_kb(child.pid, "VmHWM")
    samples.append((time.monotonic(), held))
    child.stdin.write("done\n")
    child.stdin.flush()
    child.wait(timeout=60)
    return samples, times, json.loads(report_path.read_text()), held, hwm


def stage_windows(report, started, ended):
    """(name, start, end) on the monotonic clock, laid end to end from the report's timings."""
    t = report["shared_timing"]
    out = []
    at = started
    for name, ms in (("prepare: run resolution", t.get("resolve_run_ms", 0)),
                     ("prepare: fetch + decode", t.get("shared_load_decode_ms", 0)),
                     ("prepare: direct fields", t.get("shared_direct_prepare_ms", 0)),
                     ("prepare: light derived", t.get("shared_derived_prepare_ms", 0)),
                     ("prepare: windowed", t.get("shared_windowed_prepare_ms", 0))):
        out.append((name, at, at + ms / 1000.0))
        at += ms / 1000.0
    at = max(at, started + t.get("total_prepare_ms", 0) / 1000.0)
    fanout = report["fanout_timing"]["domain_fanout_wall_ms"] / 1000.0
    out.append((f"domains: {len(report['domains'])}, fan-out", at, at + fanout))
    at = max(at + fanout, started + report["total_ms"] / 1000.0)
    for d in (report.get("heavy_derived") or {}).get("domains", []):
        slug = d.get("domain", {}).get("slug", "?") if isinstance(d.get("domain"), dict) else d.get("domain", "?")
        out.append((f"heavy {slug}", at, at + d["total_ms"] / 1000.0))
        at += d["total_ms"] / 1000.0
    out.append(("report", at, ended))
    return out


def mb(kb):
    return "-" if kb is None else f"{kb / 1024:.0f}"


def print_line(label, samples, times, report, held, hwm, goal_mb=GOAL_MB):
    """The per-stage table of one line; the high-water mark judged against goal_mb unless it is
    None. Returns the high-water mark (kB)."""
    started, ended = times["started"], times["ended"]
    print(f"\n{label}: request {1000 * (ended - started):.0f} ms; resident size in MB "
          f"({len(samples)} samples)")
    print(f"  {'stage':<28} {'ms':>6} {'start':>6} {'peak':>6} {'end':>6}")

    def at(when):
        before = [kb for s, kb in samples if s <= when and kb is not None]
        return before[-1] if before else None

    module = at(started)
    print(f"  {'module (before the call)':<28} {'':>6} {'':>6} {mb(module):>6} {mb(module):>6}")
    for name, a, b in stage_windows(report, started, ended):
        inside = [kb for s, kb in samples if a <= s <= b and kb is not None]
        peak = max(inside + [k for k in (at(a), at(b)) if k is not None], default=None)
        print(f"  {name:<28} {1000 * (b - a):>6.0f} {mb(at(a)):>6} {mb(peak):>6} {mb(at(b)):>6}")
    print(f"  {'held after the call':<28} {'':>6} {'':>6} {'':>6} {mb(held):>6}")
    if goal_mb is None:
        print(f"  peak (VmHWM of the process): {mb(hwm)} MB")
        return hwm
    verdict = "met" if hwm is not None and hwm / 1024 <= goal_mb else "missed"
    print(f"  peak (VmHWM of the process): {mb(hwm)} MB; goal at most {goal_mb} MB: {verdict}")
    return hwm


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    ap.add_argument("--keep", help="write the maps and reports here and keep them")
    ap.add_argument("--interval-ms", type=float, default=2.0, help="sampling interval (default 2 ms)")
    args = ap.parse_args()
    if args.child:
        child_main(*args.child)
        return

    env = dict(os.environ)
    module = bench_support.module_path()
    env["PYTHONPATH"] = str(module) + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    run_dir = bench_support.make_sample_run(capture_output=True)
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="velmora_bench_memory_"))
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True, exist_ok=True)
    cache = work / "cache"
    proc, mirror_env = bench_support.start_mirror(run_dir / "mirror", work, log=work / "mirror_requests.jsonl",
                                                  lifetime=3600)
    env.update({k: v for k, v in mirror_env.items() if k.startswith("VELMORA_")})
    print(f"main job: hrrr {DATE} {CYCLE}z f{HOUR:03d} over {', '.join(DOMAINS)}; {len(DIRECT)} direct, "
          f"{len(DERIVED)} derived, {len(WINDOWED)} windowed products; {os.cpu_count()} processors "
          f"(shared with other work: figures vary with the load)")
    peaks = []
    try:
        for label in ("cold", "warm"):
            if label == "cold":
                shutil.rmtree(cache, ignore_errors=True)
            request = {"model": "hrrr", "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws",
                       "domains": DOMAINS, "direct_recipes": DIRECT, "derived_recipes": DERIVED,
                       "windowed_products": WINDOWED, "out_dir": str(work / label), "cache_dir": str(cache)}
            try:
                line = run_line(request, work, env, label, args.interval_ms / 1000.0)
            except LineFailed as failed:
                sys.exit(str(failed))
            peaks.append(print_line(label, *line))
            if not args.keep:
                shutil.rmtree(work / label, ignore_errors=True)
    finally:
        bench_support.stop_mirror(proc)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    worst = max(p for p in peaks if p is not None)
    print(f"\nmain job peak {worst / 1024:.0f} MB (goal at most {GOAL_MB} MB: "
          f"{'met' if worst / 1024 <= GOAL_MB else 'missed'})")


if __name__ == "__main__":
    main()
