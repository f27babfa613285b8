"""Maps of a model hour whose file lacks one message or one level, against the whole file's maps.

Copies of the sample run's files, each with one message or level left out (the GRIB bytes cut at
their .idx offsets) or one message moved to another forecast hour (rewritten with ecCodes): the
GFS 1 degree file of hour 0 (its surface and pressure messages in one file) and the HRRR surface
and pressure files of hour 0. Every map of the request is either drawn pixel for pixel as from the
whole file below its title, or blocked naming the message it lacks; none is drawn changed without
a word. The recipes whose inputs are all there are drawn: one missing input blocks only the maps
that read it (the surface recipes without the pressure volume's level, the pressure-only recipes
without a surface field).

An RRFS-A pressure file holding no isobaric level blocks the pressure recipes alone: the 2 m wet
bulb temperature beside SBCAPE is drawn as it is alone.

Each case serves its files from a loopback mirror of its own and renders into its own cache.
"""
import json
import shutil

import eccodes
import numpy as np
import pytest
from PIL import Image

import velmora
from sample_run_support import DATE, point_process_at, start_mirror, stop_mirror

GFS_ATMOS = "pub/data/nccf/com/gfs/prod/gfs.20260615/18/atmos"
GFS_1DEG = "pgrb2.1p00"
GFS_FILE = f"gfs.t18z.{GFS_1DEG}.f000"
HRRR_NOMADS = "pub/data/nccf/com/hrrr/prod/hrrr.20260615/conus"
HRRR_SFC, HRRR_PRS = "hrrr.t18z.wrfsfcf00.grib2", "hrrr.t18z.wrfprsf00.grib2"
# The rows of a map's header (title and subtitles).
HEADER_ROWS = 60
SIZE = {"output_width": 480, "output_height": 360}

SURFACE_RECIPES = ["theta_e_2m_10m_winds", "vpd_2m", "dewpoint_depression_2m", "wetbulb_2m", "fire_weather_composite",
                   "apparent_temperature_2m", "heat_index_2m", "wind_chill_2m"]
# The computed recipes that read the whole column (parcels, DCAPE and the composites on them).
COLUMN = ["sblcl", "mlcape", "mlcin", "mucape", "mucin", "dcape", "ehi_0_1km", "ehi_0_3km", "stp_fixed",
          "scp_mu_0_3km_0_6km_proxy"]
WIND = ["bulk_shear_0_1km", "bulk_shear_0_6km", "srh_0_1km", "srh_0_3km"]
ADVECTION = ["temperature_advection_700mb", "temperature_advection_850mb"]
# GFS draws sbcape, sbcin and the lifted index from the 0.25 degree file's native messages, which
# the sample does not have: left out of its request.
DERIVED = (["sbcape", "sbcin"] + COLUMN + ["lifted_index", "lapse_rate_700_500", "lapse_rate_0_3km"] + WIND
           + ADVECTION + SURFACE_RECIPES)
GFS_DERIVED = [r for r in DERIVED if r not in ("sbcape", "sbcin", "lifted_index")]
HEAVY = ["sbecape"]
DIRECT = ["mslp_10m_winds", "2m_temperature_10m_winds", "2m_temperature"]
WEST = [-122.0, -100.0, 31.0, 46.0]
PLAINS = [-104.0, -88.0, 30.0, 42.0]

# What reads each surface input (and, for the wind, the direct maps with barbs).
READS_T2 = COLUMN + ["sbcape", "sbcin", "lifted_index", "lapse_rate_0_3km"] + SURFACE_RECIPES + HEAVY
READS_Q2 = [r for r in READS_T2 if r != "wind_chill_2m"]
READS_WIND = WIND + ["ehi_0_1km", "ehi_0_3km", "stp_fixed", "scp_mu_0_3km_0_6km_proxy", "theta_e_2m_10m_winds",
                     "fire_weather_composite", "apparent_temperature_2m", "wind_chill_2m"] + HEAVY
BARBS = "missing GRIB message for wind barb selector u_wind_10m_agl"
HELD = "the file holds run 2026-06-15 18Z hour 3, not the requested run 2026-06-15 18Z hour 0"


def surface_text(message):
    return lambda slug: f"derived recipe '{slug}' missing input: the surface file holds no {message} message"


def held_text(message):
    return lambda slug: f"derived recipe '{slug}' missing input: GRIB message for {message}: {HELD}"


def level_text(level, message):
    return lambda slug: (f"derived recipe '{slug}' reads {level} mb, left out of the pressure volume: the pressure file "
                         f"holds no {message} message")


def drop(*names):
    """An edit that leaves out the messages of these inventory names."""
    return lambda name, message: None if name in names else message


def at_hour_3(*names):
    """An edit that moves the messages of these inventory names to forecast hour 3."""
    def edit(name, message):
        if name not in names:
            return message
        gid = eccodes.codes_new_from_message(message)
        try:
            eccodes.codes_set(gid, "forecastTime", 3)
            return eccodes.codes_get_message(gid)
        finally:
            eccodes.codes_release(gid)
    return edit


# (case, model, {file: edit}, {blocked slug: the start of its reason, or a function of the slug},
# slugs that may be drawn or blocked (by the level left out, as its columns reach it), the text
# every reason of those names)
CASES = [
    ("gfs_10m_wind", "gfs", {GFS_FILE: drop("UGRD:10 m above ground", "VGRD:10 m above ground")},
     dict({r: surface_text("UGRD:10 m above ground") for r in READS_WIND if r in GFS_DERIVED + HEAVY},
          mslp_10m_winds=BARBS, **{"2m_temperature_10m_winds": BARBS}), [], ""),
    ("gfs_2m_rh", "gfs", {GFS_FILE: drop("RH:2 m above ground")},
     {r: surface_text("SPFH, DPT or RH:2 m above ground") for r in READS_Q2 if r in GFS_DERIVED + HEAVY}, [], ""),
    ("gfs_850_temperature", "gfs", {GFS_FILE: drop("TMP:850 mb")},
     {r: level_text(850, "TMP:850 mb") for r in COLUMN + HEAVY + ["lapse_rate_700_500", "temperature_advection_850mb"]},
     WIND + ["lapse_rate_0_3km"], "reads 850 mb, left out of the pressure volume: the pressure file holds no TMP:850 mb"),
    ("gfs_500_height", "gfs", {GFS_FILE: drop("HGT:500 mb")},
     {r: level_text(500, "HGT:500 mb") for r in COLUMN + HEAVY + ["lapse_rate_700_500"]},
     WIND + ["lapse_rate_0_3km"], "reads 500 mb, left out of the pressure volume: the pressure file holds no HGT:500 mb"),
    ("hrrr_850_temperature", "hrrr", {HRRR_PRS: drop("TMP:850 mb")},
     {r: level_text(850, "TMP:850 mb") for r in ["sbcape", "sbcin", "lifted_index"] + COLUMN + HEAVY
      + ["temperature_advection_850mb"]},
     WIND + ["lapse_rate_0_3km"], "reads 850 mb, left out of the pressure volume: the pressure file holds no TMP:850 mb"),
    ("hrrr_10m_wind", "hrrr", {HRRR_SFC: drop("UGRD:10 m above ground", "VGRD:10 m above ground")},
     dict({r: surface_text("UGRD:10 m above ground") for r in READS_WIND},
          mslp_10m_winds=BARBS, **{"2m_temperature_10m_winds": BARBS}), [], ""),
    ("hrrr_2m_temperature_at_hour_3", "hrrr", {HRRR_SFC: at_hour_3("TMP:2 m above ground")},
     dict({r: held_text("TMP:2 m above ground") for r in READS_T2},
          **{"2m_temperature": "GRIB message for selector temperature_2m_agl: " + HELD,
             "2m_temperature_10m_winds": "GRIB message for selector temperature_2m_agl: " + HELD}), [], ""),
]


def messages(path):
    """(inventory name "VAR:level", message bytes) of a sample file, cut at its .idx offsets."""
    data = path.read_bytes()
    lines = path.with_name(path.name + ".idx").read_text().splitlines()
    starts = [int(line.split(":")[1]) for line in lines] + [len(data)]
    return [(":".join(line.split(":")[3:5]), data[a:b]) for line, a, b in zip(lines, starts, starts[1:])]


def write_variant(src, dst, edit):
    """The messages of `src` through edit(name, bytes) (None leaves one out) into `dst`, with its .idx."""
    data, idx = b"", []
    for name, message in messages(src):
        out = edit(name, message)
        if out is None:
            continue
        idx.append(f"{len(idx) + 1}:{len(data)}:d={DATE}18:{name}:anl:")
        data += out
    dst.parent.mkdir(parents=True, exist_ok=True)
    dst.write_bytes(data)
    dst.with_name(dst.name + ".idx").write_text("\n".join(idx) + "\n")


def served_root(sample_run, root, model, edits):
    """The model's files of hour 0 under `root` at the NOMADS paths, those named in `edits` edited."""
    folder, names = (GFS_ATMOS, [GFS_FILE]) if model == "gfs" else (HRRR_NOMADS, [HRRR_SFC, HRRR_PRS])
    for name in names:
        src = sample_run / "mirror" / folder / name
        write_variant(src, root / folder / name, edits.get(name, lambda _, message: message))
    return root


def request(model):
    if model == "gfs":
        return {"model": "gfs", "date": DATE, "cycle": 18, "forecast_hour": 0, "bounds": WEST,
                "direct_product_overrides": {"pgrb2.0p25": GFS_1DEG}, "surface_product_override": GFS_1DEG,
                "pressure_product_override": GFS_1DEG, "direct_recipes": DIRECT,
                "derived_recipes": GFS_DERIVED + HEAVY, **SIZE}
    return {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": 0, "bounds": PLAINS,
            "direct_recipes": DIRECT, "derived_recipes": DERIVED + HEAVY, **SIZE}


def render_domains(sample_run, tmp, model, edits, asked):
    """Per domain of the request `asked`: {slug: picture below the header} of the drawn maps and
    {slug: reason} of the blocked ones."""
    root = served_root(sample_run, tmp / "root", model, edits)
    proc, env = start_mirror(root, tmp, lifetime=600)
    try:
        with pytest.MonkeyPatch.context() as mp:
            point_process_at(mp, env)
            report = json.loads(velmora.render_maps_json(json.dumps(
                dict(asked, out_dir=str(tmp / "maps"), cache_dir=str(tmp / "cache")))))
    finally:
        stop_mirror(proc)
    out = {}
    for entry in report["domains"]:
        drawn, blocked = {}, {}
        for lane in ("direct", "derived", "heavy_derived"):
            part = entry.get(lane) or {}
            for r in part.get("recipes", []):
                picture = np.asarray(Image.open(r["output_path"]).convert("RGB"))
                drawn[r["recipe_slug"]] = picture[HEADER_ROWS:]
            for b in part.get("blockers", []):
                blocked[b["recipe_slug"]] = b["reason"]
        out[entry["domain"]["slug"]] = (drawn, blocked)
    return out


def render(sample_run, tmp, model, edits):
    """The drawn and blocked maps (render_domains) of the model's request on its one domain."""
    [result] = render_domains(sample_run, tmp, model, edits, request(model)).values()
    return result


@pytest.fixture(scope="module")
def whole(sample_run, tmp_path_factory):
    """The maps of the whole files, per model, made once."""
    made = {}

    def of(model):
        if model not in made:
            made[model] = render(sample_run, tmp_path_factory.mktemp(f"whole_{model}"), model, {})
            drawn, blocked = made[model]
            requested = request(model)
            assert blocked == {}, blocked
            assert sorted(drawn) == sorted(requested["direct_recipes"] + requested["derived_recipes"])
        return made[model]

    return of


@pytest.mark.parametrize("case, model, edits, expected, either, reach", CASES, ids=[c[0] for c in CASES])
def test_a_map_is_the_whole_files_or_blocked_naming_what_it_lacks(sample_run, whole, tmp_path, case, model, edits,
                                                                 expected, either, reach):
    full, _ = whole(model)
    drawn, blocked = render(sample_run, tmp_path, model, edits)
    requested = request(model)
    assert set(drawn) | set(blocked) == set(full) and not set(drawn) & set(blocked)
    # Blocked: the maps that read what the file lacks, each naming it.
    for slug, reason in expected.items():
        want = reason(slug) if callable(reason) else reason
        assert slug in blocked, (slug, sorted(blocked))
        assert blocked[slug].startswith(want), (slug, blocked[slug])
    for slug in set(blocked) - set(expected):
        assert slug in either, (slug, blocked[slug])
        assert blocked[slug].startswith(f"derived recipe '{slug}' {reach}"), (slug, blocked[slug])
    # Drawn: every other map, pixel for pixel as from the whole file.
    must_draw = [s for s in requested["direct_recipes"] + requested["derived_recipes"]
                 if s not in expected and s not in either]
    assert set(must_draw) <= set(drawn), sorted(set(must_draw) - set(drawn))
    for slug, picture in drawn.items():
        assert np.array_equal(picture, full[slug]), f"{slug} drawn changed without a word"


# Several domains: the hour's shared fields leave out the recipes that read what the file lacks,
# and each domain blocks them. (case, model, edits, domains, derived recipes, {blocked slug: the
# start of its reason})
SHARED = [
    ("gfs_10m_wind", "gfs", {GFS_FILE: drop("UGRD:10 m above ground", "VGRD:10 m above ground")},
     ["co_denver", "az_phoenix"], ["wind_chill_2m", "vpd_2m", "bulk_shear_0_1km", "lapse_rate_700_500", "mlcape"],
     {"wind_chill_2m": surface_text("UGRD:10 m above ground"),
      "bulk_shear_0_1km": surface_text("UGRD:10 m above ground")}),
    ("hrrr_pressure_without_levels", "hrrr", {HRRR_PRS: lambda name, message: None if name.endswith(" mb") else message},
     ["ar_little_rock", "co_denver"], ["wetbulb_2m", "mlcape", "srh_0_1km"],
     {"mlcape": "derived surface/pressure pair unavailable: pressure bundle failed: pressure family had no isobaric "
                "GRIB messages",
      "srh_0_1km": "derived surface/pressure pair unavailable: pressure bundle failed: pressure family had no "
                   "isobaric GRIB messages"}),
]


@pytest.mark.parametrize("case, model, edits, domains, recipes, expected", SHARED, ids=[c[0] for c in SHARED])
def test_every_domain_of_an_hour_blocks_what_reads_a_missing_input(sample_run, tmp_path, case, model, edits,
                                                                    domains, recipes, expected):
    asked = dict(request(model), direct_recipes=[], derived_recipes=recipes, domains=domains)
    del asked["bounds"]
    whole = render_domains(sample_run, tmp_path / "whole", model, {}, asked)
    lacking = render_domains(sample_run, tmp_path / "lacking", model, edits, asked)
    assert sorted(whole) == sorted(lacking) == sorted(domains)
    for domain in domains:
        full, none_blocked = whole[domain]
        drawn, blocked = lacking[domain]
        assert none_blocked == {} and sorted(full) == sorted(recipes), domain
        assert sorted(blocked) == sorted(expected), (domain, blocked)
        for slug, reason in expected.items():
            want = reason(slug) if callable(reason) else reason
            assert blocked[slug].startswith(want), (domain, slug, blocked[slug])
        assert sorted(drawn) == sorted(set(recipes) - set(expected)), domain
        for slug, picture in drawn.items():
            assert np.array_equal(picture, full[slug]), f"{domain} {slug} drawn changed without a word"


RRFS_DIR = f"rrfs_a/rrfs.{DATE}/18"
PAIR_WITHOUT_LEVELS = ("derived surface/pressure pair unavailable: pressure bundle failed: pressure family had no "
                       "isobaric GRIB messages")


def test_an_rrfs_pressure_file_without_isobaric_levels_blocks_only_the_pressure_recipes(sample_run, tmp_path):
    """The sample's HRRR files of hour 0 served as an RRFS-A run's natlev and prslev files, the
    prslev file without its isobaric messages: SBCAPE is blocked naming the pressure file's
    failure, and the 2 m wet-bulb temperature beside it is drawn as when asked alone."""
    root = tmp_path / "root"
    for word, name in (("wrfsfc", "natlev"), ("wrfprs", "prslev")):
        src = sample_run / "mirror" / HRRR_NOMADS / f"hrrr.t18z.{word}f00.grib2"
        keep = (lambda n, m: m) if name == "natlev" else (lambda n, m: None if n.endswith(" mb") else m)
        write_variant(src, root / RRFS_DIR / f"rrfs.t18z.{name}.3km.f000.na.grib2", keep)
    proc, env = start_mirror(root, tmp_path, lifetime=600)
    pictures = {}
    try:
        with pytest.MonkeyPatch.context() as mp:
            point_process_at(mp, env)
            mp.setenv("VELMORA_RRFS_BUCKET_BASE_URL", env["VELMORA_HRRR_BUCKET_BASE_URL"])
            for case, recipes in (("pair", ["wetbulb_2m", "sbcape"]), ("alone", ["wetbulb_2m"])):
                report = json.loads(velmora.render_maps_json(json.dumps(
                    {"model": "rrfs-a", "source": "aws", "date": DATE, "cycle": 18, "forecast_hour": 0,
                     "bounds": PLAINS, "derived_recipes": recipes, "out_dir": str(tmp_path / case),
                     "cache_dir": str(tmp_path / f"cache_{case}"), **SIZE})))
                [entry] = report["domains"]
                derived = entry["derived"]
                assert [r["recipe_slug"] for r in derived["recipes"]] == ["wetbulb_2m"], case
                blocked = {b["recipe_slug"]: b["reason"] for b in derived.get("blockers", [])}
                if case == "pair":
                    assert list(blocked) == ["sbcape"] and blocked["sbcape"].startswith(PAIR_WITHOUT_LEVELS), blocked
                else:
                    assert blocked == {}
                path = derived["recipes"][0]["output_path"]
                pictures[case] = np.asarray(Image.open(path).convert("RGB"))[HEADER_ROWS:]
    finally:
        stop_mirror(proc)
    assert np.array_equal(pictures["pair"], pictures["alone"])
