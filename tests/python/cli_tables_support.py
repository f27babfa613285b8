"""The command line's own option tables, read from its C++ sources: every (command, option, kind)
row, so that tests of option forms cover an option as soon as it is added.

A helper module for the test files; holds no tests itself.
"""
import re
from pathlib import Path

OPS = Path(__file__).resolve().parents[2] / "src" / "python" / "ops"
# command: (source, table); render-maps reads its options with a loop of its own.
TABLES = {
    "list-domains": ("cli_program.cpp", "kListDomainsOptions"),
    "prepare-data": ("cli_program.cpp", "kPrepareDataOptions"),
    "sample-point-timeseries": ("cli_program.cpp", "kSamplePointTimeseriesOptions"),
    "render-lightning": ("cli_program.cpp", "kRenderLightningOptions"),
    "render-satellite": ("cli_program.cpp", "kRenderSatelliteOptions"),
    "render-maps": ("render_maps_request.cpp", "kRenderMapsOptions"),
}
# The kinds of row that take no value, and those that take the whole request.
FLAG_KINDS = {"Flag", "NoCache", "AllowLargeHeavyDomain"}
REQUEST_KINDS = {"RequestFile", "RequestJson", "Request"}


def option_rows():
    """(command, option, kind) of every row of every table, in table order. Each table's row count
    is checked against its declared size, so a row this reading misses fails here."""
    rows = []
    for command, (source, table) in TABLES.items():
        text = (OPS / source).read_text()
        found = re.search(r"std::array<[^;]*?,\s*(\d+)>\s*" + table + r"\s*=\s*\{\{(.*?)\}\};", text, re.S)
        assert found, (source, table)
        entries = re.findall(r'\{"(--[a-z0-9-]+)",\s*(?:OptionKind|RenderOption)::(\w+)', found.group(2))
        assert len(entries) == int(found.group(1)), (table, entries)
        rows += [(command, name, kind) for name, kind in entries]
    return rows
