#pragma once
// The one line the command line writes on standard error after a report that left work undone:
// a run with blockers still ends with exit code 0, and its report on standard output holds every
// detail, but a reader of the terminal must not take an empty or partial run for a whole one.
//
//   render-maps              "{n} of {m} maps written, {k} blocked (first: {product} on {domain}: {reason})"
//                            "no map written, {k} blocked (first: ...)"
//   prepare-data             "{n} of {m} fetches prepared, {k} failed (first: {product} at hour {h}: {error})"
//                            "no fetch prepared, {k} failed (first: ...)"
//                            with skipped products, "; {s} skipped (first: {product}: {why})" after either,
//                            or alone: "{n} fetches prepared, {s} skipped (first: ...)",
//                            "no fetch prepared, {s} skipped (first: ...)"
//   sample-point-timeseries  "{n} of {m} hours with values, {k} hours without values (first: hour {h}: {reason})"
//                            "no hour with values, {k} hours without values (first: ...)"
//
// Each is read from the report text the command prints (every shape of it), so the line and the
// report cannot disagree. No line when nothing was left undone; a report that cannot be read
// gives none either. The line is one line: line breaks inside a reason become spaces.
//
// Counted: maps written are the entries of each domain's summary "output_paths", maps blocked the
// products named by the blockers of its direct, derived, windowed and heavy derived reports, each
// once (a map may have several blockers; the heavy-only report lists its batch twice); the first
// is the first blocker, in that order. Fetches: "prepared" against the errors that are not
// skips (fetch or request failures); skipped: the products prepare-data does not fetch (the
// errors marked "skipped", derived and windowed products). Hours: an hour has values when any of its
// variables has one.

#include <optional>
#include <string>
#include <string_view>

namespace velmora_python::cli {

std::optional<std::string> render_maps_outcome_line(std::string_view report);
std::optional<std::string> prepare_data_outcome_line(std::string_view report);
std::optional<std::string> point_timeseries_outcome_line(std::string_view report);

}  // namespace velmora_python::cli
