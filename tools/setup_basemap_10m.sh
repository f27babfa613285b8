#!/usr/bin/env bash
# Assembles assets/basemap/natural_earth_10m (not kept in git) from the Natural Earth 1:10m
# shapefiles of Debian's libmagics++-data and the 1:10m lakes kept in assets/basemap/extra_10m.
# No package ships the 1:10m coastline: the 1:10m land polygons stand in under its name (the
# coast reader draws their outer rings, and Natural Earth's coastline is the land outline).
#
# Without the package the folder is not made (and one this script made earlier is removed), so
# the maps fall back to natural_earth_110m. A natural_earth_10m folder that this script did not
# make is left alone. Safe to run again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
basemap="$here/assets/basemap"
dest="$basemap/natural_earth_10m"
marker=".assembled-by-setup"
layers=(ne_10m_land ne_10m_ocean ne_10m_admin_0_boundary_lines_land ne_10m_admin_1_states_provinces_lines)
exts=(shp shx dbf prj)

if [ -e "$dest" ] && [ ! -e "$dest/$marker" ]; then
  echo "setup: $dest was not made by setup; leaving it as it is" >&2
  exit 0
fi

# The package's folder holding the layers, if it is installed and has them all.
src=""
if dpkg-query -W -f='${Status}' 'libmagics++-data' 2>/dev/null | grep -q "install ok installed"; then
  shp="$(dpkg -L 'libmagics++-data' | grep '/ne_10m_land\.shp$' | head -n1 || true)"
  [ -n "$shp" ] && src="$(dirname "$shp")"
fi
if [ -n "$src" ]; then
  for layer in "${layers[@]}"; do
    for e in "${exts[@]}"; do [ -f "$src/$layer.$e" ] || src=""; done
  done
fi
if [ -z "$src" ]; then
  rm -rf "$dest"
  echo "setup: no 1:10m Natural Earth data (libmagics++-data); maps use the 1:110m basemap" >&2
  exit 0
fi

tmp="$(mktemp -d "$basemap/.natural_earth_10m.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
for layer in "${layers[@]}"; do
  for e in "${exts[@]}"; do ln -s "$src/$layer.$e" "$tmp/$layer.$e"; done
done
for e in "${exts[@]}"; do
  ln -s "../extra_10m/ne_10m_lakes.$e" "$tmp/ne_10m_lakes.$e"
  ln -s "$src/ne_10m_land.$e" "$tmp/ne_10m_coastline.$e"
done
touch "$tmp/$marker"
chmod 755 "$tmp"
rm -rf "$dest"
mv "$tmp" "$dest"
trap - EXIT
echo "setup: assembled $dest from $src" >&2
