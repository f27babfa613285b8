"""The offline demonstration: what velmora does on this machine today.

Makes the sample HRRR run (tools/make_sample_run.py, reused while its stamp matches),
serves it from the loopback mirror (tools/mirror_server.py) in place of the public
services, and asks velmora's catalogue queries about it: the model catalogue, the
download candidates of one file, the newest published run, the forecast hours on
the mirror, and which sources hold the messages a map needs; then renders maps of
forecast hour 6 over conus and two smaller domains through one render-maps request (direct,
light and heavy derived and windowed maps, each domain's run manifest), stops the mirror and
makes the same request again, served from the caches.
"""
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SAMPLE_RUN = Path(os.environ.get("VELMORA_SAMPLE_RUN_DIR", ROOT / "build" / "sample_run"))


def make_sample_run():
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_sample_run.py"), str(SAMPLE_RUN)],
                   check=True, stdout=subprocess.DEVNULL)
    return json.loads((SAMPLE_RUN / "sample_run.json").read_text())


def start_mirror(log_path):
    """Object stores on 127.0.0.1 and NOMADS on 127.0.0.2, both serving the sample mirror."""
    proc = subprocess.Popen(
        [sys.executable, str(ROOT / "tools" / "mirror_server.py"), "--root", str(SAMPLE_RUN / "mirror"),
         "--host", "127.0.0.1", "--host", "127.0.0.2", "--log", str(log_path), "--lifetime", "300"],
        stdout=subprocess.PIPE, text=True)
    ports = json.loads(proc.stdout.readline())["ports"]
    buckets = f"http://127.0.0.1:{ports['127.0.0.1']}"
    os.environ["VELMORA_NOMADS_BASE_URL"] = f"http://127.0.0.2:{ports['127.0.0.2']}"
    for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
        os.environ[f"VELMORA_{role}_BASE_URL"] = buckets
    os.environ.setdefault("VELMORA_NOMADS_MIN_INTERVAL_MS", "50")
    os.environ.setdefault("VELMORA_NOMADS_RATE_STATE", str(log_path.with_name("nomads_pacing.state")))
    return proc


# The main job's maps: conus and two smaller domains; direct recipes (surface and 500 hPa), two
# light derived recipes and one heavy (entraining CAPE, drawn per domain), windowed products of
# the hour and qpf_24h, which hour 6 cannot make (a blocker).
DOMAINS = ["conus", "southern_plains", "ok_oklahoma_city"]
DIRECT = ["2m_temperature_10m_winds", "mslp_10m_winds", "composite_reflectivity", "500mb_height_winds"]
DERIVED = ["sbcape", "srh_0_1km", "sbecape"]
WINDOWED = ["qpf_6h", "uh_2to5km_run_max", "10m_wind_1h_max", "qpf_24h"]


def maps_request(date, hour, out, cache):
    return {"model": "hrrr", "date": date, "cycle": hour, "forecast_hour": 6, "source": "aws", "domains": DOMAINS,
            "direct_recipes": DIRECT, "derived_recipes": DERIVED, "windowed_products": WINDOWED,
            "out_dir": str(out), "cache_dir": str(cache)}


def fetch_cache_hits(value, found=None):
    """(key path, flag) of every fetch cache-hit flag in the report (members named
    "...fetch...cache_hit")."""
    found = [] if found is None else found
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, bool) and "fetch" in key and key.endswith("cache_hit"):
                found.append((key, item))
            else:
                fetch_cache_hits(item, found)
    elif isinstance(value, list):
        for item in value:
            fetch_cache_hits(item, found)
    return found


def print_report(report):
    """Per domain: maps by lane, blockers and the run manifest's state; then the shared timing."""
    for entry in report["domains"]:
        slug = entry["domain"]["slug"]
        summary = entry["summary"]
        heavy = entry.get("heavy_derived") or {}
        print(f"  {slug}: {summary['direct_rendered_count']} direct, {summary['derived_rendered_count']} derived, "
              f"{len(heavy.get('recipes', []))} heavy derived, {summary['windowed_rendered_count']} windowed maps "
              f"in {entry['total_ms']} ms")
        paths = summary["output_paths"]  # every map written for the domain, the heavy ones last
        print("    " + ", ".join(Path(p).stem.split(f"_{slug}_", 1)[-1] for p in paths))
        blockers = [(b["recipe_slug"], b["reason"]) for lane in ("direct", "derived") if entry.get(lane)
                    for b in entry[lane].get("blockers", [])]
        blockers += [(b["recipe_slug"], b["reason"]) for b in heavy.get("blockers", [])]
        # The windowed report names products by their variant names ("Qpf24h"): shown as the slugs asked for.
        slugs = {w.replace("_", ""): w for w in WINDOWED}
        blockers += [(slugs.get(b["product"].lower(), b["product"]), b["reason"])
                     for b in (entry.get("windowed") or {}).get("blockers", [])]
        for name, reason in blockers:
            print(f"    blocked {name}: {reason}")
        manifest = json.loads(Path(entry["publication_manifest_path"]).read_text())
        detail = f" ({manifest['detail']})" if manifest.get("detail") else ""
        print(f"    manifest {Path(entry['publication_manifest_path']).name}: {manifest['state']}{detail}, "
              f"{len(manifest['artifacts'])} artifacts, {len(manifest.get('input_fetches', []))} input fetches")
    t = report["shared_timing"]
    f = report["fanout_timing"]
    print(f"  shared: {t['shared_fetched_bundle_count']} bundles fetched in {t['shared_fetch_ms_total']} ms, "
          f"decoded once ({t['shared_surface_decode_count']} surface, {t['shared_pressure_decode_count']} pressure) in "
          f"{t['shared_decode_surface_ms_total'] + t['shared_decode_pressure_ms_total']} ms; prepared once: direct "
          f"{t['shared_direct_prepare_ms']} ms, derived {t['shared_derived_prepare_ms']} ms, windowed "
          f"{t['shared_windowed_prepare_ms']} ms (hour preparation {t['total_prepare_ms']} ms)")
    print(f"  domains: {f['domain_fanout_wall_ms']} ms wall over {len(report['domains'])} domains "
          f"(sum {f['domain_render_sum_ms']} ms, longest {f['domain_render_max_ms']} ms); hour run {report['total_ms']} ms")
    if "heavy_derived" in report:
        heavy = report["heavy_derived"]
        ecape = sum(d["shared_timing"].get("heavy_timing", {}).get("ecape_triplet_ms", 0) for d in heavy["domains"])
        print(f"  heavy derived, one batch per domain after the hour run: {heavy['output_count']} maps on "
              f"{heavy['domain_count']} domains in {sum(d['total_ms'] for d in heavy['domains'])} ms "
              f"(ECAPE {ecape} ms); whole request {report['agent_total_ms']} ms")


def render_maps(date, hour, mirror):
    """One render-maps request over three domains: the hour is fetched and decoded once, and each
    domain draws its direct, derived and windowed maps and publishes its run manifest. Then the
    mirror is stopped and the same request runs again into another folder, from the caches."""
    import velmora

    out = SAMPLE_RUN.parent / "demo_maps"
    again = SAMPLE_RUN.parent / "demo_maps_cached"
    cache = SAMPLE_RUN.parent / "demo_cache"
    for folder in (out, again, cache):
        shutil.rmtree(folder, ignore_errors=True)
    print()
    print(f"Maps of forecast hour 6 over {', '.join(DOMAINS)} into {out}")
    started = time.perf_counter()
    first = json.loads(velmora.render_maps_json(json.dumps(maps_request(date, hour, out, cache))))
    print_report(first)
    print(f"  {time.perf_counter() - started:.1f} s")

    mirror.terminate()
    mirror.wait()
    print()
    print(f"The mirror stopped; the same request again into {again}")
    started = time.perf_counter()
    second = json.loads(velmora.render_maps_json(json.dumps(maps_request(date, hour, again, cache))))
    print_report(second)
    print(f"  {time.perf_counter() - started:.1f} s")
    hits = fetch_cache_hits(second)
    missed = [key for key, hit in hits if not hit]
    pngs = sorted(p.relative_to(out) for p in out.rglob("*.png"))
    differ = [p for p in pngs if (out / p).read_bytes() != (again / p).read_bytes()]
    same_set = pngs == sorted(p.relative_to(again) for p in again.rglob("*.png"))
    print(f"  served from the caches: {len(hits) - len(missed)} of {len(hits)} fetches were cache hits"
          + (f" (missed: {', '.join(sorted(set(missed)))})" if missed else ""))
    if same_set and not differ:
        print(f"  all {len(pngs)} PNG files are byte for byte those of the first run")
    else:
        print(f"  PNG files differ from the first run: {', '.join(map(str, differ)) or 'not the same set'}")


def main():
    run = make_sample_run()
    date, hour = run["cycle"]["date"], run["cycle"]["hour"]
    log_path = SAMPLE_RUN.parent / "demo_requests.jsonl"
    mirror = start_mirror(log_path)
    try:
        import velmora

        print(f"{velmora.workspace_name()}: {len(velmora.__all__)} module functions")
        print()
        print("Model catalogue")
        for model in json.loads(velmora.list_models_json()):
            sources = ", ".join(s["id"] for s in model["sources"])
            hours = model["cycle_hours_utc"]
            cycles = "hourly" if len(hours) == 24 else " ".join(f"{h:02d}z" for h in hours)
            print(f"  {model['id']:<16} {model['default_product']:<28} cycles {cycles:<24} "
                  f"to f{model['max_forecast_hour']:03d}  sources {sources}")

        print()
        print(f"Sample run on the loopback mirror: hrrr {date} {hour:02d}z, "
              f"forecast hours {run['forecast_hours'][0]}-{run['forecast_hours'][-1]}, "
              f"{run['grid']['nx']}x{run['grid']['ny']} points at {run['grid']['dx_m'] // 1000} km")
        print()
        print("Download candidates of forecast hour 6 (surface file)")
        for c in json.loads(velmora.resolve_urls_json("hrrr", date, hour, 6)):
            print(f"  {c['source']:<8} {c['grib_url']}")

        print()
        latest = json.loads(velmora.latest_run_json("hrrr", date, forecast_hour=6))
        print("Newest run publishing forecast hour 6:")
        print("  " + json.dumps(latest))

        print()
        hours = json.loads(velmora.available_forecast_hours_json("hrrr", date, hour, source="aws"))
        print("Forecast hours on the aws mirror:")
        print("  " + json.dumps(hours))

        print()
        patterns = ["TMP:2 m above ground", "DPT:2 m above ground", "CAPE:surface"]
        probes = json.loads(velmora.probe_sources_json("hrrr", date, hour, 6, variable_patterns=patterns))
        # A probe asks each source whether the file answers; it does not read the file, so
        # `available` says nothing about the patterns.
        print("Sources whose forecast-hour-6 file answers (the patterns are not checked):")
        for p in probes:
            print(f"  {json.dumps(p)}")

        render_maps(date, hour, mirror)
    finally:
        if mirror.poll() is None:
            mirror.terminate()
            mirror.wait()


if __name__ == "__main__":
    main()
