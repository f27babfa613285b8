"""Answers that say what they are: sounding columns as NumPy hands them out, the array map's spec,
settings read one way, and the README's words on them.

- A NumPy masked array (what netCDF4 and MetPy give) is a column of missing values in its masked
  places, as -9999 is: the column draws byte for byte as the one with -9999 there. A key that
  differs from a member only in case is named with the member; a column that is no dict says
  what a column must be, with no position in a text the caller never wrote.
- The array map's spec refuses strides below 1, naming the member, and names the member of every
  refusal that used to give a JSON position; only a text that is no JSON keeps its position.
- Whole-number settings are trimmed as the flags are, and a refused value names the setting's
  whole range at either end.
- The README says what happens to a box between a grid's points, and how HRRR's winds are turned.
"""
import json
import math
import re
import warnings
from pathlib import Path

import numpy as np
import pytest

import velmora
from cli_support import run_cli
from direct_support import CYCLE_HOUR
from direct_support import tool as direct_tool
from sample_run_support import DATE, hrrr_file, map_name, start_mirror, stop_mirror
from sounding_columns import MISSING, synthetic_column

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"

COLUMN_MEMBERS = ("pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, "
                  "°C, m/s, m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata optional")
NOT_A_COLUMN = ("Invalid sounding column: the column must be an object (a dict) with members " + COLUMN_MEMBERS +
                ", or a list of those members in that order; got {}")
KEYS = ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")
N = len(synthetic_column()["pressure_hpa"])


def flat(text):
    return re.sub(r"\s+", " ", text)


def outcome(call):
    """(exception class name, text) or ("report", levels), with the texts of the warnings given."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = call()
        except Exception as e:  # noqa: BLE001 - the class is part of what is compared
            result = (type(e).__name__, str(e))
        else:
            result = ("report", result["levels"] if isinstance(result, dict) else json.loads(result)["levels"])
    return result, [str(w.message) for w in caught]


# ---- Sounding columns ------------------------------------------------------------------------------

def renamed(old, new):
    def build():
        col = synthetic_column()
        col[new] = col.pop(old)
        return col
    return build


def beside(key, value):
    def build():
        return {**synthetic_column(), key: value}
    return build


def masked(key, places, dtype=np.float64, under=1.0e20):
    """The synthetic column with `key` a masked array masked at `places`; the values under the mask
    are `under` (netCDF4 hands out its fill value there)."""
    def build():
        col = synthetic_column()
        data = np.asarray(col[key], dtype)
        data[list(places)] = under
        col[key] = np.ma.array(data, mask=np.isin(np.arange(len(data)), places))
        return col
    return build


def with_metadata(**members):
    def build():
        col = synthetic_column()
        col["metadata"].update(members)
        return col
    return build


# (name, column, outcome, warnings): the outcome is ("report", levels) or (class, text).
COLUMN_CASES = [
    ("None", lambda: None, ("ValueError", NOT_A_COLUMN.format("null")), []),
    ("a number", lambda: 5, ("ValueError", NOT_A_COLUMN.format("5")), []),
    ("True", lambda: True, ("ValueError", NOT_A_COLUMN.format("true")), []),
    ("the JSON text null", lambda: "null", ("ValueError", NOT_A_COLUMN.format("null")), []),
    ("the JSON text of a text", lambda: '"OUN"', ("ValueError", NOT_A_COLUMN.format('the text "OUN"')), []),
    ("an empty list", lambda: [], ("ValueError", NOT_A_COLUMN.format("a list of 0 values")), []),
    ("a list of one level", lambda: [[1000.0, 110.0, 30.0, 22.0, 2.0, 8.0]],
     ("ValueError", NOT_A_COLUMN.format("a list of 1 value")), []),
    ("a list of the levels", lambda: [list(row) for row in zip(*(synthetic_column()[k] for k in KEYS))],
     ("ValueError", NOT_A_COLUMN.format(f"a list of {N} values")), []),
    ("a list of the members", lambda: [synthetic_column()[k] for k in KEYS], ("report", N), []),
    ("Temperature_C", renamed("temperature_c", "Temperature_C"),
     ("ValueError", "Invalid sounding column: the column has no member 'temperature_c' but gives 'Temperature_C': "
                    f"name it 'temperature_c' (expected {COLUMN_MEMBERS})"), []),
    ("DEWPOINT_C", renamed("dewpoint_c", "DEWPOINT_C"),
     ("ValueError", "Invalid sounding column: the column has no member 'dewpoint_c' but gives 'DEWPOINT_C': "
                    f"name it 'dewpoint_c' (expected {COLUMN_MEMBERS})"), []),
    ("temperature as a member of its own", renamed("temperature_c", "temperature"),
     ("ValueError", "Invalid sounding column: the column has no member 'temperature_c' but gives 'temperature': "
                    f"name it 'temperature_c' (expected {COLUMN_MEMBERS})"), []),
    ("Temperature_C beside temperature_c", beside("Temperature_C", [1.0]), ("report", N),
     ["velmora: request member 'Temperature_C' is not read (did you mean 'temperature_c'?)"]),
    ("a number for a list", beside("pressure_hpa", 5),
     ("ValueError", "Invalid sounding column: invalid type: integer `5`, expected a sequence in member "
                    "'pressure_hpa'"), []),
    ("a dict for the metadata's text", with_metadata(station_id={"id": "OUN"}),
     ("ValueError", "Invalid sounding column: invalid type: map, expected a string in member "
                    "'metadata.station_id'"), []),
    ("None in a list", beside("dewpoint_c", [None] * N),
     ("ValueError", "Invalid sounding column: dewpoint_c[0] must be a number, got null"), []),
    ("masked dewpoints", masked("dewpoint_c", [1, 5, 6]), ("report", N), []),
    ("masked float32 winds", masked("u_ms", [3], np.float32), ("report", N), []),
    ("masked integer temperatures", lambda: {**synthetic_column(), "temperature_c": np.ma.array(
        np.round(synthetic_column()["temperature_c"]).astype(np.int32), mask=[i == 2 for i in range(N)])},
     ("report", N), []),
    ("masked pressure", masked("pressure_hpa", [1]),
     ("ValueError", "pressure_hpa[1] is missing: every level needs its pressure and height; leave out a level that "
                    "has none"), []),
    ("masked elevation", with_metadata(elevation_m=np.ma.masked), ("report", N), []),
    ("a NaN under no mask", masked("temperature_c", [1], under=np.nan), ("report", N), []),
]


@pytest.mark.parametrize("name,build,expected,warned", COLUMN_CASES, ids=[c[0] for c in COLUMN_CASES])
def test_sounding_columns(tmp_path, name, build, expected, warned):
    out = tmp_path / "s.png"
    assert outcome(lambda: velmora.render_sounding_column(build(), str(out))) == (expected, warned)
    assert out.exists() == (expected[0] == "report")


def test_sounding_column_text_keeps_the_place_of_a_text_that_is_no_json(tmp_path):
    text = '{"pressure_hpa": [1000, 900,'
    assert outcome(lambda: velmora.render_sounding_column_json(text, str(tmp_path / "s.png"))) == (
        ("ValueError", "Invalid sounding column: EOF while parsing a value at line 1 column 28"), [])


def with_missing(places):
    """The synthetic column, with an omega_pa_s, with -9999 at {key: [index, ...]}."""
    col = synthetic_column()
    col["omega_pa_s"] = [0.1 * i for i in range(N)]
    for key, indices in places.items():
        for i in indices:
            col[key][i] = MISSING
    return col


PLACES = {"temperature_c": [4], "dewpoint_c": [4, 9, 10], "u_ms": [12], "v_ms": [12, 13], "omega_pa_s": [2]}


def masked_forms():
    """The column of PLACES as netCDF4 and MetPy hand it out: masked float64 arrays with another value
    under the mask, and the same as lists of the masked array's items (np.ma.masked in the masked
    places)."""
    col = synthetic_column()
    col["omega_pa_s"] = [0.1 * i for i in range(N)]
    arrays = dict(col)
    for key, indices in PLACES.items():
        data = np.asarray(col[key], np.float64)
        data[indices] = 9.969209968386869e36  # netCDF's default fill value
        arrays[key] = np.ma.array(data, mask=np.isin(np.arange(N), indices))
    items = {**arrays, **{key: list(arrays[key]) for key in PLACES}}
    return {"arrays": arrays, "items": items}


@pytest.mark.parametrize("form", ["arrays", "items"])
def test_masked_places_draw_as_missing_values(tmp_path, form):
    reference = with_missing(PLACES)
    a = velmora.render_sounding_column(reference, str(tmp_path / "a.png"))
    b = velmora.render_sounding_column(masked_forms()[form], str(tmp_path / "b.png"))
    assert {**a, "output_path": None} == {**b, "output_path": None}
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()


def test_masked_float32_draws_as_its_float64_values(tmp_path):
    col = synthetic_column()
    data = np.asarray(col["dewpoint_c"], np.float32)
    mask = np.isin(np.arange(N), [3, 7])
    reference = dict(col, dewpoint_c=[MISSING if m else float(v) for v, m in zip(data, mask)])
    velmora.render_sounding_column(reference, str(tmp_path / "a.png"))
    velmora.render_sounding_column(dict(col, dewpoint_c=np.ma.array(data, mask=mask)), str(tmp_path / "b.png"))
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()


def test_the_callers_masked_arrays_are_left_as_they_were(tmp_path):
    col = masked_forms()["arrays"]
    before = {key: (col[key].data.copy(), col[key].mask.copy()) for key in PLACES}
    velmora.render_sounding_column(col, str(tmp_path / "s.png"))
    for key, (data, mask) in before.items():
        assert np.array_equal(col[key].data, data) and np.array_equal(col[key].mask, mask)


# ---- The array map's spec ----------------------------------------------------------------------------

LAT, LON = np.meshgrid(np.linspace(30.0, 45.0, 12), np.linspace(-105.0, -85.0, 16), indexing="ij")
BLACK = {"r": 0, "g": 0, "b": 0, "a": 255}
SPEC_LABEL = "Invalid projected map render spec: "


def spec(tmp_path, **members):
    base = {"output_path": str(tmp_path / "m.png"), "product_key": "t", "field_units": "K",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [0.0, 10.0, 20.0]},
            "projection": {"map_proj": 6}}
    return {**base, **members}


def barbs(**members):
    return {"stride_x": 4, "stride_y": 4, "color": BLACK, "width": 1, "length_px": 20, **members}


# (name, spec members, the text after the label): every refusal names its member, none a place.
SPEC_CASES = [
    ("stride_x 0", {"wind_barbs": barbs(stride_x=0)}, "wind_barbs.stride_x must be a whole number from 1, got 0"),
    ("stride_y 0", {"wind_barbs": barbs(stride_y=0)}, "wind_barbs.stride_y must be a whole number from 1, got 0"),
    ("stride_x -2", {"wind_barbs": barbs(stride_x=-2)}, "wind_barbs.stride_x must be a whole number from 1, got -2"),
    ("stride_x 0.0", {"wind_barbs": barbs(stride_x=0.0)}, "wind_barbs.stride_x must be a whole number from 1, got 0.0"),
    ("stride 0 in the array form", {"wind_barbs": [0, 4, BLACK, 1, 20]},
     "wind_barbs.stride_x must be a whole number from 1, got 0"),
    ("wind_barbs a text", {"wind_barbs": "x"},
     "invalid type: string \"x\", expected struct WindBarbStyle in member 'wind_barbs'"),
    ("wind_barbs too long", {"wind_barbs": [4, 4, BLACK, 1, 20, 5]}, "trailing characters in member 'wind_barbs'"),
    ("colour channel a text", {"wind_barbs": barbs(color={**BLACK, "r": "red"})},
     "wind_barbs.color.r must be a whole number from 0, got \"red\""),
    ("colour as a text", {"wind_barbs": barbs(color="black")},
     "invalid type: string \"black\", expected struct Color in member 'wind_barbs.color'"),
    ("basemap_style White", {"basemap_style": "White"},
     "unknown variant `White`, expected one of `filled`, `white`, `none` in member 'basemap_style'"),
    ("visual_mode 1", {"visual_mode": 1},
     "invalid type: integer `1`, expected variant identifier in member 'visual_mode'"),
    ("title a list", {"title": ["a"]}, "invalid type: sequence, expected a string in member 'title'"),
    ("contour without levels", {"contour": {}}, "missing field `levels` in member 'contour'"),
    ("projection of five", {"projection": [6, None, None, None, None]},
     "invalid length 5, expected struct ProjectionSpec with 6 elements in member 'projection'"),
    ("projection a number", {"projection": 6},
     "invalid type: integer `6`, expected struct ProjectionSpec in member 'projection'"),
    ("levels a text", {"scale": {"kind": "palette", "palette": "temperature", "levels": "0,10"}},
     "invalid type: string \"0,10\", expected a sequence in member 'scale.levels'"),
    ("overlay scale missing", {"overlay": {}}, "missing field `scale` in member 'overlay'"),
    ("width 1200.5", {"width": 1200.5}, "width must be a whole number from 0, got 1200.5"),
]


@pytest.mark.parametrize("name,members,text", SPEC_CASES, ids=[c[0] for c in SPEC_CASES])
def test_array_map_spec_refusals_name_their_member(tmp_path, name, members, text):
    given = spec(tmp_path, **members)
    for call in (lambda: velmora.render_projected_map(given, LAT, LON, LAT, wind_u=LAT, wind_v=LON),
                 lambda: velmora.render_wrf_map_json(json.dumps(given), LAT, LON, LAT, wind_u=LAT, wind_v=LON)):
        assert outcome(call) == (("ValueError", SPEC_LABEL + text), [])
    assert not (tmp_path / "m.png").exists()


@pytest.mark.parametrize("given,text", [
    (None, "invalid type: null, expected struct RenderSpec"),
    ({"x": 1}, "missing field `output_path`"),
    ('{"output_path": "m.png", "output_path": "n.png"}', "duplicate field `output_path`"),
    ('{"output_path": "m.png", ', "EOF while parsing a value at line 1 column 25"),
    ([1, 2, 3], "invalid type: integer `1`, expected a string in member 'output_path'"),
], ids=["None", "no output_path", "twice", "cut text", "a list of numbers"])
def test_array_map_spec_as_a_whole(tmp_path, given, text):
    assert outcome(lambda: velmora.render_projected_map(given, LAT, LON, LAT)) == (("ValueError", SPEC_LABEL + text), [])


def test_text_after_the_spec_keeps_its_place(tmp_path):
    text = json.dumps(spec(tmp_path)) + " x"
    assert outcome(lambda: velmora.render_projected_map_json(text, LAT, LON, LAT)) == (
        ("ValueError", SPEC_LABEL + f"trailing characters at line 1 column {len(text)}"), [])


def test_strides_of_one_draw(tmp_path):
    given = spec(tmp_path, wind_barbs=barbs(stride_x=1, stride_y=1))
    report = velmora.render_projected_map(given, LAT, LON, LAT, wind_u=LAT, wind_v=LON)
    assert Path(report["output_path"]).is_file()


# ---- Settings --------------------------------------------------------------------------------------

def named(name, value, accepted, used):
    return f"velmora: setting '{name}' is '{value}', not {accepted}; {used} is used"


# (settings, the lines that name them): one render of a map with barbs reads them all.
SETTING_RUNS = {
    "below the range": ({"VELMORA_BARB_WIDTH": "0", "VELMORA_LINEWORK_WIDTH_BOOST": "-1",
                         "VELMORA_NOMADS_MIN_INTERVAL_MS": "0", "VELMORA_RENDER_THREADS": " 4",
                         "VELMORA_DOMAIN_JOBS": "\t1 "},
                        [named("VELMORA_BARB_WIDTH", "0", "a whole number from 1 to 8", "1"),
                         named("VELMORA_LINEWORK_WIDTH_BOOST", "-1", "a whole number from 0 to 4", "0"),
                         named("VELMORA_NOMADS_MIN_INTERVAL_MS", "0", "a whole number of at least 1",
                               "2500 ms")]),
    "above the range": ({"VELMORA_BARB_WIDTH": "9", "VELMORA_LINEWORK_WIDTH_BOOST": " 7",
                         "VELMORA_DOWNLOAD_TIMEOUT_SECONDS": " 30 "},
                        [named("VELMORA_BARB_WIDTH", "9", "a whole number from 1 to 8", "8"),
                         named("VELMORA_LINEWORK_WIDTH_BOOST", " 7", "a whole number from 0 to 4", "4")]),
    # Too many digits for 64 bits is above the range as well; a number of the chrome is trimmed too.
    "past 64 bits": ({"VELMORA_BARB_WIDTH": "99999999999999999999",
                      "VELMORA_LINEWORK_WIDTH_BOOST": "18446744073709551616 ", "VELMORA_CHROME_SCALE": " 1.5"},
                     [named("VELMORA_BARB_WIDTH", "99999999999999999999", "a whole number from 1 to 8", "8"),
                      named("VELMORA_LINEWORK_WIDTH_BOOST", "18446744073709551616 ", "a whole number from 0 to 4",
                            "4")]),
}


@pytest.mark.parametrize("run", list(SETTING_RUNS))
def test_whole_number_settings_state_their_range(sample_run, tmp_path, run):
    settings, lines = SETTING_RUNS[run]
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    try:
        env.update(settings)
        done = run_cli(["render-maps", "--date", DATE, "--cycle", "18", "--forecast-hour", "6",
                        "--domain", "ok_oklahoma_city", "--product", "2m_temperature_10m_winds",
                        "--out-dir", tmp_path / "maps", "--cache-dir", tmp_path / "cache"],
                       env=env, cwd=tmp_path, timeout=300)
    finally:
        stop_mirror(proc)
    assert done.returncode == 0, done.stderr
    assert sorted(line for line in done.stderr.splitlines() if line.startswith("velmora: setting ")) == sorted(lines)
    assert (tmp_path / "maps" / "ok_oklahoma_city" /
            map_name("ok_oklahoma_city", "2m_temperature_10m_winds")).is_file()


# ---- The README ------------------------------------------------------------------------------------

def test_readme_quotes_these_texts():
    readme = flat(README.read_text(encoding="utf-8"))
    assert flat(named("VELMORA_BARB_WIDTH", "9", "a whole number from 1 to 8", "8")) in readme
    assert "0 is named and gives the default, as unset does (it does not turn the pacing off)" in readme
    column_form = NOT_A_COLUMN.format("null").removeprefix("Invalid sounding column: ")
    assert column_form.replace(COLUMN_MEMBERS, "pressure_hpa, ...") in readme
    assert "A box that holds none of the grid's points draws nothing" not in readme


def test_readme_gives_hrrrs_turn_as_its_prs_file_holds_it(sample_run):
    """The cone the README gives for HRRR (n = sin 38.5°, LoV = -97.5°; the point series turns its
    winds by it, test_point_timeseries checks) is the one of the u/v messages of the run's prs file,
    which are marked grid-relative, and the README's angles are the grid's at the places named."""
    import eccodes
    readme = flat(README.read_text(encoding="utf-8"))
    with open(hrrr_file(sample_run, "wrfprs", 0), "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                if eccodes.codes_get(h, "shortName") == "u":
                    keys = ("uvRelativeToGrid", "LoVInDegrees", "Latin1InDegrees", "Latin2InDegrees", "Nx", "Ny")
                    grid = {k: eccodes.codes_get(h, k) for k in keys}
                    lons = eccodes.codes_get_array(h, "longitudes").reshape(grid["Ny"], grid["Nx"])
                    break
            finally:
                eccodes.codes_release(h)
    assert grid["uvRelativeToGrid"] == 1 and grid["Latin1InDegrees"] == grid["Latin2InDegrees"] == 38.5
    assert grid["LoVInDegrees"] - 360.0 == -97.5
    n = math.sin(math.radians(38.5))
    assert "a = n (lon - LoV)" in readme and f"n = sin 38.5° = {n:.4f}" in readme and "LoV = -97.5°" in readme
    assert "u = cos(a) ug + sin(a) vg, v = -sin(a) ug + cos(a) vg" in readme
    angle = np.degrees(n * np.radians(((lons - 262.5 + 180.0) % 360.0) - 180.0))
    row = grid["Ny"] // 2
    assert abs(abs(angle[row, 0]) - 18.5) < 0.25 and abs(abs(angle[row, -1]) - 18.5) < 0.25
    assert round(max(abs(angle[-1, 0]), abs(angle[-1, -1]))) == 23
    assert "18.5° at the middle of the grid's west and east edges and 23° at its northern corners" in readme
    for place, lon, degrees in (("Seattle", -122.3, 15), ("Boston", -71.1, 16)):
        assert f"{degrees}° at {place}" in readme and round(abs(n * (lon + 97.5))) == degrees


BOX_QUOTE = re.compile(r"\"(domain 'custom' \(bounds ([-0-9.,]+)\) lies inside the gfs grid but its map would show no "
                       r"grid point: [^\"]*)\"")


def test_readme_quotes_the_refusal_of_a_box_between_the_points(sample_run, tmp_path):
    """The README's box drawn by the direct lane on the sample's GFS file (its 1-degree one, so
    the spacing is the one number that differs from the README's 0.25-degree grid)."""
    quoted = BOX_QUOTE.search(flat(README.read_text(encoding="utf-8")))
    assert quoted, "the README quotes the refusal of a box between a latitude/longitude grid's points"
    text, box = quoted.groups()
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    try:
        out, _ = direct_tool("render", tmp_path / "work", "gfs", DATE, CYCLE_HOUR, 0, "nomads", "2m_temperature",
                             "--domain", f"custom,{box}", "--override", "pgrb2.0p25=pgrb2.1p00", env=env)
    finally:
        stop_mirror(proc)
    reasons = [b["reason"] for b in json.loads(Path(out["report"]).read_text())["blockers"]]
    assert [re.sub(r"lie 1\.00 degrees", "lie 0.25 degrees", r) for r in reasons] == [text]
