"""Projected basemap overlays on tiny shapefiles (pyshp) under VELMORA_BASEMAP_DIR.

The basemap sets are read once per process, so every case runs in a process of its own. The
grid is on the latitude-longitude projection (map_proj 6): vertices keep their degrees and the
keep boxes read in degrees. Lines keep the frame grown by 10% of its width and height on each
side, split into runs at outside vertices (runs of one dropped); polygons keep the rings whose
box meets the frame grown by half on each side (touching counts), grouped by the shapefile's
polygons.
"""
import json
import os
import subprocess
import sys

import numpy as np
import pytest
import shapefile  # pyshp

import velmora

SPEC = {"projection": {"map_proj": 6}, "basemap_style": "filled", "title": "t"}
LAT, LON = np.meshgrid(np.linspace(30.0, 40.0, 3), np.linspace(-100.0, -90.0, 4), indexing="ij")


def frame():
    """The padded extent (x_min, x_max, y_min, y_max) of the test grid."""
    report = velmora.describe_projected_geometry(SPEC, LAT, LON)
    return report["data_extent"]


def grown(fraction):
    x0, x1, y0, y1 = frame()
    dx, dy = (x1 - x0) * fraction, (y1 - y0) * fraction
    return x0 - dx, x1 + dx, y0 - dy, y1 + dy


def write_basemap(root, coast=(), land=()):
    """natural_earth_10m with a coastline (list of lines) and land (list of polygons, each a
    list of rings), and an empty county folder so that no county file is found elsewhere."""
    ne = root / "natural_earth_10m"
    ne.mkdir(parents=True)
    (root / "us_counties_5m").mkdir()
    with shapefile.Writer(str(ne / "ne_10m_coastline"), shapeType=shapefile.POLYLINE) as w:
        w.field("name", "C")
        for line in coast:
            w.line([[list(p) for p in line]])
            w.record("c")
    with shapefile.Writer(str(ne / "ne_10m_land"), shapeType=shapefile.POLYGON) as w:
        w.field("name", "C")
        for polygon in land:
            w.poly([[list(p) for p in ring] for ring in polygon])
            w.record("l")


def overlays(root, include_geometry=True, spec=SPEC):
    """build_projected_basemap_overlays in a fresh process reading the basemap at `root`."""
    code = ("import json, sys, numpy as np, velmora\n"
            "spec, lat, lon, geo = json.loads(sys.stdin.read())\n"
            "r = velmora.build_projected_basemap_overlays(spec, np.array(lat), np.array(lon), include_geometry=geo)\n"
            "print(json.dumps(r))\n")
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_ASSETS_DIR",)}
    env["VELMORA_BASEMAP_DIR"] = str(root)
    run = subprocess.run([sys.executable, "-c", code], input=json.dumps([spec, LAT.tolist(), LON.tolist(),
                                                                        include_geometry]),
                         capture_output=True, text=True, env=env, check=True, timeout=120)
    return json.loads(run.stdout)


def square(x, y, side):
    return [(x, y), (x, y + side), (x + side, y + side), (x + side, y), (x, y)]


def test_line_runs_split_at_outside_vertices(tmp_path):
    x0, x1, y0, y1 = grown(0.1)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    far = x1 + 5
    coast = [
        [(cx, cy), (cx + 1, cy), (cx + 2, cy)],                                    # inside: one line of 3
        [(cx, cy), (cx + 1, cy), (far, cy), (cx + 2, cy + 1), (cx + 3, cy + 1)],   # out and back: 2 + 2
        [(cx, cy), (far, cy), (cx + 1, cy), (far, cy + 1), (cx + 2, cy)],          # runs of one: nothing
        [(x0, y0), (x1, y1)],                                                      # the box's corners: kept
        [(far, cy), (far + 1, cy)],                                                # outside: nothing
    ]
    write_basemap(tmp_path, coast=coast, land=[[square(cx, cy, 1)]])
    report = overlays(tmp_path)
    coast_lines = [line for line in report["line_overlays"] if line["role"] == "coast"]
    assert [len(line["points"]) for line in coast_lines] == [3, 2, 2, 2]
    assert coast_lines[1]["points"] == [[cx, cy], [cx + 1, cy]]
    assert coast_lines[2]["points"] == [[cx + 2, cy + 1], [cx + 3, cy + 1]]
    assert coast_lines[3]["points"] == [[x0, y0], [x1, y1]]


def test_rings_kept_by_their_box_and_grouped_by_polygon(tmp_path):
    x0, x1, y0, y1 = grown(0.5)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    land = [
        [square(cx, cy, 1), square(x1 + 50, cy, 1)],   # near ring and far ring: the near one kept
        [square(x1, cy, 2)],                           # touches the keep box's right edge: kept
        [square(x1 + 50, cy, 1), square(cx, y1 + 40, 1)],  # only far rings: dropped
        [square(cx - 3, cy - 3, 1), square(cx + 3, cy + 3, 1)],  # two near rings: one fill of two
    ]
    write_basemap(tmp_path, land=land)
    report = overlays(tmp_path)
    fills = report["polygon_fills"]
    assert [len(f["rings"]) for f in fills] == [1, 1, 2]
    assert {f["role"] for f in fills} == {"land"}
    assert fills[0]["rings"][0] == [list(p) for p in square(cx, cy, 1)]
    assert fills[1]["rings"][0][0] == [x1, cy]
    counts = {k: report["counts"][k] for k in ("polygon_fills", "polygon_rings", "polygon_points")}
    assert counts == {"polygon_fills": 3, "polygon_rings": 4, "polygon_points": 20}


def test_counts_without_geometry_and_without_style(tmp_path):
    x0, x1, y0, y1 = grown(0.1)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    write_basemap(tmp_path, coast=[[(cx, cy), (cx + 1, cy), (cx + 2, cy)]],
                  land=[[square(cx, cy, 1), square(cx + 2, cy, 1)]])
    full = overlays(tmp_path)
    bare = overlays(tmp_path, include_geometry=False)
    assert bare["counts"] == full["counts"]
    assert list(bare)[-1] == "counts" and "line_overlays" not in bare and "polygon_fills" not in bare
    c = bare["counts"]
    assert (c["polygon_fills"], c["polygon_rings"], c["polygon_points"]) == (1, 2, 10)
    assert c["line_overlays"] == len(full["line_overlays"])
    assert c["line_points"] == sum(len(line["points"]) for line in full["line_overlays"])
    assert bare["basemap_style"] == "filled" and bare["kind"] == "projected_basemap_overlays"
    none = overlays(tmp_path, spec={k: v for k, v in SPEC.items() if k != "basemap_style"})
    assert none["basemap_style"] == "none"
    assert set(none["counts"].values()) == {0}
    assert none["line_overlays"] == [] and none["polygon_fills"] == []
