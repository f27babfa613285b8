#include "cli_values.hpp"

#include <algorithm>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_python::cli {
namespace {

namespace text = velmora_core::text;

template <class T>
tl::expected<T, text::ParseNumberError> parse_number(std::string_view value) {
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

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

ValueResult next_cli_value(std::span<const std::string> args, std::size_t& cursor, std::string_view option) {
  ++cursor;
  if (cursor >= args.size()) return tl::unexpected(ops_message<OpsMessage::CliNeedsValue>(option).text);
  return args[cursor];
}

template <class T>
tl::expected<T, std::string> parse_cli_value(std::span<const std::string> args, std::size_t& cursor,
                                             std::string_view option) {
  auto value = next_cli_value(args, cursor, option);
  if (!value) return tl::unexpected(std::move(value.error()));
  auto number = parse_number<T>(*value);
  if (!number)
    return tl::unexpected(
        ops_message<OpsMessage::CliInvalidValue>(option, quoted(*value), text::to_string(number.error())).text);
  return *number;
}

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
      return tl::unexpected(
          ops_message<OpsMessage::CliInvalidComponent>("--bounds", quoted(piece), text::to_string(number.error()))
              .text);
    out.push_back(*number);
  }
  return out;
}

void extend_comma_values(std::vector<std::string>& list, std::string_view value) {
  for (std::string_view piece : split_commas(value)) {
    const std::string_view trimmed = text::trim(piece);
    if (!trimmed.empty()) list.emplace_back(trimmed);
  }
}

tl::expected<std::vector<std::uint16_t>, std::string> parse_comma_u16s(std::string_view option,
                                                                       std::string_view value) {
  std::vector<std::uint16_t> out;
  for (std::string_view piece : split_commas(value)) {
    auto number = text::parse_u16(text::trim(piece));
    if (!number)
      return tl::unexpected(
          ops_message<OpsMessage::CliInvalidComponent>(option, quoted(piece), text::to_string(number.error())).text);
    out.push_back(*number);
  }
  return out;
}

tl::expected<std::vector<std::uint16_t>, std::string> parse_forecast_hour_list(std::string_view option,
                                                                               std::string_view value) {
  std::vector<std::uint16_t> hours;
  const std::string name(option);
  for (std::string_view raw : split_commas(value)) {
    const std::string_view piece = text::trim(raw);
    if (piece.empty()) continue;
    const std::size_t minus = piece.find('-');
    if (minus == std::string_view::npos) {
      auto hour = text::parse_u16(piece);
      if (!hour)
        return tl::unexpected(
            ops_message<OpsMessage::CliInvalidComponent>(name, quoted(piece), text::to_string(hour.error())).text);
      hours.push_back(*hour);
      continue;
    }
    auto start = text::parse_u16(text::trim(piece.substr(0, minus)));
    if (!start)
      return tl::unexpected(
          ops_message<OpsMessage::CliInvalidRangeStart>(name, quoted(piece), text::to_string(start.error())).text);
    auto end = text::parse_u16(text::trim(piece.substr(minus + 1)));
    if (!end)
      return tl::unexpected(
          ops_message<OpsMessage::CliInvalidRangeEnd>(name, quoted(piece), text::to_string(end.error())).text);
    if (*end < *start) return tl::unexpected(ops_message<OpsMessage::CliRangeBackwards>(name, quoted(piece)).text);
    // Counted in a wider type: a range ending at 65535 must not wrap around.
    for (std::uint32_t hour = *start; hour <= *end; ++hour) hours.push_back(static_cast<std::uint16_t>(hour));
  }
  std::sort(hours.begin(), hours.end());
  hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
  return hours;
}

}  // namespace velmora_python::cli
