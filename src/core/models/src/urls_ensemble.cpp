// URL branches of the ensemble and multi-domain models: gefs, aigefs, hgefs, hiresw,
// href, sref, nbm and refs. Their tokens name several things at once (file family,
// member or statistic, domain, grid) and are read segment by segment, with defaults
// for whatever the token leaves out.

#include "url_branches.hpp"

namespace velmora_models::detail {
namespace {

using R = EndpointRole;

// The first segment beginning with "pgrb" (4 or more characters), or `fallback`.
std::string_view first_pgrb_segment(const std::vector<std::string_view>& parts, std::string_view fallback) {
  // Checks segments in token order. For example, "ensprod_pgrb221_mean" gives "pgrb221". A bare
  // "pgrb" segment also qualifies.
  for (std::string_view part : parts) {
    if (part.starts_with("pgrb")) return part;
  }
  return fallback;
}

std::string_view or_default(std::string_view value, std::string_view fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

// Accepts only five-character names: the three fixed ones, or "gep" followed by two digits.
// "gep05" passes, while "gep5" and "gepab" do not.
bool is_gefs_member(std::string_view part) {
  if (part.size() != 5) return false;
  if (part == "gec00" || part == "geavg" || part == "gespr") return true;
  return part.substr(0, 3) == "gep" && is_ascii_digit(part[3]) && is_ascii_digit(part[4]);
}

std::string hiresw_variant_text(std::string_view token) {
  // When there is no '/', find returns npos and substr keeps the whole token.
  const std::string_view head = token.substr(0, token.find('/'));
  std::string variant_text;
  for (std::size_t i = 0; i < head.size();) {
    // Each "__" collapses to one '_' and single underscores are kept. For example,
    // "arw__2p5km/conus" gives "arw_2p5km".
    if (head.substr(i, 2) == "__") {
      variant_text += '_';
      i += 2;
    } else {
      variant_text += head[i++];
    }
  }
  return variant_text;
}

// The hour check comes before the source check, so a GEFS hour outside the list is reported as an
// error even for sources that would otherwise return the marker.
UrlResult gefs_url(const UrlContext& ctx) {
  if (!publishes_hour(ctx, ModelId::Gefs)) {
    return tl::make_unexpected(
        ctx.unsupported_forecast_hour("GEFS pgrb2ap5 fields are expected every 3 hours through f384"));
  }
  std::string_view directory = "pgrb2ap5";
  std::string_view file_word = "pgrb2a.0p50";
  std::string_view member = "gec00";
  const std::string& token = ctx.token;
  // These are substring tests, not segment matches. The b-file words are tested first, so a token
  // holding both b and s words gets the b directory. Choosing the 0.25-degree s files also changes
  // the default member to geavg.
  if (contains(token, "pgrb2bp5") || contains(token, "pgrb2b") || contains(token, "secondary")) {
    directory = "pgrb2bp5";
    file_word = "pgrb2b.0p50";
  } else if (contains(token, "pgrb2sp25") || contains(token, "pgrb2s") || contains(token, "0p25") ||
             contains(token, "0_25")) {
    directory = "pgrb2sp25";
    file_word = "pgrb2s.0p25";
    member = "geavg";
  }
  // The first member-shaped segment overrides the default. For example, "pgrb2sp25_gep03" gives
  // directory pgrb2sp25 and member gep03.
  for (std::string_view part : segments(token)) {
    if (is_gefs_member(part)) {
      member = part;
      break;
    }
  }
  const std::string key = "gefs." + ctx.date() + "/" + ctx.hh() + "/atmos/" + std::string(directory) + "/" +
                          std::string(member) + ".t" + ctx.hh() + "z." + std::string(file_word) + ".f" + ctx.fff();
  // Both sources use the same key and differ only in root, a bucket endpoint or the NOMADS prod
  // tree.
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::GefsBucket, "/" + key);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/gens/prod/" + key);
    default: return ctx.marker();
  }
}

UrlResult aigefs_hgefs_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  // A substring test, so "pressure" or "pres_p90" select the pres files. Any token without "pres"
  // falls back to sfc rather than being refused.
  const std::string_view type = contains(ctx.token, "pres") ? "pres" : "sfc";
  const std::string_view statistic =
      or_default(first_segment_in(segments(ctx.token), {"avg", "spr", "p10", "p50", "p90"}), "avg");
  const std::string name = ctx.model() == ModelId::Hgefs ? "hgefs" : "aigefs";
  return UrlContext::url(R::Nomads, "/pub/data/nccf/com/" + name + "/prod/" + name + "." + ctx.date() + "/" + ctx.hh() +
                                        "/ensstat/products/atmos/grib2/" + name + ".t" + ctx.hh() + "z." +
                                        std::string(type) + "." + std::string(statistic) + ".f" + ctx.fff() + ".grib2");
}

// The variant is taken from the whole part before '/', so a domain must follow a '/'. For example,
// "arw/ak" gives variant arw_2p5km and domain ak. Variant text outside the three alias groups is
// passed on unchanged, percent-encoded by path_safe.
UrlResult hiresw_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  const std::string& token = ctx.token;
  const std::string variant_text = hiresw_variant_text(token);
  std::string variant = variant_text;
  bool member2 = false;
  // Normalization turns "2.5km" into "2_5km", so both spellings are listed.
  if (one_of(variant_text, {"arw", "arw_2p5km", "arw_2_5km"})) {
    variant = "arw_2p5km";
  } else if (one_of(variant_text, {"fv3", "fv3_2p5km", "fv3_2_5km"})) {
    variant = "fv3_2p5km";
  } else if (one_of(variant_text, {"mem2arw", "arwmem2", "arw_mem2", "arwmem2_2p5km", "arw_mem2_2p5km"})) {
    variant = "arw_5km";
    member2 = true;
  }
  std::string domain(
      or_default(first_segment_in(segments(token), {"ak", "hi", "pr", "guam", "conus", "akmem2", "alaska", "himem2",
                                                    "hawaii", "prmem2", "conusmem2"}),
                 "conus"));
  // For a second-member variant, the four short domain names gain "mem2". For example,
  // "mem2arw/hi" gives "himem2" and the variant arw_5km.
  if (member2 && one_of(domain, {"ak", "hi", "pr", "conus"})) {
    domain += "mem2";
  } else if (domain == "alaska") {
    domain = "ak";
  } else if (domain == "hawaii") {
    domain = "hi";
  }
  return UrlContext::url(R::Nomads, "/pub/data/nccf/com/hiresw/prod/hiresw." + ctx.date() + "/hiresw.t" + ctx.hh() +
                                        "z." + path_safe(variant) + ".f" + ctx.ff() + "." + domain + ".grib2");
}

// The hour check follows the source check, so other sources get the marker whatever the hour.
UrlResult href_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  if (!publishes_hour(ctx, ModelId::Href)) {
    return tl::make_unexpected(
        ctx.unsupported_forecast_hour("HREF CONUS ensprod files are expected for f01 through f48"));
  }
  const std::string_view statistic = or_default(
      first_segment_in(segments(ctx.token), {"eas", "avrg", "ffri", "lpmm", "mean", "pmmn", "prob", "sprd"}), "sprd");
  return UrlContext::url(R::Nomads, "/pub/data/nccf/com/href/prod/href." + ctx.date() + "/ensprod/href.t" + ctx.hh() +
                                        "z.conus." + std::string(statistic) + ".f" + ctx.ff() + ".grib2");
}

UrlResult sref_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  const std::string& token = ctx.token;
  const std::vector<std::string_view> parts = segments(token);
  const std::string base = "/pub/data/nccf/com/sref/prod/sref." + ctx.date() + "/" + ctx.hh();
  // The ensprod file name has no forecast hour. One file is chosen per cycle, grid, statistic and
  // period.
  const bool ensemble_product =
      (token.size() >= 7 && token.starts_with("ensprod")) || contains(token, "mean") || contains(token, "spread");
  if (ensemble_product) {
    const std::string_view grid = first_pgrb_segment(parts, "pgrb212");
    const std::string_view statistic = or_default(
        first_segment_in(parts, {"max", "min", "p10", "p25", "p50", "p75", "p90", "mean", "prob", "spread"}), "mean");
    // Only the substring "1hrly" changes the period. Everything else gets 3hrly.
    const std::string_view period = contains(token, "1hrly") ? "1hrly" : "3hrly";
    return UrlContext::url(R::Nomads, base + "/ensprod/sref.t" + ctx.hh() + "z." + path_safe(grid) + "." +
                                          std::string(statistic) + "_" + std::string(period) + ".grib2");
  }
  // Member files: the core defaults to arw, and the grid defaults to pgrb132 when no segment
  // starts with "pgrb".
  const std::string_view core = or_default(first_segment_in(parts, {"arw", "nmb"}), "arw");
  std::string_view member = "ctl";
  // Segments are taken in token order. The first one that is "ctl" or starts with 'n' or 'p'
  // becomes the member, and "ctl" is kept when none qualifies.
  for (std::string_view part : parts) {
    if (!part.empty() && (part == "ctl" || part.front() == 'n' || part.front() == 'p')) {
      member = part;
      break;
    }
  }
  const std::string_view grid = first_pgrb_segment(parts, "pgrb132");
  return UrlContext::url(R::Nomads, base + "/pgrb/sref_" + std::string(core) + ".t" + ctx.hh() + "z." +
                                        path_safe(grid) + "." + path_safe(member) + ".f" + ctx.ff() + ".grib2");
}

// Product and domain are searched in the same segments, and their word lists overlap. A lone "ak"
// therefore sets both, giving ".../ak/blend.t<hh>z.ak.f<fff>.ak.grib2", while "qmd_hawaii" gives
// product qmd and domain hi.
UrlResult nbm_url(const UrlContext& ctx) {
  const std::vector<std::string_view> parts = segments(ctx.token);
  const std::string_view product =
      or_default(first_segment_in(parts, {"core", "qmd", "global", "ak", "co", "hi", "pr", "gu", "oc"}), "core");
  std::string_view domain = or_default(
      first_segment_in(parts, {"ak", "co", "hi", "pr", "gu", "oc", "global", "guam", "conus", "hawaii"}), "co");
  // Long names map onto the short domain codes used in file names. "alaska" is not in the domain
  // list, so it never reaches this mapping.
  if (domain == "guam") domain = "gu";
  if (domain == "conus") domain = "co";
  if (domain == "hawaii") domain = "hi";
  const std::string key = "blend." + ctx.date() + "/" + ctx.hh() + "/" + std::string(product) + "/blend.t" + ctx.hh() +
                          "z." + std::string(product) + ".f" + ctx.fff() + "." + std::string(domain) + ".grib2";
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::NbmBucket, "/" + key);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/blend/prod/" + key);
    default: return ctx.marker();
  }
}

// Only AWS serves this model. The statistic is required, while the domain defaults to conus.
UrlResult refs_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Aws) return ctx.marker();
  // "Puerto Rico" or "puerto-rico" from the caller normalize to "puerto_rico". That is two
  // segments, so only this substring test catches it, and a later domain segment still overrides
  // it.
  std::string_view domain = contains(ctx.token, "puerto_rico") ? "pr" : "";
  std::string_view statistic;
  // Every segment is examined; the last match wins, separately for each value.
  for (std::string_view part : segments(ctx.token)) {
    if (one_of(part, {"ak", "alaska"})) {
      domain = "ak";
    } else if (one_of(part, {"hi", "hawaii"})) {
      domain = "hi";
    } else if (part == "pr") {
      domain = "pr";
    } else if (part == "conus") {
      domain = "conus";
    } else if (one_of(part, {"avg", "avrg", "average"})) {
      statistic = "avrg";
    } else if (part == "eas") {
      statistic = "eas";
    } else if (one_of(part, {"pmm", "pmmn", "probabilitymatchedmean"})) {
      statistic = "pmmn";
    } else if (one_of(part, {"sprd", "spread"})) {
      statistic = "sprd";
    } else if (one_of(part, {"prob", "probability"})) {
      statistic = "prob";
    } else if (part == "mean") {
      statistic = "mean";
    } else if (part == "lpmm") {
      statistic = "lpmm";
    } else if (part == "ffri") {
      statistic = "ffri";
    }
  }
  // Unlike href, there is no default statistic, so a token naming only a domain is refused.
  if (statistic.empty()) return tl::make_unexpected(ctx.unsupported_product());
  if (domain.empty()) domain = "conus";
  // ffri files exist here only for conus. For example, "ffri_ak" is refused, while "ffri" alone
  // passes through the conus default.
  if (statistic == "ffri" && domain != "conus") {
    return tl::make_unexpected(ctx.unsupported_product());
  }
  return UrlContext::url(R::RrfsBucket, "/rrfs_public/refs." + ctx.date() + "/" + ctx.hh() + "/enspost/refs.t" +
                                            ctx.hh() + "z." + std::string(statistic) + ".f" + ctx.ff() + "." +
                                            std::string(domain) + ".grib2");
}

}  // namespace velmora_models::detail
