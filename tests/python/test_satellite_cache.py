"""The satellite map on a cache that cannot keep what it downloads: a full file system (a 3 MB
tmpfs filled to the last byte), a read-only one, and something that is no lock file (a FIFO, a
folder, a dangling link) at the lock of the cache's GLM folder. One M1 scan of the real G17
mesoscale bands and the real G17 GLM file, re-stamped to minutes ago, are served by the loopback
mirror.

The run draws every map from memory, the GLM flashes included, byte for byte as on a clean cache,
and says on standard error which path the cache could not keep and why: per channel file, and
once for the GLM files. Nothing half-written is left in the cache, and a lock that is no file is
left as it was, no GLM file kept beside it. Mounting needs root (or the right to mount); those
tests are skipped with that reason where the mount is refused. The lock runs are children with a
time bound, so that a wait fails the test instead of hanging it.
"""
import datetime as dt
import json
import os

import pytest

import velmora
from cache_damage_support import NO_FILE_FORMS, fill_nearly, tmpfs
from goes_support import GLM, Mirror, goes_name, hour_folder, place, restamped_glm
from sample_run_support import velmora_json_in_child

BUCKET = "noaa-goes17"
G17_GLM = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G17_s20221542100000_e20221542100200_c20221542100217.nc"
PRODUCTS = ["goes_abi_band_13", "goes_geocolor", "goes_glm_fed_geocolor"]
CHANNELS = (1, 2, 3, 13)


@pytest.fixture(scope="module")
def scan(tmp_path_factory, cmip):
    """One M1 scan 8 minutes ago (the channels of GeoColor and band 13) and a GLM file 5 s after
    its start, served by the mirror; the keys of the channel files."""
    tmp = tmp_path_factory.mktemp("satellite_cache")
    root = tmp / "root"
    start = (dt.datetime.now(dt.timezone.utc).replace(tzinfo=None) - dt.timedelta(minutes=8)).replace(
        microsecond=500000)
    keys = []
    for channel in CHANNELS:
        key = f"{hour_folder('ABI-L2-CMIPM', start)}/{goes_name(f'ABI-L2-CMIPM1-M6C{channel:02d}', 'G17', start)}"
        place(cmip[channel], root / BUCKET / key)
        keys.append(key)
    glm_start = start + dt.timedelta(seconds=5)
    restamped_glm(G17_GLM, root / BUCKET / hour_folder("GLM-L2-LCFA", glm_start) /
                  goes_name("GLM-L2-LCFA", "G17", glm_start), glm_start)
    mirror = Mirror(root, tmp)
    try:
        yield mirror, keys
    finally:
        mirror.stop()


def satellite_request(cache, out, **over):
    request = {"satellite": "goes17", "sector": "meso1", "products": PRODUCTS, "width": 320, "height": 256,
               "scan_lookback_hours": 2, "discovery_retries": 0, "retry_sleep_ms": 0, "out_dir": str(out),
               "cache_dir": str(cache)}
    request.update(over)
    return request


def draw(mirror, monkeypatch, cache, out, **over):
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", mirror.base)
    return json.loads(velmora.render_goes_satellite_json(json.dumps(satellite_request(cache, out, **over))))


def pngs(report):
    return {a["product"]: open(a["png_path"], "rb").read() for a in report["artifacts"]}


@pytest.fixture(scope="module")
def clean(scan, tmp_path_factory):
    mirror, _ = scan
    folder = tmp_path_factory.mktemp("satellite_cache_clean")
    with pytest.MonkeyPatch.context() as monkeypatch:
        report = draw(mirror, monkeypatch, folder / "cache", folder / "out")
        without = draw(mirror, monkeypatch, folder / "cache", folder / "no_glm", products=[PRODUCTS[-1]],
                       download_glm=False)
    assert report["glm_source_keys"], report
    maps = pngs(report)
    assert maps[PRODUCTS[-1]] != pngs(without)[PRODUCTS[-1]], "the clean GLM map shows flashes"
    return maps


# The bytes left free on a full cache: none, or room for the GLM folder's lock (a page) but for no
# downloaded file (the smallest, channel 1, is 46 kB).
SPARE = {"full": 0, "full but for a lock": 16384}


@pytest.mark.parametrize("filesystem", ["full", "full but for a lock", "read-only"])
def test_a_satellite_map_on_a_cache_that_cannot_keep_anything_is_drawn_from_memory(scan, clean, tmp_path, monkeypatch,
                                                                                  capfd, filesystem):
    mirror, keys = scan
    options = "size=3m,mode=0777" if filesystem in SPARE else "size=3m,mode=0777,ro"
    capfd.readouterr()
    with tmpfs(tmp_path / "mnt", options) as mounted:
        if filesystem in SPARE:
            fill_nearly(mounted, spare=SPARE[filesystem])
            cache = mounted / "cache"
        else:
            cache = mounted
        report = draw(mirror, monkeypatch, cache, tmp_path / "out")
        notes = capfd.readouterr().err
        # Nothing half-written is left.
        left = [p for p in mounted.rglob("*") if p.is_file() and p.name != "filler"]
        assert not [p for p in left if ".tmp-" in p.name], left
    system_text = "No space left on device (os error 28)" if filesystem in SPARE else "Read-only file system (os error 30)"
    # Every channel file is named with the path the cache could not keep, and used from memory.
    for key in keys:
        line = f"  satellite cache could not keep {cache}/satellite/{BUCKET}/{key}; the downloaded file is used from memory: "
        assert [n for n in notes.splitlines() if n.startswith(line) and system_text in n], notes
    glm_notes = [n for n in notes.splitlines() if n.startswith(f"  satellite cache could not keep {cache}/")
                 and "; the GLM files are used from memory: " in n]
    assert len(glm_notes) == 1 and system_text in glm_notes[0], notes
    glm_folder = f"{cache}/satellite/{BUCKET}/GLM-L2-LCFA/latest"
    # With its lock taken, the first GLM file the folder could not keep is named; else the folder
    # or the lock that could not be made.
    named = glm_notes[0].split("; ")[0].removeprefix("  satellite cache could not keep ")
    if filesystem == "full but for a lock":
        assert named.startswith(f"{glm_folder}/OR_GLM-L2-LCFA_G17_") and named.endswith(".nc"), notes
    else:
        assert named in (glm_folder, f"{glm_folder}/glm_fetch.lock"), notes
    # Every map is drawn byte for byte as on a clean cache, the GLM flashes included.
    assert pngs(report) == clean
    assert [f["cache_hit"] for f in report["channel_files"].values()] == [False] * len(CHANNELS)


@pytest.mark.parametrize("form", list(NO_FILE_FORMS))
def test_a_glm_folder_lock_that_is_no_file_is_a_lock_not_made(scan, clean, tmp_path, form):
    mirror, _ = scan
    cache = tmp_path / "cache"
    folder = cache / "satellite" / BUCKET / "GLM-L2-LCFA" / "latest"
    lock = folder / "glm_fetch.lock"
    folder.mkdir(parents=True)
    NO_FILE_FORMS[form](lock)
    kind = os.lstat(lock).st_mode
    report, notes = velmora_json_in_child("render_goes_satellite_json", satellite_request(cache, tmp_path / "out"),
                                          env={"VELMORA_GOES_BUCKET_BASE_URL": mirror.base})
    assert (f"  satellite cache could not keep {folder}; the GLM files are used from memory: GLM folder lock {lock} "
            "is not a regular file; remove it or use another cache_dir\n") in notes, notes
    assert report["glm_source_keys"], report
    assert pngs(report) == clean
    assert os.lstat(lock).st_mode == kind, "the lock is left as it was"
    assert sorted(p.name for p in folder.iterdir()) == ["glm_fetch.lock"], "nothing is kept without the lock"


@pytest.fixture(scope="module")
def sequence(tmp_path_factory, cmip):
    """Three M1 scans of band 13 a minute apart, the newest 8 minutes ago, served by a mirror of
    their own; their keys, oldest first."""
    tmp = tmp_path_factory.mktemp("satellite_cache_sequence")
    root = tmp / "root"
    newest = (dt.datetime.now(dt.timezone.utc).replace(tzinfo=None) - dt.timedelta(minutes=8)).replace(
        microsecond=500000)
    keys = []
    for back in (2, 1, 0):
        start = newest - dt.timedelta(minutes=back)
        key = f"{hour_folder('ABI-L2-CMIPM', start)}/{goes_name('ABI-L2-CMIPM1-M6C13', 'G17', start)}"
        place(cmip[13], root / BUCKET / key)
        keys.append(key)
    mirror = Mirror(root, tmp)
    try:
        yield mirror, keys
    finally:
        mirror.stop()


def test_a_sequence_on_a_cache_that_cannot_keep_it_holds_one_scan_at_a_time(sequence, tmp_path, monkeypatch, capfd):
    """A sequence whose files the cache cannot keep (its folder lies under a plain file) holds one
    scan in memory at a time: each later scan is fetched only once the scan before it is drawn.
    Every frame is drawn byte for byte as on a clean cache, and each file is named as not kept."""
    mirror, keys = sequence
    asked = {"products": ["goes_abi_band_13"], "sequence_count": 3, "download_glm": False}
    clean = draw(mirror, monkeypatch, tmp_path / "cache", tmp_path / "clean", **asked)
    plain_file = tmp_path / "plain_file"
    plain_file.write_bytes(b"")
    cache = plain_file / "cache"
    since = len(mirror.requests())
    capfd.readouterr()
    report = draw(mirror, monkeypatch, cache, tmp_path / "out", **asked)
    notes = capfd.readouterr().err
    fetched = {r["path"].split(f"/{BUCKET}/", 1)[1]: r["ts"] for r in mirror.requests()[since:]
               if r["method"] == "GET" and "list-type" not in r["query"]}
    assert sorted(fetched) == sorted(keys)
    frames = [a["png_path"] for a in report["artifacts"]]
    assert len(frames) == 3 and frames == sorted(frames), frames
    for later, drawn_before in zip(keys[1:], frames):
        assert os.stat(drawn_before).st_mtime_ns / 1e9 <= fetched[later], (later, drawn_before)
    assert [open(p, "rb").read() for p in frames] == [open(a["png_path"], "rb").read() for a in clean["artifacts"]]
    for key in keys:
        assert (f"  satellite cache could not keep {cache}/satellite/{BUCKET}/{key}; the downloaded file is used from "
                "memory: Not a directory (os error 20)") in notes.splitlines(), notes
    assert [f["cache_hit"] for f in report["channel_files"].values()] == [False]
