#pragma once
// The plan decode: each fetched surface bundle decoded once into a SurfaceFields set and each
// pressure bundle into a PressureFields set, through the decode cache (read when the options'
// use_cache is on, written when the value is within the store limit). Native bundles are left to
// the lanes. Files of the two local archive sources are read through the archive reader, by path
// when the fetched path is a regular file; everything else is GRIB2 (or archive bytes, which the
// volume decoders recognise).
//
// The decode never fails as a whole: a bundle without bytes or without a decode leaves one text in
// bundle_failures under its id (the fetch failure unchanged, "planner missed fetch for bundle {}",
// or the decode error's display text). A pressure set decoded now is checked against the surface
// decoded for the same forecast hour; a failed check discards it with the check's text.
//
// A GRIB2 surface file that lacks one of the fields every surface set reads still decodes: the
// field is NaN and named in the decode's gaps, as the pressure set names the levels it left out
// (velmora_volumes/input_gaps.hpp); a gap the file holds at another run or hour says where the
// file came from. The lanes block what reads a gap.
//
// The pressure volume's cache file names the optional-volume setting (velmora_volumes::
// decode_cache_path): a set decoded without the optional volumes is never served for a request
// that wants them, nor the reverse.
#include "velmora_pipeline/loaded.hpp"

namespace velmora_pipeline {

// Rebuilds the set's surface_decodes, pressure_decodes, bundle_failures and both decode totals.
LoadedBundleSet decode_loaded_execution_plan(LoadedBundleSet set, const PlanLoadOptions& options);

}  // namespace velmora_pipeline
