/*
 * Checks that ProgramModule loads a shared library from the executable's folder, calls a function
 * in it, and returns the same object on a second call. It also checks that each failure throws
 * TModuleError with the file or entry name in its message. Last, it checks that moving a TModule
 * leaves the moved-from object unable to look up symbols.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

constexpr const char* kFixture = "libquillon_module_fixture.so";

TEST(Module, OpensBesideTheProgramOnceAndCallsItsEntry) {
  const TModule& module = ProgramModule(kFixture);
  EXPECT_EQ(module.Path(), ExecutableFolder() + kFixture);
  EXPECT_EQ(module.Entry<int()>("quillon_fixture_answer")(), 42);
  // The same address on the second call shows the module is kept and not loaded again.
  EXPECT_EQ(&ProgramModule(kFixture), &module) << "opened once, then kept";
}

TEST(Module, FailuresNameTheFileOrTheEntry) {
  TempDir scratch("module-test");
  const std::string not_a_library = (scratch / "libnot_a_library.so").string();
  // The file exists but holds text, so the load fails on its content, not on its absence.
  std::ofstream(not_a_library) << "plain text";
  struct Case {
    const char* what;
    std::function<void()> load;
    std::string named;
  } cases[] = {
      {"a missing module", [] { ProgramModule("libquillon_no_such_module.so"); }, "libquillon_no_such_module.so"},
      {"a file that is no library", [&] { TModule module(not_a_library); }, not_a_library},
      {"a missing entry", [] { ProgramModule(kFixture).Symbol("no_such_entry"); }, "no_such_entry"},
  };
  // Each case must throw TModuleError whose message contains the named file or entry; a case that
  // returns normally is reported as a failure.
  for (const Case& c : cases) {
    try {
      c.load();
      ADD_FAILURE() << c.what << " did not throw";
    } catch (const TModuleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A failure is not remembered: the module is looked for again.
  EXPECT_THROW(ProgramModule("libquillon_no_such_module.so"), TModuleError);
}

TEST(Module, AMovedModuleHasOneOwner) {
  TModule first(ExecutableFolder() + kFixture);
  TModule second(std::move(first));
  EXPECT_EQ(second.Entry<int()>("quillon_fixture_answer")(), 42);
  // After the move, the source holds no library, so a lookup on it throws.
  EXPECT_THROW(first.Symbol("quillon_fixture_answer"), TModuleError);  // NOLINT(bugprone-use-after-move)
  // Move assignment into the emptied source gives it the working module again.
  first = std::move(second);
  EXPECT_EQ(first.Entry<int()>("quillon_fixture_answer")(), 42);
}

}  // namespace
}  // namespace quillon::platform
