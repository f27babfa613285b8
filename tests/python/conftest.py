"""Fixtures shared by the test modules of this folder."""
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
    return goes_cmip.make_g17_cmip(tmp_path_factory.mktemp("cmip"))
