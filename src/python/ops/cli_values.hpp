#pragma once
// The value readers of the command line: an option's value taken from the argument list,
// read as a number of a fixed width, or split from a comma-separated list. Every failure is
// a message naming the option as the user typed it; nothing here prints.
//
// Numbers follow core's strict readers (text::parse_u8 .. parse_u64, parse_f64); a whole number
// written with a zero fraction ("6.0", "18.00") is read as that whole number, and a negative zero
// ("-0", "-0.0") as 0, by the rule that a request's whole-number members follow
// (text::whole_number_text). A value they
// refuse is named with the form the option takes, "{option} takes {form}, got '{value}'": the
// option's own form where it has one (a cycle: "an hour 0-23"; hours: "a whole number of hours
// from 0"; a canvas side), else its type's ("a whole number from 0", naming the largest value
// only for a value above it; "a number"). A number is read trimmed of the Unicode white space
// around it, as the settings read theirs (--forecast-hour " 6" is 6), and echoed as given when
// refused; a text value is taken as it is; the pieces of a comma list are trimmed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace velmora_python::cli {

using ValueResult = tl::expected<std::string, std::string>;

// Steps `cursor` onto the option's value and returns a copy of it, whatever it looks like
// (the option loops refuse a value that reads as an option first, value_reads_as_option);
// past the end: "{option} requires a value".
ValueResult next_cli_value(std::span<const std::string> args, std::size_t& cursor, std::string_view option);

// Whether the word after an option that takes a value reads as an option rather than as its
// value: it begins with '-' and does not begin with a number, or a range of two, before its first
// comma ("-o", "--", "--no-cach" do; "-97.5", "-100,-94,33,37.5", "-6", "-1-2" do not, nor does
// "-100,west,30,40", which the box reader refuses naming "west"). Such a value is given joined to
// its option ("--out-dir=-o"), where any value is taken.
bool value_reads_as_option(std::string_view word);

// The next value read as T (std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t or
// double), trimmed of the white space around it; a bad value: "{option} takes {form}, got
// '{value}'" (the value as given).
template <class T>
tl::expected<T, std::string> parse_cli_value(std::span<const std::string> args, std::size_t& cursor,
                                             std::string_view option);

// Every comma-separated piece (empty ones included), trimmed and read as a float; the first
// bad piece: "--bounds takes numbers west,east,south,north separated by commas, got '{piece}'"
// (the piece before trimming).
tl::expected<std::vector<double>, std::string> parse_comma_f64s(std::string_view text);

// The next value read as the bounds (parse_comma_f64s). A box given as separate words
// ("--bounds -100 -94 33 37.5": a value without a comma followed by numbers) is refused whole,
// naming the form and the value it was likely meant as: "--bounds takes numbers
// west,east,south,north separated by commas, got '-100 -94 33 37.5' (give --bounds
// -100,-94,33,37.5)".
tl::expected<std::vector<double>, std::string> parse_bounds_value(std::span<const std::string> args,
                                                                  std::size_t& cursor, std::string_view option);

// Appends the trimmed, non-empty comma-separated pieces of `text` to `list`. Never fails.
void extend_comma_values(std::vector<std::string>& list, std::string_view text);

// Every comma-separated piece (empty ones included), trimmed and read as u16, in the given
// order with repeats kept; the first bad piece: "{option} takes whole numbers of hours from 0
// separated by commas, got '{piece}'" (the largest hour named for a piece above it).
tl::expected<std::vector<std::uint16_t>, std::string> parse_comma_u16s(std::string_view option, std::string_view text);

// Hours and inclusive ranges such as "0-2,1,6": the pieces trimmed, empty ones skipped, a
// piece holding '-' split at the first '-' into a start and an end; the result ascending
// without repeats. Failures: "{option} takes whole numbers of hours from 0 and ranges such as
// 0-6, separated by commas, got '{piece}'" (a bad number; a bad range whole), "invalid
// {option} range '{piece}': start is after end", each naming the trimmed piece.
tl::expected<std::vector<std::uint16_t>, std::string> parse_forecast_hour_list(std::string_view option,
                                                                               std::string_view text);

}  // namespace velmora_python::cli
