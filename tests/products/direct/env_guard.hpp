#pragma once
// The direct lane's tests take the shared scoped environment variable.
#include "../../core/models/env_guard.hpp"

using velmora_models::testing::ScopedEnv;
