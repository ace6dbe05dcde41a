// For widget tests: every window has a picture that a person can look at.
#pragma once

#include <filesystem>

class QWidget;

namespace quillon::testing {

// build/screenshots/, beside the bin/ folder of the running test.
std::filesystem::path ScreenshotDir();

// Saves the widget as a PNG at `path` and checks that it is no blank
// rectangle: text, fields and bars give many colours, none of them covering
// nearly all of it. Reports through GoogleTest.
void SaveAndCheckScreenshot(QWidget& widget, const std::filesystem::path& path);

}  // namespace quillon::testing
