// Which product tokens name one of a model's files, and the names a refusal offers instead.

#include <algorithm>

#include "url_branches.hpp"
#include "velmora_core/text.hpp"
#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using detail::segments;

// True when a whole segment from detail::segments equals one of the words; a word inside a longer
// segment does not count.
bool any_segment_in(std::string_view token, std::initializer_list<std::string_view> words) {
  const std::vector<std::string_view> parts = segments(token);
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return detail::one_of(part, words); });
}

// A segment such as "n1" or "p12": an sref member.
bool is_sref_member(std::string_view part) {
  // At least one digit must follow the prefix, so "n1" and "p12" match while "p", "px" and "n1a"
  // do not.
  return part.size() >= 2 && (part.front() == 'n' || part.front() == 'p') &&
         std::all_of(part.begin() + 1, part.end(), detail::is_ascii_digit);
}

// The segment-read branches fill in whatever a token leaves out, so any text gives some file:
// a token names a file of theirs when it holds at least one of the words they read.
bool segment_branch_takes(ModelId model, std::string_view token) {
  switch (model) {
    case ModelId::Gefs: {
      // These words are tested against the whole token with detail::contains rather than per
      // segment. If none is found, any segment that is_gefs_member accepts is enough.
      for (std::string_view word : {"pgrb2a", "pgrb2b", "pgrb2s", "secondary", "0p25", "0_25"})
        if (detail::contains(token, word)) return true;
      const std::vector<std::string_view> parts = segments(token);
      return std::any_of(parts.begin(), parts.end(), detail::is_gefs_member);
    }
    case ModelId::Aigefs:
    case ModelId::Hgefs:
      // "pres" is tested against the whole token; the level and statistic words are tested per
      // segment.
      return detail::contains(token, "pres") || any_segment_in(token, {"sfc", "avg", "spr", "p10", "p50", "p90"});
    case ModelId::Hiresw:
      // Only the variant text from hiresw_variant_text is compared, and it must equal one of these
      // spellings exactly.
      return detail::one_of(detail::hiresw_variant_text(token),
                            {"arw", "arw_2p5km", "arw_2_5km", "fv3", "fv3_2p5km", "fv3_2_5km", "mem2arw", "arwmem2",
                             "arw_mem2", "arwmem2_2p5km", "arw_mem2_2p5km", "arw_5km"});
    case ModelId::Href:
      return any_segment_in(token, {"ensprod", "eas", "avrg", "ffri", "lpmm", "mean", "pmmn", "prob", "sprd"});
    case ModelId::Sref: {
      if (any_segment_in(token, {"ensprod", "arw", "nmb", "ctl", "mean", "spread", "prob", "max", "min", "p10", "p25",
                                 "p50", "p75", "p90", "1hrly", "3hrly"}))
        return true;
      const std::vector<std::string_view> parts = segments(token);
      // Beyond the word list, any segment starting with "pgrb" or shaped like a member name such
      // as "n1" qualifies.
      return std::any_of(parts.begin(), parts.end(),
                         [](std::string_view part) { return part.starts_with("pgrb") || is_sref_member(part); });
    }
    case ModelId::Nbm:
      return any_segment_in(token,
                            {"core", "qmd", "global", "ak", "co", "hi", "pr", "gu", "oc", "guam", "conus", "hawaii"});
    // Models without a case here pass this check.
    default: return true;
  }
}

}  // namespace

std::string_view product_names_text(ModelId model) noexcept {
  switch (model) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: return "sfc, prs, nat, subh";
    case ModelId::Gfs: return "pgrb2.0p25, pgrb2.0p50, pgrb2.1p00, pgrb2b.0p25, sflux";
    case ModelId::Gdas: return "pgrb2.0p25, pgrb2.1p00";
    case ModelId::Gefs: return "pgrb2ap5/gec00, pgrb2bp5/gec00, pgrb2sp25/geavg (members gec00, gep01 ...)";
    case ModelId::Aigfs: return "sfc, pres";
    case ModelId::Aigefs:
    case ModelId::Hgefs: return "sfc/avg, pres/avg (avg, spr, p10, p50, p90)";
    case ModelId::EcmwfOpenData: return "oper, enfo, wave";
    case ModelId::Aifs: return "oper, wave";
    case ModelId::Rap: return "awp130pgrb, awp130bgrb, wrfsfc, wrfnat, wrfprs, awip32";
    case ModelId::Nam: return "awip3d, awip32, awip12, conusnest, alaskanest, hawaiinest, priconest";
    case ModelId::Hiresw: return "arw_2p5km/conus, fv3_2p5km/conus, arw_mem2/conus (conus, ak, hi, pr, guam)";
    case ModelId::Href: return "ensprod/conus/sprd (mean, avrg, pmmn, lpmm, prob, sprd, eas, ffri)";
    case ModelId::Sref: return "ensprod/pgrb212/mean_3hrly, arw/pgrb132/ctl, nmb/pgrb132/ctl";
    case ModelId::Rtma:
    case ModelId::Urma: return "2dvaranl_ndfd, 2dvarges_ndfd, 2dvarerr_ndfd";
    case ModelId::Nbm: return "core/co, qmd/co (co, ak, hi, pr, gu, oc, global)";
    case ModelId::RrfsA: return "prs-conus, prs-na, prs-ak, prs-hi, prs-pr, nat-na, subh-hi, subh-pr";
    case ModelId::RrfsPublic: return "sfc, prs-conus";
    case ModelId::Refs: return "mean-conus (mean, avrg, pmmn, lpmm, prob, sprd, eas, ffri; conus, ak, hi, pr)";
    case ModelId::RrfsFireWx: return "2dfld-firewx, prslev-firewx";
    case ModelId::WrfGdex: return "d612005-hist2d (dNNNNNN-hist2d, -hist3d, -future2d, -future3d, dNNNNNN_d01)";
  }
  // Reached only by a value outside the named models; a refusal then lists no products.
  return "";
}

bool names_model_product(const ModelRunRequest& request) {
  const std::string token = normalize_token(request.product);
  // A product that normalises to nothing names no file for any model.
  if (token.empty()) return false;
  switch (request.model) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: return detail::hrrr_file_word(token).has_value();
    case ModelId::Gefs:
    case ModelId::Aigefs:
    case ModelId::Hgefs:
    case ModelId::Hiresw:
    case ModelId::Href:
    case ModelId::Sref:
    case ModelId::Nbm: return segment_branch_takes(request.model, token);
    case ModelId::Aifs: {
      // Its local archives take any token; the open-data server's table decides.
      auto built = build_grib_url(velmora_core::SourceId::Ecmwf, request);
      // Only the Ecmwf source is tried. Any outcome other than an UnsupportedProduct refusal
      // counts as naming a product, including a refusal for a different reason.
      return built || built.error().kind() != ModelErrorKind::UnsupportedProduct;
    }
    default: break;
  }
  // The table branches refuse a token off their table whatever the source, once the source
  // and the forecast hour pass: a token is theirs unless some source refuses it.
  for (const SourceSpec& entry : model_spec(request.model).sources) {
    auto built = build_grib_url(entry.source, request);
    // Errors of other kinds do not decide the answer, and a model with no sources accepts every
    // non-empty token.
    if (!built && built.error().kind() == ModelErrorKind::UnsupportedProduct) return false;
  }
  return true;
}

std::string unknown_model_product_text(ModelId model, std::string_view product) {
  // Starts with the same wording as the UnsupportedProduct message in model_error.cpp, then
  // appends the list from product_names_text.
  return "unsupported product '" + std::string(product) + "' for model '" + std::string(velmora_core::slug(model)) +
         "'; its products: " + std::string(product_names_text(model));
}

}  // namespace velmora_models
