#pragma once
// The failures a product lane words itself, by what went wrong. Each lane's error type holds
// these kinds beside the errors of the libraries it passes through; every kind carries its
// text as made (from the lane's message table, or the display text of the renderer's or the
// pipeline's error), so the kind tells a caller what failed and the text stays the lane's.
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::common {

// The request, a recipe, the catalogue or the model rule refused the work (before anything is
// drawn).
struct PlanTag {};
using PlanText = velmora_core::TextPayload<PlanTag>;
// An input the plan needs is missing: a fetch, a loaded bundle, a field, a slice, a selector,
// a grid or projection not prepared.
struct InputTag {};
using InputText = velmora_core::TextPayload<InputTag>;
// Drawing and writing a map: the renderer, the PNG, the output folder, the file's identity,
// the domain slug that names the file.
struct OutputTag {};
using OutputText = velmora_core::TextPayload<OutputTag>;
// The stage's workers: a fault that escaped a job, an interrupt request, a recipe that failed
// on a worker, a test seam's refusal.
struct WorkerTag {};
using WorkerText = velmora_core::TextPayload<WorkerTag>;

// The named makers of a lane error that holds these kinds (a maker of a kind the error lacks
// does not compile where it is called).
template <class Error>
struct LaneTextMakers {
  static Error plan(std::string text) { return PlanText{std::move(text)}; }
  static Error input(std::string text) { return InputText{std::move(text)}; }
  static Error output(std::string text) { return OutputText{std::move(text)}; }
  static Error worker(std::string text) { return WorkerText{std::move(text)}; }
};

}  // namespace velmora_products::common
