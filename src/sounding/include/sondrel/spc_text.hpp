#pragma once
// Reading a sounding in SPC's text form:
//
//   %TITLE%
//    OAX   140616/1900
//   (column header lines)
//   %RAW%
//    1000.00,    34.00,  -9999.00,  -9999.00,  -9999.00,  -9999.00
//    ...  (pressure hPa, height m, temperature degC, dewpoint degC, direction deg, speed kt)
//   %END%
//
// The first line after %TITLE% gives the station (first word) and the valid time (second
// word); further words (a latitude,longitude pair) are read when present. -9999 marks a
// missing value.
#include <string_view>

#include <tl/expected.hpp>

#include "sondrel/error.hpp"
#include "sondrel/profile.hpp"

namespace sondrel::profile {

// The profile of an SPC text sounding; a `Parse` error names the line that could not be read.
tl::expected<Profile, ProfileError> read_spc_text(std::string_view text);

}  // namespace sondrel::profile
