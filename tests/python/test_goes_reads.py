"""GOES object names and scaled ABI reads held against independent peers: every real file name's
stamps against strptime, every real ABI variable (whole and by window, through the netCDF facade
and through the HDF5 fallback) against netCDF4's stored numbers unpacked by NumPy in f64, and the
edge cases of the unpacking and of the HDF5 dataset reads on small files made here with netCDF4
and h5py."""
import datetime as dt

import h5py
import netCDF4
import numpy as np
import pytest

from goes_support import DATA, GLM, GOES, run_tool

ABI_FILES = sorted(GOES.glob("*/*.nc"))


def test_every_real_name_parses_to_its_stamps():
    files = ABI_FILES + sorted(GLM.glob("*/*.nc"))
    assert len(files) == 36
    answers = run_tool("names", *[f.name for f in files])
    for f, got in zip(files, answers):
        pieces = f.name[:-3].split("_")
        assert got["satellite"] == pieces[2]
        for letter, piece in zip("sec", pieces[3:6]):
            want = dt.datetime.strptime(piece[1:14], "%Y%j%H%M%S").replace(tzinfo=dt.timezone.utc)
            t = got[{"s": "start", "e": "end", "c": "created"}[letter]]
            assert t["s"] == int(want.timestamp()), f.name
            assert t["ns"] == int(piece[14]) * 100_000_000, f.name
        product = pieces[1]
        if product.startswith("GLM"):
            assert (got["product"], got["mode"], got["channel"]) == (product, None, None)
        else:
            assert got["product"] == product.rsplit("-", 1)[0]
            assert got["mode"] == int(product.rsplit("-M", 1)[1][0])


def expected_values(path, name, window=None):
    """netCDF4's stored numbers (the bits read at the unsigned width when _Unsigned is "true"),
    unpacked in f64 and rounded to f32, NaN where netCDF4 masks."""
    with netCDF4.Dataset(path) as ds:
        v = ds.variables[name]
        sl = (slice(window[0], window[0] + window[1]), slice(window[2], window[2] + window[3])) if window else ()
        v.set_auto_maskandscale(True)
        mask = np.ma.getmaskarray(v[sl])
        v.set_auto_maskandscale(False)
        raw = np.asarray(v[sl])
        attrs = {k: v.getncattr(k) for k in v.ncattrs()}
    if str(attrs.get("_Unsigned", "")).lower() == "true" and raw.dtype.kind == "i":
        raw = raw.view(raw.dtype.str.replace("i", "u"))
    scale = float(np.asarray(attrs.get("scale_factor", 1.0)).ravel()[0])
    offset = float(np.asarray(attrs.get("add_offset", 0.0)).ravel()[0])
    values = (raw.astype(np.float64) * scale + offset).astype(np.float32)
    values[mask] = np.nan
    return values, attrs.get("units")


def variables(path):
    with netCDF4.Dataset(path) as ds:
        return [n for n, v in ds.variables.items() if v.ndim == 2 or n in ("x", "y")]


def read(tmp_path, path, name, *extra):
    out = tmp_path / "values.f32"
    meta = run_tool("read", path, name, out, *extra)
    assert "error" not in meta, meta
    return meta, np.fromfile(out, dtype="<f4")


CASES = [(f, n) for f in ABI_FILES for n in variables(f)]


@pytest.mark.parametrize("hide", [False, True], ids=["facade", "hdf5"])
@pytest.mark.parametrize("path,name", CASES, ids=[f"{p.name[:30]}:{n}" for p, n in CASES])
def test_abi_variables_equal_netcdf4(tmp_path, path, name, hide):
    flags = ["--hide"] if hide else []
    want, units = expected_values(path, name)
    meta, got = read(tmp_path, path, name, *flags)
    assert meta["shape"] == list(want.shape)
    assert meta["units"] == units
    np.testing.assert_array_equal(got, want.ravel())
    if want.ndim == 2:
        ny, nx = want.shape
        window = (ny // 3, min(37, ny - ny // 3), nx // 4, min(91, nx - nx // 4))
        want_w, _ = expected_values(path, name, window)
        meta, got = read(tmp_path, path, name, "--window", *window, *flags)
        assert meta["shape"] == [window[1], window[3]]
        np.testing.assert_array_equal(got, want_w.ravel())


def test_fdcc_area_and_temp_keep_their_values():
    """Area and Temp are stored as int16 with _Unsigned "true", fill -1 and valid_range 0, -6:
    read at the unsigned width the fire pixels survive (63 and 15 of them)."""
    path = next(GOES.glob("*/OR_ABI-L2-FDCC-*.nc"))
    import tempfile
    from pathlib import Path
    with tempfile.TemporaryDirectory() as tmp:
        for name, count in (("Area", 63), ("Temp", 15)):
            _, got = read(Path(tmp), path, name)
            assert np.count_nonzero(~np.isnan(got)) == count


@pytest.fixture(scope="module")
def edge_files(tmp_path_factory):
    """A netCDF4 file of packed variables and an h5py file of the ten accepted element types in
    both byte orders plus unsupported ones."""
    d = tmp_path_factory.mktemp("edges")
    nc = d / "packed.nc"
    with netCDF4.Dataset(nc, "w") as ds:
        ds.createDimension("y", 3)
        ds.createDimension("x", 4)
        ds.createDimension("t", 1)
        v = ds.createVariable("fill", "f8", ("y", "x"), fill_value=-1.0)
        v.set_auto_maskandscale(False)
        v[:] = np.array([[-1.4, -0.6, -1.6, -0.5], [0, 1, 2, 3], [np.inf, 5, 6, 7]])
        v = ds.createVariable("ranged", "i2", ("y", "x"))
        v.valid_range = np.array([0, 4095], "i2")
        v.scale_factor = np.float32(0.5)
        v.set_auto_maskandscale(False)
        v[:] = np.array([[0, 4095, -1, 4096], [1, 2, 3, 4], [5, 6, 7, 8]], "i2")
        v = ds.createVariable("one_range", "i2", ("y", "x"))
        v.valid_range = np.array([5], "i2")
        v.setncattr("scale_factor", "2")
        v.setncattr_string("units", ["K"])
        v.set_auto_maskandscale(False)
        v[:] = np.arange(12, dtype="i2").reshape(3, 4) - 3
        v = ds.createVariable("two_units", "u1", ("y", "x"))
        v.setncattr_string("units", ["a", "b"])
        v[:] = np.arange(12, dtype="u1").reshape(3, 4)
        v = ds.createVariable("cube", "f4", ("t", "y", "x"))
        v[:] = 1
    h5 = d / "types.h5"
    types = ["i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f4", "f8"]
    with h5py.File(h5, "w") as f:
        for t in types:
            for order in "<>":
                info = np.iinfo(t) if t[0] in "iu" else None
                data = (np.array([info.min, info.max, 0, 1], dtype=order + t) if info is not None
                        else np.array([0.1, np.nan, -np.inf, 3.5], dtype=order + t))
                f.create_dataset(f"{t}{'le' if order == '<' else 'be'}", data=data)
        f.create_dataset("big53", data=np.array([2**53 + 1], "<i8"))
        f.create_dataset("half", data=np.array([1, 2], "f2"))
        f.create_dataset("text", data=np.array([b"ab", b"cd"]))
        f.create_dataset("enum", data=np.array([0, 1], "i1"), dtype=h5py.enum_dtype({"a": 0, "b": 1}, basetype="i1"))
        tid = h5py.h5t.STD_I32LE.copy()
        tid.set_size(3)
        space = h5py.h5s.create_simple((2,))
        h5py.h5d.create(f.id, b"int24", tid, space)
        f.create_dataset("cube", data=np.ones((1, 500, 500), "i2"))
    return nc, h5, types


def test_unpacking_edges_through_both_ways(tmp_path, edge_files):
    nc, _, _ = edge_files
    for flags in ([], ["--hide"]):
        _, fill = read(tmp_path, nc, "fill", *flags)
        assert np.isnan(fill[:2]).all() and fill[2] == np.float32(-1.6) and fill[3] == np.float32(-0.5)
        assert np.isnan(fill[8])  # infinite raw value
        _, ranged = read(tmp_path, nc, "ranged", *flags)
        assert ranged[0] == 0 and ranged[1] == np.float32(4095 * 0.5)
        assert np.isnan(ranged[2]) and np.isnan(ranged[3])
        meta, one = read(tmp_path, nc, "one_range", *flags)
        np.testing.assert_array_equal(one, np.arange(12, dtype="f4") - 3)  # range ignored, text scale ignored
        assert meta["units"] == "K"
        meta, _ = read(tmp_path, nc, "two_units", *flags)
        assert meta["units"] is None
        meta, window = read(tmp_path, nc, "two_units", "--window", 1, 2, 1, 3, *flags)
        assert meta["shape"] == [2, 3]
        np.testing.assert_array_equal(window, [5, 6, 7, 9, 10, 11])
    assert run_tool("read", nc, "cube", tmp_path / "o", "--window", 0, 1, 0, 1) == {
        "error": "window reads require a 2D variable; cube has shape [1, 3, 4]"}
    assert run_tool("read", nc, "nothing", tmp_path / "o", "--window", 0, 0, 0, 1) == {
        "error": "empty NetCDF window requested for nothing: y_count=0 x_count=1"}
    assert run_tool("read", nc, "nothing", tmp_path / "o", "--bytes") == {"error": "variable not found: nothing"}
    assert run_tool("read", nc, "nothing", tmp_path / "o", "--window", 0, 1, 0, 1, "--bytes") == {
        "error": "variable not found: nothing"}
    meta, got = read(tmp_path, nc, "ranged", "--bytes")
    assert meta["shape"] == [3, 4] and got[1] == np.float32(2047.5)


def test_hdf5_dataset_types_and_byte_orders(edge_files):
    _, h5, types = edge_files
    for t in types:
        le = run_tool("hdf5-values", h5, f"{t}le")
        be = run_tool("hdf5-values", h5, f"{t}be")
        assert le == be, t
        with h5py.File(h5) as f:
            want = [("nan" if np.isnan(x) else ("inf" if x > 0 else "-inf") if np.isinf(x) else float(x))
                    for x in np.asarray(f[f"{t}le"][:]).astype(np.float64)]
        assert le == want, t
    assert run_tool("hdf5-values", h5, "i1le")[:2] == [-128.0, 127.0]
    assert run_tool("hdf5-values", h5, "u8le")[1] == 2.0**64
    assert run_tool("hdf5-values", h5, "big53") == [2.0**53]
    assert run_tool("hdf5-values", h5, "f4le")[0] == float(np.float32(0.1))
    for name, kind in (("half", "16-bit float"), ("text", "string"), ("enum", "enumeration"), ("int24", "24-bit")):
        err = run_tool("hdf5-values", h5, name)["error"]
        assert err.startswith(f"unsupported HDF5 numeric dataset type for {name}: "), err
        assert kind in err, err


def test_hdf5_window_needs_two_dimensions(tmp_path, edge_files):
    _, h5, _ = edge_files
    assert run_tool("read", h5, "cube", tmp_path / "o", "--window", 0, 1, 0, 1) == {
        "error": "window reads require a 2D variable; cube has shape [1, 500, 500]"}
    assert run_tool("read", h5, "cube", tmp_path / "o", "--window", 0, 1, 0, 1, "--hide") == {
        "error": "window reads require a 2D HDF5 dataset; cube has shape [1, 500, 500]"}
