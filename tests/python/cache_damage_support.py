"""What the cache-damage tests share: one render of the sample hour on the object-store mirror
that keeps every kind of cache payload (the direct lane's field and grid, the derived lane's
decoded surface and pressure volumes, the windowed lane's payload), the files it leaves, the
forms of damage done to them (and of what is no file at a lock's path), and a render in a child
process with a time bound (a run that waits fails the test instead of hanging it)."""
import contextlib
import hashlib
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import velmora
from sample_run_support import DATE, velmora_json_in_child

HOUR = 6
DOMAIN = "oklahoma"
CHILD_TIMEOUT_S = 300

DAMAGE_RUN = {"source": "aws", "direct_recipes": ["2m_temperature"], "derived_recipes": ["sbcape"],
              "windowed_products": ["qpf_1h"]}

# Every attested cache file (field, grid, decoded volume, windowed payload) begins with the same
# 92 bytes before its record: u32 schema, u64 record length, the 64-digit SHA-256 as a text
# (u64 length, then the digits), u64 record length.
ENVELOPE_BYTES = 4 + 8 + 8 + 64 + 8


def render(cache, out, **members):
    """render-maps of the sample hour for the one domain; that domain's report."""
    request = {"date": DATE, "cycle": 18, "forecast_hour": HOUR, "domains": [DOMAIN], "cache_dir": str(cache),
               "out_dir": str(out), **members}
    report = json.loads(velmora.render_maps_json(json.dumps(request)))
    [domain] = report["domains"]
    return domain


def render_in_child(cache, out, run=None, env=None):
    """The render of `run` (DAMAGE_RUN when none) in a child process that may take CHILD_TIMEOUT_S
    at most, with this process's environment and the variables of `env`: the domain's report and
    the child's standard error."""
    request = {"date": DATE, "cycle": 18, "forecast_hour": HOUR, "domains": [DOMAIN], "cache_dir": str(cache),
               "out_dir": str(out), **(run or DAMAGE_RUN)}
    report, notes = velmora_json_in_child("render_maps_json", request, env=env, timeout=CHILD_TIMEOUT_S)
    [domain] = report["domains"]
    return domain, notes


def maps(out):
    """{file name: bytes} of every PNG below `out`."""
    return {p.name: p.read_bytes() for p in sorted(Path(out).rglob("*.png"))}


def payloads(cache, pattern):
    """The cache files of the sample run matching `pattern` below the run's folder."""
    return sorted(cache.glob(f"hrrr/{DATE}/18z/{pattern}"))


def the_payload(cache, pattern):
    [path] = payloads(cache, pattern)
    return path


def flipped(data, count=16):
    """`data` with `count` bytes in its middle inverted (XOR 0xA5)."""
    damaged = bytearray(data)
    middle = len(damaged) // 2
    damaged[middle:middle + count] = bytes(b ^ 0xA5 for b in damaged[middle:middle + count])
    return bytes(damaged)


def bare_record(attested):
    """The record inside an attested cache file, as caches wrote it before the envelope."""
    record = attested[ENVELOPE_BYTES:]
    assert attested[20:84].decode() == hashlib.sha256(record).hexdigest(), "an attested file"
    return record


# The forms of something that is no file at a path where a run expects a lock file (or none).
NO_FILE_FORMS = {
    "fifo": os.mkfifo,
    "folder": lambda path: path.mkdir(),
    "dangling link": lambda path: path.symlink_to(path.with_name("nowhere")),
}


def folder_in_place(path):
    """Replaces the file at `path` by a folder holding one file."""
    path.unlink()
    path.mkdir()
    (path / "inside").write_bytes(b"not a cache record")


@contextlib.contextmanager
def unwritable(folders):
    """The folders made unwritable for this process while the block runs: read-only modes for
    an ordinary user; for root, whom modes do not stop, the immutable attribute (the test is
    skipped where the file system refuses it)."""
    folders = list(dict.fromkeys(folders))
    root = os.geteuid() == 0
    done = []
    try:
        for folder in folders:
            if root:
                made = subprocess.run(["chattr", "+i", str(folder)], capture_output=True, text=True) \
                    if shutil.which("chattr") else None
                if made is None or made.returncode != 0:
                    pytest.skip("running as root where the immutable attribute cannot be set: "
                                f"{made.stderr.strip() if made else 'no chattr'}")
            else:
                folder.chmod(0o555)
            done.append(folder)
        yield
    finally:
        for folder in done:
            if root:
                subprocess.run(["chattr", "-i", str(folder)], check=True)
            else:
                folder.chmod(0o755)


def clean_run_in(folder):
    """A clean run of DAMAGE_RUN into `folder`: its cache, its files' bytes by path below the
    cache, and its maps."""
    cache = folder / "cache"
    domain = render(cache, folder / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    files = {p.relative_to(cache): p.read_bytes() for p in cache.rglob("*") if p.is_file()}
    return cache, files, maps(folder / "out")


@contextlib.contextmanager
def tmpfs(folder, options):
    """A tmpfs mounted at `folder` with `options`, unmounted afterwards; skips where mounting is
    refused (it needs root or the right to mount)."""
    folder.mkdir()
    if shutil.which("mount") is None:
        pytest.skip("no mount command on this machine")
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)], capture_output=True,
                          text=True)
    if made.returncode != 0:
        pytest.skip(f"a tmpfs cannot be mounted here (needs root or the right to mount): {made.stderr.strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)
        folder.rmdir()


def fill_nearly(mounted, spare=65536):
    """Fills the file system at `mounted` with the file "filler" up to its last `spare` bytes (by
    default 64 KiB: a few small files still fit, a downloaded model file does not)."""
    filler = mounted / "filler"
    with open(filler, "wb") as out:
        with contextlib.suppress(OSError):
            while True:
                out.write(b"\0" * 65536)
                out.flush()
    filler.write_bytes(b"\0" * (filler.stat().st_size - spare))
