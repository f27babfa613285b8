"""The offline demonstration: what velmora does on this machine today.

Makes the sample HRRR run (tools/make_sample_run.py, reused while its stamp matches),
serves it from the loopback mirror (tools/mirror_server.py) in place of the public
services, and asks velmora's catalogue queries about it: the model catalogue, the
download candidates of one file, the newest published run, the forecast hours on
the mirror, and which sources hold the messages a map needs; then renders maps of
forecast hour 6 over two domains through one render-maps request.
"""
import json
import os
import subprocess
import sys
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


def render_maps(date, hour):
    """One render-maps request over two domains: the hour is fetched and decoded once, and each
    domain draws its direct, derived and windowed maps and publishes its run manifest."""
    import velmora

    out = SAMPLE_RUN.parent / "demo_maps"
    request = {"model": "hrrr", "date": date, "cycle": hour, "forecast_hour": 6, "source": "aws",
               "domains": ["conus", "southern_plains"], "products": ["2m_temperature", "10m_wind_gusts"],
               "derived_recipes": ["srh_0_1km", "sbcape"], "windowed_products": ["qpf_6h"],
               "out_dir": str(out), "cache_dir": str(SAMPLE_RUN.parent / "demo_cache")}
    print()
    print(f"Maps of forecast hour 6 into {out}")
    report = json.loads(velmora.render_maps_json(json.dumps(request)))
    for entry in report["domains"]:
        summary = entry["summary"]
        print(f"  {entry['domain']['slug']}: {summary['direct_rendered_count']} direct, "
              f"{summary['derived_rendered_count']} derived, {summary['windowed_rendered_count']} windowed maps")
        for path in summary["output_paths"]:
            print(f"    {path}")
    print(f"  total {report['total_ms']:.0f} ms")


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
        print(f"Sources holding {', '.join(patterns)} at forecast hour 6:")
        for p in probes:
            print(f"  {json.dumps(p)}")

        render_maps(date, hour)
    finally:
        mirror.terminate()
        mirror.wait()


if __name__ == "__main__":
    main()
