"""Argument binding and conversion at the module boundary."""
import pytest

import velmora

DATE = "20240101"


def call(*args, **kwargs):
    return velmora.resolve_urls_json(*args, **kwargs)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("hrrr", DATE, 0), {},
         "resolve_urls_json() missing 1 required positional argument: 'forecast_hour'"),
        (("hrrr",), {},
         "resolve_urls_json() missing 3 required positional arguments: 'date', 'hour', and 'forecast_hour'"),
        (("hrrr", DATE), {},
         "resolve_urls_json() missing 2 required positional arguments: 'hour' and 'forecast_hour'"),
        (("hrrr", DATE, 0, 1, "sfc", "extra"), {},
         "resolve_urls_json() takes from 4 to 5 positional arguments but 6 were given"),
        (("hrrr", DATE, 0, 1), {"bogus": 1},
         "resolve_urls_json() got an unexpected keyword argument 'bogus'"),
        (("hrrr", DATE, 0, 1), {"model": "gfs"},
         "resolve_urls_json() got multiple values for argument 'model'"),
        ((b"hrrr", DATE, 0, 1), {}, "argument 'model': 'bytes' object cannot be converted to 'str'"),
        (("hrrr", 20240101, 0, 1), {}, "argument 'date': 'int' object cannot be converted to 'str'"),
        (("hrrr", DATE, "0", 1), {}, "argument 'hour': 'str' object cannot be interpreted as an integer"),
        (("hrrr", DATE, 0.0, 1), {},
         "argument 'hour': 'float' object cannot be interpreted as an integer"),
        (("hrrr", DATE, 0, 1, 5), {}, "argument 'product': 'int' object cannot be converted to 'str'"),
        ((None, DATE, 0, 1), {}, "argument 'model': 'NoneType' object cannot be converted to 'str'"),
        (("hrrr", DATE, None, 1), {},
         "argument 'hour': 'NoneType' object cannot be interpreted as an integer"),
    ],
)
def test_type_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        call(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args",
    [
        ("hrrr", DATE, 300, 1),
        ("nope", "bad-date", 300, 1),  # conversion comes before any lookup
        ("hrrr", DATE, 256, 1),
        ("hrrr", DATE, -1, 1),
        ("hrrr", DATE, 0, 65536),
        ("hrrr", DATE, 0, 70000),
        ("hrrr", DATE, 0, -5),
        ("hrrr", DATE, 2**80, 1),  # far past any native integer
        ("hrrr", DATE, -(2**80), 1),
        ("hrrr", DATE, 0, 2**64),
    ],
)
def test_out_of_range_integers(args):
    with pytest.raises(OverflowError) as info:
        call(*args)
    assert str(info.value) == "out of range integral type conversion attempted"


def test_first_faulty_argument_is_reported():
    with pytest.raises(TypeError) as info:
        call(b"x", 5, "h", 1)
    assert str(info.value).startswith("argument 'model': ")


def test_keywords_none_and_positions_agree():
    positional = call("hrrr", DATE, 3, 1)
    assert call(model="hrrr", date=DATE, hour=3, forecast_hour=1) == positional
    assert call("hrrr", DATE, 3, 1, None) == positional
    assert call("hrrr", DATE, 3, 1, product=None) == positional
    assert call("hrrr", DATE, True, 1) == call("hrrr", DATE, 1, 1)


def test_no_argument_functions_refuse_arguments():
    with pytest.raises(TypeError):
        velmora.workspace_name(1)
    with pytest.raises(TypeError):
        velmora.list_models_json(x=1)


def test_failures_are_ordinary_exceptions():
    # Errors of the work are Exception subclasses, never the panic class.
    with pytest.raises(Exception):
        call("hrrr", "2024-01-01", 0, 1)
