#include "interrupt_watch.hpp"

#include <signal.h>

#include "velmora_core/interrupt.hpp"

namespace velmora_python {
namespace {

namespace interrupt = velmora_core::interrupt;

// The interpreter's SIGINT disposition while ours is in front. Written only by the main thread
// with the lock held, before our handler is installed; read by our handler.
struct sigaction g_previous {};

// Our handler: the request first (async-signal-safe), then the interpreter's own handler, which
// marks the signal for the interpreter and writes its wake-up descriptor.
void on_sigint(int signal_number, siginfo_t* info, void* context) {
  interrupt::request();
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(signal_number);
  }
}

// Lock held: true when this is the interpreter's main thread (the only one its SIGINT handler
// runs on) and that handler is signal.default_int_handler (it raises KeyboardInterrupt).
// Anything that cannot be looked at counts as no.
bool python_would_raise_keyboard_interrupt() {
  const auto fail = [] {
    PyErr_Clear();
    return false;
  };
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  if (!threading) return fail();
  PyRef main_thread = PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  if (!main_thread) return fail();
  PyRef ident = PyRef::steal(PyObject_GetAttrString(main_thread.get(), "ident"));
  if (!ident) return fail();
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
  if (PyErr_Occurred()) return fail();
  if (main_ident != PyThread_get_thread_ident()) return false;

  PyRef signal_module = PyRef::steal(PyImport_ImportModule("signal"));
  if (!signal_module) return fail();
  PyRef handler = PyRef::steal(PyObject_CallMethod(signal_module.get(), "getsignal", "i", SIGINT));
  if (!handler) return fail();
  PyRef default_handler = PyRef::steal(PyObject_GetAttrString(signal_module.get(), "default_int_handler"));
  if (!default_handler) return fail();
  return handler.get() == default_handler.get();
}

}  // namespace

InterruptWatch::InterruptWatch() {
  if (!python_would_raise_keyboard_interrupt()) return;
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) != 0) return;
  // The interpreter's handler must be the one in place (not the default action or "ignore").
  if ((current.sa_flags & SA_SIGINFO) == 0 && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
  g_previous = current;
  interrupt::clear();
  struct sigaction ours {};
  ours.sa_sigaction = &on_sigint;
  ours.sa_flags = SA_SIGINFO | (current.sa_flags & SA_RESTART);
  sigemptyset(&ours.sa_mask);
  if (::sigaction(SIGINT, &ours, nullptr) != 0) return;
  armed_ = true;
}

InterruptWatch::~InterruptWatch() {
  if (!armed_) return;
  ::sigaction(SIGINT, &g_previous, nullptr);
  interrupt::clear();
}

bool InterruptWatch::interrupted() const { return armed_ && interrupt::requested(); }

ModuleError InterruptWatch::raise_interrupt() const {
  if (PyErr_CheckSignals() == 0) PyErr_SetNone(PyExc_KeyboardInterrupt);
  return ModuleError::pending();
}

void InterruptWatch::consume_interrupt() const {
  if (PyErr_CheckSignals() != 0) PyErr_Clear();
}

}  // namespace velmora_python
