"""Sounding columns for the sounding image tests and benchmark, as the module takes them (dicts of
lists; m/s winds). Holds no tests and does not import velmora.
"""
import math

from calc_support import SOUNDINGS

OAX = SOUNDINGS / "sharppy" / "14061619.OAX"
MISSING = -9999.0


def synthetic_column(levels=37, t_sfc=30.0, metadata=True):
    """Every 25 hPa from 1000 hPa: 7 degC/km, dewpoint depression 3 degC growing 1.5 per km,
    wind from 150 degrees at 10 kt veering 60 degrees and gaining 5 kt per km (in m/s)."""
    col = {k: [] for k in ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")}
    h, t = 300.0, t_sfc
    for i in range(levels):
        p = 1000.0 - 25.0 * i
        if i:
            dz = 287.04 * (t + 273.15) / 9.80665 * math.log((p + 25.0) / p)
            h += dz
            t = max(-60.0, t - 7.0 * dz / 1000.0)
        km = (h - 300.0) / 1000.0
        direction = math.radians(150.0 + 60.0 * min(km, 6.0) / 6.0)
        speed = (10.0 + 5.0 * min(km, 10.0)) * 1852.0 / 3600.0
        col["pressure_hpa"].append(p)
        col["height_m_msl"].append(round(h, 3))
        col["temperature_c"].append(round(t, 3))
        col["dewpoint_c"].append(round(t - 3.0 - 1.5 * km, 3))
        col["u_ms"].append(round(-speed * math.sin(direction), 4))
        col["v_ms"].append(round(-speed * math.cos(direction), 4))
    if metadata:
        col["metadata"] = {"station_id": "SYN", "valid_time": "2024-05-20 21Z", "latitude_deg": 35.2,
                           "longitude_deg": -97.44, "sample_method": "box_mean", "box_radius_lat_deg": 0.25,
                           "box_radius_lon_deg": 0.3}
    return col


def oax_column():
    """14061619.OAX as a model column: winds from direction and speed (kt) to m/s, the -9999
    marker kept for the 82 rows without a wind."""
    col = {k: [] for k in ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")}
    raw = False
    for line in OAX.read_text().splitlines():
        if line.startswith("%RAW%"):
            raw = True
            continue
        if line.startswith("%END%"):
            break
        if not (raw and line.strip()):
            continue
        p, h, t, td, d, s = (float(x) for x in line.split(","))
        for key, value in zip(("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c"), (p, h, t, td)):
            col[key].append(value)
        if MISSING in (d, s):
            col["u_ms"].append(MISSING)
            col["v_ms"].append(MISSING)
        else:
            ms = s * 1852.0 / 3600.0
            col["u_ms"].append(-ms * math.sin(math.radians(d)))
            col["v_ms"].append(-ms * math.cos(math.radians(d)))
    col["metadata"] = {"station_id": "OAX", "valid_time": "2014-06-16 19Z", "latitude_deg": 41.32,
                       "longitude_deg": -96.37, "elevation_m": 350.0}
    return col


def edited_column(t_sfc=27.0, **edits):
    """The synthetic column with edits: key -> function of the list, or key -> (index, value)."""
    col = synthetic_column(t_sfc=t_sfc)
    for key, edit in edits.items():
        if callable(edit):
            col[key] = edit(col[key])
        else:
            col[key][edit[0]] = edit[1]
    return col
