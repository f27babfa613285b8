"""The layering check of src/render (tools/check_render_layers.py) that the test command runs:
the tree passes it, and a planted upward include, a file outside the layer folders or an
include of a header that names no layer fails it with the file and line named."""
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECKER = ROOT / "tools" / "check_render_layers.py"


def run_checker(root):
    return subprocess.run([sys.executable, str(CHECKER), "--root", str(root)], capture_output=True, text=True,
                          timeout=60)


@pytest.fixture()
def tree(tmp_path):
    """A copy of src/render's sources and headers (fonts left out)."""
    shutil.copytree(ROOT / "src" / "render", tmp_path / "src" / "render",
                    ignore=shutil.ignore_patterns("fonts"))
    return tmp_path


def plant(path, line):
    text = path.read_text(encoding="utf-8")
    first = text.index("#include")
    path.write_text(text[:first] + line + "\n" + text[first:], encoding="utf-8")


def test_the_tree_keeps_its_layers():
    done = run_checker(ROOT)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("file, line, expected", [
    # a public canvas header reaching up to the map's request
    ("include/velmora_render/canvas/color.hpp", '#include "velmora_render/map/request.hpp"',
     "canvas includes velmora_render/map/request.hpp of the higher layer map"),
    # a geo source reaching a private map header
    ("src/geo/projection.cpp", '#include "map/presentation_presets.hpp"',
     "geo includes map/presentation_presets.hpp of the higher layer map"),
    # a layer reaching the render pass
    ("src/layers/barbs.cpp", '#include <velmora_render/map/render_pass.hpp>',
     "layers includes velmora_render/map/render_pass.hpp of the higher layer map"),
    # a header without its layer folder
    ("src/map/renderer.cpp", '#include "velmora_render/color.hpp"',
     "includes velmora_render/color.hpp, which names no layer folder"),
])
def test_an_upward_include_fails(tree, file, line, expected):
    plant(tree / "src" / "render" / file, line)
    done = run_checker(tree)
    assert done.returncode == 1
    assert f"src/render/{file}:" in done.stdout
    assert expected in done.stdout


def test_a_downward_include_passes(tree):
    plant(tree / "src" / "render" / "src" / "map" / "renderer.cpp", '#include "velmora_render/canvas/color.hpp"')
    assert run_checker(tree).returncode == 0


def test_a_file_outside_the_layer_folders_fails(tree):
    (tree / "src" / "render" / "src" / "loose.cpp").write_text("int loose = 0;\n", encoding="utf-8")
    done = run_checker(tree)
    assert done.returncode == 1
    assert "src/render/src/loose.cpp:1: not in a layer folder (canvas, geo, layers, map)" in done.stdout
