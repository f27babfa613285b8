"""The command line in a child interpreter (or in this one, for arguments it refuses), and its
fixed texts that more than one test module checks: the main usage and the version line.

A helper module for the test files; holds no tests itself.
"""
import subprocess
import sys

from sample_run_support import child_env

RUN_CLI = "import sys, velmora; sys.exit(velmora.cli_main())"


def run_cli(args, timeout=120, env=None, cwd=None):
    """cli_main run in a child interpreter with the argv `args` (each made a string), in `cwd`:
    the finished process with its text output. The child has `env` (else this process's
    environment) with this interpreter's import path, made absolute."""
    return subprocess.run([sys.executable, "-c", RUN_CLI, *map(str, args)], capture_output=True, text=True,
                          timeout=timeout, cwd=cwd, env=child_env(env))

def cli_in_process(args, capfd):
    """cli_main run in this interpreter with the argv `args` (each made a string): its exit code
    and the text it wrote to standard output and standard error (read through pytest's `capfd`,
    which is emptied first). For arguments refused before any run: nothing is fetched or written."""
    import velmora  # here: the install test reads this module's texts without the built module

    capfd.readouterr()
    saved = sys.argv
    try:
        sys.argv = ["velmora", *map(str, args)]
        code = velmora.cli_main()
    finally:
        sys.argv = saved
    out, err = capfd.readouterr()
    return code, out, err


MAIN_USAGE = (
    "velmora 0.5.11\n"
    "\n"
    "USAGE:\n"
    "  velmora capabilities\n"
    "  velmora list-domains [--kind country|region|metro] [--limit N]\n"
    "  velmora prepare-data --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--product PRODUCT]\n"
    "  velmora render-maps --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--domain conus]"
    " [--product PRODUCT] [--out-dir DIR]\n"
    "  velmora render-maps --request request.json\n"
    "  velmora render-lightning [--domain california] [--data-dir DIR] [--out-dir DIR]\n"
    "  velmora render-satellite [--domain pacific_southwest] [--cache-dir DIR] [--out-dir DIR]\n"
    "  velmora sample-point-timeseries --date YYYYMMDD --lat LAT --lon LON [--forecast-hour-end 48]\n"
    "\n"
    "Python API: velmora.agent_capabilities_json(), velmora.list_domains_json(),"
    " velmora.prepare_model_data_json(request_json), velmora.render_maps_json(request_json),"
    " velmora.render_glm_lightning_json(request_json), velmora.render_goes_satellite_json(request_json),"
    " velmora.sample_point_timeseries_json(request_json).\n"
)
VERSION = "velmora 0.5.11\n"
