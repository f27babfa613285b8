// Every C++ test program's own temporary folder: before the first test a fresh folder
// "velmora-test-XXXXXX" is made under the temporary folder the program was given (TMPDIR, else
// /tmp) and TMPDIR points into it, so std::filesystem::temp_directory_path(),
// testing::TempDir() and the programs the tests start all write below it; after the last test
// it is removed with everything in it. A test that leaves files or folders behind thus leaves
// nothing on the machine once its program ends. Linked into every test program (cmake's
// velmora_test and the module's test programs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

class TempFolderEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const char* given = std::getenv("TMPDIR");
    std::string pattern = (given != nullptr && *given != '\0') ? given : "/tmp";
    pattern += "/velmora-test-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) return;  // tests then use the given folder as it is
    folder_ = text.data();
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] testing::Environment* const kTempFolderEnvironment =
    testing::AddGlobalTestEnvironment(new TempFolderEnvironment);

}  // namespace
