// Forecast hours each model publishes for a cycle.

#include <algorithm>
#include <string>

#include "velmora_core/text.hpp"
#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

// Appends first, first+step, ... up to and including last.
void append_range(std::vector<std::uint16_t>& hours, unsigned first, unsigned last, unsigned step) {
  // Both ends are inclusive, and first > last appends nothing; step must be non-zero or the loop
  // never ends.
  for (unsigned h = first; h <= last; h += step) hours.push_back(static_cast<std::uint16_t>(h));
}

}  // namespace

// 43848 is the last hour of the AIFS 6-hourly list below; both limits fit std::uint16_t.
std::uint16_t max_request_forecast_hour(ModelId model) noexcept { return model == ModelId::Aifs ? 43848 : 999; }

std::vector<std::uint16_t> supported_forecast_hours(ModelId model, std::uint8_t cycle_hour) {
  // Each case appends non-overlapping ranges in ascending order, so the list is sorted, as the
  // binary_search in unpublished_forecast_hour requires. A cycle that a case rejects gives an
  // empty list.
  std::vector<std::uint16_t> hours;
  const bool synoptic = cycle_hour % 6 == 0;  // 0, 6, 12, 18
  switch (model) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: append_range(hours, 0, synoptic ? 48 : 18, 1); break;
    case ModelId::Gfs:
      // GFS gives hours 0 to 120 hourly (121 hours) and then 123 to 384 every 3 (88 hours), 209 in
      // all.
      append_range(hours, 0, 120, 1);
      append_range(hours, 123, 384, 3);
      break;
    case ModelId::Gdas: append_range(hours, 0, 9, 1); break;
    case ModelId::Gefs:
      append_range(hours, 0, 240, 3);
      append_range(hours, 246, 384, 6);
      break;
    case ModelId::Aigfs:
    case ModelId::Aigefs: append_range(hours, 0, 384, 6); break;
    case ModelId::Hgefs: append_range(hours, 0, 240, 6); break;
    case ModelId::EcmwfOpenData:
      // Any other cycle publishes nothing, so the text becomes "none".
      if (cycle_hour == 0 || cycle_hour == 12) {
        append_range(hours, 0, 144, 3);
        append_range(hours, 150, 360, 6);
      } else if (cycle_hour == 6 || cycle_hour == 18) {
        append_range(hours, 0, 144, 3);
      }
      break;
    case ModelId::Aifs:
      if (synoptic && cycle_hour < 24) append_range(hours, 0, 43848, 6);
      break;
    // Cycles 03, 09, 15 and 21 run to hour 51; all other cycles stop at hour 21.
    case ModelId::Rap: append_range(hours, 0, (cycle_hour < 24 && cycle_hour % 6 == 3) ? 51 : 21, 1); break;
    case ModelId::Nam:
      append_range(hours, 0, 36, 1);
      append_range(hours, 39, 84, 3);
      break;
    case ModelId::Hiresw: append_range(hours, 0, 48, 1); break;
    case ModelId::Href: append_range(hours, 1, 48, 1); break;
    case ModelId::Sref: append_range(hours, 0, 87, 3); break;
    case ModelId::Rtma:
    case ModelId::Urma: hours.push_back(0); break;
    case ModelId::Nbm: append_range(hours, 1, 264, 1); break;
    case ModelId::RrfsA:
    case ModelId::RrfsPublic: append_range(hours, 0, 60, 1); break;
    case ModelId::Refs: append_range(hours, 1, 60, 1); break;
    case ModelId::RrfsFireWx: append_range(hours, 0, 36, 1); break;
    case ModelId::WrfGdex: append_range(hours, 0, 23, 1); break;
  }
  return hours;
}

std::string published_forecast_hours_text(ModelId model, std::uint8_t cycle_hour) {
  const std::vector<std::uint16_t> hours = supported_forecast_hours(model, cycle_hour);
  if (hours.empty()) return "none";
  std::string out;
  // Greedy runs: a run takes the step to its second hour and grows while the step holds.
  for (std::size_t i = 0; i < hours.size();) {
    std::size_t end = i + 1;
    if (end < hours.size()) {
      // For GFS, the first run has step 1 and stops at 120 because 123 - 120 is 3, giving "0-120";
      // the next run gives "123-384 every 3". A run always takes at least two hours, so
      // [0,1,2,5,8] prints as "0-2, 5-8 every 3".
      const unsigned step = hours[end] - hours[i];
      while (end + 1 < hours.size() && static_cast<unsigned>(hours[end + 1] - hours[end]) == step) ++end;
      if (!out.empty()) out += ", ";
      out += std::to_string(hours[i]) + "-" + std::to_string(hours[end]);
      if (step != 1) out += " every " + std::to_string(step);
      i = end + 1;
    } else {
      if (!out.empty()) out += ", ";
      out += std::to_string(hours[i]);
      // Only a final hour can stand alone; RTMA's single hour prints as "0".
      i = end;
    }
  }
  return out;
}

std::optional<std::string> unpublished_forecast_hour(ModelId model, std::uint8_t cycle_hour,
                                                     std::uint16_t forecast_hour) {
  const std::vector<std::uint16_t> hours = supported_forecast_hours(model, cycle_hour);
  if (std::binary_search(hours.begin(), hours.end(), forecast_hour)) return std::nullopt;
  // The cycle is zero-padded to two digits (6 becomes "06z"), and the parentheses repeat the full
  // published list.
  return "forecast hour " + std::to_string(forecast_hour) + " is not published for " +
         std::string(velmora_core::slug(model)) + " " + velmora_core::text::zero_pad(cycle_hour, 2) + "z runs (" +
         published_forecast_hours_text(model, cycle_hour) + ")";
}

}  // namespace velmora_models
