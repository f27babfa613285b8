#pragma once
// Ctrl-C during a long call. The interpreter handles SIGINT only when it next runs Python code,
// which a call working with the lock released (or in C++ with it held) does not do until it
// ends. While such a call runs on the main thread, a handler of ours sits in front of the
// interpreter's: it sets the process-wide interrupt request (velmora_core/interrupt.hpp), which
// the call's workers and waits look at, and then hands the signal on to the interpreter's
// handler. When the call has stopped, the interpreter runs its own SIGINT handler, which raises
// KeyboardInterrupt.
//
// The watch arms only where Python itself would raise KeyboardInterrupt: on the interpreter's
// main thread, with SIGINT's Python handler the default one. A program that installed its own
// SIGINT handler, or ignores the signal, sees the call run to its end as before.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "binding.hpp"

namespace velmora_python {

class InterruptWatch {
 public:
  // Lock held. Clears the interrupt request and puts the handler in front when the call may be
  // interrupted (see above); otherwise watches nothing.
  InterruptWatch();
  // Puts the interpreter's handler back and clears the request.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether SIGINT came while the watch was armed.
  bool interrupted() const;
  // Lock held, after an interrupt: lets the interpreter run its SIGINT handler now, and gives
  // the exception it raised as a pending error (KeyboardInterrupt when the handler raised
  // nothing).
  ModuleError raise_interrupt() const;
  // Lock held, after an interrupt: runs the interpreter's SIGINT handler now and drops what it
  // raised (for a command that reports the interrupt by its exit status instead).
  void consume_interrupt() const;

 private:
  bool armed_ = false;
};

// Runs `work` (which gives the report text or a ModuleError) with the lock released under an
// InterruptWatch. An interrupt during the work ends the call with the interpreter's
// KeyboardInterrupt, whatever the work gave back.
template <class F>
tl::expected<std::string, ModuleError> run_interruptible(F&& work) {
  InterruptWatch watch;
  tl::expected<std::string, ModuleError> result = without_lock(std::forward<F>(work));
  if (watch.interrupted()) return tl::unexpected(watch.raise_interrupt());
  return result;
}

}  // namespace velmora_python
