// A grid's column layout - order, widths, hidden columns - kept in an ini
// file between runs. The address book stores its grid in the user folder's
// "QuillonGrid.ini" when the main window closes.
#pragma once

#include <string>
#include <string_view>

class QHeaderView;

namespace quillon {

inline constexpr const char* kGridLayoutFileName = "QuillonGrid.ini";

// Writes one key per column under `section`: "Col<logical index>" =
// "<position>,<width>,<hidden 0|1>", and "ColCount". False when the file
// cannot be written.
bool SaveGridLayout(const QHeaderView& header, const std::string& ini_path, std::string_view section);

// Puts the columns back as saved. Nothing changes, and false comes back,
// when the section is missing or was saved for another number of columns.
bool RestoreGridLayout(QHeaderView& header, const std::string& ini_path, std::string_view section);

}  // namespace quillon
