"""The loopback mirror tool itself: ranges, HEAD, 404, listings with continuation tokens, faults,
the request log, loopback-only binding and its bounded lifetime."""
import json
import subprocess
import sys
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

MIRROR = Path(__file__).resolve().parents[2] / "tools" / "mirror_server.py"
NS = "{http://s3.amazonaws.com/doc/2006-03-01/}"


@pytest.fixture()
def mirror(tmp_path):
    root = tmp_path / "root"
    (root / "bucket" / "a").mkdir(parents=True)
    for i in range(5):
        (root / "bucket" / "a" / f"f{i}.bin").write_bytes(bytes(range(10)) * (i + 1))
    faults = tmp_path / "faults.json"
    faults.write_text("{}")
    log = tmp_path / "log.jsonl"
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(root), "--faults", str(faults),
                             "--log", str(log), "--lifetime", "60"], stdout=subprocess.PIPE, text=True)
    port = json.loads(proc.stdout.readline())["ports"]["127.0.0.1"]
    yield f"http://127.0.0.1:{port}", faults, log
    proc.terminate()
    proc.wait()


def get(url, headers=None, method="GET"):
    return urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}, method=method))


def test_ranges_head_and_missing(mirror):
    base, _, log = mirror
    r = get(base + "/bucket/a/f1.bin", {"Range": "bytes=3-5"})
    assert r.status == 206 and r.read() == bytes([3, 4, 5])
    assert r.headers["Content-Range"] == "bytes 3-5/20"
    r = get(base + "/bucket/a/f1.bin", {"Range": "bytes=15-"})
    assert r.read() == bytes(range(5, 10)) and r.headers["Content-Range"] == "bytes 15-19/20"
    r = get(base + "/bucket/a/f1.bin", method="HEAD")
    assert r.status == 200 and r.headers["Content-Length"] == "20" and r.read() == b""
    with pytest.raises(urllib.error.HTTPError) as e:
        get(base + "/bucket/nothing")
    assert e.value.code == 404
    with pytest.raises(urllib.error.HTTPError) as e:
        get(base + "/../etc/passwd")
    assert e.value.code == 404
    records = [json.loads(l) for l in log.read_text().splitlines()]
    assert [r["status"] for r in records] == [206, 206, 200, 404, 404]
    assert records[0]["range"] == "bytes=3-5"


def test_listing_pages_with_continuation_tokens(mirror):
    base, _, _ = mirror
    keys, token = [], None
    for _ in range(10):
        url = base + "/bucket?list-type=2&prefix=a/&max-keys=2"
        if token:
            url += "&continuation-token=" + urllib.request.quote(token)
        doc = ET.fromstring(get(url).read())
        keys += [c.find(NS + "Key").text for c in doc.findall(NS + "Contents")]
        if doc.find(NS + "IsTruncated").text != "true":
            break
        token = doc.find(NS + "NextContinuationToken").text
    assert keys == [f"a/f{i}.bin" for i in range(5)]


def test_scripted_faults(mirror):
    base, faults, _ = mirror
    faults.write_text(json.dumps({
        "/bucket/a/f0.bin": [{"status": 503, "times": 2}],
        "/bucket/a/f2.bin": [{"redirect": "relative", "location": "f1.bin", "status": 302}],
        "/bucket/a/f3.bin": [{"ignore_range": True}],
    }))
    for _ in range(2):
        with pytest.raises(urllib.error.HTTPError) as e:
            get(base + "/bucket/a/f0.bin")
        assert e.value.code == 503
    assert get(base + "/bucket/a/f0.bin").status == 200
    assert get(base + "/bucket/a/f2.bin").read() == bytes(range(10)) * 2  # urllib follows the relative Location
    r = get(base + "/bucket/a/f3.bin", {"Range": "bytes=0-0"})
    assert r.status == 200 and len(r.read()) == 40


def test_scripted_body_answers_200_until_used_up(mirror):
    base, faults, _ = mirror
    page = "<html><body>503 Service Unavailable</body></html>"
    faults.write_text(json.dumps({"/bucket/a/f1.bin": [{"body": page, "times": 1}]}))
    r = get(base + "/bucket/a/f1.bin", {"Range": "bytes=3-5"})
    assert r.status == 200 and r.read() == page.encode() and "Content-Range" not in r.headers
    r = get(base + "/bucket/a/f1.bin", {"Range": "bytes=3-5"})
    assert r.status == 206 and r.read() == bytes([3, 4, 5])


def test_refuses_other_addresses_and_stops_by_itself(tmp_path):
    bad = subprocess.run([sys.executable, str(MIRROR), "--root", str(tmp_path), "--host", "0.0.0.0"],
                         capture_output=True, text=True)
    assert bad.returncode != 0 and "loopback" in bad.stderr
    t = time.monotonic()
    done = subprocess.run([sys.executable, str(MIRROR), "--root", str(tmp_path), "--lifetime", "0.5"],
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 0 and time.monotonic() - t < 15


def raw_request(base, path, seconds):
    """Sends a GET over a plain socket and returns everything received within `seconds`."""
    import socket
    host, port = base[len("http://"):].split(":")
    got = b""
    with socket.create_connection((host, int(port)), timeout=seconds) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                break
            got += chunk
    return got


def test_silent_and_interim_only_faults_and_lying_totals(mirror):
    base, faults, log = mirror
    faults.write_text(json.dumps({
        "/bucket/a/f0.bin": [{"hang": True, "seconds": 5}],
        "/bucket/a/f1.bin": [{"continue_only": True, "seconds": 5}],
        "/bucket/a/f2.bin": [{"content_range_total": 18446744073709551615}],
        "/bucket/a/f4*": [{"status": 410}],
        "*": [{"status": 418}],
    }))
    # Accepts, never answers: nothing arrives within the client's patience.
    assert raw_request(base, "/bucket/a/f0.bin", 0.6) == b""
    # Only interim answers, never a final status.
    got = raw_request(base, "/bucket/a/f1.bin", 0.6)
    assert got.startswith(b"HTTP/1.1 100 Continue\r\n\r\n")
    assert set(got.split(b"\r\n\r\n")[:-1]) == {b"HTTP/1.1 100 Continue"}
    # A ranged answer whose total is a lie; the bytes themselves are the real ones.
    r = get(base + "/bucket/a/f2.bin", {"Range": "bytes=0-0"})
    assert r.status == 206 and r.read() == b"\x00"
    assert r.headers["Content-Range"] == "bytes 0-0/18446744073709551615"
    # A key ending in "*" covers the paths it begins, the longest first; "*" alone every path.
    for name, code in (("f4.bin", 410), ("f3.bin", 418)):
        with pytest.raises(urllib.error.HTTPError) as e:
            get(base + "/bucket/a/" + name)
        assert e.value.code == code
    statuses = [json.loads(l)["status"] for l in log.read_text().splitlines()]
    assert statuses == [None, 100, 206, 410, 418]
