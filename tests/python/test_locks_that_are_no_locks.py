"""Locks and the NOMADS pacing state that are no files, and locks of a live process, on the sample
run served by the loopback mirror. Every run is a child process with a time bound, so that a wait
fails the test instead of hanging it:

- a FIFO, a folder or a dangling link at each fetch-cache lock a run takes (the entry of each file
  the object-store run fetches; the whole-file locks of the NOMADS run): a lock not made, as on a
  read-only cache: the run draws the clean run's maps from memory with a note naming each lock,
  and leaves what is there;
- a FIFO at the NOMADS pacing state and at its lock, and a pacing lock of a live process: the
  NOMADS run draws the clean run's maps; the wait for the live lock is said with its bound;
- a lock naming a live process (this one) at each entry, dated 1794 s back: the run says which
  lock it waits for and how long at most, takes it over once it is stale by age (1800 s), and
  draws the clean run's maps; the same locks dated a day ahead are stale at once: nothing waits.
"""
import os
import re
import time

import pytest

from cache_damage_support import DAMAGE_RUN, NO_FILE_FORMS, maps, render, render_in_child
from sample_run_support import serve_in_process

NOMADS_RUN = {"source": "nomads", "direct_recipes": ["2m_temperature"]}
RUNS = {"aws": DAMAGE_RUN, "nomads": NOMADS_RUN}
MAP_COUNTS = {"aws": 3, "nomads": 1}


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("no_lock_state"))


@pytest.fixture(scope="module")
def clean_runs(services, tmp_path_factory):
    """Each run on a clean cache: {run: (its cache, its maps)}."""
    out = {}
    for name, run in RUNS.items():
        folder = tmp_path_factory.mktemp(f"clean_{name}")
        domain = render(folder / "cache", folder / "out", **run)
        assert domain["summary"]["output_count"] == MAP_COUNTS[name], domain["summary"]
        out[name] = folder / "cache", maps(folder / "out")
    return out


def entry_locks(clean_cache, cache, raw):
    """The lock of each fetch-cache entry the clean run kept (its folder made under `cache`): the
    whole-file entries of the raw cache with `raw`, else the requests' own entries."""
    found = sorted({p.parent for p in clean_cache.rglob("fetch.grib2")
                    if (p.parts[len(clean_cache.parts)] == "_raw_fetch") == raw})
    assert found, clean_cache
    locks = []
    for folder in found:
        lock = cache / folder.relative_to(clean_cache) / "fetch.grib2.lock"
        lock.parent.mkdir(parents=True)
        locks.append(lock)
    return locks


@pytest.mark.parametrize("form", list(NO_FILE_FORMS))
@pytest.mark.parametrize("run", ["aws", "nomads"])
def test_a_lock_that_is_no_file_is_a_lock_not_made(clean_runs, tmp_path, run, form):
    clean_cache, clean_maps = clean_runs[run]
    cache = tmp_path / "cache"
    locks = entry_locks(clean_cache, cache, raw=run == "nomads")
    for lock in locks:
        NO_FILE_FORMS[form](lock)
    kinds = {lock: os.lstat(lock).st_mode for lock in locks}
    domain, notes = render_in_child(cache, tmp_path / "out", RUNS[run])
    for lane in ("direct", "derived", "windowed"):
        assert not (domain[lane] or {}).get("blockers"), (lane, domain[lane])
    assert maps(tmp_path / "out") == clean_maps
    for lock in locks:
        assert (f"  fetch cache could not keep {lock.parent}; the downloaded file is used: cache error: cache lock "
                f"'{lock}' is not a regular file; remove it or use another cache_dir\n") in notes, (lock, notes)
        assert os.lstat(lock).st_mode == kinds[lock], f"{lock} left as it was"
        assert not lock.with_name("fetch.grib2").exists(), "nothing is kept without its lock"


@pytest.mark.parametrize("at", ["state fifo", "lock fifo", "live lock"])
def test_the_nomads_pacing_files_never_hold_a_run(clean_runs, tmp_path, at):
    state = tmp_path / "pacing" / "pace.state"
    lock = state.with_suffix(".lock")
    state.parent.mkdir()
    if at == "state fifo":
        os.mkfifo(state)
    elif at == "lock fifo":
        os.mkfifo(lock)
    else:
        # This process holds it, taken 115 s ago: stale (120 s) a few seconds into the run.
        lock.write_text(f"{os.getpid()} 1 token\n")
        os.utime(lock, (time.time(), time.time() - 115))
    domain, notes = render_in_child(tmp_path / "cache", tmp_path / "out", NOMADS_RUN,
                                    env={"VELMORA_NOMADS_RATE_STATE": str(state)})
    assert not domain["direct"].get("blockers"), domain["direct"]
    assert maps(tmp_path / "out") == clean_runs["nomads"][1]
    if at == "lock fifo":
        assert f"  NOMADS pacing lock {lock} could not be taken; request to http://127.0.0.2:" in notes, notes
        assert lock.is_fifo()
        return
    assert state.is_file(), "the grants are kept in a state file"
    if at == "live lock":
        [said] = [wait(line, 120) for line in notes.splitlines() if wait(line, 120)]
        assert said["lock"] == str(lock) and int(said["pid"]) == os.getpid(), said.group(0)
        assert 1 <= int(said["stale"]) <= 5 and 15 <= int(said["most"]) <= 19, said.group(0)
        assert not lock.exists(), "taken over once stale, and released"


def wait(line, stale_age):
    """The line saying a wait for a live process's lock that goes stale at `stale_age`, matched."""
    return re.fullmatch(rf"  waiting for lock '(?P<lock>[^']+)' held by process (?P<pid>\d+): it is taken over when "
                        rf"that process ends or once it is more than {stale_age} s old \(in (?P<stale>\d+) s\); the "
                        r"wait ends after at most (?P<most>\d+) s", line)


@pytest.mark.parametrize("dated", ["1794 s back", "a day ahead"])
def test_a_lock_of_a_live_process_is_waited_on_said_and_bounded(clean_runs, tmp_path, dated):
    clean_cache, clean_maps = clean_runs["aws"]
    cache = tmp_path / "cache"
    locks = entry_locks(clean_cache, cache, raw=False)
    taken = time.time() + (86400 if dated == "a day ahead" else -1794)
    for lock in locks:
        lock.write_text(f"pid={os.getpid()} model=hrrr token=live\n")
        os.utime(lock, (taken, taken))
    domain, notes = render_in_child(cache, tmp_path / "out")
    for lane in ("direct", "derived", "windowed"):
        assert not (domain[lane] or {}).get("blockers"), (lane, domain[lane])
    assert maps(tmp_path / "out") == clean_maps
    waits = [m for m in (wait(line, 1800) for line in notes.splitlines()) if m]
    if dated == "a day ahead":
        assert not waits and "waiting for lock" not in notes, notes
    else:
        # Said once for each lock the run met before it went stale (all of them but on a slow machine).
        assert waits and len({w["lock"] for w in waits}) == len(waits), notes
        for said in waits:
            assert said["lock"] in map(str, locks) and int(said["pid"]) == os.getpid(), said.group(0)
            assert 1 <= int(said["stale"]) <= 6 and 2690 <= int(said["most"]) <= 2699, said.group(0)
    for lock in locks:
        assert not lock.exists(), "each lock taken over and released"
