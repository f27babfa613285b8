"""Wind layers that start at the ground, on the sample HRRR hour.

The derived lane's 0-1 and 0-6 km bulk shear and 0-1 and 0-3 km storm-relative helicity, the
storm motion they use, the composites built on them (fixed-layer STP, the SCP proxy, both EHIs)
and the ECAPE composites start every layer with the 10 m wind at the model terrain (0 m above
ground) and use only the isobaric levels above the surface pressure. The sample grid has a ridge
whose top reaches 2487 m (surface pressure about 748 hPa, 11 of the 25 levels under the ground).

- Winds under the ground change nothing: the hour's pressure file is rewritten with ecCodes into
  two copies of the mirror, one with the isobaric u and v under the ground (level pressure at or
  above the point's surface pressure) replaced by large random winds, one with the file's own
  winds. Both carry every isobaric u and v message as 64-bit IEEE values, so the winds above the
  ground are the very values ecCodes decodes from the sample file in both. The wind-layer grids
  and the 850 hPa temperature advection (which leaves out its level under the ground and beside
  it) agree bit for bit and their maps byte for byte, while the file with the nonsense is read
  (its winds above the ground are the same, those under it are not).
- High ground against MetPy: each member against MetPy given the surface-based column of
  ecCodes' decode of the sample files (the 10 m wind at 0 m, then the levels above the surface
  pressure at their height above the terrain).
"""
import json
import math
import os
import shutil
import warnings

import numpy as np
import pytest

eccodes = pytest.importorskip("eccodes")
mp = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

from derived_support import storm_motion, tool  # noqa: E402
from sample_run_support import DATE, hrrr_file, start_mirror, stop_mirror  # noqa: E402

warnings.filterwarnings("ignore")
KNOTS = 1.9438445
HOUR = 3
CYCLE = 18
PRS = f"hrrr.t{CYCLE}z.wrfprsf{HOUR:02d}.grib2"
# The worst point of the ridge, rows north first (row 85 of the file, whose rows run south to north).
RIDGE = (20, 50)
# The maps that must not move.
MAPS = ["bulk_shear_0_1km", "bulk_shear_0_6km", "srh_0_1km", "srh_0_3km", "stp_fixed", "scp_mu_0_3km_0_6km_proxy",
        "ehi_0_1km", "ehi_0_3km", "ecape_stp", "ecape_scp", "ecape_ehi_0_1km", "ecape_ehi_0_3km",
        "temperature_advection_850mb"]
MEMBERS = ["shear_01km_kt", "shear_06km_kt", "srh_01km_m2s2", "srh_03km_m2s2", "stp_fixed", "scp_mu_03km_06km_proxy",
           "ehi_01km", "ehi_03km"]
# The advection at 850 hPa: NaN where its level lies under the ground and beside it.
ADVECTION = "temperature_advection_850mb_cph"


# ---- ecCodes' view of the sample hour --------------------------------------------------------

def read_fields(path, want):
    """{(shortName, typeOfLevel, level): values north first} of the messages `want` accepts."""
    out = {}
    with open(path, "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                key = (eccodes.codes_get(h, "shortName"), eccodes.codes_get(h, "typeOfLevel"),
                       eccodes.codes_get(h, "level"))
                if want(key):
                    ny, nx = eccodes.codes_get(h, "Ny"), eccodes.codes_get(h, "Nx")
                    values = eccodes.codes_get_values(h).reshape(ny, nx)
                    out[key] = values[::-1] if eccodes.codes_get(h, "jScansPositively") else values
            finally:
                eccodes.codes_release(h)
    return out


class SampleHour:
    """The hour's surface pressure, terrain and 10 m wind, and its isobaric heights and winds
    (levels first, 1000 hPa down to 100 hPa), rows north first."""

    def __init__(self, run_dir):
        sfc = read_fields(hrrr_file(run_dir, "wrfsfc", HOUR),
                          lambda k: k in {("sp", "surface", 0), ("orog", "surface", 0),
                                          ("10u", "heightAboveGround", 10), ("10v", "heightAboveGround", 10)})
        self.psfc_pa = sfc[("sp", "surface", 0)]
        self.orog_m = sfc[("orog", "surface", 0)]
        self.u10, self.v10 = sfc[("10u", "heightAboveGround", 10)], sfc[("10v", "heightAboveGround", 10)]
        prs = read_fields(hrrr_file(run_dir, "wrfprs", HOUR),
                          lambda k: k[1] == "isobaricInhPa" and k[0] in ("gh", "u", "v"))
        self.levels_hpa = np.array(sorted({k[2] for k in prs}, reverse=True), dtype=float)
        self.gh, self.u, self.v = (np.stack([prs[(name, "isobaricInhPa", int(lv))] for lv in self.levels_hpa])
                                   for name in ("gh", "u", "v"))

    def column(self, j, i):
        """(pressure hPa, height m above ground, u, v) of the surface-based column at (j, i). The
        heights are the derived lane's: geopotential height less the terrain, at least 0 m and
        rising at least 1 m per level from 1000 hPa up (so a level just above the ground with
        many under it sits a few metres higher, as the lane's CAPE columns have it)."""
        ps = self.psfc_pa[j, i] / 100.0
        above = self.levels_hpa < ps
        lane = np.maximum(self.gh[:, j, i] - self.orog_m[j, i], 0.0)
        for k in range(1, len(lane)):
            lane[k] = max(lane[k], lane[k - 1] + 1.0)
        p = np.concatenate([[ps], self.levels_hpa[above]])
        h = np.concatenate([[0.0], lane[above]])
        u = np.concatenate([[self.u10[j, i]], self.u[above, j, i]])
        v = np.concatenate([[self.v10[j, i]], self.v[above, j, i]])
        return p, h, u, v


@pytest.fixture(scope="module")
def sample(sample_run):
    return SampleHour(sample_run)


# ---- The rewritten archives --------------------------------------------------------------------

def link_or_copy(src, dst):
    """A hard link where the file system allows one (the sample mirror is large), else a copy."""
    try:
        os.link(src, dst)
    except OSError:
        shutil.copy2(src, dst)


def rewrite_pressure_file(src, dst, psfc_pa, rng):
    """Writes `src` to `dst` (a new file: a linked original stays as it is) and its .idx, with
    every isobaric u and v message repacked as 64-bit IEEE values; with `rng`, the values under
    the ground (level pressure at or above the point's surface pressure, `psfc_pa` in the file's
    own point order) are replaced by random winds of up to 150 m/s."""
    lines = open(str(src) + ".idx", encoding="ascii").read().splitlines()
    parts = []
    with open(src, "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                if (eccodes.codes_get(h, "typeOfLevel") == "isobaricInhPa"
                        and eccodes.codes_get(h, "shortName") in ("u", "v")):
                    values = eccodes.codes_get_values(h)
                    if rng is not None:
                        under = eccodes.codes_get(h, "level") * 100.0 >= psfc_pa
                        values = np.where(under, rng.uniform(-150.0, 150.0, values.size), values)
                    eccodes.codes_set(h, "packingType", "grid_ieee")
                    eccodes.codes_set(h, "precision", 2)  # 64 bits
                    eccodes.codes_set_values(h, values)
                parts.append(eccodes.codes_get_message(h))
            finally:
                eccodes.codes_release(h)
    assert len(parts) == len(lines)
    tmp = str(dst) + ".part"
    with open(tmp, "wb") as f:
        f.write(b"".join(parts))
    offset, idx = 0, []
    for line, part in zip(lines, parts):
        fields = line.split(":")
        fields[1] = str(offset)
        idx.append(":".join(fields))
        offset += len(part)
    with open(tmp + ".idx", "w", encoding="ascii") as f:
        f.write("\n".join(idx) + "\n")
    os.replace(tmp, dst)
    os.replace(tmp + ".idx", str(dst) + ".idx")


def make_archive(sample_run, root, rng):
    """A copy of the sample mirror at `root` whose copies of the hour's pressure file are rewritten."""
    shutil.copytree(sample_run / "mirror", root, copy_function=link_or_copy)
    psfc = read_fields(hrrr_file(sample_run, "wrfsfc", HOUR), lambda k: k == ("sp", "surface", 0))
    psfc_file_order = psfc[("sp", "surface", 0)][::-1].ravel()  # back to the file's rows (south first)
    written = None
    for path in sorted(root.rglob(PRS)):
        if written is None:
            rewrite_pressure_file(path, path, psfc_file_order, rng)
            written = path
        else:
            for suffix in ("", ".idx"):
                if os.path.exists(str(path) + suffix):  # not every alias serves the inventory
                    os.remove(str(path) + suffix)
                    shutil.copyfile(str(written) + suffix, str(path) + suffix)
    assert written is not None
    return written


def run_hour(root, work):
    """The derived members of the hour (derived_tool compute) and the maps of MAPS (derived_tool
    batch), from a mirror serving `root`."""
    work.mkdir()
    proc, env = start_mirror(root, work)
    try:
        computed = tool("compute", work / "cache", "hrrr", DATE, CYCLE, HOUR, "nomads", work / "c", env=env)
        batch = tool("batch", work / "b", "hrrr", DATE, CYCLE, HOUR, "nomads", ",".join(MAPS), env=env)
    finally:
        stop_mirror(proc)
    assert "error" not in computed and "error" not in batch, (computed, batch)
    nx, ny = computed["nx"], computed["ny"]
    members = {name: np.fromfile(work / "c" / f"{name}.f64", dtype="<f8").reshape(ny, nx)
               for name in computed["members"]}
    report = json.loads(open(batch["report"]).read())
    maps = {r["recipe_slug"]: open(r["output_path"], "rb").read() for r in report["recipes"]}
    return members, maps


@pytest.fixture(scope="module")
def hours(sample_run, tmp_path_factory):
    """{"sample", "own", "nonsense"}: (members, maps) of the sample hour as made, and of the two
    rewritten copies (see the module text), with the rewritten files."""
    tmp = tmp_path_factory.mktemp("wind_layers")
    out = {"sample": run_hour(sample_run / "mirror", tmp / "sample")}
    files = {}
    for name, rng in (("own", None), ("nonsense", np.random.default_rng(59))):
        files[name] = make_archive(sample_run, tmp / f"{name}_mirror", rng)
        out[name] = run_hour(tmp / f"{name}_mirror", tmp / name)
    out["files"] = files
    return out


# ---- Winds under the ground change nothing -------------------------------------------------------

def test_the_nonsense_lies_only_under_the_ground(hours, sample):
    own = read_fields(hours["files"]["own"], lambda k: k[1] == "isobaricInhPa" and k[0] in ("u", "v"))
    bad = read_fields(hours["files"]["nonsense"], lambda k: k[1] == "isobaricInhPa" and k[0] in ("u", "v"))
    changed = 0
    for key, values in own.items():
        under = key[2] * 100.0 >= sample.psfc_pa
        # The copy with the file's own winds holds ecCodes' values of the sample file exactly.
        name = "u" if key[0] == "u" else "v"
        k = int(np.nonzero(sample.levels_hpa == key[2])[0][0])
        np.testing.assert_array_equal(values, getattr(sample, name)[k])
        np.testing.assert_array_equal(bad[key][~under], values[~under])
        assert np.all(bad[key][under] != values[under])
        changed += int(under.sum())
    # 1000 hPa alone lies under the ground over most of the sample's land.
    assert changed > 20000


def test_winds_under_the_ground_change_no_wind_layer_grid(hours, sample):
    own, bad = hours["own"][0], hours["nonsense"][0]
    for name in MEMBERS:
        assert np.isfinite(own[name]).all(), name
        # Bit for bit, NaN nowhere.
        assert own[name].tobytes() == bad[name].tobytes(), name
    # The advection at 850 hPa leaves out the points where 850 hPa lies under the ground and
    # those beside them (its differences are centred): the same bits, NaN in the same places, a
    # number over the rest of the grid.
    assert own[ADVECTION].tobytes() == bad[ADVECTION].tobytes()
    left_out = np.isnan(own[ADVECTION])
    assert left_out.sum() > 1000
    assert np.all(left_out[sample.psfc_pa < 85000.0])
    assert np.isfinite(own[ADVECTION][sample.psfc_pa > 90000.0]).all()


def test_winds_under_the_ground_change_no_map(hours):
    own, bad = hours["own"][1], hours["nonsense"][1]
    assert sorted(own) == sorted(MAPS)
    for slug in MAPS:
        assert own[slug] == bad[slug], slug


# ---- High ground against MetPy ---------------------------------------------------------------------

def metpy_layers(col):
    """MetPy's 0-1 km and 0-6 km bulk shear (kt) and 0-1 km and 0-3 km SRH (for the lane's storm
    motion, and for MetPy's own Bunkers right mover) of a surface-based column."""
    p, h, u, v = col
    P, H, U, V = p * units.hPa, h * units.m, u * units("m/s"), v * units("m/s")
    shear = {}
    for depth in (1000.0, 6000.0):
        du, dv = mp.bulk_shear(P, U, V, height=H, depth=depth * units.m)
        shear[depth] = math.hypot(du.m, dv.m) * KNOTS
    su, sv = storm_motion(h, u, v)
    right, _, _ = mp.bunkers_storm_motion(P, U, V, H)
    srh, bunkers = {}, {}
    for depth in (1000.0, 3000.0):
        srh[depth] = mp.storm_relative_helicity(H, U, V, depth * units.m, storm_u=su * units("m/s"),
                                                storm_v=sv * units("m/s"))[2].m
        bunkers[depth] = mp.storm_relative_helicity(H, U, V, depth * units.m, storm_u=right[0],
                                                    storm_v=right[1])[2].m
    return shear, srh, bunkers


def high_points(sample):
    """The ridge's worst point, then every 97th point of terrain above 1000 m."""
    jj, ii = np.nonzero(sample.orog_m > 1000.0)
    return [RIDGE] + list(zip(jj[::97].tolist(), ii[::97].tolist()))


def test_the_ridge_point_is_the_one_described(sample):
    j, i = RIDGE
    assert sample.orog_m[j, i] == pytest.approx(2487.0, abs=1.0)
    assert sample.psfc_pa[j, i] / 100.0 == pytest.approx(748.0, abs=1.0)
    assert int(np.sum(sample.levels_hpa * 100.0 >= sample.psfc_pa[j, i])) == 11


def test_high_ground_layers_match_metpy(hours, sample):
    members = hours["sample"][0]
    points = high_points(sample)
    assert len(points) > 40
    for j, i in points:
        col = sample.column(j, i)
        shear, srh, bunkers = metpy_layers(col)
        where = (j, i)
        # MetPy interpolates a layer's top in ln p, the lane linearly in height: 0.1 kt.
        assert members["shear_01km_kt"][j, i] == pytest.approx(shear[1000.0], abs=0.1), where
        assert members["shear_06km_kt"][j, i] == pytest.approx(shear[6000.0], abs=0.1), where
        # The same storm motion: the same sum over the same layers.
        assert members["srh_01km_m2s2"][j, i] == pytest.approx(srh[1000.0], rel=1e-6, abs=1e-3), where
        assert members["srh_03km_m2s2"][j, i] == pytest.approx(srh[3000.0], rel=1e-6, abs=1e-3), where
        # MetPy's own Bunkers motion (pressure-weighted means and the 0-0.5 to 5.5-6 km shear)
        # moves the storm a little: 20 % and 20 m2/s2.
        assert members["srh_01km_m2s2"][j, i] == pytest.approx(bunkers[1000.0], rel=0.2, abs=20.0), where


def test_the_ridge_no_longer_draws_the_layers_under_it(hours, sample):
    """At the ridge point the maps used to draw 64 kt of 0-6 km shear and 594 m2/s2 of 0-1 km
    SRH from the winds under the ground; the surface-based layers are far weaker there."""
    members = hours["sample"][0]
    j, i = RIDGE
    shear, srh, _ = metpy_layers(sample.column(j, i))
    assert members["shear_06km_kt"][j, i] == pytest.approx(shear[6000.0], abs=0.1)
    assert members["srh_01km_m2s2"][j, i] == pytest.approx(srh[1000.0], rel=1e-6)
    assert members["shear_06km_kt"][j, i] < 45.0 and members["srh_01km_m2s2"][j, i] < 300.0
