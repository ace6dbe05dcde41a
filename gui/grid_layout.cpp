/*
 * Saves and restores a table header's column layout in a named INI section. The section holds the
 * column count, plus one Col<n> entry per logical column giving its visual position, width and
 * hidden flag as comma-separated values. A restore applies only when the stored count matches the
 * header and every entry parses and is in range. Otherwise it returns false and leaves the header
 * untouched.
 */
#include "gui/grid_layout.h"

#include <QHeaderView>

#include <vector>

#include "core/config/fast_ini_file.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "platform/private_file.h"

namespace quillon {
namespace {

std::string ColumnKey(int logical) { return "Col" + std::to_string(logical); }

}  // namespace

bool SaveGridLayout(const QHeaderView& header, const std::string& ini_path, std::string_view section) {
  TFastIniFile ini(ini_path);
  ini.SetNewFileMode(platform::kPrivateFileMode);  // in the user's folder, as his other files
  ini.EraseSection(section);  // no column of an older layout stays
  // ok gathers each write's result, and is written last in each && so that one failed write never
  // skips the others. e.g. a column shown at visual 0 with width 150 is stored as 0,150,0.
  bool ok = ini.WriteInteger(section, "ColCount", header.count());
  for (int logical = 0; logical < header.count(); ++logical) {
    const std::string value = std::to_string(header.visualIndex(logical)) + "," +
                              std::to_string(header.sectionSize(logical)) + "," +
                              (header.isSectionHidden(logical) ? "1" : "0");
    ok = ini.WriteString(section, ColumnKey(logical), value) && ok;
  }
  // Flush runs regardless, and the result is true only if it and every write succeeded.
  return ini.Flush() && ok;
}

bool RestoreGridLayout(QHeaderView& header, const std::string& ini_path, std::string_view section) {
  TFastIniFile ini(ini_path);
  // A missing section reads as -1, which never matches a header's count.
  if (ini.ReadInteger(section, "ColCount", -1) != header.count()) return false;
  struct Column {
    int position = 0, width = 0;
    bool hidden = false;
  };
  std::vector<Column> columns(static_cast<size_t>(header.count()));
  for (int logical = 0; logical < header.count(); ++logical) {
    const std::vector<std::string> parts = SplitString(ini.ReadString(section, ColumnKey(logical), ""), ",");
    if (parts.size() != 3) return false;
    Column& c = columns[static_cast<size_t>(logical)];
    c.position = ToIntDef(parts[0], -1);
    c.width = ToIntDef(parts[1], -1);
    c.hidden = parts[2] == "1";
    // Every entry is checked before anything changes, so one bad entry leaves the header as it
    // was.
    if (c.position < 0 || c.position >= header.count() || c.width < 0) return false;
  }
  // Positions first, from the left, so that each move lands where saved.
  for (int position = 0; position < header.count(); ++position) {
    for (int logical = 0; logical < header.count(); ++logical) {
      if (columns[static_cast<size_t>(logical)].position == position) {
        // The column moves from wherever it is now. Filling positions from 0 upward means each
        // later move only shifts columns to the right of those already placed.
        header.moveSection(header.visualIndex(logical), position);
        break;
      }
    }
  }
  for (int logical = 0; logical < header.count(); ++logical) {
    const Column& c = columns[static_cast<size_t>(logical)];
    header.setSectionHidden(logical, c.hidden);
    // Hidden columns keep their current width.
    if (!c.hidden) header.resizeSection(logical, c.width);
  }
  return true;
}

}  // namespace quillon
