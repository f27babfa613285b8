// The sounding functions: one column (JSON text, or any object the json module can write) to
// the 2400 x 1800 sounding image at output_path and a small report. Both keep the interpreter
// lock for the whole call; their work is in ops/sounding_column.cpp.
#include <string>
#include <utility>

#include "functions.hpp"
#include "module_support.hpp"
#include "sounding_column.hpp"

namespace velmora_python {

const Signature kRenderSoundingColumnSignature{"render_sounding_column", {"column", "output_path"}, 2, 0};
const Signature kRenderSoundingColumnJsonSignature{"render_sounding_column_json", {"column_json", "output_path"}, 2, 0};

namespace {

// Reads (naming each member the reader skipped by a RuntimeWarning), renders and writes; the
// report's pretty JSON text.
tl::expected<std::string, ModuleError> render_column_text(std::string_view text, std::string output_path) {
  velmora_core::json::UnreadMembers unread;
  auto column = parse_sounding_column_json(text, &unread);
  if (!column) return tl::unexpected(std::move(column.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  auto result = render_sounding_column_impl(std::move(*column), std::move(output_path));
  if (!result) return tl::unexpected(std::move(result.error()));
  return sounding_render_result_json(*result);
}

}  // namespace

ModuleResult render_sounding_column(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::object, &BoundArgs::text>(kRenderSoundingColumnSignature, args);
  if (!values) return tl::unexpected(values.error());
  auto& [column, output_path] = *values;
  auto text = text_or_json_dumps(column);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto report = render_column_text(*text, std::move(output_path));
  if (!report) return tl::unexpected(std::move(report.error()));
  auto report_text = text_result(*report);
  if (!report_text) return report_text;
  return call_json("loads", report_text->get());
}

ModuleResult render_sounding_column_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text, &BoundArgs::text>(kRenderSoundingColumnJsonSignature, args);
  if (!values) return tl::unexpected(values.error());
  auto& [column_json, output_path] = *values;
  return text_result_of(render_column_text(column_json, std::move(output_path)));
}

}  // namespace velmora_python
