"""The README stays true: its user's guide examples run, its tables are the catalogues', and the
sample-run maker says what it needs outside the project's tree.

Examples: every fenced ```sh and ```python block between the README's "examples" markers, in
order. The block marked "example: mirror" (make the sample run, serve it, point the settings at
it) runs first, as it stands but on a free port and with a shorter --lifetime, in a work folder
holding `tools` (a link to the project's) and `build/sample_run` (a link to the tests' sample
run); the variables it exports are the environment of every other example. Each other example
then runs in that folder, shell blocks by bash (-e, pipefail) with `velmora` on the PATH (this
interpreter running velmora.cli_main), Python blocks by this interpreter. An example must end
with status 0, and write each file its "writes:" comment names (a PNG that is a PNG, JSON that
reads) and print each text its "prints:" comment names. A block marked "syntax only" (the
public GOES buckets) is only parsed (bash -n, compile). The lightning examples read `glm/`,
which the mirror block fills from the sample data (VELMORA_SHARED_DATA, set here to the folder
the tests read). The test adds two settings of its own: NOMADS' pacing state in the work folder
(not shared with other runs on the machine), and no VELMORA_CACHE_DIR or VELMORA_GLM_DIR from the
calling environment.

Tables: the text between the "readme-tables" markers is what tools/make_readme_tables.py prints
now, and a few known rows carry the units their maps show.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

from built_tools import ROOT, find_built_tool
from sample_run_support import child_env

README = ROOT / "README.md"
EXAMPLES = ("<!-- examples: begin -->", "<!-- examples: end -->")
TABLES = ("<!-- readme-tables: begin (made by tools/make_readme_tables.py; do not edit by hand) -->",
          "<!-- readme-tables: end -->")
DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
GLM_FILE = DATA / "glm" / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
MIRROR_PORT = "8642"
MIRROR_LIFETIME = "--lifetime 3600"


def between(text, markers):
    begin, end = markers
    assert text.count(begin) == 1 and text.count(end) == 1, f"the README needs one {begin} and one {end}"
    return text[text.index(begin) + len(begin):text.index(end)]


def guide_examples():
    """The examples in README order: dicts of lang, code, mode ("run", "syntax", "mirror"),
    writes (paths), prints (texts) and title (the section heading above)."""
    lines = between(README.read_text(), EXAMPLES).splitlines()
    out, title, i = [], "", 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("### "):
            title = line[4:].strip()
        fence = re.fullmatch(r"```(sh|python)", line.strip())
        if not fence:
            i += 1
            continue
        mode = "run"
        before = lines[i - 1].strip() if i else ""
        if before.startswith("<!-- example: syntax only"):
            mode = "syntax"
        elif before.startswith("<!-- example: mirror"):
            mode = "mirror"
        end = lines.index("```", i + 1)
        code = "\n".join(lines[i + 1:end]) + "\n"
        writes, prints = [], []
        j = end + 1
        while j < len(lines) and lines[j].startswith("<!-- ") and not lines[j].startswith("<!-- example:"):
            comment = re.fullmatch(r"<!-- (writes|prints): (.*) -->", lines[j].strip())
            assert comment, f"unreadable comment after the example at {title}: {lines[j]}"
            if comment.group(1) == "writes":
                writes += comment.group(2).split()
            else:
                prints.append(comment.group(2))
            j += 1
        out.append(dict(lang=fence.group(1), code=code, mode=mode, writes=writes, prints=prints, title=title))
        i = j
    return out


ALL = guide_examples()
RUN = [e for e in ALL if e["mode"] != "mirror"]


def example_id(example):
    return f"{example['title']} ({example['lang']}{', syntax only' if example['mode'] == 'syntax' else ''})"


def test_every_example_says_what_it_gives():
    """One mirror block first; every example that runs names a file it writes or a text it prints;
    each section's command-line examples have Python twins."""
    assert [e["mode"] for e in ALL].count("mirror") == 1 and ALL[0]["mode"] == "mirror"
    for e in RUN:
        if e["mode"] == "run":
            assert e["writes"] or e["prints"], f"{example_id(e)} says nothing it writes or prints"
    titles = {e["title"] for e in RUN if e["lang"] == "sh"}
    assert titles <= {e["title"] for e in RUN if e["lang"] == "python"}


def free_port():
    """A port free on both loopback addresses the mirror binds."""
    for _ in range(20):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.2", port))
            return port
        except OSError:
            continue
    pytest.fail("no port free on both 127.0.0.1 and 127.0.0.2")


def wait_for(port, seconds=30):
    deadline = time.monotonic() + seconds
    for host in ("127.0.0.1", "127.0.0.2"):
        while True:
            try:
                socket.create_connection((host, port), timeout=1).close()
                break
            except OSError:
                assert time.monotonic() < deadline, f"the mirror did not answer on {host}:{port}"
                time.sleep(0.05)


def stop(pid):
    """Ends the mirror the setup block started (not this process's child: polled until gone)."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 30
    while Path(f"/proc/{pid}").exists() and time.monotonic() < deadline:
        status = Path(f"/proc/{pid}/status").read_text() if Path(f"/proc/{pid}/status").exists() else ""
        if "State:\tZ" in status:
            break
        time.sleep(0.05)


@pytest.fixture(scope="module")
def guide(sample_run, tmp_path_factory):
    """The work folder and environment of the examples, with the README's mirror running."""
    work = tmp_path_factory.mktemp("readme")
    (work / "tools").symlink_to(ROOT / "tools")
    (work / "build").mkdir()
    (work / "build" / "sample_run").symlink_to(Path(sample_run).resolve())
    bin_dir = work / "bin"
    bin_dir.mkdir()
    shim = bin_dir / "velmora"
    shim.write_text(f'#!/bin/sh\nexec "{sys.executable}" -c "import sys, velmora; sys.exit(velmora.cli_main())" "$@"\n')
    shim.chmod(0o755)

    setup = ALL[0]["code"]
    assert MIRROR_PORT in setup and MIRROR_LIFETIME in setup
    port = free_port()
    script = (setup.replace(MIRROR_PORT, str(port)).replace(MIRROR_LIFETIME, "--lifetime 900") +
              'echo "$!" > mirror.pid\nenv -0 > mirror.env\n')
    base = child_env()
    for name in ("VELMORA_CACHE_DIR", "VELMORA_GLM_DIR"):
        base.pop(name, None)
    base = {k: v for k, v in base.items() if not k.endswith("_BASE_URL")}
    base["VELMORA_SHARED_DATA"] = str(DATA)
    with open(work / "setup.log", "w") as log:
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=work, env=base, stdout=log,
                              stderr=subprocess.STDOUT, timeout=300)
    assert done.returncode == 0, (work / "setup.log").read_text()
    pid = int((work / "mirror.pid").read_text())
    try:
        wait_for(port)
        env = dict(item.split("=", 1) for item in (work / "mirror.env").read_text().split("\0") if "=" in item)
        env["PATH"] = f"{bin_dir}{os.pathsep}{env.get('PATH', '')}"
        env["VELMORA_NOMADS_RATE_STATE"] = str(work / "nomads_pace.state")
        yield work, env
    finally:
        stop(pid)


def check_written(work, path):
    file = work / path
    assert file.is_file() and file.stat().st_size > 0, f"{path} was not written"
    if file.suffix == ".png":
        assert file.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    elif file.suffix == ".json":
        json.loads(file.read_text())


@pytest.mark.parametrize("example", RUN, ids=[example_id(e) for e in RUN])
def test_example(example, request):
    if example["mode"] == "syntax":
        if example["lang"] == "sh":
            done = subprocess.run(["bash", "-n", "-c", example["code"]], capture_output=True, text=True)
            assert done.returncode == 0, done.stderr
        else:
            compile(example["code"], example_id(example), "exec")
        return
    work, env = request.getfixturevalue("guide")
    if example["lang"] == "sh":
        argv = ["bash", "-e", "-o", "pipefail", "-c", example["code"]]
    else:
        argv = [sys.executable, "-c", example["code"]]
    done = subprocess.run(argv, cwd=work, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, f"{example_id(example)} failed:\n{done.stderr[-3000:]}"
    for path in example["writes"]:
        check_written(work, path)
    for text in example["prints"]:
        assert text in done.stdout, f"{example_id(example)} did not print {text!r}:\n{done.stdout[-2000:]}"


def test_setup_copies_the_sample_glm_file():
    """The lightning examples' folder is filled by the mirror block from the sample data: the one
    file it copies is there, and the lightning section names it."""
    setup = ALL[0]["code"]
    copy = next(line for line in setup.splitlines() if "glm/" in line and line.startswith("mkdir -p glm && cp "))
    pattern = copy.split('"${VELMORA_SHARED_DATA:-../shared/data}"/', 1)[1].split()[0]
    assert GLM_FILE.is_file(), f"the sample GLM file {GLM_FILE} is not here"
    assert sorted(p.name for p in DATA.glob(pattern)) == [GLM_FILE.name]
    assert f"`glm/stactools-goes-glm/{GLM_FILE.name}`" in " ".join(README.read_text().split())


def test_prepare_data_from_nomads_is_the_whole_file(guide):
    """The prepare-data example without its source (NOMADS, the default) gets the whole file, as
    the guide says, where the example from aws gets the product's three messages."""
    example = next(e for e in RUN if e["lang"] == "python" and "prepare_model_data_json" in e["code"])
    assert '"source": "aws",' in example["code"] and "(3 messages)" in example["prints"]
    work, env = guide
    code = example["code"].replace('"source": "aws",', "")
    done = subprocess.run([sys.executable, "-c", code], cwd=work, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.splitlines()[-1] == "(357 messages)"
    assert "pressure-level file, 357 messages" in " ".join(README.read_text().split())


def test_request_file_members_are_in_the_schema():
    """The render-maps request file of the guide, and its requests given as --request-json text, use
    only members the capability document lists."""
    import velmora
    schema = json.loads(velmora.agent_capabilities_json())["render_maps_request_schema"]
    files = [e["code"].split("<<'EOF'\n", 1)[1].split("\nEOF\n", 1)[0] for e in RUN
             if "render-maps --request " in e["code"]]
    texts = [e["code"].split("--request-json '", 1)[1].split("'", 1)[0] for e in RUN
             if "render-maps --request-json '" in e["code"]]
    assert files and texts
    files += texts
    for text in files:
        assert set(json.loads(text)) <= set(schema), sorted(set(json.loads(text)) - set(schema))


def test_satellite_default_is_the_codes():
    """The guide names the satellite the command and the module take by default."""
    done = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                           "render-satellite", "--help"], capture_output=True, text=True, env=child_env(), timeout=120)
    assert done.returncode == 0 and "--satellite goes18" in done.stdout, done.stdout + done.stderr
    import velmora
    schema = json.loads(velmora.agent_capabilities_json())["render_goes_satellite_request_schema"]
    assert schema["satellite"].endswith("default goes18")
    text = " ".join(README.read_text().split())
    assert "default `goes18`" in text and "default `goes19`" not in text


# ---- The tables --------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def tables_env():
    probe = find_built_tool("VELMORA_CATALOGUE_PROBE", "products/hour", "catalogue_probe")
    env = child_env()
    env["VELMORA_BUILD_DIR"] = str(probe.parents[3])
    return env


def test_tables_are_the_catalogues(tables_env):
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "make_readme_tables.py")], capture_output=True,
                          text=True, env=tables_env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert between(README.read_text(), TABLES) == "\n" + done.stdout, (
        "the README's tables differ from the catalogues: run python3 tools/make_readme_tables.py --write")


@pytest.mark.parametrize("row", [
    "| `2m_temperature_10m_winds` | direct | 2m AGL Temperature / 10m Winds | 2 m above ground | degF |",
    "| `500mb_height_winds` | direct | 500mb Height / Winds | 500 mb | kt |",
    "| `mslp_10m_winds` | direct | MSLP / 10m Winds | 10 m above ground | kt |",
    "| `sbcape` | derived | ",
    "| `sbecape` | derived, heavy | ",
    "| `qpf_24h` | windowed, from hour 24 | ",
    "| `temperature_2m_c` | 2 m Temperature | degC | yes |",
    "| `wind_u_10m_ms` | ",
])
def test_tables_hold_the_known_rows(row):
    assert row in between(README.read_text(), TABLES)


@pytest.mark.parametrize("slug, units", [
    ("2m_temperature_10m_winds", "degF"), ("850mb_temperature_height_winds", "degC"), ("mslp_10m_winds", "kt"),
    ("500mb_height_winds", "kt"), ("visibility", "mi"), ("cloud_cover_levels", "%"),
    ("sbcape", "J/kg"), ("sbecape", "J/kg"), ("ecape_stp", "dimensionless"), ("qpf_6h", "in"),
    ("10m_wind_1h_max", "kt"),
])
def test_tables_give_the_maps_units(slug, units):
    rows = [line for line in between(README.read_text(), TABLES).splitlines() if line.startswith(f"| `{slug}` |")]
    assert len(rows) == 1 and rows[0].rstrip(" |").endswith(f"| {units}"), rows


# ---- The sample run outside the project's tree ---------------------------------------------------

@pytest.mark.parametrize("setting", [None, "empty"], ids=["no setting", "empty folder"])
def test_sample_run_names_the_data_setting(tmp_path, setting):
    """The maker copied out of the project (no ../shared/data beside it) says in one line which
    setting names the sample data and what it must hold, exit 2, and makes nothing."""
    tools = tmp_path / "elsewhere" / "tools"
    tools.mkdir(parents=True)
    shutil.copy2(ROOT / "tools" / "make_sample_run.py", tools)
    shutil.copytree(ROOT / "tools" / "samplerun", tools / "samplerun",
                    ignore=shutil.ignore_patterns("__pycache__"))
    env = child_env()
    env.pop("VELMORA_SHARED_DATA", None)
    if setting == "empty":
        (tmp_path / "data").mkdir()
        env["VELMORA_SHARED_DATA"] = str(tmp_path / "data")
    out = tmp_path / "run"
    done = subprocess.run([sys.executable, str(tools / "make_sample_run.py"), str(out)], capture_output=True,
                          text=True, env=env, cwd=tmp_path, timeout=120)
    assert done.returncode == 2
    assert done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert "VELMORA_SHARED_DATA" in lines[0] and "soundings/sharppy/14061619.OAX" in lines[0]
    assert not out.exists()
