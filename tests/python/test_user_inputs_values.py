"""Values in the wrong unit or order, refused before anything is written: sounding heights in
km or feet (the pressures and temperatures give the column's thickness), the missing marker
-9999 where a level cannot do without its value and NaN or infinity anywhere in a column given
as Python objects (named by member and index, not by a position in JSON text the caller never
wrote), latitudes outside the globe (lat and lon swapped) for the projected and WRF functions,
and a negative flash age for the lightning and satellite maps.

One table per function family holds the calls and their exact outcomes (exception class and
text, or the report); each refusal leaves no folder, no image and no manifest. Beside them: the
-9999 marker drawn as missing where a level can do without the value, and every real sounding
of the shared data drawn, none refused by the height check.
"""
import json
import re

import numpy as np
import pytest

import velmora
from calc_support import SOUNDINGS, real_soundings, read_wyoming
from cli_support import run_cli
from render_support import projected_spec
from sounding_columns import MISSING, synthetic_column
from sounding_columns import edited_column as column

KEYS = ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")
RENDERER = "velmora-sounding native skew-T and hodograph renderer"
NAN, INF = float("nan"), float("inf")

MARKER = "expected a number, or -9999 for a missing value"
LEVEL = "every level needs its pressure and height; leave out a level that has none"
# The synthetic column (27 C at the ground) runs from 1000 hPa at 300 m to 100 hPa at 16743 m.
THICKNESS = "but the pressures and temperatures give about 16390 m between them: expected metres above sea level"


def scaled(factor):
    return lambda heights: [round(h * factor, 3) for h in heights]


def with_omega(index, value):
    def edit(col):
        col["omega_pa_s"] = [0.0] * len(col["pressure_hpa"])
        col["omega_pa_s"][index] = value
        return col
    return edit


def as_array(col):
    """The array form: the members in declared order, the metadata as an array too."""
    meta = col["metadata"]
    names = ("station_id", "valid_time", "latitude_deg", "longitude_deg", "elevation_m", "sample_method",
             "box_radius_lat_deg", "box_radius_lon_deg")
    return [col[k] for k in KEYS] + [col.get("omega_pa_s", []), [meta.get(n) for n in names]]


DICT = velmora.render_sounding_column
ARRAY = lambda col, out: velmora.render_sounding_column(as_array(col), out)  # noqa: E731
TEXT = lambda col, out: json.loads(velmora.render_sounding_column_json(json.dumps(col), out))  # noqa: E731
FORMS = {"dict": DICT, "array form": ARRAY, "JSON text": TEXT}
N = len(synthetic_column()["pressure_hpa"])
REPORT = {"renderer": RENDERER, "levels": N, "station_id": "SYN", "valid_time": "2024-05-20 21Z"}


def km_text():
    col = column(height_m_msl=scaled(0.001))
    return f"height_m_msl goes from 0.3 at 1000 hPa to {col['height_m_msl'][-1]:g} at 100 hPa, {THICKNESS}"


# (name, forms, column (a function of nothing, so each call gets its own), expected): expected
# is the report's members or (exception, text).
SOUNDING_CASES = [
    ("heights in km", FORMS, lambda: column(height_m_msl=scaled(0.001)), (ValueError, km_text())),
    ("heights in feet", FORMS, lambda: column(height_m_msl=scaled(1 / 0.3048)),
     (ValueError, f"height_m_msl goes from 984.252 at 1000 hPa to 54931.519 at 100 hPa, {THICKNESS}")),
    ("one height for every level", ("dict",), lambda: column(height_m_msl=lambda h: [300.0] * len(h)),
     (ValueError, f"height_m_msl goes from 300 at 1000 hPa to 300 at 100 hPa, {THICKNESS}")),
    ("a missing pressure", FORMS, lambda: column(pressure_hpa=(2, MISSING)),
     (ValueError, f"pressure_hpa[2] is missing: {LEVEL}")),
    ("a missing height", FORMS, lambda: column(height_m_msl=(5, MISSING)),
     (ValueError, f"height_m_msl[5] is missing: {LEVEL}")),
    ("a missing temperature beside a dewpoint", FORMS, lambda: column(temperature_c=(2, MISSING)), REPORT),
    ("missing dewpoint, wind and omega", ("dict", "JSON text"),
     lambda: with_omega(3, MISSING)(column(dewpoint_c=(1, MISSING), u_ms=(4, MISSING), v_ms=(4, MISSING))), REPORT),
    ("NaN temperature", ("dict", "array form"), lambda: column(temperature_c=(2, NAN)),
     (ValueError, f"temperature_c[2] is NaN: {MARKER}")),
    ("numpy NaN dewpoint", ("dict",), lambda: column(dewpoint_c=(7, np.float64("nan"))),
     (ValueError, f"dewpoint_c[7] is NaN: {MARKER}")),
    ("infinite wind in a tuple", ("dict",), lambda: column(u_ms=lambda u: tuple(u[:4]) + (INF,) + tuple(u[5:])),
     (ValueError, f"u_ms[4] is inf: {MARKER}")),
    ("-inf omega", ("dict", "array form"), lambda: with_omega(0, -INF)(column()),
     (ValueError, f"omega_pa_s[0] is -inf: {MARKER}")),
    ("NaN pressure", ("dict", "array form"), lambda: column(pressure_hpa=(1, NAN)),
     (ValueError, f"pressure_hpa[1] is NaN: {LEVEL}")),
    ("NaN latitude in the metadata", ("dict", "array form"),
     lambda: column(metadata=lambda m: {**m, "latitude_deg": NAN}),
     (ValueError, "metadata.latitude_deg is NaN: expected a number, or null when it is not known")),
    ("NaN in a member that is not read", ("dict",), lambda: {**column(), "notes": [1.0, NAN]},
     (ValueError, "notes[1] is NaN: expected a finite number")),
]
SOUNDING_CALLS = [(f"{name}, {form}", FORMS[form], make, expected)
                  for name, forms, make, expected in SOUNDING_CASES for form in forms]


@pytest.mark.parametrize("name,call,make,expected", SOUNDING_CALLS, ids=[c[0] for c in SOUNDING_CALLS])
def test_sounding_values(tmp_path, name, call, make, expected):
    out = tmp_path / "sub" / "s.png"
    if isinstance(expected, dict):
        assert call(make(), str(out)) == {**expected, "output_path": str(out)}
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        return
    exception, text = expected
    with pytest.raises(exception) as raised:
        call(make(), str(out))
    assert type(raised.value) is exception
    assert str(raised.value) == text
    assert not (tmp_path / "sub").exists(), "a refused column makes no folder"


def test_nan_in_json_text_is_named_by_its_member(tmp_path):
    """In text the caller wrote (Python's json writes NaN), the member and index name the NaN."""
    text = json.dumps(column(temperature_c=(2, NAN)))
    with pytest.raises(ValueError) as raised:
        velmora.render_sounding_column_json(text, str(tmp_path / "sub" / "s.png"))
    assert str(raised.value) == "Invalid sounding column: temperature_c[2] must be a finite number, got NaN"
    assert not (tmp_path / "sub").exists()


# ---- Every real sounding of the shared data is drawn ----------------------------------------------

def as_column(name, p, h, t, td, u, v, omega=None):
    """Arrays with NaN for a missing value as a column with the -9999 marker; rows without a
    value at all (a text table's blank lines) are no levels."""
    row = ~(np.isnan(p) & np.isnan(h) & np.isnan(t) & np.isnan(td))

    def marked(values):
        return [MISSING if not np.isfinite(x) else float(x) for x in np.asarray(values)[row]]
    col = {"pressure_hpa": marked(p), "height_m_msl": marked(h), "temperature_c": marked(t),
           "dewpoint_c": marked(td), "u_ms": marked(u), "v_ms": marked(v),
           "metadata": {"station_id": name, "valid_time": "sample"}}
    if omega is not None:
        col["omega_pa_s"] = marked(omega)
    return col


def bufkit_first_hour(path):
    """The first hour of a BUFKIT file: PRES TMPC TMWC DWPC THTE DRCT SKNT OMEG / CFRL HGHT."""
    block = path.read_text().split("STIM")[1]
    numbers = [float(x) for x in block.split("CFRL HGHT")[1].split("STID")[0].split()]
    rows = np.array(numbers[:len(numbers) // 10 * 10]).reshape(-1, 10)
    rows[rows <= -9998] = np.nan
    speed, direction = rows[:, 6] * 0.514444, np.radians(rows[:, 5])
    return as_column("OUN RAP", rows[:, 0], rows[:, 9], rows[:, 1], rows[:, 3], -speed * np.sin(direction),
                     -speed * np.cos(direction), rows[:, 7] * 1.0)


def real_columns(tmp_path):
    columns = [as_column(s.name, s.p, s.h, s.t, s.td, s.u, s.v) for s in real_soundings()]
    page = (SOUNDINGS / "sharppy" / "oun_uwyo.html").read_text()
    table = tmp_path / "oun_uwyo.txt"
    table.write_text(re.search(r"<PRE>(.*?)</PRE>", page, re.S).group(1))
    s = read_wyoming(table)
    # The page repeats 44 hPa with a height 6 m lower, which the column's order check refuses
    # (heights never fall): the repeat is left out.
    keep = np.concatenate([[True], ~((s.p[1:] == s.p[:-1]) & (s.h[1:] < s.h[:-1]))])
    assert keep.sum() == len(keep) - 1
    columns.append(as_column("oun_uwyo.html", *(x[keep] for x in (s.p, s.h, s.t, s.td, s.u, s.v))))
    columns.append(bufkit_first_hour(SOUNDINGS / "sharppy" / "rap_oun.buf"))
    return columns


def test_every_real_sounding_is_drawn(tmp_path):
    columns = real_columns(tmp_path)
    assert len(columns) == 6
    for i, col in enumerate(columns):
        assert sum(v != MISSING for v in col["temperature_c"]) > 20, col["metadata"]["station_id"]
        out = tmp_path / f"{i}.png"
        report = velmora.render_sounding_column(col, str(out))
        assert report["levels"] == len(col["pressure_hpa"]), col["metadata"]["station_id"]
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        # The check judges each of them: the same heights in km are refused.
        km = {**col, "height_m_msl": [h / 1000.0 for h in col["height_m_msl"]]}
        with pytest.raises(ValueError, match=r"^height_m_msl goes from .* expected metres above sea level$"):
            velmora.render_sounding_column(km, str(tmp_path / "km" / f"{i}.png"))
    assert not (tmp_path / "km").exists()


# ---- Latitudes outside the globe ----------------------------------------------------------------

LAT, LON = np.meshgrid(np.linspace(30, 40, 4), np.linspace(-105, -85, 6), indexing="ij")
SWAPPED = "lat[0, 0] is -105: expected latitudes between -90 and 90 degrees"
FIELD = np.zeros(LAT.shape)


def over_the_pole():
    lat = LAT.copy()
    lat[2, 3] = 90.25
    return lat


PROJECTED_CALLS = [
    ("render_projected_map", lambda spec, lat, lon: velmora.render_projected_map(spec, lat, lon, FIELD)),
    ("render_projected_map_json",
     lambda spec, lat, lon: velmora.render_projected_map_json(json.dumps(spec), lat, lon, FIELD)),
    ("render_wrf_map", lambda spec, lat, lon: velmora.render_wrf_map(spec, lat, lon, FIELD)),
    ("render_wrf_map_json", lambda spec, lat, lon: velmora.render_wrf_map_json(json.dumps(spec), lat, lon, FIELD)),
    ("describe_projected_geometry", velmora.describe_projected_geometry),
    ("build_projected_basemap_overlays_json",
     lambda spec, lat, lon: velmora.build_projected_basemap_overlays_json(json.dumps(spec), lat, lon)),
]
LATITUDE_CASES = [
    ("lat and lon swapped", lambda: (LON, LAT), SWAPPED),
    ("one latitude over the pole", lambda: (over_the_pole(), LON),
     "lat[2, 3] is 90.25: expected latitudes between -90 and 90 degrees"),
]


@pytest.mark.parametrize("function,call", PROJECTED_CALLS, ids=[c[0] for c in PROJECTED_CALLS])
@pytest.mark.parametrize("name,arrays,text", LATITUDE_CASES, ids=[c[0] for c in LATITUDE_CASES])
def test_latitudes_outside_the_globe(tmp_path, function, call, name, arrays, text):
    target = tmp_path / "sub" / "map.png"
    with pytest.raises(ValueError) as raised:
        call(projected_spec(target), *arrays())
    assert type(raised.value) is ValueError
    assert str(raised.value) == text
    assert not list(tmp_path.iterdir()), "nothing is written"


def test_the_poles_and_a_missing_latitude_are_drawn(tmp_path):
    lat = LAT.copy()
    lat[0, 0], lat[3, 5], lat[1, 1] = -90.0, 90.0, NAN
    report = velmora.render_projected_map(projected_spec(tmp_path / "map.png"), lat, LON, FIELD)
    assert report["output_path"] == str(tmp_path / "map.png")
    assert (tmp_path / "map.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


# ---- Flash ages ---------------------------------------------------------------------------------

AGE = "must be a number of minutes from 0, got"


def lightning(tmp_path, **members):
    request = {"data_dir": str(tmp_path / "glm"), "out_dir": str(tmp_path / "out"), **members}
    return lambda: velmora.render_glm_lightning_json(json.dumps(request))


def satellite(tmp_path, **members):
    request = {"cache_dir": str(tmp_path / "cache"), "out_dir": str(tmp_path / "out"), "use_cache": True,
               "download_glm": False, **members}
    return lambda: velmora.render_goes_satellite_json(json.dumps(request))


AGE_CASES = [
    ("lightning -5", lambda t: lightning(t, max_age_min=-5), f"max_age_min {AGE} -5"),
    ("lightning -0.5", lambda t: lightning(t, max_age_min=-0.5), f"max_age_min {AGE} -0.5"),
    ("satellite -5", lambda t: satellite(t, glm_max_age_min=-5), f"glm_max_age_min {AGE} -5"),
]


@pytest.mark.parametrize("name,make,text", AGE_CASES, ids=[c[0] for c in AGE_CASES])
def test_negative_flash_ages(tmp_path, name, make, text):
    (tmp_path / "glm").mkdir()
    with pytest.raises(ValueError) as raised:
        make(tmp_path)()
    assert type(raised.value) is ValueError
    assert str(raised.value) == text
    assert sorted(p.name for p in tmp_path.iterdir()) == ["glm"], "no folder, no image, no manifest"


@pytest.mark.parametrize("option,value,text", [
    ("--max-age-min", "-5", f"max_age_min {AGE} -5"),
    ("--max-age-min", "nan", f"max_age_min {AGE} NaN"),
])
def test_the_command_refuses_a_negative_age(tmp_path, option, value, text):
    (tmp_path / "glm").mkdir()
    done = run_cli(["render-lightning", "--data-dir", tmp_path / "glm", "--out-dir", tmp_path / "out", option, value],
                   cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    assert done.stdout == ""
    assert done.stderr.strip().splitlines()[-1].endswith(text), done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["glm"]
