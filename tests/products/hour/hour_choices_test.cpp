// The thread choices of an hour run: the domain worker count and the lane mode, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "velmora_products/hour/choices.hpp"

namespace {

namespace ne = velmora_products::hour;
using velmora_core::ModelId;
using velmora_core::SourceId;

// Sets a variable for one scope and restores what was there.
class ScopedVariable {
 public:
  // The old value is copied into old_ before setenv or unsetenv runs, because the pointer from
  // getenv may not stay valid once the environment changes. A std::nullopt value removes the
  // variable for the scope.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Puts back the saved text, or removes the variable if it was unset when the object was built.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable twice, the second time over whatever the first restore left.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the object. Both callers pass
  // string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DomainWorkerCount, RequestAndDomainCount) {
  struct Case {
    std::size_t domains;
    std::optional<std::size_t> jobs;
    std::optional<std::uint64_t> variable;
    std::size_t workers;
  };
  // The expected result is the request if given, else the variable, else 1. That is capped at the
  // domain count and then raised to at least 1. For example {4, none, 3} gives min(3, 4) = 3, and
  // {0, 4} gives min(4, 0) = 0, raised to 1.
  const Case cases[] = {
      {1, 8, std::nullopt, 1},   // one domain runs inline whatever is asked
      {5, 16, std::nullopt, 5},  // never more workers than domains
      {3, 0, std::nullopt, 1},   // 0 counts as 1
      {2, std::nullopt, std::nullopt, 1},
      {3, 2, 3, 2},  // the request wins over the variable
      {4, std::nullopt, 3, 3},
      {4, std::nullopt, 0, 1},
      {0, 4, std::nullopt, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ne::domain_worker_count(c.domains, c.jobs, c.variable), c.workers) << c.domains;
}

TEST(DomainWorkerCount, VariableIsAnUnsignedDecimalWithBlanksTrimmed) {
  struct Case {
    std::optional<std::string> text;
    std::size_t workers;  // over five domains, domain_jobs absent
  };
  const Case cases[] = {
      {"+3", 3}, {" 3", 3}, {"3 ", 3}, {"-1", 1}, {"0", 1}, {"", 1}, {std::nullopt, 1}, {"99999999999999999999999", 1},
      {"4", 4},
  };
  for (const Case& c : cases) {
    const ScopedVariable variable("VELMORA_DOMAIN_JOBS", c.text);
    EXPECT_EQ(ne::domain_worker_count(5, std::nullopt, ne::read_domain_jobs_variable()), c.workers)
        << c.text.value_or("<unset>");
    EXPECT_EQ(ne::domain_worker_count(5, 2, ne::read_domain_jobs_variable()), 2u);
  }
}

TEST(LaneConcurrency, VariableSpellings) {
  struct Case {
    std::optional<std::string> text;
    std::optional<bool> choice;
  };
  // Spellings are matched ignoring case and surrounding blanks. "true", "on" and "1" turn
  // threading on, "off" and "no" turn it off. Anything else, including "2" and the empty string,
  // gives no choice.
  const Case cases[] = {
      {" TRUE ", true},
      {"on", true},
      {"1", true},
      {"Off", false},
      {"no", false},
      {"2", std::nullopt},
      {"", std::nullopt},
      {"maybe", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ScopedVariable variable("VELMORA_PREPARED_LANE_CONCURRENCY", c.text);
    EXPECT_EQ(ne::read_lane_concurrency_variable(), c.choice) << c.text.value_or("<unset>");
  }
}

TEST(LaneConcurrency, DefaultRule) {
  struct Case {
    std::optional<bool> variable;
    std::size_t domains;
    bool shared;
    ModelId model;
    SourceId source;
    bool threaded;
  };
  // A set variable decides alone. Without it, one domain is threaded for HRRR or WrfGdex from AWS
  // but not for HRRR from NOMADS or GFS from AWS. Shared data turns threading on only with at
  // least two domains.
  const Case cases[] = {
      {std::nullopt, 1, false, ModelId::Hrrr, SourceId::Aws, true},
      {std::nullopt, 1, false, ModelId::Hrrr, SourceId::Nomads, false},
      {std::nullopt, 1, false, ModelId::Gfs, SourceId::Aws, false},
      {std::nullopt, 1, false, ModelId::WrfGdex, SourceId::Aws, true},
      {std::nullopt, 2, true, ModelId::Gfs, SourceId::Nomads, true},  // shared data: threads
      {std::nullopt, 2, false, ModelId::Hrrr, SourceId::Nomads, false},
      {std::nullopt, 1, true, ModelId::Gfs, SourceId::Nomads, false},  // shared data needs two domains
      {true, 1, false, ModelId::Gfs, SourceId::Nomads, true},
      {false, 2, true, ModelId::Hrrr, SourceId::Aws, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ne::lanes_run_threaded(c.variable, c.domains, c.shared, c.model, c.source), c.threaded)
        << velmora_core::slug(c.model) << " " << velmora_core::slug(c.source) << " " << c.domains;
}

}  // namespace
