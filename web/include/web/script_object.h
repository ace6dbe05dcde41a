// The object a provider page reaches as `window.external`: GetData takes a
// picture, ring tone or text into the current MMS frame or opens the
// material window, DataMarket hands a chosen trade to the window that asked
// for it. What a page passes is outside data: names and addresses are
// checked before anything is fetched or written.
//
// This part knows no browser; the web channel (external_container.h) calls
// it on the window thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/mms_target.h"

namespace quillon {

// What GetData's `AType` asks for, in any letter case.
enum class TDataKind { Images, Music, Text, More, Unknown };
TDataKind DataKindOf(std::string_view type);

// An address a page may have fetched or opened: http or https with a host.
bool IsWebAddress(std::string_view url);

// The trade in a profession page's answer: after the first "条" (trimmed)
// when the text holds "检索结果", else the whole text.
std::string ProfessionFromText(std::string_view text);

// The receivers of DataMarket (the profession chooser): each registers and
// gets an id, which the page's script object is told (SetFormHandle). Window
// thread only.
using TProfessionReceiver = std::function<void(const std::string& text)>;
class TProfessionReceiverRegistration {
 public:
  explicit TProfessionReceiverRegistration(TProfessionReceiver receiver);
  ~TProfessionReceiverRegistration();
  TProfessionReceiverRegistration(const TProfessionReceiverRegistration&) = delete;
  TProfessionReceiverRegistration& operator=(const TProfessionReceiverRegistration&) = delete;
  int Id() const { return id_; }

 private:
  int id_;
};
// Hands `text` to the receiver `id`; false when there is none (never
// registered, or gone).
bool DeliverProfession(int id, const std::string& text);

// Where a material download ends: the saved file's path, or nothing. True
// when the file was handed to a frame, which goes on using it; a file not
// taken is removed.
using TDownloadDone = std::function<bool(std::optional<std::string> path)>;

class TMyExternal {
 public:
  struct Services {
    // The MMS frame to fill; nullptr when no MMS page lives. Empty:
    // CurrentMMSTarget.
    std::function<TMMSTarget*()> Target;
    // The material window (ShowMMSMoreWindow, CloseMMSMoreWindow).
    std::function<bool(const std::string& url, const std::string& caption)> ShowMoreWindow;
    std::function<void()> CloseMoreWindow;
    // Fetches `url` into "tmp/" as `name` (DownloadMaterial) and calls
    // `done` on the window thread, later or at once. Empty when the
    // download is under way; otherwise why it was refused (`done` then
    // never runs).
    std::function<std::string(const std::string& url, const std::string& name, TDownloadDone done)> Download;
  };

  explicit TMyExternal(Services services);
  ~TMyExternal();
  TMyExternal(const TMyExternal&) = delete;
  TMyExternal& operator=(const TMyExternal&) = delete;

  // "images"/"0" and "music"/"1" download `url` as the file `desc` and add
  // it to the frame; "text"/"2" sets the frame's text to `url`; "more"/"10"
  // open the material window at `url` with the caption `desc`. Every other
  // kind closes the material window once its work is done, a failed one
  // too. Failures go to Error.Log. Nothing a call meets (a refused
  // download, a thread that cannot start, memory) goes past this edge
  // into the browser: the answer is empty, or the failure's text for the
  // page.
  std::string GetData(const std::string& url, const std::string& type, const std::string& desc) noexcept;
  // Hands `text` to the receiver named by SetFormHandle; nobody else gets
  // it. Empty, or why it was not delivered.
  std::string DataMarket(const std::string& text) noexcept;
  void SetFormHandle(int id) { receiver_ = id; }

 private:
  std::string Dispatch(const std::string& url, const std::string& type, const std::string& desc);
  std::string TakeFile(TDataKind kind, const std::string& url, const std::string& name);
  void CloseMoreWindow();

  Services s_;
  int receiver_ = 0;
  // Gone with this object: a download that ends later touches nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillon
