/*
 * Reads and writes packed skin files: a fixed-size header with a signature and, at offset 19, the
 * length of a component stream, then that stream, then one blob holding every packed file's bytes.
 * The stream uses the class library's binary property format, and it lists each file's name, start
 * offset within the blob and size. Reading checks the header, parses the stream with
 * TStreamReader, ReadItem and ReadComponentStream, checks each item's range against the blob and
 * keeps the blob by trimming the input array. Writing lays the items out with consecutive offsets,
 * serialises them with the Write helpers and appends the data in item order. FindItem looks up
 * names after SkinItemName normalises them.
 */
#include "skin/skin_file.h"

#include <cstring>
#include <limits>

#include "platform/encoding.h"
#include "skin/skin_types.h"

namespace quillon::skin {

namespace {

// The value types of the class library's component streams that a file-list
// pack uses.
enum TValueType : std::uint8_t {
  // These byte values are the tags written in the stream, so they must stay as they are; any other
  // tag is rejected where it is read.
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaLString = 12,
  vaCollection = 14,
  vaInt64 = 19,
};

// Reads little-endian values from a byte range, never past its end.
class TStreamReader {
 public:
  explicit TStreamReader(std::string_view bytes) : bytes_(bytes) {}

  std::string_view Take(std::size_t count) {
    // The count is compared with the bytes left, which never underflows since pos_ stays within
    // the range, so a huge count cannot wrap around.
    if (count > bytes_.size() - pos_) throw TSkinFileError("the component stream ends early");
    std::string_view part = bytes_.substr(pos_, count);
    pos_ += count;
    return part;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint64_t Unsigned(std::size_t width) {
    const std::string_view part = Take(width);
    std::uint64_t value = 0;
    // Walks from the last byte back to the first, so the bytes 34 12 give 0x1234.
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(part[i]);
    return value;
  }
  // A name: one length byte, then the bytes.
  std::string_view ShortString() { return Take(Byte()); }

  // The cast to the signed type of each width sign-extends, so vaInt8 followed by FF gives -1.
  std::int64_t Integer() {
    switch (Byte()) {
      case vaInt8: return static_cast<std::int8_t>(Unsigned(1));
      case vaInt16: return static_cast<std::int16_t>(Unsigned(2));
      case vaInt32: return static_cast<std::int32_t>(Unsigned(4));
      case vaInt64: return static_cast<std::int64_t>(Unsigned(8));
      default: throw TSkinFileError("an integer property holds no integer");
    }
  }
  // The short form has a one-byte length, so it holds at most 255 bytes; the long form has a
  // four-byte length.
  std::string_view String() {
    switch (Byte()) {
      case vaString: return Take(Byte());
      case vaLString: return Take(static_cast<std::size_t>(Unsigned(4)));
      default: throw TSkinFileError("a text property holds no text");
    }
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Properties run until a zero-length name; a repeated property overwrites the earlier one, and an
// absent one keeps the value the new item had.
void ReadItem(TStreamReader& in, TKZSkinFileItem& item) {
  for (;;) {
    const std::string_view name = in.ShortString();
    if (name.empty()) return;
    if (name == "FileName") {
      item.FileName = platform::DecodeForeignText(in.String());
    } else if (name == "Postion") {
      item.Postion = in.Integer();
    } else if (name == "Size") {
      item.Size = in.Integer();
    } else {
      throw TSkinFileError("a file item has the unknown property \"" + platform::DecodeForeignText(name) + "\"");
    }
  }
}

// The length is one byte, so callers keep text to 255 bytes, as WriteComponentStream does for the
// component name.
void WriteShortString(std::string& out, std::string_view text) {
  out.push_back(static_cast<char>(text.size()));
  out.append(text);
}

void WriteUnsigned(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Picks the narrowest tag that holds the value: 300 (0x012C) becomes vaInt16 followed by 2C 01.
void WriteInteger(std::string& out, std::int64_t value) {
  if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
    out.push_back(static_cast<char>(vaInt8));
    WriteUnsigned(out, static_cast<std::uint64_t>(value), 1);
  } else if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max()) {
    out.push_back(static_cast<char>(vaInt16));
    WriteUnsigned(out, static_cast<std::uint64_t>(value), 2);
  } else if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
    out.push_back(static_cast<char>(vaInt32));
    WriteUnsigned(out, static_cast<std::uint64_t>(value), 4);
  } else {
    out.push_back(static_cast<char>(vaInt64));
    WriteUnsigned(out, static_cast<std::uint64_t>(value), 8);
  }
}

// Text longer than 255 bytes would wrap the one-byte length, so it takes the four-byte form.
void WriteString(std::string& out, std::string_view text) {
  if (text.size() <= 255) {
    out.push_back(static_cast<char>(vaString));
    WriteShortString(out, text);
  } else {
    out.push_back(static_cast<char>(vaLString));
    WriteUnsigned(out, text.size(), 4);
    out.append(text);
  }
}

// Callers must have at least at + 4 bytes; ReadPackedSkinBytes checks the header size before
// calling it.
std::uint32_t Dword(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

TKZSkinFileItem& TKZSkinFileList::Add() { return items_.emplace_back(); }

// An index out of range gives nullptr instead of failing.
const TKZSkinFileItem* TKZSkinFileList::Items(int index) const {
  return index >= 0 && index < Count() ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

TKZSkinFileItem* TKZSkinFileList::Items(int index) {
  return index >= 0 && index < Count() ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

// Returns an empty name for empty or rooted input or any ".." part, drops empty and "." parts and
// joins the rest with "/": "skins\\.\\a//b.png" gives "skins/a/b.png", and "a/../b" gives "".
std::string SkinItemName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return {};
  std::string out;
  while (!name.empty()) {
    const auto end = name.find_first_of("/\\");
    const std::string_view part = name.substr(0, end);
    name.remove_prefix(end == std::string_view::npos ? name.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    if (!out.empty()) out += '/';
    out.append(part);
  }
  return out;
}

// An empty result never matches, so rejected names find nothing; among items with the same name
// the first one wins.
const TKZSkinFileItem* TKZSkinFileList::FindItem(std::string_view name) const {
  const std::string wanted = SkinItemName(name);
  if (wanted.empty()) return nullptr;
  for (const TKZSkinFileItem& item : items_) {
    if (SameTextIgnoringCase(SkinItemName(item.FileName), wanted)) return &item;
  }
  return nullptr;
}

// The stream holds the signature, class name, component name, then properties until an empty name,
// then a null for the children. A repeated SkinFileList replaces the earlier one, and the pack is
// filled only after the whole stream has been read, so a failure leaves it untouched.
void ReadComponentStream(std::string_view stream, TKZSkinFileListPack& pack) {
  TStreamReader in(stream);
  if (in.Take(4) != "TPF0") throw TSkinFileError("the component stream has no signature");
  (void)in.ShortString();  // the class name: the pack to fill is given
  (void)in.ShortString();  // the component name
  TKZSkinFileList list;
  for (;;) {
    const std::string_view property = in.ShortString();
    if (property.empty()) break;
    if (property != "SkinFileList") {
      throw TSkinFileError("the pack has the unknown property \"" + platform::DecodeForeignText(property) + "\"");
    }
    if (in.Byte() != vaCollection) throw TSkinFileError("the file list is no collection");
    list.Clear();
    for (;;) {
      const std::uint8_t marker = in.Byte();
      if (marker == vaNull) break;
      if (marker != vaList) throw TSkinFileError("a file item does not start as a list");
      ReadItem(in, list.Add());
    }
  }
  if (in.Byte() != vaNull) throw TSkinFileError("the pack holds child components");
  pack.SkinFileList.Assign(list);
}

// FileName is left out when empty and Postion when zero; the reader skips absent properties, so
// they keep a new item's values.
std::string WriteComponentStream(const TKZSkinFileListPack& pack, std::string_view component_name) {
  std::string out = "TPF0";
  WriteShortString(out, "TKZSkinFileListPack");
  WriteShortString(out, component_name.substr(0, 255));
  WriteShortString(out, "SkinFileList");
  out.push_back(static_cast<char>(vaCollection));
  for (int i = 0; i < pack.SkinFileList.Count(); ++i) {
    const TKZSkinFileItem& item = *pack.SkinFileList.Items(i);
    out.push_back(static_cast<char>(vaList));
    if (!item.FileName.empty()) {
      WriteShortString(out, "FileName");
      WriteString(out, item.FileName);
    }
    if (item.Postion != 0) {
      WriteShortString(out, "Postion");
      WriteInteger(out, item.Postion);
    }
    WriteShortString(out, "Size");
    WriteInteger(out, item.Size);
    out.push_back(static_cast<char>(vaNull));
  }
  out.push_back(static_cast<char>(vaNull));  // the collection
  out.push_back(static_cast<char>(vaNull));  // the properties
  out.push_back(static_cast<char>(vaNull));  // the children
  return out;
}

bool ReadPackedSkinBytes(std::string_view file, TPackedSkin& out, std::string& message) {
  return ReadPackedSkinBytes(QByteArray(file.data(), static_cast<qsizetype>(file.size())), out, message);
}

// The array is taken by value so that the blob can keep its storage.
bool ReadPackedSkinBytes(QByteArray bytes, TPackedSkin& out, std::string& message) {
  const std::string_view file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The size check comes first so that the Dword reads stay inside the file.
  if (file.size() < kPackedHeaderSize || Dword(file, 4) != 0x002B5243u || Dword(file, 0) != 0xDB2836DBu) {
    message = kNotASkinFile;
    return false;
  }
  // Only the low 32 bits of the length count; the high ones are ignored.
  const std::size_t n = Dword(file, 19);
  try {
    // The length is compared with what remains after the header instead of being added, so it
    // cannot overflow.
    if (n > file.size() - kPackedHeaderSize) throw TSkinFileError("the component stream runs past the end of the file");
    TPackedSkin packed;
    ReadComponentStream(file.substr(kPackedHeaderSize, n), packed.Pack);
    const std::string_view blob = file.substr(kPackedHeaderSize + n);
    const auto blob_size = static_cast<std::int64_t>(blob.size());
    const TKZSkinFileList& list = packed.Pack.SkinFileList;
    for (int i = 0; i < list.Count(); ++i) {
      const TKZSkinFileItem& item = *list.Items(i);
      // Postion is checked against the blob before Size is compared with the remainder, so the
      // subtraction stays non-negative: with a blob of 100, Postion 90 and Size 20 fails since 20
      // > 10.
      if (item.Postion < 0 || item.Size < 0 || item.Postion > blob_size || item.Size > blob_size - item.Postion) {
        throw TSkinFileError("item " + std::to_string(i) + " (\"" + item.FileName + "\") lies outside the data");
      }
    }
    // Taking bytes off the front of an array that is not shared moves its
    // start and copies nothing.
    packed.Blob = std::move(bytes);
    // Afterwards the Blob starts at the first data byte, so each Postion is an offset into it.
    packed.Blob.remove(0, static_cast<qsizetype>(kPackedHeaderSize + n));
    // out is assigned only on success; on failure it keeps its old value and only message changes.
    out = std::move(packed);
    return true;
  } catch (const TSkinFileError& error) {
    message = std::string(kSkinFileFailed) + error.what();
    return false;
  }
}

// Offsets follow one another: entries of 10 and 5 bytes get Postion 0 and 10, and the blob is 15
// bytes.
QByteArray WritePackedSkin(const std::vector<TSkinPackEntry>& entries) {
  TKZSkinFileListPack pack;
  std::int64_t offset = 0;
  for (const TSkinPackEntry& entry : entries) {
    TKZSkinFileItem& item = pack.SkinFileList.Add();
    item.FileName = entry.Name;
    item.Postion = offset;
    item.Size = entry.Data.size();
    offset += entry.Data.size();
  }
  const std::string stream = WriteComponentStream(pack);
  // The header is zero-filled, begins with the signature and holds the stream length as 8
  // little-endian bytes at offset 19, of which the reader uses the low 4.
  std::string header(kPackedHeaderSize, '\0');
  const unsigned char magic[8] = {0xDB, 0x36, 0x28, 0xDB, 0x43, 0x52, 0x2B, 0x00};
  std::memcpy(header.data(), magic, sizeof magic);
  std::string length;
  WriteUnsigned(length, stream.size(), 8);
  header.replace(19, 8, length);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(header.size() + stream.size()) + offset);
  out.append(header.data(), static_cast<qsizetype>(header.size()));
  out.append(stream.data(), static_cast<qsizetype>(stream.size()));
  // The data goes in the same order as the items, matching the offsets set above.
  for (const TSkinPackEntry& entry : entries) out.append(entry.Data);
  return out;
}

}  // namespace quillon::skin
