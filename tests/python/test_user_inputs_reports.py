"""Runs that leave work undone say so, and reports say what happened: one table of the inputs a
new user tries, each run through the command (exit code, the one line on standard error, the
files written) and through the module function (the same report).

- render-maps, prepare-data and sample-point-timeseries end with exit code 0 when items were
  blocked, and write one line on standard error that counts them and names the first one;
  nothing is said when nothing was left undone.
- prepare-data names how the bytes came: a whole file from NOMADS, the indexed subset from the
  object store.
- Every map a render-maps run writes, the heavy (ECAPE) maps included, is listed in its domain's
  summary output paths.
- A satellite batch of a mesoscale sector with automatic bounds names the sector it draws (folder,
  title, label) and reports the box drawn, and says on standard error that a domain or box named
  beside it is not read and how to have it read; the command's
  help and the capability document name the satellite a request without one reads.

The sample run (cycle 18, hours 0-6) is served by the loopback mirror, NOMADS being the default
source; hour 12 and the day before are not on it. The satellite cases read CMIP files made from
the real G17 mesoscale bands, re-stamped to minutes ago in a bucket tree made here.
"""
import datetime as dt
import json
import warnings
from pathlib import Path

import pytest

import velmora
from cli_support import run_cli
from goes_support import Mirror, goes_name, hour_folder, place
from image_baselines import rgba
from sample_run_support import DATE, hrrr_file, point_process_at, start_mirror, stop_mirror, without_run_specifics

DOMAIN = "oklahoma"


@pytest.fixture()
def models(sample_run, tmp_path, monkeypatch):
    """The mirror of the sample run: its environment for children, this process pointed at it."""
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    point_process_at(monkeypatch, env)
    try:
        yield env
    finally:
        stop_mirror(proc)


def run_both(args, module_call, request, env, tmp_path):
    """The command's run (exit code, report, standard error) and the module function's report of
    the same request, in folders of their own."""
    cli_out, mod_out = tmp_path / "cli", tmp_path / "module"
    done = run_cli([*args, "--cache-dir", cli_out / "cache", *(["--out-dir", cli_out / "maps"]
                                                                if "render" in args[0] else [])],
                   env=env, cwd=tmp_path, timeout=600)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    request = dict(request, cache_dir=str(mod_out / "cache"))
    if "render" in args[0]:
        request["out_dir"] = str(mod_out / "maps")
    module_report = json.loads(module_call(json.dumps(request)))
    return report, done.stderr, module_report, cli_out, mod_out


def said(stderr):
    """The lines velmora says on standard error (download progress aside)."""
    return [line for line in stderr.splitlines() if line.startswith("velmora:")]


def pngs_under(folder):
    return sorted(p.relative_to(folder).as_posix() for p in Path(folder).rglob("*.png"))


# ---- render-maps --------------------------------------------------------------------------------

def map_file(slug, hour, date=DATE):
    return f"{DOMAIN}/velmora_hrrr_{date}_18z_f{hour:03d}_{DOMAIN}_{slug}.png"


# (case, date, hour, products, maps written, blockers as the report names them (product, what the
# reason holds), stderr form). A map is blocked once, by its first cause (a failed fetch, not the
# field it then lacks).
SFC12 = "hrrr.20260615/conus/hrrr.t18z.wrfsfcf12.grib2: status code 404"
MAPS = [
    ("hour_not_on_the_server", DATE, 12, ["2m_temperature"], [],
     [("2m_temperature", SFC12)], "none"),
    ("old_run_through_the_default_source", "20260614", 0, ["2m_temperature"], [],
     [("2m_temperature", "hrrr.20260614/conus/hrrr.t18z.wrfsfcf00.grib2: status code 404")], "none"),
    ("a_window_longer_than_the_hour", DATE, 6, ["2m_temperature", "qpf_24h"], ["2m_temperature"],
     [("qpf_24h", "24-h QPF requires forecast hour >= 24")], "some"),
    ("heavy_with_a_direct_map", DATE, 6, ["2m_temperature", "sbecape"], ["2m_temperature", "sbecape"], [], None),
    ("heavy_only", DATE, 6, ["sbecape"], ["sbecape"], [], None),
]


def blockers_of(report):
    """(product, reason) of every blocker, domain by domain, lane by lane."""
    out = []
    lanes = ["direct", "derived", "windowed", "heavy_derived"]
    for entry in report["domains"]:
        for lane in lanes:
            for b in ((entry.get(lane) or {}).get("blockers") or []):
                product = b.get("recipe_slug") or b["product"]
                out.append((product, b["reason"]))
    return out


@pytest.mark.parametrize("case, date, hour, products, written, blocked, said_form", MAPS, ids=[m[0] for m in MAPS])
def test_render_maps_says_what_it_left_undone(models, tmp_path, case, date, hour, products, written, blocked, said_form):
    args = ["render-maps", "--date", date, "--cycle", "18", "--forecast-hour", hour, "--domain", DOMAIN]
    for product in products:
        args += ["--product", product]
    request = {"date": date, "cycle": 18, "forecast_hour": hour, "domains": [DOMAIN], "products": products}
    report, stderr, module_report, cli_out, mod_out = run_both(args, velmora.render_maps_json, request, models,
                                                               tmp_path)
    # The module answers the same report, its own folder aside.
    assert without_run_specifics(module_report, mod_out) == without_run_specifics(report, cli_out)

    # Files: exactly the maps written, under their own names; the summary lists each of them.
    expected = [map_file(slug, hour, date) for slug in written]
    assert pngs_under(cli_out / "maps") == pngs_under(mod_out / "maps") == sorted(expected)
    [entry] = report["domains"]
    assert entry["summary"]["output_paths"] == [str(cli_out / "maps" / name) for name in expected]
    if "output_count" in entry["summary"]:
        assert entry["summary"]["output_count"] == len(expected)

    # Blockers: the products named, each reason saying why.
    got = blockers_of(report)
    assert [product for product, _ in got] == [product for product, _ in blocked]
    for (_, reason), (_, holds) in zip(got, blocked):
        assert holds in reason, reason

    # Standard error: one line when a map was blocked, else nothing.
    if said_form is None:
        assert said(stderr) == []
        return
    first = f"{blocked[0][0]} on {DOMAIN}: {got[0][1]}"
    maps = len({product for product, _ in blocked})
    if said_form == "none":
        line = f"velmora: no map written, {maps} blocked (first: {first})"
    else:
        line = f"velmora: {len(written)} of {len(written) + maps} maps written, {maps} blocked (first: {first})"
    assert said(stderr) == [line] and stderr.endswith(line + "\n")


# ---- prepare-data -------------------------------------------------------------------------------

PRODUCT = "2m_temperature"

# (case, source, hours, prepared hours, failed hours, stderr form)
PREPARES = [
    ("hour_not_on_the_server", None, [12], [], [12], "none"),
    ("one_hour_on_the_server_one_not", None, [3, 12], [3], [12], "some"),
    ("whole_file_from_nomads", None, [3], [3], [], None),
    ("indexed_subset_from_the_object_store", "aws", [3], [3], [], None),
]


@pytest.mark.parametrize("case, source, hours, prepared, failed, said_form", PREPARES, ids=[p[0] for p in PREPARES])
def test_prepare_data_says_what_it_left_undone(models, sample_run, tmp_path, case, source, hours, prepared, failed,
                                               said_form):
    args = ["prepare-data", "--date", DATE, "--cycle", "18", "--forecast-hours", ",".join(map(str, hours)),
            "--product", PRODUCT] + (["--source", source] if source else [])
    request = {"date": DATE, "cycle": 18, "forecast_hours": hours, "products": [PRODUCT],
               **({"source": source} if source else {})}
    report, stderr, module_report, cli_out, mod_out = run_both(
        args, velmora.prepare_model_data_json, request, models, tmp_path)
    assert without_run_specifics(module_report, mod_out) == without_run_specifics(report, cli_out)
    assert [p["forecast_hour"] for p in report["prepared"]] == prepared
    assert [e["forecast_hour"] for e in report["errors"]] == failed
    assert (report["ok"], report["partial"]) == (bool(prepared) or not failed, bool(prepared) and bool(failed))
    for p in report["prepared"]:
        # The mode names how the bytes came: NOMADS sends the whole file, the store the subset.
        whole = hrrr_file(sample_run, "wrfsfc", p["forecast_hour"]).stat().st_size
        assert p["fetch_policy"] == "PreferIndexedSubset"
        if p["source"] == "Nomads":
            assert (p["fetch_mode"], p["bytes"]) == ("WholeFileStructuredExtract", whole)
        else:
            assert p["fetch_mode"] == "IndexedSubset" and 0 < p["bytes"] < whole
    if said_form is None:
        assert said(stderr) == []
        return
    first = f"{PRODUCT} at hour {failed[0]}: {report['errors'][0]['error']}"
    assert "404" in first
    if said_form == "none":
        line = f"velmora: no fetch prepared, {len(failed)} failed (first: {first})"
    else:
        line = f"velmora: {len(prepared)} of {len(hours)} fetches prepared, {len(failed)} failed (first: {first})"
    assert said(stderr) == [line] and stderr.endswith(line + "\n")


# ---- sample-point-timeseries ------------------------------------------------------------------

# (case, hours, hours without values, stderr form)
POINTS = [
    ("hour_not_on_the_server", [12], [12], "none"),
    ("one_hour_on_the_server_one_not", [0, 12], [12], "some"),
    ("every_hour_on_the_server", [0, 1], [], None),
]


@pytest.mark.parametrize("case, hours, empty, said_form", POINTS, ids=[p[0] for p in POINTS])
def test_point_series_says_which_hours_have_no_values(models, tmp_path, case, hours, empty, said_form):
    args = ["sample-point-timeseries", "--date", DATE, "--cycle", "18", "--lat", "36.0", "--lon", "-97.5",
            "--forecast-hours", ",".join(map(str, hours)), "--variable", "t2m"]
    request = {"date": DATE, "cycle": 18, "lat": 36.0, "lon": -97.5, "forecast_hours": hours, "variables": ["t2m"]}
    report, stderr, module_report, cli_out, mod_out = run_both(
        args, velmora.sample_point_timeseries_json, request, models, tmp_path)
    assert without_run_specifics(module_report, mod_out) == without_run_specifics(report, cli_out)
    without = [h["forecast_hour"] for h in report["hours"] if all(v is None for v in h["values"].values())]
    assert without == empty
    assert [b["forecast_hour"] for b in report.get("blockers", [])] == empty
    if said_form is None:
        assert said(stderr) == []
        return
    first = f"hour {empty[0]}: {report['blockers'][0]['reason']}"
    assert "404" in first
    with_values = len(hours) - len(empty)
    if said_form == "none":
        line = f"velmora: no hour with values, {len(empty)} hours without values (first: {first})"
    else:
        line = (f"velmora: {with_values} of {len(hours)} hours with values, {len(empty)} hours without values "
                f"(first: {first})")
    assert said(stderr) == [line] and stderr.endswith(line + "\n")


# ---- Satellite --------------------------------------------------------------------------------

BUCKET = "noaa-goes17"
SIZE = (600, 480)
SECTOR_BOX = [-180.0, 180.0, -75.0, 75.0]


@pytest.fixture(scope="module")
def goes(tmp_path_factory, cmip):
    """One M1 scan 8 minutes ago (the channels of GeoColor and band 13) in a bucket tree served by
    the mirror."""
    tmp = tmp_path_factory.mktemp("goes")
    root = tmp / "root"
    start = (dt.datetime.now(dt.timezone.utc).replace(tzinfo=None) - dt.timedelta(minutes=8)).replace(
        microsecond=500000)
    for channel in (1, 2, 3, 13):
        name = goes_name(f"ABI-L2-CMIPM1-M6C{channel:02d}", "G17", start)
        place(cmip[channel], root / BUCKET / hour_folder("ABI-L2-CMIPM", start) / name)
    mirror = Mirror(root, tmp)
    try:
        yield mirror, start
    finally:
        mirror.stop()


def not_read(member, what, options=False):
    """The line naming a member that automatic bounds leave unread; the command's options say the
    way out in options (they can set automatic bounds but never clear them)."""
    way = ("--abi-product ABI-L2-CMIPM1 in place of --sector" if options
           else "'auto_bounds': false, or 'abi_product': 'ABI-L2-CMIPM1' in place of 'sector'")
    return (f"velmora: request member '{member}' is not read when 'sector' is 'meso1' and 'auto_bounds' is true (its "
            "default for a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw the "
            f"{what} give {way}\n")


# (case, request members beside the sector, slug, label, the member not read and what it names, or
# none). The command gets them as options; a case no option can state (automatic bounds off) runs
# the whole request as --request-json alone.
SATELLITE = [
    ("sector_alone", {}, "goes_mesoscale_1", "Goes Mesoscale 1", None),
    ("sector_with_a_named_domain", {"domain": "california"}, "goes_mesoscale_1", "Goes Mesoscale 1",
     ("domain", "domain")),
    ("sector_with_a_box_and_a_label", {"bounds": [-125, -114, 32, 42], "label": "West"}, "goes_mesoscale_1",
     "West", ("bounds", "box")),
    ("named_domain_without_automatic_bounds", {"domain": "california", "auto_bounds": False}, "california",
     "California", None),
]


def satellite_run(mirror, request, members, out, stderr=""):
    """The command's report of the request with `members`, written below `out`; its standard error
    is `stderr`."""
    request = dict(request, out_dir=str(out / "out"), cache_dir=str(out / "cache"), **members)
    args = ["render-satellite", "--satellite", "goes17", "--sector", "meso1", "--product", "goes_abi_band_13",
            "--product", "goes_geocolor", "--width", SIZE[0], "--height", SIZE[1], "--no-glm",
            "--discovery-retries", "0", "--retry-sleep-ms", "0", "--out-dir", out / "out", "--cache-dir", out / "cache"]
    if "auto_bounds" in members:
        # The whole request alone: options beside it are refused.
        args = ["render-satellite", "--request-json", json.dumps(request)]
    for key, value in members.items():
        if "auto_bounds" not in members:
            args += [f"--{key}", ",".join(map(str, value)) if isinstance(value, list) else value]
    done = run_cli(args, env=mirror.env(), timeout=300)
    assert (done.returncode, done.stderr) == (0, stderr), done.stderr
    return json.loads(done.stdout), request


def without_times(report, out):
    """A satellite report as two runs of one request share it: no times, the folder as "OUT"."""
    return {k: v for k, v in without_run_specifics(report, out).items() if k not in ("generated_at_utc", "timing")}


@pytest.mark.parametrize("case, members, slug, label, unread", SATELLITE, ids=[s[0] for s in SATELLITE])
def test_satellite_names_the_area_it_draws(goes, tmp_path, monkeypatch, case, members, slug, label, unread):
    mirror, start = goes
    base = {"satellite": "goes17", "sector": "meso1", "products": ["goes_abi_band_13", "goes_geocolor"],
            "width": SIZE[0], "height": SIZE[1], "no_glm": True, "discovery_retries": 0, "retry_sleep_ms": 0}
    said = not_read(*unread, options=True) if unread else ""
    report, request = satellite_run(mirror, base, members, tmp_path / "cli", said)
    stderr = not_read(*unread) if unread else ""
    # The module answers the same report, and the same notes as RuntimeWarnings.
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", mirror.base)
    module = tmp_path / "module"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        module_report = json.loads(velmora.render_goes_satellite_json(json.dumps(
            dict(request, out_dir=str(module / "out"), cache_dir=str(module / "cache")))))
    assert [(w.category, f"{w.message}\n") for w in caught] == ([(RuntimeWarning, stderr)] if stderr else [])
    artifacts = [{k: v for k, v in a.items() if k not in ("generated_at_utc", "timing_ms")}
                 for a in report["artifacts"]]
    assert [{k: v for k, v in a.items() if k not in ("generated_at_utc", "timing_ms")}
            for a in without_run_specifics(module_report, module)["artifacts"]] == \
        without_run_specifics(artifacts, tmp_path / "cli")
    assert {k: v for k, v in without_times(module_report, module).items() if k != "artifacts"} == \
        {k: v for k, v in without_times(report, tmp_path / "cli").items() if k != "artifacts"}

    out = tmp_path / "cli" / "out"
    stamp = start.strftime("%Y%m%dT%H%M%SZ")
    assert (report["domain"], report["domain_label"]) == (slug, label)
    assert report["report_path"] == str(out / "satellite" / "g17" / slug / stamp / "velmora_satellite_report.json")
    # Nothing under the name of an area not drawn.
    assert pngs_under(out) == pngs_under(module / "out") == [
        f"satellite/g17/{slug}/{stamp}/goes_abi_band_13.png", f"satellite/g17/{slug}/{stamp}/goes_geocolor.png"]
    # The report's box is the box drawn: with automatic bounds the scene's, as each image says.
    boxes = [a["bounds"] for a in report["artifacts"]]
    assert report["bounds"] == boxes[0] != SECTOR_BOX
    if slug == "california":
        assert boxes == [report["bounds"]] * 2
    else:
        west, east, south, north = report["bounds"]
        assert -180 < west < east < 180 and -75 < south < north < 75
    for artifact in report["artifacts"]:
        assert artifact["domain"] == slug and artifact["domain_label"] == label
        img = rgba(artifact["png_path"])
        assert img.shape == (SIZE[1], SIZE[0], 4) and img[..., :3].std() > 10


def test_satellite_default_is_the_one_the_texts_name(goes, tmp_path):
    """Without --satellite the request reads goes18: the help and the capability document say so."""
    usage = run_cli(["render-satellite", "--help"])
    assert usage.returncode == 0
    assert "[--satellite goes18]" in usage.stdout and "NOAA noaa-goes18 / ABI-L2-CMIPC" in usage.stdout
    assert "goes19" not in usage.stdout
    schema = json.loads(velmora.agent_capabilities_json())
    text = json.dumps(schema)
    assert "GOES satellite id; default goes18" in text and "default goes19" not in text
    mirror, _ = goes
    mirror.clear_log()
    done = run_cli(["render-satellite", "--sector", "meso1", "--product", "goes_abi_band_13", "--no-glm",
                    "--discovery-retries", "0", "--retry-sleep-ms", "0", "--scan-lookback-hours", "1",
                    "--out-dir", tmp_path / "out", "--cache-dir", tmp_path / "cache"], env=mirror.env(), timeout=300)
    assert done.returncode == 2
    asked = {r["path"].split("/")[1] for r in mirror.requests()}
    assert asked == {"noaa-goes18"}
    assert not (tmp_path / "out").exists() or pngs_under(tmp_path / "out") == []
