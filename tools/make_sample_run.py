#!/usr/bin/env python3
"""Makes velmora's sample model run: a small, deterministic HRRR-like cycle.

Usage: make_sample_run.py OUT_DIR [--force] [--spacing-km KM] [--jobs N]

Writes one HRRR cycle (2026-06-15 18Z, forecast hours 0-6; "sfc", "prs" and
"nat" files) on HRRR's Lambert conformal grid at 30 km spacing (the tests'
run, packed field by field by ecCodes), a small
GFS-like 1-degree global file and an NDFD-like Lambert file, each GRIB2 file
with its NCEP-style .idx inventory.  The files are laid out under
OUT_DIR/mirror exactly as the NOMADS file server and the object-store
mirrors lay them out, so a loopback HTTP server serving OUT_DIR/mirror
answers the same paths.  OUT_DIR/sample_run.json lists every file.

The output is cached by a content stamp (a digest of this tool's sources):
running again with an unchanged tool leaves the folder alone.

--spacing-km 3 gives HRRR's own 1799x1059 grid (for benchmarks), with HRRR's
vertical sets (isobaric levels every 25 hPa from 1000 to 50 hPa, 50
terrain-following levels): one worker process per file, the column integrals
computed at 9 km and interpolated, the data sections packed with NumPy as
HRRR packs them (samplerun/fastpack.py), ecCodes reading back the first
message of each packing kind of every file.
"""
from __future__ import annotations

import argparse
import fcntl
import hashlib
import json
import os
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from samplerun import atmosphere as atm  # noqa: E402
from samplerun.gribwrite import (Cycle, Encoder, GribFileWriter, Grid, Level, Param,  # noqa: E402
                                 Stat, MISSING)

CYCLE = Cycle(2026, 6, 15, 18)
DATE = "20260615"
HOURS = range(0, 7)
SOUNDING = "soundings/sharppy/14061619.OAX"

# Isobaric levels of the pressure file (hPa), highest pressure first.
PRS_LEVELS = [1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700, 650, 600,
              550, 500, 450, 400, 350, 300, 250, 200, 150, 100]
NAT_SIGMA = [0.995, 0.97, 0.95, 0.92, 0.88, 0.83, 0.77, 0.70, 0.62, 0.53, 0.44,
             0.35, 0.27, 0.20, 0.10]

P = dict(
    TMP=Param("TMP", 0, 0, 0, 12), DPT=Param("DPT", 0, 0, 6, 12), SPFH=Param("SPFH", 0, 1, 0, 14),
    RH=Param("RH", 0, 1, 1, 10), UGRD=Param("UGRD", 0, 2, 2, 12), VGRD=Param("VGRD", 0, 2, 3, 12),
    HGT=Param("HGT", 0, 3, 5, 16), PRES=Param("PRES", 0, 3, 0, 16), VVEL=Param("VVEL", 0, 2, 8, 12),
    ABSV=Param("ABSV", 0, 2, 10, 12), CLMR=Param("CLMR", 0, 1, 22, 12),
    CIMIXR=Param("CIMIXR", 0, 1, 82, 12), RWMR=Param("RWMR", 0, 1, 24, 12),
    SNMR=Param("SNMR", 0, 1, 25, 12), GRLE=Param("GRLE", 0, 1, 32, 12),
    MSLMA=Param("MSLMA", 0, 3, 198, 16), PRMSL=Param("PRMSL", 0, 3, 1, 16),
    GUST=Param("GUST", 0, 2, 22, 10), WIND=Param("WIND", 0, 2, 1, 10),
    CAPE=Param("CAPE", 0, 7, 6, 12), CIN=Param("CIN", 0, 7, 7, 12),
    HPBL=Param("HPBL", 0, 3, 196, 12), LAI=Param("LAI", 0, 7, 198, 8),
    PWAT=Param("PWAT", 0, 1, 3, 12), TCDC=Param("TCDC", 0, 6, 1, 8),
    LCDC=Param("LCDC", 0, 6, 3, 8), MCDC=Param("MCDC", 0, 6, 4, 8), HCDC=Param("HCDC", 0, 6, 5, 8),
    VIS=Param("VIS", 0, 19, 0, 12), LTNGSD=Param("LTNGSD", 0, 17, 0, 10),
    LTNG=Param("LTNG", 0, 17, 192, 8), APCP=Param("APCP", 0, 1, 8, 14),
    CRAIN=Param("CRAIN", 0, 1, 192, 1), CFRZR=Param("CFRZR", 0, 1, 193, 1),
    CICEP=Param("CICEP", 0, 1, 194, 1), CSNOW=Param("CSNOW", 0, 1, 195, 1),
    REFC=Param("REFC", 0, 16, 196, 12), REFD=Param("REFD", 0, 16, 195, 12),
    MXUPHL=Param("MXUPHL", 0, 7, 199, 12), SBT113=Param("SBT113", 3, 192, 7, 12),
    MASSDEN=Param("MASSDEN", 0, 20, 0, 12), COLMD=Param("COLMD", 0, 20, 1, 12),
)

L_SFC = Level(1, 0)
L_2M = Level(103, 2)
L_10M = Level(103, 10)
L_MSL = Level(101, 0)
L_ATM = Level(10, None)
L_COLUMN = Level(200, None)


def stamp_of_sources() -> str:
    h = hashlib.sha256()
    for p in sorted([HERE / "make_sample_run.py", *(HERE / "samplerun").glob("*.py")]):
        h.update(p.name.encode())
        h.update(p.read_bytes())
    return h.hexdigest()


def stamp_of(spacing_km: int) -> str:
    """The content stamp of a run: the sources' digest, and the spacing unless it is 30 km."""
    return stamp_of_sources() + ("" if spacing_km == 30 else f"/{spacing_km}km")


def file_digest(path: Path) -> str:
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 24), b""):
            h.update(block)
    return h.hexdigest()


def shared_data_dir() -> Path:
    env = os.environ.get("VELMORA_SHARED_DATA")
    if env:
        return Path(env)
    return HERE.parent.parent / "shared" / "data"


# ---------------------------------------------------------------- grids
def hrrr_grid(spacing_km: int = 30) -> Grid:
    k = spacing_km // 3
    nx = (1799 - 1) // k + 1
    ny = (1059 - 1) // k + 1
    keys = dict(Nx=nx, Ny=ny, latitudeOfFirstGridPointInDegrees=21.138123,
                longitudeOfFirstGridPointInDegrees=237.280472, LaDInDegrees=38.5,
                LoVInDegrees=262.5, Latin1InDegrees=38.5, Latin2InDegrees=38.5,
                DxInMetres=3000 * k, DyInMetres=3000 * k, scanningMode=0x40,
                shapeOfTheEarth=6, resolutionAndComponentFlags=8,
                latitudeOfSouthernPoleInDegrees=0.0, longitudeOfSouthernPoleInDegrees=0.0)
    return Grid(keys, nx, ny, 30)


def ndfd_grid() -> Grid:
    # NDFD CONUS 2.5 km grid (2145 x 1377) at 10 x its spacing.
    k = 10
    nx = (2145 - 1) // k + 1
    ny = (1377 - 1) // k + 1
    keys = dict(Nx=nx, Ny=ny, latitudeOfFirstGridPointInDegrees=20.191999,
                longitudeOfFirstGridPointInDegrees=238.445999, LaDInDegrees=25.0,
                LoVInDegrees=265.0, Latin1InDegrees=25.0, Latin2InDegrees=25.0,
                DxInMetres=2539.703 * k, DyInMetres=2539.703 * k, scanningMode=0x50,
                shapeOfTheEarth=1, scaleFactorOfRadiusOfSphericalEarth=0,
                scaledValueOfRadiusOfSphericalEarth=6371200, resolutionAndComponentFlags=8,
                latitudeOfSouthernPoleInDegrees=0.0, longitudeOfSouthernPoleInDegrees=0.0)
    return Grid(keys, nx, ny, 30)


def gfs_grid() -> Grid:
    keys = dict(Ni=360, Nj=181, latitudeOfFirstGridPointInDegrees=90.0,
                longitudeOfFirstGridPointInDegrees=0.0, latitudeOfLastGridPointInDegrees=-90.0,
                longitudeOfLastGridPointInDegrees=359.0, iDirectionIncrementInDegrees=1.0,
                jDirectionIncrementInDegrees=1.0, scanningMode=0, shapeOfTheEarth=6,
                resolutionAndComponentFlags=48)
    return Grid(keys, 360, 181, 0)


def grid_latlon(grid: Grid):
    import eccodes as ec
    h = ec.codes_grib_new_from_samples("GRIB2")
    ec.codes_set(h, "gridDefinitionTemplateNumber", grid.template)
    for k, v in grid.keys.items():
        ec.codes_set(h, k, v)
    ec.codes_set_values(h, np.zeros(grid.nx * grid.ny))
    lat = ec.codes_get_double_array(h, "latitudes")
    lon = ec.codes_get_double_array(h, "longitudes")
    ec.codes_release(h)
    return lat.reshape(grid.ny, grid.nx), lon.reshape(grid.ny, grid.nx)


# ---------------------------------------------------------------- HRRR files
def thermo_at(col: atm.Columns, p_hpa):
    """Temperature (K), dew point (K), e (hPa) at pressure p (scalar or grid)."""
    t = col.t_c(p_hpa)
    td = col.td_c(p_hpa)
    return t + 273.15, td + 273.15, atm.es_hpa(td), atm.es_hpa(t)


def hydrometeors(col: atm.Columns, p):
    """Cloud water, ice, rain, snow, graupel mixing ratios (kg/kg) at p hPa."""
    t = col.t_c(p)
    shape = np.clip(np.sin(np.pi * np.clip((1000.0 - p) / 850.0, 0, 1)), 0, 1)
    cloud = (0.4 * col.band + col.cells) * shape
    liquid = cloud * 6e-4 * (t > -15.0)
    ice = cloud * 3e-4 * (t < 0.0)
    rain = col.precip_rate * 2e-5 * (t > 0.0) * shape
    snow = cloud * 2e-4 * (t < -5.0)
    graupel = col.cells * 8e-4 * shape * (t < 0.0) * (t > -30.0)
    return [np.maximum(v, 0.0) for v in (liquid, ice, rain, snow, graupel)]


def omega_at(col: atm.Columns, p):
    shape = np.sin(np.pi * np.clip((1000.0 - p) / 850.0, 0, 1))
    return -(1.5 * col.band + 12.0 * col.cells) * shape + 0.2 * (1.0 - col.warm) * shape


def absolute_vorticity(u, v, lat, dx_m):
    f = 2.0 * 7.292e-5 * np.sin(np.deg2rad(lat))
    dvdx = np.gradient(v, dx_m, axis=1)
    dudy = np.gradient(u, dx_m, axis=0)
    return f + dvdx - dudy


def surface_diagnostics(col: atm.Columns):
    ps = col.psfc_pa / 100.0
    t2, td2, u10, v10 = col.surface_state()
    sb = atm.parcel_cape_cin(col, ps, t2, td2)
    # Mixed layer: mean potential temperature and mixing ratio of the lowest 90 hPa.
    ths, ws = [], []
    for frac in np.linspace(0.0, 1.0, 7):
        p = ps - 90.0 * frac
        t, td, e, _ = thermo_at(col, p)
        ths.append(t * (1000.0 / p) ** atm.KAPPA)
        ws.append(atm.mixing_ratio(e, p))
    th_ml, w_ml = np.mean(ths, axis=0), np.mean(ws, axis=0)
    t_ml = th_ml * (ps / 1000.0) ** atm.KAPPA
    e_ml = w_ml * ps / (atm.EPS + w_ml)
    td_ml = 243.5 * np.log(e_ml / 6.112) / (17.67 - np.log(e_ml / 6.112)) + 273.15
    ml = atm.parcel_cape_cin(col, ps, t_ml, np.minimum(td_ml, t_ml))
    # Most unstable parcel within 255 hPa of the ground.
    mu_cape, mu_cin = sb[0].copy(), sb[1].copy()
    for dp in range(30, 256, 45):
        p = ps - dp
        t, td, _, _ = thermo_at(col, p)
        c = atm.parcel_cape_cin(col, p, t, np.minimum(td, t))
        better = c[0] > mu_cape
        mu_cape = np.where(better, c[0], mu_cape)
        mu_cin = np.where(better, c[1], mu_cin)
    return dict(t2=t2, td2=td2, u10=u10, v10=v10, sb=sb, ml=ml, mu=(mu_cape, mu_cin))


class HourAtmosphere:
    """One forecast hour's columns on the HRRR grid.

    With `coarse` > 1 the column integrals (heights, parcel CAPE and CIN, precipitable water)
    are computed on every coarse-th point of each row and column (and the last ones) and
    interpolated bilinearly in between: the structure they follow is hundreds of kilometres
    wide, and the integrals are what costs. Every other field is computed at every point.
    """

    def __init__(self, ref: atm.Reference, grid: Grid, lat, hour: int, coarse: int = 1):
        jj, ii = np.indices((grid.ny, grid.nx))
        dx_km = grid.keys["DxInMetres"] / 1000.0
        self.col = atm.Columns(ref, ii * dx_km, jj * dx_km, lat, hour)
        self.coarse = coarse
        if coarse > 1:
            self.yi, self.xi = sample_index(grid.ny, coarse), sample_index(grid.nx, coarse)
            sub = np.ix_(self.yi, self.xi)
            self.ccol = atm.Columns(ref, ii[sub] * dx_km, jj[sub] * dx_km, lat[sub], hour)
            self._wy = axis_weights(grid.ny, self.yi)
            self._wx = axis_weights(grid.nx, self.xi)

    def up(self, a):
        """A field of the coarse points, interpolated to every point."""
        (ky, wy), (kx, wx) = self._wy, self._wx
        rows = a[ky] * (1.0 - wy)[:, None] + a[ky + 1] * wy[:, None]
        return rows[:, kx] * (1.0 - wx) + rows[:, kx + 1] * wx

    def heights(self, levels):
        if self.coarse == 1:
            return self.col.heights(levels)
        return [self.up(h) for h in self.ccol.heights(levels)]

    def sigma_heights(self, sigmas):
        if self.coarse == 1:
            return sigma_heights(self.col, sigmas)
        return [self.up(h) for h in sigma_heights(self.ccol, sigmas)]

    def precipitable_water(self):
        if self.coarse == 1:
            return precipitable_water(self.col)
        return self.up(precipitable_water(self.ccol))

    def diagnostics(self):
        if self.coarse == 1:
            return surface_diagnostics(self.col)
        d = surface_diagnostics(self.ccol)
        t2, td2, u10, v10 = self.col.surface_state()
        return dict(t2=t2, td2=td2, u10=u10, v10=v10,
                    **{k: tuple(self.up(a) for a in d[k][:2]) for k in ("sb", "ml", "mu")})


def sample_index(n: int, step: int):
    idx = np.arange(0, n, step)
    return idx if idx[-1] == n - 1 else np.append(idx, n - 1)


def axis_weights(n: int, idx):
    pos = np.arange(n)
    k = np.clip(np.searchsorted(idx, pos, side="right") - 1, 0, len(idx) - 2)
    return k, (pos - idx[k]) / (idx[k + 1] - idx[k])


def precipitable_water(col: atm.Columns):
    """Mixing ratio integrated over the column (kg m-2)."""
    ps = col.psfc_pa / 100.0
    pw = np.zeros_like(ps)
    pgrid = np.arange(1050.0, 99.0, -25.0)
    for p_hi, p_lo in zip(pgrid[:-1], pgrid[1:]):
        pm = 0.5 * (p_hi + p_lo)
        _, _, e, _ = thermo_at(col, pm)
        w = atm.mixing_ratio(e, pm)
        pw += np.where(pm < ps, w * (p_hi - p_lo) * 100.0 / atm.G, 0.0)
    return pw


def sigma_heights(col: atm.Columns, sigmas):
    """Heights (m) of the terrain-following levels: linear in ln p between fine isobaric levels."""
    ps = col.psfc_pa / 100.0
    fine = sorted({float(x) for x in np.linspace(1050, 20, 104)}, reverse=True)
    fine_h = dict(zip(fine, col.heights(fine)))
    fine_arr = np.array(fine)
    stack = np.array([fine_h[f] for f in fine])
    out = []
    for s in sigmas:
        p = ps * s
        idx = np.clip(np.searchsorted(-fine_arr, -p) - 1, 0, len(fine) - 2)
        j, i = np.indices(p.shape)
        p0, p1 = fine_arr[idx], fine_arr[idx + 1]
        fr = np.log(p0 / p) / np.log(p0 / p1)
        out.append(stack[idx, j, i] * (1 - fr) + stack[idx + 1, j, i] * fr)
    return out


def surface_basics(col: atm.Columns):
    ps = col.psfc_pa / 100.0
    t2, td2, u10, v10 = col.surface_state()
    e2 = atm.es_hpa(td2 - 273.15)
    q2 = atm.specific_humidity(e2, ps)
    return t2, td2, u10, v10, q2


def convective_fields(col: atm.Columns, t2, hour: int):
    """REFC, REFD, MXUPHL, SBT113, MASSDEN and COLMD of the surface and native files."""
    rate = col.precip_rate
    refc = np.where(rate > 0.05, 10.0 * np.log10(200.0 * np.maximum(rate, 1e-6) ** 1.6), -10.0)
    refc = np.clip(refc, -10.0, 72.0)
    refd1 = np.clip(refc - 3.0 * col.cells, -10.0, 72.0)
    tcdc = np.clip(100.0 * (0.2 + 0.8 * np.maximum(col.band * 1.5, col.cells * 2.0))
                   * (0.3 + 0.7 * col.moist + 0.5 * (1.0 - col.warm)), 0.0, 100.0)
    olr_t = np.where(tcdc > 60.0, 273.15 - 0.6 * (tcdc - 60.0) * (1.0 + 2.0 * col.cells), t2 - 8.0)
    smoke = 4e-9 * np.exp(-((col.x_km - 1200.0) ** 2 + (col.y_km - 2600.0) ** 2) / 500.0 ** 2) + 2e-10
    prev_stat = Stat("max", hour - 1, hour) if hour > 0 else Stat("max", 0, 0)
    return dict(refc=refc, refd1=refd1, tcdc=tcdc, olr_t=olr_t, smoke=smoke, prev_stat=prev_stat)


def put_convective(put, cv, col):
    put("REFC", L_ATM, cv["refc"])
    put("REFD", Level(103, 1000), cv["refd1"])
    put("MXUPHL", Level(103, 5000, 103, 2000), col.uh25, cv["prev_stat"])
    put("SBT113", Level(8, None), cv["olr_t"])
    put("MASSDEN", Level(103, 8), cv["smoke"])
    put("COLMD", L_COLUMN, cv["smoke"] * 1500.0)


def write_sfc(put, st: HourAtmosphere, hour: int, apcp_total, apcp_hour):
    col = st.col
    diag = st.diagnostics()
    ps = col.psfc_pa / 100.0
    t2, td2, u10, v10 = diag["t2"], diag["td2"], diag["u10"], diag["v10"]
    e2 = atm.es_hpa(td2 - 273.15)
    q2 = atm.specific_humidity(e2, ps)
    rh2 = np.clip(100.0 * e2 / atm.es_hpa(t2 - 273.15), 1.0, 100.0)
    spd10 = np.hypot(u10, v10)
    rate = col.precip_rate
    cv = convective_fields(col, t2, hour)
    tcdc, prev_stat = cv["tcdc"], cv["prev_stat"]
    put_convective(put, cv, col)
    put("VIS", L_SFC, np.clip(24000.0 - 2200.0 * rate - 8000.0 * col.band, 200.0, 24135.0))
    put("GUST", L_SFC, spd10 * 1.45 + 6.0 * col.cells)
    put("LTNGSD", Level(103, 1), 2e-9 * col.cells ** 2)
    put("LTNGSD", Level(103, 2), 2e-9 * col.cells ** 2)
    put("LTNG", L_ATM, (col.cells > 0.3).astype(float))
    for lev in (250, 300, 500, 700, 850, 925, 1000):
        u, v = col.wind(lev)
        put("UGRD", Level(100, lev * 100.0), u)
        put("VGRD", Level(100, lev * 100.0), v)
    put("MSLMA", L_MSL, col.mslp_hpa * 100.0)
    put("PRES", L_SFC, col.psfc_pa)
    put("HGT", L_SFC, col.zs)
    put("TMP", L_2M, t2)
    put("SPFH", L_2M, q2)
    put("DPT", L_2M, td2)
    put("RH", L_2M, rh2)
    put("UGRD", L_10M, u10)
    put("VGRD", L_10M, v10)
    put("WIND", L_10M, spd10 * 1.25 + 8.0 * col.cells, prev_stat)
    acc = Stat("acc", 0, hour) if hour > 0 else Stat("acc", 0, 0)
    put("APCP", L_SFC, apcp_total, acc)
    if hour > 1:
        put("APCP", L_SFC, apcp_hour, Stat("acc", hour - 1, hour))
    t_sfc_c = t2 - 273.15
    raining = rate > 0.1
    put("CSNOW", L_SFC, (raining & (t_sfc_c < 0.0)).astype(float))
    put("CICEP", L_SFC, np.zeros_like(rate))
    put("CFRZR", L_SFC, np.zeros_like(rate))
    put("CRAIN", L_SFC, (raining & (t_sfc_c >= 0.0)).astype(float))
    put("LAI", L_SFC, np.clip(1.0 + 3.0 * col.moist + 0.5 * (col.zs < 500), 0.0, 6.0))
    put("CAPE", L_SFC, diag["sb"][0])
    put("CIN", L_SFC, diag["sb"][1])
    put("PWAT", L_COLUMN, st.precipitable_water())
    put("LCDC", Level(214, None), np.clip(tcdc * (0.5 + col.moist), 0, 100))
    put("MCDC", Level(224, None), np.clip(tcdc * 0.8, 0, 100))
    put("HCDC", Level(234, None), np.clip(tcdc * 0.6 + 20.0 * col.cells, 0, 100))
    put("TCDC", L_ATM, tcdc)
    put("HGT", Level(5, None), col.zs + 125.0 * (t2 - td2))
    put("CAPE", Level(108, 18000.0, 108, 0.0), diag["mu"][0])
    put("CIN", Level(108, 18000.0, 108, 0.0), diag["mu"][1])
    put("HPBL", L_SFC, 400.0 + 1500.0 * col.warm * (1.0 - 0.5 * col.band))
    put("CAPE", Level(108, 9000.0, 108, 0.0), diag["ml"][0])
    put("CIN", Level(108, 9000.0, 108, 0.0), diag["ml"][1])
    put("CAPE", Level(108, 25500.0, 108, 0.0), diag["mu"][0])
    put("CIN", Level(108, 25500.0, 108, 0.0), diag["mu"][1])


def put_surface_tail(put, col, basics):
    t2, _, u10, v10, q2 = basics
    put("PRES", L_SFC, col.psfc_pa)
    put("HGT", L_SFC, col.zs)
    put("TMP", L_2M, t2)
    put("SPFH", L_2M, q2)
    put("UGRD", L_10M, u10)
    put("VGRD", L_10M, v10)


def write_prs(put, st: HourAtmosphere, levels, lat, dx):
    """Every level (NCEP's order of fields within a level), then the surface fields."""
    col = st.col
    levels_all = sorted(set(levels))[::-1]
    heights = dict(zip(levels_all, st.heights(levels_all)))
    for lev in levels_all:
        p = float(lev)
        lv = Level(100, p * 100.0)
        t, td, e, es = thermo_at(col, p)
        u, v = col.wind(p)
        put("HGT", lv, heights[lev])
        put("TMP", lv, t)
        put("RH", lv, np.clip(100.0 * e / es, 1.0, 100.0))
        put("DPT", lv, td)
        put("SPFH", lv, atm.specific_humidity(e, p))
        put("VVEL", lv, omega_at(col, p))
        put("UGRD", lv, u)
        put("VGRD", lv, v)
        put("ABSV", lv, absolute_vorticity(u, v, lat, dx))
        liquid, ice, rain, snow, graupel = hydrometeors(col, p)
        put("CLMR", lv, liquid)
        put("CIMIXR", lv, ice)
        put("RWMR", lv, rain)
        put("SNMR", lv, snow)
        put("GRLE", lv, graupel)
    put("MSLMA", L_MSL, col.mslp_hpa * 100.0)
    basics = surface_basics(col)
    put("PRES", L_SFC, col.psfc_pa)
    put("HGT", L_SFC, col.zs)
    put("TMP", L_2M, basics[0])
    put("SPFH", L_2M, basics[4])
    put("UGRD", L_10M, basics[2])
    put("VGRD", L_10M, basics[3])


def write_nat(put, st: HourAtmosphere, hour: int, sigmas):
    """Terrain-following levels, then the 2-D products."""
    col = st.col
    ps = col.psfc_pa / 100.0
    basics = surface_basics(col)
    cv = convective_fields(col, basics[0], hour)
    smoke = cv["smoke"]
    for k, (s, z) in enumerate(zip(sigmas, st.sigma_heights(sigmas)), start=1):
        p = ps * s
        lv = Level(105, float(k))
        t, td, e, _ = thermo_at(col, p)
        u, v = col.wind(p)
        put("PRES", lv, p * 100.0)
        put("HGT", lv, z)
        put("TMP", lv, t)
        put("SPFH", lv, atm.specific_humidity(e, p))
        put("UGRD", lv, u)
        put("VGRD", lv, v)
        # smoke thins out with height above the ground
        put("MASSDEN", lv, smoke * np.exp(-(z - col.zs) / 2500.0))
    put_convective(put, cv, col)
    put_surface_tail(put, col, basics)


HRRR_WORDS = ("wrfsfc", "wrfprs", "wrfnat")


def hrrr_path(out_dir: Path, word: str, hour: int) -> Path:
    return out_dir / f"hrrr.t{CYCLE.hour:02d}z.{word}f{hour:02d}.grib2"


def hrrr_hour(enc: Encoder, st: HourAtmosphere, lat, hour: int, apcp_total, apcp_hour, out_dir: Path):
    """The three files of one hour, packed by ecCodes."""
    dx = enc.grid.keys["DxInMetres"]
    written = []
    for word in HRRR_WORDS:
        w = GribFileWriter(CYCLE)

        def put(name, level, values, stat=None, w=w):
            p = P[name]
            w.add(enc.encode(p, level, hour, values, stat), p, level, hour, stat)

        if word == "wrfsfc":
            write_sfc(put, st, hour, apcp_total, apcp_hour)
        elif word == "wrfprs":
            write_prs(put, st, PRS_LEVELS, lat, dx)
        else:
            write_nat(put, st, hour, NAT_SIGMA)
        path = hrrr_path(out_dir, word, hour)
        w.write(path)
        written.append(path)
    return written


# ---------------------------------------------------------------- GFS and NDFD
def gfs_file(ref: atm.Reference, out_dir: Path):
    grid = gfs_grid()
    enc = Encoder(grid, CYCLE)
    lat, lon = grid_latlon(grid)
    # Plane coordinates that make the structure vary with longitude (wrapping smoothly).
    x = 2700.0 + 1800.0 * np.sin(np.deg2rad(lon - 262.0))
    y = 1300.0 + (lat - 33.0) * 111.0
    col = atm.Columns(ref, x, y, lat, 0)
    # Temperatures fall poleward far more steeply than over CONUS alone.
    polar = -25.0 * np.clip((np.abs(lat) - 30.0) / 60.0, 0.0, 1.0)
    w = GribFileWriter(CYCLE)

    def put(name, level, values, stat=None):
        p = P[name]
        w.add(enc.encode(p, level, 0, values, stat), p, level, 0, stat)

    levels = [1000, 850, 700, 500, 250]
    hts = dict(zip(levels, col.heights(levels)))
    for lev in levels:
        lv = Level(100, lev * 100.0)
        t, td, e, es = thermo_at(col, float(lev))
        u, v = col.wind(float(lev))
        put("HGT", lv, hts[lev] + 8.0 * polar * (1000.0 - lev) / 100.0)
        put("TMP", lv, t + polar)
        put("RH", lv, np.clip(100.0 * e / es, 1.0, 100.0))
        put("UGRD", lv, u)
        put("VGRD", lv, v)
    t2, td2, u10, v10 = col.surface_state()
    put("PRMSL", L_MSL, col.mslp_hpa * 100.0)
    put("PRES", L_SFC, col.psfc_pa)
    put("HGT", L_SFC, col.zs)
    put("TMP", L_2M, t2 + polar)
    put("RH", L_2M, np.clip(100.0 * atm.es_hpa(td2 - 273.15) / atm.es_hpa(t2 - 273.15), 1, 100))
    put("UGRD", L_10M, u10)
    put("VGRD", L_10M, v10)
    put("APCP", L_SFC, np.zeros_like(t2), Stat("acc", 0, 0))
    path = out_dir / f"gfs.t{CYCLE.hour:02d}z.pgrb2.1p00.f000"
    w.write(path)
    return path


def ndfd_file(ref: atm.Reference, out_dir: Path):
    """NDFD-like 2 m temperature: scanning mode 0x50 and missing points off land."""
    grid = ndfd_grid()
    enc = Encoder(grid, CYCLE, centre=8)
    lat, lon = grid_latlon(grid)     # storage order is handled below
    ny, nx = grid.ny, grid.nx
    j, i = np.indices((ny, nx))
    x = i * 25.397 + 200.0
    y = j * 25.397 + 150.0
    col = atm.Columns(ref, x, y, lat, 0)
    t2, _, _, _ = col.surface_state()
    values = t2.copy()
    # Off-shore points carry no forecast, like NDFD's masked ocean points.
    off = (col.zs <= 0.5) | (j < 8) | (i > nx - 12)
    values[off] = MISSING
    # Boustrophedonic rows: every odd row is stored in the opposite direction.
    stored = values.copy()
    stored[1::2] = stored[1::2, ::-1]
    w = GribFileWriter(CYCLE)
    p = P["TMP"]
    w.add(enc.encode(p, L_2M, 0, stored, missing=True), p, L_2M, 0)
    path = out_dir / "ndfd.conus.ds.temp.grib2"
    w.write(path)
    return path, int(off.sum())


# ---------------------------------------------------------------- layout
def link(src: Path, dst: Path):
    dst.parent.mkdir(parents=True, exist_ok=True)
    if dst.exists():
        dst.unlink()
    try:
        os.link(src, dst)
    except OSError:
        dst.write_bytes(src.read_bytes())


def hrrr_files(ref: atm.Reference, out_dir: Path, hours, spacing_km: int = 30, jobs: int = 0) -> list:
    """Writes the HRRR files of the given hours (ascending from 0) into out_dir."""
    if spacing_km != 30:
        return native_files(out_dir, hours, spacing_km, jobs)
    grid = hrrr_grid()
    enc = Encoder(grid, CYCLE)
    lat, _ = grid_latlon(grid)
    files = []
    total = np.zeros((grid.ny, grid.nx))
    for hour in hours:
        st = HourAtmosphere(ref, grid, lat, hour)
        hourly = st.col.precip_rate if hour > 0 else np.zeros_like(total)
        total = total + hourly
        files += hrrr_hour(enc, st, lat, hour, total, hourly, out_dir)
    return files


# ---------------------------------------------------------------- finer grids
# Finer grids carry HRRR's own vertical sets: the pressure file's isobaric levels every 25 hPa
# from 1000 to 50 hPa, and 50 terrain-following levels.
NATIVE_PRS_LEVELS = list(range(1000, 49, -25))
NATIVE_SIGMA = [round(0.998 - 0.968 * (k / 49.0) ** 1.4, 4) for k in range(50)]
COARSE_KM = 9        # spacing at which the column integrals are computed on finer grids


def levels_of(spacing_km: int):
    return (PRS_LEVELS, NAT_SIGMA) if spacing_km == 30 else (NATIVE_PRS_LEVELS, NATIVE_SIGMA)


def native_task(task):
    """One file of one hour on a finer grid, packed with NumPy (run in a worker process)."""
    word, hour, spacing_km, out_dir, precip_dir = task
    from samplerun.fastpack import FastEncoder, StreamingFileWriter, check_with_eccodes
    t0 = time.monotonic()
    ref = atm.Reference(atm.read_spc_sounding(shared_data_dir() / SOUNDING))
    grid = hrrr_grid(spacing_km)
    lat, _ = grid_latlon(grid)
    coarse = max(1, round(COARSE_KM / spacing_km))
    st = HourAtmosphere(ref, grid, lat, hour, coarse)
    enc = FastEncoder(grid, CYCLE)
    path = hrrr_path(Path(out_dir), word, hour)
    w = StreamingFileWriter(CYCLE, path)
    checked = set()

    def put(name, level, values, stat=None):
        p = P[name]
        message = enc.encode(p, level, hour, values, stat)
        # ecCodes reads back the first message of each packing kind of each file.
        kind = enc.last_kind
        if kind not in checked:
            check_with_eccodes(message, values)
            checked.add(kind)
        w.add(message, p, level, hour, stat)

    prs_levels, sigmas = levels_of(spacing_km)
    try:
        if word == "wrfsfc":
            total = np.zeros((grid.ny, grid.nx))
            hourly = np.zeros_like(total)
            for h in range(1, hour + 1):
                hourly = st.col.precip_rate if h == hour else np.load(Path(precip_dir) / f"{h}.npy")
                total = total + hourly
            write_sfc(put, st, hour, total, hourly)
        elif word == "wrfprs":
            write_prs(put, st, prs_levels, lat, grid.keys["DxInMetres"])
        else:
            write_nat(put, st, hour, sigmas)
    except BaseException:
        w.abort()
        raise
    w.close()
    return str(path), round(time.monotonic() - t0, 1), sorted(checked)


def precip_task(task):
    """The precipitation rate of one hour on a finer grid, saved for the surface files' sums."""
    hour, spacing_km, precip_dir = task
    ref = atm.Reference(atm.read_spc_sounding(shared_data_dir() / SOUNDING))
    grid = hrrr_grid(spacing_km)
    lat, _ = grid_latlon(grid)
    jj, ii = np.indices((grid.ny, grid.nx))
    dx_km = grid.keys["DxInMetres"] / 1000.0
    np.save(Path(precip_dir) / f"{hour}.npy", atm.Columns(ref, ii * dx_km, jj * dx_km, lat, hour).precip_rate)


def native_files(out_dir: Path, hours, spacing_km: int, jobs: int) -> list:
    """The HRRR files of a finer grid, one file a task over `jobs` worker processes."""
    import multiprocessing
    import tempfile
    from concurrent.futures import ProcessPoolExecutor
    jobs = jobs or os.cpu_count() or 1
    with tempfile.TemporaryDirectory(prefix="precip_", dir=out_dir) as precip_dir, \
            ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("fork")) as pool:
        # Each surface file sums the hourly precipitation of the hours before it.
        list(pool.map(precip_task, [(h, spacing_km, precip_dir) for h in hours if 0 < h < max(hours)]))
        # The surface files (parcel CAPE) cost most, then the pressure files.
        tasks = [(w, h, spacing_km, str(out_dir), precip_dir) for w in HRRR_WORDS for h in hours]
        tasks.sort(key=lambda t: (HRRR_WORDS.index(t[0]), -t[1]))
        done = list(pool.map(native_task, tasks))
    for path, seconds, checked in done:
        print(f"  {Path(path).name}: {seconds} s (checked by ecCodes: {', '.join(checked)})", flush=True)
    return [hrrr_path(out_dir, w, h) for h in hours for w in HRRR_WORDS]


def make(out: Path, spacing_km: int = 30, jobs: int = 0) -> dict:
    t0 = time.monotonic()
    data = shared_data_dir()
    ref = atm.Reference(atm.read_spc_sounding(data / SOUNDING))
    mirror = out / "mirror"
    hrrr_nomads = mirror / f"pub/data/nccf/com/hrrr/prod/hrrr.{DATE}/conus"
    hrrr_nomads.mkdir(parents=True, exist_ok=True)
    files = hrrr_files(ref, hrrr_nomads, HOURS, spacing_km, jobs)
    grid = hrrr_grid(spacing_km)
    gfs_nomads = mirror / f"pub/data/nccf/com/gfs/prod/gfs.{DATE}/{CYCLE.hour:02d}/atmos"
    gfs_nomads.mkdir(parents=True, exist_ok=True)
    gfs_path = gfs_file(ref, gfs_nomads)
    extra = out / "extra"
    extra.mkdir(parents=True, exist_ok=True)
    ndfd_path, ndfd_missing = ndfd_file(ref, extra)

    # Object-store mirrors: the same bytes under their own paths (hard links).
    mirrors = []
    for f in files:
        for base in (mirror / f"hrrr.{DATE}/conus",
                     mirror / f"high-resolution-rapid-refresh/hrrr.{DATE}/conus"):
            for suffix in ("", ".idx"):
                link(Path(str(f) + suffix), base / (f.name + suffix))
                mirrors.append(base / (f.name + suffix))
        link(f, mirror / f"hrrr/hrrr.{DATE}/conus" / f.name)
        mirrors.append(mirror / f"hrrr/hrrr.{DATE}/conus" / f.name)
    for base in (mirror / f"gfs.{DATE}/{CYCLE.hour:02d}/atmos",
                 mirror / f"global-forecast-system/gfs.{DATE}/{CYCLE.hour:02d}/atmos"):
        for suffix in ("", ".idx"):
            link(Path(str(gfs_path) + suffix), base / (gfs_path.name + suffix))
            mirrors.append(base / (gfs_path.name + suffix))

    def rel(p: Path) -> str:
        return p.relative_to(out).as_posix()

    primary = files + [gfs_path, ndfd_path]
    manifest = {
        "model": "hrrr",
        "cycle": {"date": DATE, "hour": CYCLE.hour},
        "forecast_hours": list(HOURS),
        "grid": {"nx": grid.nx, "ny": grid.ny, "dx_m": grid.keys["DxInMetres"]},
        "pressure_levels_hpa": levels_of(spacing_km)[0],
        "native_levels": len(levels_of(spacing_km)[1]),
        "files": [{"path": rel(p), "bytes": p.stat().st_size, "idx": rel(Path(str(p) + ".idx")),
                   "sha256": file_digest(p)} for p in primary],
        "mirror_copies": sorted(rel(p) for p in mirrors),
        "ndfd_missing_points": ndfd_missing,
        "total_bytes": sum(p.stat().st_size + Path(str(p) + ".idx").stat().st_size for p in primary),
        "seconds": round(time.monotonic() - t0, 2),
        "stamp": stamp_of(spacing_km),
    }
    (out / "sample_run.json").write_text(json.dumps(manifest, indent=2) + "\n")
    return manifest


def up_to_date(stamp_file: Path, spacing_km: int) -> bool:
    """Whether the run listed by `stamp_file` was made by these sources at this spacing."""
    try:
        return json.loads(stamp_file.read_text()).get("stamp") == stamp_of(spacing_km)
    except (OSError, ValueError):
        return False


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir", type=Path)
    ap.add_argument("--force", action="store_true", help="rebuild even when the stamp matches")
    ap.add_argument("--spacing-km", type=int, default=30,
                    help="grid spacing, a multiple of 3 km (30: the tests' run; 3: HRRR's own 1799x1059 grid)")
    ap.add_argument("--jobs", type=int, default=0,
                    help="worker processes of a finer grid's files (default: one per processor)")
    args = ap.parse_args(argv)
    if args.spacing_km < 3 or args.spacing_km % 3 or args.spacing_km > 300:
        ap.error(f"--spacing-km {args.spacing_km}: give a multiple of 3 from 3 to 300 (km)")
    out = args.out_dir
    reference = shared_data_dir() / SOUNDING
    if not reference.is_file() and (args.force or not up_to_date(out / "sample_run.json", args.spacing_km)):
        # Outside the project's own tree the default folder (../shared/data beside the project)
        # is not there: one line naming the setting, not a traceback.
        print(f"make_sample_run: no reference sounding at {reference}: set VELMORA_SHARED_DATA to the "
              f"sample-data folder holding {SOUNDING}", file=sys.stderr)
        return 2
    out.mkdir(parents=True, exist_ok=True)
    # One maker at a time per folder: a second caller waits, then finds the run up to date.
    with open(out / ".sample_run.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp_file = out / "sample_run.json"
        if not args.force and up_to_date(stamp_file, args.spacing_km):
            print(f"sample run up to date in {out}")
            return 0
        stamp_file.unlink(missing_ok=True)
        m = make(out, args.spacing_km, args.jobs)
    print(f"sample run written to {out}: {len(m['files'])} files, "
          f"{m['total_bytes'] / 1e6:.1f} MB, {m['seconds']} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
