"""The main territory of each country of the Natural Earth 1:110m admin-0 file, read with pyshp
and NumPy's arithmetic: the part (polygon ring) with the most area and the parts chained to it,
each within 650 km of one kept before it (the shortest great-circle distance between their
points). The reference the country-frame and catalogue tests hold the catalogue's boxes to."""
import os
from pathlib import Path

import numpy as np
import shapefile  # pyshp

from built_tools import ROOT

SHARED_BASEMAP = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data") / "basemap"
COUNTRIES_SHP = SHARED_BASEMAP / "natural_earth_110m" / "ne_110m_admin_0_countries.shp"
EARTH_KM = 6371.0088  # the library's mean Earth radius
NEAR_KM = 650.0


def code_of(fields):
    for name in ("ISO_A3", "ADM0_A3", "SOV_A3"):
        value = fields.get(name)
        if isinstance(value, str) and value.strip() not in ("", "-99"):
            return value.strip().lower()
    return None


def unit_vectors(points):
    lon, lat = np.radians(points[:, 0]), np.radians(points[:, 1])
    return np.stack([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=1)


def distance_km(a, b):
    """The shortest great-circle distance between a point of `a` and a point of `b`."""
    return EARTH_KM * float(np.arccos(np.clip((unit_vectors(a) @ unit_vectors(b).T).max(), -1.0, 1.0)))


def area(ring):
    """Area in the sinusoidal (equal-area) plane centred on the ring's first point (no ring of
    the file crosses the antimeridian)."""
    x = (ring[:, 0] - ring[0, 0]) * np.cos(np.radians(ring[:, 1]))
    y = ring[:, 1]
    return abs(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y)) / 2.0


def main_territories():
    """{slug: (kept parts, left-out parts)} for every country of the file (first record wins)."""
    reader = shapefile.Reader(str(COUNTRIES_SHP), encoding="cp1252")
    out = {}
    for shape_record in reader.iterShapeRecords():
        slug = code_of({k.upper(): v for k, v in shape_record.record.as_dict().items()})
        if slug is None or slug in out:
            continue
        shape = shape_record.shape
        points = np.array(shape.points, dtype=float)
        starts = list(shape.parts) + [len(points)]
        parts = [points[starts[i]:starts[i + 1]] for i in range(len(starts) - 1) if starts[i + 1] > starts[i]]
        areas = [area(p) for p in parts]
        kept = [int(np.argmax(areas))]
        for k in kept:  # grows while it is walked
            kept += [i for i in range(len(parts)) if i not in kept and distance_km(parts[k], parts[i]) <= NEAR_KM]
        out[slug] = ([parts[i] for i in sorted(kept)], [p for i, p in enumerate(parts) if i not in kept])
    return out
