"""GRIB2 message encoding with ecCodes and NCEP-style .idx inventory lines.

Every message is packed the way NCEP packs its operational output: complex
packing with second-order spatial differencing (data representation template
5.3).  The inventory lines follow the wgrib2 form that NCEP publishes beside
its files: ``N:offset:d=YYYYMMDDHH:VAR:LEVEL:TIME:``.
"""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import Optional

import eccodes as ec
import numpy as np

MISSING = 9.999e20


@dataclass
class Level:
    """A fixed surface (or a layer between two fixed surfaces)."""
    type1: int
    value1: Optional[float] = None
    type2: int = 255
    value2: Optional[float] = None
    scale1: int = 0
    scale2: int = 0

    def text(self) -> str:
        t = self.type1
        if t == 1:
            return "surface"
        if t == 2:
            return "cloud base"
        if t == 5:
            return "level of adiabatic condensation from sfc"
        if t == 8:
            return "top of atmosphere"
        if t == 10:
            return "entire atmosphere"
        if t == 101:
            return "mean sea level"
        if t == 200:
            return "entire atmosphere (considered as a single layer)"
        if t == 214:
            return "low cloud layer"
        if t == 224:
            return "middle cloud layer"
        if t == 234:
            return "high cloud layer"
        if t == 100:
            return f"{_num(self.value1 / 100.0)} mb"
        if t == 105:
            return f"{_num(self.value1)} hybrid level"
        if t == 103:
            if self.type2 == 103:
                return f"{_num(self.value1)}-{_num(self.value2)} m above ground"
            return f"{_num(self.value1)} m above ground"
        if t == 108:
            return f"{_num(self.value1 / 100.0)}-{_num(self.value2 / 100.0)} mb above ground"
        raise ValueError(f"no inventory text for surface type {t}")


def _num(v: float) -> str:
    if float(v).is_integer():
        return str(int(v))
    return f"{v:g}"


@dataclass
class Param:
    """A GRIB2 parameter and its NCEP inventory abbreviation."""
    name: str
    discipline: int
    category: int
    number: int
    bits: int = 12


@dataclass
class Stat:
    """A statistical time range (product definition template 4.8)."""
    kind: str          # "acc", "max" or "min"
    start: int         # hours since the run start
    end: int

    @property
    def process(self) -> int:
        return {"acc": 1, "max": 2, "min": 3}[self.kind]


@dataclass
class Grid:
    """Keys of a grid definition and the grid size."""
    keys: dict
    nx: int
    ny: int
    template: int


@dataclass
class Cycle:
    year: int
    month: int
    day: int
    hour: int

    def stamp(self) -> str:
        return f"{self.year:04d}{self.month:02d}{self.day:02d}{self.hour:02d}"


@dataclass
class Encoder:
    """Builds messages on one grid; keeps a handle template per grid."""
    grid: Grid
    cycle: Cycle
    centre: int = 7
    _template: object = field(default=None, init=False, repr=False)

    def _base(self):
        if self._template is None:
            h = ec.codes_grib_new_from_samples("GRIB2")
            ec.codes_set(h, "centre", self.centre)
            ec.codes_set(h, "subCentre", 0)
            ec.codes_set(h, "tablesVersion", 2)
            ec.codes_set(h, "localTablesVersion", 1)
            ec.codes_set(h, "significanceOfReferenceTime", 1)
            ec.codes_set(h, "productionStatusOfProcessedData", 0)
            ec.codes_set(h, "typeOfProcessedData", 1)
            ec.codes_set(h, "dataDate", self.cycle.year * 10000 + self.cycle.month * 100 + self.cycle.day)
            ec.codes_set(h, "dataTime", self.cycle.hour * 100)
            ec.codes_set(h, "gridDefinitionTemplateNumber", self.grid.template)
            for k, v in self.grid.keys.items():
                ec.codes_set(h, k, v)
            ec.codes_set(h, "typeOfGeneratingProcess", 2)
            ec.codes_set(h, "generatingProcessIdentifier", 83)
            self._template = h
        return self._template

    def encode(self, param: Param, level: Level, hour: int, values: np.ndarray,
               stat: Optional[Stat] = None, missing: bool = False) -> bytes:
        """Packs one field; ``values`` are in storage (scanning) order."""
        h = ec.codes_clone(self._base())
        try:
            if stat is not None:
                ec.codes_set(h, "productDefinitionTemplateNumber", 8)
            ec.codes_set(h, "discipline", param.discipline)
            ec.codes_set(h, "parameterCategory", param.category)
            ec.codes_set(h, "parameterNumber", param.number)
            ec.codes_set(h, "typeOfFirstFixedSurface", level.type1)
            if level.value1 is None:
                ec.codes_set_missing(h, "scaleFactorOfFirstFixedSurface")
                ec.codes_set_missing(h, "scaledValueOfFirstFixedSurface")
            else:
                ec.codes_set(h, "scaleFactorOfFirstFixedSurface", level.scale1)
                ec.codes_set(h, "scaledValueOfFirstFixedSurface",
                             int(round(level.value1 * 10 ** level.scale1)))
            ec.codes_set(h, "typeOfSecondFixedSurface", level.type2)
            if level.value2 is None:
                ec.codes_set_missing(h, "scaleFactorOfSecondFixedSurface")
                ec.codes_set_missing(h, "scaledValueOfSecondFixedSurface")
            else:
                ec.codes_set(h, "scaleFactorOfSecondFixedSurface", level.scale2)
                ec.codes_set(h, "scaledValueOfSecondFixedSurface",
                             int(round(level.value2 * 10 ** level.scale2)))
            ec.codes_set(h, "indicatorOfUnitOfTimeRange", 1)
            if stat is None:
                ec.codes_set(h, "forecastTime", hour)
            else:
                ec.codes_set(h, "typeOfStatisticalProcessing", stat.process)
                ec.codes_set(h, "stepRange", f"{stat.start}-{stat.end}")
            ec.codes_set(h, "packingType", "grid_complex_spatial_differencing")
            ec.codes_set(h, "orderOfSpatialDifferencing", 2)
            ec.codes_set(h, "bitsPerValue", param.bits)
            vals = np.ascontiguousarray(values, dtype=np.float64).ravel()
            if missing:
                ec.codes_set(h, "bitmapPresent", 0)
                ec.codes_set(h, "missingValue", MISSING)
                ec.codes_set(h, "missingValueManagementUsed", 1)
            ec.codes_set_values(h, vals)
            return ec.codes_get_message(h)
        finally:
            ec.codes_release(h)


def time_text(hour: int, stat: Optional[Stat]) -> str:
    """The time descriptor of an inventory line."""
    if stat is None:
        return "anl" if hour == 0 else f"{hour} hour fcst"
    if stat.start == 0 and stat.end == 0:
        return f"0-0 day {stat.kind} fcst"
    return f"{stat.start}-{stat.end} hour {stat.kind} fcst"


class GribFileWriter:
    """Accumulates messages of one file and its .idx inventory."""

    def __init__(self, cycle: Cycle):
        self.cycle = cycle
        self.parts: list[bytes] = []
        self.lines: list[str] = []
        self.offset = 0

    def add(self, message: bytes, param: Param, level: Level, hour: int, stat: Optional[Stat] = None):
        n = len(self.parts) + 1
        self.lines.append(f"{n}:{self.offset}:d={self.cycle.stamp()}:{param.name}:{level.text()}:"
                          f"{time_text(hour, stat)}:")
        self.parts.append(message)
        self.offset += len(message)

    def write(self, path) -> int:
        with open(path, "wb") as f:
            for p in self.parts:
                f.write(p)
        with open(str(path) + ".idx", "w", encoding="ascii") as f:
            f.write("\n".join(self.lines) + "\n")
        return self.offset
