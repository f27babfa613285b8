#pragma once
// Native thermodynamic routes: which requested derived recipes are drawn from a field the model
// publishes, which are computed, which take the heavy entraining-CAPE path and which are refused;
// the constant table of native GRIB2 candidates per model, the WRF diagnostic sources, and the
// extraction of one candidate field from a model file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_products/derived/error.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/derived/request.hpp"

namespace velmora_products::derived {

// The quantity a native candidate stands for; 0-6 share the recipe index of the same meaning.
enum class NativeThermoKind : std::uint8_t {
  SbCape = 0,
  SbCin = 1,
  SbLcl = 2,
  MlCape = 3,
  MlCin = 4,
  MuCape = 5,
  MuCin = 6,
  LiftedIndex = 7,
};
inline constexpr std::size_t kNativeThermoKindCount = 8;

// The kind of a recipe, if it has one.
std::optional<NativeThermoKind> native_thermo_kind(DerivedRecipe recipe) noexcept;

struct NativeCandidateSpec {
  velmora_core::ModelId model;
  NativeThermoKind kind;
  std::uint8_t discipline;
  std::uint8_t category;
  std::uint8_t number;
  std::uint8_t surface_type;          // first fixed surface
  std::optional<double> level_value;  // in the surface type's unit (Pa for pressure types)
  std::string_view label;
  std::string_view detail;
  std::string_view fetch_product;
  bool proxy;
  bool auto_eligible;
};

std::optional<NativeCandidateSpec> candidate_spec(velmora_core::ModelId model, NativeThermoKind kind) noexcept;
std::span<const NativeCandidateSpec> native_candidate_specs() noexcept;

struct PlannedNativeDerivedCandidate {
  std::string label;
  std::string detail;
  std::string fetch_product;
  bool proxy = false;
  bool auto_eligible = false;
  friend bool operator==(const PlannedNativeDerivedCandidate&, const PlannedNativeDerivedCandidate&) = default;
};

struct GribCandidateSource {
  NativeThermoKind kind;
  friend bool operator==(const GribCandidateSource&, const GribCandidateSource&) = default;
};
struct ModelDiagnosticSource {
  std::string variable;
  friend bool operator==(const ModelDiagnosticSource&, const ModelDiagnosticSource&) = default;
};
struct ModelDiagnosticVectorSource {
  std::string u_variable;
  std::string v_variable;
  double scale = 1.9438445;  // m/s to knots
  friend bool operator==(const ModelDiagnosticVectorSource&, const ModelDiagnosticVectorSource&) = default;
};
using NativeThermoSource = std::variant<GribCandidateSource, ModelDiagnosticSource, ModelDiagnosticVectorSource>;

struct PlannedNativeThermoRoute {
  PlannedNativeDerivedCandidate candidate;
  NativeThermoSource source;
  DerivedSourceRoute source_route = DerivedSourceRoute::NativeExact;
  DerivedRecipe recipe = DerivedRecipe::Sbcape;
  friend bool operator==(const PlannedNativeThermoRoute&, const PlannedNativeThermoRoute&) = default;
};

// The route plan of a batch; every list in request order.
struct PlannedDerivedSourceRoutes {
  std::vector<DerivedRecipe> planned;
  std::vector<DerivedRecipe> compute;
  std::vector<DerivedRecipe> heavy;
  std::vector<PlannedNativeThermoRoute> native_routes;
  std::vector<DerivedRecipeBlocker> blockers;
};

// True when a WRF product text names a run's diagnostic output (d<digits>-hist2d, -future2d or
// -dNN, "_" read as "-", any ASCII case).
bool wrf_product_qualifies(std::string_view product);

PlannedDerivedSourceRoutes plan_native_thermo_routes_with_surface_product(
    velmora_core::ModelId model, std::span<const DerivedRecipe> recipes, SourceMode mode,
    const std::optional<std::string>& surface_product);

// One extracted candidate field, north up.
struct NativeThermoField {
  std::string units;
  velmora_core::LatLonGrid grid;
  std::vector<double> values;  // NaN where the message has no value
  std::string parameter_name;
  std::string level_name;
  std::string candidate_label;
  std::string candidate_detail;
  std::string candidate_fetch_product;
  std::string candidate_parameter_name;
  std::string candidate_level_name;
  NativeThermoKind kind = NativeThermoKind::SbCape;
  bool proxy = false;
  bool auto_eligible = false;
  double level_value = 0.0;
  std::uint8_t level_type = 0;
};

// The units of a GRIB2 parameter ("?" when not listed).
std::string_view native_parameter_units(std::uint8_t discipline, std::uint8_t category, std::uint8_t number) noexcept;

// What a file holds for a native candidate: its field; or, when the file's only match is of
// another run or hour, no field and the text naming what it holds ("GRIB message for {label}:
// {velmora_io::other_run_hour_text}"), the input that the candidate's recipe alone lacks; or
// neither, when the model has no candidate for the kind or the file no matching message.
struct NativeThermoLookup {
  std::optional<NativeThermoField> field;
  std::optional<std::string> held_elsewhere;
};

// With a requested run and hour only a message of that run and hour is taken; std::nullopt (no
// check) is for tools that read a file of unknown time.
tl::expected<NativeThermoLookup, DerivedError> extract_native_thermo_field(
    velmora_core::ModelId model, NativeThermoKind kind, std::span<const std::uint8_t> bytes,
    const std::optional<velmora_io::RunHour>& requested);

// The native-route report of one rendered map (the pipeline's record).
using velmora_pipeline::NativeThermoArtifactReport;
NativeThermoArtifactReport native_thermo_artifact_report(const PlannedNativeThermoRoute& route);

}  // namespace velmora_products::derived
