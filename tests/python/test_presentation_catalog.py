"""Named map domains and countries, the static presentation settings and the date labels.

presentation_probe (tests/presentation/tool) answers through the library's own code and prints
JSON. The country list is read once per process and the settings come from the environment,
so every case runs its own process. presentation_probe_test_root takes the source root that
ends the basemap folder search from $VELMORA_TEST_SOURCE_ROOT, so a case can lay out a source
tree without the countries' attribute table.

References: pyshp reads the same Natural Earth 1:110m admin-0 file in place (records, names in
Windows-1252, bounding boxes of the shapes); Python's datetime does the calendar arithmetic of
the date labels.
"""
import datetime
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import shapefile  # pyshp

from built_tools import ROOT, find_built_tool
from country_support import main_territories

SHARED_BASEMAP = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data") / "basemap"
NE110 = SHARED_BASEMAP / "natural_earth_110m"
COUNTRIES_SHP = NE110 / "ne_110m_admin_0_countries.shp"

ENV_KEYS = ("VELMORA_BASEMAP_DIR", "VELMORA_ASSETS_DIR", "VELMORA_TEST_SOURCE_ROOT", "VELMORA_CHROME_SCALE",
            "VELMORA_TITLE_SUFFIX", "VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_SUPERSAMPLE_SHARPEN")


def probe(*args, env=None, test_root=False, stdin=None, stderr=""):
    """The probe's JSON answer; its standard error must be `stderr` (nothing, or the basemap
    search's one line)."""
    name = "presentation_probe_test_root" if test_root else "presentation_probe"
    tool = find_built_tool("VELMORA_" + name.upper(), "presentation", name)
    full_env = {k: v for k, v in os.environ.items() if k not in ENV_KEYS}
    full_env.update(env or {})
    run = subprocess.run([str(tool), *args], capture_output=True, text=True, env=full_env, check=True,
                         input=stdin)
    assert run.stderr == stderr
    return json.loads(run.stdout)


def shared_env():
    """The countries read in place from the shared data."""
    return {"VELMORA_BASEMAP_DIR": str(SHARED_BASEMAP)}


def pyshp_records():
    reader = shapefile.Reader(str(COUNTRIES_SHP), encoding="cp1252")
    for shape_record in reader.iterShapeRecords():
        fields = {k.upper(): v for k, v in shape_record.record.as_dict().items()}
        yield fields, shape_record.shape


def first_text(fields, names):
    for name in names:
        value = fields.get(name)
        if isinstance(value, str) and value.strip() not in ("", "-99"):
            return value.strip()
    return None


# ---------------------------------------------------------------------------------------------
# the real 1:110m file


def test_records_match_pyshp():
    """Every record of the file is usable; codes, names (Windows-1252, kept as UTF-8) and the
    latitude/longitude range of the points (before any margin) equal pyshp's record values and
    shape bounding boxes exactly."""
    ours = probe("records", str(COUNTRIES_SHP))
    theirs = list(pyshp_records())
    assert len(ours) == len(theirs) == 177
    for record, (fields, shape) in zip(ours, theirs):
        assert record["iso_a3"] == first_text(fields, ["ISO_A3", "ADM0_A3", "SOV_A3"])
        assert record["iso_a2"] == first_text(fields, ["ISO_A2", "ISO_A2_EH"])
        assert record["long_name"] == first_text(fields, ["NAME_LONG", "ADMIN", "NAME"])
        assert record["continent"] == first_text(fields, ["CONTINENT"])
        assert record["points"] == len(shape.points)
        west, south, east, north = shape.bbox
        assert (record["lat_min"], record["lat_max"]) == (south, north), record["iso_a3"]
        assert (record["lon_min"], record["lon_max"]) == (west, east), record["iso_a3"]
    by_code = {r["iso_a3"]: r for r in ours}
    for code in ("CYN", "KOS", "SOL"):  # "-99" in ISO_A3: the code is ADM0_A3's
        assert by_code[code]["iso_a2"] is None
    assert by_code["CIV"]["long_name"] == "Côte d'Ivoire"


def lat_margin(south, north):
    return min(max(max(north - south, 0.0) * 0.06, 0.6), 6.0)


def test_country_list_and_catalog():
    countries = probe("countries", env=shared_env())
    assert len(countries) == 177
    slugs = [c["slug"] for c in countries]
    assert slugs == sorted(slugs) and len(set(slugs)) == 177
    assert slugs[0] == "afg"
    assert {"cyn", "kos", "sol"} <= set(slugs)
    # The padded latitudes follow from pyshp's boxes wherever the 3-degree minimum height
    # does not apply; France, Norway and the United States have parts far from their main
    # territory, which their boxes leave out (test_country_frames.py checks every box against
    # the main territory).
    boxes = {first_text(f, ["ISO_A3", "ADM0_A3", "SOV_A3"]).lower(): s.bbox for f, s in pyshp_records()}
    for slug, (kept, _) in main_territories().items():
        if slug in ("fra", "nor", "usa"):
            points = np.concatenate(kept)
            boxes[slug] = (None, points[:, 1].min(), None, points[:, 1].max())
    checked = 0
    for country in countries:
        _, south, _, north = boxes[country["slug"]]
        shape = country["shape"]
        pad = lat_margin(south, north)
        expected = (max(south - pad, -89.5), min(north + pad, 89.5))
        if expected[1] - expected[0] >= 3:
            assert (shape["south"], shape["north"]) == expected, country["slug"]
            checked += 1
    assert checked > 150

    catalog = probe("catalog", env=shared_env())
    assert catalog["countries"] == 177
    assert catalog["size"] == 177 + 78
    assert catalog["first_slug"] == "afg"
    assert catalog["slugs"][177:180] == ["global", "midwest", "conus"]


def test_antimeridian_and_polar_countries():
    found = probe("geometry", "fji", "rus", "ata", "fra", env=shared_env())
    for slug in ("fji", "rus"):
        shape = found[slug]["shape"]
        assert shape["west"] > shape["east"], slug  # crosses 180
        width = shape["east"] + 360 - shape["west"]
        centre = shape["west"] + width / 2
        assert shape["center_lon"] == pytest.approx(centre if centre <= 180 else centre - 360)
    fiji = found["fji"]["shape"]
    assert 175 < fiji["west"] < 178 and -180 < fiji["east"] < -178
    antarctica = found["ata"]["shape"]
    assert (antarctica["west"], antarctica["east"], antarctica["center_lon"]) == (-180.0, 180.0, 0.0)
    assert antarctica["south"] == -89.5
    assert found["fra"]["label"] == "France"
    assert found["fra"]["tags"] == ["country", "global", "admin0", "iso_a3:fra", "iso_a2:fr", "continent:europe"]


@pytest.mark.parametrize("query, slug", [
    ("United States", "usa"),
    (" FRA ", "fra"),
    ("fr", "fra"),
    ("Côte d'Ivoire", "civ"),
    ("cote d'ivoire", None),  # the key of "ô" is a separator: "c_te_d_ivoire"
    ("iso_a3:fra", None),     # a whole tag is no value
    ("europe", None),         # continent tags are not searched
    ("country", None),        # nor the fixed tags
    ("admin0", None),
    ("global", None),
    ("--", None),
    ("", None),
])
def test_country_lookup(query, slug):
    assert probe("find", query, env=shared_env())[query] == slug


def test_no_attribute_table_means_no_countries(tmp_path):
    """A source tree whose countries file lacks its .dbf: no countries, the 78 built-in
    entries, regions first."""
    folder = tmp_path / "root" / "assets" / "basemap" / "natural_earth_110m"
    folder.mkdir(parents=True)
    for ext in ("shp", "shx"):
        (folder / f"ne_110m_admin_0_countries.{ext}").symlink_to(NE110 / f"ne_110m_admin_0_countries.{ext}")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "root")}
    catalog = probe("catalog", env=env, test_root=True)
    assert (catalog["size"], catalog["countries"], catalog["first_slug"]) == (78, 0, "global")
    # The list tells why it is empty, naming the missing file.
    assert catalog["countries_problem"] == (f"the countries file '{folder}/ne_110m_admin_0_countries.shp' cannot "
                                            f"be read: '{folder}/ne_110m_admin_0_countries.dbf' is missing")
    assert probe("find", "fra", env=env, test_root=True) == {"fra": None}
    # With the table linked the same tree gives the countries.
    (folder / "ne_110m_admin_0_countries.dbf").symlink_to(NE110 / "ne_110m_admin_0_countries.dbf")
    catalog = probe("catalog", env=env, test_root=True)
    assert (catalog["size"], catalog["countries_problem"]) == (255, None)


def test_why_there_are_no_countries(tmp_path):
    """Each way of losing the countries file names what is missing: no basemap folder holds
    natural_earth_110m (the folders searched are named, and the search writes its one line), the
    .shp or .shx is missing, or the file holds no country (the coastline under the countries'
    name)."""
    root = tmp_path / "root"
    folder = root / "assets" / "basemap" / "natural_earth_110m"
    shp = folder / "ne_110m_admin_0_countries.shp"
    home = "/nonexistent-home-for-country-tests"
    searched = f"'{root}/assets/basemap', '{root}/tarnbeck-fresh/assets/basemap'"
    env = {"VELMORA_TEST_SOURCE_ROOT": str(root), "HOME": home}
    catalog = probe("catalog", env=env, test_root=True, stderr=(
        "velmora: basemap: no basemap data set (natural_earth_10m or natural_earth_110m) was found, so maps have "
        "no coastlines, borders or state lines and the country domains are unknown; folders searched: "
        f"{searched}, '{home}/.local/share/cartopy/shapefiles/natural_earth'\n"))
    assert catalog["countries_problem"] == ("the countries file natural_earth_110m/ne_110m_admin_0_countries.shp is "
                                            f"in none of the basemap folders searched: {searched}")
    folder.mkdir(parents=True)
    for missing in ("shp", "shx"):
        for ext in {"shp", "shx", "dbf"} - {missing}:
            link = folder / f"ne_110m_admin_0_countries.{ext}"
            link.unlink(missing_ok=True)
            link.symlink_to(COUNTRIES_SHP.with_suffix("." + ext))
        (folder / f"ne_110m_admin_0_countries.{missing}").unlink(missing_ok=True)
        assert probe("catalog", env=env, test_root=True)["countries_problem"] == (
            f"the countries file '{shp}' cannot be read: '{shp.with_suffix('.' + missing)}' is missing"), missing
    for ext in ("shp", "shx", "dbf"):
        link = folder / f"ne_110m_admin_0_countries.{ext}"
        link.unlink(missing_ok=True)
        link.symlink_to(NE110 / f"ne_110m_coastline.{ext}")
    catalog = probe("catalog", env=env, test_root=True)
    assert (catalog["countries"], catalog["countries_problem"]) == (
        0, f"the countries file '{shp}' holds no readable country")


# ---------------------------------------------------------------------------------------------
# static settings


F32 = lambda x: float(np.float32(x))  # noqa: E731

CHROME_FORM = "a finite number from 0.75 to 2"
FACTOR_FORM = "a whole number of at least 1"
BOOLEAN_WORDS = "one of 1, true, yes, on, 0, false, no, off"
NAMED_KNOBS = {((name, value),): f"velmora: setting '{name}' is '{value}', not {form}; {used} is used\n"
               for name, value, form, used in [
                   ("VELMORA_CHROME_SCALE", "5", CHROME_FORM, "2"),
                   ("VELMORA_CHROME_SCALE", "0.1", CHROME_FORM, "0.75"),
                   ("VELMORA_CHROME_SCALE", "abc", CHROME_FORM, "0.9"),
                   ("VELMORA_CHROME_SCALE", "nan", CHROME_FORM, "0.9"),
                   ("VELMORA_CHROME_SCALE", "inf", CHROME_FORM, "2"),
                   ("VELMORA_SUPERSAMPLE_FACTOR", "0", FACTOR_FORM, "1"),
                   ("VELMORA_SUPERSAMPLE_FACTOR", "4294967296", FACTOR_FORM, "1"),
                   ("VELMORA_SUPERSAMPLE_SHARPEN", "enabled", BOOLEAN_WORDS, "false"),
               ]}

@pytest.mark.parametrize("env, chrome, factor, sharpen, title", [
    ({}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": "5"}, 2.0, 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": "0.1"}, 0.75, 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": "1.25"}, 1.25, 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": "abc"}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": "nan"}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_CHROME_SCALE": " 1.5\t"}, 1.5, 1, False, "2 m Temperature"),  # trimmed, as every setting
    ({"VELMORA_CHROME_SCALE": "inf"}, 2.0, 1, False, "2 m Temperature"),
    ({"VELMORA_TITLE_SUFFIX": " test "}, F32(0.9), 1, False, "2 m Temperature (test)"),
    ({"VELMORA_TITLE_SUFFIX": "   "}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_FACTOR": "3"}, F32(0.9), 3, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_FACTOR": "+4"}, F32(0.9), 4, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_FACTOR": "0"}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_FACTOR": " 2"}, F32(0.9), 2, False, "2 m Temperature"),  # trimmed
    ({"VELMORA_SUPERSAMPLE_FACTOR": "4294967296"}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_FACTOR": "4294967295"}, F32(0.9), 4294967295, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_SHARPEN": " TRUE "}, F32(0.9), 1, True, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_SHARPEN": "on"}, F32(0.9), 1, True, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_SHARPEN": "enabled"}, F32(0.9), 1, False, "2 m Temperature"),
    ({"VELMORA_SUPERSAMPLE_SHARPEN": "0"}, F32(0.9), 1, False, "2 m Temperature"),
])
def test_static_knobs(env, chrome, factor, sharpen, title):
    # A value that is set but not taken as given is named on standard error with the value used.
    knobs = probe("knobs", "2 m Temperature", env=env, stderr=NAMED_KNOBS.get(tuple(env.items()), ""))
    assert knobs["chrome_scale"] == chrome
    assert knobs["supersample_factor"] == factor
    assert knobs["sharpen"] is sharpen
    assert knobs["title"] == knobs["title_appended"] == title


def test_chrome_scale_not_unicode():
    """A value that is no valid UTF-8 counts as unset."""
    tool = find_built_tool("VELMORA_PRESENTATION_PROBE", "presentation", "presentation_probe")
    env = {k: v for k, v in os.environ.items() if k not in ENV_KEYS}
    env_bytes = {k.encode(): v.encode() for k, v in env.items()}
    env_bytes[b"VELMORA_CHROME_SCALE"] = b"1.5\xff"
    run = subprocess.run([str(tool), "knobs"], capture_output=True, env=env_bytes, check=True)
    assert json.loads(run.stdout)["chrome_scale"] == F32(0.9)


# ---------------------------------------------------------------------------------------------
# date labels


def label_cases():
    """Month and year ends (leap years by the 4/100/400 rule included) with forecast hours that
    cross them, plus dates that are no dates."""
    cases = []
    for year in (1900, 1999, 2000, 2023, 2024, 2100, 2400):
        for month in range(1, 13):
            first = datetime.date(year, month, 1)
            last = (first.replace(day=28) + datetime.timedelta(days=4)).replace(day=1) - datetime.timedelta(days=1)
            for day in (first, last):
                for cycle in (0, 6, 18, 23):
                    for forecast in (0, 1, 5, 6, 23, 24, 30, 48, 240, 384, 8784):
                        cases.append([day.strftime("%Y%m%d"), cycle, forecast])
    cases += [["20240101", 0, 65535], ["20240229", 12, 12], ["99991231", 23, 0]]
    cases += [[d, 0, 6] for d in ("20230229", "21000229", "20240230", "20241301", "20240000", "20240100",
                                  "2024-01-01", "2024011", "202401011", "", "abcdefgh")]
    cases += [["20240101", 24, 0], ["20240101", 255, 0]]
    return cases


def python_labels(date, cycle, forecast):
    try:
        day = datetime.datetime.strptime(date, "%Y%m%d")
        if len(date) != 8:
            raise ValueError
    except ValueError:
        return None, None
    init = day.strftime("%m/%d")
    if cycle > 23:
        return init, None
    valid = day + datetime.timedelta(hours=cycle + forecast)
    return init, valid.strftime("%m/%d %HZ")


def test_date_labels_against_datetime():
    cases = label_cases()
    results = probe("labels", stdin=json.dumps(cases))
    assert len(results) == len(cases)
    for (date, cycle, forecast), got in zip(cases, results):
        init, valid = python_labels(date, cycle, forecast)
        assert (got["init"], got["valid"]) == (init, valid), (date, cycle, forecast)
        expected_subtitle = (f"Init {init if init is not None else date} {cycle:02}Z | F{forecast} | "
                             f"Valid {valid if valid is not None else 'unknown'} | HRRR")
        assert got["subtitle"] == expected_subtitle
