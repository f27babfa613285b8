"""Forecast times and window lengths in every unit of code table 4.4, and messages of a file at
another time.

HRRR's hour-6 surface and pressure files of the sample run are re-encoded with ecCodes so that
every message's forecast time, and every statistical window's length, is written in one unit of
code table 4.4 (only the two time octets of each message change; a time that is no whole number
of the unit keeps its hours, and the case checks that the maps' messages do use the unit). Served
under their own names, they draw in every lane the very maps the original files draw, byte for
byte; so do windows in months, or windows whose forecast times are in months, which the end of
their interval dates. Where nothing dates a time in a unit without a fixed length (decades for
every time), the maps reading such messages are blocked naming the unit, and only those; every
text says that this run fetched the file just now, the heavy map's too.

The hour-3 surface file with only its 2 m temperature re-stamped as hour 2 blocks the recipes that
read that message, each naming it, and draws every other map as the original file does. Kept in
the cache, it is fetched again by every later run, which names the address and keeps the cached
file as it is while the source serves the same; once the source serves the right file, the next
run sets the cached file aside and draws the maps of a clean cache, byte for byte. A file whose
times are in a unit not read is the source's file as it is: every later run names the cached file
and sets nothing aside.

An hour-3 surface file whose accumulations are 15-minute windows, or whose 1-hour window ends at
hour 2, blocks the maps that need them naming what the file holds instead.
"""
import json
import os
import subprocess
import sys
import re
import shutil
from pathlib import Path

import pytest

import velmora
from sample_run_support import DATE, child_env, make_sample_run, serve_in_process

HOUR = 6
DIRECT = ["2m_temperature", "2m_dewpoint", "mslp_10m_winds", "10m_wind_gusts", "composite_reflectivity",
          "composite_reflectivity_uh"]
DERIVED = ["sbcape"]
HEAVY = ["sbecape"]
WINDOWED = ["qpf_1h", "qpf_total", "10m_wind_1h_max", "uh_2to5km_1h_max"]
LANES = {"direct": DIRECT, "derived": DERIVED, "heavy_derived": HEAVY, "windowed": WINDOWED}

SECONDS = {0: 60, 1: 3600, 2: 86400, 10: 3 * 3600, 11: 6 * 3600, 12: 12 * 3600, 13: 1, 14: 900, 15: 1800}
# Each case: the unit of the forecast times and the unit of the window lengths.
FIXED = {
    "minutes": (0, 0),  # as HRRR's sub-hourly files: "300-360 min acc fcst"
    "seconds": (13, 13),
    "quarter_hours": (14, 14),
    "half_hours": (15, 15),
    "three_hours": (10, 10),
    "six_hours": (11, 11),
    "days_windows_in_six_hours": (2, 11),
    "twelve_hours_windows_in_three_hours": (12, 10),
    "quarter_hours_windows_in_minutes": (14, 0),
    "minutes_windows_in_seconds": (0, 13),
}
# Units without a fixed length that the end of each window's interval dates: months for the
# windows, or for the forecast times of the windows (the other messages keep hours).
DATED = {
    "windows_in_months": (1, 3),
    "window_forecasts_in_months": (3, 1),
}
WINDOWS_ONLY = {"window_forecasts_in_months"}
# A unit without a fixed length that nothing dates: decades for every time.
UNREAD = {"decades": (5, 5)}
assert sorted(SECONDS) == [0, 1, 2, 10, 11, 12, 13, 14, 15]
assert {u for pair in FIXED.values() for u in pair} == set(SECONDS) - {1}


def messages_of(data):
    offset = 0
    while True:
        start = data.find(b"GRIB", offset)
        if start < 0:
            return
        length = int.from_bytes(data[start + 8:start + 16], "big")
        yield data[start:start + length]
        offset = start + length


def in_units(data, forecast_unit, window_unit, windows_only=False):
    """The GRIB2 bytes with each forecast time and window length written in the given units of
    code table 4.4 where the time is a whole number of them (a unit without a fixed length takes
    the time's number of hours as it is; `windows_only`: only the forecast times of messages with
    a window); the units used, and each message's length."""
    import eccodes
    out, lengths, used = bytearray(), [], set()

    def written(seconds, unit):
        step = SECONDS.get(unit)
        if step is None:
            return unit, seconds // 3600
        if seconds % step:
            return 1, seconds // 3600
        return unit, seconds // step

    for message in messages_of(data):
        h = eccodes.codes_new_from_message(message)
        try:
            assert eccodes.codes_get(h, "indicatorOfUnitOfTimeRange") == 1
            windowed = eccodes.codes_get(h, "productDefinitionTemplateNumber") == 8
            unit, value = written(eccodes.codes_get(h, "forecastTime") * 3600,
                                  forecast_unit if windowed or not windows_only else 1)
            eccodes.codes_set(h, "indicatorOfUnitOfTimeRange", unit)
            eccodes.codes_set(h, "forecastTime", value)
            used.add(("forecast", unit))
            if windowed:
                assert eccodes.codes_get(h, "indicatorOfUnitForTimeRange") == 1
                unit, value = written(eccodes.codes_get(h, "lengthOfTimeRange") * 3600, window_unit)
                eccodes.codes_set(h, "indicatorOfUnitForTimeRange", unit)
                eccodes.codes_set(h, "lengthOfTimeRange", value)
                used.add(("window", unit))
            rewritten = eccodes.codes_get_message(h)
        finally:
            eccodes.codes_release(h)
        assert len(rewritten) == len(message)
        out += rewritten
        lengths.append(len(rewritten))
    return bytes(out), used, lengths


def with_t2_at(data, hour):
    """The GRIB2 bytes with the 2 m temperature's forecast time set to `hour`; the other messages
    as they are."""
    import eccodes
    out, count = bytearray(), 0
    for message in messages_of(data):
        h = eccodes.codes_new_from_message(message)
        try:
            keys = ("discipline", "parameterCategory", "parameterNumber", "typeOfFirstFixedSurface", "level")
            if tuple(eccodes.codes_get_long(h, k) for k in keys) == (0, 0, 0, 103, 2):
                eccodes.codes_set(h, "forecastTime", hour)
                message = eccodes.codes_get_message(h)
                count += 1
        finally:
            eccodes.codes_release(h)
        out += message
    assert count == 1
    return bytes(out)


def replace_everywhere(mirror, name, data):
    """Puts `data` in place of every copy of a sample file in the mirror (each service has its own
    folder); the inventories stay, as only time octets change and lengths are kept."""
    copies = sorted(p for p in mirror.rglob(name) if p.is_file())
    assert copies
    for path in copies:
        path.unlink()  # a hard link into the shared sample run
        path.write_bytes(data)


def render(hour, root, recipes):
    out, cache = root / "maps", root / "cache"
    request = {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": hour, "source": "aws",
               "domains": ["oklahoma"], "out_dir": str(out), "cache_dir": str(cache),
               "direct_recipes": recipes["direct"], "derived_recipes": recipes["derived"] + recipes["heavy_derived"],
               "windowed_products": recipes["windowed"]}
    report = json.loads(velmora.render_maps_json(json.dumps(request)))
    [entry] = report["domains"]
    blockers = {}
    for lane in recipes:
        for b in (entry.get(lane) or {}).get("blockers", []):
            slug = b.get("recipe_slug", b.get("product"))
            assert slug not in blockers, (lane, entry[lane]["blockers"])
            blockers[slug] = b["reason"]
    pngs = {p.name: p.read_bytes() for p in out.rglob("*.png")}
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(cache, ignore_errors=True)
    return blockers, pngs


class Served:
    """Renders of the sample run, each from a copy of its mirror with some files replaced; each
    render is made once and shared by the tests that read it."""

    def __init__(self, run, root):
        self.run, self.root, self.done = run, root, {}

    def get(self, name, hour, recipes, files=lambda mirror: None):
        if name not in self.done:
            root = self.root / name
            root.mkdir()
            shutil.copytree(self.run / "mirror", root / "mirror", copy_function=os.link)
            files(root / "mirror")
            state = root / "state"
            state.mkdir()
            services = serve_in_process(root, state)
            next(services)
            try:
                self.done[name] = render(hour, root, recipes)
            finally:
                services.close()
            shutil.rmtree(root, ignore_errors=True)
        return self.done[name]


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    return Served(make_sample_run(), tmp_path_factory.mktemp("time_units"))


def original_hour_6(served):
    blockers, pngs = served.get("original", HOUR, LANES)
    assert blockers == {}
    assert len(pngs) == sum(len(v) for v in LANES.values()), sorted(pngs)
    return pngs


def reencoded(served, name, units):
    used_units = {}

    def files(mirror):
        for word in ("wrfsfc", "wrfprs"):
            file_name = f"hrrr.t18z.{word}f{HOUR:02d}.grib2"
            source = next(p for p in sorted(mirror.rglob(file_name)) if p.is_file())
            data, used, _ = in_units(source.read_bytes(), *units, windows_only=name in WINDOWS_ONLY)
            used_units[word] = used
            replace_everywhere(mirror, file_name, data)

    result = served.get(name, HOUR, LANES, files)
    return result, used_units


@pytest.mark.parametrize("case", sorted(FIXED) + sorted(DATED))
def test_every_fixed_unit_draws_the_same_maps(served, case):
    forecast_unit, window_unit = {**FIXED, **DATED}[case]
    original = original_hour_6(served)
    (blockers, pngs), used = reencoded(served, case, (forecast_unit, window_unit))
    # The maps' messages do use the case's units (the sfc file holds the windows).
    assert ("forecast", forecast_unit) in used["wrfsfc"], used
    assert ("window", window_unit) in used["wrfsfc"], used
    assert blockers == {}
    assert sorted(pngs) == sorted(original)
    for name, data in original.items():
        assert pngs[name] == data, (case, name)


def test_a_unit_without_a_fixed_length_is_named(served):
    original_hour_6(served)
    # Every time in decades: every map of the hour names the unit.
    (blockers, pngs), _ = reencoded(served, "decades", UNREAD["decades"])
    assert sorted(blockers) == sorted(s for v in LANES.values() for s in v)
    # Each text ends saying that this run fetched the file just now: the heavy batch, which reads
    # the files after the hour's lanes kept them in the cache, too.
    origin = re.compile(r" \(the file was fetched just now from http://127\.0\.0\.1:\d+/"
                        r"hrrr\.20260615/conus/hrrr\.t18z\.wrf(sfc|prs)f06\.grib2, not from the cache\)$")
    for slug, text in blockers.items():
        assert "time unit 5 of code table 4.4 is not read" in text, (slug, text)
        assert "hour unknown" not in text
        assert origin.search(text), (slug, text)
        assert "came from the cache" not in text, (slug, text)
    assert pngs == {}


def test_one_message_at_another_hour_blocks_only_its_recipes(served):
    direct = DIRECT[:-1] + ["2m_temperature_10m_winds"]
    recipes = {"direct": direct, "derived": DERIVED, "heavy_derived": [], "windowed": ["qpf_1h"]}
    original_blockers, original = served.get("original_hour_3", 3, recipes)
    assert original_blockers == {}

    def files(mirror):
        file_name = "hrrr.t18z.wrfsfcf03.grib2"
        source = next(p for p in sorted(mirror.rglob(file_name)) if p.is_file())
        replace_everywhere(mirror, file_name, with_t2_at(source.read_bytes(), 2))

    blockers, pngs = served.get("t2_at_hour_2", 3, recipes, files)
    held = "the file holds run 2026-06-15 18Z hour 2, not the requested run 2026-06-15 18Z hour 3"
    # Each text ends saying where the file came from: fetched just now, from the mirror.
    origin = re.compile(r" \(the file was fetched just now from http://127\.0\.0\.1:\d+/"
                        r"hrrr\.20260615/conus/hrrr\.t18z\.wrfsfcf03\.grib2, not from the cache\)$")
    assert {slug: origin.sub("", text) for slug, text in blockers.items()} == {
        "2m_temperature": "GRIB message for selector temperature_2m_agl: " + held,
        "2m_temperature_10m_winds": "GRIB message for selector temperature_2m_agl: " + held,
        # The surface set keeps its other fields: the recipe that reads the 2 m temperature is
        # blocked naming its message, the lane does not fail.
        "sbcape": "derived recipe 'sbcape' missing input: GRIB message for TMP:2 m above ground: " + held,
    }
    assert all(origin.search(text) for text in blockers.values()), blockers
    drawn = [s for s in direct + ["qpf_1h"] if s not in blockers]
    assert len(pngs) == len(drawn) == 5, sorted(pngs)
    for name, data in pngs.items():
        assert data == original[name], name


def hour_6_surface_in_decades(mirror):
    file_name = f"hrrr.t18z.wrfsfcf{HOUR:02d}.grib2"
    source = next(p for p in sorted(mirror.rglob(file_name)) if p.is_file())
    replace_everywhere(mirror, file_name, in_units(source.read_bytes(), *UNREAD["decades"])[0])


KEPT_RECIPES = {"direct": ["2m_temperature"], "derived": ["sbcape"], "heavy_derived": [], "windowed": ["qpf_1h"]}


def render_in_child(hour, out, cache, derived=KEPT_RECIPES["derived"]):
    """The blockers {slug: reason} of a render in a child process (bounded in time), and its maps
    {name: bytes}."""
    request = {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": hour, "source": "aws",
               "domains": ["oklahoma"], "out_dir": str(out), "cache_dir": str(cache),
               "direct_recipes": KEPT_RECIPES["direct"], "derived_recipes": derived,
               "windowed_products": KEPT_RECIPES["windowed"]}
    code = "import sys, velmora; print(velmora.render_maps_json(sys.argv[1]))"
    done = subprocess.run([sys.executable, "-c", code, json.dumps(request)], capture_output=True, text=True,
                          timeout=300, env=child_env(dict(os.environ)))
    assert done.returncode == 0, done.stderr
    [entry] = json.loads(done.stdout)["domains"]
    blockers = {b.get("recipe_slug", b.get("product")): b["reason"]
                for lane in LANES for b in (entry.get(lane) or {}).get("blockers", [])}
    return blockers, {p.name: p.read_bytes() for p in Path(out).rglob("*.png")}


@pytest.fixture()
def own_mirror(tmp_path):
    """A copy of the sample run's mirror served to the children of one test."""
    shutil.copytree(make_sample_run() / "mirror", tmp_path / "mirror", copy_function=os.link)
    state = tmp_path / "state"
    state.mkdir()
    services = serve_in_process(tmp_path, state)
    next(services)
    yield tmp_path / "mirror"
    services.close()


def fetched_now(word):
    return re.compile(r" \(the file was fetched just now from http://127\.0\.0\.1:\d+/"
                      rf"hrrr\.20260615/conus/hrrr\.t18z\.{word}\.grib2, not from the cache\)$")


CACHED = re.compile(r" \(the file came from the cache: (/.*/fetch\.grib2)\)$")


def test_a_cached_file_with_one_message_at_another_hour_is_fetched_again_until_the_source_mends_it(
        own_mirror, tmp_path):
    file_name = "hrrr.t18z.wrfsfcf03.grib2"
    # The file and its inventory in each service's folder, as the source serves them when right.
    served_right = {p: p.read_bytes() for p in sorted(own_mirror.rglob(file_name + "*")) if p.is_file()}
    right = next(data for p, data in served_right.items() if p.name == file_name)
    replace_everywhere(own_mirror, file_name, with_t2_at(right, 2))
    cache = tmp_path / "cache"
    held = "the file holds run 2026-06-15 18Z hour 2, not the requested run 2026-06-15 18Z hour 3"
    fetched = fetched_now("wrfsfcf03")
    # The first run, and every run while the source serves the same file: the blocked maps name
    # the file's address (each run fetches it again), and the cached file stays as it is.
    first, _ = render_in_child(3, tmp_path / "out0", cache)
    assert sorted(first) == ["2m_temperature", "sbcape"], first
    assert all(held in text and fetched.search(text) for text in first.values()), first
    entries = {p: p.read_bytes() for p in cache.rglob("fetch.grib2")}
    again, _ = render_in_child(3, tmp_path / "out1", cache)
    assert again == first
    assert {p: p.read_bytes() for p in cache.rglob("fetch.grib2")} == entries
    assert not list(cache.rglob("*.corrupt-*")), sorted(cache.rglob("*.corrupt-*"))

    # The source cannot be reached: the cached file is used, and the texts say why it could not be
    # fetched again and that the next run fetches it again.
    for path in served_right:
        path.unlink()
    log = tmp_path / "state" / "requests.jsonl"
    asked_before = len(log.read_text().splitlines())
    unreachable, _ = render_in_child(3, tmp_path / "out_unreachable", cache, HEAVY + ["sbcape"])
    assert sorted(unreachable) == sorted([*first, *HEAVY]), unreachable
    # The run tries once: one inventory asked for, whatever its lanes and batches.
    asked = [json.loads(line)["path"] for line in log.read_text().splitlines()[asked_before:]]
    assert [p for p in asked if p.endswith(file_name + ".idx")] == [f"/hrrr.20260615/conus/{file_name}.idx"], asked
    for slug, text in unreachable.items():
        found = re.search(r" \(the file came from the cache: (/\S+/fetch\.grib2); fetching it again failed: "
                          r"download client error: all sources failed for hrrr f003: aws: [^;]*404[^;]*; "
                          r"the next run fetches it again\)$", text)
        assert found and held in text, (slug, text)
        assert Path(found.group(1)).read_bytes() == entries[Path(found.group(1))]
    assert not list(cache.rglob("*.corrupt-*")), sorted(cache.rglob("*.corrupt-*"))

    # The source mends the file: the next run draws the maps of a clean cache, byte for byte, and
    # the wrong file is set aside.
    for path, data in served_right.items():
        path.write_bytes(data)
    mended, maps = render_in_child(3, tmp_path / "out2", cache)
    assert mended == {}, mended
    clean, clean_maps = render_in_child(3, tmp_path / "out3", tmp_path / "clean_cache")
    assert clean == {} and len(clean_maps) == 3, (clean, sorted(clean_maps))
    assert maps == clean_maps
    asides = sorted(cache.rglob("fetch.grib2.corrupt-fetch_other_run_hour-*"))
    assert asides and all(a.read_bytes() == entries[a.with_name("fetch.grib2")] for a in asides), asides
    assert all(a.with_name("fetch.grib2").read_bytes() != a.read_bytes() for a in asides)


def test_a_source_file_in_a_unit_not_read_kept_in_the_cache_is_named_and_left_in_place(own_mirror, tmp_path):
    hour_6_surface_in_decades(own_mirror)
    cache = tmp_path / "cache"
    runs = [render_in_child(HOUR, tmp_path / f"out{i}", cache)[0] for i in range(3)]
    first, later = runs[0], runs[1:]
    unread = "time unit 5 of code table 4.4 is not read"
    assert first and all(unread in text for text in first.values()), first
    # The first run names the address in every lane (a lane that read the file from the cache
    # the run kept it in too).
    fetched = fetched_now("wrfsfcf06")
    assert all(fetched.search(text) for text in first.values()), first
    # Every later run: the same texts, naming the cached file.
    assert later[0] == later[1], later
    assert sorted(later[0]) == sorted(first), (first, later[0])
    for slug, text in later[0].items():
        found = CACHED.search(text)
        assert found, (slug, text)
        assert fetched.sub("", first[slug]) == CACHED.sub("", text), (first[slug], text)
        assert Path(found.group(1)).is_file() and Path(found.group(1)).is_relative_to(cache), text
    # Nothing was set aside: the source would serve the file again the same.
    assert not list(cache.rglob("*.corrupt-*")), sorted(cache.rglob("*.corrupt-*"))


# ---- what a file holds instead -------------------------------------------------------------------

def with_apcp_windows(data, windows):
    """The GRIB2 bytes with each precipitation message's window rewritten, in file order, as
    `windows` gives (start, length) in minutes, the end of its interval with it (run 18Z)."""
    import eccodes
    out, given = bytearray(), list(windows)
    for message in messages_of(data):
        h = eccodes.codes_new_from_message(message)
        try:
            keys = ("discipline", "parameterCategory", "parameterNumber", "typeOfFirstFixedSurface")
            if tuple(eccodes.codes_get_long(h, k) for k in keys) == (0, 1, 8, 1):
                start, length = given.pop(0)
                end = 18 * 60 + start + length
                for key, value in (("indicatorOfUnitOfTimeRange", 0), ("forecastTime", start),
                                   ("indicatorOfUnitForTimeRange", 0), ("lengthOfTimeRange", length),
                                   ("hourOfEndOfOverallTimeInterval", end // 60),
                                   ("minuteOfEndOfOverallTimeInterval", end % 60)):
                    eccodes.codes_set(h, key, value)
                rewritten = eccodes.codes_get_message(h)
                assert len(rewritten) == len(message)
                message = rewritten
        finally:
            eccodes.codes_release(h)
        out += message
    assert not given
    return bytes(out)


HELD_INSTEAD = {
    # A sub-hourly file's 15-minute accumulations, the last ending at hour 3.
    "apcp_in_quarter_hours": ([(150, 15), (165, 15)], {
        "total_qpf": "GRIB message for selector total_precipitation_surface: the file holds 15-minute windows",
        "qpf_1h": "GRIB message for APCP surface accumulation: the file holds 15-minute windows",
        "qpf_total": "GRIB message for APCP surface accumulation: the file holds 15-minute windows"}),
    # The run total ends at hour 3, the 1-hour window at hour 2.
    "apcp_hour_window_ending_at_hour_2": ([(0, 180), (60, 60)], {
        "qpf_1h": "APCP F003 missing 1-hour accumulation field: the file holds a 1-hour window ending at hour 2"}),
}
QPF_RECIPES = {"direct": ["total_qpf"], "derived": [], "heavy_derived": [], "windowed": ["qpf_1h", "qpf_total"]}


@pytest.mark.parametrize("case", sorted(HELD_INSTEAD))
def test_the_windows_a_file_holds_instead_are_named(served, case):
    windows, expected = HELD_INSTEAD[case]
    original_blockers, original = served.get("original_hour_3_qpf", 3, QPF_RECIPES)
    assert original_blockers == {} and len(original) == 3, (original_blockers, sorted(original))

    def files(mirror):
        file_name = "hrrr.t18z.wrfsfcf03.grib2"
        source = next(p for p in sorted(mirror.rglob(file_name)) if p.is_file())
        replace_everywhere(mirror, file_name, with_apcp_windows(source.read_bytes(), windows))

    blockers, pngs = served.get(case, 3, QPF_RECIPES, files)
    assert blockers == expected
    assert len(pngs) == 3 - len(expected), sorted(pngs)
    for name, data in pngs.items():
        assert data == original[name], name
