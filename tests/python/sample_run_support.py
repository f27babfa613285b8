"""The sample model run that the tests read: its folder, made on first use, and its HRRR files.

A helper module for the test files; holds no tests itself.
"""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MAKER = ROOT / "tools" / "make_sample_run.py"
DATE = "20260615"
HRRR_DIR = f"mirror/pub/data/nccf/com/hrrr/prod/hrrr.{DATE}/conus"


def make_sample_run(capture_output=False):
    """The sample run's folder ($VELMORA_SAMPLE_RUN_DIR, else build/sample_run), made by
    tools/make_sample_run.py (which keeps a run whose stamp matches)."""
    out = Path(os.environ.get("VELMORA_SAMPLE_RUN_DIR", ROOT / "build" / "sample_run"))
    subprocess.run([sys.executable, str(MAKER), str(out)], check=True, capture_output=capture_output)
    return out


def hrrr_file(run_dir, word, hour=0):
    """The run's HRRR file of product `word` ("wrfsfc", "wrfprs", "wrfnat") at forecast `hour`."""
    return run_dir / HRRR_DIR / f"hrrr.t18z.{word}f{hour:02d}.grib2"
