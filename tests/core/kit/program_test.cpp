/*
 * Checks that the program word constant reads exactly "velmora".
 */
#include <gtest/gtest.h>

#include "velmora_core/program.hpp"

TEST(Program, WordIsVelmora) { EXPECT_EQ(velmora_core::kProgramWord, "velmora"); }
