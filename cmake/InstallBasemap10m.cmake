# Run at install time (install(CODE) of src/python): copies the 1:10m basemap set that
# tools/setup_basemap_10m.sh assembles as links in assets/basemap/natural_earth_10m into the
# installed basemap folder, as the files the links point at (a wheel holds no links). Only the
# shapes, their index and coordinate system go (.shp, .shx, .prj): the renderer reads no 1:10m
# attribute table. Without the assembled folder nothing is installed and the installed maps use
# the 1:110m set.
#
# Expects VELMORA_BASEMAP_SOURCE (the source tree's assets/basemap) and VELMORA_BASEMAP_DEST
# (the basemap folder under the install prefix).
set(source "${VELMORA_BASEMAP_SOURCE}/natural_earth_10m")
if(NOT IS_DIRECTORY "${source}")
  message(STATUS "No 1:10m basemap set in ${source}: the installed maps use the 1:110m set")
  return()
endif()
file(GLOB files "${source}/*.shp" "${source}/*.shx" "${source}/*.prj")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(REAL_PATH "${file}" target)
  if(NOT EXISTS "${target}")
    message(WARNING "${file} points at ${target}, which does not exist; not installed")
    continue()
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VELMORA_BASEMAP_DEST}/natural_earth_10m" TYPE FILE
       RENAME "${name}" FILES "${target}")
endforeach()
