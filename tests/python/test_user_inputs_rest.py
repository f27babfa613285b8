"""Bad input that the satellite runs refused only once they ran, as a RuntimeError (an unsupported
sector, full-disk high-resolution channels, a downsample below 1, latitudes that make no box, an
unknown product or satellite), and available_forecast_hours_json answering for a product the
model does not have. Each is now a ValueError with the run's own text, given before anything is
asked of the services or written; the command exits 2 with the one line on standard error. And
the README's list of mistakes quotes what the code says.

Real services stand in: the loopback mirror serves the sample run (HRRR) and the GOES bucket, and
its request log shows what a refused input asked of them (nothing).
"""
import json
import re

import pytest

import velmora
from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, ROOT, serve_in_process  # noqa: E402

SECTOR = "unsupported GOES ABI sector '{}', expected conus, full_disk, meso1, or meso2"
FULL_DISK = ("full-disk GOES channels C{} are high-resolution and can require very large memory; request "
             "lower-resolution IR/RGB products or set allow_high_resolution_full_disk=true")
LATITUDES = "GOES native sequence latitude bounds are invalid"
DOWNSAMPLE = "--downsample must be finite and >= 1"
NOT_HRRRS = "unsupported product '{}' for model 'hrrr'; its products: sfc, prs, nat, subh"


def goes_from_the_buckets(env):
    """The GOES bucket is served by the mirror's object store too."""
    return {"VELMORA_GOES_BUCKET_BASE_URL": env["VELMORA_HRRR_BUCKET_BASE_URL"]}


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"), extra_env=goes_from_the_buckets)


# ---- The satellite requests ------------------------------------------------------------------

SATELLITE, NATIVE = "render_goes_satellite_json", "render_goes_native_sequence_json"
BOX = {"bounds": [-110, -100, 30, 40]}

# (entry, function or command words, request, message): the function raises ValueError with the
# message; the command exits 2 with "velmora: {message}" alone.
REFUSED = {
    "unsupported sector (module)": ("module", SATELLITE, {"sector": "meso9"}, SECTOR.format("meso9")),
    "unsupported sector (command)": ("command", "render-satellite", ["--sector", "meso9", "--product", "c13"],
                                     SECTOR.format("meso9")),
    "full disk high resolution (module)": ("module", SATELLITE, {"sector": "full_disk", "products": ["goes_geocolor"]},
                                           FULL_DISK.format("01,C02,C03")),
    "full disk high resolution (command)": ("command", "render-satellite",
                                            ["--sector", "full-disk", "--product", "c02,c13"], FULL_DISK.format("02")),
    "full disk by product id": ("module", SATELLITE, {"abi_product": "ABI-L2-CMIPF", "products": ["c05"]},
                                FULL_DISK.format("05")),
    "unknown satellite product": ("module", SATELLITE, {"products": ["c13", "xyz"]},
                                  "unknown GOES satellite product: xyz"),
    "unknown satellite": ("command", "render-satellite", ["--satellite", "goes99", "--product", "c13"],
                          "unsupported GOES satellite: goes99"),
    "native: latitudes swapped": ("module", NATIVE, {"bounds": [-110, -100, 40, 30]}, LATITUDES),
    "native: latitude beyond the pole": ("module", NATIVE, {"west": -110, "east": -100, "south": -91, "north": 40},
                                         LATITUDES),
    "native: downsample below 1": ("module", NATIVE, {**BOX, "downsample": 0.999}, DOWNSAMPLE),
    "native: unsupported sector": ("module", NATIVE, {**BOX, "sector": "meso-1"}, SECTOR.format("meso-1")),
    "native: unknown product": ("module", NATIVE, {**BOX, "product": "nope"}, "unknown GOES satellite product: nope"),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_satellite_refusals_are_value_errors_before_anything(services, tmp_path, monkeypatch, case):
    entry, target, inputs, message = REFUSED[case]
    monkeypatch.chdir(tmp_path)
    asked_before = services.request_count()
    out, cache = tmp_path / "out", tmp_path / "cache"
    if entry == "command":
        done = run_cli([target, *inputs, "--out-dir", out, "--cache-dir", cache], env=services.env, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {**inputs, "out_dir": str(out), "cache_dir": str(cache)}
        with pytest.raises(Exception) as caught:
            getattr(velmora, target)(json.dumps(request))
        assert (type(caught.value), str(caught.value)) == (ValueError, message)
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []


# ---- available_forecast_hours_json -----------------------------------------------------------

@pytest.mark.parametrize("product, source", [("garbage", "aws"), ("2m_temperature", "aws"), ("", None),
                                             ("garbage", None)])
def test_available_hours_refuse_a_product_the_model_does_not_have(services, product, source):
    asked_before = services.request_count()
    with pytest.raises(Exception) as caught:
        velmora.available_forecast_hours_json("hrrr", DATE, 18, product, source)
    assert (type(caught.value), str(caught.value)) == (ValueError, NOT_HRRRS.format(product))
    assert services.request_count() == asked_before


def test_available_hours_of_a_file_of_the_model_are_still_walked(services):
    # The sample run holds hours 0 to 6 of each file.
    assert json.loads(velmora.available_forecast_hours_json("hrrr", DATE, 18, "prs", "aws")) == list(range(7))


# ---- The README quotes the code --------------------------------------------------------------

def refusal(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the class is part of what is compared
        return type(e).__name__, str(e)
    return None


def command_line(args):
    done = run_cli(args)
    return done.returncode, done.stderr


def maps(**members):
    return lambda: velmora.render_maps_json(json.dumps({"date": DATE, "cycle": 18, "forecast_hour": 6, **members}))


QUOTED = [
    (lambda: refusal(maps(forecast_hour=-6)),
     ("ValueError", "Invalid render-maps request: forecast_hour must be a whole number of hours from 0, got -6")),
    (lambda: refusal(maps(cycle="18z")),
     ("ValueError", 'Invalid render-maps request: cycle must be an hour 0-23, got "18z"')),
    (lambda: command_line(["render-maps", "--date", DATE, "--forecast-hour", "-6"]),
     (2, "velmora: --forecast-hour takes a whole number of hours from 0, got '-6'\n")),
    (lambda: command_line(["render-maps", "--date", DATE, "--cycle", "18z"]),
     (2, "velmora: --cycle takes an hour 0-23, got '18z'\n")),
    (lambda: refusal(lambda: velmora.resolve_urls_json("hrrr", DATE, 18, 6, "garbage")),
     ("ValueError", NOT_HRRRS.format("garbage"))),
]


def flat(text):
    return re.sub(r"\s+", " ", text)


@pytest.mark.parametrize("index", range(len(QUOTED)))
def test_readme_quotes_the_refusals_as_the_code_gives_them(index, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    call, expected = QUOTED[index]
    assert call() == expected
    quoted = expected[1].removeprefix("velmora: ").rstrip("\n") if isinstance(expected[0], int) else expected[1]
    assert flat(quoted) in flat((ROOT / "README.md").read_text(encoding="utf-8"))
    assert list(tmp_path.iterdir()) == []


def test_readme_quotes_the_satellite_refusals():
    readme = flat((ROOT / "README.md").read_text(encoding="utf-8"))
    assert f'"{SECTOR.format("meso9")}"' in readme
    assert "max_age_min must be a number of minutes from 0, got -5" in readme


def test_capabilities_say_flash_ages_are_minutes_from_zero():
    schemas = json.loads(velmora.agent_capabilities_json())
    assert schemas["render_glm_lightning_request_schema"]["max_age_min"] == (
        "recency color-ramp upper bound in minutes from 0; default 30")
    assert schemas["render_goes_satellite_request_schema"]["glm_max_age_min"] == (
        "optional flash age colour-ramp upper bound in minutes from 0; default 30")
