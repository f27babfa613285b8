"""The domain listing from Python: kinds, limits, sorting, the binding of its arguments, and the
text's form (pretty JSON with sorted members, as Python's json module writes it)."""
import json

import pytest

import velmora


def canonical(text):
    """The text Python's json module writes for the same value: two-space indentation, sorted
    keys, non-ASCII kept."""
    return json.dumps(json.loads(text), indent=2, sort_keys=True, ensure_ascii=False)


def listing(**kwargs):
    text = velmora.list_domains_json(**kwargs)
    assert text == canonical(text)
    return json.loads(text)


def test_bare_listing_holds_every_bounded_asset_sorted_by_slug():
    listed = listing()
    rows = listed["domains"]
    assert listed["count"] == len(rows) > 200
    slugs = [row["slug"] for row in rows]
    assert slugs == sorted(slugs, key=lambda s: s.encode("utf-8"))
    for row in rows:
        assert list(row) == ["bounds", "groups", "kind", "label", "slug", "tags"]
        assert len(row["bounds"]) == 4
        west, east, south, north = row["bounds"]
        assert south < north
        assert row["kind"] in {"country", "metro", "region", "watch_area", "route", "other"}
    kinds = {row["kind"] for row in rows}
    assert {"country", "metro", "region"} <= kinds
    assert "route" not in kinds  # routes have no box
    assert "conus" in slugs


def test_bounds_are_written_with_a_trailing_point_zero():
    text = velmora.list_domains_json(kind="region")
    rows = json.loads(text)["domains"]
    whole = [v for row in rows for v in row["bounds"] if float(v).is_integer()]
    assert whole, "some region bound is a whole number of degrees"
    assert '.0,' in text or '.0\n' in text
    for value in whole:
        assert f"{int(value)}.0" in text or f"{value!r}" in text


@pytest.mark.parametrize("kind,selected", [
    ("City", "metro"),
    ("metro", "metro"),
    (" COUNTRY ", "country"),
    ("region", "region"),
    ("watch", "watch_area"),
    ("watch-area", "watch_area"),
    ("route", "route"),
    ("other", "other"),
])
def test_kind_filter(kind, selected):
    listed = listing(kind=kind)
    assert listed["count"] == len(listed["domains"])
    assert all(row["kind"] == selected for row in listed["domains"])
    every = [row for row in listing()["domains"] if row["kind"] == selected]
    assert listed["domains"] == every


def test_city_lists_the_metros():
    assert listing(kind="City")["count"] > 10


@pytest.mark.parametrize("limit", [0, 1, 5])
def test_limit_keeps_the_first_rows(limit):
    listed = listing(limit=limit)
    assert listed["count"] == limit
    assert listed["domains"] == listing()["domains"][:limit]


def test_limit_zero_is_an_empty_array():
    assert velmora.list_domains_json(limit=0) == '{\n  "count": 0,\n  "domains": []\n}'


def test_huge_limit_gives_every_row_and_the_true_count():
    full = listing()
    assert listing(limit=2**64 - 1) == full
    assert listing(kind="metro", limit=10**6)["count"] == listing(kind="metro")["count"]


def test_none_means_absent():
    assert velmora.list_domains_json(None, None) == velmora.list_domains_json()
    assert velmora.list_domains_json(kind=None, limit=None) == velmora.list_domains_json()


@pytest.mark.parametrize("kwargs,exception,message", [
    ({"kind": ""}, ValueError, "unsupported domain kind ''; the domains' kinds are country, region and metro"),
    ({"kind": "  Lake-Area "}, ValueError, "unsupported domain kind 'lake_area'; the domains' kinds are country, region and metro"),
    ({"limit": -1}, OverflowError, "can't convert negative int to unsigned"),
    ({"limit": 2**64}, OverflowError, None),
    ({"limit": "5"}, TypeError, "argument 'limit': 'str' object cannot be interpreted as an integer"),
    ({"limit": 1.5}, TypeError, "argument 'limit': 'float' object cannot be interpreted as an integer"),
    ({"kind": b"city"}, TypeError, "argument 'kind': 'bytes' object cannot be converted to 'str'"),
    ({"kind": "city", "count": 3}, TypeError, "list_domains_json() got an unexpected keyword argument 'count'"),
])
def test_refused_arguments(kwargs, exception, message):
    with pytest.raises(exception) as raised:
        velmora.list_domains_json(**kwargs)
    if message is not None:
        assert str(raised.value) == message


def test_positional_arguments():
    assert velmora.list_domains_json("region", 2) == velmora.list_domains_json(kind="region", limit=2)
    with pytest.raises(TypeError):
        velmora.list_domains_json("region", 2, 3)
