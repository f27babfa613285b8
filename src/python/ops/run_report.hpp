#pragma once
// The tail shared by the operations that run one library call and answer with its report:
// the caller's stand-in run (tests) when one is given, else the library's own; the report as
// pretty JSON; any failure as RuntimeError with its text.

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"

namespace velmora_python {

template <typename Report, typename Input, typename StandIn, typename Run>
tl::expected<std::string, ModuleError> run_to_pretty_report(const Input& input, const StandIn& stand_in, Run run) {
  tl::expected<Report, std::string> report;
  if (stand_in) {
    report = stand_in(input);
  } else if (auto ran = run(input)) {
    report = std::move(*ran);
  } else {
    report = tl::unexpected(to_string(ran.error()));
  }
  if (!report) return tl::unexpected(ModuleError::runtime_error(std::move(report.error())));
  auto text = velmora_core::json::write_text(*report, velmora_core::json::Writer::Style::Pretty);
  if (!text) return tl::unexpected(ModuleError::runtime_error(text.error().to_string()));
  return std::move(*text);
}

}  // namespace velmora_python
