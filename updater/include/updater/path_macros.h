// The macros of file-list paths and addresses, and the confinement of every
// target they name. A file list comes from a server: whatever it says, a
// target must end up inside one of the folders the macros stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/pub_var.h"

namespace quillon::updater {

// The folders behind the macros, each absolute and ending with "/"; an
// empty one names no folder. {sys}, {win} and {pf} have none here.
struct TMacroContext {
  std::string App;        // {app}
  std::string TmpUpdate;  // {tmpupdate}
  std::string Updater;    // {cf}, {commonstartup}, {userstartup}
  std::string Documents;  // {doc}
  std::string Temp;       // {tmp}
  std::string DefServer;  // {defserver}, an address ending with "/"
};

// The context of a run: the folders of `values`, the updater's private
// temporary folder (created 0700, checked to be ours; none when that
// fails) and the chosen server.
TMacroContext MacroContextOf(const TUpdatePubVar& values, const std::string& server);
// Removes that temporary folder when nothing is in it: each run makes it,
// and only a run whose file list put a file there has a use for it.
void RemoveEmptyTempFolder();

// "\" as well as "/" separates folders; the result uses "/" only.
std::string WithSlashes(std::string_view path);
// The text with "/" appended when it is not empty and does not end in one.
std::string IncludeTrailingSlash(std::string_view path);
std::string ExcludeTrailingSlash(std::string_view path);

// A path of the file list made real: the first macro's folder followed by
// the text behind it (one leading separator removed, text before the macro
// dropped), or a path without macro taken as it is. Nullopt (with `why`)
// unless the result stays inside its macro's folder (for a path without
// macro: inside one of them) as written and with every link resolved. A
// folder itself counts only when `folder_itself` allows it (an unpack
// folder may be {tmpupdate} alone; a target file may not be {app}).
std::optional<std::string> ExpandPathMacro(std::string_view text, const TMacroContext& context,
                                           std::string* why = nullptr, bool folder_itself = false);

// An address of the file list: {defserver} followed by the rest (one
// leading "/" or "\" removed), or an address without macro as it is. In
// the path part "\" becomes "/". Any other macro is refused (nullopt).
std::optional<std::string> ExpandUrlMacro(std::string_view text, const TMacroContext& context,
                                          std::string* why = nullptr);

}  // namespace quillon::updater
