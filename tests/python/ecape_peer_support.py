"""The `ecape` package's analytic ECAPE on a sounding column, fed MetPy's CAPE of the parcel and
the system's psi (the system keeps its own psi denominator, 1.6133... in place of 4 Pr sigma^2;
the numerator k^2 alpha^2 pi^2 L_mix is the package's).

A helper module for the test files; holds no tests itself. It imports MetPy and `ecape`: a test
module imports it after pytest.importorskip of both.
"""
import math

import metpy.calc as mp
from ecape import calc as ecape_calc
from metpy.units import units

from calc_support import column_to_100_hpa

PSI_NUMERATOR = 0.18 * 0.8 ** 2 * math.pi ** 2 * 120.0
PSI_DENOMINATOR = 1.6133333333333335
# The parcels: the package's name, MetPy's parcel selector and MetPy's CAPE.
PARCELS = {"sb": ("surface_based", None, mp.surface_based_cape_cin),
           "ml": ("mixed_layer", mp.mixed_parcel, mp.mixed_layer_cape_cin),
           "mu": ("most_unstable", mp.most_unstable_parcel, mp.most_unstable_cape_cin)}


def package_ecape(sounding, kind):
    """(MetPy's CAPE of the parcel (J/kg), the package's ECAPE formula fed it with the system's
    psi (J/kg), the package's own calc_ecape of the column (J/kg))."""
    p, h, t, td, u, v = column_to_100_hpa(sounding)
    P, H, T, TD = p * units.hPa, h * units.m, t * units.degC, td * units.degC
    U, V = u * units("m/s"), v * units("m/s")
    q = mp.specific_humidity_from_dewpoint(P, TD)
    name, parcel, cape_fn = PARCELS[kind]
    cape = cape_fn(P, T, TD)[0]
    lfc_idx, _ = ecape_calc.calc_lfc_height(P, H, T, TD, parcel)
    el_idx, el_z = ecape_calc.calc_el_height(P, H, T, TD, parcel)
    mse_bar, mse_star = ecape_calc.calc_mse(P, H, T, q)
    ncape = ecape_calc.calc_ncape(ecape_calc.calc_integral_arg(mse_bar, mse_star, T), H, lfc_idx, el_idx)
    sr = ecape_calc.calc_sr_wind(P, U, V, H)
    psi = PSI_NUMERATOR / (PSI_DENOMINATOR * el_z.m) * units("")
    value = ecape_calc.calc_ecape_a(sr, psi, ncape, cape)
    full = ecape_calc.calc_ecape(H, P, T, q, U, V, name).m
    return cape.m, (value.m if hasattr(value, "m") else float(value)), full
