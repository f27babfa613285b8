"""Inputs that once gave another answer than the one asked for with nothing said: prepare-data
fetching the surface file under a misspelt product name, and saying nothing of a derived product
it skipped; empty product lists drawing or fetching the default product; a box or a named domain
given beside a list of domains, the other silently dropped; the catalogue queries answering with
the default product's files for a product the model does not have; a whole file fetched for want
of an index reported as an indexed subset; and the point command refusing the hour range that
prepare-data takes. One table per kind of outcome, through the module and the command line, each
with its exact outcome: the refusal text and class, the warning text, the line on standard error,
the exit code and the files written.

Real bytes: the sample HRRR run (18Z, hours 0-6) served by the loopback mirror, whose request log
shows what a refused input asked of the services (nothing).
"""
import json
import warnings

import pytest

import velmora
from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, hrrr_file, serve_in_process  # noqa: E402

CYCLE = 18
HOUR = 6
TEXAS = [-107.0, -93.0, 25.5, 36.7]
# How prepare-data says why it skips a computed product, after "{kind} product: ".
MADE_BY_MAPS = ("render-maps computes it from {} and fetches those itself; prepare-data fetches direct map products "
                "and the model's files (sfc, prs, nat, subh)")
DERIVED_SKIP = "derived product: " + MADE_BY_MAPS.format("its input fields")
WINDOWED_SKIP = "windowed product: " + MADE_BY_MAPS.format("the hourly fields of every hour of its window")
LISTED = "; its products are listed by 'velmora capabilities' and in the README's product table"
UNKNOWN = "unknown or unsupported product '{}' for model hrrr" + LISTED
MISSPELT = "unknown or unsupported product '{}' for model hrrr (did you mean '{}'?)" + LISTED
NOT_HRRRS = "unsupported product '{}' for model 'hrrr'; its products: sfc, prs, nat, subh"


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"), faults=True)


def map_file(slug, product):
    return f"{slug}/velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_{slug}_{product}.png"


def said(stderr):
    """velmora's own lines on standard error."""
    return [line for line in stderr.splitlines() if line.startswith("velmora:")]


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()) if folder.exists() else []


# ---- Refused inputs ----------------------------------------------------------------------------

MAPS, PREPARE = "render-maps", "prepare-data"
FUNCTIONS = {MAPS: velmora.render_maps_json, PREPARE: velmora.prepare_model_data_json}

# (entry, command, words or request, message): the command exits 2 with "velmora: {message}" and
# prints nothing else; the function raises ValueError with the message. Either way
# nothing is asked of the services and nothing is written (no cache, no map, no run manifest).
REFUSED = {
    "misspelt product (prepare, command)": ("command", PREPARE, ["--product", "not_a_product"],
                                            UNKNOWN.format("not_a_product")),
    "misspelt product (prepare, module)": ("module", PREPARE, {"products": ["2m_temprature"]},
                                           MISSPELT.format("2m_temprature", "2m_temperature")),
    "misspelt product beside a good one": ("module", PREPARE, {"products": ["2m_temperature", "2m_temprature"]},
                                           MISSPELT.format("2m_temprature", "2m_temperature")),
    # The same words as render-maps, whose refusal is unchanged.
    "misspelt product (maps, module)": ("module", MAPS, {"products": ["2m_temprature"]},
                                        MISSPELT.format("2m_temprature", "2m_temperature")),
    "misspelt product (maps, command)": ("command", MAPS, ["--product", "not_a_product"],
                                         UNKNOWN.format("not_a_product")),
    # Refused before the newest run is looked for: no request goes out.
    "misspelt product without a cycle": ("module", PREPARE, {"cycle": None, "products": ["not_a_product"]},
                                         UNKNOWN.format("not_a_product")),
    "empty product list (prepare, module)": ("module", PREPARE, {"products": []}, "products must not be empty"),
    "empty product (prepare, command)": ("command", PREPARE, ["--product", ""], "products must not be empty"),
    "empty product list (maps, module)": ("module", MAPS, {"products": []}, "products must not be empty"),
    "empty product (maps, command)": ("command", MAPS, ["--product", ""], "products must not be empty"),
    "blank products (maps, command)": ("command", MAPS, ["--products", " , "], "products must not be empty"),
    # The refusal these mirror, as it was.
    "empty domain list": ("module", MAPS, {"domains": []}, "domains must not be empty"),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_refused_inputs_ask_nothing_and_write_nothing(services, tmp_path, monkeypatch, case):
    entry, command, inputs, message = REFUSED[case]
    monkeypatch.chdir(tmp_path)
    asked_before = services.request_count()
    cache, out = tmp_path / "cache", tmp_path / "maps"
    folders = ["--out-dir", out] if command == MAPS else []
    if entry == "command":
        done = run_cli([command, "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, *inputs,
                        "--cache-dir", cache, *folders], env=services.env, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", "cache_dir": str(cache),
                   **({"out_dir": str(out)} if command == MAPS else {}), **inputs}
        with pytest.raises(ValueError) as caught:
            FUNCTIONS[command](json.dumps({k: v for k, v in request.items() if v is not None}))
        assert str(caught.value) == message
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []


# The catalogue queries: a product the model does not have is refused naming the model's files,
# before anything is asked (the URL branch itself reads such a token as the surface file).
@pytest.mark.parametrize("query", ["resolve_urls_json", "probe_sources_json"])
@pytest.mark.parametrize("product, message", [
    ("garbage", NOT_HRRRS.format("garbage")),
    ("2m_temperature", NOT_HRRRS.format("2m_temperature")),  # a map product, not a file of the model
    ("", NOT_HRRRS.format("")),
])
def test_queries_refuse_a_product_the_model_does_not_have(services, query, product, message):
    asked_before = services.request_count()
    with pytest.raises(ValueError) as caught:
        getattr(velmora, query)("hrrr", DATE, CYCLE, HOUR, product)
    assert str(caught.value) == message
    assert services.request_count() == asked_before


def test_queries_answer_for_the_models_own_files(services):
    urls = json.loads(velmora.resolve_urls_json("hrrr", DATE, CYCLE, HOUR, "PRS"))
    assert [u["source"] for u in urls] == ["Nomads", "Aws", "Google", "Azure"]
    assert all(u["grib_url"].endswith(f"hrrr.t18z.wrfprsf{HOUR:02d}.grib2") for u in urls)
    assert json.loads(velmora.resolve_urls_json("hrrr", DATE, CYCLE, HOUR)) == \
        json.loads(velmora.resolve_urls_json("hrrr", DATE, CYCLE, HOUR, "sfc"))
    probes = json.loads(velmora.probe_sources_json("hrrr", DATE, CYCLE, HOUR, "sfc", "aws"))
    assert [(p["source"], p["available"]) for p in probes] == [("Aws", True)]
    with pytest.raises(ValueError) as caught:
        velmora.resolve_urls_json("gfs", DATE, 12, HOUR, "banana")
    assert str(caught.value) == ("unsupported product 'banana' for model 'gfs'; its products: pgrb2.0p25, "
                                 "pgrb2.0p50, pgrb2.1p00, pgrb2b.0p25, sflux")


# ---- Members that another overrides ------------------------------------------------------------

WARNED = {
    "bounds with domains (module)": (
        "module", {"bounds": TEXAS, "domains": ["conus", "southern_plains"]},
        "velmora: request member 'domains' is not read when 'bounds' is given", ["custom"]),
    "domain with domains (module)": (
        "module", {"domain": "conus", "domains": ["southern_plains"]},
        "velmora: request member 'domain' is not read when 'domains' is given", ["southern_plains"]),
    "bounds with domains (command)": (
        "command", ["--domain", "conus,southern_plains", "--bounds", "-107,-93,25.5,36.7"],
        "velmora: request member 'domains' is not read when 'bounds' is given", ["custom"]),
    "domain with domains (command's request)": (
        "command", ["--request-json", json.dumps({"domain": "conus", "domains": ["southern_plains"]})],
        "velmora: request member 'domain' is not read when 'domains' is given", ["southern_plains"]),
}


@pytest.mark.parametrize("case", list(WARNED))
def test_a_member_that_another_overrides_is_named(services, tmp_path, monkeypatch, case):
    entry, inputs, warning, drawn = WARNED[case]
    monkeypatch.chdir(tmp_path)
    out, cache = tmp_path / "maps", tmp_path / "cache"
    base = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "products": ["2m_temperature"],
            "out_dir": str(out), "cache_dir": str(cache)}
    if entry == "command":
        if inputs[0] == "--request-json":
            inputs = ["--request-json", json.dumps({**base, **json.loads(inputs[1])})]
        else:
            inputs = ["--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--product", "2m_temperature",
                      *inputs, "--out-dir", out, "--cache-dir", cache]
        done = run_cli([MAPS, *inputs], env=services.env, cwd=tmp_path)
        # The warning is the one line on standard error: every map was drawn.
        assert (done.returncode, done.stderr) == (0, warning + "\n")
        report = json.loads(done.stdout)
    else:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            report = json.loads(velmora.render_maps_json(json.dumps({**base, "source": "aws", **inputs})))
        assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, warning)]
    assert [d["domain"]["slug"] for d in report["domains"]] == drawn
    pngs = sorted(p for p in files_under(out) if p.endswith(".png"))
    assert pngs == sorted(map_file(slug, "2m_temperature") for slug in drawn)


def test_a_warning_as_error_stops_the_call_before_anything(services, tmp_path):
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "bounds": TEXAS, "domains": ["conus"],
               "out_dir": str(tmp_path / "maps"), "cache_dir": str(tmp_path / "cache")}
    asked_before = services.request_count()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning) as caught:
            velmora.render_maps_json(json.dumps(request))
    assert str(caught.value) == "velmora: request member 'domains' is not read when 'bounds' is given"
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []


# ---- Computed products that prepare-data skips -------------------------------------------------

# (products, the skipped entries {product: (plan_kind, error)}, the fetched products, stderr line).
SKIPS = {
    "derived beside a direct product": (
        ["sbcape", "2m_temperature"], {"sbcape": ("derived_recipe_no_fetch_plan", DERIVED_SKIP)}, ["2m_temperature"],
        f"velmora: 1 fetches prepared, 1 skipped (first: sbcape: {DERIVED_SKIP})"),
    "a windowed product alone": (
        ["qpf_1h"], {"qpf_1h": ("windowed_product_no_fetch_plan", WINDOWED_SKIP)}, [],
        f"velmora: no fetch prepared, 1 skipped (first: qpf_1h: {WINDOWED_SKIP})"),
    "a heavy derived product and a native file": (
        ["SBECAPE", "prs"], {"SBECAPE": ("derived_recipe_no_fetch_plan", DERIVED_SKIP)}, ["prs"],
        f"velmora: 1 fetches prepared, 1 skipped (first: SBECAPE: {DERIVED_SKIP})"),
}


@pytest.mark.parametrize("case", list(SKIPS))
def test_skipped_products_are_counted_in_the_line_and_the_report(services, tmp_path, case):
    products, skipped, fetched, line = SKIPS[case]
    cache = tmp_path / "cache"
    done = run_cli([PREPARE, "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--source", "aws",
                    "--products", ",".join(products), "--cache-dir", cache], env=services.env, cwd=tmp_path)
    # Its line is the last on standard error, and the only one of velmora's (downloads from the
    # object store show their progress there too).
    assert done.returncode == 0, done.stderr
    assert said(done.stderr) == [line] and done.stderr.endswith(line + "\n")
    report = json.loads(done.stdout)
    module = json.loads(velmora.prepare_model_data_json(json.dumps(
        {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", "products": products,
         "cache_dir": str(cache)})))
    for got in (report, module):
        assert got["errors"] == [{"requested_product": p, "fetch_product": p, "plan_kind": kind, "stage": "plan_fetch",
                                  "skipped": True, "error": error, "variable_patterns": [],
                                  "plan_error": f"unknown plot recipe '{p.lower()}'"}
                                 for p, (kind, error) in skipped.items()]
        assert (got["ok"], got["partial"], got["skipped_fetch_count"], got["fatal_error_count"]) == \
            (True, False, len(skipped), 0)
        assert [p["requested_product"] for p in got["prepared"]] == fetched
    # Nothing is fetched or cached for a skipped product: no cache at all when nothing else was.
    assert cache.exists() == bool(fetched)


# ---- How the bytes came ------------------------------------------------------------------------

def aws_idx(word, hour):
    return f"/hrrr.{DATE}/conus/hrrr.t18z.{word}f{hour:02d}.grib2.idx"


@pytest.mark.parametrize("source", ["aws", "google"])
def test_a_whole_file_for_want_of_an_index_says_so(services, sample_run, tmp_path, source):
    prefix = "/high-resolution-rapid-refresh" if source == "google" else ""
    cache = tmp_path / "cache"
    request = {"date": DATE, "cycle": CYCLE, "forecast_hours": [5, 6], "source": source,
               "products": ["2m_temperature"], "cache_dir": str(cache)}
    whole = hrrr_file(sample_run, "wrfsfc", 6).stat().st_size
    services.faults.write_text(json.dumps({prefix + aws_idx("wrfsfc", 6): [{"status": 404}]}))
    try:
        for run in ("fetched", "from the cache"):
            report = json.loads(velmora.prepare_model_data_json(json.dumps(request)))
            subset, fallback = report["prepared"]
            assert [e["cache_hit"] for e in report["prepared"]] == [run != "fetched"] * 2, run
            # Hour 5 has its index: a subset by byte ranges, as planned.
            assert (subset["forecast_hour"], subset["fetch_mode"]) == (5, "IndexedSubset"), run
            assert subset["bytes"] < hrrr_file(sample_run, "wrfsfc", 5).stat().st_size
            # Hour 6 has none: the whole file came, and the mode says so.
            assert (fallback["forecast_hour"], fallback["fetch_mode"], fallback["bytes"]) == \
                (6, "WholeFileStructuredExtract", whole), run
            assert fallback["variable_patterns"] == ["TMP:2 m above ground"]
    finally:
        services.faults.write_text("{}")


# ---- The point command's hour range ------------------------------------------------------------

def test_the_point_command_takes_an_hour_range(services, tmp_path):
    base = ["sample-point-timeseries", "--date", DATE, "--cycle", CYCLE, "--lat", "35", "--lon", "-100",
            "--variable", "t2m", "--cache-dir", tmp_path / "cache"]
    ranged = run_cli([*base, "--forecast-hours", "0-2,6"], env=services.env, cwd=tmp_path)
    assert (ranged.returncode, ranged.stderr) == (0, "")
    listed = run_cli([*base, "--fhours", "6,2,1,0"], env=services.env, cwd=tmp_path)
    assert listed.returncode == 0, listed.stderr
    hours = [h["forecast_hour"] for h in json.loads(ranged.stdout)["hours"]]
    assert hours == [0, 1, 2, 6]
    assert [h["forecast_hour"] for h in json.loads(listed.stdout)["hours"]] == hours
    for h in json.loads(ranged.stdout)["hours"]:
        assert h["values"]["temperature_2m_c"] is not None
    backwards = run_cli([*base, "--forecast-hours", "6-2"], env=services.env, cwd=tmp_path)
    assert (backwards.returncode, backwards.stdout, backwards.stderr) == \
        (2, "", "velmora: invalid --forecast-hours range '6-2': start is after end\n")
