"""The WRF valid-time table used by the catalogue's C++ tests agrees with Python's datetime."""

from datetime import datetime, timedelta
from pathlib import Path

import pytest

TABLE = Path(__file__).resolve().parents[1] / "core" / "models" / "wrf_valid_times.tsv"


def _rows():
    rows = []
    for line in TABLE.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        date, cycle_hour, forecast_hour, valid_date, valid_hour = line.split("\t")
        rows.append((date, int(cycle_hour), int(forecast_hour), valid_date, int(valid_hour)))
    return rows


@pytest.mark.parametrize("date,cycle_hour,forecast_hour,valid_date,valid_hour", _rows())
def test_wrf_valid_time_row_matches_datetime(date, cycle_hour, forecast_hour, valid_date, valid_hour):
    valid = datetime.strptime(date, "%Y%m%d") + timedelta(hours=cycle_hour + forecast_hour)
    assert f"{valid.year:04d}{valid.month:02d}{valid.day:02d}" == valid_date
    assert valid.hour == valid_hour


def test_table_covers_month_year_and_leap_day_ends():
    rows = _rows()
    valid_dates = {row[3] for row in rows}
    assert "20240229" in valid_dates  # leap day reached
    assert "20230301" in valid_dates  # 28 February of a common year rolls into March
    assert "19000301" in valid_dates  # 1900 is not a leap year
    assert "20000229" in valid_dates  # 2000 is
    assert "20240101" in valid_dates  # year end
    assert len(rows) >= 30
