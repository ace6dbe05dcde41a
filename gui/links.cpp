#include "gui/links.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "core/config/strings.h"

namespace quillon {

bool IsWebLink(std::string_view url) {
  url = Trim(url);
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() > scheme.size() && EqualsIgnoringAsciiCase(url.substr(0, scheme.size()), scheme)) {
      const char first = url[scheme.size()];
      return first != '/' && first != '?' && first != '#' && !IsBlankByte(first);
    }
  }
  return false;
}

bool OpenWebLink(std::string_view url) {
  if (!IsWebLink(url)) return false;
  const std::string_view text = Trim(url);
  const QUrl link(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::TolerantMode);
  return link.isValid() && QDesktopServices::openUrl(link);
}

}  // namespace quillon
