#include <gtest/gtest.h>

#include "velmora_projected/scale_spec.hpp"
