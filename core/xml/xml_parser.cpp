#include "core/xml/xml_parser.h"

#include <cstdint>
#include <string>

#include "platform/encoding.h"

namespace quillon {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlankText(std::string_view text) {
  for (char c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Elements nested deeper than this are left out: their start and end tags
// are skipped and their text goes to the deepest element kept. The tree's
// own walkers (serialising, copying, searching at any depth) recurse, and
// no document this system reads nests anywhere near this deep.
constexpr std::size_t kMaxDepth = 256;

bool IsNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

// Decodes the reference at text[0] == '&' into `out`; returns how many
// bytes it took, 0 when it is not a reference this parser knows.
std::size_t DecodeReference(std::string_view text, std::string& out) {
  std::size_t semi = text.find(';', 1);
  if (semi == std::string_view::npos || semi > 12) return 0;
  std::string_view body = text.substr(1, semi - 1);
  if (body == "amp") {
    out += '&';
  } else if (body == "lt") {
    out += '<';
  } else if (body == "gt") {
    out += '>';
  } else if (body == "quot") {
    out += '"';
  } else if (body == "apos") {
    out += '\'';
  } else if (body.size() >= 2 && body[0] == '#') {
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t cp = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return 0;
      }
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (cp > 0x10FFFF) return 0;
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    platform::AppendUtf8(out, cp);
  } else {
    return 0;
  }
  return semi + 1;
}

void AppendDecoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      return;
    }
    out.append(text.substr(i, amp - i));
    std::size_t used = DecodeReference(text.substr(amp), out);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    i = amp + used;
  }
}

// One pass over the text; builds elements into the current tree and hands
// finished roots to the queue.
class Builder {
 public:
  Builder(std::string_view text, std::string_view stop_tag,
          std::deque<std::unique_ptr<TXMLTag>>& done)
      : text_(text), stop_tag_(stop_tag), done_(done) {}

  void Run() {
    std::size_t n = text_.size();
    while (pos_ < n) {
      if (text_[pos_] != '<') {
        std::size_t next = text_.find('<', pos_);
        if (next == std::string_view::npos) next = n;
        pending_.append(text_.substr(pos_, next - pos_));
        pos_ = next;
        continue;
      }
      std::string_view rest = text_.substr(pos_);
      bool ok;
      if (rest.starts_with("<!--")) {
        ok = SkipPast("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        ok = ReadCData();
      } else if (rest.starts_with("<!")) {
        ok = SkipDeclaration();
      } else if (rest.starts_with("<?")) {
        ok = SkipPast("?>");
      } else if (rest.starts_with("</")) {
        ok = ReadEndTag();
      } else if (rest.size() > 1 && IsNameStart(rest[1])) {
        ok = ReadStartTag();
      } else {
        // A "<" that begins no markup is part of the text.
        pending_ += '<';
        ++pos_;
        continue;
      }
      if (!ok) break;  // markup cut off by the end of the text
    }
    // Whatever is still open was never closed: dropped with its tree.
  }

 private:
  void FlushText() {
    if (pending_.empty()) return;
    std::string decoded;
    decoded.reserve(pending_.size());
    AppendDecoded(decoded, pending_);
    AddCharacterData(std::move(decoded), false);
    pending_.clear();
  }

  // Character data that directly follows other character data of the same
  // element joins it, as it does for any XML reader: a text the tree wrote
  // across several CDATA sections (each "]]>" splits one) comes back whole.
  // Blank data that follows no text adds nothing.
  void AddCharacterData(std::string text, bool cdata) {
    if (!current_) return;
    const auto& children = current_->Children();
    if (!children.empty() && children.back()->GetNodeType() == kTextNode) {
      static_cast<TXMLCData&>(*children.back()).AppendToText(text);
      return;
    }
    if (IsBlankText(text)) return;
    auto node = std::make_unique<TXMLCData>();
    node->SetRawText(std::move(text), cdata);
    current_->AddNode(std::move(node));
  }

  bool SkipPast(std::string_view marker) {
    std::size_t end = text_.find(marker, pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + marker.size();
    return true;
  }

  bool SkipDeclaration() {
    int depth = 0;
    for (std::size_t i = pos_ + 2; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (c == '>' && depth <= 0) {
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }

  bool ReadCData() {
    FlushText();
    std::size_t start = pos_ + 9;
    std::size_t end = text_.find("]]>", start);
    if (end == std::string_view::npos) return false;
    AddCharacterData(std::string(text_.substr(start, end - start)), true);
    pos_ = end + 3;
    return true;
  }

  bool ReadEndTag() {
    FlushText();
    std::size_t end = text_.find('>', pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + 1;
    Close();
    return true;
  }

  bool ReadStartTag() {
    FlushText();
    std::size_t n = text_.size();
    std::size_t i = pos_ + 1;
    std::size_t name_start = i;
    while (i < n && !IsBlank(text_[i]) && text_[i] != '/' && text_[i] != '>') ++i;
    auto tag = std::make_unique<TXMLTag>(std::string(TrimXMLText(text_.substr(name_start, i - name_start))));
    bool empty = false;
    for (;;) {
      while (i < n && IsBlank(text_[i])) ++i;
      if (i >= n) return false;
      if (text_[i] == '>') {
        ++i;
        break;
      }
      if (text_[i] == '/') {
        if (i + 1 < n && text_[i + 1] == '>') {
          empty = true;
          i += 2;
          break;
        }
        ++i;  // a stray slash inside the tag
        continue;
      }
      std::size_t key_start = i;
      while (i < n && !IsBlank(text_[i]) && text_[i] != '=' && text_[i] != '>' && text_[i] != '/') ++i;
      std::string key(text_.substr(key_start, i - key_start));
      while (i < n && IsBlank(text_[i])) ++i;
      std::string value;
      if (i < n && text_[i] == '=') {
        ++i;
        while (i < n && IsBlank(text_[i])) ++i;
        if (i >= n) return false;
        if (text_[i] == '"' || text_[i] == '\'') {
          char quote = text_[i];
          std::size_t close = text_.find(quote, i + 1);
          if (close == std::string_view::npos) return false;
          AppendDecoded(value, text_.substr(i + 1, close - i - 1));
          i = close + 1;
        } else {
          std::size_t value_start = i;
          while (i < n && !IsBlank(text_[i]) && text_[i] != '>') ++i;
          AppendDecoded(value, text_.substr(value_start, i - value_start));
        }
      }
      if (!key.empty()) tag->SetAttribute(key, std::move(value));
    }
    pos_ = i;
    bool close_now = empty || (!stop_tag_.empty() && tag->GetName() == stop_tag_);
    if (depth_ >= kMaxDepth) {
      if (!close_now) ++skipped_;
      return true;
    }
    if (current_) {
      current_ = current_->AdoptChild(std::move(tag));
    } else {
      root_ = std::move(tag);
      current_ = root_.get();
    }
    ++depth_;
    if (close_now) Close();
    return true;
  }

  void Close() {
    if (skipped_ > 0) {
      --skipped_;
      return;
    }
    if (!current_) return;
    current_ = current_->Parent();
    --depth_;
    if (!current_) done_.push_back(std::move(root_));
  }

  std::string_view text_;
  std::string_view stop_tag_;
  std::deque<std::unique_ptr<TXMLTag>>& done_;
  std::size_t pos_ = 0;
  std::string pending_;
  std::unique_ptr<TXMLTag> root_;
  TXMLTag* current_ = nullptr;
  std::size_t depth_ = 0;    // elements open in the tree
  std::size_t skipped_ = 0;  // start tags left out below the deepest one kept
};

}  // namespace

std::string DecodeXMLEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendDecoded(out, text);
  return out;
}

void TXMLTagParser::Parse(std::string_view text, std::string_view stop_tag) {
  Builder(text, TrimXMLText(stop_tag), done_).Run();
}

std::unique_ptr<TXMLTag> TXMLTagParser::TakeFirst() {
  if (done_.empty()) return nullptr;
  auto first = std::move(done_.front());
  done_.pop_front();
  return first;
}

std::unique_ptr<TXMLTag> ParseFirstTag(std::string_view text) {
  TXMLTagParser parser;
  parser.Parse(text);
  return parser.TakeFirst();
}

}  // namespace quillon
