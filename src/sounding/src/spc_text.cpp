/*
 * Parses SPC-style text soundings into a Profile. read_spc_text walks the input line by line with
 * next_line. From the line after %TITLE% it reads a station id, a valid time and a lat,lon pair.
 * After %RAW% it reads each non-empty line as exactly six comma-separated numbers, appending them
 * to six columns, and it stops at %END%. The columns go to Profile::create in input order together
 * with the station info, and a missing section or a malformed row ends with a ProfileError that
 * names the input line.
 */
#include "sondrel/spc_text.hpp"

#include <string>
#include <vector>

#include "velmora_core/text.hpp"

namespace sondrel::profile {
namespace {

namespace text = velmora_core::text;

// The next line of `rest` (without its line break), or nullopt at the end.
std::optional<std::string_view> next_line(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  // The last line needs no trailing newline. After it rest is empty and the loop stops, so a final
  // newline adds no empty line.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  // Drops the carriage return of CRLF input.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Splits on runs of spaces and tabs only, and empty pieces are never pushed.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

tl::expected<Profile, ProfileError> read_spc_text(std::string_view input) {
  std::string_view rest = input;
  StationInfo station;
  bool in_raw = false, ended = false, titled = false;
  std::vector<double> cols[6];
  std::size_t line_no = 0;
  while (const auto line_opt = next_line(rest)) {
    ++line_no;
    const std::string_view line = text::trim(*line_opt);
    if (line == "%TITLE%") {
      titled = true;
      // The line after %TITLE% is consumed and counted here, so error line numbers still match the
      // input.
      if (const auto title = next_line(rest)) {
        ++line_no;
        const auto w = words(*title);
        if (!w.empty()) station.station_id = std::string(w[0]);
        if (w.size() > 1) station.valid_time = std::string(w[1]);
        if (w.size() > 2) {
          const std::size_t comma = w[2].find(',');
          // Coordinates are taken only from a comma-joined third word whose two halves are both
          // numeric; otherwise the station keeps its defaults.
          if (comma != std::string_view::npos) {
            const auto lat = text::parse_f64(w[2].substr(0, comma));
            const auto lon = text::parse_f64(w[2].substr(comma + 1));
            if (lat && lon) {
              station.latitude = *lat;
              station.longitude = *lon;
            }
          }
        }
      }
      continue;
    }
    if (line == "%RAW%") {
      in_raw = true;
      continue;
    }
    if (line == "%END%") {
      // An %END% seen before %RAW% leaves ended false. Reading stops at %END% either way.
      ended = in_raw;
      break;
    }
    // Lines before %RAW%, other than %TITLE%, are ignored.
    if (!in_raw || line.empty()) continue;
    std::size_t col = 0, pos = 0;
    while (true) {
      const std::size_t comma = line.find(',', pos);
      const std::string_view field =
          text::trim(line.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
      const auto value = text::parse_f64(field);
      // A blank field, such as one left by a trailing comma, fails to parse, and a seventh field
      // fails the col check.
      if (!value || col >= 6) {
        return tl::unexpected(
            ProfileError::parse("line " + std::to_string(line_no) + ": expected six comma-separated numbers"));
      }
      cols[col++].push_back(*value);
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
    // Catches rows with fewer than six fields.
    if (col != 6) {
      return tl::unexpected(
          ProfileError::parse("line " + std::to_string(line_no) + ": expected six comma-separated numbers"));
    }
  }
  if (!titled) return tl::unexpected(ProfileError::parse("missing %TITLE% section"));
  if (!in_raw) return tl::unexpected(ProfileError::parse("missing %RAW% section"));
  if (!ended) return tl::unexpected(ProfileError::parse("missing %END% after the %RAW% rows"));
  return Profile::create(cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], {}, std::move(station));
}

}  // namespace sondrel::profile
