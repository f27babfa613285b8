"""Satellite boxes per sector: a box given to a satellite request is drawn, refused, or named as
not read, never dropped without a word. One band-13 scan of the real G17 mesoscale scene is
served by the loopback mirror under a mesoscale, a full-disk and a CONUS name (re-stamped to
minutes ago); each case runs the module function (RuntimeWarning) or the command (standard
error) and checks the text and its class, the requests made and the files written.

- A full-disk or mesoscale sector takes automatic bounds by default: each image shows its
  scene's own bounds, so a box (or a named domain) given beside it is not read. The answer says
  so and how to have it read ('auto_bounds': false, or the sector's product id as
  'abi_product'); with 'auto_bounds' false the box is drawn, and the report names it, or, when
  it misses the scene, refused as every satellite box that misses its scene is (a RuntimeError
  once the scene is read; no image or report is written).
- A box across 180 degrees wider than 180 (west and east most likely swapped) gets the note the
  maps and the lightning request give, read or not; a narrow box across 180 gets none.
- A box the satellite requests refuse is refused with the same text whatever the sector, before
  anything is asked or written, and without a note.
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

BUCKET = "noaa-goes17"
SIZE = (320, 256)
# The G17 mesoscale scene's box is about -127.6..-108.9, 32.3..47.2.
INSIDE = [-122.0, -116.0, 36.0, 42.0]
OUTSIDE = [-90.0, -80.0, 30.0, 40.0]
ACROSS = [170.0, -170.0, 30.0, 40.0]
SWAPPED = [-110.0, -125.0, 35.0, 45.0]
BOXES = {"inside the scene": INSIDE, "outside the scene": OUTSIDE, "across 180": ACROSS, "west > east": SWAPPED}
SWAPPED_NOTE = ("velmora: bounds -110,-125 are read as a box across 180° (345° of longitude); for the 15° box "
                "give -125,-110")
# The sector as given, its product id and the member not read ("bounds" or "domain").
SECTORS = {"meso1": ("ABI-L2-CMIPM1", "goes_mesoscale_1"), "full_disk": ("ABI-L2-CMIPF", "goes_full_disk")}


def not_read(sector, member="bounds", options=False):
    """The note on a box or domain the sector's scene replaces; the command's options name the way
    out in options (they can set automatic bounds but never clear them)."""
    product = SECTORS[sector][0]
    what = "box" if member == "bounds" else "domain"
    way = (f"--abi-product {product} in place of --sector" if options
           else f"'auto_bounds': false, or 'abi_product': '{product}' in place of 'sector'")
    return (f"velmora: request member '{member}' is not read when 'sector' is '{sector}' and 'auto_bounds' is true "
            f"(its default for a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw "
            f"the {what} give {way}")


@pytest.fixture(scope="module")
def scans(tmp_path_factory, cmip):
    """One band-13 scan 8 minutes ago under the M1, F and C product names, served by the mirror."""
    tmp = tmp_path_factory.mktemp("satellite_boxes")
    root = tmp / "root"
    start = (dt.datetime.now(dt.timezone.utc).replace(tzinfo=None) - dt.timedelta(minutes=8)).replace(
        microsecond=500000)
    keys = {}
    for piece, folder in (("M1", "ABI-L2-CMIPM"), ("F", "ABI-L2-CMIPF"), ("C", "ABI-L2-CMIPC")):
        key = f"{hour_folder(folder, start)}/{goes_name(f'ABI-L2-CMIP{piece}-M6C13', 'G17', start)}"
        place(cmip[13], root / BUCKET / key)
        keys[piece] = key
    mirror = Mirror(root, tmp)
    try:
        yield mirror, start, keys
    finally:
        mirror.stop()


def base_request(work, **members):
    request = {"satellite": "goes17", "products": ["goes_abi_band_13"], "width": SIZE[0], "height": SIZE[1],
               "no_glm": True, "scan_lookback_hours": 2, "discovery_retries": 0, "retry_sleep_ms": 0,
               "out_dir": str(work / "out"), "cache_dir": str(work / "cache")}
    request.update(members)
    return request


def run_module(mirror, monkeypatch, request):
    """The report and the warnings' texts (class RuntimeWarning each) of one module call."""
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", mirror.base)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = json.loads(velmora.render_goes_satellite_json(json.dumps(request)))
    assert all(w.category is RuntimeWarning for w in caught), [(w.category, str(w.message)) for w in caught]
    return report, [str(w.message) for w in caught]


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*") if p.is_file())


def objects_fetched(mirror, since):
    """The object keys the run fetched (listings aside)."""
    return [r["path"].split(f"/{BUCKET}/", 1)[1] for r in mirror.requests()[since:]
            if r["method"] == "GET" and "list-type" not in r["query"]]


# The refusal of a box that misses the scene it is drawn from.
MISSES_SCENE = "requested geographic bounds crop does not intersect the model grid"


# (case, sector, box, members beside them, notes, what is drawn: the box itself, the scene's
# bounds, or nothing: the box misses the scene)
CASES = [(f"{sector}, {name}, default auto bounds", sector, box, {}, [not_read(sector)] +
          ([SWAPPED_NOTE] if box is SWAPPED else []), "scene") for sector in SECTORS for name, box in BOXES.items()]
CASES += [(f"meso1, {name}, auto bounds off", "meso1", box, {"auto_bounds": False},
           [SWAPPED_NOTE] if box is SWAPPED else [], "nothing" if box in (OUTSIDE, ACROSS) else "box")
          for name, box in BOXES.items()]
CASES += [
    ("conus, west > east", "conus", SWAPPED, {}, [SWAPPED_NOTE], "box"),
    ("conus, automatic bounds asked for", "conus", INSIDE, {"auto_bounds": True},
     ["velmora: request member 'bounds' is not read when 'auto_bounds' is true: each image shows its scene's own "
      "bounds; to draw the box give 'auto_bounds': false"], "scene"),
]


@pytest.mark.parametrize("case, sector, box, members, notes, drawn", CASES, ids=[c[0] for c in CASES])
def test_a_satellite_box_is_drawn_or_named_as_not_read(scans, tmp_path, monkeypatch, case, sector, box, members,
                                                        notes, drawn):
    mirror, start, keys = scans
    since = len(mirror.requests())
    request = base_request(tmp_path, sector=sector, bounds=box, **members)
    piece = {"meso1": "M1", "full_disk": "F", "conus": "C"}[sector]
    if drawn == "nothing":
        with pytest.raises(RuntimeError) as refused:
            run_module(mirror, monkeypatch, request)
        assert type(refused.value) is RuntimeError and str(refused.value) == MISSES_SCENE
        assert objects_fetched(mirror, since) == [keys[piece]]
        assert [f for f in files_under(tmp_path) if f.startswith("out/")] == []
        return
    report, said = run_module(mirror, monkeypatch, request)
    assert said == notes
    # One object fetched: the scan's band 13.
    assert objects_fetched(mirror, since) == [keys[piece]]
    artifact, = report["artifacts"]
    if drawn == "box":
        slug = "custom"
        assert report["bounds"] == artifact["bounds"] == box
    else:
        slug = SECTORS[sector][1] if sector in SECTORS else "custom"
        west, east, south, north = report["bounds"]
        assert report["bounds"] == artifact["bounds"] != box
        assert -129 < west < -120 and -112 < east < -107 and 31 < south < 34 and 46 < north < 49
    assert report["domain"] == artifact["domain"] == slug
    stamp = start.strftime("%Y%m%dT%H%M%SZ")
    folder = f"out/satellite/g17/{slug}/{stamp}"
    assert [f for f in files_under(tmp_path) if f.startswith("out/")] == [
        f"{folder}/goes_abi_band_13.png", f"{folder}/velmora_satellite_report.json"]
    img = rgba(artifact["png_path"])
    assert img.shape == (SIZE[1], SIZE[0], 4)


def test_a_named_domain_beside_a_mesoscale_sector_is_named_as_not_read(scans, tmp_path, monkeypatch):
    mirror, _, _ = scans
    report, said = run_module(mirror, monkeypatch, base_request(tmp_path, sector="meso1", domain="california"))
    assert said == [not_read("meso1", "domain")]
    assert report["domain"] == "goes_mesoscale_1"
    # As asked, the domain is drawn.
    report, said = run_module(mirror, monkeypatch,
                              base_request(tmp_path / "asked", sector="meso1", domain="california", auto_bounds=False))
    assert said == [] and report["domain"] == "california"


def test_a_named_domain_with_automatic_bounds_asked_for_is_named_as_not_read(scans, tmp_path, monkeypatch):
    """A CONUS request with automatic bounds draws its scene's bounds, not the domain it names."""
    mirror, _, _ = scans
    report, said = run_module(mirror, monkeypatch,
                              base_request(tmp_path, sector="conus", domain="california", auto_bounds=True))
    assert said == ["velmora: request member 'domain' is not read when 'auto_bounds' is true: each image shows its "
                    "scene's own bounds; to draw the domain give 'auto_bounds': false"]
    west, east, south, north = report["bounds"]
    assert -129 < west < -120 and -112 < east < -107 and 31 < south < 34 and 46 < north < 49
    # As asked, the domain is drawn, without a note.
    report, said = run_module(mirror, monkeypatch,
                              base_request(tmp_path / "asked", sector="conus", domain="california"))
    assert said == [] and report["domain"] == "california"


def test_the_command_says_the_same_on_standard_error(scans, tmp_path):
    mirror, start, keys = scans
    since = len(mirror.requests())
    done = run_cli(["render-satellite", "--satellite", "goes17", "--sector", "meso1", "--product", "c13",
                    "--bounds", ",".join(map(str, SWAPPED)), "--width", SIZE[0], "--height", SIZE[1], "--no-glm",
                    "--scan-lookback-hours", "2", "--discovery-retries", "0", "--retry-sleep-ms", "0",
                    "--out-dir", tmp_path / "out", "--cache-dir", tmp_path / "cache"], env=mirror.env(), timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stderr == f"{not_read('meso1', options=True)}\n{SWAPPED_NOTE}\n"
    assert objects_fetched(mirror, since) == [keys["M1"]]
    report = json.loads(done.stdout)
    assert report["domain"] == "goes_mesoscale_1"
    # The way out the note names: the sector's product id in place of the sector draws the box.
    done = run_cli(["render-satellite", "--satellite", "goes17", "--abi-product", "ABI-L2-CMIPM1", "--product",
                    "c13", "--bounds", ",".join(map(str, INSIDE)), "--width", SIZE[0], "--height", SIZE[1],
                    "--no-glm", "--scan-lookback-hours", "2", "--discovery-retries", "0", "--retry-sleep-ms", "0",
                    "--out-dir", tmp_path / "drawn", "--cache-dir", tmp_path / "cache"], env=mirror.env(),
                   timeout=300)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    report = json.loads(done.stdout)
    assert (report["domain"], report["bounds"], report["abi_product"]) == ("custom", INSIDE, "ABI-L2-CMIPM1")


@pytest.mark.parametrize("sector", ["meso1", "full_disk", "conus"])
def test_a_refused_box_is_refused_alike_in_every_sector(scans, tmp_path, monkeypatch, sector):
    """West equal to east holds no longitude: refused with the text every box request gives,
    before anything is asked or written, and without a note."""
    mirror, _, _ = scans
    since = len(mirror.requests())
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", mirror.base)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError) as refused:
            velmora.render_goes_satellite_json(json.dumps(base_request(tmp_path, sector=sector,
                                                                       bounds=[-100, -100, 30, 40])))
    assert type(refused.value) is ValueError
    assert str(refused.value) == ("bounds -100,-100,30,40 have west equal to east and hold no longitude: bounds "
                                  "must be [west,east,south,north] with west < east (west > east for a box across "
                                  "180°)")
    assert mirror.requests()[since:] == []
    assert files_under(tmp_path) == []
