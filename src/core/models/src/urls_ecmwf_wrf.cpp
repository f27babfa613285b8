// URL branches that follow their own services' rules: ecmwf-open-data and aifs on the
// ECMWF open-data server (step cadence per cycle, stream names), the two local
// forecast-archive locators of aifs, and wrf on the UCAR GDEX file server (files named
// by valid time).

#include "url_branches.hpp"

namespace velmora_models {
namespace detail {
namespace {

using R = EndpointRole;

// For example, date "20240101", hh "12", model_dir "ifs" and stream "oper" give
// "/forecasts/20240101/12z/ifs/0p25/oper/20240101120000-" followed by ctx.f() and
// "h-oper-fc.grib2". The stream appears both as a directory and in the file name.
std::string ecmwf_path(const UrlContext& ctx, std::string_view model_dir, std::string_view stream) {
  const std::string s(stream);
  return "/forecasts/" + ctx.date() + "/" + ctx.hh() + "z/" + std::string(model_dir) + "/0p25/" + s + "/" + ctx.date() +
         ctx.hh() + "0000-" + ctx.f() + "h-" + s + "-fc.grib2";
}

// Returns prefix + "aifs/" + date + "T" + hh + "Z/lead" + fff + ".nc". aifs_url returns this text
// directly, without UrlContext::url, so no endpoint setting is consulted.
std::string archive_locator(std::string_view prefix, const UrlContext& ctx) {
  return std::string(prefix) + "aifs/" + ctx.date() + "T" + ctx.hh() + "Z/lead" + ctx.fff() + ".nc";
}

// "d" followed by `digits` ASCII digits.
bool is_d_code(std::string_view text, std::size_t digits) {
  // For example, is_d_code("d612005", 6) and is_d_code("d02", 2) are true. "d01x" is false for 2
  // digits, because the length check fails.
  return text.size() == digits + 1 && text[0] == 'd' && all_ascii_digits(text.substr(1));
}

// The file form of a WRF token.
struct WrfForm {
  // The d-code of the dataset. It is the first directory level in both path layouts.
  std::string dataset;
  // Selects the archive path layout in wrf_url. When false, the wrfout layout and the domain field
  // are used.
  bool archive = false;
  std::string domain;            // wrfout form
  std::string_view kind_label;   // archive form
  std::string_view file_prefix;  // archive form
  unsigned cadence_hours = 0;    // archive form; 0 means no cadence
};

struct WrfKind {
  std::string_view token_part, label, prefix;
  unsigned cadence;
};
// Each row gives the token word after '_', the directory label, the file prefix and a cadence. The
// 3d kinds require the valid hour to be a multiple of 3. wrf_form uses row 0 for the bare
// seven-character dataset token, so the row order matters.
constexpr WrfKind kWrfKinds[] = {
    {"hist2d", "hist2D", "wrf2d_d01", 0},
    {"hist3d", "hist3D", "wrf3d_d01", 3},
    {"future2d", "future2D", "wrf2d_d01", 0},
    {"future3d", "future3D", "wrf3d_d01", 3},
};

WrfForm archive_form(std::string_view dataset, const WrfKind& kind) {
  WrfForm form;
  form.dataset = std::string(dataset);
  form.archive = true;
  form.kind_label = kind.label;
  form.file_prefix = kind.prefix;
  form.cadence_hours = kind.cadence;
  return form;
}

// Leaves archive false and cadence_hours 0, so wrf_url never applies the cadence check to wrfout
// files.
WrfForm wrfout_form(std::string_view dataset, std::string_view domain) {
  WrfForm form;
  form.dataset = std::string(dataset);
  form.domain = std::string(domain);
  return form;
}

// Reads "dNNNNNN_dNN" as a wrfout file of that domain and "dNNNNNN_<kind>" as an archive file of
// that kind. A bare "dNNNNNN" is read as a wrfout file of d01, except for the one token listed at
// 235, which is read as hist2d. The cut is at the first '_' and rest must match exactly, so
// "d612005_hist3d_x" falls through and yields nullopt.
std::optional<WrfForm> wrf_form(std::string_view token) {
  if (auto cut = token.find('_'); cut != std::string_view::npos) {
    const std::string_view head = token.substr(0, cut);
    const std::string_view rest = token.substr(cut + 1);
    // Because normalize_token turns '-' into '_', "d612005-d02" from the caller also arrives in
    // the first form.
    if (is_d_code(head, 6)) {
      if (is_d_code(rest, 2)) return wrfout_form(head, rest);
      for (const WrfKind& kind : kWrfKinds) {
        if (rest == kind.token_part) return archive_form(head, kind);
      }
    }
  }
  if (token.size() == 7) {
    // This exact token is tested before the generic d-code rule, so it gets the archive form
    // rather than the d01 wrfout form.
    if (token == "d612005") return archive_form(token, kWrfKinds[0]);
    if (is_d_code(token, 6)) return wrfout_form(token, "d01");
  }
  return std::nullopt;
}

// Length of a month; 30 for any number outside 1-12 other than 2.
unsigned month_length(unsigned year, unsigned month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 2: {
      // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
      const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
      return leap ? 29 : 28;
    }
    default: return 30;
  }
}

// One day after an 8-digit date text; nullopt when the text is not 8 ASCII digits.
std::optional<std::string> next_day(std::string_view date) {
  // For example, "20240228" gives day 28 < 29 (2024 is a leap year), so the result is "20240229".
  // "20241231" gives day 31, which is not below 31, so the result rolls to "20250101".
  if (date.size() != 8 || !all_ascii_digits(date)) return std::nullopt;
  auto number = [&](std::size_t pos, std::size_t len) {
    unsigned value = 0;
    for (char c : date.substr(pos, len)) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
  };
  unsigned year = number(0, 4), month = number(4, 2), day = number(6, 2);
  if (day < month_length(year, month)) {
    ++day;
  } else {
    day = 1;
    if (month >= 12) {
      month = 1;
      ++year;
    } else {
      ++month;
    }
  }
  return padded(year, 4) + padded(month, 2) + padded(day, 2);
}

}  // namespace

UrlResult ecmwf_open_data_url(const UrlContext& ctx) {
  // Every source other than ECMWF gets the marker, so resolve_urls drops it without an error.
  if (ctx.source != SourceId::Ecmwf) return ctx.marker();
  if (!publishes_hour(ctx, ModelId::EcmwfOpenData)) {
    const std::uint8_t ch = ctx.cycle_hour();
    std::string reason;
    // The cycle hour only chooses the explanation. Whether the step is accepted is decided by the
    // hour list that publishes_hour reads.
    if (ch == 0 || ch == 12) {
      reason = "00/12z open-data runs expose 3-hourly steps to 144h, then 6-hourly steps to 360h";
    } else if (ch == 6 || ch == 18) {
      reason = "06/18z open-data runs expose 3-hourly steps to 144h only";
    } else {
      reason = "ECMWF open-data runs are currently expected at 00/06/12/18 UTC";
    }
    return tl::make_unexpected(ctx.unsupported_forecast_hour(std::move(reason)));
  }
  std::string_view stream;
  // Tokens are already normalized, so "ENS" or "Ensemble" from the caller match here. Any token
  // outside the three alias groups is refused.
  if (one_of(ctx.token, {"ifs", "oper", "hres", "euro", "ecmwf"})) {
    stream = "oper";
  } else if (one_of(ctx.token, {"ens", "enfo", "ensemble"})) {
    stream = "enfo";
  } else if (one_of(ctx.token, {"wam", "wave"})) {
    stream = "wave";
  } else {
    return tl::make_unexpected(ctx.unsupported_product());
  }
  return UrlContext::url(R::EcmwfOpenData, ecmwf_path(ctx, "ifs", stream));
}

UrlResult aifs_url(const UrlContext& ctx) {
  switch (ctx.source) {
    case SourceId::Ecmwf: {
      // aifs on the ECMWF open-data server follows the ECMWF step cadence.
      if (!publishes_hour(ctx, ModelId::EcmwfOpenData)) {
        // The step check uses the hour list of ecmwf-open-data, not one of aifs, so both models
        // accept the same steps on this server.
        return tl::make_unexpected(ctx.unsupported_forecast_hour(
            "AIFS-Single open data follows the ECMWF open-data step cadence; use aifs-inference "
            "for experimental multi-year AIFS NetCDF runs"));
      }
      std::string_view stream;
      // Normalization turns "aifs-single" or "aifs.single" into "aifs_single", which this list
      // covers.
      if (one_of(ctx.token, {"oper", "hres", "aifs", "aifsv2", "aifs_v2", "aifs_single", "aifs_single_v2"})) {
        stream = "oper";
      } else if (one_of(ctx.token, {"wam", "wave"})) {
        stream = "wave";
      } else {
        return tl::make_unexpected(ctx.unsupported_product());
      }
      return UrlContext::url(R::EcmwfOpenData, ecmwf_path(ctx, "aifs-single", stream));
    }
    // The two archive sources check neither the token nor the forecast hour, and always return a
    // locator.
    case SourceId::AifsInference: return archive_locator(kAifsInferenceLocatorPrefix, ctx);
    case SourceId::Earth2Archive: return archive_locator(kEarth2ArchiveLocatorPrefix, ctx);
    default: return ctx.marker();
  }
}

// File names follow the valid time, not the cycle. For example, cycle date "20231231", cycle hour
// 18 and forecast hour 9 give a sum of 27, so the valid hour is 03 on "20240101". The stamp
// becomes "2024-01-01_03:00:00.nc".
UrlResult wrf_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Gdex) return ctx.marker();
  // The source test comes before the token, so an unparsable token yields an error only from the
  // GDEX source.
  const std::optional<WrfForm> form = wrf_form(ctx.token);
  if (!form) {
    // The token error of this branch carries the product as the caller wrote it.
    return tl::make_unexpected(ModelError::unsupported_product(ctx.model(), ctx.request.product));
  }
  const std::optional<WrfValidTime> valid = wrf_valid_time(ctx.date(), ctx.cycle_hour(), ctx.forecast_hour());
  // A valid date past year 9999 no longer has the 8 digits the file name is cut from.
  if (!valid || valid->date_yyyymmdd.size() != 8) {
    return tl::make_unexpected(
        ctx.unsupported_forecast_hour("wrfout archive timestamp rollover exceeded the supported date arithmetic path"));
  }
  // Only the archive kinds with a cadence are tested. For hist3d, a valid hour of 03 passes (3 % 3
  // == 0) and 04 is refused.
  if (form->cadence_hours != 0 && valid->hour_utc % form->cadence_hours != 0) {
    return tl::make_unexpected(
        ctx.unsupported_forecast_hour("WRF GDEX product '" + std::string(form->kind_label) + "' is published every " +
                                      std::to_string(form->cadence_hours) + " hours; requested valid time " +
                                      padded(valid->hour_utc, 2) + "Z is off cadence"));
  }
  const std::string& d = valid->date_yyyymmdd;
  const std::string yyyy = d.substr(0, 4), mm = d.substr(4, 2), dd = d.substr(6, 2);
  const std::string stamp = yyyy + "-" + mm + "-" + dd + "_" + padded(valid->hour_utc, 2) + ":00:00.nc";
  // Archive layout, for example
  // "/thredds/fileServer/files/g/d612005/hist3D/202401/wrf3d_d01_2024-01-01_03:00:00.nc" for the
  // hist3d kind.
  if (form->archive) {
    return UrlContext::url(R::GdexFileServer, "/thredds/fileServer/files/g/" + form->dataset + "/" +
                                                  std::string(form->kind_label) + "/" + yyyy + mm + "/" +
                                                  std::string(form->file_prefix) + "_" + stamp);
  }
  // wrfout layout, for example
  // "/thredds/fileServer/files/d612005/202401/wrfout_d02_2024-01-01_03:00:00.nc".
  return UrlContext::url(R::GdexFileServer, "/thredds/fileServer/files/" + form->dataset + "/" + yyyy + mm +
                                                "/wrfout_" + form->domain + "_" + stamp);
}

}  // namespace detail

std::optional<WrfValidTime> wrf_valid_time(std::string_view cycle_date, std::uint8_t cycle_hour,
                                           std::uint16_t forecast_hour) {
  // The sum is taken in unsigned, so even 255 + 65535 cannot overflow. A cycle hour of 24 or more
  // also rolls over correctly, because only the sum is split.
  const unsigned sum = static_cast<unsigned>(cycle_hour) + forecast_hour;
  WrfValidTime valid;
  valid.hour_utc = static_cast<std::uint8_t>(sum % 24);
  valid.date_yyyymmdd = std::string(cycle_date);
  // Advances one calendar day per full 24 hours of the sum. For example, cycle hour 0 with
  // forecast hour 48 advances two days. The first date text that next_day rejects makes the whole
  // result nullopt.
  for (unsigned day = 0; day < sum / 24; ++day) {
    std::optional<std::string> next = detail::next_day(valid.date_yyyymmdd);
    if (!next) return std::nullopt;
    valid.date_yyyymmdd = std::move(*next);
  }
  return valid;
}

}  // namespace velmora_models
