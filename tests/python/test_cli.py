"""The command line through cli_main, in child processes with real argv: exit codes, exact
standard output and standard error for each command word, the help scan and the option errors."""
import json
import subprocess
import sys
import textwrap

import pytest

import velmora
from cli_support import MAIN_USAGE, RUN_CLI, VERSION, run_cli

CAPABILITIES_USAGE = (
    "USAGE:\n"
    "  velmora capabilities\n"
    "\n"
    "Prints the capability document (JSON, about 100 KB): each model's cycles, last forecast hour and product"
    " names by lane, the count of named domains, and the members and defaults of every request.\n"
)
LIST_DOMAINS_USAGE = (
    "USAGE:\n"
    "  velmora list-domains [--kind country|region|metro] [--limit N]\n"
)
PREPARE_DATA_USAGE = (
    "USAGE:\n"
    "  velmora prepare-data --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--product PRODUCT]\n"
    "  velmora prepare-data --date YYYYMMDD --forecast-hours 0-2 --products"
    " 2m_temperature_10m_winds,2m_dewpoint_10m_winds\n"
    "  velmora prepare-data --request request.json\n"
    "\n"
    "Prepare Data resolves each requested product to its VelMora fetch plan and warms the shared GRIB cache"
    " without rendering PNGs. Options include --source, --cache-dir, and --no-cache.\n"
    "\n"
    "Default cache: velmora_outputs/cache, or VELMORA_CACHE_DIR when set.\n"
)
RENDER_MAPS_USAGE = (
    "USAGE:\n"
    "  velmora render-maps --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--domain conus]"
    " [--product PRODUCT] [--out-dir DIR]\n"
    "  velmora render-maps --request request.json\n"
    "\n"
    "Options include --source, --bounds west,east,south,north, --direct-recipe, --derived-recipe,"
    " --windowed-product, --member N and --stat mean|std|min|max|p10|p50|p90 (AIFS ensemble maps: --model aifs"
    " only), --place-label-density, --width,"
    " --height, --cache-dir, --no-cache, --allow-large-heavy-domain (heavy maps on a domain of more grid cells"
    " than VELMORA_MAX_HEAVY_CELLS).\n"
    "\n"
    "Default cache: velmora_outputs/cache, or VELMORA_CACHE_DIR when set.\n"
)
RENDER_LIGHTNING_USAGE = (
    "USAGE:\n"
    "  velmora render-lightning [--domain california] [--data-dir DIR] [--out-dir DIR]\n"
    "  velmora render-lightning --bounds west,east,south,north [--label NAME]\n"
    "  velmora render-lightning --request request.json\n"
    "\n"
    "Options include --width, --height, --max-age-min, and --high-speed-png.\n"
    "\n"
    "Default GLM data dir: VELMORA_GLM_DIR, ZJQ_GLM_DIR, or ~/lightning-test/data/glm.\n"
)
RENDER_SATELLITE_USAGE = (
    "USAGE:\n"
    "  velmora render-satellite [--satellite goes18] [--domain pacific_southwest] [--cache-dir DIR] [--out-dir DIR]\n"
    "  velmora render-satellite --sector full_disk --auto-bounds [--product goes_abi_band_13]\n"
    "  velmora render-satellite --sector meso1 --auto-bounds --sequence-count 8 --sequence-gif"
    " [--product goes_abi_band_13]\n"
    "  velmora render-satellite --bounds west,east,south,north [--label NAME]\n"
    "  velmora render-satellite --request request.json\n"
    "\n"
    "Options include --sector conus|full_disk|meso1|meso2, --auto-bounds, --allow-high-resolution-full-disk,"
    " --sequence-count, --sequence-gif, --product comma-list, --width, --height, --scan-lookback-hours,"
    " --glm-fetch-count, --no-glm, --no-cache, and --high-speed-png.\n"
    "\n"
    "Default ABI source: NOAA noaa-goes18 / ABI-L2-CMIPC. Full-disk defaults avoid high-resolution visible"
    " channels unless explicitly allowed. Raw NetCDF cache defaults to velmora_outputs/cache or"
    " VELMORA_CACHE_DIR.\n"
)
SAMPLE_POINT_USAGE = (
    "USAGE:\n"
    "  velmora sample-point-timeseries --date YYYYMMDD --lat LAT --lon LON [--cycle H] [--forecast-hour-start H]"
    " [--forecast-hour-end H]\n"
    "  velmora sample-point-timeseries --request request.json\n"
    "\n"
    "Options include --model, --source, --forecast-hours comma-list, --variable, --cache-dir, --method"
    " nearest|inverse-distance-4, and --no-cache.\n"
    "\n"
    "Default variables: meteogram-ready T/Td/Tw/RH, wind/gust, QPF, clouds, MSLP, VPD, HDW, fire composite.\n"
)


def listing(**kwargs):
    return velmora.list_domains_json(**kwargs) + "\n"


def failure(message):
    return (2, "", f"velmora: {message}\n")


# argv after the program name -> (exit code, standard output, standard error). A callable
# output is evaluated in this process through the module function the command prints.
CASES = [
    ([], (0, MAIN_USAGE, "")),
    (["help"], (0, MAIN_USAGE, "")),
    (["--help"], (0, MAIN_USAGE, "")),
    (["-h"], (0, MAIN_USAGE, "")),
    (["help", "--kind"], (0, MAIN_USAGE, "")),
    (["version"], (0, VERSION, "")),
    (["--version"], (0, VERSION, "")),
    (["-V"], (0, VERSION, "")),
    (["capabilities"], (0, lambda: velmora.agent_capabilities_json() + "\n", "")),
    (["capabilities", "--help"], (0, CAPABILITIES_USAGE, "")),
    (["capabilities", "-h"], (0, CAPABILITIES_USAGE, "")),
    (["capabilities", "--bogus", "--help"], (0, CAPABILITIES_USAGE, "")),
    (["capabilities", "--bogus", "x"], (0, lambda: velmora.agent_capabilities_json() + "\n", "")),
    (["Capabilities"], failure("unknown command 'Capabilities'")),
    (["Help"], failure("unknown command 'Help'")),
    (["--model", "x", "capabilities"], failure("unknown command '--model'")),
    (["list_domains"], failure("unknown command 'list_domains'")),
    (["list-domains", "--kind"], failure("--kind requires a value")),
    (["list-domains", "--limit", "ten"], failure("--limit takes a whole number from 0, got 'ten'")),
    (["list-domains", "--limit", "-1"], failure("--limit takes a whole number from 0, got '-1'")),
    (["list-domains", "--limit", "2"], (0, lambda: listing(limit=2), "")),
    (["list-domains", "--kind", "watch"], (0, lambda: listing(kind="watch"), "")),
    (["domains", "--limit", "1", "--kind", "CITY"], (0, lambda: listing(kind="city", limit=1), "")),
    (["list-domains", "--kind", "region", "--kind", "route"], (0, lambda: listing(kind="route"), "")),
    (["list-domains"], (0, lambda: listing(), "")),
    (["list-domains", "--kind", "lake"], failure("unsupported domain kind 'lake'; the domains' kinds are country, region and metro")),
    (["list-domains", "--kind", ""], failure("unsupported domain kind ''; the domains' kinds are country, region and metro")),
    (["list-domains", "--bogus"], failure("unknown list-domains option '--bogus'")),
    (["list-domains", "--kind=city"], (0, lambda: listing(kind="city"), "")),
    (["list-domains", "--kind=city=x"],
     failure("unsupported domain kind 'city=x'; the domains' kinds are country, region and metro")),
    (["list-domains", "--request-json", "{}"], failure("unknown list-domains option '--request-json'")),
    (["list-domains", "-h"], (0, LIST_DOMAINS_USAGE, "")),
    (["list-domains", "--kind", "--help"], (0, LIST_DOMAINS_USAGE, "")),
    (["list-domains", "--bogus", "-h"], (0, LIST_DOMAINS_USAGE, "")),
    (["render-lightning", "--label", "-h"], (0, RENDER_LIGHTNING_USAGE, "")),
    (["lightning", "--help"], (0, RENDER_LIGHTNING_USAGE, "")),
    (["render-glm-lightning", "-h"], (0, RENDER_LIGHTNING_USAGE, "")),
    (["prepare-data", "-h"], (0, PREPARE_DATA_USAGE, "")),
    (["fetch", "--help"], (0, PREPARE_DATA_USAGE, "")),
    (["prepare-model-data", "-h"], (0, PREPARE_DATA_USAGE, "")),
    (["render-maps", "-h"], (0, RENDER_MAPS_USAGE, "")),
    (["render-map", "--date", "--help"], (0, RENDER_MAPS_USAGE, "")),
    (["render-satellite", "-h"], (0, RENDER_SATELLITE_USAGE, "")),
    (["satellite", "-h"], (0, RENDER_SATELLITE_USAGE, "")),
    (["render-goes-satellite", "-h"], (0, RENDER_SATELLITE_USAGE, "")),
    (["sample-point-timeseries", "-h"], (0, SAMPLE_POINT_USAGE, "")),
    (["point-timeseries", "-h"], (0, SAMPLE_POINT_USAGE, "")),
    (["meteogram-data", "-h"], (0, SAMPLE_POINT_USAGE, "")),
    (["render-maps", "--date", "20260615", "--cycle", "24"], failure("--cycle takes an hour 0-23, got '24'")),
    (["render-map"], failure("render-maps request requires date_yyyymmdd")),
    (["prepare-data"], failure("prepare-model-data request requires date_yyyymmdd")),
    (["render-lightning", "--data-dir", "/nonexistent/glm"],
     failure("GLM data dir not found: /nonexistent/glm")),
    (["lightning", "--bounds", "1,2,3"], failure("bounds 1,2,3 have 3 values: bounds must be [west,east,south,north]")),
    (["render-lightning", "--data-dir=/nonexistent/glm"], failure("GLM data dir not found: /nonexistent/glm")),
    (["render-lightning", "--outdir=x"], failure("unknown render-lightning option '--outdir=x'")),
    (["render-lightning", "--high-speed-png=x"],
     failure("--high-speed-png takes no value, got '--high-speed-png=x'; give --high-speed-png alone")),
    (["render-satellite", "--sector", "full_disk", "--product", "c02,c13"],
     failure("full-disk GOES channels C02 are high-resolution and can require very large memory; "
             "request lower-resolution IR/RGB products or set allow_high_resolution_full_disk=true")),
    (["satellite", "--request-json", "{\"sector\": \"x\", \"abi_sector\": \"y\"}"],
     failure("invalid request JSON: duplicate field `sector` at line 1 column 28")),
    (["render-goes-satellite", "--sector", "meso9", "--products", "c13"],
     failure("unsupported GOES ABI sector 'meso9', expected conus, full_disk, meso1, or meso2")),
    (["render-satellite", "--width", "-3"], failure("--width takes a whole number of pixels from 1, got '-3'")),
    (["render-satellite", "--bogus"], failure("unknown render-satellite option '--bogus'")),
    (["sample-point-timeseries", "--lat", "1"],
     failure("sample-point-timeseries request requires date_yyyymmdd")),
]


@pytest.mark.parametrize("argv,expected", CASES, ids=[" ".join(a) or "<none>" for a, _ in CASES])
def test_command_line(argv, expected):
    code, stdout, stderr = expected
    if callable(stdout):
        stdout = stdout()
    result = run_cli(argv)
    assert (result.returncode, result.stdout, result.stderr) == (code, stdout, stderr)


def test_failures_print_one_line_on_standard_error_only():
    for argv, (code, _, _) in CASES:
        if code == 0:
            continue
        result = run_cli(argv)
        assert result.stdout == ""
        assert result.stderr.count("\n") == 1 and result.stderr.endswith("\n")


def test_list_domains_output_is_the_module_listing_parsed():
    result = run_cli(["list-domains", "--kind", "region"])
    assert result.returncode == 0
    listed = json.loads(result.stdout)
    assert listed == json.loads(velmora.list_domains_json(kind="region"))
    assert listed["count"] == len(listed["domains"]) > 0


def test_redirect_stdout_does_not_capture_cli_main():
    script = textwrap.dedent("""
        import contextlib, io, sys, velmora
        sys.argv = ["velmora", "version"]
        captured = io.StringIO()
        with contextlib.redirect_stdout(captured), contextlib.redirect_stderr(captured):
            code = velmora.cli_main()
        sys.stdout.flush()
        print(repr(captured.getvalue()), code)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "velmora 0.5.11\n'' 0\n"


@pytest.mark.parametrize("setup,exception", [
    ("del sys.argv", "AttributeError"),
    ("sys.argv = 'velmora version'", "TypeError"),
    ("sys.argv = ['velmora', 5]", "TypeError"),
    ("sys.argv = None", "TypeError"),
])
def test_unreadable_argv_is_raised_unchanged_and_nothing_printed(setup, exception):
    script = textwrap.dedent(f"""
        import sys, velmora
        {setup}
        try:
            velmora.cli_main()
        except BaseException as error:
            sys.stdout.write(type(error).__name__)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (0, exception, "")


def test_cli_main_returns_the_exit_code_in_process(capfd):
    import sys as this_sys
    saved = this_sys.argv
    try:
        this_sys.argv = ["velmora", "-V"]
        assert velmora.cli_main() == 0
        this_sys.argv = ["velmora", "nope"]
        assert velmora.cli_main() == 2
    finally:
        this_sys.argv = saved
    out, err = capfd.readouterr()
    assert out == VERSION
    assert err == "velmora: unknown command 'nope'\n"


def test_closed_standard_output_is_a_failure_not_a_success():
    # A report that cannot be written is not reported as success: exit code 2 and one line on
    # standard error.
    result = subprocess.run(
        ["sh", "-c", f'exec "$0" -c "$1" version 1>&-', sys.executable, RUN_CLI],
        capture_output=False, stderr=subprocess.PIPE, text=True, timeout=120)
    assert result.returncode == 2
    assert result.stderr == "velmora: failed to write to standard output: Bad file descriptor\n"
