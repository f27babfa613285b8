"""render_maps_json and the render-maps command: reading errors with their positions, the option
reading through real argv, custom domain labels that cannot name a folder, refused before
anything is created (the heavy road too), and a heavy-only request drawn for real from the
sample run through the loopback mirror.

Every data service is pointed at a closed loopback port and each test runs in its own folder: a
request that gets through resolution onto the hour road ends with the hour run's RuntimeError (no
source answers the latest-run probe), which the tests use as the sign that resolution passed. The
heavy road runs the derived batch for real against the sample run's mirror; the plan and report
shapes are also covered by the C++ tests with fake runners.
"""
import hashlib
import json
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import velmora
from cli_support import run_cli
from sample_run_support import DATE, child_env, sorted_everywhere, start_mirror, stop_mirror

HOUR_OFFLINE = "no working source found for model 'hrrr' while probing latest availability"
# A member is read from the local archive, whose folder setting is looked at before anything runs.
MEMBER_ARCHIVE_UNSET = ("earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; member 3 of aifs is read from a "
                        "local forecast archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source "
                        "aifs-inference with its folder in VELMORA_AIFS_INFERENCE_ARCHIVE (--source ecmwf serves one "
                        "deterministic forecast, without members or statistics)")
CLOSED_PORT = "http://127.0.0.1:9"
SERVICES = ("NOMADS", "HRRR_BUCKET", "GFS_BUCKET", "GEFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR", "NAM_BUCKET",
            "NBM_BUCKET", "RAP_BUCKET", "RRFS_BUCKET", "ECMWF_OPEN_DATA", "GDEX", "NCEI")


@pytest.fixture(autouse=True)
def offline(monkeypatch, tmp_path):
    """No data service answers; outputs land in the test's own folder."""
    for service in SERVICES:
        monkeypatch.setenv(f"VELMORA_{service}_BASE_URL", CLOSED_PORT)
    for archive in ("VELMORA_EARTH2_ARCHIVE", "VELMORA_AIFS_INFERENCE_ARCHIVE"):
        monkeypatch.delenv(archive, raising=False)
    monkeypatch.chdir(tmp_path)


@pytest.mark.parametrize("text, message", [
    ("{", "EOF while parsing an object at line 1 column 1"),
    ('{"date": "20260615",\n "date_yyyymmdd": "20260615"}', "duplicate field `date_yyyymmdd` at line 2 column 16"),
    ('{"forecast_hour": 6.5}', "forecast_hour must be a whole number of hours from 0, got 6.5"),
    ('{"cycle": 300}', "cycle must be an hour 0-23, got 300"),
    ('{"direct_product_overrides": null}', "invalid type: null, expected a map at line 1 column 33"),
    ('{} x', "trailing characters at line 1 column 4"),
])
def test_reading_errors_name_the_position(text, message):
    with pytest.raises(ValueError) as caught:
        velmora.render_maps_json(text)
    assert str(caught.value) == "Invalid render-maps request: " + message


def test_lone_brace_creates_no_folder(tmp_path):
    code = "import velmora\ntry:\n    velmora.render_maps_json('{')\nexcept ValueError as e:\n    print(e)\n"
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=60,
                         env=child_env())
    assert out.stdout.strip() == "Invalid render-maps request: EOF while parsing an object at line 1 column 1"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("request_json, kind, message", [
    ({}, ValueError, "render-maps request requires date_yyyymmdd"),
    ({"date": "20260615", "source_mode": " fastest"}, ValueError,
     "unsupported source_mode ' fastest'; expected canonical or fastest"),
    ({"date": "20260615", "products": ["qpf_6"]}, ValueError,
     "unknown or unsupported product 'qpf_6' for model hrrr (did you mean 'qpf_6h'?); its products are listed by "
     "'velmora capabilities' and in the README's product table"),
    ({"date": "20260615", "windowed_products": ["qpf_6"]}, ValueError, "unsupported windowed product 'qpf_6'"),
    ({"date": "20260615"}, RuntimeError, HOUR_OFFLINE),
    # The read cycle 30 is refused with the request, on the heavy road too, before fetching.
    ({"date": "20260615", "cycle": 30, "derived_recipes": ["sbecape"], "domains": ["conus", "california"]},
     ValueError, "Invalid render-maps request: cycle must be an hour 0-23, got 30"),
])
def test_module_function_raises_resolution_and_run_errors(tmp_path, monkeypatch, request_json, kind, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(kind) as caught:
        velmora.render_maps_json(json.dumps(request_json))
    assert str(caught.value) == message


# Custom labels whose slug cannot name a folder: refused on every road, and nothing is created in
# or beside the output folder.
@pytest.mark.parametrize("label", ["../x", "a/b"])
@pytest.mark.parametrize("products", [None, ["sbecape"], ["sbecape", "2m_temperature"]])
def test_labels_that_cannot_name_a_folder_are_refused_before_anything_exists(tmp_path, label, products):
    work = tmp_path / "work"
    work.mkdir()
    request = {"date": "20260615", "domain": label, "bounds": [-120, -110, 30, 40],
               "out_dir": str(work / "maps"), "cache_dir": str(work / "cache")}
    if products:
        request["products"] = products
    with pytest.raises(ValueError) as caught:
        velmora.render_maps_json(json.dumps(request))
    assert str(caught.value) == (f"custom domain label '{label}' gives the slug '{label}', "
                                 "which cannot name an output folder")
    assert list(tmp_path.iterdir()) == [work]
    assert list(work.iterdir()) == []


@pytest.mark.parametrize("label", ["../x", "a/b"])
def test_command_refuses_the_same_labels(tmp_path, label):
    out = run_cli(["render-maps", "--date", "20260615", "--domain", label, "--bounds", "-120,-110,30,40",
                   "--derived-recipe", "sbecape", "--out-dir", "maps"], cwd=tmp_path)
    assert out.returncode == 2
    assert out.stderr == (f"velmora: custom domain label '{label}' gives the slug '{label}', "
                          "which cannot name an output folder\n")
    assert list(tmp_path.iterdir()) == []


def failure(line):
    return 2, "", "velmora: " + line + "\n"


@pytest.mark.parametrize("args, expected", [
    ([], failure("render-maps request requires date_yyyymmdd")),
    (["--date", "20260615"], failure(HOUR_OFFLINE)),
    (["--date=20260615"], failure(HOUR_OFFLINE)),
    (["--dates=20260615"], failure("unknown render-maps option '--dates=20260615'")),
    (["hrrr"], failure("unknown render-maps option 'hrrr'")),
    (["--cycle", "256"], failure("--cycle takes an hour 0-23, got '256'")),
    (["--hour", "-1"], failure("--hour takes a whole number of hours from 0, got '-1'")),
    (["--bounds", "1,,2"], failure("--bounds takes numbers west,east,south,north separated by commas, got ''")),
    (["--model"], failure("--model requires a value")),
    (["--date", "20260615", "--cycle", "24"], failure("--cycle takes an hour 0-23, got '24'")),
    (["--date", "20260615", "--domain", "conus", "--region", "nowhere"],
     failure("unknown bounded domain 'nowhere'; use velmora list-domains or give --bounds "
             "west,east,south,north")),
    (["--date", "20260615", "--domain", "conus,nowhere"],
     failure("unknown bounded domain 'nowhere'; use velmora list-domains or give --bounds "
             "west,east,south,north")),
    (["--date", "20260615", "--domain", "nowhere"],
     failure("unknown bounded domain 'nowhere'; use velmora list-domains or give --bounds "
             "west,east,south,north")),
    # The later of --member and --stat decides the selector; both values stay.
    (["--date", "20260615", "--model", "aifs", "--hour", "6", "--stat", "p95", "--member", "3"],
     failure(MEMBER_ARCHIVE_UNSET)),
    (["--date", "20260615", "--model", "aifs", "--hour", "6", "--member", "3", "--stat", "p95"],
     failure("unknown Earth2 ensemble stat 'p95'")),
    (["--date", "20260615", "--model", "gfs", "--member", "3"],
     failure("ensemble selectors currently apply only to model=aifs")),
    (["--request-json", "{"], failure("invalid request JSON: EOF while parsing an object at line 1 column 1")),
    (["--request-json", '{"date": "20260615", "products": ["bogus"]}'],
     failure("unknown or unsupported product 'bogus' for model hrrr; its products are listed by "
             "'velmora capabilities' and in the README's product table")),
])
def test_render_maps_options(args, expected):
    out = run_cli(["render-maps", *args])
    assert (out.returncode, out.stdout, out.stderr) == expected


def test_request_file_is_the_whole_request(tmp_path):
    request = tmp_path / "request.json"
    request.write_text(json.dumps({"date": "20260615", "products": ["qpf_total"], "model": "hrrr"}))
    # The file's request runs alone; options beside it, before or after, are refused by name.
    out = run_cli(["render-maps", "--request", str(request)])
    assert (out.returncode, out.stderr) == (2, "velmora: " + HOUR_OFFLINE + "\n")
    beside = run_cli(["render-maps", "--model", "aifs", "--request", str(request), "--bogus"])
    assert (beside.returncode, beside.stdout, beside.stderr) == (
        2, "", "velmora: --request gives the whole request, so the arguments beside it would not be read: "
               "'--model', '--bogus'; give them as members of the request instead\n")
    refused = run_cli(["render-maps", "--request", str(tmp_path / "missing.json")])
    assert refused.returncode == 2
    assert refused.stderr.startswith(f"velmora: failed to read request file '{tmp_path / 'missing.json'}': ")
    request.write_text("{\"date\": 1}")
    bad = run_cli(["render-maps", "--request", str(request)])
    assert bad.stderr == (f"velmora: invalid request JSON in '{request}': invalid type: integer `1`, "
                          "expected a string at line 1 column 10\n")


# ---- Heavy only, for real ---------------------------------------------------------------------

@pytest.fixture()
def mirror_env(sample_run, tmp_path):
    """A child environment whose model sources are the loopback mirror serving the sample run."""
    proc, env = start_mirror(sample_run / "mirror", tmp_path, lifetime=600)
    try:
        yield child_env(env)
    finally:
        stop_mirror(proc)


def test_heavy_only_request_draws_each_domain_on_the_first_domains_run(tmp_path, mirror_env):
    # No cycle and a date after the sample run: the first domain's batch finds the newest run
    # (the sample's 18Z); the second domain's batch is pinned to that run.
    request = {"date": "20260616", "forecast_hour": 6, "source": "nomads", "domains": ["conus", "california"],
               "derived_recipes": ["sbecape"], "out_dir": str(tmp_path / "maps"),
               "cache_dir": str(tmp_path / "cache")}
    out = subprocess.run([sys.executable, "-c", "import sys, velmora; print(velmora.render_maps_json(sys.argv[1]))",
                          json.dumps(request)], capture_output=True, text=True, timeout=600, env=mirror_env)
    assert out.returncode == 0, out.stderr
    assert sorted_everywhere(out.stdout)
    report = json.loads(out.stdout)
    assert report["run_kind"] == "render_maps_heavy_derived" and report["agent_api"] == "velmora-agent-v1"
    assert (report["date_yyyymmdd"], report["cycle_utc"], report["source"]) == (DATE, 18, "Nomads")
    assert (report["model"], report["forecast_hour"], report["source_mode"]) == ("Hrrr", 6, "canonical")
    assert report["requested"] == {"derived_recipe_slugs": ["sbecape"], "direct_recipe_slugs": [],
                                   "windowed_products": []}
    assert report["total_ms"] == report["agent_total_ms"]
    assert (report["out_dir"], report["cache_root"], report["use_cache"]) == (request["out_dir"],
                                                                               request["cache_dir"], True)
    summary = report["heavy_derived"]
    assert (summary["route"], summary["runner"], summary["domain_count"]) == ("heavy_ecape", "derived_batch", 2)
    assert (summary["output_count"], summary["blocker_count"]) == (2, 0)
    assert summary["requested_recipe_slugs"] == ["sbecape"] and summary["total_ms"] == report["total_ms"]
    assert [d["domain"]["slug"] for d in report["domains"]] == ["conus", "california"]
    for entry, derived in zip(report["domains"], summary["domains"]):
        slug = entry["domain"]["slug"]
        assert entry["derived"] == entry["heavy_derived"] == derived
        assert derived["domain"] == entry["domain"]
        assert (derived["date_yyyymmdd"], derived["cycle_utc"], derived["source"]) == (DATE, 18, "Nomads")
        assert entry["summary"] == {"blocker_count": 0, "output_paths": [derived["recipes"][0]["output_path"]],
                                    "png_count": 1}
        assert entry["total_ms"] == derived["total_ms"]
        assert "blockers" not in derived
        [recipe] = derived["recipes"]
        assert recipe["recipe_slug"] == "sbecape"
        path = Path(recipe["output_path"])
        assert path.parent == tmp_path / "maps" / slug
        assert path.name == f"velmora_hrrr_{DATE}_18z_f006_{slug}_sbecape.png"
        data = path.read_bytes()
        assert recipe["content_identity"] == {"bytes_len": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        with Image.open(path) as image:
            image.load()
            assert image.size == (1400, 1100)
