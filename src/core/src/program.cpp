#include "velmora_core/program.hpp"
