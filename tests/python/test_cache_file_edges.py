"""Cache files at their edges, on the sample hour served by the loopback mirror, for each kind of
cache file the render keeps (the direct lane's field and grid, the derived lane's decoded surface
and pressure volumes, the windowed lane's payload):

- a bare record, as caches wrote before the attested envelope, sound or with 16 flipped bytes, is
  never drawn: the rerun's maps equal a clean run's and the file is written again in its
  envelope, byte for byte the clean run's;
- a folder in place of the file is set aside as `*.corrupt-<reason>-*` and the file rebuilt, the
  maps equal to the clean run's;
- a folder or 16 flipped bytes in place of the file in a folder this process cannot write (so
  the damage cannot be set aside) leave the maps drawn from the fresh decode, equal to the clean
  run's, and one line on standard error says the file was not kept.
"""
import shutil
import tempfile
from pathlib import Path

import pytest

from cache_damage_support import (DAMAGE_RUN, bare_record, clean_run_in, flipped, folder_in_place, maps, payloads,
                                  render, unwritable)
from sample_run_support import serve_in_process

# kind: the pattern of its files below the run's folder (the surface volume is kept for two
# fetch requests of the hour), and the reason a folder in its place is set aside with.
KINDS = {
    "field": ("f006/sfc/aws/*/fields/temperature_2m_agl.bin", "selected_field_read_error"),
    "grid": ("f006/sfc/aws/*/fields/grids/*.bin", "selected_field_grid_read_error"),
    "surface": ("f006/sfc/aws/*/decoded/surface.bin", "read_error"),
    "pressure": ("f006/prs/aws/*/decoded/pressure.bin", "read_error"),
    "windowed": ("f006/sfc/aws/*/decoded/windowed_apcp.bin", "read_error"),
}
FIELD_KINDS = ("field", "grid")


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("cache_edges_state"))


@pytest.fixture(scope="module")
def clean_run(services, tmp_path_factory):
    """The clean run's cache, its files' bytes by path below the cache, and its maps."""
    return clean_run_in(tmp_path_factory.mktemp("clean_run"))


def damaged_copy(clean_run, tmp_path, kind):
    """A copy of the clean cache and the paths of `kind`'s files in it."""
    clean_cache = clean_run[0]
    # A folder name of its own: pytest may give a later test the folder of a passed one, and a
    # file's failed store is noted once per process.
    cache = Path(tempfile.mkdtemp(prefix="cache-", dir=tmp_path))
    shutil.copytree(clean_cache, cache, dirs_exist_ok=True)
    paths = payloads(cache, KINDS[kind][0])
    assert paths and len(paths) == (2 if kind == "surface" else 1), paths
    return cache, paths


def rerun_draws_the_clean_maps(clean_run, cache, tmp_path):
    domain = render(cache, tmp_path / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_run[2]


def aside(cache):
    return sorted(p.relative_to(cache) for p in cache.rglob("*.corrupt-*"))


@pytest.mark.parametrize("damage", ["sound", "16 flipped bytes"])
@pytest.mark.parametrize("kind", list(KINDS))
def test_a_bare_record_is_never_drawn_and_is_written_again_attested(services, clean_run, tmp_path, kind, damage):
    cache, paths = damaged_copy(clean_run, tmp_path, kind)
    for path in paths:
        record = bare_record(path.read_bytes())
        path.write_bytes(record if damage == "sound" else flipped(record))

    rerun_draws_the_clean_maps(clean_run, cache, tmp_path)
    for path in paths:
        assert path.read_bytes() == clean_run[1][path.relative_to(cache)], f"{path.name} written in its envelope"
    if damage == "sound":
        assert aside(cache) == [], "a sound bare record is no damage: it is written over, not set aside"


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_folder_in_place_of_the_file_is_set_aside_and_rebuilt(services, clean_run, tmp_path, kind):
    reason = KINDS[kind][1]
    cache, paths = damaged_copy(clean_run, tmp_path, kind)
    for path in paths:
        folder_in_place(path)

    rerun_draws_the_clean_maps(clean_run, cache, tmp_path)
    for path in paths:
        assert path.read_bytes() == clean_run[1][path.relative_to(cache)], f"{path.name} rebuilt"
        [moved] = [p for p in path.parent.iterdir() if p.name.startswith(f"{path.name}.corrupt-{reason}-")]
        assert (moved / "inside").read_bytes() == b"not a cache record", "the folder is moved whole"
    # A grid that cannot be read takes the field that named it aside too.
    assert len(aside(cache)) == len(paths) + (kind == "grid"), aside(cache)


@pytest.mark.parametrize("damage", ["folder", "16 flipped bytes"])
@pytest.mark.parametrize("kind", list(KINDS))
def test_damage_that_cannot_be_set_aside_leaves_the_fresh_decode_drawn_with_a_note(services, clean_run, tmp_path,
                                                                                    capfd, kind, damage):
    cache, paths = damaged_copy(clean_run, tmp_path, kind)
    for path in paths:
        if damage == "folder":
            folder_in_place(path)
        else:
            path.write_bytes(flipped(path.read_bytes()))
    capfd.readouterr()
    with unwritable(path.parent for path in paths):
        rerun_draws_the_clean_maps(clean_run, cache, tmp_path)
        notes = capfd.readouterr().err
        for path in paths:
            assert path.is_dir() if damage == "folder" else path.read_bytes() != clean_run[1][path.relative_to(cache)]
            if kind in FIELD_KINDS:
                assert ("  direct selected-field cache store failed for temperature_2m_agl of 'sfc'; "
                        "the decoded field is used: cache error: ") in notes, notes
            else:
                assert f"  decode cache could not keep {path}; the fresh decode is used: cache error: " in notes, notes
