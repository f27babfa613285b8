"""Answers that say what they are: members a source cannot serve, values that look like options,
and texts that sent the user the wrong way.

- A member or statistic of the AIFS maps is read from a local forecast archive only: asked of
  ecmwf (one deterministic forecast) it is refused naming the archive sources and their
  settings; asked of an archive whose folder setting is unset (the default earth2-archive
  without VELMORA_EARTH2_ARCHIVE, or aifs-inference without either setting), the refusal names
  the other way; both before any request, module and command line alike. Asked of an archive
  that holds it, it is drawn, and the report and the run manifest name it.
- A value that begins with '-' and is no number or list of numbers ("--out-dir -o", "--out-dir
  --", "--out-dir --no-cach") is refused naming the option and the joined form that takes it
  ("--out-dir=-o"), which then draws into that folder; negative numbers stay values.
- Texts: a box of five values is echoed with its count; an empty --product beside another is
  refused as the empty one alone is (render-maps and prepare-data); the suggestions of an unknown
  product or domain name what was meant ("cape": the parcels' CAPE; "okc", "southernplains": the
  metro and the region), and the command line names its --bounds option where a request names its
  member; a number's blanks are trimmed as the settings' are ("--forecast-hour ' 50'" reads 50);
  a repeated option keeps its last value.

Each input has its exact outcome: the refusal's text and class (or the exit code and the line on
standard error), the requests the loopback mirror of the sample run received (none, for a
refusal), and the files written.
"""
import json
from pathlib import Path

import numpy as np
import pytest

import velmora
from cli_support import cli_in_process
from goes_support import GLM, place
from sample_run_support import DATE, serve_in_process

CYCLE = 18
HOUR = 6
G18 = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
ARCHIVES = ("VELMORA_EARTH2_ARCHIVE", "VELMORA_AIFS_INFERENCE_ARCHIVE")


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    """The mirror of the sample run, ECMWF's open data included (a request to it is logged)."""
    def open_data(env):
        return {"VELMORA_ECMWF_OPEN_DATA_BASE_URL": env["VELMORA_HRRR_BUCKET_BASE_URL"]}
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"), extra_env=open_data)


def files_under(folder):
    folder = Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def refused_everywhere(services, capfd, work, args, request, error_class, text):
    """The command line (exit 2, one line) and the module (the class) refuse with `text`; the
    mirror receives no request and nothing is written."""
    before = services.request_count()
    assert cli_in_process(args, capfd) == (2, "", f"velmora: {text}\n")
    if request is not None:
        with pytest.raises(error_class) as caught:
            request()
        assert str(caught.value) == text
    assert services.requests(before) == []
    assert files_under(work) == []


# ---- Members and statistics -------------------------------------------------------------------

ARCHIVES_HINT = ("give --source earth2-archive (the archive's folder in VELMORA_EARTH2_ARCHIVE) or --source "
                 "aifs-inference (its folder in VELMORA_AIFS_INFERENCE_ARCHIVE, else VELMORA_EARTH2_ARCHIVE)")
DETERMINISTIC = " (--source ecmwf serves one deterministic forecast, without members or statistics)"
EARTH2_UNSET = ("earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; {} of aifs is read from a local forecast "
                "archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source aifs-inference with "
                "its folder in VELMORA_AIFS_INFERENCE_ARCHIVE" + DETERMINISTIC)
INFERENCE_UNSET = ("earth2 archive error: VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source; {} of "
                   "aifs is read from a local forecast archive: set VELMORA_AIFS_INFERENCE_ARCHIVE (or "
                   "VELMORA_EARTH2_ARCHIVE) to the archive's folder" + DETERMINISTIC)


def unserved(label):
    return (f"{label} of aifs is not served by ecmwf, whose files hold one deterministic forecast: members and "
            f"statistics are read from a local forecast archive: {ARCHIVES_HINT}")


# case: (source or None, the selector's options, its request member, settings given a folder,
# the class, the text)
ENSEMBLE_REFUSED = {
    "member from ecmwf": ("ecmwf", ["--member", "3"], {"member_index": 3}, ARCHIVES, ValueError,
                          unserved("member 3")),
    "statistic from ecmwf": ("ecmwf", ["--stat", "mean"], {"stat": "mean"}, (), ValueError,
                             unserved("ensemble mean")),
    "member from the default archive, unset": (None, ["--member", "1"], {"member_index": 1}, (), RuntimeError,
                                               EARTH2_UNSET.format("member 1")),
    "member from earth2-archive, the other set": ("earth2-archive", ["--member", "1"], {"member_index": 1},
                                                  ("VELMORA_AIFS_INFERENCE_ARCHIVE",), RuntimeError,
                                                  EARTH2_UNSET.format("member 1")),
    "statistic from aifs-inference, unset": ("aifs-inference", ["--stat", "p90"], {"stat": "p90"}, (), RuntimeError,
                                             INFERENCE_UNSET.format("ensemble p90")),
}


@pytest.mark.parametrize("case", list(ENSEMBLE_REFUSED))
def test_a_member_or_statistic_the_source_cannot_serve_is_refused_before_any_request(
        services, capfd, tmp_path, monkeypatch, case):
    source, options, member, settings, error_class, text = ENSEMBLE_REFUSED[case]
    for name in ARCHIVES:
        monkeypatch.delenv(name, raising=False)
    for name in settings:
        monkeypatch.setenv(name, str(tmp_path / "archive"))
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    args = ["render-maps", "--model", "aifs", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR,
            "--product", "2m_temperature", "--out-dir", "maps", "--cache-dir", "cache", *options]
    request = {"model": "aifs", "date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "products": ["2m_temperature"],
               "out_dir": "maps", "cache_dir": "cache", "ensemble": member}
    if source:
        args += ["--source", source]
        request["source"] = source
    refused_everywhere(services, capfd, work, args, lambda: velmora.render_maps_json(json.dumps(request)),
                       error_class, text)
