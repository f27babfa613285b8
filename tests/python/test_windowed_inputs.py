"""Windowed hourly inputs and batch preparation (through the windowed_tool test program).

The data services are the loopback mirror serving the sample run (object stores on 127.0.0.1,
NOMADS on 127.0.0.2), or a copy of the run's HRRR surface files with messages cut out by their
.idx byte ranges (the .idx rewritten), re-encoded with ecCodes, or replaced by a real file of
../shared/data. References: ecCodes' values of the same messages with rows turned north-up;
decode-cache files are read back here with struct and hashlib.
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

eccodes = pytest.importorskip("eccodes")

from built_tools import find_built_tool  # noqa: E402
from sample_run_support import DATE, ec_each_message  # noqa: E402
from windowed_support import CYCLE, Mirror  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
TWO_WINDOW_FILE = DATA / "grib2" / "herbie" / "subset_20201214_hrrr.t00z.wrfsfcf12.grib2"

BUCKET_DIR = f"hrrr.{DATE}/conus"  # the object-store layout of the sample run
CONUS = ("-125", "-66", "24", "50")
SIZE = ("800", "600")


def sfc_name(hour):
    return f"hrrr.t18z.wrfsfcf{hour:02d}.grib2"


def tool(*args, env):
    exe = find_built_tool("VELMORA_WINDOWED_TOOL", "products/windowed", "windowed_tool")
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout)


def load(env, family, cache, hours, f=6, *extra):
    return tool("load", family, cache, "hrrr", DATE, CYCLE, "aws", f, ",".join(map(str, hours)), *extra, env=env)


def prepare(env, cache, out, f, products, *extra, bounds=CONUS, size=SIZE):
    return tool("prepare", cache, out, "hrrr", DATE, CYCLE, "aws", f, *size, *bounds, ",".join(products) or "-",
                *extra, env=env)


# ---- the mirror ---------------------------------------------------------------------------

@pytest.fixture()
def mirror(sample_run, tmp_path):
    with Mirror(sample_run / "mirror", tmp_path) as m:
        yield m


# ---- .idx-cut copies of the run ------------------------------------------------------------

def idx_entries(grib, idx):
    """(line fields, message bytes) per .idx line, the byte range running to the next offset."""
    data = grib.read_bytes()
    lines = [line.split(":") for line in idx.read_text().splitlines() if line]
    offsets = [int(f[1]) for f in lines] + [len(data)]
    return [(f, data[offsets[i]:offsets[i + 1]]) for i, f in enumerate(lines)]


def write_with_idx(path, entries):
    """Writes the messages back to back and their .idx with renumbered lines and new offsets."""
    data = bytearray()
    lines = []
    for n, (fields, message) in enumerate(entries, start=1):
        lines.append(":".join([str(n), str(len(data))] + fields[2:]))
        data += message
    path.write_bytes(bytes(data))
    Path(str(path) + ".idx").write_text("\n".join(lines) + "\n")


def run_copy(sample_run, tmp_path):
    """The run's HRRR surface files under a new mirror root (hard links where possible)."""
    src = sample_run / "mirror" / BUCKET_DIR
    root = tmp_path / "mirror"
    dst = root / BUCKET_DIR
    dst.mkdir(parents=True)
    for f in src.iterdir():
        if ".wrfsfcf" not in f.name:
            continue
        try:
            os.link(f, dst / f.name)
        except OSError:
            shutil.copy2(f, dst / f.name)
    return root, dst


def cut(dst, hour, keep):
    """Rewrites hour's surface file with only the .idx lines for which keep(fields) is true."""
    grib = dst / sfc_name(hour)
    entries = idx_entries(grib, Path(str(grib) + ".idx"))
    (Path(str(grib) + ".idx")).unlink()
    grib.unlink()
    write_with_idx(grib, [e for e in entries if keep(e[0])])


def replace_message(dst, hour, match, edit):
    """Re-encodes the messages whose .idx line matches with ecCodes: edit(handle)."""
    grib = dst / sfc_name(hour)
    entries = idx_entries(grib, Path(str(grib) + ".idx"))
    out = []
    for fields, message in entries:
        if match(fields):
            h = eccodes.codes_new_from_message(message)
            try:
                edit(h)
                message = eccodes.codes_get_message(h)
            finally:
                eccodes.codes_release(h)
        out.append((fields, message))
    Path(str(grib) + ".idx").unlink()
    grib.unlink()
    write_with_idx(grib, out)


# ---- ecCodes reference ---------------------------------------------------------------------

def ec_messages(path):
    def read(h, m):
        get = m.pop("get")
        m.update(pdt=get("productDefinitionTemplateNumber"), nx=get("Nx"), ny=get("Ny"))
        if m["pdt"] == 8:
            m["unit"] = get("indicatorOfUnitForTimeRange")
            m["length"] = get("lengthOfTimeRange")
        a = m["values"].reshape(m["ny"], m["nx"])
        if m["scan"] & 0x40:
            a = a[::-1]
        m["values"] = np.ascontiguousarray(a).ravel()
        return m

    return ec_each_message(path, read)


def ec_records(path, d, c, ns, surface, level=None, hour=None):
    """{window: values} of the first message of each hourly window, as the loaders pick them."""
    recs = {}
    for m in ec_messages(path):
        if (d is not None and m["discipline"] != d) or m["category"] != c or m["number"] not in ns:
            continue
        if m["surface"] != surface or (level is not None and abs(m["level"] - level) >= 0.25):
            continue
        window = m["length"] if m.get("unit") == 1 else hour
        recs.setdefault(window, m["values"])
    return recs


def read_f64(path):
    return np.fromfile(path, dtype="<f8")


def same(a, b):
    np.testing.assert_array_equal(np.asarray(a), np.asarray(b))


# ---- decode-cache files, read independently ------------------------------------------------

def read_cache_file(path):
    data = Path(path).read_bytes()
    version, payload_len = struct.unpack_from("<IQ", data, 0)
    pos = 12
    (n,) = struct.unpack_from("<Q", data, pos)
    digest = data[pos + 8:pos + 8 + n].decode()
    pos += 8 + n
    (n,) = struct.unpack_from("<Q", data, pos)
    payload = data[pos + 8:pos + 8 + n]
    assert pos + 8 + n == len(data)
    return version, payload_len, digest, payload


def parse_records(payload):
    (r,) = struct.unpack_from("<Q", payload, 0)
    pos, out = 8, []
    for _ in range(r):
        window, n = struct.unpack_from("<HQ", payload, pos)
        pos += 10
        out.append((window, np.frombuffer(payload, "<f8", n, pos)))
        pos += 8 * n
    assert pos == len(payload)
    return out


def parse_snapshot(payload):
    pos, out = 0, []
    for _ in range(3):
        tag = payload[pos]
        pos += 1
        if tag == 0:
            out.append(None)
            continue
        assert tag == 1
        (n,) = struct.unpack_from("<Q", payload, pos)
        out.append(np.frombuffer(payload, "<f8", n, pos + 8))
        pos += 8 + 8 * n
    assert pos == len(payload)
    return out


def envelope(payload, version=5, length=None, digest=None):
    digest = (digest or hashlib.sha256(payload).hexdigest()).encode()
    length = len(payload) if length is None else length
    return (struct.pack("<IQ", version, length) + struct.pack("<Q", len(digest)) + digest
            + struct.pack("<Q", len(payload)) + payload)


# ---- loaders on the sample run -------------------------------------------------------------

def test_apcp_hours_equal_ecc_and_follow_the_window_table(tmp_path, mirror, sample_run):
    out = load(mirror.env, "apcp", tmp_path / "cache", range(1, 7), 6, "--dump", tmp_path / "dump")
    files = sample_run / "mirror" / BUCKET_DIR
    for h in range(1, 7):
        got = out["outcomes"][str(h)]
        # Hour 1 holds its 0-1 h total only; later hours the last hour and the run so far.
        assert got["windows"] == ([1] if h == 1 else [1, h]), h
        ref = ec_records(files / sfc_name(h), 0, 1, (8,), 1, hour=h)
        assert sorted(ref) == got["windows"]
        for w, values in ref.items():
            same(read_f64(tmp_path / "dump" / f"h{h}_w{w}.f64"), values)
    assert [f["hour"] for f in out["hour_fetches"]] == list(range(1, 7))
    assert all(f["input_fetch"]["planned_family"] == "sfc" for f in out["hour_fetches"])
    assert out["counters"]["grib_parses"] == 6 and out["counters"]["cache_stores"] == 6


@pytest.mark.parametrize("family,selector,expected_windows", [
    ("uh", dict(d=None, c=7, ns=(15, 199), surface=103, level=5000.0), [1]),
    ("wind", dict(d=0, c=2, ns=(1,), surface=103, level=10.0), [1]),
])
def test_helicity_and_wind_hours_equal_ecc(tmp_path, mirror, sample_run, family, selector, expected_windows):
    out = load(mirror.env, family, tmp_path / "cache", [1, 3, 6], 6, "--dump", tmp_path / "dump")
    files = sample_run / "mirror" / BUCKET_DIR
    for h in (1, 3, 6):
        assert out["outcomes"][str(h)]["windows"] == expected_windows
        ref = ec_records(files / sfc_name(h), selector["d"], selector["c"], selector["ns"], selector["surface"],
                         selector["level"], hour=h)
        same(read_f64(tmp_path / "dump" / f"h{h}_w1.f64"), ref[1])
    # Each hour is one bundle whose .idx patterns hold the family's own.
    wanted = {"uh": {"UPHL", "MXUPHL"}, "wind": {"WIND:10 m above ground"}}[family]
    for fetched in out["fetched"]:
        assert wanted <= set(fetched["patterns"])


def test_snapshot_hours_equal_ecc(tmp_path, mirror, sample_run):
    out = load(mirror.env, "snapshot", tmp_path / "cache", [2, 5], 6, "--dump", tmp_path / "dump")
    files = sample_run / "mirror" / BUCKET_DIR
    for h in (2, 5):
        assert out["outcomes"][str(h)]["fields"] == ["temperature_2m", "relative_humidity_2m", "dewpoint_2m"]
        for name, (c, n) in {"temperature_2m": (0, 0), "relative_humidity_2m": (1, 1),
                             "dewpoint_2m": (0, 6)}.items():
            ref = [m for m in ec_messages(files / sfc_name(h))
                   if m["discipline"] == 0 and m["category"] == c and m["number"] == n and m["surface"] == 103
                   and abs(m["level"] - 2.0) < 0.25]
            same(read_f64(tmp_path / "dump" / f"h{h}_{name}.f64"), ref[-1]["values"])
        # The snapshot payload: three tagged arrays, length sum(9 + 8N).
        version, payload_len, digest, payload = read_cache_file(out["cache_paths"][str(h)])
        t, rh, td = parse_snapshot(payload)
        assert version == 5 and payload_len == len(payload) == 3 * (9 + 8 * t.size)
        assert hashlib.sha256(payload).hexdigest() == digest
        same(t, read_f64(tmp_path / "dump" / f"h{h}_temperature_2m.f64"))


def test_missing_points_stay_nan_where_ecc_masks_them(tmp_path, sample_run):
    root, dst = run_copy(sample_run, tmp_path)

    def with_bitmap(h):
        values = eccodes.codes_get_values(h)
        values[::7] = 9999.0
        eccodes.codes_set(h, "bitmapPresent", 1)
        eccodes.codes_set(h, "missingValue", 9999.0)
        eccodes.codes_set_values(h, values)

    replace_message(dst, 2, lambda f: f[3] == "APCP" and f[5].startswith("1-2 hour"), with_bitmap)
    with Mirror(root, tmp_path) as m:
        out = load(m.env, "apcp", tmp_path / "cache", [2], 6, "--dump", tmp_path / "dump")
    assert out["outcomes"]["2"]["windows"] == [1, 2]
    ref = ec_records(dst / sfc_name(2), 0, 1, (8,), 1, hour=2)
    got = read_f64(tmp_path / "dump" / "h2_w1.f64")
    assert np.isnan(ref[1]).sum() > 1000
    same(got, ref[1])
    same(read_f64(tmp_path / "dump" / "h2_w2.f64"), ref[2])


def on_sample_run(handle):
    """The message moved to the sample run's 18z cycle (the lanes read a message's run and hour),
    its window ending at the same forecast hour."""
    end = eccodes.codes_get(handle, "endStep")
    eccodes.codes_set(handle, "dataDate", int(DATE))
    eccodes.codes_set(handle, "dataTime", 1800)
    eccodes.codes_set(handle, "endStep", end)
    return eccodes.codes_get_message(handle)


def two_window_mirror(sample_run, tmp_path):
    """The run's copy with the real two-window HRRR file (0-12 h and 11-12 h APCP), moved to the
    sample run's cycle, as hour 12."""
    root, dst = run_copy(sample_run, tmp_path)
    entries = []
    messages = ec_each_message(TWO_WINDOW_FILE, lambda h, m: (on_sample_run(h), m["get"]("lengthOfTimeRange")))
    for message, window in messages:
        fields = ["0", "0", "d=2026061518", "APCP", "surface", f"{12 - window}-12 hour acc fcst", ""]
        entries.append((fields, message))
    write_with_idx(dst / sfc_name(12), entries)
    return root


def test_real_two_window_file_gives_records_1_and_12(tmp_path, sample_run):
    with Mirror(two_window_mirror(sample_run, tmp_path), tmp_path) as m:
        out = load(m.env, "apcp", tmp_path / "cache", [12], 12, "--dump", tmp_path / "dump")
    assert out["outcomes"]["12"]["windows"] == [1, 12]
    ref = ec_records(TWO_WINDOW_FILE, 0, 1, (8,), 1, hour=12)
    assert sorted(ref) == [1, 12]
    for w in (1, 12):
        same(read_f64(tmp_path / "dump" / f"h12_w{w}.f64"), ref[w])
    assert float(np.nanmax(ref[12])) == pytest.approx(135.36, abs=0.01)


def test_caching_off_reads_and_writes_nothing_yet_counts_decode_time(tmp_path, sample_run):
    with Mirror(two_window_mirror(sample_run, tmp_path), tmp_path) as m:
        out = load(m.env, "apcp", tmp_path / "cache", [12], 12, "--no-cache")
    assert out["outcomes"]["12"]["windows"] == [1, 12]
    assert out["counters"] == dict(grib_parses=1, cache_reads=0, cache_hits=0, cache_stores=0)
    assert out["decode_ms_total"] > 0, "two 1799 x 1059 grids take more than a millisecond to unpack"
    assert not list((tmp_path / "cache").rglob("decoded"))


# ---- the decode cache ----------------------------------------------------------------------

def test_cache_file_reads_back_and_a_second_load_parses_no_grib(tmp_path, mirror):
    cache = tmp_path / "cache"
    first = load(mirror.env, "apcp", cache, [1, 2], 2)
    for h, windows in ((1, [1]), (2, [1, 2])):
        path = Path(first["cache_paths"][str(h)])
        assert path.name == "windowed_apcp.bin" and path.parent.name == "decoded"
        version, payload_len, digest, payload = read_cache_file(path)
        records = parse_records(payload)
        assert version == 5 and payload_len == len(payload)
        assert digest == hashlib.sha256(payload).hexdigest()
        assert [w for w, _ in records] == windows
        assert len(payload) == 8 + sum(10 + 8 * v.size for _, v in records)
        assert first["outcomes"][str(h)]["payload_sha256"] == digest
    second = load(mirror.env, "apcp", cache, [1, 2], 2)
    assert second["counters"] == dict(grib_parses=0, cache_reads=2, cache_hits=2, cache_stores=0)
    assert second["outcomes"] == first["outcomes"]
    assert all(f["fetch_cache_hit"] for f in second["hour_fetches"])


@pytest.mark.parametrize("case", ["envelope version 6", "wrong length", "wrong digest", "three bytes"])
def test_rejected_cache_files_are_moved_aside_and_stored_afresh(tmp_path, mirror, case):
    cache = tmp_path / "cache"
    first = load(mirror.env, "apcp", cache, [3], 3)
    path = Path(first["cache_paths"]["3"])
    _, _, _, payload = read_cache_file(path)
    bad, reason = {
        "envelope version 6": (envelope(payload, version=6), "schema_mismatch"),
        "wrong length": (envelope(payload, length=len(payload) + 1), "payload_attestation_mismatch"),
        "wrong digest": (envelope(payload, digest="0" * 64), "payload_attestation_mismatch"),
        "three bytes": (b"\x01\x02\x03", "decode_error"),
    }[case]
    path.write_bytes(bad)
    again = load(mirror.env, "apcp", cache, [3], 3)
    assert again["counters"]["grib_parses"] == 1 and again["counters"]["cache_stores"] == 1
    assert again["outcomes"] == first["outcomes"]
    aside = [p.name for p in path.parent.iterdir() if p.name != path.name]
    assert len(aside) == 1 and aside[0].startswith(f"windowed_apcp.bin.corrupt-{reason}-"), aside
    assert (path.parent / aside[0]).read_bytes() == bad
    version, _, digest, fresh = read_cache_file(path)
    assert version == 5 and fresh == payload and digest == hashlib.sha256(payload).hexdigest()


# ---- per-hour failures ---------------------------------------------------------------------

def test_a_404_hour_fails_alone_without_a_fetch_record(tmp_path, mirror):
    mirror.fault({f"/{BUCKET_DIR}/{sfc_name(5)}": [{"status": 404}],
                  f"/{BUCKET_DIR}/{sfc_name(5)}.idx": [{"status": 404}]})
    out = load(mirror.env, "uh", tmp_path / "cache", [4, 5, 6], 6)
    assert out["outcomes"]["5"]["error"].startswith("hour 5 fetch failed: ")
    assert out["outcomes"]["4"]["windows"] == [1] and out["outcomes"]["6"]["windows"] == [1]
    assert [f["hour"] for f in out["hour_fetches"]] == [4, 6]


def test_a_file_without_helicity_gives_the_text_and_a_fetch_record(tmp_path, sample_run):
    root, dst = run_copy(sample_run, tmp_path)
    cut(dst, 4, lambda f: f[3] != "MXUPHL")
    with Mirror(root, tmp_path) as m:
        out = load(m.env, "uh", tmp_path / "cache", [3, 4], 6)
    assert out["outcomes"]["4"] == {"error": "no native 2-5 km UH max fields were found in subset"}
    assert out["outcomes"]["3"]["windows"] == [1]
    assert [f["hour"] for f in out["hour_fetches"]] == [3, 4]


@pytest.mark.parametrize("length", [60, 15])
def test_a_wind_maximum_in_minutes_is_read_by_its_length(tmp_path, sample_run, length):
    root, dst = run_copy(sample_run, tmp_path)

    def minutes(h):
        eccodes.codes_set(h, "indicatorOfUnitForTimeRange", 0)
        eccodes.codes_set(h, "lengthOfTimeRange", length)

    replace_message(dst, 3, lambda f: f[3] == "WIND", minutes)
    ref = [m for m in ec_messages(dst / sfc_name(3)) if m["category"] == 2 and m["number"] == 1]
    assert ref and ref[0]["unit"] == 0 and ref[0]["length"] == length
    with Mirror(root, tmp_path) as m:
        out = load(m.env, "wind", tmp_path / "cache", [2, 3], 6)
    assert out["outcomes"]["2"]["windows"] == [1]
    if length == 60:
        # Sixty minutes are the hour's window, whatever unit writes them.
        assert "error" not in out["outcomes"]["3"], out["outcomes"]["3"]
        assert out["outcomes"]["3"]["windows"] == [1]
    else:
        # A quarter of an hour is no hourly window: the text says what the file holds instead.
        assert out["outcomes"]["3"] == {
            "error": "GRIB message for 10 m wind max: the file holds a 15-minute window ending at hour 3"}


# ---- preparation ---------------------------------------------------------------------------

def blockers(out):
    return [(b["product"], b["reason"]) for b in out["blockers"]]


def test_hour_zero_blocks_everything_loads_geometry_and_plans_nothing(tmp_path, mirror):
    products = ["qpf_1h", "uh_2to5km_3h_max", "10m_wind_0_24h_max", "2m_rh_0_48h_min"]
    out = prepare(mirror.env, tmp_path / "cache", tmp_path / "out", 0, products)
    assert blockers(out) == [
        ("qpf_1h", "1-h QPF requires forecast hour >= 1 because HRRR APCP windows start at 0-1 h"),
        ("uh_2to5km_3h_max", "3-h UH max requires forecast hour >= 3"),
        ("10m_wind_0_24h_max", "0-24 h 10 m wind max requires forecast hour >= 24"),
        ("2m_rh_0_48h_min", "0-48 h 2 m surface snapshot window requires forecast hour >= 48; "
                            "use a HRRR extended cycle for 24-48 h products")]
    st = out["shared_timing"]
    assert out["fetch_calls"] == 0 and out["products"] == 0
    assert (out["nx"], out["ny"]) == (180, 106) and out["projection"]
    for key in ("surface", "nat", "wind", "temp"):
        assert st[f"{key}_hours_loaded"] == []
    assert st["geometry_fetch"]["planned_product"] == "sfc" and st["geometry_input_fetch"]["planned_family"] == "sfc"
    assert st["project_ms"] == 0
    assert (tmp_path / "out").is_dir()


def test_empty_product_list_settles_geometry_only(tmp_path, mirror):
    out = prepare(mirror.env, tmp_path / "cache", tmp_path / "out", 3, [])
    assert out["blockers"] == [] and out["products"] == 0 and out["fetch_calls"] == 0
    assert out["shared_timing"]["geometry_fetch"]["resolved_url"].endswith(sfc_name(3))
    assert out["shared_timing"]["geometry_decode_cache_hit"] is False


def test_qpf_6h_twice_at_hour_6_needs_no_fallback(tmp_path, mirror):
    out = prepare(mirror.env, tmp_path / "cache", tmp_path / "out", 6, ["qpf_6h", "qpf_6h"])
    assert out["blockers"] == []
    st = out["shared_timing"]
    assert st["surface_hours_loaded"] == [6] and [f["hour"] for f in st["surface_hour_fetches"]] == [6]
    assert out["outcomes"]["apcp"]["6"]["windows"] == [1, 6]
    assert out["fetch_calls"] == 1 and st["project_ms"] == 0


def test_qpf_6h_loads_hours_1_to_5_when_hour_6_lacks_its_window(tmp_path, sample_run):
    root, dst = run_copy(sample_run, tmp_path)
    cut(dst, 6, lambda f: not (f[3] == "APCP" and f[5].startswith("0-6 hour")))
    with Mirror(root, tmp_path) as m:
        out = prepare(m.env, tmp_path / "cache", tmp_path / "out", 6, ["qpf_6h"])
    st = out["shared_timing"]
    assert st["surface_hours_loaded"] == [1, 2, 3, 4, 5, 6]
    assert [f["hour"] for f in st["surface_hour_fetches"]] == [6, 1, 2, 3, 4, 5]
    assert out["outcomes"]["apcp"]["6"]["windows"] == [1]
    for h in range(1, 6):
        assert 1 in out["outcomes"]["apcp"][str(h)]["windows"]
    assert out["fetch_calls"] == 6


def test_geometry_by_the_second_way_on_a_file_of_2m_fields(tmp_path, sample_run):
    root, dst = run_copy(sample_run, tmp_path)
    cut(dst, 2, lambda f: f[3] in ("TMP", "RH", "DPT") and f[4] == "2 m above ground")
    with Mirror(root, tmp_path) as m:
        out = prepare(m.env, tmp_path / "cache", tmp_path / "out", 2, ["qpf_1h"])
    assert "error" not in out, out.get("error")
    st = out["shared_timing"]
    assert (out["nx"], out["ny"]) == (180, 106) and out["projection"]
    assert st["geometry_decode_cache_hit"] is False
    assert st["geometry_fetch"]["planned_product"] == "sfc"
    assert sorted(st["geometry_input_fetch"]["request"]) == ["cycle", "forecast_hour", "model", "product"]
    # The hour-2 file has no precipitation now: its hour fails, not the batch.
    assert out["outcomes"]["apcp"]["2"] == {"error": "no APCP surface accumulation fields were found in subset"}


def test_both_geometry_ways_failing_name_both_causes(tmp_path, mirror):
    # Hour 7 is not in the run: the input is missing, so the batch has no grid and each product
    # available at F is a blocker with the text; one below its hour keeps its own. Nothing more
    # is fetched.
    out = prepare(mirror.env, tmp_path / "cache", tmp_path / "out", 7, ["qpf_24h", "qpf_1h"])
    assert "error" not in out, out
    assert (out["nx"], out["ny"], out["projection"], out["products"]) == (0, 0, False, 0)
    assert out["fetch_calls"] == 0 and out["outcomes"] == {}
    [(early, early_reason), (product, text)] = blockers(out)
    assert (early, early_reason) == ("qpf_24h", "24-h QPF requires forecast hour >= 24")
    assert product == "qpf_1h"
    assert text.startswith("windowed geometry unavailable: surface-bundle decode failed (")
    assert "); minimal GRIB grid decode failed (" in text
    first, second = text.split("); minimal GRIB grid decode failed (")
    # Each way names its own failed download.
    for cause in (first, second[:-1]):
        assert sfc_name(7) in cause and "404" in cause
    assert second.endswith(")")


def test_a_geometry_that_fails_for_a_fault_of_the_run_ends_the_preparation(tmp_path, mirror):
    # Hour 6 is on the server, but no map of width 0 can be framed: not a missing input.
    out = prepare(mirror.env, tmp_path / "cache", tmp_path / "out", 6, ["qpf_1h"], size=("0", "600"))
    assert out["error"].startswith("windowed geometry unavailable: surface-bundle decode failed ("), out


def test_second_preparation_with_the_mirror_stopped_is_served_from_the_caches(tmp_path, mirror):
    products = ["qpf_6h", "qpf_total", "uh_2to5km_run_max", "10m_wind_1h_max"]
    args = (tmp_path / "cache", tmp_path / "out", 6, products)
    first = prepare(mirror.env, *args)
    assert first["blockers"] == []
    mirror.stop()
    second = prepare(mirror.env, *args)
    assert second["outcomes"] == first["outcomes"]
    assert second["counters"]["grib_parses"] == 0
    assert second["counters"]["cache_hits"] == second["counters"]["cache_reads"] > 0
    s1, s2 = first["shared_timing"], second["shared_timing"]
    for key in ("surface_hour_fetches", "uh_hour_fetches", "wind_hour_fetches", "temp_hour_fetches"):
        assert all(f["fetch_cache_hit"] for f in s2[key]), key
        strip = lambda fs: [{k: v for k, v in f.items() if k != "fetch_cache_hit"} for f in fs]  # noqa: E731
        assert strip(s2[key]) == strip(s1[key]), key
    for key in ("surface_hours_loaded", "nat_hours_loaded", "wind_hours_loaded", "temp_hours_loaded"):
        assert s2[key] == s1[key]
    assert s2["geometry_fetch_cache_hit"] and s2["geometry_decode_cache_hit"]
    assert s1["nat_hours_loaded"] == [1, 2, 3, 4, 5, 6]
