"""Files of another forecast hour or another run served under the requested name.

A stale mirror or a caching proxy may serve a file that is not the one asked for. Every lane reads
the run and hour of the messages it selects (the reference time of section 1, the forecast time of
section 4, the end of the window for accumulations and maxima) and blocks its maps naming what the
file holds when they are not the requested run and hour: nothing is drawn under the requested
hour. A copy of the sample run's mirror serves (a) HRRR's hour-2 surface file and its inventory
under the hour-3 names, (b) hour-3 surface and pressure files whose messages (and inventory lines)
carry the previous day's run date, rewritten with ecCodes.
"""
import json
import os
import shutil
from pathlib import Path

import pytest

import velmora
from sample_run_support import DATE, make_sample_run, serve_in_process

YESTERDAY = "20260614"
REQUESTED = "the requested run 2026-06-15 18Z hour 3"
# What each case's files hold, as the blockers name it.
HELD = {
    "hour_2_as_hour_3": "the file holds run 2026-06-15 18Z hour 2, not " + REQUESTED,
    "yesterdays_run": "the file holds run 2026-06-14 18Z hour 3, not " + REQUESTED,
}
DIRECT = ["2m_temperature"]
DERIVED = ["sbcape", "sbecape"]  # light derived, then the heavy (ECAPE) lane
WINDOWED = ["qpf_1h", "10m_wind_1h_max"]


def bucket_files(mirror, name):
    """Every copy of a sample HRRR file in the mirror (each service has its own folder)."""
    return sorted(p for p in mirror.rglob(name) if p.is_file())


def replace(path, data):
    """Writes a file of its own in place of a hard link into the shared sample run."""
    path.unlink()
    path.write_bytes(data)


def serve_hour_2_as_hour_3(mirror):
    for word in ("wrfsfc",):
        for suffix in ("", ".idx"):
            for target in bucket_files(mirror, f"hrrr.t18z.{word}f03.grib2{suffix}"):
                source = target.with_name(f"hrrr.t18z.{word}f02.grib2{suffix}")
                replace(target, source.read_bytes())


def with_run_date(data, date):
    """The GRIB2 bytes with every message's reference date set to `date` (ecCodes), and each
    message's length, in file order."""
    import eccodes
    out, lengths = bytearray(), []
    offset = 0
    while offset < len(data):
        start = data.find(b"GRIB", offset)
        if start < 0:
            break
        length = int.from_bytes(data[start + 8:start + 16], "big")
        handle = eccodes.codes_new_from_message(bytes(data[start:start + length]))
        try:
            end = eccodes.codes_get(handle, "endStep")
            eccodes.codes_set(handle, "dataDate", int(date))
            # The end of a statistical window is a date of its own: set from the step again.
            if eccodes.codes_is_defined(handle, "yearOfEndOfOverallTimeInterval"):
                eccodes.codes_set(handle, "endStep", end)
            message = eccodes.codes_get_message(handle)
        finally:
            eccodes.codes_release(handle)
        out += message
        lengths.append(len(message))
        offset = start + length
    return bytes(out), lengths


def with_idx_date(text, lengths, date):
    """The inventory with each line's "d=YYYYMMDDHH" on `date` and its offsets recomputed from
    the messages' lengths."""
    lines, offset = [], 0
    for line, length in zip(text.splitlines(), lengths):
        fields = line.split(":")
        fields[1] = str(offset)
        fields[2] = "d=" + date + fields[2][len("d=") + 8:]
        lines.append(":".join(fields))
        offset += length
    return "\n".join(lines) + "\n"


def serve_yesterdays_run(mirror):
    for word in ("wrfsfc", "wrfprs"):
        for target in bucket_files(mirror, f"hrrr.t18z.{word}f03.grib2"):
            data, lengths = with_run_date(target.read_bytes(), YESTERDAY)
            replace(target, data)
            idx = target.with_name(target.name + ".idx")
            if idx.exists():  # some services' folders hold no inventories
                replace(idx, with_idx_date(idx.read_text(), lengths, YESTERDAY).encode())


SERVE = {"hour_2_as_hour_3": serve_hour_2_as_hour_3, "yesterdays_run": serve_yesterdays_run}


@pytest.fixture(scope="module", params=sorted(SERVE))
def stale_mirror(request, tmp_path_factory):
    """A copy of the sample run's mirror (hard links, files rewritten are replaced) serving the
    case's files, with this process pointed at it."""
    run = make_sample_run()
    root = tmp_path_factory.mktemp(request.param)
    shutil.copytree(run / "mirror", root / "mirror", copy_function=os.link)
    SERVE[request.param](root / "mirror")
    state = root / "state"
    state.mkdir()
    services = serve_in_process(root, state)
    next(services)
    yield request.param
    services.close()


def request_of(out, cache, hour):
    return {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": hour, "source": "aws",
            "domains": ["oklahoma"], "direct_recipes": DIRECT, "derived_recipes": DERIVED,
            "windowed_products": WINDOWED, "out_dir": str(out), "cache_dir": str(cache)}


def blocker_texts(lane_report):
    """The blocker text of each recipe or product; each is listed once."""
    out = {}
    for b in lane_report["blockers"]:
        slug = b.get("recipe_slug", b.get("product"))
        assert slug not in out, ("listed twice", lane_report["blockers"])
        out[slug] = b["reason"]
    return out


def test_every_lane_blocks_naming_what_the_file_holds(stale_mirror, tmp_path):
    out, cache = tmp_path / "maps", tmp_path / "cache"
    report = json.loads(velmora.render_maps_json(json.dumps(request_of(out, cache, 3))))
    [entry] = report["domains"]
    held = HELD[stale_mirror]
    lanes = {"direct": DIRECT, "derived": ["sbcape"], "windowed": WINDOWED, "heavy_derived": ["sbecape"]}
    for lane, slugs in lanes.items():
        texts = blocker_texts(entry[lane])
        assert sorted(texts) == sorted(slugs), (lane, entry[lane]["blockers"])
        for slug, text in texts.items():
            assert held in text, (lane, slug, text)
    # Nothing is drawn under the requested hour.
    assert not [p for p in out.rglob("*.png")], sorted(out.rglob("*.png"))
    assert not [p for p in out.rglob("*_f003_*.png")]


def test_hours_the_mirror_serves_rightly_still_draw(stale_mirror, tmp_path):
    # Hour 2's own files are untouched in both cases: every lane draws from them.
    out, cache = tmp_path / "maps", tmp_path / "cache"
    report = json.loads(velmora.render_maps_json(json.dumps(request_of(out, cache, 2))))
    [entry] = report["domains"]
    for lane in ("direct", "derived", "windowed", "heavy_derived"):
        assert not entry[lane].get("blockers"), (lane, entry[lane])
    names = sorted(p.name for p in out.rglob("*.png"))
    assert len(names) == len(DIRECT) + len(DERIVED) + len(WINDOWED), names
    assert all("_f002_" in name for name in names)
