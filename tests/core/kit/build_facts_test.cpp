// Build facts are constants of the build: the configured source folder, the profile named after
// the CMake build type, the target and the version text of the compiler that built the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "velmora_core/build_facts.hpp"

namespace build = velmora_core::build;

namespace {

TEST(BuildFacts, AreFixedAtBuildTime) {
  EXPECT_EQ(build::source_folder(), VELMORA_SOURCE_DIR);
  const std::set<std::string> profiles{"release", "debug", "relwithdebinfo", "minsizerel"};
  EXPECT_TRUE(profiles.count(std::string(build::profile()))) << build::profile();
#if defined(__x86_64__) && defined(__linux__)
  EXPECT_EQ(build::target_triple(), "x86_64-linux");
#endif
  const std::string compiler(build::compiler_version());
  ASSERT_FALSE(compiler.empty());
  EXPECT_NE(compiler.back(), '\n');
#if defined(__GNUC__) && !defined(__clang__)
  // The version macro of this very compiler run appears in what its version option printed.
  EXPECT_NE(compiler.find(std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__)), std::string::npos)
      << compiler;
#endif
  // Nothing is looked up at run time: an empty search path changes nothing.
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", "", 1);
  EXPECT_EQ(std::string(build::compiler_version()), compiler);
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
