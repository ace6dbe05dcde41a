// What the tests of the provider pages share: a scratch program folder for
// the whole test program (its "tmp/" and "Error.Log"), and waiting for a
// browser the way a user would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

class WebScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<platform::TempDir>("quillon-web-home");
    ::setenv("QUILLON_HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }
  static std::filesystem::path Home() { return std::filesystem::path(::getenv("QUILLON_HOME")); }

 private:
  std::unique_ptr<platform::TempDir> home_;
};
inline ::testing::Environment* const kWebScratchHome = ::testing::AddGlobalTestEnvironment(new WebScratchHome);

inline std::string ErrorLogText() {
  return platform::ReadFileBytes(WebScratchHome::Home() / "Error.Log").value_or("");
}

// Runs the event loop until `done` holds or `ms` pass; whether it held.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The value of `script` in the page's main frame.
inline QVariant RunScript(QWebEnginePage* page, const QString& script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  EXPECT_TRUE(WaitFor([&] { return done; })) << script.toStdString();
  return result;
}

// The source folder of the project (the test's environment names it).
inline std::filesystem::path SourceDir() {
  const char* dir = ::getenv("QUILLON_SOURCE_DIR");
  return std::filesystem::path(dir ? dir : ".");
}

}  // namespace quillon::testing
