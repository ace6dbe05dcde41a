// For widget tests: every window has a picture that a person can look at.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

class QAbstractItemView;
class QWidget;

namespace quillon::testing {

// build/screenshots/, beside the bin/ folder of the running test.
std::filesystem::path ScreenshotDir();

// Saves the widget as a PNG at `path` and checks that it is no blank
// rectangle: text, fields and bars give many colours, none of them covering
// nearly all of it. Reports through GoogleTest.
void SaveAndCheckScreenshot(QWidget& widget, const std::filesystem::path& path);

// Every label, button and check box shown under `root` (itself included)
// has the room its text needs: as wide as the text (a wrapped label as
// tall as its lines), a button's text beside its menu arrow. Reports each
// one cut off through GoogleTest, by name and text.
void ExpectTextsWhole(const QWidget& root);

// Every column the view shows is as wide as its title and as the texts of
// the rows it shows; with `rows_in_sight`, those rows all lie inside the
// view, none hidden below its end.
void ExpectCellsWhole(const QAbstractItemView& view, bool rows_in_sight = false);

// Where each of `widgets` lies in `root` and how large it is ("name at
// x,y wxh"), once the pending layouts have run: compared before and after
// a change, it names what moved under the mouse.
std::vector<std::string> PlacesIn(const QWidget& root, std::initializer_list<const QWidget*> widgets);

}  // namespace quillon::testing
