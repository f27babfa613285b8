// The lanes' own failures carry a kind that says what failed (Plan, Input, Output or Worker;
// derived's drawing and writing is Render) with the lane's text unchanged.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "velmora_products/derived/batch.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/direct/plan.hpp"
#include "velmora_products/windowed/compute.hpp"

namespace {

namespace vd = velmora_products::direct;
namespace dd = velmora_products::derived;
namespace wd = velmora_products::windowed;

// The refusal text of the common slug check; the direct and derived slug checks must both carry it
// unchanged.
const std::string kUnsafeSlug =
    "refusing domain slug '..' in output file names: it must not be empty, \".\" or \"..\", nor hold \"/\", "
    "\"\\\" or a control character";

// One failure from each lane, checked for both its kind and its text; the same ".." refusal is an
// Output error in direct but a Render error in derived.
TEST(LaneErrorKinds, EachFailureNamesWhatFailed) {
  // An unknown recipe slug fails as a Plan error whose text quotes the slug.
  const auto unknown = vd::plan_direct_recipes(velmora_core::ModelId::Hrrr, {"no_such_map"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), vd::DirectErrorKind::Plan);
  EXPECT_EQ(vd::to_string(unknown.error()), "unknown recipe 'no_such_map'");

  const auto direct_slug = vd::check_domain_slug("..");
  ASSERT_FALSE(direct_slug);
  EXPECT_EQ(direct_slug.error().kind(), vd::DirectErrorKind::Output);
  EXPECT_EQ(vd::to_string(direct_slug.error()), kUnsafeSlug);

  const auto derived_slug = dd::check_derived_domain_slug("..");
  ASSERT_FALSE(derived_slug);
  EXPECT_EQ(derived_slug.error().kind(), dd::DerivedErrorKind::Render);
  EXPECT_EQ(dd::to_string(derived_slug.error()), kUnsafeSlug);

  // The worker error wraps a caught exception: its text is "windowed worker panicked: " followed
  // by the exception's what().
  const wd::WindowedError panicked = wd::windowed_worker_panicked(std::make_exception_ptr(std::runtime_error("x")));
  EXPECT_EQ(panicked.kind(), wd::WindowedErrorKind::Worker);
  EXPECT_EQ(wd::to_string(panicked), "windowed worker panicked: x");
}

// variant_name returns C strings, so EXPECT_STREQ compares their contents; each name matches its
// enumerator.
TEST(LaneErrorKinds, KindNames) {
  EXPECT_STREQ(vd::variant_name(vd::DirectErrorKind::Plan), "Plan");
  EXPECT_STREQ(vd::variant_name(vd::DirectErrorKind::Model), "Model");
  EXPECT_STREQ(dd::variant_name(dd::DerivedErrorKind::Worker), "Worker");
  EXPECT_STREQ(dd::variant_name(dd::DerivedErrorKind::Render), "Render");
  EXPECT_STREQ(wd::variant_name(wd::WindowedErrorKind::Output), "Output");
  EXPECT_STREQ(wd::variant_name(wd::WindowedErrorKind::Volume), "Volume");
}

}  // namespace
