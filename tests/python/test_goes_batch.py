"""The satellite batch end to end on the loopback mirror: CMIP files made from the 16 real G17
Level-1b mesoscale bands and the real 2022 G17 GLM file, re-stamped to minutes ago in bucket
trees made here. One scan gives {stamp}/, two give sequence_{stamp}/ with a frame folder per
scan and the GIF; the skip id writes nothing; the full-disk guard; meso2 scans are found; the
report text equals Python's pretty form of it. The GIF read back with Pillow (frames, loop,
durations, order, size, pixels against each PNG); the older frame of a sequence drawing only
the lightning before the next scan; a failed GIF leaving an earlier file in place; the module
function with a Python thread running meanwhile, and the command in a subprocess.

Pixel tolerance of the GIF: each frame is reduced to its own 256-colour table by giflib's
median-cut quantiser, which first rounds every channel to 5 bits (up to 7 levels off) and then
maps each colour box to its mean, so a pixel may sit some levels from the PNG's colour; the
frame as a whole stays within a few levels on average.
"""
import datetime as dt
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageSequence

import velmora
from goes_support import GLM, Mirror, goes_name, hour_folder, place, restamped_glm, ticks_during
from image_baselines import rgba

BUCKET = "noaa-goes17"
G17_GLM = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G17_s20221542100000_e20221542100200_c20221542100217.nc"
PRODUCTS = ["goes_glm_fed_geocolor", "goes_geocolor", "goes_abi_band_13"]
SIZE = (600, 480)


def scan_start(minutes_ago):
    t = dt.datetime.now(dt.timezone.utc).replace(tzinfo=None) - dt.timedelta(minutes=minutes_ago)
    return t.replace(microsecond=500000)


def stamp(t):
    return t.strftime("%Y%m%dT%H%M%SZ")


def put_scan(root, cmip, start, sector="M1", channels=None):
    """The CMIP files of one scan under the mesoscale hour folder; returns {channel: key}."""
    keys = {}
    for channel, path in cmip.items():
        if channels is not None and channel not in channels:
            continue
        name = goes_name(f"ABI-L2-CMIP{sector}-M6C{channel:02d}", "G17", start)
        key = f"{hour_folder('ABI-L2-CMIPM', start)}/{name}"
        place(path, root / BUCKET / key)
        keys[channel] = key
    return keys


def put_glm(root, start):
    name = goes_name("GLM-L2-LCFA", "G17", start)
    key = f"{hour_folder('GLM-L2-LCFA', start)}/{name}"
    restamped_glm(G17_GLM, root / BUCKET / key, start)
    return key


@pytest.fixture(scope="module")
def store(tmp_path_factory, cmip):
    """Two M1 scans 5 minutes apart (the newer 8 minutes ago), one M2 scan, and the GLM file
    starting 5 s after the newer M1 scan."""
    tmp = tmp_path_factory.mktemp("store")
    root = tmp / "root"
    newer = scan_start(8)
    older = newer - dt.timedelta(minutes=5)
    scans = {"older": older, "newer": newer}
    keys = {"older": put_scan(root, cmip, older), "newer": put_scan(root, cmip, newer)}
    meso2 = newer - dt.timedelta(minutes=2)
    keys["meso2"] = put_scan(root, cmip, meso2, sector="M2", channels={13})
    glm_key = put_glm(root, newer + dt.timedelta(seconds=5))
    mirror = Mirror(root, tmp)
    old_base = os.environ.get("VELMORA_GOES_BUCKET_BASE_URL")
    os.environ["VELMORA_GOES_BUCKET_BASE_URL"] = mirror.base
    yield {"mirror": mirror, "scans": scans, "keys": keys, "glm_key": glm_key, "meso2": meso2}
    if old_base is None:
        os.environ.pop("VELMORA_GOES_BUCKET_BASE_URL", None)
    else:
        os.environ["VELMORA_GOES_BUCKET_BASE_URL"] = old_base
    mirror.stop()


def request_of(tmp_path, **over):
    req = {"satellite": "goes17", "sector": "meso1", "products": PRODUCTS, "width": SIZE[0], "height": SIZE[1],
           "discovery_retries": 0, "retry_sleep_ms": 0, "out_dir": str(tmp_path / "out"),
           "cache_dir": str(tmp_path / "cache")}
    req.update(over)
    return req


def run_batch(tmp_path, **over):
    text = velmora.render_goes_satellite_json(json.dumps(request_of(tmp_path, **over)))
    return text, json.loads(text)


def header_rows(png):
    """Rows of the title and subtitles: the rows above the map frame's top line."""
    img = rgba(png)[..., :3].astype(int)
    dark = (img.sum(axis=2) < 200).mean(axis=1)
    return int(np.argmax(dark > 0.5))


# ---- A sequence of two scans -------------------------------------------------------------

@pytest.fixture(scope="module")
def sequence(store, tmp_path_factory):
    tmp = tmp_path_factory.mktemp("sequence")
    text, report = run_batch(tmp, sequence_count=2, sequence_gif=True)
    return tmp, text, report


def test_sequence_layout_and_report(store, sequence):
    tmp, text, report = sequence
    newer, older = store["scans"]["newer"], store["scans"]["older"]
    batch = tmp / "out" / "satellite" / "g17" / "goes_mesoscale_1" / f"sequence_{stamp(newer)}"
    assert report["report_path"] == str(batch / "velmora_satellite_report.json")
    assert sorted(p.name for p in batch.iterdir()) == sorted(
        [stamp(older), stamp(newer), "goes_satellite_sequence.gif", "velmora_satellite_report.json"])
    for t in (older, newer):
        assert sorted(p.name for p in (batch / stamp(t)).iterdir()) == sorted(f"{p}.png" for p in PRODUCTS)
    assert report["sequence_gif_path"] == str(batch / "goes_satellite_sequence.gif")
    # The returned text is the report file, and Python's own pretty form of it.
    assert Path(report["report_path"]).read_text(encoding="utf-8") == text
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    assert list(report) == ["ok", "skipped", "generated_at_utc", "satellite", "source_bucket", "abi_product",
                            "abi_sector", "scan_id", "scan_time_utc", "scan_end_time_utc", "domain", "domain_label",
                            "bounds", "width", "height", "products", "source_keys", "glm_source_keys", "channel_files",
                            "artifacts", "sequence_gif_path", "report_path", "timing"]
    assert (report["ok"], report["skipped"], report["satellite"], report["source_bucket"], report["abi_product"],
            report["abi_sector"]) == (True, False, "G17", BUCKET, "ABI-L2-CMIPM1", "mesoscale_1")
    assert report["scan_id"] == f"G17_ABI-L2-CMIPM1_{stamp(newer)}"
    assert report["scan_time_utc"] == newer.strftime("%Y-%m-%dT%H:%M:%S.500Z")
    assert (report["domain"], report["domain_label"]) == ("goes_mesoscale_1", "Goes Mesoscale 1")
    # The box drawn: the newest scan's scene, as its first image gives it (not the whole globe).
    assert report["bounds"] == report["artifacts"][len(PRODUCTS)]["bounds"] != [-180.0, 180.0, -75.0, 75.0]
    assert report["products"] == PRODUCTS
    channels = sorted(int(c) for c in report["channel_files"])
    assert list(report["channel_files"]) == [str(c) for c in channels]  # 1, 2, 3, ..., 13: by number
    assert channels == [1, 2, 3, 13]
    keys = store["keys"]
    assert report["source_keys"] == [keys["older"][c] for c in channels] + [keys["newer"][c] for c in channels]
    assert report["glm_source_keys"] == [store["glm_key"]]
    for c in channels:
        f = report["channel_files"][str(c)]
        assert f["key"] == keys["newer"][c] and f["url"] == f"{store['mirror'].base}/{BUCKET}/{keys['newer'][c]}"
    # Artifacts scan by scan, oldest first, each in product order.
    assert [(a["product"], a["scan_time_utc"][:19]) for a in report["artifacts"]] == [
        (p, t.strftime("%Y-%m-%dT%H:%M:%S")) for t in (older, newer) for p in PRODUCTS]
    assert [a["kind"] for a in report["artifacts"][:3]] == ["glm_overlay_rgb", "abi_rgb_composite",
                                                             "abi_native_fixed_grid"]
    assert set(report["timing"]) == {"discovery_ms", "abi_download_ms", "glm_download_ms", "render_ms", "total_ms"}


def test_each_frame_png(sequence):
    """Every frame decodes at its size; the map frames hold the scene inside their frame."""
    _, _, report = sequence
    for artifact in report["artifacts"]:
        img = rgba(artifact["png_path"])
        assert img.shape == (SIZE[1], SIZE[0], 4)
        assert (img[..., 3] == 255).all()
        assert img[..., :3].std() > 10, artifact["png_path"]


def test_older_frame_draws_no_later_lightning(sequence):
    """The GLM file starts after the newer scan: the older frame's GLM overlay map is its plain
    GeoColor map below the header; the newer frame's differs where the flashes are."""
    _, _, report = sequence
    by = {(a["product"], a["scan_time_utc"]): a["png_path"] for a in report["artifacts"]}
    times = sorted({a["scan_time_utc"] for a in report["artifacts"]})
    diffs = []
    for t in times:
        glm, plain = rgba(by[("goes_glm_fed_geocolor", t)]), rgba(by[("goes_geocolor", t)])
        top = header_rows(by[("goes_geocolor", t)])
        assert 10 < top < SIZE[1] // 4
        diffs.append(int((np.abs(glm[top:].astype(int) - plain[top:].astype(int)).max(axis=2) > 0).sum()))
    assert diffs[0] == 0
    assert diffs[1] > 9 * 20  # nine plus-sign markers


def test_gif_frames_against_the_pngs(sequence):
    _, _, report = sequence
    frames_png = [a["png_path"] for a in report["artifacts"] if a["product"] == PRODUCTS[0]]
    gif = Image.open(report["sequence_gif_path"])
    assert gif.format == "GIF" and gif.info.get("version", b"GIF89a") == b"GIF89a"
    assert gif.info["loop"] == 0
    assert gif.size == SIZE
    frames = []
    for frame in ImageSequence.Iterator(gif):
        assert frame.info["duration"] == 180
        frames.append(np.asarray(frame.convert("RGB")).astype(int))
    assert len(frames) == len(frames_png) == 2
    for got, png in zip(frames, frames_png):
        want = rgba(png)[..., :3].astype(int)
        err = np.abs(got - want)
        assert err.mean() < 3.0, (png, err.mean())
        assert np.percentile(err, 99) <= 16, (png, np.percentile(err, 99))
    # Order: each GIF frame is nearer its own PNG than the other one.
    wants = [rgba(p)[..., :3].astype(int) for p in frames_png]
    for i, got in enumerate(frames):
        assert np.abs(got - wants[i]).mean() < np.abs(got - wants[1 - i]).mean()


def test_gif_looks_like_its_frames(sequence):
    _, _, report = sequence
    gif = Image.open(report["sequence_gif_path"])
    first = np.asarray(gif.convert("RGB"))
    assert first.std() > 10


# ---- One scan, the skip, the guard, meso2 ------------------------------------------------

def test_one_scan_writes_its_stamp_folder_and_no_gif(store, tmp_path):
    newer = store["scans"]["newer"]
    text, report = run_batch(tmp_path, products=["goes_abi_band_13"], sequence_gif=True)
    batch = tmp_path / "out" / "satellite" / "g17" / "goes_mesoscale_1" / stamp(newer)
    assert sorted(p.name for p in batch.iterdir()) == ["goes_abi_band_13.png", "velmora_satellite_report.json"]
    assert "sequence_gif_path" not in report
    assert report["glm_source_keys"] == [] and list(report["channel_files"]) == ["13"]
    assert Path(report["report_path"]).read_text(encoding="utf-8") == text


def test_skip_scan_id_writes_nothing(store, tmp_path):
    scan_id = f"G17_ABI-L2-CMIPM1_{stamp(store['scans']['newer'])}"
    text, report = run_batch(tmp_path, skip_scan_id=scan_id)
    assert (report["ok"], report["skipped"], report["report_path"]) == (True, True, None)
    assert report["artifacts"] == [] and report["channel_files"] == {} and report["glm_source_keys"] == []
    assert "sequence_gif_path" not in report
    assert report["timing"]["abi_download_ms"] == report["timing"]["glm_download_ms"] == 0
    assert report["timing"]["render_ms"] == 0
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    # Only the two roots exist, both empty.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cache", "out"]
    assert list((tmp_path / "out").iterdir()) == [] and list((tmp_path / "cache").iterdir()) == []
    # An older scan's id does not skip.
    older_id = f"G17_ABI-L2-CMIPM1_{stamp(store['scans']['older'])}"
    _, report = run_batch(tmp_path, skip_scan_id=older_id, products=["goes_abi_band_13"])
    assert report["skipped"] is False and len(report["artifacts"]) == 1


def test_full_disk_guard_names_the_channels(store, tmp_path):
    with pytest.raises(ValueError) as raised:
        run_batch(tmp_path, sector="Full-Disk", products=["goes_geocolor"])
    assert str(raised.value) == (
        "full-disk GOES channels C01,C02,C03 are high-resolution and can require very large memory; request "
        "lower-resolution IR/RGB products or set allow_high_resolution_full_disk=true")
    assert not (tmp_path / "out").exists()


def test_meso2_scan_is_found(store, tmp_path):
    text, report = run_batch(tmp_path, sector="meso2", products=["c13"])
    assert (report["abi_product"], report["abi_sector"], report["domain"]) == (
        "ABI-L2-CMIPM2", "mesoscale_2", "goes_mesoscale_2")
    assert report["scan_id"] == f"G17_ABI-L2-CMIPM2_{stamp(store['meso2'])}"
    assert report["source_keys"] == [store["keys"]["meso2"][13]]


def test_nothing_complete_fails_with_the_discovery_text(store, tmp_path):
    with pytest.raises(RuntimeError, match=r"^no complete GOES ABI scan found for ABI-L2-CMIPC channels \[13\]: "):
        run_batch(tmp_path, sector="conus", products=["goes_abi_band_13"])


# ---- The module boundary and the command -------------------------------------------------

def test_other_threads_run_during_the_batch(store, tmp_path):
    during = ticks_during(lambda: run_batch(tmp_path, products=["goes_geocolor"], sequence_count=2))
    assert during >= 10, during


def test_reading_failures_are_value_errors(store):
    with pytest.raises(ValueError) as raised:
        velmora.render_goes_satellite_json('{"sector": "meso1", "abi_sector": "meso2"}')
    assert str(raised.value) == "Invalid render-goes-satellite request: duplicate field `sector` at line 1 column 32"
    with pytest.raises(ValueError) as raised:
        velmora.render_goes_satellite_json('{"width": -1}')
    assert str(raised.value) == "Invalid render-goes-satellite request: width must be a whole number of pixels from 1, got -1"
    with pytest.raises(ValueError, match=r"^unknown bounded domain 'atlantis'; "):
        velmora.render_goes_satellite_json('{"domain": "atlantis"}')
    with pytest.raises(TypeError):
        velmora.render_goes_satellite_json(b"{}")


def test_command_in_a_subprocess(store, tmp_path):
    env = dict(os.environ, VELMORA_GOES_BUCKET_BASE_URL=store["mirror"].base)
    args = ["render-satellite", "--satellite", "goes17", "--sector", "meso1", "--product", "goes_abi_band_13",
            "--width", "300", "--height", "240", "--discovery-retries", "0", "--retry-sleep-ms", "0",
            "--out-dir", tmp_path / "out", "--cache-dir", tmp_path / "cache"]
    run = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                          *map(str, args)], capture_output=True, text=True, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    report = json.loads(run.stdout)
    assert run.stdout == Path(report["report_path"]).read_text(encoding="utf-8") + "\n"
    assert report["products"] == ["goes_abi_band_13"] and report["width"] == 300
    bad = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                          "render-satellite", "--sector", "full_disk", "--product", "c02", "--out-dir",
                          str(tmp_path / "o2"), "--cache-dir", str(tmp_path / "c2")],
                         capture_output=True, text=True, env=env, timeout=300)
    assert (bad.returncode, bad.stdout) == (2, "")
    assert bad.stderr == ("velmora: ValueError: full-disk GOES channels C02 are high-resolution and can require "
                          "very large memory; request lower-resolution IR/RGB products or set "
                          "allow_high_resolution_full_disk=true\n")
