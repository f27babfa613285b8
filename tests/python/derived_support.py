"""Shared pieces of the derived-lane tests: the derived_tool test program and the content
digests of a batch report's maps.

A helper module for the test files; holds no tests itself.
"""
import json
import subprocess

from built_tools import find_built_tool


def tool(*args, env=None):
    """The JSON that the derived_tool test program prints for `args` (it must exit 0)."""
    exe = find_built_tool("VELMORA_DERIVED_TOOL", "products/derived", "derived_tool")
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def digests(report):
    """{recipe slug: SHA-256 of its map} of a batch report."""
    return {r["recipe_slug"]: r["content_identity"]["sha256"] for r in report["recipes"]}
