"""Sounding columns that slip past the unit checks, and the forms a caller hands them in.

The six sample soundings of the shared data (two University of Wyoming text tables, the Wyoming
HTML page, two SPC files and a BUFKIT model profile) read as columns here all draw; the Wyoming
page, which lists 44.0 hPa twice (the second time 6 m lower), draws with that level left out and
a warning naming it. A table of columns with one fault each (°F, kelvin, impossible winds, a
position off the Earth, latitude and longitude swapped, a member misnamed) gives each its exact
refusal. A column of NumPy arrays and NumPy scalars draws the same image as its lists. The array
map's wind_barbs names its members when it lacks any.
"""
import json
import math
import re
import warnings

import numpy as np
import pytest

import velmora
from calc_support import SOUNDINGS
from sounding_columns import MISSING, oax_column, synthetic_column

KEYS = ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")
MS_PER_KT = 1852.0 / 3600.0


def empty_column():
    return {k: [] for k in KEYS}


def add_level(col, p, h, t, td, direction, speed_kt):
    for key, value in zip(KEYS[:4], (p, h, t, td)):
        col[key].append(value)
    if direction is None or speed_kt is None:
        col["u_ms"].append(MISSING)
        col["v_ms"].append(MISSING)
    else:
        ms = speed_kt * MS_PER_KT
        col["u_ms"].append(-ms * math.sin(math.radians(direction)))
        col["v_ms"].append(-ms * math.cos(math.radians(direction)))


def wyoming_rows(lines):
    """The rows of a Wyoming table with a pressure and a height, blank cells as None."""
    for line in lines:
        cells = [line[i:i + 7].strip() for i in range(0, 77, 7)]
        try:
            values = [float(c) if c else None for c in cells]
        except ValueError:
            continue  # headers and rulers
        if len(values) == 11 and values[0] is not None and values[1] is not None:
            yield values


def wyoming_column(lines, station):
    col = empty_column()
    for p, h, t, td, _rh, _w, d, s, *_ in wyoming_rows(lines):
        add_level(col, p, h, MISSING if t is None else t, MISSING if td is None else td, d, s)
    col["metadata"] = {"station_id": station, "valid_time": "as observed"}
    return col


def wyoming_text(name):
    return wyoming_column((SOUNDINGS / "metpy" / name).read_text().splitlines(), "OUN")


def wyoming_html():
    text = (SOUNDINGS / "sharppy" / "oun_uwyo.html").read_text()
    table = re.search(r"<PRE>(.*?)</PRE>", text, re.S).group(1)
    return wyoming_column(table.splitlines(), "OUN")


def spc(name):
    col = empty_column()
    raw = False
    for line in (SOUNDINGS / "sharppy" / name).read_text().splitlines():
        if line.startswith("%RAW%"):
            raw = True
        elif line.startswith("%END%"):
            break
        elif raw and line.strip():
            p, h, t, td, d, s = (float(x) for x in line.split(","))
            wind = MISSING in (d, s)
            add_level(col, p, h, t, td, None if wind else d, None if wind else s)
    col["metadata"] = {"station_id": name.split(".")[1], "valid_time": name.split(".")[0]}
    return col


def bufkit():
    """The first profile of the BUFKIT file: PRES TMPC TMWC DWPC THTE DRCT SKNT OMEG, then CFRL
    HGHT, two lines per level; omega in microbar/s (0.1 Pa/s)."""
    lines = (SOUNDINGS / "sharppy" / "rap_oun.buf").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("CFRL HGHT")) + 1
    numbers = []
    for line in lines[start:]:
        if not line.strip() or line.startswith("STID"):
            break
        numbers.extend(float(x) for x in line.split())
    col = empty_column()
    col["omega_pa_s"] = []
    for i in range(0, len(numbers) - 9, 10):
        p, t, _tw, td, _te, d, s, omega, _cfrl, h = numbers[i:i + 10]
        add_level(col, p, h, t, td, d, s)
        col["omega_pa_s"].append(omega * 0.1)
    col["metadata"] = {"station_id": "OUN", "valid_time": "2018-12-19 04Z", "latitude_deg": 35.23,
                       "longitude_deg": -97.47, "elevation_m": 350.0}
    return col


SAMPLES = {
    "may4_sounding.txt": lambda: wyoming_text("may4_sounding.txt"),
    "20110522_OUN_12Z.txt": lambda: wyoming_text("20110522_OUN_12Z.txt"),
    "oun_uwyo.html": wyoming_html,
    "14061619.OAX": lambda: spc("14061619.OAX"),
    "14072800.BNA": lambda: spc("14072800.BNA"),
    "rap_oun.buf": bufkit,
}
REPEATED = ("velmora: sounding level {} repeats the pressure 44 hPa of the level below it with a lower height "
            "(21330 m after 21336 m); that level is left out and the rest drawn")


@pytest.mark.parametrize("name", list(SAMPLES))
def test_the_six_sample_soundings_draw(tmp_path, name):
    col = SAMPLES[name]()
    out = tmp_path / "s.png"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = velmora.render_sounding_column(col, str(out))
    assert report["levels"] == len(col["pressure_hpa"])
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    texts = [str(w.message) for w in caught]
    if name == "oun_uwyo.html":
        index = next(i for i in range(1, len(col["pressure_hpa"]))
                     if col["pressure_hpa"][i] == 44.0 == col["pressure_hpa"][i - 1])
        assert col["height_m_msl"][index - 1:index + 1] == [21336.0, 21330.0]
        assert texts == [REPEATED.format(index)]
    else:
        assert texts == []


def test_a_repeated_level_draws_as_the_column_without_it(tmp_path):
    col = wyoming_html()
    index = next(i for i in range(1, len(col["pressure_hpa"])) if col["pressure_hpa"][i] == col["pressure_hpa"][i - 1])
    without = {k: (v[:index] + v[index + 1:] if k in KEYS else v) for k, v in col.items()}
    with pytest.warns(RuntimeWarning):
        velmora.render_sounding_column_json(json.dumps(col), str(tmp_path / "a.png"))
    velmora.render_sounding_column(without, str(tmp_path / "b.png"))
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()


# ---- Refusals ----------------------------------------------------------------------------------

def fahrenheit(values):
    return [v if v == MISSING else round(v * 1.8 + 32.0, 2) for v in values]


def edited(**edits):
    col = synthetic_column(t_sfc=22.0)
    for key, edit in edits.items():
        col[key] = edit(col[key]) if callable(edit) else edit
    return col


def with_metadata(**members):
    col = synthetic_column(t_sfc=22.0)
    col["metadata"] = {**col["metadata"], **members}
    return col


def station_misnamed():
    col = synthetic_column(t_sfc=22.0)
    col["metadata"]["station"] = col["metadata"].pop("station_id")
    return col


def renamed(old, new):
    col = synthetic_column(t_sfc=22.0)
    col[new] = col.pop(old)
    return col


CELSIUS = ("expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; convert a column in "
           "°F or kelvin)")
WIND = ("expected metres per second, at most 150 m/s (no wind in the atmosphere reaches 150 m/s; convert a column "
        "in knots or km/h)")
MEMBERS = ("pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, "
           "m/s, m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata optional")
METADATA = ("station_id and valid_time (texts); latitude_deg, longitude_deg, elevation_m, sample_method, "
            "box_radius_lat_deg and box_radius_lon_deg optional")
SURFACE_F = fahrenheit([22.0])[0]

REFUSALS = [
    ("°F with a surface of 71.6 °F", edited(temperature_c=fahrenheit, dewpoint_c=fahrenheit),
     f"temperature_c[0] is {SURFACE_F:g}: {CELSIUS}"),
    ("°F dewpoints only", edited(dewpoint_c=lambda v: [62.0] + v[1:]), f"dewpoint_c[0] is 62: {CELSIUS}"),
    ("kelvin", edited(temperature_c=lambda v: [x + 273.15 for x in v]), f"temperature_c[0] is 295.15: {CELSIUS}"),
    ("257 m/s at every level", edited(u_ms=lambda v: [257.0] * len(v), v_ms=lambda v: [0.0] * len(v)),
     f"u_ms[0] and v_ms[0] give a wind of 257 m/s: {WIND}"),
    ("one wind of 150.5 m/s aloft", edited(u_ms=lambda v: v[:20] + [-90.3] + v[21:],
                                           v_ms=lambda v: v[:20] + [120.4] + v[21:]),
     f"u_ms[20] and v_ms[20] give a wind of 150.5 m/s: {WIND}"),
    ("latitude 200", with_metadata(latitude_deg=200.0),
     "metadata.latitude_deg is 200: expected degrees north between -90 and 90"),
    ("latitude and longitude swapped", with_metadata(latitude_deg=-97.44, longitude_deg=35.2),
     "metadata.latitude_deg is -97.44: expected degrees north between -90 and 90 (latitude and longitude swapped?)"),
    ("longitude 400", with_metadata(longitude_deg=400.0),
     "metadata.longitude_deg is 400: expected degrees east between -180 and 360"),
    ("elevation in feet of a high place", with_metadata(elevation_m=14110.0),
     "metadata.elevation_m is 14110: expected metres above sea level between -500 and 9000"),
    ("pressure for pressure_hpa", renamed("pressure_hpa", "pressure"),
     f"Invalid sounding column: the column has no member 'pressure_hpa' but gives 'pressure': name it "
     f"'pressure_hpa' (expected {MEMBERS})"),
    ("u_ms missing", renamed("u_ms", "wind_u"),
     f"Invalid sounding column: the column has no member 'u_ms': expected {MEMBERS}"),
    ("station for station_id", station_misnamed(),
     "Invalid sounding column: metadata has no member 'station_id' but gives 'station': name it 'station_id' "
     f"(expected {METADATA})"),
]


@pytest.mark.parametrize("name,col,text", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(tmp_path, name, col, text):
    out = tmp_path / "sub" / "s.png"
    for call, given in ((velmora.render_sounding_column, col), (velmora.render_sounding_column_json, json.dumps(col))):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the members left unread are named apart
            with pytest.raises(ValueError) as raised:
                call(given, str(out))
        assert str(raised.value) == text
    assert not (tmp_path / "sub").exists(), "a refused column makes no folder"


def test_limits_themselves_draw(tmp_path):
    col = edited(temperature_c=lambda v: [60.0] + v[1:], u_ms=lambda v: [150.0] + v[1:],
                 v_ms=lambda v: [0.0] + v[1:])
    col["metadata"].update(latitude_deg=-90.0, longitude_deg=360.0, elevation_m=-500.0)
    report = velmora.render_sounding_column(col, str(tmp_path / "s.png"))
    assert report["levels"] == len(col["pressure_hpa"])


# ---- NumPy columns -----------------------------------------------------------------------------

def test_numpy_arrays_and_scalars_draw_as_their_lists(tmp_path):
    col = oax_column()
    as_numpy = {k: np.asarray(v) for k, v in col.items() if k in KEYS}
    as_numpy["metadata"] = {"station_id": "OAX", "valid_time": "2014-06-16 19Z",
                            "latitude_deg": np.float64(41.32),
                            "longitude_deg": np.float64(-96.37), "elevation_m": np.int64(350)}
    a = velmora.render_sounding_column(col, str(tmp_path / "a.png"))
    b = velmora.render_sounding_column(as_numpy, str(tmp_path / "b.png"))
    assert {**a, "output_path": None} == {**b, "output_path": None}
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()
    # float32 arrays, a tuple of arrays and NumPy scalars in the lists draw too.
    mixed = {k: np.asarray(v, np.float32) for k, v in col.items() if k in KEYS}
    mixed["u_ms"] = tuple(np.float32(x) for x in col["u_ms"])
    mixed["metadata"] = {"station_id": "OAX", "valid_time": "x", "latitude_deg": np.float32(41.32)}
    assert velmora.render_sounding_column(mixed, str(tmp_path / "c.png"))["levels"] == len(col["pressure_hpa"])


def test_numpy_nan_is_named_as_the_caller_wrote_it(tmp_path):
    col = {k: np.asarray(v) for k, v in synthetic_column().items() if k in KEYS}
    col["temperature_c"][3] = np.nan
    with pytest.raises(ValueError) as raised:
        velmora.render_sounding_column(col, str(tmp_path / "s.png"))
    assert str(raised.value) == "temperature_c[3] is NaN: expected a number, or -9999 for a missing value"


# ---- The array map's wind barbs ----------------------------------------------------------------

BARBS = ("it takes stride_x and stride_y (a barb every so many grid columns and rows, whole numbers from 1), color "
         "({\"r\", \"g\", \"b\", \"a\"}, 0 to 255 each), width (line width in pixels) and length_px (shaft length "
         "in pixels), all five required; without wind_barbs the barbs are drawn every 8 columns and rows, black, "
         "1 px wide and 20 px long")


@pytest.mark.parametrize("barbs,lacking", [
    ({}, "stride_x, stride_y, color, width and length_px"),
    ({"stride_x": 4, "stride_y": 4, "width": 1}, "color and length_px"),
    ([4, 4], "color, width and length_px"),
])
def test_wind_barbs_name_their_members(tmp_path, barbs, lacking):
    lat, lon = np.meshgrid(np.linspace(30.0, 45.0, 12), np.linspace(-105.0, -85.0, 16), indexing="ij")
    spec = {"output_path": str(tmp_path / "m.png"), "product_key": "t", "field_units": "K",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [0.0, 10.0, 20.0]},
            "projection": {"map_proj": 6}, "wind_barbs": barbs}
    text = f"Invalid projected map render spec: wind_barbs lacks {lacking}: {BARBS}"
    with pytest.raises(ValueError) as raised:
        velmora.render_projected_map(spec, lat, lon, lat, wind_u=lat, wind_v=lon)
    assert str(raised.value) == text
    with pytest.raises(ValueError) as raised:
        velmora.render_projected_map_json(json.dumps(spec), lat, lon, lat, wind_u=lat, wind_v=lon)
    assert str(raised.value) == text
    assert not (tmp_path / "m.png").exists()
