#include "core/services/service_trace.h"

#include "core/config/error_log.h"

namespace quillon {
namespace {

bool NameIsSecret(std::string_view name) {
  for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
    auto lower = [&](std::size_t k) {
      char c = name[i + k];
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    };
    if (lower(0) == 'p' && lower(1) == 'a' && lower(2) == 's' && lower(3) == 's') return true;
  }
  return false;
}

}  // namespace

std::string RedactSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    std::size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos) break;
    out.append(text.substr(i, gt + 1 - i));
    i = gt + 1;
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    if (tag.empty() || tag[0] == '/' || tag[0] == '!' || tag[0] == '?' || tag.back() == '/') continue;
    std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
    if (!NameIsSecret(name)) continue;
    // Skip the element's text up to the next markup.
    std::size_t next = text.find('<', i);
    if (next == std::string_view::npos) next = text.size();
    if (next > i) out += "***";
    i = next;
  }
  out.append(text.substr(i));
  return out;
}

void TraceDocument(std::string_view heading, std::string_view document) {
  if (TraceEnabled()) WriteTrace(heading, RedactSecrets(document));
}

}  // namespace quillon
