"""A missing hour blocks the maps that need it in every lane: the windowed and the heavy (ECAPE)
lanes report it as blockers beside the direct and derived ones, and the call ends with exit code
0, its JSON report, the run manifest marking those maps blocked and the one line on standard
error that counts them. Every blocker names its product by the slug a request names
("qpf_1h", not the windowed variant name).

The sample run (cycle 18, hours 0-6) is served by the loopback mirror, NOMADS being the default
source; hour 7 is not on it. A pressure file answered with 404 stands for a heavy recipe's
missing input at an hour whose other files are there.
"""
import json
from pathlib import Path

import pytest

import velmora
from cli_support import run_cli
from sample_run_support import DATE, HRRR_DIR, point_process_at, start_mirror, stop_mirror, without_run_specifics

DOMAIN = "oklahoma"
PRS06 = f"/{HRRR_DIR.removeprefix('mirror/')}/hrrr.t18z.wrfprsf06.grib2"


@pytest.fixture()
def mirror(sample_run, tmp_path, monkeypatch):
    """The mirror of the sample run with the pressure file of hour 6 answered with 404: its
    environment for children, this process pointed at it."""
    faults = tmp_path / "faults.json"
    faults.write_text(json.dumps({PRS06: [{"status": 404}]}))
    proc, env = start_mirror(sample_run / "mirror", tmp_path, faults=faults)
    point_process_at(monkeypatch, env)
    try:
        yield env
    finally:
        stop_mirror(proc)


def said(stderr):
    """The lines velmora says on standard error (download progress aside)."""
    return [line for line in stderr.splitlines() if line.startswith("velmora:")]


def file_name(slug, hour):
    return f"velmora_hrrr_{DATE}_18z_f{hour:03d}_{DOMAIN}_{slug}.png"


def blockers_of(report):
    """(lane, product, reason) of every blocker, lane by lane."""
    lanes = ["direct", "derived", "windowed", "heavy_derived"]
    [entry] = report["domains"]
    return [(lane, b.get("recipe_slug") or b["product"], b["reason"])
            for lane in lanes for b in ((entry.get(lane) or {}).get("blockers") or [])]


SFC07 = "hrrr.t18z.wrfsfcf07.grib2: status code 404"
PRS07 = "hrrr.t18z.wrfprsf07.grib2: status code 404"
PAIR = "derived surface/pressure pair unavailable: surface bundle failed: "
GEOMETRY = "windowed geometry unavailable: surface-bundle decode failed ("

# (case, hour, products, maps written, blockers (lane, product, what the reason begins with, what it
# holds besides), stderr form). The direct map is blocked once, by the failed fetch.
RUNS = [
    ("every_lane_at_a_missing_hour", 7, ["2m_temperature", "sbcape", "qpf_1h", "sbecape"], [],
     [("direct", "2m_temperature", "direct fetch failed for canonical family 'sfc'", SFC07),
      ("derived", "sbcape", "derived lane failed: " + PAIR, PRS07),
      ("windowed", "qpf_1h", GEOMETRY, SFC07),
      ("heavy_derived", "sbecape", PAIR, PRS07)], "none"),
    ("windowed_alone_at_a_missing_hour", 7, ["qpf_24h", "qpf_1h"], [],
     [("windowed", "qpf_24h", "24-h QPF requires forecast hour >= 24", ""),
      ("windowed", "qpf_1h", GEOMETRY, SFC07)], "none"),
    ("heavy_alone_at_a_missing_hour", 7, ["sbecape", "mlecape"], [],
     [("heavy_derived", "sbecape", PAIR, PRS07), ("heavy_derived", "mlecape", PAIR, PRS07)], "none"),
    ("heavy_input_missing_beside_maps_drawn", 6, ["2m_temperature", "qpf_1h", "sbecape"],
     ["2m_temperature", "qpf_1h"],
     [("heavy_derived", "sbecape",
       "derived surface/pressure pair unavailable: pressure bundle failed: download client error: all sources failed "
       "for hrrr f006: ", "")], "some"),
]


@pytest.mark.parametrize("case, hour, products, written, blocked, said_form", RUNS, ids=[r[0] for r in RUNS])
def test_a_missing_input_blocks_its_maps_in_every_lane(mirror, tmp_path, case, hour, products, written, blocked,
                                                       said_form):
    cli_out, mod_out = tmp_path / "cli", tmp_path / "module"
    args = ["render-maps", "--date", DATE, "--cycle", "18", "--forecast-hour", hour, "--domain", DOMAIN,
            "--out-dir", cli_out / "maps", "--cache-dir", cli_out / "cache"]
    for product in products:
        args += ["--product", product]
    done = run_cli(args, env=mirror, cwd=tmp_path, timeout=600)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    request = {"date": DATE, "cycle": 18, "forecast_hour": hour, "domains": [DOMAIN], "products": products,
               "out_dir": str(mod_out / "maps"), "cache_dir": str(mod_out / "cache")}
    module_report = json.loads(velmora.render_maps_json(json.dumps(request)))
    # The module answers the same report, its own folder aside.
    assert without_run_specifics(module_report, mod_out) == without_run_specifics(report, cli_out)

    # Files: exactly the maps written, each listed in the summary.
    folder = cli_out / "maps" / DOMAIN
    assert sorted(p.name for p in folder.glob("*.png")) == sorted(file_name(s, hour) for s in written)
    [entry] = report["domains"]
    assert entry["summary"]["output_paths"] == [str(folder / file_name(s, hour)) for s in written]

    # Blockers: every lane's, each product by its slug, each reason saying why.
    got = blockers_of(report)
    assert [(lane, product) for lane, product, _ in got] == [(lane, product) for lane, product, _, _ in blocked]
    for (_, _, reason), (_, _, begins, holds) in zip(got, blocked):
        assert reason.startswith(begins) and holds in reason, reason

    # The run manifest of the hour's lanes marks their blocked maps blocked and the drawn ones
    # complete (the heavy batches publish no manifest).
    manifest = folder / f"velmora_hrrr_{DATE}_18z_f{hour:03d}_{DOMAIN}_non_ecape_hour_run_manifest.json"
    hour_lanes = {(lane, product) for lane, product, _, _ in blocked if lane != "heavy_derived"}
    if manifest.exists():
        states = {a["artifact_key"]: a["state"] for a in json.loads(manifest.read_text())["artifacts"]}
        for lane, product in hour_lanes:
            assert states[f"{lane}:{product}"] == "blocked", states
        assert all(state in ("blocked", "complete") for state in states.values()), states
        assert sum(state == "complete" for state in states.values()) == len(written)
    else:
        assert not hour_lanes and not written

    # Standard error: one line counting each blocked map once, naming the first blocker.
    maps = len({product for _, product, _, _ in blocked})
    first = f"{got[0][1]} on {DOMAIN}: {got[0][2]}"
    if said_form == "none":
        line = f"velmora: no map written, {maps} blocked (first: {first})"
    else:
        line = f"velmora: {len(written)} of {len(written) + maps} maps written, {maps} blocked (first: {first})"
    assert said(done.stderr) == [line] and done.stderr.endswith(line + "\n")


def test_two_domains_share_the_missing_hour_blockers(mirror, tmp_path):
    # Several domains prepare the windowed batch once for the hour: each still gets its blockers.
    request = {"date": DATE, "cycle": 18, "forecast_hour": 7, "domains": [DOMAIN, "southern_plains"],
               "products": ["qpf_1h", "sbecape"], "out_dir": str(tmp_path / "maps"),
               "cache_dir": str(tmp_path / "cache")}
    report = json.loads(velmora.render_maps_json(json.dumps(request)))
    assert [d["domain"]["slug"] for d in report["domains"]] == [DOMAIN, "southern_plains"]
    for entry in report["domains"]:
        [windowed] = entry["windowed"]["blockers"]
        assert windowed["product"] == "qpf_1h"
        assert windowed["reason"].startswith(GEOMETRY) and SFC07 in windowed["reason"]
        [heavy] = entry["heavy_derived"]["blockers"]
        assert heavy["recipe_slug"] == "sbecape" and heavy["reason"].startswith(PAIR) and PRS07 in heavy["reason"]
        assert entry["summary"]["output_paths"] == []
    assert list(Path(tmp_path / "maps").rglob("*.png")) == []
