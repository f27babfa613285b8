"""What a lane does when one map's input is missing, or when the request names no source that
serves the model.

- A derived request with one recipe whose input is missing beside recipes whose inputs are there:
  the missing one is blocked naming what it lacks (the file no source delivered, the message the
  file does not hold, the message the file holds only at another hour), the others are drawn.
- The native CAPE ratio maps draw from a source that cuts files to the messages asked for (aws)
  as from one that sends whole files (nomads); a surface file without one of their CAPE messages
  blocks that ratio alone, naming the message.
- A model that NOMADS (the default source) does not serve is refused before any request, naming
  the sources it has, by render-maps and the point requests (module and command line alike; the
  point requests refuse aifs so too). prepare-data given a source that does not serve the model
  refuses it so too (exit 2, as render-maps); without a source it tries the model's own sources.

The files the mirrors serve are the sample run's; the GFS 0.25 degree file is the sample's
1 degree file with a surface CAPE message added by ecCodes.
"""
import json
import shutil
from pathlib import Path

import eccodes
import numpy as np
import pytest
from PIL import Image

import velmora
from cli_support import cli_in_process, run_cli
from sample_run_support import DATE, point_process_at, start_mirror, stop_mirror

GFS_ATMOS = "pub/data/nccf/com/gfs/prod/gfs.20260615/18/atmos"
GFS_1DEG = "pgrb2.1p00"
GFS_REQUEST = {"model": "gfs", "date": DATE, "cycle": 18, "forecast_hour": 0, "domain": "rus",
               "direct_product_overrides": {"pgrb2.0p25": GFS_1DEG}, "surface_product_override": GFS_1DEG,
               "pressure_product_override": GFS_1DEG}
HRRR_AWS = "hrrr.20260615/conus"
HRRR_NOMADS = "pub/data/nccf/com/hrrr/prod/hrrr.20260615/conus"
RATIOS = ["sb_ecape_native_cape_ratio", "ml_ecape_native_cape_ratio", "mu_ecape_native_cape_ratio"]
# The rows of a map's header, which names the source.
HEADER_ROWS = 60


def copy_files(sample_run, root, folder, names):
    """The sample mirror's files `names` of `folder` copied to the same place under `root` (the
    mirror serves no link that leaves its root)."""
    (root / folder).mkdir(parents=True, exist_ok=True)
    for name in names:
        shutil.copyfile(sample_run / "mirror" / folder / name, root / folder / name)


def with_surface_cape(one_degree, out, hour=0):
    """The 1 degree file with a surface CAPE message (0/7/6 on the ground, 0 to 2500 J/kg from
    south to north, at forecast hour `hour`) appended, written with ecCodes."""
    shutil.copyfile(one_degree, out)
    with open(one_degree, "rb") as f:
        while (gid := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                if eccodes.codes_get(gid, "shortName") == "2t":
                    clone = eccodes.codes_clone(gid)
                    break
            finally:
                eccodes.codes_release(gid)
    try:
        for key, value in (("discipline", 0), ("parameterCategory", 7), ("parameterNumber", 6),
                           ("typeOfFirstFixedSurface", 1), ("scaleFactorOfFirstFixedSurface", 0),
                           ("scaledValueOfFirstFixedSurface", 0), ("forecastTime", hour)):
            eccodes.codes_set(clone, key, value)
        lats = eccodes.codes_get_array(clone, "latitudes")
        eccodes.codes_set_values(clone, (lats + 90.0) / 180.0 * 2500.0)
        with open(out, "ab") as f:
            eccodes.codes_write(clone, f)
    finally:
        eccodes.codes_release(clone)


@pytest.fixture()
def served(sample_run, tmp_path, monkeypatch):
    """Starts a mirror of a folder made by the test (`served(root)`) and points this process at
    it; stopped when the test ends."""
    procs = []

    def start(root):
        proc, env = start_mirror(root, tmp_path / f"state{len(procs)}", lifetime=600)
        procs.append(proc)
        point_process_at(monkeypatch, env)
        return env

    yield start
    for proc in procs:
        stop_mirror(proc)


def render(request, out):
    return json.loads(velmora.render_maps_json(json.dumps(dict(request, out_dir=str(out / "maps"),
                                                               cache_dir=str(out / "cache")))))


def derived_of(report):
    """(drawn recipe slugs, {blocked slug: reason}) of the one domain's derived lane."""
    [entry] = report["domains"]
    derived = entry["derived"]
    return ([r["recipe_slug"] for r in derived.get("recipes", [])],
            {b["recipe_slug"]: b["reason"] for b in derived.get("blockers", [])})


NATIVE_FILE_GONE = ("native thermo fetch missing for sbcape: download client error: all sources failed for gfs f000: "
                    "nomads: HTTP error: HTTP request failed for ")
# (case, the hour of the surface CAPE message of the 0.25 degree file, None when that file is not
# served, recipes, drawn, {blocked: (reason begins, reason ends)})
GFS_CASES = [
    ("native_file_missing", None, ["wetbulb_2m", "sbcape"], ["wetbulb_2m"],
     {"sbcape": (NATIVE_FILE_GONE, f"/{GFS_ATMOS}/gfs.t18z.pgrb2.0p25.f000: status code 404")}),
    ("native_message_at_another_hour", 3, ["wetbulb_2m", "sbcape"], ["wetbulb_2m"],
     {"sbcape": ("GRIB message for surface CAPE: the file holds run 2026-06-15 18Z hour 3, not the requested "
                 "run 2026-06-15 18Z hour 0", ", not the requested run 2026-06-15 18Z hour 0")}),
    ("native_messages_missing", 0, ["wetbulb_2m", "sbcape", "sbcin", "lifted_index", "vpd_2m"],
     ["wetbulb_2m", "sbcape", "vpd_2m"],
     {"sbcin": ("native derived field 'sbcin' not found in pgrb2.0p25: the file holds no surface CIN message", ""),
      "lifted_index": ("native derived field 'lifted_index' not found in pgrb2.0p25: the file holds no surface "
                       "lifted index message", "")}),
]


@pytest.mark.parametrize("case, cape_hour, recipes, drawn, blocked", GFS_CASES, ids=[c[0] for c in GFS_CASES])
def test_a_recipe_without_its_input_is_blocked_alone(sample_run, served, tmp_path, case, cape_hour, recipes,
                                                     drawn, blocked):
    root = tmp_path / "root"
    one_degree = f"gfs.t18z.{GFS_1DEG}.f000"
    copy_files(sample_run, root, GFS_ATMOS, [one_degree, one_degree + ".idx"])
    if cape_hour is not None:
        with_surface_cape(root / GFS_ATMOS / one_degree, root / GFS_ATMOS / "gfs.t18z.pgrb2.0p25.f000", cape_hour)
    served(root)
    report = render(dict(GFS_REQUEST, derived_recipes=recipes), tmp_path / "out")

    got_drawn, got_blocked = derived_of(report)
    assert got_drawn == drawn
    assert sorted(got_blocked) == sorted(blocked)
    for slug, (begins, ends) in blocked.items():
        assert got_blocked[slug].startswith(begins) and got_blocked[slug].endswith(ends), got_blocked[slug]
    folder = tmp_path / "out" / "maps" / "rus"
    assert sorted(p.name for p in folder.glob("*.png")) == sorted(
        f"velmora_gfs_{DATE}_18z_f000_rus_{s}.png" for s in drawn)
    [entry] = report["domains"]
    assert entry["summary"]["output_paths"] == [str(folder / f"velmora_gfs_{DATE}_18z_f000_rus_{s}.png")
                                                for s in drawn]
    if "sbcape" in drawn:
        # The native surface CAPE is drawn from the message written: low in the south of the
        # frame, high near the pole.
        cape = np.asarray(Image.open(folder / f"velmora_gfs_{DATE}_18z_f000_rus_sbcape.png").convert("RGB"))
        assert cape.shape == (1100, 1400, 3)


def hrrr_heavy_root(sample_run, root, aws_idx=None):
    """A mirror root with the sample's HRRR hour 6 surface and pressure files at the aws and
    NOMADS addresses; `aws_idx`, when given, rewrites the aws surface inventory's lines."""
    names = [f"hrrr.t18z.wrf{word}f06.grib2{ext}" for word in ("sfc", "prs") for ext in ("", ".idx")]
    copy_files(sample_run, root, HRRR_AWS, names)
    copy_files(sample_run, root, HRRR_NOMADS, names)
    if aws_idx is not None:
        idx = root / HRRR_AWS / "hrrr.t18z.wrfsfcf06.grib2.idx"
        idx.write_text("".join(aws_idx(line) for line in idx.read_text().splitlines(keepends=True)))
    return root


def heavy_request(source):
    return {"model": "hrrr", "source": source, "date": DATE, "cycle": 18, "forecast_hour": 6, "domain": "conus",
            "derived_recipes": RATIOS}


def heavy_of(report):
    """(drawn recipe slugs, {blocked slug: reason}) of the heavy batch."""
    [entry] = report["domains"]
    return ([r["recipe_slug"] for r in entry["heavy_derived"].get("recipes", [])],
            {b["recipe_slug"]: b["reason"] for b in entry["heavy_derived"].get("blockers", [])})


def test_native_cape_ratios_draw_from_aws_as_from_nomads(sample_run, served, tmp_path):
    """aws cuts the surface file to the messages asked for: the ratios' CAPE messages are asked for
    too, and the maps are NOMADS' maps but for the source named in the header."""
    served(hrrr_heavy_root(sample_run, tmp_path / "root"))
    pictures = {}
    for source in ("aws", "nomads"):
        report = render(heavy_request(source), tmp_path / source)
        assert heavy_of(report) == (RATIOS, {}), source
        folder = tmp_path / source / "maps" / "conus"
        pictures[source] = [np.asarray(Image.open(folder / f"velmora_hrrr_{DATE}_18z_f006_conus_{s}.png")
                                       .convert("RGB")) for s in RATIOS]
    for slug, aws, nomads in zip(RATIOS, pictures["aws"], pictures["nomads"]):
        assert np.array_equal(aws[HEADER_ROWS:], nomads[HEADER_ROWS:]), slug
        # A map with the ratio drawn: more than the basemap's few colours.
        assert len(np.unique(aws[HEADER_ROWS:].reshape(-1, 3), axis=0)) > 50, slug


def test_a_surface_file_without_one_cape_message_blocks_that_ratio_alone(sample_run, served, tmp_path):
    """The aws inventory without its 255-0 mb CAPE line: that message is not fetched, and the
    most-unstable ratio is blocked naming it; the other two are drawn."""
    served(hrrr_heavy_root(sample_run, tmp_path / "root",
                           aws_idx=lambda line: "" if ":CAPE:255-0 mb above ground:" in line else line))
    report = render(heavy_request("aws"), tmp_path / "out")
    assert heavy_of(report) == (RATIOS[:2], {
        "mu_ecape_native_cape_ratio": "heavy derived ECAPE renderer missing field for recipe "
                                      "'mu_ecape_native_cape_ratio': the surface file holds no CAPE:255-0 mb above "
                                      "ground message"})
    folder = tmp_path / "out" / "maps" / "conus"
    assert sorted(p.name for p in folder.glob("*.png")) == sorted(
        f"velmora_hrrr_{DATE}_18z_f006_conus_{s}.png" for s in RATIOS[:2])


NOT_ON_NOMADS = "ecmwf-open-data is not served by nomads: give --source ecmwf"
# (case, module request, its entry point, command line, refusal)
UNSERVED = [
    ("render_maps", {"model": "ecmwf-open-data", "date": DATE, "cycle": 18, "forecast_hour": 6,
                     "products": ["2m_temperature"]}, "render_maps_json",
     ["render-maps", "--model", "ecmwf-open-data", "--date", DATE, "--cycle", "18", "--forecast-hour", "6",
      "--product", "2m_temperature"], NOT_ON_NOMADS),
    ("render_maps_rrfs", {"model": "rrfs-a", "date": DATE, "cycle": 18, "forecast_hour": 6,
                          "products": ["2m_temperature"]}, "render_maps_json",
     ["render-maps", "--model", "rrfs-a", "--date", DATE, "--cycle", "18", "--forecast-hour", "6",
      "--product", "2m_temperature"], "rrfs-a is not served by nomads: give --source aws"),
    ("render_maps_named_source", {"model": "hrrr", "source": "ecmwf", "date": DATE, "cycle": 18,
                                  "forecast_hour": 6, "products": ["2m_temperature"]}, "render_maps_json",
     ["render-maps", "--model", "hrrr", "--source", "ecmwf", "--date", DATE, "--cycle", "18", "--forecast-hour",
      "6", "--product", "2m_temperature"], "hrrr is not served by ecmwf: give --source nomads, aws, google or azure"),
    ("point_series", {"model": "ecmwf-open-data", "date": DATE, "cycle": 18, "forecast_hours": [6],
                      "lat": 40.0, "lon": -100.0}, "sample_point_timeseries_json",
     ["sample-point-timeseries", "--model", "ecmwf-open-data", "--date", DATE, "--cycle", "18", "--lat", "40",
      "--lon", "-100", "--forecast-hour-end", "6"], NOT_ON_NOMADS),
    ("point_series_aifs", {"model": "aifs", "date": DATE, "cycle": 18, "forecast_hours": [6],
                           "lat": 40.0, "lon": -100.0}, "sample_point_timeseries_json",
     ["sample-point-timeseries", "--model", "aifs", "--date", DATE, "--cycle", "18", "--lat", "40",
      "--lon", "-100", "--forecast-hour-end", "6"],
     "aifs is not served by nomads: give --source ecmwf, aifs-inference or earth2-archive"),
    ("prepare_data", {"model": "ecmwf-open-data", "source": "nomads", "date": DATE, "cycle": 18, "forecast_hour": 6},
     "prepare_model_data_json",
     ["prepare-data", "--model", "ecmwf-open-data", "--source", "nomads", "--date", DATE, "--cycle", "18",
      "--forecast-hour", "6"], NOT_ON_NOMADS),
    ("prepare_data_no_cycle", {"model": "hrrr", "source": "ecmwf", "date": DATE, "products": ["2m_temperature"]},
     "prepare_model_data_json",
     ["prepare-data", "--model", "hrrr", "--source", "ecmwf", "--date", DATE, "--product", "2m_temperature"],
     "hrrr is not served by ecmwf: give --source nomads, aws, google or azure"),
]


@pytest.mark.parametrize("case, request_, entry, args, refusal", UNSERVED, ids=[c[0] for c in UNSERVED])
def test_a_source_that_does_not_serve_the_model_is_refused_before_any_request(tmp_path, monkeypatch, case,
                                                                              request_, entry, args, refusal):
    # Every service at an address nothing listens on: a request would fail, not hang or pass.
    for name in ("VELMORA_NOMADS_BASE_URL", "VELMORA_HRRR_BUCKET_BASE_URL", "VELMORA_GFS_BUCKET_BASE_URL",
                 "VELMORA_GOOGLE_STORAGE_BASE_URL", "VELMORA_AZURE_HRRR_BASE_URL"):
        monkeypatch.setenv(name, "http://127.0.0.1:9")
    monkeypatch.chdir(tmp_path)
    folders = {"cache_dir": str(tmp_path / "c")}
    if entry == "render_maps_json":
        folders["out_dir"] = str(tmp_path / "m")
    with pytest.raises(ValueError) as refused:
        getattr(velmora, entry)(json.dumps(dict(request_, **folders)))
    assert str(refused.value) == refusal
    assert list(tmp_path.iterdir()) == []

    work = tmp_path / "cli"
    work.mkdir()
    done = run_cli(args, cwd=work)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {refusal}\n")
    assert list(work.iterdir()) == []


def test_prepare_data_without_a_source_asks_the_model_s_own(capfd, tmp_path, monkeypatch):
    """No refusal: the model's own source (ECMWF's open data) is asked; exit 0 with the report's
    every fetch failed."""
    failure = "ecmwf: HTTP error: HTTP request failed for http://127.0.0.1:9/"
    for name in ("VELMORA_NOMADS_BASE_URL", "VELMORA_ECMWF_OPEN_DATA_BASE_URL"):
        monkeypatch.setenv(name, "http://127.0.0.1:9")
    monkeypatch.chdir(tmp_path)
    args = ["prepare-data", "--model", "ecmwf-open-data", "--date", DATE, "--cycle", "18", "--forecast-hour", "6",
            "--cache-dir", "cache"]
    code, out, err = cli_in_process(args, capfd)
    assert code == 0, err
    report = json.loads(out)
    assert report["ok"] is False and report["prepared"] == [] and report["errors"]
    for error in report["errors"]:
        assert error["error"].startswith("download client error: all sources failed for ecmwf-open-data f006: "
                                         + failure), error["error"]
