/*
 * Connects a web page's script calls to the rest of the program. GetData sends pictures, ring
 * tones and text to the most recently registered MMS frame, or opens the material window.
 * DataMarket passes a trade text to a receiver found by id. Frames and receivers join and leave
 * two process-wide tables through registration objects that live for a scope. Every call from the
 * page runs inside AtTheEdge, so an exception becomes a line in Error.Log and a text answer
 * instead of escaping the call.
 */
#include "web/script_object.h"

#include <filesystem>
#include <map>
#include <vector>

#include "core/config/error_log.h"
#include "core/config/strings.h"

namespace quillon {

// ---------------------------------------------------------------- targets

namespace {

// Registered frames are kept in registration order, and the back entry is the current one.
std::vector<TMMSTarget*>& Targets() {
  static std::vector<TMMSTarget*> targets;
  return targets;
}

struct ReceiverTable {
  // Ids start at 1 and only grow, so an id from a receiver that has closed is not handed out again
  // while the table grows.
  int next_id = 1;
  std::map<int, TProfessionReceiver> receivers;
};

ReceiverTable& Receivers() {
  static ReceiverTable table;
  return table;
}

}  // namespace

TMMSTargetRegistration::TMMSTargetRegistration(TMMSTarget& target) : target_(target) {
  Targets().push_back(&target_);
}

TMMSTargetRegistration::~TMMSTargetRegistration() {
  auto& targets = Targets();
  // The search runs from the back, so if the same frame is registered twice the later entry is
  // removed, which matches registrations that end in reverse order.
  for (auto it = targets.end(); it != targets.begin();) {
    if (*--it == &target_) {
      targets.erase(it);
      break;
    }
  }
}

TMMSTarget* CurrentMMSTarget() { return Targets().empty() ? nullptr : Targets().back(); }

TProfessionReceiverRegistration::TProfessionReceiverRegistration(TProfessionReceiver receiver)
    : id_(Receivers().next_id++) {
  Receivers().receivers.emplace(id_, std::move(receiver));
}

TProfessionReceiverRegistration::~TProfessionReceiverRegistration() { Receivers().receivers.erase(id_); }

bool DeliverProfession(int id, const std::string& text) {
  auto& table = Receivers().receivers;
  const auto it = table.find(id);
  // An unknown id, or one whose stored receiver is empty, delivers nothing and reports false.
  if (it == table.end() || !it->second) return false;
  // A copy: the receiver may end its own registration (its window closes).
  const TProfessionReceiver receiver = it->second;
  receiver(text);
  return true;
}

// ---------------------------------------------------------------- checks

TDataKind DataKindOf(std::string_view type) {
  // Only ASCII letters are lowered. Each kind is accepted by name or by number: "IMAGES" and "0"
  // both give Images. Anything else, including "" or "video", is Unknown.
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "images" || lower == "0") return TDataKind::Images;
  if (lower == "music" || lower == "1") return TDataKind::Music;
  if (lower == "text" || lower == "2") return TDataKind::Text;
  if (lower == "more" || lower == "10") return TDataKind::More;
  return TDataKind::Unknown;
}

bool IsWebAddress(std::string_view url) {
  std::string_view rest;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() > scheme.size() && EqualsIgnoringAsciiCase(url.substr(0, scheme.size()), scheme)) {
      rest = url.substr(scheme.size());
      break;
    }
  }
  if (rest.empty()) return false;
  // A host must follow; no blanks or control bytes anywhere.
  for (char c : url) {
    if (IsBlankByte(c) || c == 127) return false;
  }
  const char first = rest.front();
  return first != '/' && first != '\\' && first != '?' && first != '#' && first != ':';
}

std::string ProfessionFromText(std::string_view text) {
  // Text without the results marker is returned whole and untrimmed. With the marker, the trade is
  // whatever follows the first "条", trimmed: "检索结果共12条 餐饮" gives "餐饮".
  if (text.find("检索结果") == std::string_view::npos) return std::string(text);
  const std::string_view mark = "条";
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return std::string(Trim(text));
  return std::string(Trim(text.substr(at + mark.size())));
}

// ---------------------------------------------------------------- object

TMyExternal::TMyExternal(Services services) : s_(std::move(services)) {
  // Without a given lookup, the current registered frame is used. It is fetched again at each
  // call, not fixed here.
  if (!s_.Target) s_.Target = CurrentMMSTarget;
}

TMyExternal::~TMyExternal() = default;

void TMyExternal::CloseMoreWindow() {
  if (s_.CloseMoreWindow) s_.CloseMoreWindow();
}

namespace {

// A failure that reached the edge: into Error.Log, and its text for the
// page (nothing, should even that fail).
std::string Report(const char* method, const char* what) noexcept {
  try {
    WriteErrorLog(std::string("脚本对象: ") + method + " 调用失败: " + what);
    return std::string("调用失败：") + what;
  } catch (...) {
    return {};
  }
}

// Runs one call of the page; whatever it throws stops here.
template <typename Call>
std::string AtTheEdge(const char* method, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    return Report(method, e.what());
  } catch (...) {
    return Report(method, "unknown error");
  }
}

}  // namespace

std::string TMyExternal::GetData(const std::string& url, const std::string& type, const std::string& desc) noexcept {
  return AtTheEdge("GetData", [&] { return Dispatch(url, type, desc); });
}

std::string TMyExternal::Dispatch(const std::string& url, const std::string& type, const std::string& desc) {
  const TDataKind kind = DataKindOf(type);
  switch (kind) {
    case TDataKind::More:
      // An empty URL is passed on to the material window; only a non-empty address must be http or
      // https.
      if (!url.empty() && !IsWebAddress(url)) {
        WriteErrorLog("素材窗口: 拒绝打开 \"" + url + "\", 它不是http或https地址。");
        return "不是http或https地址";
      }
      // With no ShowMoreWindow service the call does nothing and answers empty. This kind never
      // closes the material window.
      if (s_.ShowMoreWindow && !s_.ShowMoreWindow(url, desc)) {
        WriteErrorLog("素材窗口: 无法打开 \"" + url + "\"。");
        return "素材窗口无法打开";
      }
      return {};
    case TDataKind::Images:
    case TDataKind::Music:
      return TakeFile(kind, url, desc);
    case TDataKind::Text:
      // For text, the first argument is the text itself. The window closes whether or not a frame
      // takes it.
      if (TMMSTarget* target = s_.Target ? s_.Target() : nullptr) {
        target->SetFrameText(url);
        CloseMoreWindow();
        return {};
      }
      WriteErrorLog("素材文字: 没有打开的彩信页面可以接收。");
      CloseMoreWindow();
      return "彩信页面没有打开";
    case TDataKind::Unknown:
      CloseMoreWindow();
      return {};
  }
  return {};
}

std::string TMyExternal::TakeFile(TDataKind kind, const std::string& url, const std::string& name) {
  const char* what = kind == TDataKind::Images ? "图片" : "铃声";
  // The frame and the downloader are checked before any download starts, so with no open MMS page
  // nothing is fetched.
  if (!s_.Target || !s_.Target() || !s_.Download) {
    WriteErrorLog(std::string("素材") + what + ": 没有打开的彩信页面可以接收 \"" + name + "\"。");
    CloseMoreWindow();
    return "彩信页面没有打开";
  }
  // The callback holds only a weak reference to the object's token. Once the script object is
  // destroyed, a late download touches nothing and reports that it was not taken.
  std::weak_ptr<int> alive = alive_;
  std::string refused = s_.Download(url, name, [this, alive, kind, what, name](std::optional<std::string> path) {
    if (alive.expired()) return false;
    bool taken = false;
    // Later, from the window thread's queue: nothing may get past here.
    AtTheEdge("GetData", [&]() -> std::string {
      std::error_code ec;
      // No path, or a path that is not a regular file, leaves taken false. The window is closed in
      // every case.
      if (path && std::filesystem::is_regular_file(*path, ec)) {
        // The frame is looked up again because the page that was open at the start may have closed
        // during the download.
        if (TMMSTarget* target = s_.Target()) {
          if (kind == TDataKind::Images) target->AddImageFile(*path);
          else target->AddMusicFile(*path);
          taken = true;
        } else {
          WriteErrorLog(std::string("素材") + what + ": \"" + name + "\" 到达之前彩信页面已关闭。");
        }
      }
      CloseMoreWindow();
      return {};
    });
    return taken;
  });
  // A non-empty answer means the downloader refused the request; it is logged and passed to the
  // page. An empty answer leaves the rest to the callback.
  if (!refused.empty()) {
    WriteErrorLog(std::string("素材") + what + " \"" + name + "\" 被拒绝: " + refused);
    CloseMoreWindow();
  }
  return refused;
}

std::string TMyExternal::DataMarket(const std::string& text) noexcept {
  return AtTheEdge("DataMarket", [&]() -> std::string {
    // receiver_ is the id set through SetFormHandle. If no living receiver holds it, the page is
    // told so.
    if (DeliverProfession(receiver_, text)) return {};
    WriteErrorLog("行业选择: 已没有等待它的窗口。");
    return "没有等待行业选择的窗口";
  });
}

}  // namespace quillon
