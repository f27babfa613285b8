#include "velmora_calc/error.hpp"

namespace velmora_calc {

CalcError CalcError::length_mismatch(std::string field, std::size_t expected, std::size_t actual) {
  CalcError e;
  e.kind = Kind::LengthMismatch;
  e.field = std::move(field);
  e.expected = expected;
  e.actual = actual;
  return e;
}

CalcError CalcError::empty_window_inputs(std::string operation) {
  CalcError e;
  e.kind = Kind::EmptyWindowInputs;
  e.operation = std::move(operation);
  return e;
}

CalcError CalcError::invalid_storm_motion_pair() {
  CalcError e;
  e.kind = Kind::InvalidStormMotionPair;
  return e;
}

CalcError CalcError::invalid_config(std::string field, std::string reason) {
  CalcError e;
  e.kind = Kind::InvalidConfig;
  e.field = std::move(field);
  e.reason = std::move(reason);
  return e;
}

CalcError CalcError::calvane(std::string message) {
  CalcError e;
  e.kind = Kind::Calvane;
  e.message = std::move(message);
  return e;
}

// The message table: one entry per variant, in variant order.
std::string to_string(const CalcError& e) {
  switch (e.kind) {
    case CalcError::Kind::LengthMismatch:
      return "length mismatch for " + e.field + ": expected " + std::to_string(e.expected) + ", got " +
             std::to_string(e.actual);
    case CalcError::Kind::EmptyWindowInputs:
      return e.operation + " requires at least one input field";
    case CalcError::Kind::InvalidStormMotionPair:
      return "storm_u and storm_v must either both be provided or both be omitted";
    case CalcError::Kind::InvalidConfig:
      return "invalid " + e.field + ": " + e.reason;
    case CalcError::Kind::Calvane:
      return "calvane error: " + e.message;
  }
  return "calvane error: unknown";
}

std::string debug_string(const CalcError& e) {
  switch (e.kind) {
    case CalcError::Kind::LengthMismatch:
      return "LengthMismatch { field: \"" + e.field + "\", expected: " + std::to_string(e.expected) +
             ", actual: " + std::to_string(e.actual) + " }";
    case CalcError::Kind::EmptyWindowInputs:
      return "EmptyWindowInputs { operation: \"" + e.operation + "\" }";
    case CalcError::Kind::InvalidStormMotionPair:
      return "InvalidStormMotionPair";
    case CalcError::Kind::InvalidConfig:
      return "InvalidConfig { field: \"" + e.field + "\", reason: \"" + e.reason + "\" }";
    case CalcError::Kind::Calvane:
      return "Calvane(\"" + e.message + "\")";
  }
  return "Unknown";
}

}  // namespace velmora_calc
