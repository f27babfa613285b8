"""Fixtures shared by the test modules of this folder, and the clean-up of the temporary folders
the module fixtures make."""
import shutil

import pytest

from sample_run_support import make_sample_run, start_mirror, stop_mirror


@pytest.fixture(scope="session")
def sample_run():
    """The sample model run's folder (tools/make_sample_run.py keeps a run whose stamp matches)."""
    return make_sample_run(capture_output=True)


@pytest.fixture()
def mirror(sample_run, tmp_path):
    """The environment of a loopback mirror serving the sample run for one test (a module may
    define its own `mirror`)."""
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    try:
        yield env
    finally:
        stop_mirror(proc)


@pytest.fixture(scope="session")
def cmip(tmp_path_factory):
    """{channel: path} of the 16 CMIP files derived from the real G17 bands (goes_cmip)."""
    import goes_cmip
    folder = tmp_path_factory.mktemp("cmip")
    # Named here as well as by the hook below: pytest calls a conftest's fixture hooks only for
    # nodes under its folder, and a run given single files holds the session fixture elsewhere.
    _SESSION_FOLDERS.add(folder)
    return goes_cmip.make_g17_cmip(folder)


# ---- Temporary folders -------------------------------------------------------------------------
# pytest removes the folder of each passing test (tmp_path_retention_policy = "failed" in
# pyproject.toml). What else a module makes in the base temporary folder (the folders of its
# module fixtures, and of its tests that skip once started) is removed when the module ends
# without a failure; the folders of session fixtures stay until the session ends, and after a
# failure everything stays for a look.

_SESSION_FOLDERS = set()


@pytest.hookimpl(wrapper=True)
def pytest_fixture_setup(fixturedef, request):
    """Notes the folders a session-scoped fixture makes in the base temporary folder."""
    if fixturedef.scope != "session" or fixturedef.argname == "tmp_path_factory":
        return (yield)
    base = request.config._tmp_path_factory.getbasetemp()
    before = set(base.iterdir())
    try:
        return (yield)
    finally:
        _SESSION_FOLDERS.update(set(base.iterdir()) - before)


@pytest.fixture(scope="module", autouse=True)
def _module_temporary_folders(request, tmp_path_factory):
    base = tmp_path_factory.getbasetemp()
    before = set(base.iterdir())
    failed = request.session.testsfailed
    yield
    if request.session.testsfailed != failed:
        return
    for path in set(base.iterdir()) - before - _SESSION_FOLDERS:
        if path.is_symlink() or not path.is_dir():
            path.unlink(missing_ok=True)  # the "...current" link to a numbered folder
        else:
            shutil.rmtree(path, ignore_errors=True)
