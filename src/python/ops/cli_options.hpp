#pragma once
// The one option loop of the command line. A command declares its options as a table (name,
// kind of value, the request field it sets) and, when it takes whole requests, the reader of
// its JSON request; the loop reads the arguments strictly in order:
//   - every argument must be one of the command's options, matched exactly, or an option that
//     takes a value given with it as "--name=value" (split_inline_values): "--bounds=-100,-94,
//     33,37.5" reads as "--bounds" "-100,-94,33,37.5"; a flag given a value ("--no-cache=true")
//     fails with "--no-cache takes no value, got '--no-cache=true'; give --no-cache alone", and
//     anything else at once with "unknown {command} option '{argument}'";
//   - the word after an option that takes a value is its value, unless it reads as an option
//     (one of the command's, or a word beginning with '-' that does not begin with a number):
//     that is refused naming the option and the joined form that takes it
//     (value_is_option_refusal);
//   - a field option overwrites its field (the last occurrence wins, lists included);
//   - the text-list options append their comma-separated items to one accumulated list, which
//     becomes the command's list field at the end (left absent when empty, unless the command
//     keeps an empty list that its options gave);
//   - a flag sets its field to true; no option sets one to false;
//   - `--request PATH` reads the whole file as UTF-8 (past a byte-order mark) and
//     `--request-json TEXT` takes the text, each read by the command's JSON request reader; the
//     request is the whole of the command's arguments: any other argument, before or after it,
//     is refused naming each ("--request gives the whole request, so the arguments beside it
//     would not be read: '--forecast-hour', '--out-dir'; ..."), never dropped. The members the
//     reader skipped are given back (for the command to name them) when the caller asks for them.
// The help scan ("--help"/"-h" anywhere) happens before the loop, in the command program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "cli_values.hpp"
#include "messages.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/json_unread.hpp"
#include "velmora_core/text.hpp"

namespace velmora_python::cli {

// How an option's value is read.
enum class OptionKind {
  Text,         // the next argument, unchanged
  U8,           // parse_cli_value<std::uint8_t>
  U16,          // parse_cli_value<std::uint16_t>
  U32,          // parse_cli_value<std::uint32_t>
  U64,          // parse_cli_value<std::uint64_t>
  F64,          // parse_cli_value<double>
  FloatList,    // parse_bounds_value (the bounds)
  TextList,     // extend_comma_values into the accumulated list
  HourList,     // parse_forecast_hour_list (replaces an earlier list)
  U16List,      // parse_comma_u16s (replaces an earlier list)
  Flag,         // no value; the field becomes true
  RequestFile,  // the whole request from a file
  RequestJson,  // the whole request as JSON text
};

// The request field an option sets: a member of the command's request record.
template <class Record>
using OptionField = std::variant<std::monostate,                                // TextList, RequestFile, RequestJson
                                 std::optional<std::string> Record::*,          // Text
                                 std::optional<std::uint8_t> Record::*,         // U8
                                 std::optional<std::uint16_t> Record::*,        // U16
                                 std::optional<std::uint32_t> Record::*,        // U32
                                 std::optional<std::uint64_t> Record::*,        // U64
                                 std::optional<double> Record::*,               // F64
                                 std::optional<std::vector<double>> Record::*,  // FloatList
                                 std::optional<std::vector<std::uint16_t>> Record::*,  // HourList, U16List
                                 std::optional<bool> Record::*>;                       // Flag

// Who refuses an empty value of a text or list option ("--domain=", "--domain ''", "--domain ' , '"
// naming nothing): the command line, with "{option} must not be empty", or the request's own
// check of its member, whose text names it ("out_dir must not be empty", "invalid date ''").
// An empty value is never taken as the option's default.
enum class EmptyValue { Refused, RequestChecks };

template <class Record>
struct CliOption {
  std::string_view name;  // as typed, aliases are rows of their own
  OptionKind kind;
  OptionField<Record> field;
  EmptyValue empty = EmptyValue::Refused;
};

// Reads a whole request text into the record, or returns the reader's description
// ("{fault} at line {l} column {c}"); the members it skipped go to `*unread` when not null.
template <class Record>
using RequestReader = tl::expected<Record, std::string> (*)(std::string_view json,
                                                            velmora_core::json::UnreadMembers* unread);

template <class Record>
struct CommandOptions {
  std::string_view command;  // names the command in "unknown {command} option '{}'"
  std::span<const CliOption<Record>> options;
  // Where the accumulated text list lands (null when the command has no text-list option).
  std::optional<std::vector<std::string>> Record::*list_field = nullptr;
  // The JSON request reader of `--request` and `--request-json` (null when the command has
  // neither).
  RequestReader<Record> read_request = nullptr;
  // A text-list option given an empty value ("--product ''"), alone or beside others ("--product=
  // --product a"), makes the list field an empty list (for the command to refuse, whatever else
  // the list named) instead of leaving it absent or dropping the empty value; without it such a
  // value is refused naming the option ("--variable must not be empty").
  bool keep_empty_list = false;
};

namespace detail {

// Reads a request file as UTF-8 text, or the failure "failed to read request file ...".
tl::expected<std::string, std::string> read_request_file(const std::string& path);

// The refusal of the arguments given beside `--request`/`--request-json` (at `at`, its value
// next): each other argument quoted, in order, an option's value left out (`takes_value` says
// which of the command's options take one); a word that is no option is named as it is.
template <class TakesValue>
std::string beside_request_refusal(std::span<const std::string> args, std::size_t at, TakesValue takes_value) {
  std::string names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == at) {
      ++i;  // the request's own value
      continue;
    }
    if (!names.empty()) names += ", ";
    names += "'" + args[i] + "'";
    if (takes_value(std::string_view(args[i])) && i + 1 < args.size() && i + 1 != at) ++i;
  }
  return ops_message<OpsMessage::CliBesideRequest>(args[at], names).text;
}

}  // namespace detail

// The arguments with each "--name=value" found where an option belongs split into "--name" and
// "value", when `name` is an option that takes a value (`takes_value`); every other argument as
// it is. The argument after an option that takes a value is that option's value, kept whole
// whatever it holds ("--bounds -100,-94,33,37.5"; one that reads as an option is refused before,
// value_is_option_refusal), so splitting never changes which arguments are values. The value is
// everything after the first '=' (empty for "--name=").
template <class TakesValue>
std::vector<std::string> split_inline_values(std::span<const std::string> args, TakesValue takes_value) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (takes_value(std::string_view(argument))) {
      out.push_back(argument);
      if (i + 1 < args.size()) out.push_back(args[++i]);
      continue;
    }
    const std::size_t equals = argument.find('=');
    if (argument.starts_with("--") && equals != std::string::npos &&
        takes_value(std::string_view(argument).substr(0, equals))) {
      out.push_back(argument.substr(0, equals));
      out.push_back(argument.substr(equals + 1));
      continue;
    }
    out.push_back(argument);
  }
  return out;
}

// The refusal of an option left without its value because the next argument reads as an option,
// for the first such option, in order; none when every option that takes a value is followed by
// something else:
//   - one of the command's options ("--out-dir --no-cache", "--domain --forecast-hour 6",
//     "--domain --hour=6"): "{option} requires a value, got the option '{next}'";
//   - any other word that begins with '-' and does not begin with a number
//     (value_reads_as_option: "--out-dir --no-cach", "--out-dir --", "--out-dir -o"): "{option}
//     requires a value, got '{next}', which reads as an option; give a value that begins with '-'
//     joined to its option: {option}={next}".
// Negative numbers and lists that begin with one are values ("--lon -97.5", "--bounds
// -100,-94,33,37.5"), judged by their option's reader.
// `given` is the arguments as typed: a value given inline ("--label=--x") is the user's own and
// never refused.
template <class TakesValue, class IsOption>
std::optional<std::string> value_is_option_refusal(std::span<const std::string> given, TakesValue takes_value,
                                                   IsOption is_option) {
  for (std::size_t i = 0; i + 1 < given.size(); ++i) {
    if (!takes_value(std::string_view(given[i]))) continue;
    const std::string_view next = given[i + 1];
    const std::size_t equals = next.find('=');
    const bool option = is_option(next) || (next.starts_with("--") && equals != std::string_view::npos &&
                                            is_option(next.substr(0, equals)));
    if (option) return ops_message<OpsMessage::CliValueIsOption>(given[i], next).text;
    if (value_reads_as_option(next))
      return ops_message<OpsMessage::CliValueLooksLikeOption>(given[i], next, given[i], next).text;
    ++i;  // the value
  }
  return std::nullopt;
}

// The refusal of an argument that is none of the command's options: a flag given as
// "--flag=value" (`is_flag` says which words are flags) is told that it takes no value; anything
// else is an unknown option of the command.
template <class IsFlag>
std::string unknown_option_text(std::string_view command, std::string_view argument, IsFlag is_flag) {
  const std::size_t equals = argument.find('=');
  if (argument.starts_with("--") && equals != std::string_view::npos && is_flag(argument.substr(0, equals))) {
    const std::string_view flag = argument.substr(0, equals);
    return ops_message<OpsMessage::CliFlagTakesNoValue>(flag, argument, flag).text;
  }
  return ops_message<OpsMessage::CliUnknownOption>(command, argument).text;
}

namespace detail {

template <class Record, class T>
bool set_field(Record& record, const OptionField<Record>& field, T value) {
  using Member = std::optional<T> Record::*;
  const Member* member = std::get_if<Member>(&field);
  if (!member || *member == nullptr) return false;
  record.** member = std::move(value);
  return true;
}

}  // namespace detail

// Reads `args` (the command's arguments, after the command word) into a request record that
// starts with every field absent. With `unread` not null, the members that a whole request's
// reader skipped are given in `*unread` (left unchanged when no whole request is read).
template <class Record>
tl::expected<Record, std::string> read_cli_options(const CommandOptions<Record>& command,
                                                   std::span<const std::string> given,
                                                   velmora_core::json::UnreadMembers* unread = nullptr) {
  const auto find_row = [&](std::string_view word) -> const CliOption<Record>* {
    for (const CliOption<Record>& row : command.options)
      if (row.name == word) return &row;
    return nullptr;
  };
  const auto takes_value = [&](std::string_view word) {
    const CliOption<Record>* row = find_row(word);
    return row && row->kind != OptionKind::Flag;
  };
  const auto is_flag = [&](std::string_view word) {
    const CliOption<Record>* row = find_row(word);
    return row && row->kind == OptionKind::Flag;
  };
  const auto is_option = [&](std::string_view word) { return find_row(word) != nullptr; };
  if (auto refusal = value_is_option_refusal(given, takes_value, is_option)) return tl::unexpected(std::move(*refusal));
  const std::vector<std::string> split = split_inline_values(given, takes_value);
  const std::span<const std::string> args(split);
  Record record{};
  std::vector<std::string> accumulated;
  bool list_given = false;
  bool list_value_empty = false;  // a list option's value named nothing
  // A table row whose field does not fit its kind is a fault of the table, reported as a
  // failure rather than ignored.
  const auto empty_value = [](std::string_view option) {
    return tl::unexpected(ops_message<OpsMessage::CliValueEmpty>(option).text);
  };
  const auto bad_row = [&](std::string_view option) {
    return tl::unexpected(ops_message<OpsMessage::CliOptionWithoutField>(option, command.command).text);
  };
  for (std::size_t cursor = 0; cursor < args.size(); ++cursor) {
    const std::string& argument = args[cursor];
    const CliOption<Record>* option = find_row(argument);
    if (!option) return tl::unexpected(unknown_option_text(command.command, argument, is_flag));

    bool stored = true;
    switch (option->kind) {
      case OptionKind::Text: {
        auto value = next_cli_value(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        if (value->empty() && option->empty == EmptyValue::Refused) return empty_value(argument);
        stored = detail::set_field(record, option->field, std::move(*value));
        break;
      }
      case OptionKind::U8: {
        auto value = parse_cli_value<std::uint8_t>(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        stored = detail::set_field(record, option->field, *value);
        break;
      }
      case OptionKind::U16: {
        auto value = parse_cli_value<std::uint16_t>(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        stored = detail::set_field(record, option->field, *value);
        break;
      }
      case OptionKind::U32: {
        auto value = parse_cli_value<std::uint32_t>(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        stored = detail::set_field(record, option->field, *value);
        break;
      }
      case OptionKind::U64: {
        auto value = parse_cli_value<std::uint64_t>(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        stored = detail::set_field(record, option->field, *value);
        break;
      }
      case OptionKind::F64: {
        auto value = parse_cli_value<double>(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        stored = detail::set_field(record, option->field, *value);
        break;
      }
      case OptionKind::FloatList: {
        auto numbers = parse_bounds_value(args, cursor, argument);
        if (!numbers) return tl::unexpected(std::move(numbers.error()));
        stored = detail::set_field(record, option->field, std::move(*numbers));
        break;
      }
      case OptionKind::HourList:
      case OptionKind::U16List: {
        auto value = next_cli_value(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        auto hours = option->kind == OptionKind::HourList ? parse_forecast_hour_list(argument, *value)
                                                          : parse_comma_u16s(argument, *value);
        if (!hours) return tl::unexpected(std::move(hours.error()));
        if (hours->empty() && option->empty == EmptyValue::Refused) return empty_value(argument);
        stored = detail::set_field(record, option->field, std::move(*hours));
        break;
      }
      case OptionKind::TextList: {
        auto value = next_cli_value(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        const std::size_t before = accumulated.size();
        extend_comma_values(accumulated, *value);
        // A command that keeps an empty list refuses it itself.
        if (accumulated.size() == before) {
          if (option->empty == EmptyValue::Refused && !command.keep_empty_list) return empty_value(argument);
          list_value_empty = true;
        }
        list_given = true;
        stored = command.list_field != nullptr;
        break;
      }
      case OptionKind::Flag: stored = detail::set_field(record, option->field, true); break;
      case OptionKind::RequestFile:
      case OptionKind::RequestJson: {
        if (!command.read_request) return bad_row(argument);
        if (args.size() > 2) return tl::unexpected(detail::beside_request_refusal(args, cursor, takes_value));
        auto value = next_cli_value(args, cursor, argument);
        if (!value) return tl::unexpected(std::move(value.error()));
        if (option->kind == OptionKind::RequestJson) {
          auto request = command.read_request(*value, unread);
          if (!request) return tl::unexpected(ops_message<OpsMessage::CliInvalidRequestJson>(request.error()).text);
          return request;
        }
        auto text = detail::read_request_file(*value);
        if (!text) return tl::unexpected(std::move(text.error()));
        auto request = command.read_request(*text, unread);
        if (!request)
          return tl::unexpected(ops_message<OpsMessage::CliInvalidRequestFileJson>(*value, request.error()).text);
        return request;
      }
    }
    if (!stored) return bad_row(argument);
  }
  // An empty value is never dropped beside others: the list is empty, refused as that value alone.
  if (list_value_empty && command.keep_empty_list) accumulated.clear();
  if ((!accumulated.empty() || (list_given && command.keep_empty_list)) && command.list_field)
    record.*(command.list_field) = std::move(accumulated);
  return record;
}

}  // namespace velmora_python::cli
