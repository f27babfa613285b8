"""The satellite records as their report files hold them: written by the atomic JSON write, each
text equals Python's own pretty form of it (two-space indent, members in declared order, no line
end after the closing brace), with null bands and non-finite bounds, RFC 3339 times with 0, 3, 6
or 9 fraction digits, channel-keyed maps and the refusal of a path that is not UTF-8."""
import json

import pytest

from goes_support import run_tool

ORDER = {
    "source.json": ["key", "url", "size_bytes", "last_modified", "local_path", "cache_hit"],
    "band.json": ["product", "title", "kind", "band", "satellite", "scan_time_utc", "product_time_utc", "domain",
                  "domain_label", "bounds", "resolution", "png_path", "source_keys", "generated_at_utc",
                  "mapbox_overlay", "timing_ms"],
    "frame.json": ["product", "kind", "band", "satellite", "scan_id", "scan_time_utc", "scan_end_time_utc", "domain",
                   "domain_label", "bounds", "png_path", "width", "height", "source_crop_width_px",
                   "source_crop_height_px", "source_keys", "channel_files", "download_ms", "render_ms"],
    "native_request.json": ["satellite", "abi_product", "sector", "product", "domain_slug", "domain_label", "west",
                            "east", "south", "north", "start_time_utc", "end_time_utc", "latest_count",
                            "scan_lookback_hours", "min_step_minutes", "downsample", "max_width", "max_height",
                            "download_workers", "render_workers", "discovery_retries", "retry_sleep_ms", "use_cache",
                            "png_compression", "out_dir", "cache_dir"],
    "batch_request.json": ["satellite", "abi_product", "domain", "domain_label", "out_dir", "cache_dir", "products",
                           "abi_sector", "skip_scan_id", "bounds", "retry_sleep_ms", "glm_fetch_count",
                           "glm_max_age_min", "sequence_count", "width", "height", "scan_lookback_hours",
                           "discovery_retries", "glm_lookback_hours", "sequence_gif_delay_ms", "use_cache",
                           "download_glm", "auto_bounds", "allow_high_resolution_full_disk", "sequence_gif",
                           "png_compression"],
}


@pytest.fixture(scope="module")
def records(tmp_path_factory):
    out = tmp_path_factory.mktemp("records")
    return out, run_tool("records", out)


@pytest.mark.parametrize("name", sorted(ORDER) + ["composite.json"])
def test_record_text_is_pythons_pretty_form(records, name):
    out, written = records
    assert written[name] is True
    text = (out / name).read_text(encoding="utf-8")
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    assert list(json.loads(text)) == ORDER.get(name, ORDER["band.json"])


def test_record_values(records):
    out, written = records
    band = json.loads((out / "band.json").read_text())
    composite = json.loads((out / "composite.json").read_text())
    assert band["band"] == 13 and composite["band"] is None
    assert band["bounds"] == [-105.5, -90.0, 30.0, None]
    assert band["scan_time_utc"] == "2024-05-01T18:01:17.200Z"
    assert band["product_time_utc"] == "2024-05-01T18:01:17.123456Z"
    assert band["generated_at_utc"] == "2024-05-01T18:01:17.123456789Z"
    assert band["mapbox_overlay"] == {"overlay_type": "image", "bounds": [-105.5, -90.0, 30.0, 40.0],
                                      "coordinates": [[-105.5, 40.0], [-90.0, 40.0], [-90.0, 30.0], [-105.5, 30.0]],
                                      "opacity": 0.85, "timestamp": "2024-05-01T18:01:17Z"}
    assert composite["domain_label"] == "Gr\u00e9at Plains \u2014 \u00e9t\u00e9"
    source = json.loads((out / "source.json").read_text())
    assert source["last_modified"] == "" and source["size_bytes"] == 5242880
    frame = json.loads((out / "frame.json").read_text())
    assert list(frame["channel_files"]) == ["2", "13"]
    assert frame["download_ms"] == 12 and frame["scan_end_time_utc"] == "2024-05-01T18:01:17.500Z"
    request = json.loads((out / "native_request.json").read_text())
    assert request["png_compression"] == "fastest" and request["max_width"] is None
    assert request["start_time_utc"] == "2024-05-01T18:01:17Z" and request["end_time_utc"] is None
    assert written["bad_path.json"] == "path contains invalid UTF-8 characters"
    assert not (out / "bad_path.json").exists()
