/*
 * Reads command-line option values: a cursor is stepped through the argument list, and each value
 * is read as a fixed-width number, a bounds box, an hour list or a list of trimmed words. Numbers
 * go through core's strict readers after the whole-number normalisation. On failure, a form of the
 * option is looked up in kOptionForms and put into an ops_message text for the caller to print.
 * parse_cli_value is defined here and explicitly instantiated for its five types, so other files
 * link against those copies.
 */
#include "cli_values.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "member_forms.hpp"
#include "messages.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/text.hpp"

namespace velmora_python::cli {
namespace {

namespace text = velmora_core::text;

// A whole-number option takes a whole number written with a zero fraction ("6.0") or a negative
// zero ("-0") as a whole-number member of a request does (text::whole_number_text).
template <class T>
tl::expected<T, text::ParseNumberError> parse_number(std::string_view value) {
  // Only the whole-number types are normalised, so "6.0" reaches parse_u16 in a form it reads as
  // 6, while a double is read exactly as given.
  if constexpr (!std::is_same_v<T, double>) value = text::whole_number_text(value);
  // if constexpr compiles just the one branch matching T, so each instantiation holds a single
  // return.
  if constexpr (std::is_same_v<T, std::uint8_t>) return text::parse_u8(value);
  if constexpr (std::is_same_v<T, std::uint16_t>) return text::parse_u16(value);
  if constexpr (std::is_same_v<T, std::uint32_t>) return text::parse_u32(value);
  if constexpr (std::is_same_v<T, std::uint64_t>) return text::parse_u64(value);
  if constexpr (std::is_same_v<T, double>) return text::parse_f64(value);
}

// The pieces of `text` between commas, empty ones included ("" gives one empty piece).
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Each comma yields the piece before it, and the final piece is taken when no comma remains:
  // "a,,b" gives "a", "", "b", and "a," ends with an empty piece. The views point into `text`,
  // which must outlive them.
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// The single quotes mark where the echoed value begins and ends in a message; quotes inside the
// value are left as they are.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The options whose numbers have a form of their own: the whole accepted form, or the unit the
// number counts. Other numeric options take their type's form.
struct OptionForm {
  std::string_view option;
  std::string_view unit;
  std::string_view accepted;
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();  // below the type's
};
// Rows with three initialisers keep the default `max`, so only the two cycle rows set a ceiling of
// their own.
constexpr std::array<OptionForm, 22> kOptionForms = {{
    {"--cycle", {}, forms::kCycleHour, forms::kLastCycleHour},
    {"--cycle-utc", {}, forms::kCycleHour, forms::kLastCycleHour},
    {"--hour", forms::kHours, {}},
    {"--forecast-hour", forms::kHours, {}},
    {"--forecast-hour-start", forms::kHours, {}},
    {"--fhour-start", forms::kHours, {}},
    {"--forecast-hour-end", forms::kHours, {}},
    {"--fhour-end", forms::kHours, {}},
    {"--forecast-hours", forms::kHours, {}},
    {"--fhours", forms::kHours, {}},
    {"--hours", forms::kHours, {}},
    {"--scan-lookback-hours", forms::kHours, {}},
    {"--glm-lookback-hours", forms::kHours, {}},
    {"--width", {}, forms::kCanvasSide},
    {"--height", {}, forms::kCanvasSide},
    {"--max-width", forms::kPixels, {}},
    {"--max-height", forms::kPixels, {}},
    {"--retry-sleep-ms", forms::kMilliseconds, {}},
    {"--sequence-gif-delay-ms", forms::kMilliseconds, {}},
    {"--max-age-min", forms::kMinutes, {}},
    {"--glm-max-age-min", forms::kMinutes, {}},
    {"--min-step-minutes", forms::kMinutes, {}},
}};

// A linear scan that returns the first match; an unlisted option gets empty `unit` and `accepted`
// and the default `max`, so the ceiling check in parse_cli_value never refuses it.
OptionForm option_form(std::string_view option) {
  for (const OptionForm& row : kOptionForms)
    if (row.option == option) return row;
  return {option, {}, {}};
}

// The form an option of type T takes; the largest value is named for a value above it.
template <class T>
std::string value_form(std::string_view option, bool above) {
  // An option with its own accepted form keeps that form whether or not the value was above it.
  const OptionForm form = option_form(option);
  if (!form.accepted.empty()) return std::string(form.accepted);
  if constexpr (std::is_same_v<T, double>) {
    return velmora_core::json::number_form(form.unit);
  } else {
    // The largest value is named only on positive overflow: for an unlisted std::uint8_t option,
    // "300" names 255, while "abc" names just the lower bound 0.
    return velmora_core::json::whole_number_form(
        form.unit, 0, above ? std::optional<std::uint64_t>(std::numeric_limits<T>::max()) : std::nullopt);
  }
}

// The form of an hour list: "whole numbers of hours from 0[ to 65535]" and what follows.
std::string hour_list_form(bool above, std::string_view rest) {
  std::string form = "whole numbers of hours from 0";
  // 65535 is the std::uint16_t limit the hour readers parse into.
  if (above) form += " to " + std::to_string(std::numeric_limits<std::uint16_t>::max());
  return form + std::string(rest);
}

std::string value_form_message(std::string_view option, std::string form, std::string_view value) {
  return ops_message<OpsMessage::CliValueForm>(option, form, quoted(value)).text;
}

}  // namespace

// The cursor is advanced even when no value follows, so on failure it rests at args.size().
ValueResult next_cli_value(std::span<const std::string> args, std::size_t& cursor, std::string_view option) {
  ++cursor;
  if (cursor >= args.size()) return tl::unexpected(ops_message<OpsMessage::CliNeedsValue>(option).text);
  return args[cursor];
}

bool value_reads_as_option(std::string_view word) {
  if (!word.starts_with('-')) return false;
  // A number, or a range of two ("-1-2", for the hour lists to judge), begins a value: a list
  // ("-100,-94,33,37.5", or "-100,west,30,40" that the box reader refuses naming "west") is
  // judged by its option's reader.
  const std::string_view first = text::trim(word.substr(0, word.find(',')));
  // The part before the first comma counts as a number when parse_f64 reads it, so "-97.5" and
  // "-100,west,30,40" are values.
  if (text::parse_f64(first)) return false;
  // A dash after the first character may join a range. "-1-2" splits into "-1" and "2", both
  // numbers, so it is a value. "--no-cach" splits into "-" and "no-cach", and "-" is not a number,
  // so it reads as an option; "-o" has no second dash and reads as an option too.
  const std::size_t minus = first.find('-', 1);
  return minus == std::string_view::npos || !text::parse_f64(text::trim(first.substr(0, minus))) ||
         !text::parse_f64(text::trim(first.substr(minus + 1)));
}

template <class T>
tl::expected<T, std::string> parse_cli_value(std::span<const std::string> args, std::size_t& cursor,
                                             std::string_view option) {
  auto value = next_cli_value(args, cursor, option);
  if (!value) return tl::unexpected(std::move(value.error()));
  // Only the trimmed text is parsed; the untrimmed *value is what a refusal echoes.
  auto number = parse_number<T>(text::trim(*value));
  if (!number) {
    // A negative, malformed or empty value is not "above", so its form names only the lower bound.
    const bool above = number.error() == text::ParseNumberError::PosOverflow;
    return tl::unexpected(value_form_message(option, value_form<T>(option, above), *value));
  }
  if constexpr (!std::is_same_v<T, double>) {
    // An option whose largest value is below its type's refuses past it as past the type's.
    if (static_cast<std::uint64_t>(*number) > option_form(option).max)
      return tl::unexpected(value_form_message(option, value_form<T>(option, true), *value));
  }
  return *number;
}

// The template body lives only in this file, so these five instantiations are the only ones other
// translation units can link to.
template tl::expected<std::uint8_t, std::string> parse_cli_value<std::uint8_t>(std::span<const std::string>,
                                                                               std::size_t&, std::string_view);
template tl::expected<std::uint16_t, std::string> parse_cli_value<std::uint16_t>(std::span<const std::string>,
                                                                                 std::size_t&, std::string_view);
template tl::expected<std::uint32_t, std::string> parse_cli_value<std::uint32_t>(std::span<const std::string>,
                                                                                 std::size_t&, std::string_view);
template tl::expected<std::uint64_t, std::string> parse_cli_value<std::uint64_t>(std::span<const std::string>,
                                                                                 std::size_t&, std::string_view);
template tl::expected<double, std::string> parse_cli_value<double>(std::span<const std::string>, std::size_t&,
                                                                   std::string_view);

tl::expected<std::vector<double>, std::string> parse_comma_f64s(std::string_view value) {
  std::vector<double> out;
  for (std::string_view piece : split_commas(value)) {
    auto number = text::parse_f64(text::trim(piece));
    if (!number)
      return tl::unexpected(value_form_message("--bounds", "numbers west,east,south,north separated by commas", piece));
    out.push_back(*number);
  }
  return out;
}

tl::expected<std::vector<double>, std::string> parse_bounds_value(std::span<const std::string> args,
                                                                  std::size_t& cursor, std::string_view option) {
  auto value = next_cli_value(args, cursor, option);
  if (!value) return tl::unexpected(std::move(value.error()));
  // The look-ahead only runs when the value holds no comma and is itself a number, the shape of a
  // box typed as separate words.
  if (value->find(',') == std::string::npos && text::parse_f64(text::trim(*value))) {
    // The numbers that follow as words of their own, up to the four of a box.
    std::size_t end = cursor + 1;
    while (end < args.size() && end - cursor < 4 && text::parse_f64(text::trim(args[end]))) ++end;
    // A lone number with no number after it falls through and is read as a one-element list. The
    // cursor is never moved over the following words.
    if (end > cursor + 1) {
      std::string spaced = *value;
      std::string joined = *value;
      for (std::size_t i = cursor + 1; i < end; ++i) {
        spaced += " " + args[i];
        joined += "," + args[i];
      }
      return tl::unexpected(
          ops_message<OpsMessage::CliValueForm>(option, "numbers west,east,south,north separated by commas",
                                                quoted(spaced) + " (give " + std::string(option) + " " + joined + ")")
              .text);
    }
  }
  return parse_comma_f64s(*value);
}

void extend_comma_values(std::vector<std::string>& list, std::string_view value) {
  for (std::string_view piece : split_commas(value)) {
    const std::string_view trimmed = text::trim(piece);
    // Blank pieces are dropped, so "a, ,b," appends "a" and "b".
    if (!trimmed.empty()) list.emplace_back(trimmed);
  }
}

tl::expected<std::vector<std::uint16_t>, std::string> parse_comma_u16s(std::string_view option,
                                                                       std::string_view value) {
  std::vector<std::uint16_t> out;
  for (std::string_view piece : split_commas(value)) {
    // Pieces are kept in order with repeats, unlike parse_forecast_hour_list, and the message
    // echoes the trimmed piece.
    auto number = parse_number<std::uint16_t>(text::trim(piece));
    if (!number)
      return tl::unexpected(value_form_message(
          option, hour_list_form(number.error() == text::ParseNumberError::PosOverflow, " separated by commas"),
          text::trim(piece)));
    out.push_back(*number);
  }
  return out;
}

tl::expected<std::vector<std::uint16_t>, std::string> parse_forecast_hour_list(std::string_view option,
                                                                               std::string_view value) {
  std::vector<std::uint16_t> hours;
  const std::string name(option);
  // Every refusal quotes the whole trimmed piece, so a bad end in "3-x" echoes "3-x", not "x".
  const auto refused = [&](std::string_view piece, text::ParseNumberError error) {
    return tl::unexpected(value_form_message(
        name,
        hour_list_form(error == text::ParseNumberError::PosOverflow, " and ranges such as 0-6, separated by commas"),
        piece));
  };
  for (std::string_view raw : split_commas(value)) {
    const std::string_view piece = text::trim(raw);
    // Blank pieces are skipped, so an empty value gives an empty list rather than an error.
    if (piece.empty()) continue;
    // A dash after the first character makes a range; one in front is a sign ("-0" is 0).
    const std::size_t minus = piece.find('-', 1);
    if (minus == std::string_view::npos) {
      auto hour = parse_number<std::uint16_t>(piece);
      if (!hour) return refused(piece, hour.error());
      hours.push_back(*hour);
      continue;
    }
    auto start = parse_number<std::uint16_t>(text::trim(piece.substr(0, minus)));
    if (!start) return refused(piece, start.error());
    auto end = parse_number<std::uint16_t>(text::trim(piece.substr(minus + 1)));
    if (!end) return refused(piece, end.error());
    // "6-3" is refused with the range message; "3-3" gives the single hour 3.
    if (*end < *start) return tl::unexpected(ops_message<OpsMessage::CliRangeBackwards>(name, quoted(piece)).text);
    // Counted in a wider type: a range ending at 65535 must not wrap around.
    for (std::uint32_t hour = *start; hour <= *end; ++hour) hours.push_back(static_cast<std::uint16_t>(hour));
  }
  // Sorting then erasing adjacent repeats makes "0-2,1,6" (0,1,2,1,6) into 0,1,2,6.
  std::sort(hours.begin(), hours.end());
  hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
  return hours;
}

}  // namespace velmora_python::cli
