"""The part of the sounding parameter set that SHARPlib (PyPI `sharplib`, module
`nwsspc.sharp.calc`) computes, with its Wobus lifter, for the benchmark and the peer tests.

`prepare(sounding)` turns a sounding (hPa, m MSL, degC, kt) into SHARPlib's float32 SI
arrays: levels with a temperature and a dewpoint, winds on wind-less levels filled linearly
in ln p from the levels that have one. `compute(arrays, storm_motion=None)` then computes
the set; `storm_motion` (u, v in kt) replaces SHARPlib's own Bunkers motion in the helicity
calls so that both analyses integrate the same storm-relative winds.
"""
import math

import numpy as np

KT = 0.514444  # m/s per kt


def _calc():
    import nwsspc.sharp.calc as calc
    return calc


def prepare(s):
    """s: dict with pres, hght, tmpc, dwpc and u, v (kt; NaN where missing)."""
    p = np.asarray(s["pres"], float)
    h = np.asarray(s["hght"], float)
    t = np.asarray(s["tmpc"], float)
    td = np.asarray(s["dwpc"], float)
    u = np.asarray(s["u"], float)
    v = np.asarray(s["v"], float)
    keep = np.isfinite(p) & np.isfinite(h) & np.isfinite(t) & np.isfinite(td)
    wind = keep & np.isfinite(u) & np.isfinite(v)
    lp = np.log(p)
    # np.interp needs increasing abscissae: ln p decreases upward, so interpolate in -ln p.
    uf = np.interp(-lp[keep], -lp[wind], u[wind])
    vf = np.interp(-lp[keep], -lp[wind], v[wind])
    calc = _calc()
    f32 = lambda x: np.ascontiguousarray(x, dtype=np.float32)  # noqa: E731
    pres = f32(p[keep] * 100.0)
    tmpk = f32(t[keep] + 273.15)
    dwpk = f32(td[keep] + 273.15)
    mixr = calc.thermo.mixratio(pres, dwpk)
    return {
        "pres": pres,
        "hght": f32(h[keep]),
        "hagl": f32(h[keep] - h[keep][0]),
        "tmpk": tmpk,
        "dwpk": dwpk,
        "vtmp": calc.thermo.virtual_temperature(tmpk, mixr),
        "mixr": mixr,
        "thetae": calc.thermo.thetae(pres, tmpk, dwpk),
        "u": f32(uf * KT),
        "v": f32(vf * KT),
    }


def _parcel(calc, a, pcl, lifter):
    ptv = pcl.lift_parcel(lifter, a["pres"])
    buoy = calc.thermo.buoyancy(ptv, a["vtmp"])
    pcl.find_lfc_el(a["pres"], a["hght"], buoy)
    pcl.cape_cinh(a["pres"], a["hght"], buoy)
    interp_h = lambda q: calc.interp.interp_pressure(q, a["pres"], a["hght"]) - a["hght"][0]  # noqa: E731
    li = pcl.lifted_index(50000.0, a["pres"], a["vtmp"], ptv)
    return {"cape": pcl.cape, "cin": pcl.cinh, "lcl_hght": interp_h(pcl.lcl_pressure),
            "lfc_hght": interp_h(pcl.lfc_pressure), "el_hght": interp_h(pcl.eql_pressure),
            "li_500": li, "pres": pcl.pres / 100.0, "el_pres": pcl.eql_pressure / 100.0, "obj": pcl}


def compute(a, storm_motion=None):
    calc = _calc()
    th, pc, wd, pr, ly = calc.thermo, calc.parcel, calc.winds, calc.params, calc.layer
    lifter = pc.lifter_wobus()
    p, h, hagl, tk, dk, vt = a["pres"], a["hght"], a["hagl"], a["tmpk"], a["dwpk"], a["vtmp"]
    psfc = float(p[0])
    out = {}
    # Parcels.
    sb = pc.Parcel.surface_parcel(psfc, float(tk[0]), float(dk[0]))
    theta = th.theta(p, tk)
    ml = pc.Parcel.mixed_layer_parcel(ly.PressureLayer(psfc, psfc - 10000.0), p, theta, a["mixr"])
    mu = pc.Parcel.most_unstable_parcel(ly.PressureLayer(psfc, psfc - 30000.0), lifter, p, h, tk, vt, dk)
    out["sb"] = _parcel(calc, a, sb, lifter)
    out["ml"] = _parcel(calc, a, ml, lifter)
    out["mu"] = _parcel(calc, a, mu, lifter)
    # Downdraft CAPE from the lowest 100 hPa mean theta-e within 400 hPa of the surface.
    dd = pc.DowndraftParcel.min_thetae(ly.PressureLayer(psfc, psfc - 40000.0), p, tk, dk, a["thetae"])
    dtv = dd.lower_parcel(lifter, p)
    dd.cape_cinh(p, h, th.buoyancy(dtv, tk))
    out["dcape"] = dd.cape
    # Effective inflow layer.
    eil = pr.effective_inflow_layer(lifter, p, h, tk, dk, vt, 100.0, -250.0, mu)
    out["eff_inflow"] = (eil.bottom / 100.0, eil.top / 100.0)
    # Storm motion (0-6 km, not pressure weighted), helicity, shear, mean wind.
    l06 = ly.HeightLayer(0.0, 6000.0)
    rm = pr.storm_motion_bunkers(p, hagl, a["u"], a["v"], l06, l06, False, False)
    lm = pr.storm_motion_bunkers(p, hagl, a["u"], a["v"], l06, l06, True, False)
    out["bunkers_right"] = (rm.u / KT, rm.v / KT)
    out["bunkers_left"] = (lm.u / KT, lm.v / KT)
    sm = wd.WindComponents()
    su, sv = storm_motion if storm_motion is not None else out["bunkers_right"]
    sm.u, sm.v = su * KT, sv * KT
    out["srh_0_1km"] = wd.helicity(ly.HeightLayer(0.0, 1000.0), sm, hagl, a["u"], a["v"])
    out["srh_0_3km"] = wd.helicity(ly.HeightLayer(0.0, 3000.0), sm, hagl, a["u"], a["v"])
    if math.isfinite(out["eff_inflow"][0]) and out["eff_inflow"][0] > 0:
        hb = calc.interp.interp_pressure(eil.bottom, p, hagl)
        ht = calc.interp.interp_pressure(eil.top, p, hagl)
        out["esrh"] = wd.helicity(ly.HeightLayer(hb, ht), sm, hagl, a["u"], a["v"])
        ebwd = pr.effective_bulk_wind_difference(p, h, a["u"], a["v"], eil, mu.eql_pressure)
        out["ebwd"] = math.hypot(ebwd.u, ebwd.v)  # m/s
    for top in (1000, 3000, 6000, 8000):
        s = wd.wind_shear(ly.HeightLayer(0.0, float(top)), hagl, a["u"], a["v"])
        out[f"shear_0_{top // 1000}km"] = (s.u / KT, s.v / KT)
    p6 = calc.interp.interp_height(6000.0, hagl, p)
    mw = wd.mean_wind(ly.PressureLayer(psfc, p6), p, a["u"], a["v"], True)
    out["mean_wind_0_6km"] = (mw.u / KT, mw.v / KT)
    # Moisture and lapse rates.
    out["precip_water_mm"] = pr.precipitable_water(ly.PressureLayer(psfc, 40000.0), p, a["mixr"])
    out["lapse_0_3km"] = th.lapse_rate(ly.HeightLayer(0.0, 3000.0), hagl, vt)
    out["lapse_3_6km"] = th.lapse_rate(ly.HeightLayer(3000.0, 6000.0), hagl, vt)
    out["lapse_700_500"] = th.lapse_rate(ly.PressureLayer(70000.0, 50000.0), p, h, vt)
    out["lapse_850_500"] = th.lapse_rate(ly.PressureLayer(85000.0, 50000.0), p, h, vt)
    return out


def composites(sbcape=None, sb_lcl=None, srh01=None, shear06=None, mucape=None, esrh=None, ebwd=None,
               mlcape=None, ml_lcl=None, mlcin=None):
    """SHARPlib's composites fed given inputs (J/kg, m, m2/s2, m/s). The fixed-layer STP has
    no CIN term: its parcel is given a CIN of 0 (a term of 1)."""
    calc = _calc()
    out = {}

    def parcel(cape, cin):
        pcl = calc.parcel.Parcel()
        pcl.cape, pcl.cinh = cape, cin
        return pcl

    if sbcape is not None:
        out["stp_fixed"] = calc.params.significant_tornado_parameter(parcel(sbcape, 0.0), sb_lcl, srh01, shear06)
    if mlcape is not None:
        out["stp_cin"] = calc.params.significant_tornado_parameter(parcel(mlcape, mlcin), ml_lcl, esrh, ebwd)
    if mucape is not None:
        out["scp"] = calc.params.supercell_composite_parameter(mucape, esrh, ebwd)
    return out
