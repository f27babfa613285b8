#!/usr/bin/env python3
"""Selected-field downloads from the loopback mirror: velmora cold and warm against a plain peer.

Builds a large GRIB2 file (the real GFS-Wave sample's 19 messages repeated) with its .idx on a
loopback mirror posing as the AWS bucket, then fetches N fields of it through velmora's cached
fetch (bench/download/download_bench.cpp, target download_bench) twice: cold (empty cache: .idx
plus merged ranged GETs) and warm (served from the fetch cache). The peer is Python's urllib
fetching the same merged ranges one by one. Prints requests made, bytes moved and seconds.

    python3 bench/download/run_bench.py [--fields 40] [--copies 200] [--bench PATH]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402

SAMPLE = ROOT.parent / "shared" / "data" / "grib2" / "nceplibs" / "gdaswave.t00z.wcoast.0p16.f000.grib2"
OBJECT = "hrrr.20240601/conus/hrrr.t12z.wrfsfcf06.grib2"


def find_bench(explicit):
    return bench_support.find_bench(explicit, "download", "download_bench", ("download", "dev"))


def make_file(folder, copies):
    data = SAMPLE.read_bytes()
    lines = [l.split(":") for l in Path(str(SAMPLE) + ".idx").read_text().splitlines() if l]
    offsets = [int(l[1]) for l in lines]
    out = bytearray()
    idx = []
    n = 0
    for c in range(copies):
        base = len(out)
        out += data
        for i, l in enumerate(lines):
            n += 1
            idx.append(f"{n}:{base + offsets[i]}:d=2024060112:V{c:04d}{l[3]}:{l[4]}:{l[5]}:")
    target = folder / "aws" / OBJECT
    target.parent.mkdir(parents=True)
    target.write_bytes(out)
    Path(str(target) + ".idx").write_text("\n".join(idx) + "\n")
    return idx, len(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fields", type=int, default=40)
    ap.add_argument("--copies", type=int, default=200)
    ap.add_argument("--bench")
    args = ap.parse_args()
    bench = find_bench(args.bench)
    work = Path(tempfile.mkdtemp(prefix="velmora-dl-bench-"))
    proc = None
    try:
        idx, size = make_file(work / "mirror", args.copies)
        rng = random.Random(7)
        chosen = rng.sample(idx, args.fields)
        patterns = [f"{c.split(':')[3]}:{c.split(':')[4]}" for c in chosen]
        log = work / "requests.jsonl"
        proc = subprocess.Popen([sys.executable, str(ROOT / "tools" / "mirror_server.py"), "--root",
                                 str(work / "mirror"), "--log", str(log), "--lifetime", "600"],
                                stdout=subprocess.PIPE, text=True)
        port = json.loads(proc.stdout.readline())["ports"]["127.0.0.1"]
        base = f"http://127.0.0.1:{port}"
        env = dict(os.environ, VELMORA_HRRR_BUCKET_BASE_URL=base + "/aws")

        def run(label):
            before = log.read_text().count("\n") if log.exists() else 0
            out = subprocess.run([str(bench), str(work / "cache")] + patterns, env=env, check=True,
                                 capture_output=True, text=True)
            r = json.loads(out.stdout)
            records = [json.loads(l) for l in log.read_text().splitlines()[before:]] if log.exists() else []
            moved = sum(x["bytes"] for x in records)
            connections = len({x.get("client_port") for x in records})
            print(f"velmora {label:5s}: {len(records):3d} requests over {connections:2d} connections, "
                  f"{moved:10d} bytes moved, "
                  f"{r['bytes']:10d} bytes returned, {r['seconds']:.4f} s, from_cache={r['from_cache']}")
            return r["seconds"]

        print(f"file: {size} bytes, {len(idx)} messages; fetching {args.fields} fields")
        cold = run("cold")
        warm = run("warm")
        # Peer: the same merged ranges with urllib, one after the other.
        offsets = sorted({int(c.split(":")[1]) for c in chosen})
        all_offsets = sorted(int(l.split(":")[1]) for l in idx)
        ranges = []
        for o in offsets:
            nxt = next((x for x in all_offsets if x > o), size)
            if ranges and o <= ranges[-1][1] + 1:
                ranges[-1][1] = max(ranges[-1][1], nxt - 1)
            else:
                ranges.append([o, nxt - 1])
        t = time.perf_counter()
        got = 0
        urllib.request.urlopen(f"{base}/aws/{OBJECT}.idx").read()
        for a, b in ranges:
            req = urllib.request.Request(f"{base}/aws/{OBJECT}", headers={"Range": f"bytes={a}-{b}"})
            got += len(urllib.request.urlopen(req).read())
        peer = time.perf_counter() - t
        print(f"peer (urllib, serial): {len(ranges) + 1:3d} requests, {got:10d} bytes, {peer:.4f} s")
        print(f"ratio cold velmora/peer: {cold / peer:.2f}; warm velmora/peer: {warm / peer:.2f}")
    finally:
        if proc is not None:
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
