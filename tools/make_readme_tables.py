#!/usr/bin/env python3
"""Prints the README's reference tables from the catalogues: the models, every map product of
HRRR (with what the map shows, its level and its units) and the point time-series variables
(with their units).

    python3 tools/make_readme_tables.py           # the tables, as Markdown
    python3 tools/make_readme_tables.py --write   # the same, written into README.md between its
                                                  # "readme-tables" marker comments

The model list and each model's product names come from the module (`agent_capabilities_json`,
`list_models_json`); titles, levels and units from the catalogues themselves through the
catalogue_probe test program (built with the C++ tests: ./tools/build.sh). The module is taken
from $VELMORA_BUILD_DIR/src/python (default build/dev) unless it can be imported already.
tests/python/test_readme.py checks that the README holds exactly what this prints.
"""
import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BEGIN = "<!-- readme-tables: begin (made by tools/make_readme_tables.py; do not edit by hand) -->"
END = "<!-- readme-tables: end -->"


def build_dir():
    return Path(os.environ.get("VELMORA_BUILD_DIR") or ROOT / "build" / "dev")


def import_module():
    try:
        import velmora
    except ImportError:
        sys.path.insert(0, str(build_dir() / "src" / "python"))
        import velmora
    return velmora


def probe_catalogues():
    """The catalogue_probe's JSON: direct, derived, windowed and point entries."""
    probe = build_dir() / "tests" / "products" / "hour" / "catalogue_probe"
    if not probe.is_file():
        sys.exit(f"make_readme_tables: {probe} is not built (./tools/build.sh builds it)")
    return json.loads(subprocess.run([str(probe)], check=True, capture_output=True, text=True).stdout)


def cell(text):
    return str(text).replace("|", "\\|") if text not in (None, "") else "-"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(cell(c) for c in row) + " |" for row in rows]
    return lines


def cycles_text(hours):
    if len(hours) == 24:
        return "hourly"
    return " ".join(f"{h:02d}" for h in hours)


def tables(velmora, catalogue):
    capabilities = json.loads(velmora.agent_capabilities_json())
    models = {m["id"]: m for m in capabilities["models"]}
    described = json.loads(velmora.list_models_json())
    out = ["Models (`velmora capabilities` lists each one's products):", ""]
    assert len(described) == len(models), "the model list and the capability document disagree"
    rows = []
    for listed, (slug, model) in zip(described, models.items()):
        rows.append((f"`{slug}`", listed["description"], cycles_text(model["cycle_hours_utc"]),
                     model["max_forecast_hour"], len(model["direct_recipes"]), len(model["derived_recipes"]),
                     len(model["windowed_products"])))
    out += table(("model", "what it is", "cycles (UTC)", "last hour", "direct", "derived", "windowed"), rows)

    hrrr = models["hrrr"]
    direct = {e["slug"]: e for e in catalogue["direct"]}
    derived = {e["slug"]: e for e in catalogue["derived"]}
    windowed = {e["slug"]: e for e in catalogue["windowed"]}
    rows = []
    for slug in hrrr["direct_recipes"]:
        e = direct[slug]
        rows.append((f"`{slug}`", "direct", e["title"], e["level"], e["units"]))
    for slug in hrrr["derived_recipes"]:
        e = derived[slug]
        lane = "derived, heavy" if e["heavy"] else "derived"
        level = "isobaric levels" if e["needs_pressure"] or e["heavy"] else "surface fields"
        rows.append((f"`{slug}`", lane, e["title"], level, e["units"]))
    for slug in hrrr["windowed_products"]:
        e = windowed[slug]
        lane = "windowed" + (f", from hour {e['min_forecast_hour']}" if e["min_forecast_hour"] > 1 else "")
        rows.append((f"`{slug}`", lane, e["title"], e["level"], e["units"]))
    out += ["", f"HRRR's {len(rows)} map products (other models offer subsets of these names; the level of a "
            "derived product says what it is computed from; the map of a direct product filling the wind speed of its "
            "barbs gives the winds' level):", "",
            "<details><summary>the table</summary>", ""]
    out += table(("product", "lane", "map title", "level", "colour-bar units"), rows)
    out += ["", "</details>"]

    rows = [(f"`{e['slug']}`", e["label"], e["units"], "yes" if e["default"] else "no") for e in catalogue["point"]]
    out += ["", "Point time-series variables (`variables` of a point request; none named gives the default set):",
            ""]
    out += table(("variable", "what it is", "units", "default"), rows)
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--write", action="store_true", help="write the tables into README.md between the markers")
    args = ap.parse_args()
    text = tables(import_module(), probe_catalogues())
    if not args.write:
        sys.stdout.write(text)
        return 0
    readme = ROOT / "README.md"
    old = readme.read_text()
    start, end = old.index(BEGIN) + len(BEGIN), old.index(END)
    readme.write_text(old[:start] + "\n" + text + old[end:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
