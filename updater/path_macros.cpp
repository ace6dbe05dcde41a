/*
 * Turns paths and addresses from a server's file list into real ones. A leading {macro} is
 * replaced by a folder or server taken from a TMacroContext, and the result is kept only when it
 * stays inside that folder. MacroContextOf fills the context once from the run's values.
 * ExpandPathMacro and ExpandUrlMacro then return nullopt for anything they refuse and, when asked,
 * put a reason in why.
 */
#include "updater/path_macros.h"

#include <unistd.h>

#include <QStandardPaths>
#include <filesystem>
#include <stdexcept>

#include "platform/path_confine.h"
#include "platform/runtime_dir.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// {tmp}: "<name>-<uid>" in the system's temporary folder.
constexpr const char* kTempFolderName = "meridel";

// Only ASCII letters change, so macro names match in any case while other bytes pass through
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct TMacroUse {
  std::string Name;  // lower case, without braces
  std::string Rest;  // the text behind "}", one leading separator removed
};

// The first macro of the text; nullopt when it has none.
std::optional<TMacroUse> FindMacro(std::string_view text) {
  // Only the first '{' and the first '}' after it count, and text before '{' is dropped:
  // "x{tmp}a.txt" gives Name "tmp" and Rest "a.txt".
  const auto open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  TMacroUse use{Lower(text.substr(open + 1, close - open - 1)), std::string(text.substr(close + 1))};
  // Only one separator goes, so "{app}\\\\..\\outside\\x" keeps "\\..\\outside\\x". That becomes
  // "/../outside/x" under the {app} folder and climbs out of it.
  if (!use.Rest.empty() && (use.Rest.front() == '\\' || use.Rest.front() == '/')) use.Rest.erase(0, 1);
  return use;
}

// The folder a path macro stands for; empty when it names none here.
const std::string* FolderOf(const std::string& macro, const TMacroContext& c) {
  if (macro == "app") return &c.App;
  if (macro == "tmpupdate") return &c.TmpUpdate;
  // Three names share the updater's own folder.
  if (macro == "cf" || macro == "commonstartup" || macro == "userstartup") return &c.Updater;
  if (macro == "doc") return &c.Documents;
  if (macro == "tmp") return &c.Temp;
  return nullptr;
}

bool HasControl(std::string_view s) {
  for (char c : s) {
    // The unsigned cast keeps bytes of 0x80 and up, as in UTF-8 names, from counting; tab counts.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

TMacroContext MacroContextOf(const TUpdatePubVar& values, const std::string& server) {
  TMacroContext c;
  // An empty App makes every {app} line refused as naming no folder in this run.
  c.App = values.MainProgramDir.empty() ? std::string() : IncludeTrailingSlash(values.MainProgramDir);
  c.TmpUpdate = values.UpdateDir;
  c.Updater = values.UpdaterDir;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  c.Documents = documents.isEmpty() ? values.Folders.Documents : IncludeTrailingSlash(documents.toStdString());
  try {
    c.Temp = IncludeTrailingSlash(platform::PrivateTempDir(kTempFolderName).string());
  } catch (const std::runtime_error&) {
    // {tmp} then names no folder, and lines that use it are refused.
  }
  // The slash lets "{defserver}pkg.zip" join as ".../pkg.zip"; an empty server stays empty, so
  // {defserver} is refused.
  c.DefServer = server.empty() ? std::string() : IncludeTrailingSlash(server);
  return c;
}

void RemoveEmptyTempFolder() {
  try {
    ::rmdir(platform::PrivateTempDir(kTempFolderName).c_str());
  } catch (const std::runtime_error&) {
    // not ours to remove
  }
}

std::string WithSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string IncludeTrailingSlash(std::string_view path) {
  std::string out(path);
  // Empty stays empty, since an empty folder means no folder to the expand functions.
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string ExcludeTrailingSlash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::optional<std::string> ExpandPathMacro(std::string_view text, const TMacroContext& context, std::string* why,
                                           bool folder_itself) {
  if (HasControl(text)) {
    Say(why, "has a control character");
    return std::nullopt;
  }
  const auto itself = folder_itself ? platform::FolderItself::kAllowed : platform::FolderItself::kRefused;
  if (const auto use = FindMacro(text)) {
    const std::string* folder = FolderOf(use->Name, context);
    if (!folder) {
      Say(why, "{" + use->Name + "} is no folder macro of this system");
      return std::nullopt;
    }
    if (folder->empty()) {
      Say(why, "{" + use->Name + "} names no folder in this run");
      return std::nullopt;
    }
    // lexically_normal folds ".." as text: "{app}setup\\..\\b.dll" gives <app>/b.dll, and the
    // confinement check then judges the folded path.
    const fs::path path = fs::path(*folder + WithSlashes(use->Rest)).lexically_normal();
    if (!platform::IsConfinedTo(path, *folder, itself)) {
      Say(why, "leaves {" + use->Name + "}");
      return std::nullopt;
    }
    return path.string();
  }
  // Without a macro, an absolute path is kept only under one of the five folders; DefServer is not
  // among them.
  const fs::path path = fs::path(WithSlashes(text)).lexically_normal();
  if (!path.is_absolute()) {
    Say(why, "has no macro and is no absolute path");
    return std::nullopt;
  }
  for (const std::string* folder :
       {&context.App, &context.TmpUpdate, &context.Updater, &context.Documents, &context.Temp}) {
    if (!folder->empty() && platform::IsConfinedTo(path, *folder, itself)) return path.string();
  }
  Say(why, "lies outside the folders an update may write");
  return std::nullopt;
}

std::optional<std::string> ExpandUrlMacro(std::string_view text, const TMacroContext& context, std::string* why) {
  if (HasControl(text)) {
    Say(why, "has a control character");
    return std::nullopt;
  }
  std::string url(text);
  if (const auto use = FindMacro(text)) {
    if (use->Name != "defserver") {
      Say(why, "{" + use->Name + "} is no address macro");
      return std::nullopt;
    }
    if (context.DefServer.empty()) {
      Say(why, "no server is chosen for {defserver}");
      return std::nullopt;
    }
    url = context.DefServer + use->Rest;
  }
  // Backslashes turn into slashes only before the first '?' or '#', so "pkg.zip?a=b\\c" keeps its
  // query as it was; npos covers the whole address.
  const auto path_end = url.find_first_of("?#");
  for (std::size_t i = 0; i < url.size() && i < path_end; ++i) {
    if (url[i] == '\\') url[i] = '/';
  }
  // A text without a macro comes back as it was, apart from these slashes.
  return url;
}

}  // namespace quillon::updater
