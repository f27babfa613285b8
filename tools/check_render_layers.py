#!/usr/bin/env python3
"""Checks that render's layers include only downward.

src/render keeps its sources (src/<layer>/) and headers (include/velmora_render/<layer>/) in
four folders, lowest first:

    canvas  colours and palettes, the canvas and drawing, text and fonts, PNG, panels
    geo     projections, geographic bounds, basemap features, projected maps, polygons
    layers  the data layers: map raster fill, contours, halos, barbs, streamlines, labels
    map     the request, the render pass and its stages, chrome, layout, plot styles, renderer

A file may include headers of its own layer and of the layers below it, never of a layer
above. Every render source and header must stand in one of the layer folders. A violation is
printed as "path:line: ..." and the command exits with status 1.

    python3 tools/check_render_layers.py [--root TREE] [--summary]

--summary also prints the layout: files per folder and how many includes run from each layer
to each other one.
"""
import argparse
import re
import sys
from pathlib import Path

LAYERS = ("canvas", "geo", "layers", "map")
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SUFFIXES = (".cpp", ".hpp", ".h", ".c")


def render_files(render: Path):
    """(file, the folder it is checked against) for every source and header of render."""
    for base in (render / "src", render / "include" / "velmora_render"):
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.is_file() and path.suffix in SUFFIXES:
                yield path, base


def included_layer(target: str, quote: str, in_src: bool):
    """The layer a render include names, "" for a flat render header, None for other headers."""
    parts = target.split("/")
    if parts[0] == "velmora_render":
        return parts[1] if len(parts) > 2 else ""
    # Private headers are included from src/ ("geo/basemap_root.hpp") or beside the file.
    if in_src and quote == '"' and len(parts) > 1 and parts[0] in RANK:
        return parts[0]
    return None


def check(root: Path):
    render = root / "src" / "render"
    problems, counts, edges = [], {}, {}
    for path, base in render_files(render):
        rel = path.relative_to(root)
        inner = path.relative_to(base).parts
        layer = inner[0] if len(inner) > 1 else None
        if layer not in RANK:
            problems.append(f"{rel}:1: not in a layer folder ({', '.join(LAYERS)})")
            continue
        kind = "src" if base.name == "src" else "include"
        counts[(layer, kind)] = counts.get((layer, kind), 0) + 1
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = included_layer(m.group(2), m.group(1), kind == "src")
            if target is None:
                continue
            if target not in RANK:
                problems.append(f"{rel}:{number}: includes {m.group(2)}, which names no layer folder")
                continue
            edges[(layer, target)] = edges.get((layer, target), 0) + 1
            if RANK[target] > RANK[layer]:
                problems.append(f"{rel}:{number}: {layer} includes {m.group(2)} of the higher layer {target}")
    return problems, counts, edges


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[1])
    parser.add_argument("--summary", action="store_true")
    args = parser.parse_args(argv)
    if not (args.root / "src" / "render").is_dir():
        print(f"check_render_layers: no src/render under {args.root}", file=sys.stderr)
        return 2
    problems, counts, edges = check(args.root)
    if args.summary:
        for layer in LAYERS:
            print(f"{layer:7} {counts.get((layer, 'src'), 0):3} in src/, "
                  f"{counts.get((layer, 'include'), 0):3} in include/")
        for (a, b), n in sorted(edges.items(), key=lambda e: (RANK.get(e[0][0], 9), RANK.get(e[0][1], 9))):
            print(f"  {a} -> {b}: {n}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_render_layers: {len(problems)} include(s) against render's layering", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
