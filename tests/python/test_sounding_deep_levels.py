"""A sounding level deeper than 1100 hPa is refused when the profile is built, with its
pressure named; 1100 hPa itself is accepted. Before, a level of 1e7 hPa took seconds and one
of 1e12 hPa hours: the parcel walks stepped 1 hPa at a time from it."""
import numpy as np

from sounding_support import call_probe, column, probe_path

DEEP = [1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17]


def test_levels_deeper_than_1100_hpa_are_refused_at_once():
    base = column(25.0, 5.0)
    reqs = []
    for deep in DEEP + [1100.0]:
        c = {k: np.concatenate([[v], base[k]]) for k, v in
             (("pres", deep), ("hght", -800.0), ("tmpc", 32.0), ("dwpc", 20.0), ("u", 0.0), ("v", 5.0))}
        reqs.append({"op": "params", **c})
    # Refused when the profile is built, before any walk: the batch takes milliseconds, and 30 s
    # only guards against a hang.
    results = call_probe(probe_path(), "sounding_probe", reqs, 30)
    for deep, r in zip(DEEP, results):
        assert r == {"error": f"pressure {deep:.0f} hPa is above 1100 hPa"}
    accepted = results[-1]
    assert "error" not in accepted
    assert accepted["profile"]["pres"][0] == 1100.0
    assert accepted["params"]["sb_parcel"]["pres"] == 1100.0
