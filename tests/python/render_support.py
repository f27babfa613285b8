"""The renderer's frame rules written out independently for the map tests.

A helper module for the test files; holds no tests itself.
"""


def pad_and_fit(x0, x1, y0, y1, pad, aspect):
    """The renderer's frame: pad each side by pad/2 of the extent, then grow the short side."""
    dx = (x1 - x0) * pad / 2
    dy = (y1 - y0) * pad / 2
    x0, x1, y0, y1 = x0 - dx, x1 + dx, y0 - dy, y1 + dy
    w, h = x1 - x0, y1 - y0
    if w / max(h, 1e-12) > aspect:
        g = (w / aspect - h) / 2
        return x0, x1, y0 - g, y1 + g
    g = (aspect * h - w) / 2
    return x0 - g, x1 + g, y0, y1


def projected_spec(path):
    """A small projected-map spec (200x150, two colour bands, a lat/lon grid) drawing to `path`."""
    return {"output_path": str(path), "product_key": "t2m", "field_units": "K", "width": 200, "height": 150,
            "scale": {"kind": "discrete", "levels": [0.0, 1.0, 2.0],
                      "colors": [{"r": 200, "g": 30, "b": 40, "a": 255}, {"r": 20, "g": 60, "b": 200, "a": 255}],
                      "extend": "Neither"},
            "projection": {"map_proj": 6}}
