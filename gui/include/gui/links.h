// Links that come from the server or the configuration go to the desktop's
// browser only when they are web addresses; anything else (a file, a
// program, another scheme) could make the desktop run something.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

class QDialog;
class QWidget;

namespace quillon {

// True for "http://" or "https://" (any letter case) followed by a host.
bool IsWebLink(std::string_view url);

// Opens the link in the desktop's browser when it is a web link; false
// (and nothing opened) otherwise.
bool OpenWebLink(std::string_view url);

// What the user reads when a link could not be opened.
inline constexpr const char* kLinkNotOpenedText =
    "无法在浏览器中打开这个网页。\n请复制下面的网址，粘贴到浏览器的地址栏中打开：";

// The box that says so: caption "提示", the text, the address in a
// read-only field (selected, so that Ctrl+C copies it), "复制网址", which
// puts it on the clipboard, and "确定". Owned by `parent` (or the active
// window); not shown.
std::unique_ptr<QDialog> CreateLinkNotOpenedBox(std::string_view url, QWidget* parent = nullptr);

// Opens the link (OpenWebLink, or `open` when given); when the desktop did
// not open it (no browser it knows, or no web link), shows that box
// modally. True when the link was opened.
bool OpenWebLinkOrTell(std::string_view url, QWidget* parent = nullptr,
                       const std::function<bool(std::string_view)>& open = {});

}  // namespace quillon
