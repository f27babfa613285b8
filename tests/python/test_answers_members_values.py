"""Answers that say what they are: members a source cannot serve, values that look like options,
and texts that sent the user the wrong way.

- A member or statistic of the AIFS maps is read from a local forecast archive only: asked of
  ecmwf (one deterministic forecast) it is refused naming the archive sources and their
  settings; asked of an archive whose folder setting is unset (the default earth2-archive
  without VELMORA_EARTH2_ARCHIVE, or aifs-inference without either setting), the refusal names
  the other way; both before any request, module and command line alike. Asked of an archive
  that holds it, it is drawn, and the report and the run manifest name it.
- A value that begins with '-' and not with a number ("--out-dir -o", "--out-dir
  --", "--out-dir --no-cach") is refused naming the option and the joined form that takes it
  ("--out-dir=-o"), which then draws into that folder; negative numbers stay values.
- Texts: a box of five values is echoed with its count; an empty --product beside another is
  refused as the empty one alone is (render-maps and prepare-data); the suggestions of an unknown
  product or domain name what was meant ("cape": the parcels' CAPE; "okc", "southernplains": the
  metro and the region), and the command line names its --bounds option where a request names its
  member; a number's blanks are trimmed as the settings' are ("--forecast-hour ' 50'" reads 50);
  a repeated option keeps its last value.

Each input has its exact outcome: the refusal's text and class (or the exit code and the line on
standard error), the requests the loopback mirror of the sample run received (none, for a
refusal), and the files written.
"""
import json
from pathlib import Path

import numpy as np
import pytest

import velmora
from cli_support import cli_in_process
from goes_support import GLM, place
from sample_run_support import DATE, serve_in_process

CYCLE = 18
HOUR = 6
G18 = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
ARCHIVES = ("VELMORA_EARTH2_ARCHIVE", "VELMORA_AIFS_INFERENCE_ARCHIVE")


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    """The mirror of the sample run, ECMWF's open data included (a request to it is logged)."""
    def open_data(env):
        return {"VELMORA_ECMWF_OPEN_DATA_BASE_URL": env["VELMORA_HRRR_BUCKET_BASE_URL"]}
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"), extra_env=open_data)


def files_under(folder):
    folder = Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def refused_everywhere(services, capfd, work, args, request, error_class, text):
    """The command line (exit 2, one line) and the module (the class) refuse with `text`; the
    mirror receives no request and nothing is written."""
    before = services.request_count()
    assert cli_in_process(args, capfd) == (2, "", f"velmora: {text}\n")
    if request is not None:
        with pytest.raises(error_class) as caught:
            request()
        assert str(caught.value) == text
    assert services.requests(before) == []
    assert files_under(work) == []


# ---- Members and statistics -------------------------------------------------------------------

ARCHIVES_HINT = ("give --source earth2-archive (the archive's folder in VELMORA_EARTH2_ARCHIVE) or --source "
                 "aifs-inference (its folder in VELMORA_AIFS_INFERENCE_ARCHIVE, else VELMORA_EARTH2_ARCHIVE)")
DETERMINISTIC = " (--source ecmwf serves one deterministic forecast, without members or statistics)"
EARTH2_UNSET = ("earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; {} of aifs is read from a local forecast "
                "archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source aifs-inference with "
                "its folder in VELMORA_AIFS_INFERENCE_ARCHIVE" + DETERMINISTIC)
INFERENCE_UNSET = ("earth2 archive error: VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source; {} of "
                   "aifs is read from a local forecast archive: set VELMORA_AIFS_INFERENCE_ARCHIVE (or "
                   "VELMORA_EARTH2_ARCHIVE) to the archive's folder" + DETERMINISTIC)


def unserved(label):
    return (f"{label} of aifs is not served by ecmwf, whose files hold one deterministic forecast: members and "
            f"statistics are read from a local forecast archive: {ARCHIVES_HINT}")


# case: (source or None, the selector's options, its request member, settings given a folder,
# the class, the text)
ENSEMBLE_REFUSED = {
    "member from ecmwf": ("ecmwf", ["--member", "3"], {"member_index": 3}, ARCHIVES, ValueError,
                          unserved("member 3")),
    "statistic from ecmwf": ("ecmwf", ["--stat", "mean"], {"stat": "mean"}, (), ValueError,
                             unserved("ensemble mean")),
    "member from the default archive, unset": (None, ["--member", "1"], {"member_index": 1}, (), RuntimeError,
                                               EARTH2_UNSET.format("member 1")),
    "member from earth2-archive, the other set": ("earth2-archive", ["--member", "1"], {"member_index": 1},
                                                  ("VELMORA_AIFS_INFERENCE_ARCHIVE",), RuntimeError,
                                                  EARTH2_UNSET.format("member 1")),
    "statistic from aifs-inference, unset": ("aifs-inference", ["--stat", "p90"], {"stat": "p90"}, (), RuntimeError,
                                             INFERENCE_UNSET.format("ensemble p90")),
}


@pytest.mark.parametrize("case", list(ENSEMBLE_REFUSED))
def test_a_member_or_statistic_the_source_cannot_serve_is_refused_before_any_request(
        services, capfd, tmp_path, monkeypatch, case):
    source, options, member, settings, error_class, text = ENSEMBLE_REFUSED[case]
    for name in ARCHIVES:
        monkeypatch.delenv(name, raising=False)
    for name in settings:
        monkeypatch.setenv(name, str(tmp_path / "archive"))
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    args = ["render-maps", "--model", "aifs", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR,
            "--product", "2m_temperature", "--out-dir", "maps", "--cache-dir", "cache", *options]
    request = {"model": "aifs", "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "products": ["2m_temperature"],
               "out_dir": "maps", "cache_dir": "cache", "ensemble": member}
    if source:
        args += ["--source", source]
        request["source"] = source
    refused_everywhere(services, capfd, work, args, lambda: velmora.render_maps_json(json.dumps(request)),
                       error_class, text)


def ensemble_archive(root):
    """An AIFS archive file of three members at the sample's run and hour (20260615 18z, hour 6):
    a 1-degree grid over the southern plains, 0..360 longitudes, each member 5 K warmer than the
    one before."""
    netCDF4 = pytest.importorskip("netCDF4")
    path = root / "aifs" / f"{DATE}T{CYCLE}Z" / f"lead{HOUR:03d}.nc"
    path.parent.mkdir(parents=True)
    lat, lon = np.arange(45.0, 19.0, -1.0), np.arange(240.0, 291.0, 1.0)
    rows, columns = np.meshgrid(lat, lon, indexing="ij")
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.createDimension("member", 3)
        ds.createDimension("lat", lat.size)
        ds.createDimension("lon", lon.size)
        ds.createVariable("lat", "f8", ("lat",))[:] = lat
        ds.createVariable("lon", "f8", ("lon",))[:] = lon
        for name, base in [("t2m", 300.0), ("sp", 95000.0), ("msl", 101000.0), ("u10m", 0.0), ("v10m", 0.0)]:
            values = ds.createVariable(name, "f4", ("member", "lat", "lon"))
            for member in range(3):
                values[member] = base - 0.8 * (rows - 20.0) + 5.0 * member + np.sin(np.radians(columns) * 6.0)
    return path


# case: (source, the selector's options, its request member, the setting naming the archive, the
# map's suffix, the selector as the report and manifest write it)
ENSEMBLE_SERVED = {
    "member from earth2-archive": ("earth2-archive", ["--member", "1"], {"member_index": 1},
                                   "VELMORA_EARTH2_ARCHIVE", "_m1", {"member": 1}),
    "statistic from aifs-inference, by the earth2 setting": ("aifs-inference", ["--stat", "mean"], {"stat": "mean"},
                                                             "VELMORA_EARTH2_ARCHIVE", "_mean",
                                                             {"statistic": "mean"}),
}


@pytest.mark.parametrize("entry", ["command", "module"])
@pytest.mark.parametrize("case", list(ENSEMBLE_SERVED))
def test_a_served_member_or_statistic_is_named_by_the_report_and_the_manifest(
        services, capfd, tmp_path, monkeypatch, case, entry):
    source, options, member, setting, suffix, written = ENSEMBLE_SERVED[case]
    for name in ARCHIVES:
        monkeypatch.delenv(name, raising=False)
    archive = ensemble_archive(tmp_path / "archive")
    monkeypatch.setenv(setting, str(tmp_path / "archive"))
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    before = services.request_count()
    if entry == "command":
        code, out, err = cli_in_process(
            ["render-maps", "--model", "aifs", "--source", source, "--date", DATE, "--cycle", CYCLE,
             "--forecast-hour", HOUR, "--domain", "oklahoma", "--product", "2m_temperature", "--width", "600",
             "--height", "450", "--out-dir", "maps", "--cache-dir", "cache", *options], capfd)
        assert (code, err) == (0, "")
        report = json.loads(out)
    else:
        report = json.loads(velmora.render_maps_json(json.dumps(
            {"model": "aifs", "source": source, "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR,
             "domain": "oklahoma", "products": ["2m_temperature"], "width": 600, "height": 450, "out_dir": "maps",
             "cache_dir": "cache", "ensemble": member})))
    assert services.requests(before) == []  # the archive is read from disk
    png = f"velmora_aifs_{DATE}_18z_f006_oklahoma_2m_temperature{suffix}.png"
    [domain] = report["domains"]
    assert domain["summary"]["output_paths"] == [f"maps/oklahoma/{png}"]
    [fetch] = domain["direct"]["fetches"]
    assert fetch["runtime_fetch"]["earth2_ensemble"] == written
    assert fetch["input_fetch"]["earth2_ensemble"] == written
    assert fetch["input_fetch"]["resolved_url"] == f"file://{archive}"
    manifest = json.loads((work / domain["publication_manifest_path"]).read_text())
    assert manifest["state"] == "complete"
    assert [a["relative_path"] for a in manifest["artifacts"]] == [png]
    assert [f["earth2_ensemble"] for f in manifest["input_fetches"]] == [written]
    assert (work / "maps" / "oklahoma" / png).is_file()
    assert [p for p in files_under(work / "maps") if p.endswith(".png")] == [f"oklahoma/{png}"]


# ---- Values that look like options ------------------------------------------------------------

def looks_like_option(option, word):
    return (f"{option} requires a value, got '{word}', which reads as an option; give a value that begins with '-' "
            f"joined to its option: {option}={word}")


MAPS = ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR]
# case: (the arguments, the line on standard error): exit 2, no request, nothing written.
OPTION_LIKE = {
    "a misspelt flag": ([*MAPS, "--out-dir", "--no-cach"], looks_like_option("--out-dir", "--no-cach")),
    "the end of options": ([*MAPS, "--out-dir", "--"], looks_like_option("--out-dir", "--")),
    "a short option": ([*MAPS, "--out-dir", "-o"], looks_like_option("--out-dir", "-o")),
    "a domain": ([*MAPS, "--domain", "-conus"], looks_like_option("--domain", "-conus")),
    "a box that begins with no number": ([*MAPS, "--bounds", "-west,-94,33,37.5"],
                                         looks_like_option("--bounds", "-west,-94,33,37.5")),
    "prepare-data": (["prepare-data", "--date", DATE, "--cache-dir", "-c"], looks_like_option("--cache-dir", "-c")),
    "point series": (["sample-point-timeseries", "--date", DATE, "--variable", "-t2m"],
                     looks_like_option("--variable", "-t2m")),
    "lightning": (["render-lightning", "--label", "--x=1"], looks_like_option("--label", "--x=1")),
    "satellite": (["render-satellite", "--out", "-"], looks_like_option("--out", "-")),
    "list-domains": (["list-domains", "--kind", "-metro"], looks_like_option("--kind", "-metro")),
    # A negative number, or a list that begins with one, is a value, read by its option.
    "a negative hour": ([*MAPS[:-2], "--forecast-hour", "-6"],
                        "--forecast-hour takes a whole number of hours from 0, got '-6'"),
    "a box with a word": ([*MAPS, "--bounds", "-100,west,30,40"],
                          "--bounds takes numbers west,east,south,north separated by commas, got 'west'"),
}


@pytest.mark.parametrize("case", list(OPTION_LIKE))
def test_a_value_that_reads_as_an_option_is_refused_naming_the_joined_form(services, capfd, tmp_path, monkeypatch,
                                                                          case):
    args, line = OPTION_LIKE[case]
    monkeypatch.chdir(tmp_path)
    refused_everywhere(services, capfd, tmp_path, args, None, None, line)


def test_a_value_given_joined_is_taken_whatever_it_looks_like(services, capfd, tmp_path, monkeypatch):
    """"--out-dir=-o" draws into the folder "-o"."""
    monkeypatch.chdir(tmp_path)
    place(G18, tmp_path / "glm" / G18.name)
    code, out, err = cli_in_process(["render-lightning", "--data-dir", "glm", "--domain", "southeast", "--width", "400",
                                     "--height", "300", "--out-dir=-o"], capfd)
    assert (code, err) == (0, "")
    report = json.loads(out)
    assert report["png_path"].startswith("-o/lightning/southeast/")
    assert any(p.startswith("-o/lightning/southeast/") and p.endswith("/raw/glm_flashes.png")
               for p in files_under(tmp_path))


# ---- Texts that said too little ----------------------------------------------------------------

FIVE = "bounds -100,-80,30,40,50 have 5 values: bounds must be [west,east,south,north]"
CAPE = ("unknown or unsupported product 'cape' for model hrrr (did you mean 'sbcape', 'mlcape' or 'mucape'?); its "
        "products are listed by 'velmora capabilities' and in the README's product table")


def unknown_domain(name, meant, hint):
    return f"unknown bounded domain '{name}' (did you mean '{meant}'?); use velmora list-domains or {hint}"


COMMAND_HINT = "give --bounds west,east,south,north"
REQUEST_HINT = "pass bounds=[west,east,south,north]"
# case: (the command's arguments after MAPS, or a whole command line; the module's entry and the
# request members beside the date; the class; the command line's text; the module's text (None:
# the command line's))
TEXTS = {
    "five bounds": (["--bounds", "-100,-80,30,40,50"], ("render_maps_json", {"bounds": [-100, -80, 30, 40, 50]}),
                    ValueError, FIVE, None),
    "five bounds, lightning": (["render-lightning", "--bounds", "-100,-80,30,40,50"],
                               ("render_glm_lightning_json", {"bounds": [-100, -80, 30, 40, 50]}), ValueError, FIVE,
                               None),
    "an empty product before another": (["--product=", "--product", "2m_temperature"],
                                        ("render_maps_json", {"products": []}), ValueError,
                                        "products must not be empty", None),
    "an empty product after another": (["--product", "2m_temperature", "--product="], None, None,
                                       "products must not be empty", None),
    "an empty product alone": (["--product="], None, None, "products must not be empty", None),
    "prepare-data, an empty product before another": (
        ["prepare-data", "--date", DATE, "--cycle", CYCLE, "--product=", "--product", "2m_temperature"],
        ("prepare_model_data_json", {"products": []}), ValueError, "products must not be empty", None),
    "cape": (["--product", "cape"], ("render_maps_json", {"products": ["cape"]}), ValueError, CAPE, None),
    "cape, prepare-data": (["prepare-data", "--date", DATE, "--cycle", CYCLE, "--product", "cape"],
                           ("prepare_model_data_json", {"products": ["cape"]}), ValueError, CAPE, None),
    "okc": (["--domain", "okc"], ("render_maps_json", {"domain": "okc"}), ValueError,
            unknown_domain("okc", "ok_oklahoma_city", COMMAND_HINT),
            unknown_domain("okc", "ok_oklahoma_city", REQUEST_HINT)),
    "southernplains": (["--domain", "southernplains"], ("render_maps_json", {"domain": "southernplains"}), ValueError,
                       unknown_domain("southernplains", "southern_plains", COMMAND_HINT),
                       unknown_domain("southernplains", "southern_plains", REQUEST_HINT)),
    "southernplains, satellite": (["render-satellite", "--domain", "southernplains"],
                                  ("render_goes_satellite_json", {"domain": "southernplains"}), ValueError,
                                  unknown_domain("southernplains", "southern_plains", COMMAND_HINT),
                                  unknown_domain("southernplains", "southern_plains", REQUEST_HINT)),
    "a whole request keeps the member's words": (
        ["render-maps", "--request-json", json.dumps({"date": DATE, "cycle": CYCLE, "domain": "okc"})], None, None,
        unknown_domain("okc", "ok_oklahoma_city", REQUEST_HINT), None),
    # A number's blanks are trimmed as the settings' are: " 50" is 50, past the run's hours.
    "an hour with blanks": (["--forecast-hour", " 50 "], ("render_maps_json", {"forecast_hour": 50}), ValueError,
                            "forecast hour 50 is not published for hrrr 18z runs (0-48)", None),
    "a cycle with a blank": (["--cycle", "18 ", "--forecast-hour", "50"], None, None,
                             "forecast hour 50 is not published for hrrr 18z runs (0-48)", None),
    "a blank alone": (["--forecast-hour", " "], None, None,
                      "--forecast-hour takes a whole number of hours from 0, got ' '", None),
    # A repeated option keeps its last value.
    "the last hour": (["--forecast-hour", "6", "--forecast-hour", "50"], None, None,
                      "forecast hour 50 is not published for hrrr 18z runs (0-48)", None),
}


@pytest.mark.parametrize("case", list(TEXTS))
def test_texts_name_what_was_given_and_what_was_meant(services, capfd, tmp_path, monkeypatch, case):
    args, module, error_class, line, module_text = TEXTS[case]
    monkeypatch.chdir(tmp_path)
    if not args[0].startswith("--"):
        command = args
    else:
        command = [*MAPS, *args]
    request = None
    if module is not None:
        entry, members = module
        body = dict(members)
        if entry in ("render_maps_json", "prepare_model_data_json"):
            body = {"date": DATE, "cycle": CYCLE, **members}
        if entry == "render_maps_json":
            body.setdefault("forecast_hour", HOUR)
        request = lambda: getattr(velmora, entry)(json.dumps(body))  # noqa: E731
    before = services.request_count()
    assert cli_in_process(command, capfd) == (2, "", f"velmora: {line}\n")
    if request is not None:
        with pytest.raises(error_class) as caught:
            request()
        assert str(caught.value) == (module_text or line)
    assert services.requests(before) == []
    assert files_under(tmp_path) == []
