#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build, test and run velmora.
# Safe to run again: it only installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debs=(
  build-essential cmake ninja-build ccache pkg-config git
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libexpected-dev libtbb-dev
  libpng-dev libdeflate-dev libfreetype-dev libgif-dev libhdf5-dev libnetcdf-dev libshp-dev
  libopenjp2-7-dev zlib1g-dev libgtest-dev libgmock-dev libaec-dev cppcheck pngcheck clang-format
)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Optional Debian packages: setup goes on without them. libmagics++-data ships Natural Earth
# 1:10m land, ocean, border and state lines, from which the 1:10m basemap is assembled below.
optional_debs=(libmagics++-data)
for p in "${optional_debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "setup: installing optional Debian package $p" >&2
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
    { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$p" >/dev/null; } ||
      echo "setup: $p is not available; maps use the 1:110m basemap instead of 1:10m" >&2
  fi
done

"$here/tools/setup_basemap_10m.sh"

py="${PYTHON:-python3}"
if ! "$py" - <<'PY' 2>/dev/null
import importlib.util, sys
mods = ["pytest", "numpy", "eccodes", "metpy", "ecape", "pyproj", "netCDF4", "h5py", "PIL",
        "fontTools", "freetype", "shapefile", "shapely", "contourpy", "scipy",
        "scikit_build_core", "nwsspc.sharp", "boto3"]
sys.exit(0 if all(importlib.util.find_spec(m) for m in mods) else 1)
PY
then
  echo "setup: installing Python packages" >&2
  "$py" -m pip install -q -r "$here/requirements-test.txt"
fi
