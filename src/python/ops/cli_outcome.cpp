/*
 * Reads a command's JSON report back and, when it shows work left undone, builds the one summary
 * line for standard error from a message template. Each public function parses the report with
 * read_report and walks its arrays through the null-tolerant accessors array_of, text_of and
 * number_of. It counts finished against unfinished items and keeps the wording of the first
 * unfinished one. A report that is not a JSON object, or that shows nothing undone, gives no line.
 * Every quoted reason passes through one_line, so the summary never spans lines.
 */
#include "cli_outcome.hpp"

#include <array>
#include <cstdint>
#include <set>

#include "messages.hpp"
#include "velmora_core/json.hpp"

namespace velmora_python::cli {
namespace {

namespace json = velmora_core::json;
using Value = json::Value;

// The member `key` as an array, or none.
const Value::Array* array_of(const Value* object, std::string_view key) {
  // A null object is allowed so calls can chain on find results without checks; an absent member,
  // or one that is not an array, also gives null.
  const Value* member = object ? object->find(key) : nullptr;
  return member ? member->as_array() : nullptr;
}

// The member `key` as text, "" when it is absent or not text.
std::string text_of(const Value* object, std::string_view key) {
  const Value* member = object ? object->find(key) : nullptr;
  const std::string* text = member ? member->as_string() : nullptr;
  return text ? *text : std::string();
}

// The member as an unsigned 64-bit number when as_u64 gives one; none when the object or the
// member is absent.
std::optional<std::uint64_t> number_of(const Value* object, std::string_view key) {
  const Value* member = object ? object->find(key) : nullptr;
  return member ? member->as_u64() : std::nullopt;
}

// A reason on one line: every line break (CR, LF or both) one space.
std::string one_line(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR directly followed by LF is one break, so the LF is skipped: "a\r\nb" becomes "a b",
      // not "a  b". A lone CR or LF also becomes one space, and two LFs in a row give two spaces.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<Value> read_report(std::string_view report) {
  auto value = json::read<Value>(report);
  // Only a top-level object counts as a report; unparseable text or any other JSON value gives
  // none, and callers turn that into no line.
  if (!value || !value->as_object()) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<std::string> render_maps_outcome_line(std::string_view report) {
  const auto root = read_report(report);
  if (!root) return std::nullopt;
  // The lanes in the order their blockers are read, which decides which blocker is named as the
  // first one.
  constexpr std::array<std::string_view, 4> kLanes = {"direct", "derived", "windowed", "heavy_derived"};
  std::uint64_t written = 0, blocked = 0;
  std::optional<std::string> first;
  if (const Value::Array* domains = array_of(&*root, "domains")) {
    for (const Value& domain : *domains) {
      // Written maps are the entries of each domain's summary output_paths; a domain without a
      // summary or without that array adds nothing.
      if (const Value::Array* paths = array_of(domain.find("summary"), "output_paths")) written += paths->size();
      // The domain's slug goes into the first blocker's wording, and is "" when the domain member
      // or its slug is missing.
      const std::string slug = text_of(domain.find("domain"), "slug");
      // A map may have more than one blocker (a failed fetch, then the field it lacks): counted once.
      std::set<std::string> products;
      for (std::string_view lane : kLanes) {
        const Value::Array* blockers = array_of(domain.find(lane), "blockers");
        if (!blockers) continue;
        for (const Value& blocker : *blockers) {
          // Recipes and windowed products alike by the slug a request names.
          std::string product = text_of(&blocker, "recipe_slug");
          // A blocker without recipe_slug falls back to product; when both are absent the name is
          // "", and all such blockers in one domain count as a single product.
          if (product.empty()) product = text_of(&blocker, "product");
          // Only the first blocker across all domains and lanes is worded; later ones are only
          // counted.
          if (!first)
            first = ops_message<OpsMessage::CliBlockedMap>(product, slug, one_line(text_of(&blocker, "reason"))).text;
          products.insert(std::move(product));
        }
      }
      // The set is per domain, so a product blocked in two domains counts twice. Example: direct
      // blocks "a" twice and derived blocks "a" and "b"; that domain adds 2.
      blocked += products.size();
    }
  }
  // No blocker in any lane means nothing was left undone, so there is no line even when no map was
  // written.
  if (blocked == 0 || !first) return std::nullopt;
  if (written == 0) return ops_message<OpsMessage::CliNoMapWritten>(blocked, *first).text;
  // Example: 3 maps written and 2 blocked give written 3, total 5, blocked 2, then the first
  // blocker's text.
  return ops_message<OpsMessage::CliMapsBlocked>(written, written + blocked, blocked, *first).text;
}

std::optional<std::string> prepare_data_outcome_line(std::string_view report) {
  const auto root = read_report(report);
  if (!root) return std::nullopt;
  const Value::Array* prepared = array_of(&*root, "prepared");
  // A missing prepared array counts as zero prepared fetches.
  const std::uint64_t done = prepared ? prepared->size() : 0;
  std::uint64_t failed = 0, skipped = 0;
  std::optional<std::string> first, first_skip;
  if (const Value::Array* errors = array_of(&*root, "errors")) {
    for (const Value& error : *errors) {
      const std::string product = text_of(&error, "requested_product");
      // The text is worded before the skip test because skipped and failed errors both quote it.
      const std::string text = one_line(text_of(&error, "error"));
      // A computed product that prepare-data does not fetch: skipped, not failed.
      if (const Value* skip = error.find("skipped"); skip && skip->as_bool() && *skip->as_bool()) {
        // Only a skipped member holding boolean true gets here; a false or non-boolean skipped
        // member leaves the error counted as a failure.
        ++skipped;
        if (!first_skip) first_skip = ops_message<OpsMessage::CliSkippedProduct>(product, text).text;
        continue;
      }
      ++failed;
      // Every failure is counted, but only the first is worded.
      if (first) continue;
      const auto hour = number_of(&error, "forecast_hour");
      // An error without a forecast_hour uses the wording that names no hour.
      first = hour ? ops_message<OpsMessage::CliFailedFetch>(product, *hour, text).text
                   : ops_message<OpsMessage::CliFailedFetchAnyHour>(product, text).text;
    }
  }
  const bool any_failed = failed > 0 && first;
  const bool any_skipped = skipped > 0 && first_skip;
  // Skips never enter the total. Example: 4 prepared, 1 failed and 2 skipped give done 4, total 5,
  // failed 1, then skipped 2 with the first skip's text.
  if (any_failed && any_skipped) {
    if (done == 0) return ops_message<OpsMessage::CliNoFetchPreparedSkipped>(failed, *first, skipped, *first_skip).text;
    return ops_message<OpsMessage::CliFetchesFailedSkipped>(done, done + failed, failed, *first, skipped, *first_skip)
        .text;
  }
  if (any_failed) {
    if (done == 0) return ops_message<OpsMessage::CliNoFetchPrepared>(failed, *first).text;
    return ops_message<OpsMessage::CliFetchesFailed>(done, done + failed, failed, *first).text;
  }
  if (any_skipped) {
    if (done == 0) return ops_message<OpsMessage::CliNoFetchSkipped>(skipped, *first_skip).text;
    // With nothing failed, only the prepared count and the skips are given.
    return ops_message<OpsMessage::CliFetchesSkipped>(done, skipped, *first_skip).text;
  }
  return std::nullopt;
}

std::optional<std::string> point_timeseries_outcome_line(std::string_view report) {
  const auto root = read_report(report);
  if (!root) return std::nullopt;
  const Value::Array* hours = array_of(&*root, "hours");
  // A report without an hours array gives no line.
  if (!hours) return std::nullopt;
  std::uint64_t with_values = 0, without_values = 0;
  std::optional<std::uint64_t> first_hour;
  for (const Value& hour : *hours) {
    bool any = false;
    // An hour has values when its values object holds at least one non-null member; a missing or
    // non-object values member, or an empty object, counts as without values.
    if (const Value* values = hour.find("values"); values && values->as_object())
      for (const auto& [name, value] : *values->as_object()) any = any || !value.is_null();
    if (any) {
      ++with_values;
      continue;
    }
    ++without_values;
    // If the first hour without values lacks a forecast_hour, first_hour stays empty and the next
    // such hour is tried.
    if (!first_hour) first_hour = number_of(&hour, "forecast_hour");
  }
  // When no hour without values carries a forecast_hour, there is no line.
  if (without_values == 0 || !first_hour) return std::nullopt;
  // The hour's first blocker says why.
  std::optional<std::string> reason;
  if (const Value::Array* blockers = array_of(&*root, "blockers"))
    for (const Value& blocker : *blockers)
      if (number_of(&blocker, "forecast_hour") == first_hour) {
        reason = one_line(text_of(&blocker, "reason"));
        break;
      }
  const std::string first = reason ? ops_message<OpsMessage::CliHourWithoutValues>(*first_hour, *reason).text
                                   : ops_message<OpsMessage::CliHourWithoutValuesUnexplained>(*first_hour).text;
  if (with_values == 0) return ops_message<OpsMessage::CliNoHourWithValues>(without_values, first).text;
  // Example: 10 hours with values and 3 without give 10, total 13, 3, then the first hour's
  // wording.
  return ops_message<OpsMessage::CliHoursWithoutValues>(with_values, with_values + without_values, without_values,
                                                        first)
      .text;
}

}  // namespace velmora_python::cli
