// The agent-facing functions: the capability document, the domain listing and the command
// line. All keep the interpreter lock for their whole run.
#include <string>

#include "capabilities.hpp"
#include "cli_program.hpp"
#include "domains.hpp"
#include "functions.hpp"
#include "interrupt_watch.hpp"

namespace velmora_python {

const Signature kAgentCapabilitiesSignature{"agent_capabilities_json", {}, 0, 0};
const Signature kListDomainsSignature{"list_domains_json", {"kind", "limit"}, 0, 0};
const Signature kCliMainSignature{"cli_main", {}, 0, 0};

ModuleResult agent_capabilities_json(PyObject* /*module*/) { return text_result_of(agent_capabilities_json_impl()); }

ModuleResult list_domains_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::optional_text, &BoundArgs::optional_u64>(kListDomainsSignature, args);
  if (!values) return tl::unexpected(values.error());
  const auto& [kind, limit] = *values;
  return text_result_of(list_domains_json_impl(kind, limit));
}

ModuleResult cli_main(PyObject* /*module*/) {
  // sys.argv as a list of texts; any failure on the way is raised unchanged, nothing printed.
  PyRef sys = PyRef::steal(PyImport_ImportModule("sys"));
  if (!sys) return tl::unexpected(ModuleError::pending());
  PyRef argv = PyRef::steal(PyObject_GetAttrString(sys.get(), "argv"));
  if (!argv) return tl::unexpected(ModuleError::pending());
  auto arguments = to_text_list(argv.get());
  if (!arguments) return tl::unexpected(arguments.error());

  // Ctrl-C stops a command; it reports the interrupt by its exit status (130), so the
  // interpreter's KeyboardInterrupt is dropped.
  InterruptWatch watch;
  const int code = cli::finish_agent_cli(cli::run_agent_cli(*arguments));
  if (watch.interrupted()) watch.consume_interrupt();
  PyRef result = PyRef::steal(PyLong_FromLong(code));
  if (!result) return tl::unexpected(ModuleError::pending());
  return result;
}

}  // namespace velmora_python
