"""Derived map products on a sample-run hour, checked against MetPy and ecCodes.

The derived_tool test program loads the hour through the pipeline's plan loader from the
loopback mirror (tools/mirror_server.py serving the sample run), computes every light derived
recipe once on the full grid, cuts a domain window and styles it, and extracts native fields.
References: MetPy given the column the calculation layer assembles (surface entry first, then
the isobaric levels above the ground, dewpoints from the mixing ratio by the Magnus form the
layer uses) and ecCodes' decode of the same messages, put north up as the decoder does.
"""
import json
import math
import os
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

eccodes = pytest.importorskip("eccodes")
metpy_calc = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

import volume_decode_support as vd  # noqa: E402
from derived_support import storm_motion, tool  # noqa: E402
from sample_run_support import DATE, hrrr_file  # noqa: E402
from volume_format_support import parse_pressure, parse_surface, read_envelope  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
sys.path.insert(0, str(ROOT / "tools"))
from samplerun.gribwrite import MISSING, Cycle, Encoder, Grid, Level, Param  # noqa: E402

warnings.filterwarnings("ignore")
mp = metpy_calc
KNOTS = 1.9438445
HRRR_HOUR = 3


@pytest.fixture(scope="module")
def hours(sample_run, tmp_path_factory):
    """The HRRR hour and the 1-degree global hour of the sample run, computed by derived_tool
    from the loopback mirror."""
    tmp = tmp_path_factory.mktemp("derived")
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(sample_run / "mirror"),
                             "--host", "127.0.0.1", "--host", "127.0.0.2", "--lifetime", "600"],
                            stdout=subprocess.PIPE, text=True)
    try:
        ports = json.loads(proc.stdout.readline())["ports"]
        env = dict(os.environ)
        buckets = f"http://127.0.0.1:{ports['127.0.0.1']}"
        env["VELMORA_NOMADS_BASE_URL"] = f"http://127.0.0.2:{ports['127.0.0.2']}"
        for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
            env[f"VELMORA_{role}_BASE_URL"] = buckets
        env["VELMORA_NOMADS_MIN_INTERVAL_MS"] = "20"
        env["VELMORA_NOMADS_RATE_STATE"] = str(tmp / "pace.state")
        env.pop("VELMORA_TITLE_SUFFIX", None)
        hrrr = tool("compute", tmp / "cache", "hrrr", DATE, 18, HRRR_HOUR, "aws", tmp / "hrrr", "--png", tmp / "png",
                    env=env)
        gfs = tool("compute", tmp / "cache", "gfs", DATE, 18, 0, "aws", tmp / "gfs", "--surface-product",
                   "pgrb2.1p00", "--pressure-product", "pgrb2.1p00", env=env)
    finally:
        proc.terminate()
        proc.wait()
    return {"hrrr": Hour(hrrr, tmp / "hrrr"), "gfs": Hour(gfs, tmp / "gfs")}


class Hour:
    """One computed hour: the tool's report, its members and the decoded volumes."""

    def __init__(self, report, out):
        self.report, self.out = report, out
        self.nx, self.ny = report["nx"], report["ny"]
        self.s = parse_surface(read_envelope(Path(report["surface_path"]).read_bytes())["payload"])
        self.p = parse_pressure(read_envelope(Path(report["pressure_path"]).read_bytes())["payload"])
        self.levels = np.asarray(self.p["pressure_levels_hpa"])

    def member(self, name):
        return np.fromfile(self.out / f"{name}.f64", dtype="<f8").reshape(self.ny, self.nx)

    def surface(self, name):
        return np.asarray(self.s[name]).reshape(self.ny, self.nx)

    def volume(self, name):
        return np.asarray(self.p[name]).reshape(len(self.levels), self.ny, self.nx)


# ---- The column the calculation layer assembles ---------------------------------------------

def magnus_dewpoint_c(w, p_hpa):
    """Dewpoint from the mixing ratio as the layer computes it (eps 0.622, Magnus 6.112/17.67/243.5)."""
    w = np.fmax(w, 1e-10)
    e = np.fmax(w * p_hpa / (0.622 + w), 1e-10)
    x = np.log(e / 6.112)
    return 243.5 * x / (17.67 - x)


class Column:
    def __init__(self, hour, j, i):
        s, n = hour.s, hour.nx * hour.ny
        c = j * hour.nx + i
        self.psfc = s["psfc_pa"][c] / 100.0
        self.t2 = s["t2_k"][c] - 273.15
        self.td2 = float(magnus_dewpoint_c(s["q2_kgkg"][c], self.psfc))
        self.lat = s["lat_deg"][c]
        gh = hour.volume("gh_m_3d")[:, j, i]
        h = np.maximum(np.nan_to_num(gh - s["orog_m"][c], nan=0.0), 0.0)
        for k in range(1, len(h)):
            h[k] = max(h[k], h[k - 1] + 1.0)
        self.h_levels = h
        self.u10, self.v10 = s["u10_ms"][c], s["v10_ms"][c]
        self.u = hour.volume("u_ms_3d")[:, j, i]
        self.v = hour.volume("v_ms_3d")[:, j, i]
        lv = hour.levels
        t = hour.volume("temperature_c_3d")[:, j, i]
        td = magnus_dewpoint_c(hour.volume("qvapor_kgkg_3d")[:, j, i], lv)
        above = lv < self.psfc
        self.p = np.concatenate([[self.psfc], lv[above]])
        self.t = np.concatenate([[self.t2], t[above]])
        self.td = np.concatenate([[self.td2], td[above]])
        self.h = np.concatenate([[0.0], h[above]])
        self.wind_u = np.concatenate([[self.u10], self.u[above]])
        self.wind_v = np.concatenate([[self.v10], self.v[above]])
        assert n > 0

    def q(self):
        return self.p * units.hPa, self.t * units.degC, self.td * units.degC


def sample_points(hour):
    """(name, j, i): the moist sector (largest SBCAPE), the strongest 0-6 km shear, and high
    terrain (lowest surface pressure, below 1000 hPa)."""
    cape = hour.member("sbcape_jkg")
    shear = hour.member("shear_06km_kt")
    psfc = hour.surface("psfc_pa")
    out = []
    for name, grid in (("moist", cape), ("shear", shear)):
        j, i = np.unravel_index(np.nanargmax(grid), grid.shape)
        out.append((name, int(j), int(i)))
    j, i = np.unravel_index(np.nanargmin(psfc), psfc.shape)
    assert psfc[j, i] < 100000.0
    out.append(("terrain", int(j), int(i)))
    # and a few more spread over the grid, for the bulk of the comparisons
    for j, i in ((hour.ny // 3, hour.nx // 3), (hour.ny // 2, hour.nx // 2), (2 * hour.ny // 3, 3 * hour.nx // 4)):
        out.append((f"grid_{j}_{i}", j, i))
    return out


POINT_NAMES = ["moist", "shear", "terrain", "grid_a", "grid_b", "grid_c"]


@pytest.fixture(scope="module")
def columns(hours):
    h = hours["hrrr"]
    return h, [(name, Column(h, j, i), j, i) for name, j, i in sample_points(h)]


def test_the_hour_is_computed_on_the_full_grid(hours):
    h = hours["hrrr"]
    assert (h.nx, h.ny) == (180, 106)
    assert len(h.report["members"]) == 33, \
        "every member of the 29 light recipes (with the two wind copies and the advections' below-ground flags)"
    for name in h.report["members"]:
        if name == "wind_chill_2m_c":
            continue  # defined only at or below 10 C with wind above 3 mph (checked against MetPy below)
        values = h.member(name)
        if name.startswith("temperature_advection_"):
            # Left out where the level lies under the ground (checked in test_advection_matches_metpy).
            values = values[h.member(name.replace("temperature_advection_", "below_ground_")[:-4]) == 0]
        assert np.isfinite(values).mean() > 0.99, name
    # The June sample has wind chill only in its cold corner.
    chill = np.isfinite(h.member("wind_chill_2m_c")).mean()
    assert 0.0 < chill < 0.5, chill
    canonical = h.report["routes"]["canonical"]
    assert canonical["blockers"] == [] and canonical["native_routes"] == []
    assert len(canonical["compute"]) == 29
    fastest = h.report["routes"]["fastest"]
    assert [r["recipe"] for r in fastest["native_routes"]] == ["sbcape", "sbcin", "sblcl", "mlcape", "mlcin",
                                                                 "mucape", "mucin"]
    blocked = {b["recipe_slug"]: b["reason"] for b in fastest["blockers"]}
    # hrrr's surface 0/7/198 field is the leaf area index: the lifted index has no fast route.
    assert blocked["lifted_index"] == ("recipe 'lifted_index' has no fast native/cheap route; fastest mode "
                                       "will not fall back to canonical-derived compute")
    assert len(blocked) == 22


def test_parcels_match_metpy_on_sampled_columns(columns):
    h, cols = columns
    sb_cape, sb_cin, sb_lcl = h.member("sbcape_jkg"), h.member("sbcin_jkg"), h.member("sblcl_m")
    mu_cape, ml_cape = h.member("mucape_jkg"), h.member("mlcape_jkg")
    mu_cin, ml_cin = h.member("mucin_jkg"), h.member("mlcin_jkg")
    li = h.member("lifted_index_c")
    for name, col, j, i in cols:
        P, T, TD = col.q()
        cape, cin = mp.surface_based_cape_cin(P, T, TD)
        # Virtual-temperature buoyancy against MetPy's temperature integral: 4 % (and
        # 20 J/kg), as for the gridded column of test_calc_metpy.
        assert sb_cape[j, i] == pytest.approx(cape.m, rel=0.04, abs=20.0), name
        # CIN integrates small differences of the two buoyancies near the ground.
        assert sb_cin[j, i] == pytest.approx(cin.m, rel=0.3, abs=25.0), name
        # LCL height: Bolton-style fit against MetPy's iteration, heights interpolated in
        # ln p through the column.
        lcl_p, _ = mp.lcl(P[0], T[0], TD[0])
        lcl_h = np.interp(-math.log(lcl_p.m), -np.log(col.p), col.h)
        assert sb_lcl[j, i] == pytest.approx(lcl_h, abs=40.0), name
        mu, mu_c = mp.most_unstable_cape_cin(P, T, TD, depth=300 * units.hPa)
        assert mu_cape[j, i] == pytest.approx(mu.m, rel=0.05, abs=25.0), name
        assert mu_cin[j, i] == pytest.approx(mu_c.m, rel=0.3, abs=25.0), name
        # Mixed layer: the layer's parcel weights the levels of the lowest 100 hPa, MetPy
        # integrates the layer; with only a few isobaric levels inside it the parcels differ by
        # up to 1.5 K (test_calc_metpy), hence 20 %.
        ml, ml_c = mp.mixed_layer_cape_cin(P, T, TD, depth=100 * units.hPa)
        assert ml_cape[j, i] == pytest.approx(ml.m, rel=0.2, abs=60.0), name
        # The mixed parcel's CIN starts at the surface on its dry adiabat in virtual
        # temperature; MetPy's CIN of its own parcel differs more (80 J/kg, test_calc_metpy).
        assert ml_cin[j, i] == pytest.approx(ml_c.m, abs=80.0), name
        assert ml_cin[j, i] <= 0.0 and mu_cin[j, i] <= 0.0 and sb_cin[j, i] <= 0.0, name
        prof = mp.parcel_profile(P, T[0], TD[0])
        assert li[j, i] == pytest.approx(mp.lifted_index(P, T, prof).m[0], abs=0.6), name


def metpy_dcape_from_source(col):
    """MetPy's descent from the layer's source level: the level of lowest theta-e within 400 hPa
    of the surface (MetPy's own rule takes the 700-500 hPa layer instead), its wet-bulb
    temperature taken down the moist adiabat, virtual temperatures integrated in ln p where the
    parcel is colder (MetPy's downdraft_cape integral)."""
    P, T, TD = col.q()
    within = col.p >= col.p[0] - 400.0
    theta_e = mp.equivalent_potential_temperature(P[within], T[within], TD[within]).m
    src = int(np.argmin(theta_e))
    if src == 0:
        return 0.0, src
    start = mp.wet_bulb_temperature(P[src], T[src], TD[src])
    down = P[:src + 1][::-1]
    parcel = mp.moist_lapse(down, start, reference_pressure=P[src])
    tv_parcel = mp.virtual_temperature_from_dewpoint(down, parcel, parcel).to("K").m
    tv_env = mp.virtual_temperature_from_dewpoint(down, T[:src + 1][::-1], TD[:src + 1][::-1]).to("K").m
    diff = tv_env - tv_parcel
    lnp = np.log(down.m)
    layers = np.fmax(diff[1:], 0.0) * np.abs(lnp[1:] - lnp[:-1])
    return 287.04749 * float(np.sum(layers)), src


def test_dcape_matches_metpy_from_the_same_source(columns):
    h, cols = columns
    dcape = h.member("dcape_jkg")
    for name, col, j, i in cols:
        ref, src = metpy_dcape_from_source(col)
        if src == 0:
            # The surface itself has the lowest theta-e: no downdraft.
            assert dcape[j, i] == 0.0, name
            continue
        # Wobus wet bulb and RK4 adiabat against MetPy's (0.35 K at the start, test_calc_metpy),
        # and the layer's approximate virtual temperature: 10 % (and 30 J/kg).
        assert dcape[j, i] == pytest.approx(ref, rel=0.1, abs=30.0), name


def test_lapse_rates_of_the_column(columns):
    h, cols = columns
    l75, l03 = h.member("lapse_rate_700_500_cpkm"), h.member("lapse_rate_0_3km_cpkm")
    for name, col, j, i in cols:
        P, T, TD = col.q()
        tv = mp.virtual_temperature_from_dewpoint(P, T, TD).to("degC").m
        order = np.argsort(col.p)
        tv7, tv5 = np.interp([700.0, 500.0], col.p[order], tv[order])
        z7, z5 = np.interp([700.0, 500.0], col.p[order], col.h[order])
        assert l75[j, i] == pytest.approx((tv7 - tv5) / ((z5 - z7) / 1000.0), abs=0.15), name
        t3 = np.interp(3000.0, col.h, col.t)
        assert l03[j, i] == pytest.approx((col.t[0] - t3) / 3.0, abs=0.02), name


def test_kinematics_match_metpy(columns):
    h, cols = columns
    s01, s06 = h.member("shear_01km_kt"), h.member("shear_06km_kt")
    r01, r03 = h.member("srh_01km_m2s2"), h.member("srh_03km_m2s2")
    for name, col, j, i in cols:
        # The wind column starts at the ground: the 10 m wind at 0 m, then the isobaric levels
        # above the surface pressure at their heights above ground.
        P, H = col.p * units.hPa, col.h * units.m
        U, V = col.wind_u * units("m/s"), col.wind_v * units("m/s")
        for depth, grid in ((1000.0, s01), (6000.0, s06)):
            # MetPy interpolates the top in ln p, the layer linearly in height: 0.1 kt.
            du, dv = mp.bulk_shear(P, U, V, height=H, depth=depth * units.m)
            assert grid[j, i] == pytest.approx(math.hypot(du.m, dv.m) * KNOTS, abs=0.1), (name, depth)
        su, sv = storm_motion(col.h, col.wind_u, col.wind_v)
        for depth, grid in ((1000.0, r01), (3000.0, r03)):
            ref = mp.storm_relative_helicity(H, U, V, depth * units.m,
                                             storm_u=su * units("m/s"), storm_v=sv * units("m/s"))[2].m
            assert grid[j, i] == pytest.approx(ref, rel=1e-6, abs=1e-3), (name, depth)


def test_composites_are_the_formulas_of_the_stored_members(hours):
    h = hours["hrrr"]
    cape, lcl, mucape = h.member("sbcape_jkg"), h.member("sblcl_m"), h.member("mucape_jkg")
    srh1, srh3 = h.member("srh_01km_m2s2"), h.member("srh_03km_m2s2")
    shear = h.member("shear_06km_kt") / KNOTS
    pos = lambda x: np.fmax(x, 0.0)  # noqa: E731
    lcl_term = np.where(lcl >= 2000.0, 0.0, np.where(lcl <= 1000.0, 1.0, (2000.0 - lcl) / 1000.0))
    stp_shear = np.where(shear < 12.5, 0.0, np.where(shear >= 30.0, 1.5, shear / 20.0))
    scp_shear = np.where(shear > 20.0, 1.0, np.where(shear < 10.0, 0.0, shear / 20.0))
    # The shear member is the m/s grid times 1.9438445: dividing back costs a few ulps.
    np.testing.assert_allclose(h.member("stp_fixed"), pos(cape / 1500.0) * lcl_term * pos(srh1 / 150.0) * stp_shear,
                               rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(h.member("scp_mu_03km_06km_proxy"),
                               pos(mucape / 1000.0) * pos(srh3 / 50.0) * scp_shear, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(h.member("ehi_01km"), cape * srh1 / 160000.0, rtol=1e-12)
    np.testing.assert_allclose(h.member("ehi_03km"), cape * srh3 / 160000.0, rtol=1e-12)


def test_two_metre_indices_match_metpy(hours):
    h = hours["hrrr"]
    P = h.surface("psfc_pa") * units.Pa
    T = h.surface("t2_k") * units.K
    W = h.surface("q2_kgkg") * units("kg/kg")
    td = mp.dewpoint(mp.vapor_pressure(P, W)).to("degC").m
    t_c = T.to("degC").m
    # Magnus dewpoint against MetPy's Ambaum inversion: 0.1 K.
    np.testing.assert_allclose(h.member("dewpoint_depression_2m_c"), np.fmax(t_c - td, 0.0), atol=0.1)
    the = mp.equivalent_potential_temperature(P, T, td * units.degC).m
    np.testing.assert_allclose(h.member("theta_e_2m_k"), the, atol=0.5)
    e_sat = mp.saturation_vapor_pressure(T).to("hPa").m
    e = mp.saturation_vapor_pressure(td * units.degC).to("hPa").m
    # Magnus against Ambaum saturation pressures: 1 % of the saturation pressure.
    np.testing.assert_allclose(h.member("vpd_2m_hpa"), np.fmax(e_sat - e, 0.0), atol=0.01 * e_sat.max())
    sample = (slice(None, None, 7), slice(None, None, 7))
    wb = mp.wet_bulb_temperature(P[sample], T[sample], td[sample] * units.degC).to("degC").m
    # Wobus saturated adiabat against MetPy's moist adiabat (test_calc_metpy): 0.35 K.
    np.testing.assert_allclose(h.member("wetbulb_2m_c")[sample], wb, atol=0.35)
    speed = np.hypot(h.surface("u10_ms"), h.surface("v10_ms")) * units("m/s")
    # MetPy masks the wind chill above 50 F and at or below 3 mph, as the system leaves it NaN.
    wc = np.ma.filled(mp.windchill(T, speed, mask_undefined=True).to("degC").m, np.nan)
    np.testing.assert_allclose(h.member("wind_chill_2m_c"), wc, atol=1e-6)
    rh = mp.relative_humidity_from_dewpoint(T, td * units.degC).to("percent")
    hi = mp.heat_index(T, rh, mask_undefined=False).to("degC").m
    # Away from MetPy's switch between its simple and regression forms at 80 F, where the small
    # humidity difference of the Magnus dewpoint can pick the other form.
    hot = t_c > 28.0
    # Relative humidity from the Magnus dewpoint: the heat index moves 0.2 K per 1 % at 35 C.
    np.testing.assert_allclose(h.member("heat_index_2m_c")[hot], hi[hot], atol=0.3)
    at = mp.apparent_temperature(T, rh, speed, mask_undefined=False).to("degC").m
    # The same switch (the heat index from 80 F = 26.7 C) is left out here too.
    away = np.abs(t_c - 26.67) > 1.5
    np.testing.assert_allclose(h.member("apparent_temperature_2m_c")[away], at[away], atol=0.3)


def metpy_advection(hour, level):
    k = int(np.nonzero(hour.levels == level)[0][0])
    lat, lon = hour.surface("lat_deg"), hour.surface("lon_deg")
    dx, dy = mp.lat_lon_grid_deltas(lon, lat)
    t = hour.volume("temperature_c_3d")[k] * units.degC
    u = hour.volume("u_ms_3d")[k] * units("m/s")
    v = hour.volume("v_ms_3d")[k] * units("m/s")
    return (mp.advection(t, u=u, v=v, dx=dx, dy=dy).to("delta_degC/hour").m,
            float(np.nanmax(np.abs(mp.advection(t, u=u, v=v, dx=dx, dy=dy).to("delta_degC/hour").m))))


@pytest.mark.parametrize("level", [700, 850])
@pytest.mark.parametrize("model", ["hrrr", "gfs"])
def test_advection_matches_metpy(hours, model, level):
    hour = hours[model]
    ours = hour.member(f"temperature_advection_{level}mb_cph")
    ref, scale = metpy_advection(hour, level)
    lat = hour.surface("lat_deg")
    inner = np.abs(lat) < 89.0  # MetPy's spacing vanishes on the pole rows
    if model == "hrrr":
        # Lambert grid: one dx per row (the row's mean, equal to MetPy's row mean within 5e-7)
        # against MetPy's spacing per point, which follows the map factor along the row (up to
        # 1.2 % from the row's mean on the sample grid) in a non-uniform stencil: 3 % of the
        # value and 1.5 % of the field's largest magnitude (where the gradients of a row nearly
        # cancel, and on the edge rows with their one-sided differences).
        tol = 0.03 * np.abs(ref) + 0.015 * scale
    else:
        # Latitude/longitude grid: MetPy's spacing is constant along a row and equals the row's
        # dx; the two differ by 5e-7 (the sphere's radius), nothing else.
        tol = 1e-5 * np.abs(ref) + 1e-6 * scale
    # Where the level lies under the ground, and beside such points, the advection is left out
    # (the lane's below-ground flags); everywhere else it reads only values above the ground.
    ground = hour.member(f"below_ground_{level}mb") != 0
    inner &= ~ground
    diff = np.abs(ours - ref)
    assert np.all((diff <= tol)[inner]), float(np.nanmax((diff - tol)[inner]))
    # Same sign everywhere it matters: a southerly wind over cooling to the north is warm advection.
    # A pole row has no spacing along it: off the ground it holds the mean of the ring beside the
    # pole, not a number from a zero dx; NaN on the ground alone.
    assert np.all(np.isnan(ours[ground])) and np.all(np.isfinite(ours[~ground]))
    for pole, ring in ((0, 1), (-1, -2)):
        if np.all(np.abs(lat[pole]) > 89.999):
            kept = ~ground[pole]
            np.testing.assert_allclose(ours[pole][kept], np.nanmean(ours[ring]), rtol=1e-12)
    strong = inner & (np.abs(ref) > 0.1 * scale)
    assert strong.sum() > 20 and np.all(np.sign(ours[strong]) == np.sign(ref[strong]))


def test_domain_window_styles_every_recipe(hours):
    h = hours["hrrr"]
    w = h.report["window"]
    rows, cols = slice(w["y_start"], w["y_end"]), slice(w["x_start"], w["x_end"])
    styled = {s["recipe"]: s for s in h.report["styled"]}
    assert len(styled) == 29 and not any("error" in s for s in styled.values())
    members = {"theta_e_2m_10m_winds": "theta_e_2m_k", "srh_0_1km": "srh_01km_m2s2", "vpd_2m": "vpd_2m_hpa",
               "stp_fixed": "stp_fixed", "sbcape": "sbcape_jkg", "lapse_rate_0_3km": "lapse_rate_0_3km_cpkm"}
    for recipe, member in members.items():
        values = np.fromfile(h.out / "crop" / f"{recipe}.f32", dtype="<f4")
        expected = h.member(member)[rows, cols].astype(np.float32).ravel()
        np.testing.assert_array_equal(values, expected)
        assert styled[recipe]["nx"] == w["x_end"] - w["x_start"]
    assert styled["theta_e_2m_10m_winds"]["title"] == "2 m Theta-e, 10 m Wind"
    assert styled["theta_e_2m_10m_winds"]["barbs"] == 1
    assert styled["srh_0_1km"]["mask"] == 100.0 and styled["sbcape"]["mask"] == 250.0
    assert styled["wetbulb_2m"]["levels"] == 201
    assert styled["lapse_rate_700_500"]["levels"] == 71
    barb_v = np.fromfile(h.out / "crop" / "barb_v.f32", dtype="<f4")
    v = h.surface("v10_ms")[rows, cols].ravel()
    np.testing.assert_array_equal(barb_v, (v * KNOTS).astype(np.float32))


def test_styled_requests_render(hours):
    """Five styled requests of the window drawn on its projected map: each PNG decodes, is the
    canvas size or trimmed below it, and carries the field's colours (not a blank map)."""
    Image = pytest.importorskip("PIL.Image")
    pngs = hours["hrrr"].report["pngs"]
    assert [p["recipe"] for p in pngs] == ["sbcape", "theta_e_2m_10m_winds", "vpd_2m", "srh_0_1km",
                                           "temperature_advection_850mb"]
    for p in pngs:
        assert "error" not in p, p
        with Image.open(p["path"]) as img:
            assert img.size[0] == 1200 and img.size[1] <= 900
            colours = img.convert("RGB").getcolors(maxcolors=1 << 20)
            assert colours is not None and len(colours) > 200, p["recipe"]


# ---- Native fields ------------------------------------------------------------------------

HRRR_CANDIDATES = {0: (0, 7, 6, 1, 0.0), 1: (0, 7, 7, 1, 0.0), 2: (0, 3, 5, 5, None), 3: (0, 7, 6, 108, 9000.0),
                   4: (0, 7, 7, 108, 9000.0), 5: (0, 7, 6, 108, 25500.0), 6: (0, 7, 7, 108, 25500.0)}


def native(model, kind, path, prefix):
    out = tool("native", model, kind, path, prefix)
    if out.get("present"):
        out["values"] = np.fromfile(f"{prefix}.values.f64", dtype="<f8")
        out["lat"] = np.fromfile(f"{prefix}.lat.f32", dtype="<f4")
        out["lon"] = np.fromfile(f"{prefix}.lon.f32", dtype="<f4")
    return out


@pytest.mark.parametrize("kind", sorted(HRRR_CANDIDATES))
def test_hrrr_native_fields_equal_eccodes(sample_run, tmp_path, kind):
    path = hrrr_file(sample_run, "wrfsfc", HRRR_HOUR)
    out = native("hrrr", kind, path, tmp_path / "n")
    d, c, n, surface, level = HRRR_CANDIDATES[kind]
    m = vd.find(vd.ec_messages(path), d, c, n, surface, level)
    assert m is not None and out["present"]
    ref = vd.grid_order(m)
    assert (out["nx"], out["ny"]) == (m["ni"], m["nj"]) == (180, 106)
    np.testing.assert_array_equal(np.isnan(out["values"]), np.isnan(ref))
    np.testing.assert_allclose(out["values"], ref, rtol=1e-12, atol=1e-9, equal_nan=True)
    np.testing.assert_allclose(out["lat"], vd.grid_order(m, "lat").astype(np.float32), atol=1e-4)
    np.testing.assert_allclose(out["lon"], vd.grid_order(m, "lon").astype(np.float32), atol=1e-4)
    assert out["lat"][0] > out["lat"][-1], "north up"
    assert out["units"] == ("gpm" if kind == 2 else "J/kg")


def test_hrrr_has_no_lifted_index_candidate(sample_run, tmp_path):
    # The file's surface 0/7/198 field is the leaf area index.
    path = hrrr_file(sample_run, "wrfsfc", HRRR_HOUR)
    assert vd.find(vd.ec_messages(path), 0, 7, 198, 1, 0.0) is not None
    assert native("hrrr", 7, path, tmp_path / "n") == {"present": False}


GLOBAL_0360 = Grid(dict(Ni=36, Nj=19, latitudeOfFirstGridPointInDegrees=90.0,
                        longitudeOfFirstGridPointInDegrees=0.0, latitudeOfLastGridPointInDegrees=-90.0,
                        longitudeOfLastGridPointInDegrees=350.0, iDirectionIncrementInDegrees=10.0,
                        jDirectionIncrementInDegrees=10.0, scanningMode=0, shapeOfTheEarth=6,
                        resolutionAndComponentFlags=48), 36, 19, 0)
LI = Param("4LFTX", 0, 7, 192, 16)
CAPE = Param("CAPE", 0, 7, 6, 16)


def write_fixture(path, messages, missing=False):
    enc = Encoder(GLOBAL_0360, Cycle(2026, 6, 15, 18))
    with open(path, "wb") as f:
        for param, level, values in messages:
            f.write(enc.encode(param, level, 0, values, missing=missing))
    return path


def test_global_0_360_lifted_index_rows_start_west(tmp_path):
    values = np.arange(36 * 19, dtype=float) / 10.0
    values[[3, 40, 400]] = MISSING  # missing values managed in the packing
    path = write_fixture(tmp_path / "li.grib2", [(LI, Level(1, 0.0), values)], missing=True)
    out = native("gfs", 7, path, tmp_path / "n")
    m = vd.ec_messages(path)[0]
    assert out["present"] and out["units"] == "?"
    ref = vd.grid_order(m)
    assert np.isnan(ref).sum() == 3
    np.testing.assert_array_equal(np.isnan(out["values"]), np.isnan(ref))
    np.testing.assert_allclose(out["values"], ref, atol=1e-3, equal_nan=True)
    lon = out["lon"].reshape(19, 36)
    # 180 stays, everything above it loses 360; rows start at the first point after 180.
    assert lon[0, 0] == pytest.approx(-170.0) and lon[0, -1] == pytest.approx(180.0)
    assert np.all(np.diff(lon, axis=1) > 0)
    assert out["values"].reshape(19, 36)[0, 0] == pytest.approx(values[19], abs=1e-3)


def test_first_of_two_matching_messages_and_the_level_tolerance(tmp_path):
    a, b = np.full(36 * 19, 100.0), np.full(36 * 19, 200.0)
    two = write_fixture(tmp_path / "two.grib2", [(CAPE, Level(1, 0.0), a), (CAPE, Level(1, 0.0), b)])
    assert native("gfs", 0, two, tmp_path / "a")["values"][0] == pytest.approx(100.0, abs=1e-3)
    near = write_fixture(tmp_path / "near.grib2", [(CAPE, Level(108, 9000.2, scale1=1), a)])
    got = native("gfs", 3, near, tmp_path / "b")
    assert got["present"] and got["level_value"] == pytest.approx(9000.2)
    far = write_fixture(tmp_path / "far.grib2", [(CAPE, Level(108, 9000.25, scale1=2), a)])
    assert native("gfs", 3, far, tmp_path / "c") == {"present": False}
