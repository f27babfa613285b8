"""Colour scales that read the right way and the parcels behind the CAPE maps, on the sample run's
HRRR hour (cycle 18, hour 6) over CONUS.

- Visibility: the direct map paints fog (below 1 mi) in its strong colour and unrestricted air
  (10 mi and more, nearly every cell of the sample) in its faintest.
- Entraining CAPE against CAPE over every column of the hour: the derived lane's CAPE grids
  (derived_tool compute) beside the heavy lane's entraining-CAPE panels (derived_tool ecape) on
  the same full grid. An entraining parcel never has more energy than the same parcel undiluted,
  and a mixed-layer parcel that is only buoyant before it condenses (the stable evening surface
  layer of the West and North) has neither CAPE nor ECAPE. The mixed-layer maps name their
  parcels (derived_tool batch, canonical and fastest routes).
"""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from derived_support import CONUS, sample_hour_cape_grids, tool as derived_tool
from direct_support import CYCLE_HOUR, HOUR, tool as direct_tool
from sample_run_support import DATE


def lightness(rgb):
    """0 (black) to 1 (white): the mean of the channels."""
    return np.asarray(rgb, dtype=float).mean(axis=-1) / 255.0


# ---- Visibility --------------------------------------------------------------------------------

def test_visibility_map_paints_fog_strong_and_clear_air_faint(tmp_path, mirror):
    out, _ = direct_tool("render", tmp_path / "w", "hrrr", DATE, CYCLE_HOUR, HOUR, "nomads", "visibility",
                         "--domain", CONUS, env=mirror)
    assert "error" not in out, out.get("error")
    image = np.asarray(Image.open(next((tmp_path / "w").rglob("*_visibility.png"))).convert("RGB")).astype(int)
    h, w, _ = image.shape
    # The data area: inside the frame, clear of the title and the colour bar at the right.
    area = image[int(h * 0.15):int(h * 0.85), int(w * 0.05):int(w * 0.85)].reshape(-1, 3)
    light = lightness(area)
    # Unrestricted air (10 mi and beyond, 97 % of the sample's cells) is the faint near-white
    # cream of the scale's top: the most common colour of the area that is neither the white
    # background nor a basemap line.
    painted = area[(area.min(axis=1) < 252) & (light > 0.5)]
    colours, counts = np.unique(painted, axis=0, return_counts=True)
    clear = colours[counts.argmax()]
    assert lightness(clear) > 0.93 and clear[0] > clear[2], clear
    # Fog (the sample's cells below 1 mi) is the deep plum-red of the scale's bottom, and far
    # darker than the clear air.
    fog = area[(light < 0.35) & (area[:, 0] > area[:, 1] + 40) & (area[:, 0] > area[:, 2])]
    assert len(fog) > 500, "fog patches are painted"
    assert lightness(clear) > lightness(fog).max() + 0.55


# ---- Entraining CAPE against CAPE ---------------------------------------------------------------

@pytest.fixture(scope="module")
def cape_grids(sample_run, tmp_path_factory):
    """{name: grid} over the sample hour's full grid: the derived lane's sbcape, mlcape, mucape
    (J/kg) and the heavy lane's entraining-CAPE panels (sbecape, mlecape, muecape and the ratios of
    each to the CAPE of its own parcel)."""
    return sample_hour_cape_grids(sample_run, tmp_path_factory.mktemp("cape"))


@pytest.mark.parametrize("kind", ["sb", "ml", "mu"])
def test_entraining_cape_never_exceeds_the_cape_of_its_own_parcel(cape_grids, kind):
    ratio = cape_grids[f"{kind}_ecape_derived_cape_ratio"]  # ECAPE / CAPE where CAPE >= 100 J/kg
    shown = ratio[np.isfinite(ratio)]
    assert shown.size > 1000
    assert (shown > 0.0).all() and (shown <= 1.0).all(), shown.max()


def test_ml_ecape_is_zero_where_the_mixed_layer_parcel_has_no_cape(cape_grids):
    g = cape_grids
    ml_ecape = g["mlecape"]
    assert np.isfinite(ml_ecape).all()
    # Where MLCAPE and the other two entraining parcels are 0 (the West and the North: a stable
    # surface layer under dry air, in which the mixed-layer parcel, warmer than the ground air,
    # is buoyant for a few hundred metres and never condenses), MLECAPE is 0 too.
    quiet = (g["mlcape"] == 0.0) & (g["sbecape"] == 0.0) & (g["muecape"] == 0.0)
    assert quiet.mean() > 0.6
    assert (ml_ecape[quiet] == 0.0).all(), np.sort(ml_ecape[quiet])[-5:]
    # Where no parcel of the derived lane has CAPE, the entraining mixed-layer parcel has at most
    # a trace (its ascent freezes its water), below the first band of the map (100 J/kg).
    none = (g["sbcape"] == 0.0) & (g["mlcape"] == 0.0) & (g["mucape"] == 0.0)
    assert (ml_ecape[none] < 25.0).all(), ml_ecape[none].max()
    # MLECAPE covers about the area of MLCAPE, not the whole map.
    assert (ml_ecape > 0.0).sum() < 1.2 * (g["mlcape"] > 0.0).sum()


# The entraining parcels' ascents freeze their water below 0 C (the latent heat of fusion) where
# the derived lane's parcels rise on a liquid pseudoadiabat; their ECAPE is given against the
# derived lane's CAPE (test_ecape_vs_cape.py). Each ECAPE map names its parcel; the model's own
# mixed-layer CAPE (HRRR's 90 hPa layer, fastest mode) is drawn under the catalogue title without
# the derived lane's parcel.
@pytest.mark.parametrize("mode,titles", [
    ("canonical", {"mlcape": "MLCAPE (ML 100 hPa)", "mlecape": "MLECAPE (ML 100 hPa, ice phase)",
                   "sbcape": "SBCAPE", "sbecape": "SBECAPE (surface parcel, ice phase)",
                   "muecape": "MUECAPE (most unstable parcel, ice phase)"}),
    ("fastest", {"mlcape": "MLCAPE", "sbcape": "SBCAPE"}),
])
def test_mixed_layer_maps_name_their_parcels(tmp_path, mirror, mode, titles):
    out = derived_tool("batch", tmp_path / "w", "hrrr", DATE, CYCLE_HOUR, HOUR, "nomads", ",".join(titles),
                       "--mode", mode, env=mirror)
    assert "error" not in out, out.get("error")
    report = json.loads(Path(out["report"]).read_text())
    assert {r["recipe_slug"]: r["title"] for r in report["recipes"]} == titles
