"""Caches that let go of what they cannot serve, on the sample run served by the loopback mirror:

- a mirror that serves another hour's file once and the right file after it: the first run
  blocks every lane naming what the file holds and that it was fetched just now; the second run
  sets the cached file aside (`fetch.grib2.corrupt-fetch_other_run_hour-*`), fetches it again
  and draws the hour byte for byte as a run on a clean cache;
- a field record written before records named the run and hour they were decoded for (in its
  attested file of the earlier schema, with other values in it) is never served: the field is
  decoded again and the record written as a clean run writes it;
- a FIFO, a socket and a folder in place of each kind of cache file (the direct lane's field and
  grid, a fetch entry's payload and record, the decoded volumes and the windowed payload): the
  rerun ends (it runs in a child with a time bound, so a wait fails the test instead of hanging
  it) and draws the maps of a clean run;
- a cache on a full file system (a 3 MB tmpfs) and on a read-only one, with every lane: the maps
  of a clean run, and notes on standard error that the cache could not keep what was fetched or
  decoded; and a read-only cache whose entry folders hold only the locks of a process that is
  gone, which can be neither broken nor taken: the run ends and draws from memory with a note.
  Mounting needs root (or the right to mount); the test is skipped with that reason where the
  mount is refused.
"""
import contextlib
import hashlib
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
from pathlib import Path

import pytest

import velmora
from cache_damage_support import DAMAGE_RUN, HOUR, clean_run_in, fill_nearly, maps, payloads, render, render_in_child, tmpfs
from sample_run_support import DATE, make_sample_run, serve_in_process

REQUESTED = "not the requested run 2026-06-15 18Z hour 3"
HELD = "the file holds run 2026-06-15 18Z hour 2, " + REQUESTED
OTHER_HOUR_RUN = {"source": "aws", "direct_recipes": ["2m_temperature"], "derived_recipes": ["sbcape"],
                  "windowed_products": ["qpf_1h"]}
LANES = {"direct": ["2m_temperature"], "derived": ["sbcape"], "windowed": ["qpf_1h"]}


def blocker_texts(lane_report):
    return {b.get("recipe_slug", b.get("product")): b["reason"] for b in lane_report.get("blockers", [])}


def render_hour(cache, out, hour, **members):
    request = {"date": DATE, "cycle": 18, "forecast_hour": hour, "domains": ["oklahoma"], "cache_dir": str(cache),
               "out_dir": str(out), **members}
    [domain] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
    return domain


# ---- a file of another hour served once ---------------------------------------------------------

def bucket_files(mirror, name):
    return sorted(p for p in mirror.rglob(name) if p.is_file())


def serve_hour_2_as_hour_3(mirror):
    """Serves hour 2's surface file and inventory under hour 3's names; gives a function that
    serves the right files again."""
    kept = {}
    for suffix in ("", ".idx"):
        for target in bucket_files(mirror, f"hrrr.t18z.wrfsfcf03.grib2{suffix}"):
            kept[target] = target.read_bytes()
            source = target.with_name(f"hrrr.t18z.wrfsfcf02.grib2{suffix}")
            target.unlink()  # a file of its own in place of the hard link into the sample run
            target.write_bytes(source.read_bytes())

    def serve_right_files():
        for target, data in kept.items():
            target.unlink()
            target.write_bytes(data)

    return serve_right_files


@pytest.fixture(scope="module")
def stale_once(tmp_path_factory):
    """A copy of the sample run's mirror serving hour 2's surface file as hour 3's, this process
    pointed at it; yields the function that serves the right file again."""
    run = make_sample_run()
    root = tmp_path_factory.mktemp("stale_once")
    shutil.copytree(run / "mirror", root / "mirror", copy_function=os.link)
    serve_right_files = serve_hour_2_as_hour_3(root / "mirror")
    state = root / "state"
    state.mkdir()
    services = serve_in_process(root, state)
    next(services)
    yield serve_right_files
    services.close()


def test_a_file_of_another_hour_cached_once_is_fetched_again_when_the_source_mends(stale_once, tmp_path):
    cache = tmp_path / "cache"
    first = render_hour(cache, tmp_path / "first", 3, **OTHER_HOUR_RUN)
    for lane, slugs in LANES.items():
        texts = blocker_texts(first[lane])
        assert sorted(texts) == slugs, (lane, first[lane])
        for slug, text in texts.items():
            assert text.find(HELD) >= 0, (lane, slug, text)
            assert "(the file was fetched just now from http://127.0.0.1:" in text, (lane, slug, text)
            assert "not from the cache)" in text, (lane, slug, text)
    assert not list((tmp_path / "first").rglob("*.png"))
    # The hour's surface file is kept under each pattern key the lanes asked for.
    entries = payloads(cache, "f003/sfc/aws/*/fetch.grib2")
    assert entries
    wrong = {entry: entry.read_bytes() for entry in entries}

    stale_once()  # the source serves the right file from now on
    second = render_hour(cache, tmp_path / "second", 3, **OTHER_HOUR_RUN)
    for lane in LANES:
        assert not second[lane].get("blockers"), (lane, second[lane])
    clean = render_hour(tmp_path / "clean_cache", tmp_path / "clean", 3, **OTHER_HOUR_RUN)
    assert clean["summary"]["output_count"] == 3, clean["summary"]
    assert maps(tmp_path / "second") == maps(tmp_path / "clean")
    # Each entry the second run read was set aside (an entry no request of it read stays as it is;
    # an entry the second run joined from wrong ones is set aside too).
    asides = sorted(cache.rglob("fetch.grib2.corrupt-fetch_other_run_hour-*"))
    assert any(aside.with_name("fetch.grib2") in wrong for aside in asides), asides
    for aside in asides:
        entry = aside.with_name("fetch.grib2")
        if entry in wrong:
            assert aside.read_bytes() == wrong[entry], "the wrong file is set aside"
        assert not entry.exists() or entry.read_bytes() != aside.read_bytes(), "the entry holds the right file"

    # The next ordinary run draws from the mended entry.
    third = render_hour(cache, tmp_path / "third", 3, **OTHER_HOUR_RUN)
    assert third["summary"]["output_count"] == 3, third["summary"]
    assert maps(tmp_path / "third") == maps(tmp_path / "clean")


# ---- the clean run the damage tests compare with -------------------------------------------------

@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("cache_recovery_state"))


@pytest.fixture(scope="module")
def clean_run(services, tmp_path_factory):
    """The clean run's cache, its files' bytes by path below the cache, and its maps."""
    return clean_run_in(tmp_path_factory.mktemp("clean_run"))


def copy_of(clean_run, tmp_path):
    # A folder name of its own: a failed store is noted once per file and process.
    cache = Path(tempfile.mkdtemp(prefix="cache-", dir=tmp_path))
    shutil.copytree(clean_run[0], cache, dirs_exist_ok=True)
    return cache


# ---- a field record without its run and hour ---------------------------------------------------

def envelope(schema, record):
    digest = hashlib.sha256(record).hexdigest().encode()
    return struct.pack("<IQQ", schema, len(record), len(digest)) + digest + struct.pack("<Q", len(record)) + record


def earlier_field_file(attested):
    """The field file as written before records named their run and hour: the record of schema 5
    (no run and hour after its frame flag) in the attested file of schema 6, with every value
    raised by 10 so that a served record would show."""
    schema, = struct.unpack_from("<I", attested, 0)
    assert schema == 8, schema
    record = bytearray(attested[92:])
    assert struct.unpack_from("<I", record, 0)[0] == 7
    record[0:4] = struct.pack("<I", 5)
    # schema, field, vertical (kind, metres), product kind, units, then the values.
    at = 4 + 4 + 4 + 2 + 4
    units_len, = struct.unpack_from("<Q", record, at)
    at += 8 + units_len
    count, = struct.unpack_from("<Q", record, at)
    at += 8
    values = struct.unpack_from(f"<{count}f", record, at)
    struct.pack_into(f"<{count}f", record, at, *(v + 10.0 for v in values))
    return envelope(6, bytes(record[:-9]))  # without the run and hour (u32 date, u8 cycle, u32 hour)


def test_a_field_record_without_its_run_and_hour_is_decoded_again(services, clean_run, tmp_path):
    cache = copy_of(clean_run, tmp_path)
    [path] = payloads(cache, "f006/sfc/aws/*/fields/temperature_2m_agl.bin")
    earlier = earlier_field_file(path.read_bytes())
    path.write_bytes(earlier)
    domain = render(cache, tmp_path / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_run[2]
    assert path.read_bytes() == clean_run[1][path.relative_to(cache)], "written again with its run and hour"
    assert not list(cache.rglob("*.corrupt-*")), "an earlier record is no damage: it is written over"


# ---- what is no file, in place of each kind of cache file ----------------------------------------

KINDS = {
    "field": "f006/sfc/aws/*/fields/temperature_2m_agl.bin",
    "grid": "f006/sfc/aws/*/fields/grids/*.bin",
    "fetch payload": "f006/*/aws/*/fetch.grib2",
    "fetch record": "f006/*/aws/*/fetch_meta.json",
    "surface": "f006/sfc/aws/*/decoded/surface.bin",
    "pressure": "f006/prs/aws/*/decoded/pressure.bin",
    "windowed": "f006/sfc/aws/*/decoded/windowed_apcp.bin",
}


@contextlib.contextmanager
def in_folder(folder):
    before = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(before)


def put_in_place(path, form):
    """Replaces the file at `path` by a FIFO, a listening socket's file or a folder."""
    path.unlink()
    if form == "fifo":
        os.mkfifo(path)
    elif form == "socket":
        # Bound by its name in its folder: a socket's path is limited to 108 bytes.
        with in_folder(path.parent):
            made = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            made.bind(path.name)
            made.close()
    else:
        path.mkdir()
        (path / "inside").write_bytes(b"not a cache file")


@pytest.mark.parametrize("form", ["fifo", "socket", "folder"])
@pytest.mark.parametrize("kind", list(KINDS))
def test_what_is_no_file_in_a_cache_is_never_waited_on(services, clean_run, tmp_path, kind, form):
    cache = copy_of(clean_run, tmp_path)
    paths = payloads(cache, KINDS[kind])
    assert paths, KINDS[kind]
    for path in paths:
        put_in_place(path, form)
    domain, _ = render_in_child(cache, tmp_path / "out")
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_run[2]
    for path in paths:
        assert path.is_file(), f"{path} written again"
    aside = [p for p in cache.rglob("*.corrupt-*")]
    assert len(aside) >= len(paths), aside


# ---- a full and a read-only file system ----------------------------------------------------------

EVERY_LANE = {**DAMAGE_RUN, "derived_recipes": ["sbcape", "sbecape"]}


@pytest.fixture(scope="module")
def every_lane_clean_run(services, tmp_path_factory):
    """The clean run of every lane: its cache and its maps."""
    folder = tmp_path_factory.mktemp("every_lane_clean")
    domain = render(folder / "cache", folder / "out", **EVERY_LANE)
    assert domain["summary"]["output_count"] == 4, domain["summary"]
    return folder / "cache", maps(folder / "out")


@pytest.fixture(scope="module")
def every_lane_clean(every_lane_clean_run):
    return every_lane_clean_run[1]


@pytest.mark.parametrize("filesystem", ["full", "read-only"])
def test_a_cache_that_cannot_keep_anything_still_draws_every_map(services, every_lane_clean, tmp_path, filesystem,
                                                                  capfd):
    options = "size=3m,mode=0777" if filesystem == "full" else "size=3m,mode=0777,ro"
    capfd.readouterr()
    with tmpfs(tmp_path / "mnt", options) as mounted:
        if filesystem == "full":
            # Nearly full: a few small files still fit, the model files do not.
            fill_nearly(mounted)
            cache = mounted / "cache"
        else:
            cache = mounted
        domain = render(cache, tmp_path / "out", **EVERY_LANE)
        notes = capfd.readouterr().err
        # Nothing half-written is left: no temporary file, no payload without its record.
        left = [p for p in mounted.rglob("*") if p.is_file() and p.name != "filler"]
        assert not [p for p in left if ".tmp-" in p.name], left
        assert all(p.with_name("fetch_meta.json").exists() for p in left if p.name == "fetch.grib2"), left
    for lane in ("direct", "derived", "windowed", "heavy_derived"):
        assert not domain[lane].get("blockers"), (lane, domain[lane])
    assert domain["summary"]["output_count"] == 4, domain["summary"]
    assert maps(tmp_path / "out") == every_lane_clean
    system_text = "No space left on device (os error 28)" if filesystem == "full" else "Read-only file system (os error 30)"
    fetch_notes = [line for line in notes.splitlines() if line.startswith(f"  fetch cache could not keep {cache}/")]
    assert fetch_notes and all("; the downloaded file is used: cache error: " in line and system_text in line
                               for line in fetch_notes), notes
    assert "  decode cache could not keep " in notes or filesystem == "read-only", notes
    assert "direct selected-field cache store failed for temperature_2m_agl" in notes, notes


def test_a_read_only_cache_holding_stale_locks_still_draws_every_map(services, every_lane_clean_run, tmp_path):
    """Each fetch entry's folder holds only the lock of a process that is gone, and the cache is
    read-only: the locks can be neither broken nor taken, so the run draws from memory with a
    note (in a child with a time bound: a lock waited on for ever fails the test)."""
    clean_cache, clean_maps = every_lane_clean_run
    entries = sorted({p.parent.relative_to(clean_cache) for p in clean_cache.rglob("fetch.grib2")})
    assert entries
    with tmpfs(tmp_path / "mnt", "size=3m,mode=0777") as mounted:
        locks = []
        for entry in entries:
            (mounted / entry).mkdir(parents=True)
            lock = mounted / entry / "fetch.grib2.lock"
            lock.write_text("pid=3999999 model=hrrr token=0123\n")
            locks.append(lock)
        subprocess.run(["mount", "-o", "remount,ro", str(mounted)], check=True)
        domain, notes = render_in_child(mounted, tmp_path / "out", EVERY_LANE)
        assert all(lock.read_text() == "pid=3999999 model=hrrr token=0123\n" for lock in locks)
    for lane in ("direct", "derived", "windowed", "heavy_derived"):
        assert not domain[lane].get("blockers"), (lane, domain[lane])
    assert domain["summary"]["output_count"] == 4, domain["summary"]
    assert maps(tmp_path / "out") == clean_maps
    lock_notes = [line for line in notes.splitlines() if line.startswith(f"  fetch cache could not keep {mounted}/")
                  and "fetch.grib2.lock': Read-only file system (os error 30)" in line]
    assert lock_notes, notes
