"""Basemap features from shapefiles: the folder search and its fallbacks, the shapefile
readers, and the styled line and polygon sets.

The basemap_probe test programs (tests/render/tool) read through the renderer's own code and
print JSON. The styled sets are cached once per process, so every case runs its own process.
basemap_probe_test_root takes the source root that ends the folder search from
$VELMORA_TEST_SOURCE_ROOT, so cases lay out fake source trees of links to the real files in
temporary folders; basemap_probe is the library as built, with the real source tree's assets.

References: pyshp reads the same files (part and ring counts, point counts, shape types);
tiny shapefiles written with pyshp hold the degenerate shapes.
"""
import json
import os
import subprocess
from pathlib import Path

import pytest
import shapefile  # pyshp

from built_tools import ROOT, find_built_tool

ASSETS = ROOT / "assets" / "basemap"
NE110 = ASSETS / "natural_earth_110m"
COUNTIES = ASSETS / "us_counties_5m" / "cb_2023_us_county_5m.shp"
SHARED = ROOT.parent / "shared" / "data" / "basemap"

LINE_FILES = ["coastline", "lakes", "admin_0_boundary_lines_land", "admin_1_states_provinces_lines"]
AREA_FILES = ["ocean", "land", "lakes"]

# Colours of the styled sets, (white, filled).
CONUS_LINES = {
    "county": ([164, 172, 184, 220], [20, 24, 30, 255], 1, 1),
    "lake": ([124, 138, 152, 255], [118, 136, 154, 220], 1, 1),
    "state": ([20, 24, 30, 255], [20, 24, 30, 255], 2, 1),
    "international": ([44, 50, 62, 255], [74, 82, 96, 255], 2, 1),
    "coast": ([24, 30, 40, 255], [32, 40, 50, 255], 2, 2),
}
BROAD_LINES = {
    "lake": ([124, 138, 152, 70], [118, 136, 154, 70], 1, 1),
    "state": ([20, 24, 30, 210], [20, 24, 30, 210], 2, 2),
    "international": ([44, 50, 62, 155], [74, 82, 96, 155], 2, 2),
    "coast": ([24, 30, 40, 180], [32, 40, 50, 180], 2, 2),
}
GLOBAL_LINES = {
    "lake": ([124, 138, 152, 42], [118, 136, 154, 42], 1, 1),
    "international": ([44, 50, 62, 90], [74, 82, 96, 90], 2, 2),
    "coast": ([24, 30, 40, 115], [32, 40, 50, 115], 2, 2),
}
AREAS = {
    "ocean": ([255, 255, 255, 255], [224, 234, 242, 255]),
    "land": ([255, 255, 255, 255], [238, 237, 230, 255]),
    "lake": ([240, 244, 248, 255], [224, 234, 242, 255]),
}


# ---------------------------------------------------------------------------------------------
# pyshp reference readings

def ref_lines(path):
    """Parts of polyline (3) and polygon (5) shapes with at least two points, in file order."""
    out = []
    for shape in shapefile.Reader(str(path)).shapes():
        if shape.shapeType not in (3, 5):
            continue
        bounds = list(shape.parts) + [len(shape.points)]
        out += [n for n in (bounds[i + 1] - bounds[i] for i in range(len(shape.parts))) if n >= 2]
    return out


def ref_polygons(path):
    out = []
    for shape in shapefile.Reader(str(path)).shapes():
        if shape.shapeType != 5:
            continue
        bounds = list(shape.parts) + [len(shape.points)]
        rings = [n for n in (bounds[i + 1] - bounds[i] for i in range(len(shape.parts))) if n >= 3]
        if rings:
            out.append(rings)
    return out


def ref_layer(path, kind):
    parts = ref_lines(path) if kind == "lines" else [n for p in ref_polygons(path) for n in p]
    return len(parts), sum(parts)


# ---------------------------------------------------------------------------------------------
# probes

HOME = "/nonexistent-home-for-basemap-tests"
NO_DATA = ("no basemap data set (natural_earth_10m or natural_earth_110m) was found, so maps have no coastlines, "
           "borders or state lines and the country domains are unknown")


def warning(problems, searched):
    """The search's one line on standard error: its problems, then the folders searched."""
    return "velmora: basemap: " + "".join(p + "; " for p in problems) + "folders searched: " + ", ".join(
        f"'{f}'" for f in searched) + "\n"


def cartopy_candidate(home=HOME):
    return f"{home}/.local/share/cartopy/shapefiles/natural_earth"


def probe(*args, env=None, cwd=None, test_root=True, stderr=""):
    """The probe's JSON answer. Nothing is logged but the search's one line, when `stderr` says."""
    name = "basemap_probe_test_root" if test_root else "basemap_probe"
    tool = find_built_tool("VELMORA_" + name.upper(), "render", name)
    full_env = {k: v for k, v in os.environ.items()
                if k not in ("VELMORA_BASEMAP_DIR", "VELMORA_ASSETS_DIR", "VELMORA_TEST_SOURCE_ROOT",
                             "VELMORA_TEST_MODULE_DIR", "USERPROFILE")}
    full_env["HOME"] = HOME
    full_env.update(env or {})
    for key in [k for k, v in full_env.items() if v is None]:
        del full_env[key]
    run = subprocess.run([str(tool), *args], capture_output=True, text=True, env=full_env, cwd=cwd, check=True)
    assert run.stderr == stderr
    return json.loads(run.stdout)


def link_set(folder, scale, source_dir, source_scale, stems):
    """Links source_dir/ne_{source_scale}_{stem}.* into folder as ne_{scale}_{stem}.*."""
    folder.mkdir(parents=True, exist_ok=True)
    for stem in stems:
        for ext in ("shp", "shx", "dbf", "prj"):
            (folder / f"ne_{scale}_{stem}.{ext}").symlink_to(source_dir / f"ne_{source_scale}_{stem}.{ext}")


def link_counties(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for ext in ("shp", "shx", "dbf", "prj"):
        (folder / f"cb_2023_us_county_5m.{ext}").symlink_to(COUNTIES.with_suffix("." + ext))


ALL_STEMS = LINE_FILES + ["ocean", "land", "admin_0_countries"]


def full_110m(folder):
    link_set(folder, "110m", NE110, "110m", ALL_STEMS)


def fake_10m(folder):
    """A complete "10m" set made of the 1:110m files under 10m names (fast, and tells the
    folders apart by nothing but their names)."""
    link_set(folder, "10m", NE110, "110m", LINE_FILES + ["ocean", "land"])


def summary(layers):
    return [(l["role"], l["count"]) for l in layers]


# ---------------------------------------------------------------------------------------------
# shapefile readers

REAL_FILES = [NE110 / f"ne_110m_{s}.shp" for s in ALL_STEMS] + [COUNTIES, ASSETS / "extra_10m" / "ne_10m_lakes.shp"]


@pytest.mark.parametrize("path", REAL_FILES, ids=[p.stem for p in REAL_FILES])
def test_reader_part_counts_match_pyshp(path):
    lines = probe("lines", str(path))
    assert lines["ok"]
    assert lines["parts"] == ref_lines(path)
    polygons = probe("polygons", str(path))
    assert polygons["ok"]
    assert polygons["polygons"] == ref_polygons(path)


def test_reader_counts_of_the_real_files():
    """The counts the data's README states: 134 coastline shapes, 177 countries, 3220 counties."""
    assert len(shapefile.Reader(str(NE110 / "ne_110m_coastline.shp")).shapes()) == 134
    assert len(probe("polygons", str(NE110 / "ne_110m_admin_0_countries.shp"))["polygons"]) == 177
    assert len(probe("polygons", str(COUNTIES))["polygons"]) == 3220


def write(path, shape_type, shapes):
    w = shapefile.Writer(str(path), shapeType=shape_type)
    w.field("id", "N")
    for i, (method, args) in enumerate(shapes):
        getattr(w, method)(*args)
        w.record(i)
    w.close()
    return path.with_suffix(".shp")


def test_reader_degenerate_shapes(tmp_path):
    cases = {
        # name: (shape type, shapes, expected line parts, expected polygons)
        "points only": (shapefile.POINT, [("point", (1, 2)), ("point", (3, 4))], [], []),
        "multipoint": (shapefile.MULTIPOINT, [("multipoint", ([(0, 0), (1, 1)],))], [], []),
        "polyline part of one point dropped": (
            shapefile.POLYLINE, [("line", ([[(0, 0)], [(0, 0), (1, 1), (2, 0)]],))], [3], []),
        "polyline of two points kept": (shapefile.POLYLINE, [("line", ([[(0, 0), (1, 1)]],))], [2], []),
        "polygon ring of two points dropped": (
            shapefile.POLYGON, [("poly", ([[(5, 5), (5, 5)], [(0, 0), (0, 1), (1, 1), (0, 0)]],))], [2, 4], [[4]]),
        "polygon of only short rings dropped, lines keep the pair": (
            shapefile.POLYGON, [("poly", ([[(5, 5), (5, 5)]],)), ("poly", ([[(0, 0), (0, 1), (1, 0), (0, 0)]],))],
            [2, 4], [[4]]),
        "null shapes skipped": (
            shapefile.POLYLINE, [("null", ()), ("line", ([[(0, 0), (1, 1)]],)), ("null", ())], [2], []),
        "3-D polylines skipped": (shapefile.POLYLINEZ, [("linez", ([[(0, 0, 1), (1, 1, 2)]],))], [], []),
        "measured polygons skipped": (
            shapefile.POLYGONM, [("polym", ([[(0, 0, 1), (0, 1, 1), (1, 1, 1), (0, 0, 1)]],))], [], []),
    }
    for name, (shape_type, shapes, parts, polygons) in cases.items():
        path = write(tmp_path / name.replace(" ", "_").replace(",", ""), shape_type, shapes)
        assert probe("lines", str(path)) == {"ok": True, "parts": parts}, name
        assert probe("polygons", str(path)) == {"ok": True, "polygons": polygons}, name
        assert ref_lines(path) == parts and ref_polygons(path) == polygons, name


def test_reader_errors(tmp_path):
    missing = probe("lines", str(tmp_path / "missing.shp"))
    assert not missing["ok"] and "missing.shp" in missing["error"]
    # A record whose header promises more points than the file holds.
    path = write(tmp_path / "cut", shapefile.POLYLINE, [("line", ([[(0, 0), (1, 1), (2, 2)]],))])
    data = path.read_bytes()
    path.write_bytes(data[:-20])
    for kind in ("lines", "polygons"):
        out = probe(kind, str(path))
        assert not out["ok"], kind


# ---------------------------------------------------------------------------------------------
# folder search

def test_search_order(tmp_path):
    basemap_dir, assets, root = tmp_path / "bd", tmp_path / "assets", tmp_path / "root"
    for folder in (basemap_dir / "natural_earth_10m", assets / "basemap" / "natural_earth_10m",
                   root / "assets" / "basemap" / "natural_earth_10m",
                   root / "tarnbeck-fresh" / "assets" / "basemap" / "natural_earth_110m"):
        folder.mkdir(parents=True)
    (tmp_path / "bd_other").mkdir()
    env_all = {"VELMORA_BASEMAP_DIR": str(basemap_dir), "VELMORA_ASSETS_DIR": str(assets),
               "VELMORA_TEST_SOURCE_ROOT": str(root)}
    cases = [
        ("basemap dir first", env_all, "natural_earth_10m", basemap_dir / "natural_earth_10m"),
        # A basemap dir without the data set does not stop the search.
        ("assets dir next", {**env_all, "VELMORA_BASEMAP_DIR": str(tmp_path / "bd_other")}, "natural_earth_10m",
         assets / "basemap" / "natural_earth_10m"),
        ("source tree", {"VELMORA_TEST_SOURCE_ROOT": str(root)}, "natural_earth_10m",
         root / "assets" / "basemap" / "natural_earth_10m"),
        ("sibling project", {"VELMORA_TEST_SOURCE_ROOT": str(root)}, "natural_earth_110m",
         root / "tarnbeck-fresh" / "assets" / "basemap" / "natural_earth_110m"),
        ("nothing", {"VELMORA_TEST_SOURCE_ROOT": str(root)}, "us_counties_5m", None),
        ("no source root: ends after the variables", {"VELMORA_ASSETS_DIR": str(tmp_path / "none")},
         "natural_earth_10m", None),
    ]
    for name, env, dataset, expected in cases:
        stderr = ""
        if name.startswith("no source root"):
            missing = tmp_path / "none" / "basemap"
            stderr = warning([f"VELMORA_ASSETS_DIR names the folder '{missing}', which does not exist", NO_DATA],
                             [missing, cartopy_candidate()])
        got = probe("subdir", dataset, env=env, stderr=stderr)["path"]
        assert got == (str(expected) if expected else None), name


def test_search_looks_beside_the_module_after_the_variables_and_before_the_source_tree(tmp_path):
    """An installed module carries its basemap in velmora_assets/basemap beside itself."""
    module, root, assets = tmp_path / "site", tmp_path / "root", tmp_path / "assets"
    for folder in (module / "velmora_assets" / "basemap" / "natural_earth_110m",
                   root / "assets" / "basemap" / "natural_earth_110m", root / "assets" / "basemap" / "us_counties_5m",
                   assets / "basemap" / "natural_earth_110m"):
        folder.mkdir(parents=True)
    installed = {"VELMORA_TEST_MODULE_DIR": str(module), "VELMORA_TEST_SOURCE_ROOT": str(root)}
    cases = [
        (installed, "natural_earth_110m", module / "velmora_assets" / "basemap" / "natural_earth_110m"),
        (installed, "us_counties_5m", root / "assets" / "basemap" / "us_counties_5m"),
        ({**installed, "VELMORA_ASSETS_DIR": str(assets)}, "natural_earth_110m",
         assets / "basemap" / "natural_earth_110m"),
        ({"VELMORA_TEST_MODULE_DIR": str(module)}, "us_counties_5m", None),
    ]
    for env, dataset, expected in cases:
        got = probe("subdir", dataset, env=env)["path"]
        assert got == (str(expected) if expected else None), (env, dataset)


def test_search_warning_is_one_line_naming_the_folders(tmp_path):
    """A set variable naming a folder that is not there, or no Natural Earth data set anywhere
    (and no Cartopy folder), writes one line on standard error however often the process
    searches; a working basemap writes nothing."""
    root = tmp_path / "root"
    full_110m(root / "assets" / "basemap" / "natural_earth_110m")
    a_file = tmp_path / "a_file"
    a_file.write_text("")
    home = tmp_path / "home"
    (home / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth").mkdir(parents=True)
    source = [root / "assets" / "basemap", root / "tarnbeck-fresh" / "assets" / "basemap"]
    empty_root = tmp_path / "empty-root"
    empty_source = [empty_root / "assets" / "basemap", empty_root / "tarnbeck-fresh" / "assets" / "basemap"]
    cases = [
        ("data found", {"VELMORA_TEST_SOURCE_ROOT": str(root)}, ""),
        ("basemap dir of an existing folder", {"VELMORA_TEST_SOURCE_ROOT": str(root),
                                               "VELMORA_BASEMAP_DIR": str(tmp_path)}, ""),
        ("empty basemap dir is the working folder", {"VELMORA_TEST_SOURCE_ROOT": str(root),
                                                     "VELMORA_BASEMAP_DIR": ""}, ""),
        ("missing basemap dir", {"VELMORA_TEST_SOURCE_ROOT": str(root), "VELMORA_BASEMAP_DIR": "/nonexistent"},
         warning(["VELMORA_BASEMAP_DIR names the folder '/nonexistent', which does not exist"],
                 ["/nonexistent", *source])),
        ("basemap dir a file", {"VELMORA_TEST_SOURCE_ROOT": str(root), "VELMORA_BASEMAP_DIR": str(a_file)},
         warning([f"VELMORA_BASEMAP_DIR names the folder '{a_file}', which is not a folder"], [a_file, *source])),
        ("assets dir without basemap", {"VELMORA_TEST_SOURCE_ROOT": str(root), "VELMORA_ASSETS_DIR": str(tmp_path)},
         warning([f"VELMORA_ASSETS_DIR names the folder '{tmp_path / 'basemap'}', which does not exist"],
                 [tmp_path / "basemap", *source])),
        ("no data", {"VELMORA_TEST_SOURCE_ROOT": str(empty_root)},
         warning([NO_DATA], [*empty_source, cartopy_candidate()])),
        ("no data but a Cartopy folder", {"VELMORA_TEST_SOURCE_ROOT": str(empty_root), "HOME": str(home)}, ""),
        ("both", {"VELMORA_TEST_SOURCE_ROOT": str(empty_root), "VELMORA_BASEMAP_DIR": "/nonexistent"},
         warning(["VELMORA_BASEMAP_DIR names the folder '/nonexistent', which does not exist", NO_DATA],
                 ["/nonexistent", *empty_source, cartopy_candidate()])),
    ]
    for name, env, stderr in cases:
        # Every styled set searches several times: the line still comes once.
        probe("set", "conus", "lines", "filled", env=env, stderr=stderr)
        probe("set", "global", "polygons", "white", env=env, stderr=stderr)


def test_search_empty_basemap_dir_is_the_working_folder(tmp_path):
    (tmp_path / "natural_earth_110m").mkdir()
    got = probe("subdir", "natural_earth_110m", env={"VELMORA_BASEMAP_DIR": ""}, cwd=tmp_path)["path"]
    assert got == "natural_earth_110m"


def test_search_any_entry_counts(tmp_path):
    (tmp_path / "natural_earth_10m").symlink_to(tmp_path / "gone")  # a dangling link
    (tmp_path / "us_counties_5m").write_text("")  # a plain file
    env = {"VELMORA_BASEMAP_DIR": str(tmp_path)}
    assert probe("subdir", "natural_earth_10m", env=env)["path"] == str(tmp_path / "natural_earth_10m")
    assert probe("subdir", "us_counties_5m", env=env)["path"] == str(tmp_path / "us_counties_5m")


def test_cartopy_folder_prefers_userprofile(tmp_path):
    for who in ("profile", "home"):
        (tmp_path / who / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth").mkdir(parents=True)
    want = str(tmp_path / "profile" / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth")
    assert probe("cartopy", env={"USERPROFILE": str(tmp_path / "profile"), "HOME": str(tmp_path / "home")})["path"] == want
    assert probe("cartopy", env={"HOME": str(tmp_path / "profile")})["path"] == want
    assert probe("cartopy", env={"USERPROFILE": str(tmp_path / "nobody"), "HOME": str(tmp_path / "home")})["path"] is None
    assert probe("cartopy", env={"HOME": None})["path"] is None


def test_the_built_library_finds_the_source_trees_assets():
    """Out of the box (no variables), the library finds assets/basemap of its source tree."""
    assert probe("subdir", "natural_earth_110m", test_root=False)["path"] == str(NE110)
    assert probe("subdir", "us_counties_5m", test_root=False)["path"] == str(ASSETS / "us_counties_5m")
    lines = probe("set", "conus", "lines", "filled", test_root=False)
    assert [l["role"] for l in lines] == ["county", "lake", "state", "international", "coast"]
    assert all(l["count"] > 0 for l in lines)


# ---------------------------------------------------------------------------------------------
# styled sets

def sets(env, scope, kind, style="filled"):
    return probe("set", scope, kind, style, env=env)


def test_sets_with_only_110m(tmp_path):
    root = tmp_path / "root"
    full_110m(root / "assets" / "basemap" / "natural_earth_110m")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(root)}
    conus = sets(env, "conus", "lines")
    want = [(role, ref_layer(NE110 / f"ne_110m_{stem}.shp", "lines")[0])
            for role, stem in [("lake", "lakes"), ("state", "admin_1_states_provinces_lines"),
                               ("international", "admin_0_boundary_lines_land"), ("coast", "coastline")]]
    assert summary(conus) == want  # no county layer without the county file
    for layer in conus:
        assert layer["color"] == CONUS_LINES[layer["role"]][1] and layer["width"] == CONUS_LINES[layer["role"]][3]
    # Broad polygons: the countries as one land layer.
    broad = sets(env, "broad", "polygons")
    count, points = ref_layer(NE110 / "ne_110m_admin_0_countries.shp", "polygons")
    assert broad == [{"role": "land", "color": AREAS["land"][1], "count": count, "points": points}]
    assert sets(env, "global", "polygons") == broad
    # CONUS polygons: ocean, land, lakes of 1:110m.
    conus_p = sets(env, "conus", "polygons", "white")
    assert [(l["role"], l["count"], l["points"], l["color"]) for l in conus_p] == [
        (role, *ref_layer(NE110 / f"ne_110m_{stem}.shp", "polygons"), AREAS[role][0])
        for role, stem in [("ocean", "ocean"), ("land", "land"), ("lake", "lakes")]]


def test_sets_with_no_data_anywhere(tmp_path):
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "empty-root")}
    searched = [tmp_path / "empty-root" / "assets" / "basemap",
                tmp_path / "empty-root" / "tarnbeck-fresh" / "assets" / "basemap", cartopy_candidate()]
    line = warning([NO_DATA], searched)

    def sets(env, scope, kind, style="filled"):
        return probe("set", scope, kind, style, env=env, stderr=line)

    assert sets(env, "conus", "lines") == [
        {"role": "coast", "color": [32, 40, 50, 255], "width": 2, "count": 0, "points": 0}]
    assert sets(env, "conus", "lines", "white") == [
        {"role": "coast", "color": [24, 30, 40, 255], "width": 2, "count": 0, "points": 0}]
    assert sets(env, "conus", "polygons") == []
    assert sets(env, "broad", "polygons") == [{"role": "ocean", "color": AREAS["ocean"][1], "count": 0, "points": 0}]
    assert sets(env, "global", "polygons", "white") == [
        {"role": "ocean", "color": AREAS["ocean"][0], "count": 0, "points": 0}]
    # Broad lines: the CONUS set without state and county layers, every width 1.
    assert sets(env, "broad", "lines") == [
        {"role": "coast", "color": [32, 40, 50, 255], "width": 1, "count": 0, "points": 0}]
    assert sets(env, "global", "lines") == sets(env, "broad", "lines")


def test_sets_empty_110m_beside_complete_10m(tmp_path):
    basemap = tmp_path / "root" / "assets" / "basemap"
    (basemap / "natural_earth_110m").mkdir(parents=True)
    fake_10m(basemap / "natural_earth_10m")
    link_counties(basemap / "us_counties_5m")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "root")}
    # The broad and global line sets choose their folder by existence alone.
    assert sets(env, "broad", "lines") == []
    assert sets(env, "global", "lines") == []
    conus = sets(env, "conus", "lines")
    assert [l["role"] for l in conus] == ["county", "lake", "state", "international", "coast"]
    assert conus[0]["count"] == len(ref_lines(COUNTIES))
    assert [l["role"] for l in sets(env, "conus", "polygons")] == ["ocean", "land", "lake"]
    # Broad polygons: the 1:10m areas.
    assert [l["role"] for l in sets(env, "broad", "polygons")] == ["ocean", "land", "lake"]
    # Global polygons: no countries in the empty 1:110m folder, so the broad set.
    assert sets(env, "global", "polygons") == sets(env, "broad", "polygons")


@pytest.mark.parametrize("with_counties", [True, False])
def test_sets_empty_10m_beside_complete_110m(tmp_path, with_counties):
    basemap = tmp_path / "root" / "assets" / "basemap"
    (basemap / "natural_earth_10m").mkdir(parents=True)
    full_110m(basemap / "natural_earth_110m")
    if with_counties:
        link_counties(basemap / "us_counties_5m")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "root")}
    # CONUS polygons move on from the empty 1:10m folder to 1:110m ...
    assert [(l["role"], l["count"]) for l in sets(env, "conus", "polygons")] == [
        (role, ref_layer(NE110 / f"ne_110m_{stem}.shp", "polygons")[0])
        for role, stem in [("ocean", "ocean"), ("land", "land"), ("lake", "lakes")]]
    # ... the CONUS lines keep only the county layer, or fall back to the default lines.
    conus = sets(env, "conus", "lines")
    if with_counties:
        assert summary(conus) == [("county", len(ref_lines(COUNTIES)))]
    else:
        assert summary(conus) == [("coast", 0)]
    assert [l["role"] for l in sets(env, "broad", "lines")] == ["lake", "state", "international", "coast"]


def test_county_layer_needs_a_natural_earth_folder(tmp_path):
    basemap = tmp_path / "root" / "assets" / "basemap"
    link_counties(basemap / "us_counties_5m")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "root")}
    line = warning([NO_DATA], [basemap, tmp_path / "root" / "tarnbeck-fresh" / "assets" / "basemap",
                               cartopy_candidate()])
    assert summary(probe("set", "conus", "lines", "filled", env=env, stderr=line)) == [("coast", 0)]
    assert probe("counties", env=env, stderr=line)["count"] == len(ref_lines(COUNTIES))


def test_sets_from_the_cartopy_folder(tmp_path):
    home = tmp_path / "home"
    ne = home / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth"
    link_set(ne / "physical", "110m", NE110, "110m", ["ocean", "land", "lakes"])
    link_set(ne / "physical", "10m", NE110, "110m", ["coastline"])
    link_set(ne / "cultural", "10m", NE110, "110m", ["admin_0_boundary_lines_land"])
    link_set(ne / "cultural", "50m", SHARED / "natural_earth_50m", "50m", ["admin_1_states_provinces_lines"])
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "empty-root"), "HOME": str(home)}
    default_count = (len(ref_lines(NE110 / "ne_110m_coastline.shp"))
                     + len(ref_lines(NE110 / "ne_110m_admin_0_boundary_lines_land.shp"))
                     + len(ref_lines(SHARED / "natural_earth_50m" / "ne_50m_admin_1_states_provinces_lines.shp")))
    assert probe("default", env=env)["count"] == default_count
    assert summary(sets(env, "conus", "lines")) == [("coast", default_count)]
    assert [l["role"] for l in sets(env, "conus", "polygons")] == ["ocean", "land", "lake"]
    # Broad polygons: no 1:10m, no 1:110m: the CONUS set without lakes.
    assert [l["role"] for l in sets(env, "broad", "polygons")] == ["ocean", "land"]


@pytest.mark.parametrize("style,index", [("white", 0), ("filled", 1)])
def test_styles_colour_every_layer(tmp_path, style, index):
    basemap = tmp_path / "root" / "assets" / "basemap"
    full_110m(basemap / "natural_earth_110m")
    fake_10m(basemap / "natural_earth_10m")
    link_counties(basemap / "us_counties_5m")
    env = {"VELMORA_TEST_SOURCE_ROOT": str(tmp_path / "root")}
    for scope, table in (("conus", CONUS_LINES), ("broad", BROAD_LINES), ("global", GLOBAL_LINES)):
        layers = sets(env, scope, "lines", style)
        assert [l["role"] for l in layers] == list(table), scope
        for layer in layers:
            assert layer["color"] == table[layer["role"]][index], (scope, layer["role"])
            assert layer["width"] == table[layer["role"]][2 + index], (scope, layer["role"])
    for scope in ("conus", "broad"):
        for layer in sets(env, scope, "polygons", style):
            assert layer["color"] == AREAS[layer["role"]][index], (scope, layer["role"])
    assert sets(env, "global", "polygons", style)[0]["color"] == AREAS["land"][index]


# ---------------------------------------------------------------------------------------------
# coastlines from land polygons

def ring_points(path):
    """(points, twice the signed area) of every polygon ring of the file, via pyshp."""
    out = []
    for shape in shapefile.Reader(str(path)).shapes():
        bounds = list(shape.parts) + [len(shape.points)]
        for i in range(len(shape.parts)):
            ring = shape.points[bounds[i]:bounds[i + 1]]
            area = sum(ring[k][0] * ring[k + 1][1] - ring[k + 1][0] * ring[k][1] for k in range(len(ring) - 1))
            out.append((ring, area))
    return out


def test_coast_from_land_polygons_keeps_outer_shores_only(tmp_path):
    """Land polygons standing in for a coastline: holes (lakes) and the islands inside them are
    not coast, and the cut along the 180th meridian is not shore (the seam across Taveuni)."""
    square = lambda x0, y0, x1, y1: [(x0, y0), (x0, y1), (x1, y1), (x1, y0), (x0, y0)]  # clockwise
    land = square(0, 0, 10, 10)
    lake = list(reversed(square(3, 3, 7, 7)))  # counter-clockwise: a hole
    lake_island = square(4, 4, 5, 5)
    cut_at_180 = [(179, -17), (179, -16), (180, -16), (180, -17), (179, -17)]
    other_way = list(reversed(square(20, 20, 21, 21)))  # a file wound the wrong way round
    path = write(tmp_path / "land", shapefile.POLYGON, [
        ("poly", ([land, lake, lake_island],)),
        ("poly", ([cut_at_180],)),
        ("poly", ([other_way],)),
        ("poly", ([square(5.5, 5.5, 6.5, 6.5)],)),  # an island of its own, in the first shape's lake
    ])
    got = probe("coast", str(path), "-180", "180", "-90", "90")
    # The land's outline; the Fiji ring cut open where it runs along 180 degrees; the
    # counter-clockwise shape whole; both lake islands left to the lake layer.
    assert got == {"ok": True, "parts": [5, 3, 2, 5], "edge_segments": 0, "box_points": 15}
    # The line reader still reads every ring.
    assert probe("lines", str(path))["parts"] == [5, 5, 5, 5, 5, 5]


def test_coast_reader_reads_polylines_as_the_line_reader():
    path = NE110 / "ne_110m_coastline.shp"
    assert probe("coast", str(path), "0", "0", "0", "0")["parts"] == probe("lines", str(path))["parts"]


def test_ten_metre_coast_has_no_lake_holes_and_no_seam():
    """The 1:10m coastline stand-in (the land polygons, tools/setup_basemap_10m.sh): no coast
    point around Lake Texoma, Toledo Bend or Lake Winnipeg, where the land has lake holes and
    lake islands, while the lake layer draws those lakes; no coast segment along +-180 degrees,
    where the land file has them (Taveuni, Chukotka, Antarctica)."""
    folder = probe("subdir", "natural_earth_10m", test_root=False)["path"]
    if folder is None or not (Path(folder) / "ne_10m_coastline.shp").exists():
        pytest.skip("no 1:10m basemap on this machine (tools/setup_basemap_10m.sh)")
    coastline = Path(folder) / "ne_10m_coastline.shp"
    rings = ring_points(coastline)
    boxes = {"Texoma": (-97.2, -96.3, 33.6, 34.1), "Toledo Bend": (-94.0, -93.4, 31.0, 31.9),
             "Winnipeg": (-99.5, -96.0, 50.2, 54.0)}
    polygon_file = shapefile.Reader(str(coastline)).shapeType == shapefile.POLYGON
    for name, (w, e, s, n) in boxes.items():
        box = [str(v) for v in (w, e, s, n)]
        if polygon_file:  # the stand-in: the file's rings do reach into the box
            assert any(w <= x <= e and s <= y <= n for ring, _ in rings for x, y in ring), name
        assert probe("set-role", "conus", "filled", "coast", *box, test_root=False)["box_points"] == 0, name
        assert probe("set-role", "conus", "filled", "lake", *box, test_root=False)["box_points"] > 0, name
    if polygon_file:
        on_180 = sum(1 for ring, _ in rings for a, b in zip(ring, ring[1:])
                     if abs(abs(a[0]) - 180) <= 1e-6 and abs(abs(b[0]) - 180) <= 1e-6)
        assert on_180 > 0
    whole = probe("coast", str(coastline), "-180", "180", "-90", "90")
    assert whole["ok"] and whole["edge_segments"] == 0
    conus = probe("set-role", "conus", "white", "coast", "-180", "180", "-90", "90", test_root=False)
    assert conus["edge_segments"] == 0 and len(conus["parts"]) == len(whole["parts"])
