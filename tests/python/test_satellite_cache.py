"""The satellite map on a cache that cannot keep what it downloads: a full file system (a 3 MB
tmpfs filled to the last byte) and a read-only one. One M1 scan of the real G17 mesoscale
bands and the real G17 GLM file, re-stamped to minutes ago, are served by the loopback mirror.

The run draws every map from memory, byte for byte as on a clean cache, and says on standard
error, per file, which path the cache could not keep and why; the GLM flashes, read from the
cache's GLM folder, are then not drawn, which a note naming the path says. Nothing half-written
is left in the cache. Mounting needs root (or the right to mount); the test is skipped with that
reason where the mount is refused.
"""
import datetime as dt
import json

import pytest

import velmora
from cache_damage_support import fill_nearly, tmpfs
from goes_support import GLM, Mirror, goes_name, hour_folder, place, restamped_glm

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


def draw(mirror, monkeypatch, cache, out):
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", mirror.base)
    request = {"satellite": "goes17", "sector": "meso1", "products": PRODUCTS, "width": 320, "height": 256,
               "scan_lookback_hours": 2, "discovery_retries": 0, "retry_sleep_ms": 0, "out_dir": str(out),
               "cache_dir": str(cache)}
    return json.loads(velmora.render_goes_satellite_json(json.dumps(request)))


def pngs(report):
    return {a["product"]: open(a["png_path"], "rb").read() for a in report["artifacts"]}


@pytest.fixture(scope="module")
def clean(scan, tmp_path_factory):
    mirror, _ = scan
    folder = tmp_path_factory.mktemp("satellite_cache_clean")
    with pytest.MonkeyPatch.context() as monkeypatch:
        report = draw(mirror, monkeypatch, folder / "cache", folder / "out")
    assert report["glm_source_keys"], report
    return pngs(report)


@pytest.mark.parametrize("filesystem", ["full", "read-only"])
def test_a_satellite_map_on_a_cache_that_cannot_keep_anything_is_drawn_from_memory(scan, clean, tmp_path, monkeypatch,
                                                                                  capfd, filesystem):
    mirror, keys = scan
    options = "size=3m,mode=0777" if filesystem == "full" else "size=3m,mode=0777,ro"
    capfd.readouterr()
    with tmpfs(tmp_path / "mnt", options) as mounted:
        if filesystem == "full":
            # Full to the last byte: even the smallest channel file does not fit.
            fill_nearly(mounted, spare=0)
            cache = mounted / "cache"
        else:
            cache = mounted
        report = draw(mirror, monkeypatch, cache, tmp_path / "out")
        notes = capfd.readouterr().err
        # Nothing half-written is left.
        left = [p for p in mounted.rglob("*") if p.is_file() and p.name != "filler"]
        assert not [p for p in left if ".tmp-" in p.name], left
    system_text = "No space left on device (os error 28)" if filesystem == "full" else "Read-only file system (os error 30)"
    # Every channel file is named with the path the cache could not keep, and used from memory.
    for key in keys:
        line = f"  satellite cache could not keep {cache}/satellite/{BUCKET}/{key}; the downloaded file is used from memory: "
        assert [n for n in notes.splitlines() if n.startswith(line) and system_text in n], notes
    glm_notes = [n for n in notes.splitlines() if n.startswith(f"  satellite cache could not keep {cache}/")
                 and "; the GLM flashes are not drawn: " in n]
    assert len(glm_notes) == 1 and system_text in glm_notes[0], notes
    # Every map is drawn: band 13 and GeoColor byte for byte as on a clean cache, the GLM map
    # without flashes.
    drawn = pngs(report)
    assert sorted(drawn) == sorted(PRODUCTS)
    assert drawn["goes_abi_band_13"] == clean["goes_abi_band_13"]
    assert drawn["goes_geocolor"] == clean["goes_geocolor"]
    assert drawn["goes_glm_fed_geocolor"] != clean["goes_glm_fed_geocolor"]
    assert [f["cache_hit"] for f in report["channel_files"].values()] == [False] * len(CHANNELS)
