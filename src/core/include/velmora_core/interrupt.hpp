#pragma once
// The process-wide interrupt request: set when the user asks a long call to stop (Ctrl-C at the
// Python boundary), read by the call's workers between their work items and by every wait
// (download transfers, retry and pacing pauses, lock waits), so that the call ends soon after.
//
// Setting the request is async-signal-safe (one lock-free atomic store), so a signal handler may
// do it. Work that sees the request stops as a failure whose text is kInterruptedText; what it
// had published stays, and nothing it holds (locks, temporary files) is left behind.

#include <chrono>
#include <string_view>

namespace velmora_core::interrupt {

// The error text of work stopped by an interrupt request.
inline constexpr std::string_view kInterruptedText = "interrupted";

// How often a wait looks at the request: every wait below returns at most this long after it.
inline constexpr std::chrono::milliseconds kPollInterval{50};

// Whether an interrupt has been requested (and not cleared since).
bool requested() noexcept;
// Asks every call in progress to stop. Async-signal-safe.
void request() noexcept;
// Forgets the request (a new call starts; a test ends).
void clear() noexcept;

// Sleeps for `duration`, or less when an interrupt is requested meanwhile (looked at every
// kPollInterval). True when the whole duration passed without a request.
bool sleep_for(std::chrono::milliseconds duration);

}  // namespace velmora_core::interrupt
