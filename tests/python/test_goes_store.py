"""The GOES object store on the loopback mirror: listings under a small page cap against boto3's
list_objects_v2 paginator, query encoding from the request log, the repeated-token error,
discovery of real files re-stamped into bucket trees made here, cached downloads (serial and
parallel) with their refusals and failures, and the recent-GLM fetch with its pruning and lock."""
import datetime as dt
import json
import os
import subprocess
import time
import urllib.parse

import boto3
import pytest
from botocore import UNSIGNED
from botocore.config import Config

from goes_support import GLM, GOES, Mirror, goes_name, hour_folder, place, restamped_glm, run_tool, tool

BUCKET = "noaa-goes19"


@pytest.fixture()
def store(tmp_path):
    root = tmp_path / "root"
    (root / BUCKET).mkdir(parents=True)
    mirror = Mirror(root, tmp_path, max_keys_cap=7)
    yield mirror
    mirror.stop()


def boto_keys(mirror, prefix):
    s3 = boto3.client("s3", endpoint_url=mirror.base, region_name="us-east-1",
                      config=Config(signature_version=UNSIGNED, s3={"addressing_style": "path"}))
    out = []
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=BUCKET, Prefix=prefix):
        out += [(o["Key"], o["Size"]) for o in page.get("Contents", [])]
    return out


def test_listing_pages_equal_boto3(store):
    folder = store.root / BUCKET / "P" / "2024" / "001" / "00"
    folder.mkdir(parents=True)
    names = [f"f{i:02d}.nc" for i in range(23)] + ["a+b=c.nc", "x&y.nc", "\u00e9t\u00e9.nc"]
    for i, n in enumerate(names):
        (folder / n).write_bytes(b"x" * i)
    (store.root / BUCKET / "Q.nc").write_bytes(b"q")
    want = boto_keys(store, "P/2024/001/00/")
    assert len(want) == len(names)
    store.clear_log()
    native = run_tool("list", BUCKET, "P/2024/001/00/", "--native", env=store.env())
    assert [(o["key"], o["size"]) for o in native] == want
    assert all(o["last_modified"].endswith("Z") for o in native)
    batch = run_tool("list", BUCKET, "P/2024/001/00/", env=store.env())
    # The batch keeps entities as written.
    assert [o["key"] for o in batch] == [k.replace("&", "&amp;") for k, _ in want]
    queries = [r["query"] for r in store.requests() if r["method"] == "GET"][:4]
    assert len(queries) == 4  # 26 keys in pages of 7
    assert queries[0] == "list-type=2&prefix=P%2F2024%2F001%2F00%2F&max-keys=1000"
    tokens = [urllib.parse.parse_qs(q)["continuation-token"][0] for q in queries[1:]]
    raw = [q.split("continuation-token=")[1] for q in queries[1:]]
    assert all(t.startswith("+/+/") and t.endswith("==") for t in tokens)
    assert all(r.startswith("%2B%2F%2B%2F") and r.endswith("%3D%3D") for r in raw)


def test_repeated_token_ends_the_listing(store):
    page = ("<ListBucketResult><Contents><Key>P/a.nc</Key><Size>1</Size></Contents>"
            "<NextContinuationToken>a&amp;b</NextContinuationToken></ListBucketResult>")
    store.set_faults({f"/{BUCKET}/": [{"body": page, "times": 5}]})
    got = run_tool("list", BUCKET, "P/", env=store.env())
    assert got == {"error": f"listing of bucket {BUCKET} prefix P/ returned the continuation token \"a&b\" a "
                            "second time; the listing would never end"}
    queries = [r["query"] for r in store.requests()]
    assert len(queries) == 2 and queries[1].endswith("&continuation-token=a%26b")
    store.set_faults({f"/{BUCKET}/": [{"body": page.replace("a&amp;b", ""), "times": 5}]})
    store.clear_log()
    got = run_tool("list", BUCKET, "P/", env=store.env())
    assert "continuation token \"\" a second time" in got["error"]
    assert len(store.requests()) == 1


def test_mesoscale_sectors_past_one_page(tmp_path):
    """Sector 1's keys sort first: with pages of 50 only the following pages hold sector 2."""
    root = tmp_path / "root"
    now = dt.datetime.now(dt.timezone.utc).replace(minute=45, second=0, microsecond=0)
    hour = now.replace(minute=0)
    for m in range(20):
        start = hour + dt.timedelta(minutes=m, seconds=26, microseconds=800000)
        for sector in ("M1", "M2"):
            for c in (1, 3):
                name = goes_name(f"ABI-L2-CMIP{sector}-M3C{c:02d}", "G16", start)
                f = root / "noaa-goes16" / hour_folder("ABI-L2-CMIPM", start) / name
                f.parent.mkdir(parents=True, exist_ok=True)
                f.write_bytes(b"abi")
    mirror = Mirror(root, tmp_path, max_keys_cap=50)
    try:
        when = now.strftime("%Y-%m-%dT%H:%M:%SZ")
        for product in ("ABI-L2-CMIPM1", "ABI-L2-CMIPM2"):
            scans = run_tool("discover-recent", "noaa-goes16", product, "1,3", 1, 0, 0, 2, "--now", when,
                             env=mirror.env())
            assert [s["scan_id"] for s in scans] == [
                f"G16_{product}_{hour + dt.timedelta(minutes=m, seconds=26):%Y%m%dT%H%M%SZ}" for m in (18, 19)]
            assert all(product in o["key"] for s in scans for o in s["channels"].values())
        pages = [r for r in mirror.requests() if "list-type=2" in r["query"]]
        assert len(pages) == 2 * 2  # 80 keys, pages of 50, twice
    finally:
        mirror.stop()


@pytest.fixture()
def g17_store(tmp_path):
    """The 16 bands of the real G17 M1 scan in their hour folder of the bucket noaa-goes17."""
    root = tmp_path / "root"
    files = sorted(GOES.glob("wildfire-L1b-RadM1/OR_ABI-L1b-RadM1-M6C*_G17_*.nc"))
    assert len(files) == 16
    for f in files:
        place(f, root / "noaa-goes17" / "ABI-L1b-RadM" / "2019" / "335" / "10" / f.name)
    mirror = Mirror(root, tmp_path)
    yield mirror, files
    mirror.stop()


CHANNELS = ",".join(str(c) for c in range(1, 17))
START, END = "2019-12-01T10:27:00Z", "2019-12-01T10:28:00Z"


def test_range_mode_finds_the_one_complete_g17_scan(g17_store):
    mirror, files = g17_store
    request = json.dumps({"start_time_utc": START, "end_time_utc": END})
    scans = run_tool("discover-native", "noaa-goes17", "ABI-L1b-RadM1", CHANNELS, request, env=mirror.env())
    assert len(scans) == 1
    assert scans[0]["scan_id"] == "G17_ABI-L1b-RadM1_20191201T102727Z"
    assert scans[0]["start"]["text"] == "2019-12-01T10:27:27.500Z"
    assert scans[0]["end"]["text"] == "2019-12-01T10:27:34.400Z"
    assert sorted(int(c) for c in scans[0]["channels"]) == list(range(1, 17))


@pytest.mark.parametrize("workers", ["serial", 0, 1, 8])
def test_scan_downloads_cold_then_warm(g17_store, tmp_path, workers):
    mirror, files = g17_store
    cache = tmp_path / f"cache-{workers}"
    got = run_tool("download-scan", "noaa-goes17", cache, "ABI-L1b-RadM1", CHANNELS, START, END, workers, 1,
                   env=mirror.env())
    assert sorted(int(c) for c in got) == list(range(1, 17))
    for f in files:
        local = cache / "satellite" / "noaa-goes17" / "ABI-L1b-RadM" / "2019" / "335" / "10" / f.name
        assert local.read_bytes() == f.read_bytes()
    assert not any(d["cache_hit"] for d in got.values())
    mirror.clear_log()
    again = run_tool("download-scan", "noaa-goes17", cache, "ABI-L1b-RadM1", CHANNELS, START, END, workers, 1,
                     env=mirror.env())
    assert all(d["cache_hit"] for d in again.values())
    assert [r for r in mirror.requests() if "list-type" not in r["query"]] == []  # nothing but the listing


def test_download_refusals_and_failures(g17_store, tmp_path):
    mirror, files = g17_store
    cache = tmp_path / "cache"
    f = files[0]
    key = f"ABI-L1b-RadM/2019/335/10/{f.name}"
    size = f.stat().st_size
    local = cache / "satellite" / "noaa-goes17" / key
    for bad in ("../../escape.nc", "/etc/passwd", "A/../../x.nc"):
        got = run_tool("download-key", "noaa-goes17", cache, bad, 1, env=mirror.env())
        assert got["error"].startswith(f"refusing GOES object key {bad}: ")
    assert not (tmp_path / "escape.nc").exists() and not cache.exists()
    assert run_tool("download-key", "noaa-goes17", cache, key, size + 1, env=mirror.env()) == {
        "error": f"downloaded byte count mismatch for {key}: expected {size + 1}, got {size}"}
    assert not local.exists()
    path = f"/noaa-goes17/{key}"
    mirror.set_faults({path: [{"short_body": 100, "times": 1}]})
    got = run_tool("download-key", "noaa-goes17", cache, key, size, env=mirror.env())
    assert got["error"].startswith("HTTP error: failed to read "), got
    mirror.set_faults({path: [{"redirect": "rooted", "to": path, "status": 302, "times": 1}]})
    got = run_tool("download-key", "noaa-goes17", cache, key, size, env=mirror.env())
    assert got["error"].startswith("unexpected answer 302 Found for "), got
    mirror.set_faults({path: [{"status": 404, "times": 1}]})
    got = run_tool("download-key", "noaa-goes17", cache, key, size, env=mirror.env())
    assert got["error"].endswith("status code 404"), got
    assert not local.exists() and not [p for p in local.parent.iterdir()]
    mirror.set_faults({path: [{"hang": True, "seconds": 20}]})
    t0 = time.monotonic()
    got = run_tool("download-key", "noaa-goes17", cache, key, size,
                   env=mirror.env(VELMORA_DOWNLOAD_TIMEOUT_SECONDS=1))
    assert time.monotonic() - t0 < 8
    assert "HTTP request failed" in got["error"] and not local.exists()
    mirror.set_faults({})
    assert run_tool("download-key", "noaa-goes17", cache, key, size, env=mirror.env())["1"]["cache_hit"] is False
    assert local.read_bytes() == f.read_bytes()


# ---- recent GLM files ----------------------------------------------------------------------

GLM_SOURCE = next(f for f in sorted(GLM.glob("stactools-goes-glm/*.nc")) if "_G19_" in f.name)


def glm_tree(root, reference, offsets_s, bucket=BUCKET, extra=()):
    """Copies of a real G19 LCFA file re-stamped `offsets_s` seconds after `reference`, in their
    names and contents (each copy one scan of its own)."""
    keys = []
    for off in offsets_s:
        start = reference + dt.timedelta(seconds=off)
        key = f"{hour_folder('GLM-L2-LCFA', start)}/{goes_name('GLM-L2-LCFA', 'G19', start)}"
        restamped_glm(GLM_SOURCE, root / bucket / key, start)
        keys.append(key)
    for key in extra:
        place(GLM_SOURCE, root / bucket / key)
    return keys


REF = dt.datetime(2024, 1, 1, 1, 10, 0, tzinfo=dt.timezone.utc)
REF_TEXT = "2024-01-01T01:10:00Z"


@pytest.fixture()
def glm_store(tmp_path):
    root = tmp_path / "root"
    # Twelve files back to the previous year, one 300 s and one 301 s after the reference, an
    # upper-case .NC key and a name that is not a GOES name.
    offsets = [-60 * k for k in range(1, 11)] + [-3600 - 200, -7800]
    keys = glm_tree(root, REF, offsets + [300, 301],
                    extra=["GLM-L2-LCFA/2024/001/01/upper.NC", "GLM-L2-LCFA/2024/001/00/zz_not_goes.nc"])
    mirror = Mirror(root, tmp_path)
    yield mirror, keys
    mirror.stop()


def test_glm_fetch_selection_pruning_and_hours(glm_store, tmp_path):
    mirror, keys = glm_store
    cache = tmp_path / "cache"
    folder = cache / "satellite" / BUCKET / "GLM-L2-LCFA" / "latest"
    folder.mkdir(parents=True)
    (folder / "old.nc").write_bytes(b"x")
    (folder / "x.NC").write_bytes(b"x")
    (folder / "notes.txt").write_text("kept")
    got = run_tool("glm-fetch", BUCKET, cache, REF_TEXT, 3, 5, 1, env=mirror.env())
    prefixes = [urllib.parse.parse_qs(r["query"])["prefix"][0] for r in mirror.requests() if "list-type" in r["query"]]
    assert prefixes == ["GLM-L2-LCFA/2024/001/01/", "GLM-L2-LCFA/2024/001/00/", "GLM-L2-LCFA/2023/365/23/"]
    eligible = sorted([k for k in keys if "s20240010115010" not in k] + ["GLM-L2-LCFA/2024/001/00/zz_not_goes.nc"])
    assert [d["key"] for d in got["downloads"]] == eligible[-5:]
    assert any(k.endswith("s20240010115000_e20240010115200_c20240010115300.nc") for k in eligible[-5:])  # +300 s
    names = {k.rsplit("/", 1)[1] for k in eligible[-5:]}
    assert {p.name for p in folder.iterdir()} == names | {"notes.txt"}
    flashes = got["flashes"]
    assert {f["source_file"] for f in flashes["flashes"]} <= names
    assert "no GLM flashes" not in json.dumps(flashes)
    mirror.clear_log()
    again = run_tool("glm-fetch", BUCKET, cache, REF_TEXT, 3, 5, 1, env=mirror.env())
    assert all(d["cache_hit"] for d in again["downloads"])
    assert [r for r in mirror.requests() if "list-type" not in r["query"]] == []
    mirror.clear_log()
    one = run_tool("glm-fetch", BUCKET, cache, REF_TEXT, 0, 0, 1, env=mirror.env())
    assert len(one["downloads"]) == 1
    assert len([r for r in mirror.requests() if "list-type" in r["query"]]) == 1
    assert run_tool("glm-fetch", BUCKET, cache, "2020-01-01T00:00:00Z", 1, 5, 1, env=mirror.env()) == {
        "folder": None, "downloads": [], "flashes": None}


def test_two_processes_fetching_into_one_cache_read_their_own_flashes(tmp_path):
    root = tmp_path / "root"
    glm_tree(root, REF, [-20 * k for k in range(1, 13)])
    mirror = Mirror(root, tmp_path)
    try:
        cache = tmp_path / "cache"
        runs = []
        for round_ in range(3):
            procs = [subprocess.Popen([str(tool()), "glm-fetch", BUCKET, str(cache), ref, "1", str(n), "1"],
                                      stdout=subprocess.PIPE, text=True, env=mirror.env())
                     for ref, n in (("2024-01-01T01:10:00Z", 4), ("2024-01-01T01:08:00Z", 3))]
            runs += [json.loads(p.communicate(timeout=120)[0]) for p in procs]
        for got in runs:
            names = {d["key"].rsplit("/", 1)[1] for d in got["downloads"]}
            assert {f["source_file"] for f in got["flashes"]["flashes"]} == names
    finally:
        mirror.stop()
