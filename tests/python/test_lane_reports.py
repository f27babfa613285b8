"""What the lanes answer when a map cannot be made, and what the documents say of the catalogues:

- a heavy (ECAPE) domain over the cell limit blocks that domain's heavy maps with a text naming
  the limit and --allow-large-heavy-domain, and the call still ends with its report, exit 0 and
  the one line on standard error, the other maps drawn;
- a pressure file of another grid (and hour) names the family that failed and how, never the
  surface that decoded;
- a setting the run needs and lacks (VELMORA_EARTH2_ARCHIVE) and a build without WRF support are
  faults of the run: the call fails naming them, and no report or map is made;
- an empty product list beside a lane's list is read as no product of its own; alone it is
  refused;
- the capability document counts the domains list-domains lists and offers their kinds; the
  README's product table gives the maps' own titles; the windowed report names its products by
  the slugs a request uses.

Each case through the command line and the module, with its exact outcome: the refusal text and
class, the blocker texts, the line on standard error, the exit code and the files written. Real
bytes: the sample HRRR run (18Z, hours 0-6) served by the loopback mirror; "another grid" is the
sample GFS file answered for HRRR's pressure file.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import velmora
from cli_support import run_cli
from sample_run_support import DATE, HRRR_DIR, child_env, start_mirror, stop_mirror, without_run_specifics

CYCLE = 18
HOUR = 6
PRS06 = f"/{HRRR_DIR.removeprefix('mirror/')}/hrrr.t18z.wrfprsf06.grib2"
GFS_FILE = f"/pub/data/nccf/com/gfs/prod/gfs.{DATE}/18/atmos/gfs.t18z.pgrb2.1p00.f000"
LIMIT = 100
REFUSED = ("Refusing heavy ECAPE/severe compute on {cells} cells \u00d7 25 levels for domain {domain}: more than "
           f"the limit of {LIMIT} cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass "
           "--allow-large-heavy-domain.")
# The GFS file answered for HRRR's hour-6 pressure file is of hour 0 (and of another grid): the
# lanes read the run and hour of the messages first and name what the file holds.
OTHER_FILE = "the file holds run 2026-06-15 18Z hour 0, not the requested run 2026-06-15 18Z hour 6"


@pytest.fixture()
def mirror(sample_run, tmp_path):
    """The mirror of the sample run with a fault file the test fills before its first request."""
    faults = tmp_path / "faults.json"
    faults.write_text("{}")
    proc, env = start_mirror(sample_run / "mirror", tmp_path, faults=faults)
    try:
        yield env, faults
    finally:
        stop_mirror(proc)


def said(stderr):
    """velmora's own lines on standard error (download progress aside)."""
    return [line for line in stderr.splitlines() if line.startswith("velmora:")]


def refusal_line(message):
    """The whole standard error of a command the call refuses: its message."""
    return f"velmora: {message}\n"


def map_name(domain, slug):
    return f"velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_{domain}_{slug}.png"


def pngs_under(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*.png")) if Path(folder).exists() else []


def blockers_of(report):
    """(domain, lane, product, reason) of every blocker, lane by lane."""
    out = []
    for entry in report["domains"]:
        for lane in ("direct", "derived", "windowed", "heavy_derived"):
            for b in (entry.get(lane) or {}).get("blockers") or []:
                out.append((entry["domain"]["slug"], lane, b.get("recipe_slug") or b["product"], b["reason"]))
    return out


def module_in_child(env, request, cwd):
    """render_maps_json of `request` in a child with `env`: the finished process, whose standard
    output is the report."""
    code = "import sys, velmora; sys.stdout.write(velmora.render_maps_json(sys.argv[1]))"
    return subprocess.run([sys.executable, "-c", code, json.dumps(request)], capture_output=True, text=True,
                          env=child_env(env), cwd=cwd, timeout=600)


def render_both(env, tmp_path, domains, products, **more):
    """The same request through the command line and through the module, each in a child with
    `env`: each one's entry ("command", "module"), finished process and output folder."""
    cli_out, mod_out = tmp_path / "cli", tmp_path / "module"
    args = ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--out-dir", cli_out / "maps",
            "--cache-dir", cli_out / "cache"]
    for domain in domains:
        args += ["--domain", domain]
    for product in products:
        args += ["--product", product]
    for key, value in more.items():
        args += [f"--{key.replace('_', '-')}", value]
    cli = run_cli(args, env=env, cwd=tmp_path, timeout=600)
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "domains": domains, "products": products,
               "out_dir": str(mod_out / "maps"), "cache_dir": str(mod_out / "cache"), **more}
    return ("command", cli, cli_out), ("module", module_in_child(env, request, tmp_path), mod_out)


# ---- Blockers ----------------------------------------------------------------------------------

def test_a_heavy_domain_over_the_limit_blocks_its_heavy_maps_and_the_direct_maps_are_drawn(mirror, tmp_path):
    env, _ = mirror
    env = dict(env, VELMORA_MAX_HEAVY_CELLS=str(LIMIT))
    domains = ["southern_plains", "ok_oklahoma_city"]
    # The cells the refusal counts are those the heavy run computes on when allowed.
    allowed = json.loads(velmora_in_child(env, tmp_path / "allowed", domains, ["sbecape"],
                                          allow_large_heavy_domain=True))
    cells = {d["domain"]["slug"]: d["heavy_derived"]["shared_timing"]["heavy_timing"]["cropped_cells"]
             for d in allowed["domains"]}
    assert all(c > LIMIT for c in cells.values()), cells

    for entry, done, out in render_both(env, tmp_path, domains, ["sbecape", "2m_temperature"]):
        assert done.returncode == 0, done.stderr
        report = json.loads(done.stdout)
        reasons = [REFUSED.format(cells=cells[d], domain=d) for d in domains]
        assert blockers_of(report) == [(d, "heavy_derived", "sbecape", r) for d, r in zip(domains, reasons)]
        assert report["heavy_derived"]["blocker_count"] == 2 and report["heavy_derived"]["output_count"] == 0
        # Files: the direct map of each domain, listed in its summary; no heavy map.
        assert pngs_under(out / "maps") == sorted(f"{d}/{map_name(d, '2m_temperature')}" for d in domains)
        for domain in report["domains"]:
            slug = domain["domain"]["slug"]
            assert domain["summary"]["output_paths"] == [str(out / "maps" / slug / map_name(slug, "2m_temperature"))]
        line = f"velmora: 2 of 4 maps written, 2 blocked (first: sbecape on {domains[0]}: {reasons[0]})"
        assert said(done.stderr) == ([line] if entry == "command" else [])


def velmora_in_child(env, out, domains, products, **more):
    """render_maps_json's report, called in a child with `env`."""
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "domains": domains, "products": products,
               "out_dir": str(out / "maps"), "cache_dir": str(out / "cache"), **more}
    done = module_in_child(env, request, out.parent)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_a_pressure_file_of_another_grid_names_only_the_family_that_failed(mirror, tmp_path):
    env, faults = mirror
    faults.write_text(json.dumps({PRS06: [{"redirect": "rooted", "to": GFS_FILE}]}))
    products = ["2m_temperature", "sbcape", "sbecape"]
    for entry, done, out in render_both(env, tmp_path, ["oklahoma"], products):
        assert done.returncode == 0, done.stderr
        report = json.loads(done.stdout)
        # The hour's derived lane and the heavy batch after it each read the file's messages and
        # find them of another hour: nothing of the file reaches the decode cache.
        # Only the recipes that read the pressure file are blocked: the lane itself does not fail.
        held = "GRIB message for isobaric temperature: " + OTHER_FILE
        derived = "derived surface/pressure pair unavailable: pressure bundle failed: " + held
        heavy = derived
        # Each text ends saying where the run got the file: fetched just now, also where the heavy
        # batch read it from the cache the hour's lane kept it in.
        origin = re.compile(r" \(the file was fetched just now from http://\S+, not from the cache\)$")
        found = blockers_of(report)
        assert all(origin.search(reason) for *_, reason in found), found
        assert [(*b[:3], origin.sub("", b[3])) for b in found] == [("oklahoma", "derived", "sbcape", derived),
                                                                  ("oklahoma", "heavy_derived", "sbecape", heavy)]
        assert pngs_under(out / "maps") == [f"oklahoma/{map_name('oklahoma', '2m_temperature')}"]
        line = f"velmora: 1 of 3 maps written, 2 blocked (first: sbcape on oklahoma: {found[0][3]})"
        assert said(done.stderr) == ([line] if entry == "command" else [])


# ---- Faults of the run -------------------------------------------------------------------------

ARCHIVE_UNSET = "earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set"
# (products, the message): the hour's lanes fail on the first download; the heavy batch alone on
# its surface/pressure pair, whose two files both need the setting.
RUN_FAULTS = {
    "direct": (["2m_temperature"], ARCHIVE_UNSET),
    "direct and heavy": (["2m_temperature", "sbecape"], ARCHIVE_UNSET),
    "heavy alone": (["sbecape"], f"derived surface/pressure pair unavailable: surface bundle failed: {ARCHIVE_UNSET}; "
                                 f"pressure bundle failed: {ARCHIVE_UNSET}"),
}


@pytest.mark.parametrize("entry", ["command", "module"])
@pytest.mark.parametrize("case", list(RUN_FAULTS))
def test_an_unset_archive_setting_fails_the_call_naming_it(tmp_path, monkeypatch, case, entry):
    products, message = RUN_FAULTS[case]
    monkeypatch.delenv("VELMORA_EARTH2_ARCHIVE", raising=False)
    monkeypatch.delenv("VELMORA_AIFS_INFERENCE_ARCHIVE", raising=False)
    monkeypatch.chdir(tmp_path)
    out, cache = tmp_path / "maps", tmp_path / "cache"
    if entry == "command":
        args = ["render-maps", "--model", "aifs", "--source", "earth2-archive", "--date", DATE, "--cycle", CYCLE,
                "--forecast-hour", HOUR, "--domain", "oklahoma", "--out-dir", out, "--cache-dir", cache]
        for product in products:
            args += ["--product", product]
        done = run_cli(args, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", refusal_line(message))
    else:
        request = {"model": "aifs", "source": "earth2-archive", "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR,
                   "domain": "oklahoma", "products": products, "out_dir": str(out), "cache_dir": str(cache)}
        with pytest.raises(RuntimeError) as caught:
            velmora.render_maps_json(json.dumps(request))
        assert str(caught.value) == message
    assert pngs_under(tmp_path) == []
    assert not list(tmp_path.rglob("*manifest*"))


WRF_UNSUPPORTED = "wrf error: WRF/GDEX netCDF support is not part of this build"
WRF_FILE = "/thredds/fileServer/files/g/d612005/hist2D/202606/wrf2d_d01_2026-06-16_00:00:00.nc"
# (domains, the message): one domain's direct lane reads the file itself; several share the
# hour's preparation of it.
WRF_FAULTS = {
    "one domain": (["oklahoma"], f"direct lane failed: {WRF_UNSUPPORTED}"),
    "two domains": (["oklahoma", "conus"], WRF_UNSUPPORTED),
}


@pytest.mark.parametrize("entry", ["command", "module"])
@pytest.mark.parametrize("case", list(WRF_FAULTS))
def test_a_build_without_wrf_support_fails_the_call_naming_it(mirror, tmp_path, case, entry):
    """The WRF file (any bytes: the sample's HRRR surface file) arrives; this build cannot read it."""
    env, faults = mirror
    env = dict(env, VELMORA_GDEX_BASE_URL=env["VELMORA_HRRR_BUCKET_BASE_URL"])
    sfc06 = f"/{HRRR_DIR.removeprefix('mirror/')}/hrrr.t18z.wrfsfcf06.grib2"
    faults.write_text(json.dumps({WRF_FILE: [{"redirect": "rooted", "to": sfc06}]}))
    domains, message = WRF_FAULTS[case]
    out, cache = tmp_path / "maps", tmp_path / "cache"
    request = {"model": "wrf", "source": "gdex", "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR,
               "domains": domains, "products": ["2m_temperature"], "out_dir": str(out), "cache_dir": str(cache)}
    if entry == "command":
        args = ["render-maps", "--model", "wrf", "--source", "gdex", "--date", DATE, "--cycle", CYCLE,
                "--forecast-hour", HOUR, "--product", "2m_temperature", "--out-dir", out, "--cache-dir", cache]
        for domain in domains:
            args += ["--domain", domain]
        done = run_cli(args, env=env, cwd=tmp_path, timeout=600)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", refusal_line(message))
    else:
        code = ("import json, sys, velmora\n"
                "try:\n    velmora.render_maps_json(sys.argv[1])\n"
                "except RuntimeError as e:\n    print(json.dumps(str(e)))\n")
        done = subprocess.run([sys.executable, "-c", code, json.dumps(request)], capture_output=True, text=True,
                              env=child_env(env), cwd=tmp_path, timeout=600)
        assert json.loads(done.stdout) == message, done.stderr
    assert pngs_under(tmp_path) == []


# ---- Empty product lists -----------------------------------------------------------------------

def test_an_empty_product_list_beside_a_lane_list_draws_that_lane(mirror, tmp_path):
    env, _ = mirror
    cli_out, mod_out = tmp_path / "cli", tmp_path / "module"
    cli = run_cli(["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--domain", "oklahoma",
                   "--product", "", "--derived-recipe", "mlcape", "--out-dir", cli_out / "maps",
                   "--cache-dir", cli_out / "cache"], env=env, cwd=tmp_path, timeout=600)
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "domain": "oklahoma", "products": [],
               "derived_recipes": ["mlcape"], "out_dir": str(mod_out / "maps"), "cache_dir": str(mod_out / "cache")}
    module = module_in_child(env, request, tmp_path)
    for done, out in ((cli, cli_out), (module, mod_out)):
        assert (done.returncode, said(done.stderr)) == (0, []), done.stderr
        report = json.loads(done.stdout)
        assert report["requested"] == {"derived_recipe_slugs": ["mlcape"], "direct_recipe_slugs": [],
                                       "windowed_products": []}
        assert blockers_of(report) == []
        assert pngs_under(out / "maps") == [f"oklahoma/{map_name('oklahoma', 'mlcape')}"]
    assert without_run_specifics(json.loads(module.stdout), mod_out) == \
        without_run_specifics(json.loads(cli.stdout), cli_out)


# (words of the command, request members): the request asks for no map at all.
NO_MAP = {
    "empty products": (["--product", ""], {"products": []}),
    "empty products and empty lanes": (["--product", ""], {"products": [], "derived_recipes": [],
                                                          "windowed_products": [], "direct_recipes": []}),
}


@pytest.mark.parametrize("entry", ["command", "module"])
@pytest.mark.parametrize("case", list(NO_MAP))
def test_a_request_for_no_map_is_refused(tmp_path, monkeypatch, case, entry):
    words, members = NO_MAP[case]
    monkeypatch.chdir(tmp_path)
    out, cache = tmp_path / "maps", tmp_path / "cache"
    if entry == "command":
        done = run_cli(["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, *words,
                        "--out-dir", out, "--cache-dir", cache], cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (
            2, "", refusal_line("products must not be empty"))
    else:
        request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "out_dir": str(out),
                   "cache_dir": str(cache), **members}
        with pytest.raises(ValueError) as caught:
            velmora.render_maps_json(json.dumps(request))
        assert str(caught.value) == "products must not be empty"
    assert list(tmp_path.iterdir()) == []


# ---- What the documents say --------------------------------------------------------------------

def test_capabilities_count_the_domains_list_domains_lists():
    document = json.loads(velmora.agent_capabilities_json())["domains"]
    listed = json.loads(velmora.list_domains_json())
    assert document["count"] == listed["count"] == len(listed["domains"])
    assert document["kinds"] == ["country", "region", "metro"]
    # Every kind offered lists domains, and each by itself lists as many as the document counts.
    by_kind = {kind: json.loads(velmora.list_domains_json(kind))["count"] for kind in document["kinds"]}
    assert all(by_kind.values()) and sum(by_kind.values()) == document["count"]
    done = run_cli(["capabilities"])
    assert done.returncode == 0 and json.loads(done.stdout)["domains"] == document


def test_render_maps_help_lists_the_large_heavy_domain_option():
    done = run_cli(["render-maps", "--help"])
    assert done.returncode == 0
    assert ("--allow-large-heavy-domain (heavy maps on a domain of more grid cells than VELMORA_MAX_HEAVY_CELLS)"
            in " ".join(done.stdout.split()))


# The maps' titles (the style table's) and the README's table agree; the two that differed.
@pytest.mark.parametrize("slug, title", [("mlcape", "MLCAPE (ML 100 hPa)"),
                                         ("theta_e_2m_10m_winds", "2 m Theta-e, 10 m Wind")])
def test_the_readme_gives_the_maps_titles(mirror, tmp_path, slug, title):
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    assert f"| `{slug}` | derived | {title} | " in readme
    env, _ = mirror
    report = json.loads(velmora_in_child(env, tmp_path / "run", ["oklahoma"], [slug]))
    [entry] = report["domains"]
    [recipe] = entry["derived"]["recipes"]
    assert recipe["title"] == title
    with Image.open(recipe["output_path"]) as image:
        assert image.size == (1400, 1100)


def test_the_windowed_report_names_its_products_by_slug(mirror, tmp_path):
    env, _ = mirror
    products = ["qpf_1h", "uh_2to5km_3h_max", "qpf_24h"]
    report = json.loads(velmora_in_child(env, tmp_path / "run", ["oklahoma"], products))
    assert report["requested"]["windowed_products"] == products
    [entry] = report["domains"]
    windowed = entry["windowed"]
    assert [p["product"] for p in windowed["products"]] == products[:2]
    assert [b["product"] for b in windowed["blockers"]] == ["qpf_24h"]
    # Each member kept: the path, timing and metadata of every drawn product.
    for p in windowed["products"]:
        assert sorted(p) == ["metadata", "output_path", "product", "timing"]
        assert Path(p["output_path"]).name == map_name("oklahoma", p["product"])
