#!/usr/bin/env python3
"""One sample-run hour over 1, 3 and 8 map domains through one render-maps request each; with
--native, HRRR's own 3 km hour over 1, 3 and 10 domains.

The request: HRRR, the sample run's 18z cycle, forecast hour 6, source aws, from the loopback
mirror, with every product HRRR offers (the capability document's lists): the direct recipes, the
light derived recipes and the heavy (entraining-CAPE) ones, and the windowed products (those a
6-hour run cannot make come back as blockers). The default workers: no VELMORA_DOMAIN_JOBS,
VELMORA_RENDER_THREADS or lane-mode setting.

Lines, each in a fresh Python process (so nothing is kept in memory between lines):
- cold: an empty cache folder, the first domain set (1 domain): fetched from the mirror;
- warm: the 1, 3 and 8 domain sets with the cache that the cold line filled.
The domains are named domains of the catalogue (velmora.list_domains_json): conus, then two
regions and a metro, then four more regions and metros.

Per line: maps drawn, blockers, wall time (the report's request time) and maps per second, and
the share of that wall time in fetch, decode, compute and render, from the report's timings:
- fetch: the hour's shared fetch, the windowed batch's fetches and the heavy batches' fetches;
- decode: the hour's surface and pressure decode, the direct fields' extraction, the windowed
  decodes and the heavy batches' decodes (decode-cache reads when warm);
- compute: the light derived fields, the windowed products, and per domain the heavy batches'
  ECAPE and severe fields;
- render: the domain fan-out's wall time less the preparation the lanes did inside it (one
  domain: the lanes prepare their own data, side by side, so that line's shares are rough),
  plus the heavy batches' map drawing;
- other: the rest (run resolution, manifests, reports, Python).

Goal: fetch and decode happen once whatever the domain count, so an added domain costs its
render time (plus, for the heavy recipes, the compute done per domain). The check compares the
hour's fetched bundle and decode counts over the domain counts and counts the mirror's requests
of each warm line.

    python3 bench/products/bench_hour.py [--native] [--no-heavy] [--quick] [--domains 1,3,8] [--keep DIR]

--no-heavy leaves the heavy recipes out (they are drawn by one derived batch per domain);
--quick takes a few products of each kind instead of all of them.

--native: the same hour on HRRR's own grid (1799 x 1059 points at 3 km, isobaric levels every
25 hPa, 50 native levels), made by tools/make_sample_run.py --spacing-km 3 into
build/sample_run_3km (or $VELMORA_NATIVE_RUN_DIR; kept while its stamp matches; a few minutes
to make). Domain counts 1, 3 and 10 (conus and nine regions and metros), each cold (an empty
cache folder, every file fetched from the loopback mirror) and then warm (the cache that its
cold line filled). Each line also gives the mirror's requests and bytes and the peak RSS of the
process. Beside it: matplotlib + cartopy's time for the same number of maps, estimated from the
render bench's per-map figure (bench/render/run_bench.py: one CONUS map of the HRRR 3 km grid
from arrays to PNG, one thread; its first map cold, the rest at its best warm time), which needs
the render bench built and matplotlib and cartopy installed. Goals: 10 domains cold under 60 s;
an added domain costs only its maps.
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
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_memory  # noqa: E402

DATE = "20260615"
CYCLE = 18
HOUR = 6
DOMAIN_ORDER = ["conus", "southern_plains", "northeast", "ok_oklahoma_city", "california", "great_lakes",
                "co_denver", "il_chicago", "southeast", "tx_dallas_fort_worth"]
NATIVE_GOAL_S = 60.0
QUICK = {
    "direct": ["2m_temperature_10m_winds", "composite_reflectivity", "500mb_height_winds"],
    "light": ["sbcape", "srh_0_1km"],
    "heavy": ["sbecape", "ecape_stp"],
    "windowed": ["qpf_6h", "uh_2to5km_run_max", "10m_wind_1h_max"],
}


def run_line(request, work, env, name):
    """One request in a fresh child process, its resident size sampled every 10 ms: the report and
    the line's figures, or None and the failure (a killed process: out of memory on a shared
    machine), so that the next line runs."""
    work.mkdir(parents=True, exist_ok=True)
    try:
        samples, times, report, held, hwm = bench_memory.run_line(request, work, env, name, 0.01)
    except bench_memory.LineFailed as failed:
        # The first line says how the child ended; the last lines of its messages say why.
        head, *rest = str(failed).splitlines() or [""]
        tail = [line for line in rest if line.strip() and "Downloading" not in line][-3:]
        return None, {"failed": " | ".join([head, *tail]) if head else "no message"}
    return report, {"peak_rss_mb": (hwm or 0) / 1024.0, "memory": (samples, times, report, held, hwm)}


# The pressure set's required volumes, the ones the hour's lanes read (GRIB2 discipline 0
# parameter category and number): temperature, specific humidity, u and v wind, heights.
REQUIRED_PRESSURE_PARAMETERS = {(0, 0), (1, 0), (2, 2), (2, 3), (3, 5)}


def grib_values(path):
    """Values in a GRIB2 file: every message's number of data points (section 3), in total and for
    the isobaric messages of the required pressure parameters."""
    data = path.read_bytes()
    total, required, at = 0, 0, 0
    while True:
        at = data.find(b"GRIB", at)
        if at < 0 or at + 16 > len(data):
            return total, required
        length = int.from_bytes(data[at + 8:at + 16], "big")
        section, points = at + 16, 0
        while section < at + length - 4:
            size = int.from_bytes(data[section:section + 4], "big")
            if size <= 0:
                break
            number = data[section + 4]
            if number == 3:
                points = int.from_bytes(data[section + 6:section + 10], "big")
                total += points
            elif number == 4 and data[section + 22] == 100:  # first fixed surface: isobaric
                if (data[section + 9], data[section + 10]) in REQUIRED_PRESSURE_PARAMETERS:
                    required += points
            section += size
        at += max(length, 16)


def decoded_set_mb(cache):
    """MB of the hour's decoded surface and pressure sets, the fields its derived computation reads
    at once, as 8-byte values: the surface set's decode-cache file; the pressure set as every
    message of the hour's fetched pressure file (its decode is too large for the decode cache at
    3 km), and the part of it the lanes read (the required volumes; the hour drops the others
    once the set is decoded). The largest of each under the forecast hour."""
    hour = f"f{HOUR:03d}"
    surface = max((p.stat().st_size for p in cache.rglob("decoded/surface*.bin") if hour in p.parts), default=0)
    pressure = max((grib_values(p) for p in cache.rglob("fetch.grib2") if hour in p.parts and "prs" in p.parts),
                   default=(0, 0))
    return surface / 1e6, 8 * pressure[0] / 1e6, 8 * pressure[1] / 1e6


def ms_sum(record, keys):
    return sum(record.get(k, 0) or 0 for k in keys)


def stages(report):
    """Milliseconds by stage, maps, blockers and the counts of the goal check, from one report."""
    t = report["shared_timing"]
    domains = report["domains"]
    first = domains[0]
    wall = report.get("agent_total_ms", report["total_ms"])
    fetch = t["shared_fetch_ms_total"]
    decode = t["shared_decode_surface_ms_total"] + t["shared_decode_pressure_ms_total"] + t["shared_direct_prepare_ms"]
    compute = t["shared_derived_prepare_ms"]
    inside_lanes = 0  # preparation the lanes did within the fan-out (nothing shared)
    if first.get("windowed"):
        w = first["windowed"]["shared_timing"]
        w_fetch = ms_sum(w, [k for k in w if k.startswith("fetch_") and k.endswith("_ms")])
        w_decode = ms_sum(w, [k for k in w if k.startswith("decode_") and k.endswith("_ms")])
        fetch += w_fetch
        decode += w_decode
        compute += w["compute_products_ms"]
        if t["shared_windowed_prepare_ms"] == 0:
            inside_lanes += w_fetch + w_decode + w["compute_products_ms"]
    if t["shared_direct_prepare_ms"] == 0 and first.get("direct"):
        extract = sum(f["extract_ms"] for f in first["direct"]["fetches"])
        decode += extract
        inside_lanes += extract
    if t["shared_derived_prepare_ms"] == 0 and first.get("derived"):
        own = first["derived"]["shared_timing"].get("compute_ms", 0)
        compute += own
        inside_lanes += own
    render = max(report["fanout_timing"]["domain_fanout_wall_ms"] - inside_lanes, 0)

    maps = sum(d["summary"]["output_count"] for d in domains)
    blockers = sum(d["summary"]["windowed_blocker_count"] for d in domains)
    for d in domains:
        for lane in ("direct", "derived"):
            if d.get(lane):
                blockers += len(d[lane].get("blockers", []))
    heavy_fetch_hits = []
    for h in (report.get("heavy_derived") or {}).get("domains", []):
        st = h["shared_timing"]
        fd = st.get("fetch_decode") or {}
        fetch += fd.get("fetch_surface_ms", 0) + fd.get("fetch_pressure_ms", 0)
        decode += fd.get("decode_surface_ms", 0) + fd.get("decode_pressure_ms", 0)
        heavy = st.get("heavy_timing") or {}
        compute += st.get("compute_ms", 0) + ms_sum(heavy, ["crop_ms", "prepare_height_agl_ms", "broadcast_pressure_ms",
                                                           "ecape_triplet_ms", "severe_fields_ms"])
        render += heavy.get("render_ms", 0)
        maps += len(h.get("recipes", []))
        blockers += len(h.get("blockers", []))
        heavy_fetch_hits += [fd.get("fetch_surface_cache_hit"), fd.get("fetch_pressure_cache_hit")]
    return {
        "wall": wall, "fetch": fetch, "decode": decode, "compute": compute, "render": render,
        "maps": maps, "blockers": blockers,
        "bundles": t["shared_fetched_bundle_count"],
        "decodes": (t["shared_surface_decode_count"], t["shared_pressure_decode_count"]),
        "hour_fetch_decode_ms": t["shared_fetch_ms_total"] + t["shared_decode_surface_ms_total"]
        + t["shared_decode_pressure_ms_total"],
        "windowed_shared": t["shared_windowed_prepare_ms"] > 0,
        "heavy_fetch_hits": heavy_fetch_hits,
    }


def mirror_log(log):
    """The mirror's request records so far."""
    if not log.exists():
        return []
    return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]


def native_run_dir():
    """The 3 km run's folder, made (or kept while its stamp matches) by the sample-run maker."""
    out = Path(os.environ.get("VELMORA_NATIVE_RUN_DIR", ROOT / "build" / "sample_run_3km"))
    start = time.perf_counter()
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "make_sample_run.py"), str(out), "--spacing-km", "3"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the 3 km sample run could not be made:\n{done.stderr[-3000:]}")
    print(f"3 km sample run: {out} ({done.stdout.strip().splitlines()[-1]}; {time.perf_counter() - start:.0f} s "
          f"in this step)")
    return out


def peer_per_map(work):
    """matplotlib + cartopy's cold and best warm ms per map from the render bench, or the reason
    it could not run."""
    record = work / "render_bench.json"
    done = subprocess.run([sys.executable, str(ROOT / "bench" / "render" / "run_bench.py"), "--out",
                           str(work / "render_bench"), "--json", str(record)], capture_output=True, text=True)
    if done.returncode != 0 or not record.exists():
        return None, (done.stderr.strip().splitlines() or ["no output"])[-1]
    peer = json.loads(record.read_text())["matplotlib_cartopy"]
    return (peer["cold"]["total_ms"], peer["warm_best_ms"]), None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--no-heavy", action="store_true", help="leave the heavy (ECAPE) recipes out")
    ap.add_argument("--quick", action="store_true", help="a few products of each kind, not all")
    ap.add_argument("--native", action="store_true", help="HRRR's own 3 km grid, cold and warm per domain count")
    ap.add_argument("--domains", help="domain counts (default 1,3,8; with --native 1,3,10; at most 10)")
    ap.add_argument("--keep", help="write the maps and reports here and keep them")
    ap.add_argument("--no-peer", action="store_true", help="with --native: leave out the matplotlib + cartopy figure")
    args = ap.parse_args()
    counts = [int(c) for c in (args.domains or ("1,3,10" if args.native else "1,3,8")).split(",")]
    if not counts or min(counts) < 1 or max(counts) > len(DOMAIN_ORDER):
        sys.exit(f"--domains: counts from 1 to {len(DOMAIN_ORDER)}")

    env = dict(os.environ)
    module = bench_support.module_path()
    env["PYTHONPATH"] = str(module) + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    sys.path.insert(0, str(module))
    import velmora
    model = next(m for m in json.loads(velmora.agent_capabilities_json())["models"] if m["id"] == "hrrr")
    known = {d["slug"] for d in json.loads(velmora.list_domains_json())["domains"]}
    missing = [d for d in DOMAIN_ORDER if d not in known]
    if missing:
        sys.exit(f"domains not in the catalogue: {', '.join(missing)}")
    if args.quick:
        lists = dict(QUICK)
    else:
        lists = {"direct": model["direct_recipes"], "light": model["light_derived_recipes"],
                 "heavy": model["heavy_derived_recipes"], "windowed": model["windowed_products"]}
    if args.no_heavy:
        lists["heavy"] = []

    run_dir = native_run_dir() if args.native else bench_support.make_sample_run(capture_output=True)
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="velmora_bench_hour_"))
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True, exist_ok=True)
    cache = work / "cache"
    log = work / "mirror_requests.jsonl"
    proc, mirror_env = bench_support.start_mirror(run_dir / "mirror", work, log=log, lifetime=3600)
    env.update({k: v for k, v in mirror_env.items() if k.startswith("VELMORA_")})

    def request(domains, out):
        return {"model": "hrrr", "date_yyyymmdd": DATE, "cycle_utc": CYCLE, "forecast_hour": HOUR, "source": "aws",
                "domains": domains, "direct_recipes": lists["direct"],
                "derived_recipes": lists["light"] + lists["heavy"], "windowed_products": lists["windowed"],
                "out_dir": str(out), "cache_dir": str(cache),
                # CONUS on the 3 km grid (1.9 million cells) is above the heavy recipes' default cell limit.
                **({"allow_large_heavy_domain": True} if args.native and lists["heavy"] else {})}

    run_name = "3 km run, 1799 x 1059" if args.native else "sample run"
    print(f"hour run: hrrr {DATE} {CYCLE}z f{HOUR:03d} ({run_name}, loopback mirror), "
          f"{len(lists['direct'])} direct, {len(lists['light'])} light derived, {len(lists['heavy'])} heavy derived, "
          f"{len(lists['windowed'])} windowed products per domain{' (--quick)' if args.quick else ''}; "
          f"default workers on {os.cpu_count()} processors")
    print(f"domains: {', '.join(DOMAIN_ORDER[:max(counts)])}")
    load_before = bench_support.load_average()
    header = (f"{'line':>8} {'domains':>7} {'maps':>5} {'blocked':>7} {'wall ms':>8} {'maps/s':>7} {'fetch':>6} "
              f"{'decode':>6} {'compute':>7} {'render':>6} {'other':>6} {'requests':>8} {'MB':>7} {'peak RSS':>8}")
    print(header)
    rows = []
    failed = []
    memory = []
    decoded_sets = (0.0, 0.0, 0.0)
    try:
        if args.native:
            lines = [(label, c) for c in counts for label in ("cold", "warm")]
        else:
            lines = [("cold", counts[0])] + [("warm", c) for c in counts]
        for label, count in lines:
            if label == "cold":
                shutil.rmtree(cache, ignore_errors=True)
            before = len(mirror_log(log))
            out = work / f"{label}_{count}"
            report, done = run_line(request(DOMAIN_ORDER[:count], out), work, env, f"{label}_{count}")
            served = mirror_log(log)[before:]
            requests = len(served)
            mbytes = sum(r.get("bytes") or 0 for r in served) / 1e6
            if report is None:
                print(f"{label:>8} {count:>7} failed ({done['failed'][:300]}); {requests} requests, {mbytes:.1f} MB "
                      f"from the mirror", flush=True)
                failed.append((label, count, done["failed"]))
                continue
            s = stages(report)
            s["peak_rss_mb"] = done.get("peak_rss_mb", 0.0)
            s["mirror_mb"] = mbytes
            wall = max(s["wall"], 1)
            other = max(wall - s["fetch"] - s["decode"] - s["compute"] - s["render"], 0)
            share = {k: 100.0 * s[k] / wall for k in ("fetch", "decode", "compute", "render")}
            print(f"{label:>8} {count:>7} {s['maps']:>5} {s['blockers']:>7} {wall:>8} {s['maps'] * 1000 / wall:>7.1f} "
                  f"{share['fetch']:>5.0f}% {share['decode']:>5.0f}% {share['compute']:>6.0f}% {share['render']:>5.0f}% "
                  f"{100.0 * other / wall:>5.0f}% {requests:>8} {mbytes:>7.1f} {s['peak_rss_mb']:>6.0f}MB", flush=True)
            rows.append((label, count, s, requests))
            # The same hour on every line: its decoded sets are measured once (reading the pressure
            # file is hundreds of MB at 3 km).
            if not any(decoded_sets):
                decoded_sets = decoded_set_mb(cache)
            memory.append((label, count, done["memory"], decoded_sets))
            if not args.keep:
                shutil.rmtree(out, ignore_errors=True)
        peer, peer_missing = peer_per_map(work) if args.native and not args.no_peer else (None, "--no-peer")
    finally:
        bench_support.stop_mirror(proc)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    print("shares: of the wall time; fetch, decode and compute summed over the stages that ran, render the fan-out's "
          "wall time less the lanes' own preparation plus the heavy maps' drawing (see --help); MB: the bytes the "
          "mirror sent; peak RSS: of the process that made the request")
    print(f"machine load average before the lines: {load_before}, after: {bench_support.load_average()} "
          f"({os.cpu_count()} processors; the machine may be shared, so wall times include other work)")
    if args.native:
        print("\nbeside it: matplotlib + cartopy for the same number of maps, estimated from the render bench's "
              "per-map figure (one CONUS map of the 3 km grid from arrays to PNG, one thread: the first map cold, "
              "the others at its best warm time; no fetch, decode or derived computation counted)")
        if peer is None:
            print(f"  not available: {peer_missing}")
        else:
            cold_ms, warm_ms = peer
            for label, count, s, _ in rows:
                if label != "cold":
                    continue
                est = cold_ms + max(s["maps"] - 1, 0) * warm_ms
                print(f"  {count} domain(s), {s['maps']} maps: velmora cold {s['wall'] / 1000:.1f} s (everything, "
                      f"from the mirror); matplotlib + cartopy {est / 1000:.1f} s on one thread, "
                      f"{est / 1000 / (os.cpu_count() or 1):.1f} s if spread perfectly over {os.cpu_count()} "
                      f"processors (per map: {cold_ms:.0f} ms cold, {warm_ms:.0f} ms warm)")
    for label, count, why in failed:
        print(f"line {label} {count} failed: {why}")
    print("\nmemory by stage (resident size sampled every 10 ms; the stages laid end to end from the report's "
          "timings, as bench_memory.py does), and the peak against the hour's decoded surface and pressure sets "
          "(the fields its derived computation reads at once; goal: peak at most 3x)")
    for label, count, (samples, times, report, held, hwm), (surface_mb, pressure_mb, read_mb) in memory:
        bench_memory.print_line(f"{label} {count} domain(s)", samples, times, report, held, hwm, goal_mb=None)
        decoded = surface_mb + pressure_mb
        if decoded > 0 and hwm:
            peak_mb = hwm * 1024 / 1e6
            ratio = peak_mb / decoded
            read = surface_mb + read_mb
            print(f"  decoded fields held at once: {decoded:.0f} MB (surface {surface_mb:.0f} + pressure "
                  f"{pressure_mb:.0f}; MB = 10^6 bytes), of which the lanes read {read:.0f} MB (surface + "
                  f"temperature, humidity, winds, heights); peak {peak_mb:.0f} MB = {ratio:.2f}x the decoded "
                  f"fields, {peak_mb / read:.2f}x the fields read (goal at most 3x the decoded fields: "
                  f"{'met' if ratio <= 3.0 else 'missed'})")
    warm = [r for r in rows if r[0] == "warm"]
    cold = [r for r in rows if r[0] == "cold"]
    print("\ngoal: fetch and decode happen once whatever the domain count")
    for label, count, s, requests in rows:
        print(f"  {label} {count} domain(s): {s['bundles']} bundles fetched, {s['decodes'][0]} surface and "
              f"{s['decodes'][1]} pressure decode(s), {s['hour_fetch_decode_ms']} ms; windowed batch "
              f"{'prepared once for all domains' if s['windowed_shared'] else 'prepared by the lane'}; "
              f"{requests} mirror requests")
    same = len({(s["bundles"], s["decodes"]) for _, _, s, _ in rows}) == 1
    quiet = all(req == 0 for _, _, _, req in warm)
    heavy_hits = [h for _, _, s, _ in warm for h in s["heavy_fetch_hits"]]
    verdict = "met" if same and quiet else "missed" if rows else "not measured (no line finished)"
    print(f"  {verdict}: the hour's fetch and decode counts are {'the same' if same else 'NOT the same'} for "
          f"{', '.join(str(c) for c in counts)} domains, and the warm lines made "
          f"{'no' if quiet else 'some'} requests to the mirror")
    if heavy_hits:
        print(f"  heavy recipes: one derived batch per domain reads the hour through the caches "
              f"({sum(1 for h in heavy_hits if h)} of {len(heavy_hits)} of their fetches were cache hits) and "
              f"computes its ECAPE per domain")
    for kind, group in (("cold", cold), ("warm", warm)):
        if len(group) >= 2:
            (_, c0, s0, _), (_, c1, s1, _) = group[0], group[-1]
            added = (s1["wall"] - s0["wall"]) / max(c1 - c0, 1)
            maps = (s1["maps"] - s0["maps"]) / max(c1 - c0, 1)
            render = (s1["render"] - s0["render"]) / max(c1 - c0, 1)
            print(f"  an added domain cost {added:.0f} ms of wall time ({c0} to {c1} domains, {kind}): {maps:.0f} maps, "
                  f"{render:.0f} ms more render")
    if args.native:
        ten = [s for label, c, s, _ in cold if c == 10]
        if not ten and any(label == "cold" and c == 10 for label, c, _ in failed):
            print(f"\ngoal: 10 domains, every product, cold, under {NATIVE_GOAL_S:.0f} s: missed (the line failed)")
        if ten:
            wall_s = ten[0]["wall"] / 1000.0
            every = not (args.quick or args.no_heavy)
            verdict = ("met" if wall_s < NATIVE_GOAL_S else "missed") if every else \
                "not judged (--quick or --no-heavy: not every product)"
            print(f"\ngoal: 10 domains, every product, cold, under {NATIVE_GOAL_S:.0f} s on {os.cpu_count()} processors: "
                  f"{verdict} ({wall_s:.1f} s, {ten[0]['maps']} maps, peak RSS "
                  f"{ten[0]['peak_rss_mb']:.0f} MB, {ten[0]['mirror_mb']:.0f} MB from the mirror)")


if __name__ == "__main__":
    main()
