"""A synthetic but physically consistent atmosphere for the sample run.

Columns start from a real sounding (Omaha, 2014-06-16 19Z, a strongly
unstable warm-sector profile) and are modified horizontally:

* a cold front running SSW-NNE across the plains and moving east;
  behind it the low levels are up to 10 K colder and much drier, and the
  winds turn northerly;
* a moist sector east of the front whose moisture fades to the north, the
  east and over the high terrain, so surface-based CAPE exists only there;
* a north-south temperature gradient through the troposphere;
* terrain: high plains and a Rocky Mountain ridge in the west (surface
  pressure near 700 hPa, so many isobaric levels lie below ground) and a
  lower ridge in the east; oceans at sea level;
* a surface low on the front, a rain band along the front and a few moving
  convective cells in the warm sector (fixed random seed).

Heights are integrated hydrostatically from the surface height and surface
pressure through the virtual temperature of each column, so every field is
consistent with every other.  Units are SI unless a name says otherwise.
"""
from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np

RD = 287.04          # J kg-1 K-1, dry air gas constant
CP = 1005.7          # J kg-1 K-1
G = 9.80665          # m s-2
EPS = 0.622
KAPPA = RD / CP
LV = 2.501e6         # J kg-1


def es_hpa(t_c):
    """Saturation vapour pressure over water, hPa (Bolton 1980, eq. 10)."""
    return 6.112 * np.exp(17.67 * t_c / (t_c + 243.5))


def mixing_ratio(e_hpa, p_hpa):
    return EPS * e_hpa / np.maximum(p_hpa - e_hpa, 1e-3)


def specific_humidity(e_hpa, p_hpa):
    return EPS * e_hpa / np.maximum(p_hpa - (1.0 - EPS) * e_hpa, 1e-3)


def read_spc_sounding(path):
    """Reads an SPC %RAW% sounding: pressure hPa, height m, T C, Td C, wdir deg, wspd kt."""
    rows = []
    inside = False
    with open(path, encoding="ascii") as f:
        for line in f:
            s = line.strip()
            if s == "%RAW%":
                inside = True
                continue
            if s == "%END%":
                break
            if inside and s:
                rows.append([float(x) for x in s.split(",")])
    a = np.array(rows)
    good = (a[:, 2] > -9000) & (a[:, 3] > -9000)
    p, z, t, td = a[good, 0], a[good, 1], a[good, 2], a[good, 3]
    wind = a[(a[:, 4] > -9000) & (a[:, 5] > -9000)]
    wp = wind[:, 0]
    wrad = np.deg2rad(wind[:, 4])
    spd = wind[:, 5] * 0.514444
    u = -spd * np.sin(wrad)
    v = -spd * np.cos(wrad)
    return dict(p=p, z=z, t=t, td=td, wp=wp, u=u, v=v)


class Reference:
    """The reference column, extended below the station down to 1050 hPa."""

    def __init__(self, snd):
        p = snd["p"]
        order = np.argsort(-p)
        p, t, td = p[order], snd["t"][order], snd["td"][order]
        # Extend below the lowest level with a well-mixed layer (8 K/km in T).
        p0, t0, td0 = p[0], t[0], td[0]
        extra_p = np.array([1050.0, 1025.0, 1000.0, 985.0])
        extra_p = extra_p[extra_p > p0 + 1]
        dz = RD * (t0 + 273.15) / G * np.log(extra_p / p0)
        extra_t = t0 + 0.0065 * dz
        extra_td = td0 + 0.002 * dz
        self.lnp = np.log(np.concatenate([extra_p, p]))
        self.t = np.concatenate([extra_t, t])
        self.td = np.concatenate([extra_td, td])
        wo = np.argsort(-snd["wp"])
        self.wlnp = np.log(snd["wp"][wo])
        self.u = snd["u"][wo]
        self.v = snd["v"][wo]

    @staticmethod
    def _interp(lnp_axis, values, p):
        # lnp_axis decreasing; np.interp wants increasing.
        return np.interp(-np.log(p), -lnp_axis, values)

    def t_c(self, p):
        return self._interp(self.lnp, self.t, p)

    def td_c(self, p):
        return self._interp(self.lnp, self.td, p)

    def wind(self, p):
        return self._interp(self.wlnp, self.u, p), self._interp(self.wlnp, self.v, p)


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


@dataclass
class Columns:
    """Horizontal structure of one forecast hour on one grid.

    ``x_km`` and ``y_km`` are positions relative to the grid's south-west
    corner (row 0 is the southernmost row); ``lat`` is the latitude, used
    for the Coriolis parameter.
    """
    ref: Reference
    x_km: np.ndarray
    y_km: np.ndarray
    lat: np.ndarray
    hour: int
    rng_seed: int = 20260615

    def __post_init__(self):
        x, y, h = self.x_km, self.y_km, float(self.hour)
        # Terrain (m): high plains, a Rocky Mountain ridge, an eastern ridge.
        land = sigmoid((5000.0 - x) / 60.0) * sigmoid((y - 250.0) / 60.0)
        plains = 1300.0 * sigmoid((1900.0 - x) / 220.0)
        rockies = 1700.0 * np.exp(-((x - 1350.0) / 260.0) ** 2) * sigmoid((y - 400.0) / 150.0)
        east = 650.0 * np.exp(-((x - 4250.0) / 180.0) ** 2) * np.exp(-((y - 1700.0) / 900.0) ** 2)
        west_coast = sigmoid((x - 250.0) / 80.0)
        self.zs = np.maximum((150.0 + plains + rockies + east) * land * west_coast, 0.0)
        # The front moves east at 35 km/h; it leans from SSW to NNE.
        xf = 2350.0 + 0.35 * (y - 1500.0) + 35.0 * h
        self.s = x - xf
        self.warm = sigmoid(self.s / 90.0)
        moist = (self.warm * np.exp(-((y - 1250.0) / 850.0) ** 2)
                 * sigmoid((4100.0 - x) / 250.0) * sigmoid((2200.0 - self.zs) / 300.0))
        self.moist = np.clip(moist, 0.0, 1.0)
        # Surface low on the front, pressure gradient across the domain.
        xl, yl = 2550.0 + 35.0 * h, 2000.0 + 10.0 * h
        low = -9.0 * np.exp(-((x - xl) ** 2 + (y - yl) ** 2) / 650.0 ** 2)
        self.mslp_hpa = 1013.0 + low + 3.0 * (1.0 - self.warm) - 0.0015 * (y - 1500.0)
        self.ps_est_hpa = self.mslp_hpa * np.exp(-self.zs / 8000.0)
        # Rain band along the front plus convective cells in the warm sector.
        band = np.exp(-((self.s - 60.0) / 110.0) ** 2) * np.exp(-((y - 1900.0) / 900.0) ** 2)
        rng = np.random.default_rng(self.rng_seed)
        cells = np.zeros_like(x)
        uh = np.zeros_like(x)
        for _ in range(14):
            cx0 = rng.uniform(2500.0, 3600.0)
            cy0 = rng.uniform(700.0, 2100.0)
            amp = rng.uniform(0.5, 1.0)
            cx, cy = cx0 + 45.0 * h, cy0 + 25.0 * h
            r2 = ((x - cx) ** 2 + (y - cy) ** 2) / 70.0 ** 2
            c = amp * np.exp(-r2) * self.moist
            cells = np.maximum(cells, c)
            uh = np.maximum(uh, 180.0 * amp * np.exp(-r2 * 2.0) * self.moist)
        self.precip_rate = 6.0 * band * (0.3 + 0.7 * np.maximum(self.moist, 0.3)) + 45.0 * cells
        self.precip_rate[self.precip_rate < 0.05] = 0.0
        self.uh25 = uh
        self.band = band
        self.cells = cells
        self.psfc_pa = self._surface_pressure()

    # Column thermodynamics at pressure p (hPa), vectorised over the grid.
    def low_weight(self, p):
        return np.clip((p - 500.0) / 500.0, 0.0, 1.0)

    def t_c(self, p):
        f = self.low_weight(p)
        cold = -11.0 * (1.0 - self.warm) * f
        lat = np.clip(-4.5 * (self.y_km - 1300.0) / 1000.0, -9.0, 1.5) * (0.6 + 0.4 * f)
        return self.ref.t_c(p) + cold + lat

    def td_c(self, p):
        t = self.t_c(p)
        dep0 = np.maximum(self.ref.t_c(p) - self.ref.td_c(p), 0.5)
        f = self.low_weight(p)
        dep = dep0 * self.moist + (1.0 - self.moist) * (dep0 + 16.0 * f + 3.0)
        # Saturated in the core of the rain band and the cells.
        # The boundary layer (lowest ~100 hPa) stays unsaturated.
        above_pbl = np.clip((self.ps_est_hpa - p - 50.0) / 100.0, 0.0, 1.0)
        sat = np.clip(self.band * 1.2 + self.cells, 0.0, 1.0) * (p > 300.0) * above_pbl
        dep = dep * (1.0 - 0.9 * sat)
        return t - np.maximum(dep, 0.2)

    def wind(self, p):
        u0, v0 = self.ref.wind(p)
        f = self.low_weight(p)
        u = u0 * (0.8 + 0.4 * self.y_km / 3000.0) + 4.0 * (1.0 - self.warm) * f
        v = v0 * (0.6 + 0.4 * self.warm) - 14.0 * (1.0 - self.warm) * f
        return u, v

    def tv_k(self, p):
        t = self.t_c(p)
        e = es_hpa(self.td_c(p))
        w = mixing_ratio(e, p)
        return (t + 273.15) * (1.0 + 0.61 * w)

    def tv_level(self, p):
        """tv_k at one pressure p (hPa) over the grid, kept for the next parcel that asks."""
        memo = self.__dict__.setdefault("_tv_memo", {})
        key = float(p)
        if key not in memo:
            memo[key] = self.tv_k(key)
        return memo[key]

    def _surface_pressure(self):
        tv_low = self.tv_k(np.full_like(self.zs, 1000.0))
        tmean = tv_low - 0.5 * 0.0065 * self.zs
        return self.mslp_hpa * 100.0 * np.exp(-G * self.zs / (RD * tmean))

    def heights(self, levels_hpa):
        """Geopotential height (m) at each pressure level, hydrostatic from the ground."""
        fine = np.arange(1060.0, 9.0, -5.0)
        lnp = np.log(fine)
        tv = np.array([self.tv_k(p) for p in fine])
        dz = RD / G * 0.5 * (tv[1:] + tv[:-1]) * (lnp[:-1] - lnp[1:])[:, None, None]
        cum = np.concatenate([np.zeros((1,) + self.zs.shape), np.cumsum(dz, axis=0)])
        ps = self.psfc_pa / 100.0
        # cum at ps by interpolation in ln p
        k = np.clip(np.searchsorted(-lnp, -np.log(ps)) - 1, 0, len(fine) - 2)
        j, i = np.indices(self.zs.shape)
        frac = (lnp[k] - np.log(ps)) / (lnp[k] - lnp[k + 1])
        cum_ps = cum[k, j, i] * (1 - frac) + cum[k + 1, j, i] * frac
        out = []
        for p in levels_hpa:
            kk = min(max(int(np.searchsorted(-lnp, -math.log(p))) - 1, 0), len(fine) - 2)
            fr = (lnp[kk] - math.log(p)) / (lnp[kk] - lnp[kk + 1])
            cum_p = cum[kk] * (1 - fr) + cum[kk + 1] * fr
            out.append(self.zs + cum_p - cum_ps)
        return out

    def surface_state(self):
        ps = self.psfc_pa / 100.0
        t2 = self.t_c(ps) + 273.15
        td2 = np.minimum(self.td_c(ps) + 273.15, t2)
        u10, v10 = self.wind(ps)
        return t2, td2, u10 * 0.75, v10 * 0.75


def parcel_cape_cin(columns: Columns, start_p, start_t_k, start_td_k):
    """Pseudo-adiabatic parcel CAPE and CIN (J/kg) by virtual-temperature buoyancy.

    The parcel rises dry-adiabatically to its LCL (Bolton 1980, eq. 15) and
    pseudo-adiabatically above; integration runs on 10 hPa steps.
    """
    tlcl = 1.0 / (1.0 / (start_td_k - 56.0) + np.log(start_t_k / start_td_k) / 800.0) + 56.0
    plcl = start_p * (tlcl / start_t_k) ** (1.0 / KAPPA)
    w0 = mixing_ratio(es_hpa(start_td_k - 273.15), start_p)
    steps = np.arange(1050.0, 99.0, -10.0)
    tp = start_t_k.copy()
    pprev = start_p.copy()
    cape = np.zeros_like(tp)
    cin = np.zeros_like(tp)
    seen_pos = np.zeros(tp.shape, dtype=bool)
    for p in steps:
        active = p < start_p
        if not active.any():
            continue
        dry = p >= plcl
        t_dry = start_t_k * (p / start_p) ** KAPPA
        # moist step from the previous parcel temperature
        tc = tp - 273.15
        ws = mixing_ratio(es_hpa(tc), pprev)
        gamma = (RD * tp / pprev + LV * ws / pprev) / (CP + LV * LV * ws * EPS / (RD * tp * tp))
        t_moist = tp + gamma * (p - pprev)
        # first moist step starts from the LCL temperature
        crossing = (~dry) & (pprev >= plcl)
        t_moist = np.where(crossing, tlcl + gamma * (p - plcl), t_moist)
        new_t = np.where(dry, t_dry, t_moist)
        wp = np.where(dry, w0, mixing_ratio(es_hpa(new_t - 273.15), p))
        tvp = new_t * (1.0 + 0.61 * wp)
        tve = columns.tv_level(p)
        dlnp = np.log(np.maximum(pprev, p) / p)
        b = RD * (tvp - tve) * dlnp
        # Free convection counts only above the LCL.
        pos = active & (b > 0) & ~dry
        cape += np.where(pos, b, 0.0)
        seen_pos |= pos
        cin += np.where(active & (b < 0) & ~seen_pos, b, 0.0)
        tp = np.where(active, new_t, tp)
        pprev = np.where(active, p, pprev)
    cin = np.where(cape > 0, cin, 0.0)
    return cape, np.maximum(cin, -1000.0), tlcl, plcl
