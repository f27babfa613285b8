"""The requests that take a box (render-maps, lightning, satellite, native sequence, point store),
each made on one box with its files under a work folder, for the tests of box refusals and box
forms: `BOX_REQUESTS` maps a request's name to a call `(work, box, **members)` giving the call's
JSON answer (or raising its refusal); `refusal_of` checks that a call refuses a box before it asks
or writes anything.

A helper module for the test files; holds no tests itself.
"""
import json
import warnings
from pathlib import Path

import pytest

import velmora
from goes_support import place
from sample_run_support import DATE


def _with(request, members):
    request.update(members)
    return json.dumps(request)


def render_maps(work, box, **members):
    request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "bounds": box,
               "direct_recipes": ["2m_temperature"], "out_dir": str(work / "maps"), "cache_dir": str(work / "cache")}
    return velmora.render_maps_json(_with(request, members))


def lightning(work, box, **members):
    request = {"data_dir": str(work / "glm"), "out_dir": str(work / "out"), "bounds": box}
    return velmora.render_glm_lightning_json(_with(request, members))


def satellite(work, box, **members):
    request = {"satellite": "goes19", "products": ["c13"], "bounds": box, "discovery_retries": 0,
               "retry_sleep_ms": 0, "out_dir": str(work / "out"), "cache_dir": str(work / "cache")}
    return velmora.render_goes_satellite_json(_with(request, members))


def native_sequence(work, box, **members):
    request = {"satellite": "goes19", "product": "c13", "bounds": box, "discovery_retries": 0,
               "retry_sleep_ms": 0, "out_dir": str(work / "out"), "cache_dir": str(work / "cache")}
    return velmora.render_goes_native_sequence_json(_with(request, members))


def point_store(work, box, **members):
    request = {"date": DATE, "cycle": 18, "source": "aws", "forecast_hours": [0], "bounds": box,
               "variables": ["t2m"], "cache_dir": str(work / "cache")}
    return velmora.warm_point_timeseries_store_json(_with(request, members))


BOX_REQUESTS = {"render-maps": render_maps, "lightning": lightning, "satellite": satellite,
                "native sequence": native_sequence, "point store": point_store}


def refusal_of(call, box, tmp_path, monkeypatch, services, glm_file):
    """The text of `call`'s refusal of `box`, made in a work folder that holds `glm_file` alone:
    a ValueError raised without a warning, with no request to the mirror of `services` and no
    file written (a satellite request past the check would find no archive at the closed port)."""
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://127.0.0.1:9")
    work = Path(tmp_path) / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    place(glm_file, work / "glm" / glm_file.name)
    asked = services.request_count()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError) as caught:
            call(work, box)
    assert type(caught.value) is ValueError
    assert services.request_count() == asked
    assert sorted(str(p.relative_to(work)) for p in work.rglob("*") if p.is_file()) == [f"glm/{glm_file.name}"]
    return str(caught.value)
