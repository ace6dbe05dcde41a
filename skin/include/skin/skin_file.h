// The packed skin file (".skn"): a short header, the list of the items it
// holds written as a component stream, and the items' bytes behind it.
// Reading checks every offset and length against the bytes it has, so a
// damaged or hostile file is refused instead of read past its end.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::skin {

// The property names below are stored by name in every packed file, so they
// are part of the format ("Postion" included).
struct TKZSkinFileItem {
  std::string FileName;      // UTF-8
  std::int64_t Postion = 0;  // offset of the item's bytes in the data blob
  std::int64_t Size = 0;     // byte count

  void Assign(const TKZSkinFileItem& source) { *this = source; }
  friend bool operator==(const TKZSkinFileItem&, const TKZSkinFileItem&) = default;
};

class TKZSkinFileList {
 public:
  // A new item (empty name, both numbers 0) at the end.
  TKZSkinFileItem& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // None when the index is not a position in the list.
  const TKZSkinFileItem* Items(int index) const;
  TKZSkinFileItem* Items(int index);
  // The first item whose name equals `name`, ignoring case and with the
  // separators of both read alike (SkinItemName); none when absent.
  const TKZSkinFileItem* FindItem(std::string_view name) const;
  void Clear() { items_.clear(); }
  void Assign(const TKZSkinFileList& source) { items_ = source.items_; }

 private:
  std::vector<TKZSkinFileItem> items_;
};

// The name an item is found by, the same for a packed skin and a plain one:
// "\" and "/" both separate folders (the result uses "/"), and empty and
// "." parts are dropped. Empty for a name no item may have: an absolute
// one, or one with a ".." part.
std::string SkinItemName(std::string_view name);

struct TKZSkinFileListPack {
  TKZSkinFileList SkinFileList;
  void SetSkinFileList(const TKZSkinFileList& list) { SkinFileList.Assign(list); }
};

// A component stream or packed file that cannot be what it claims to be;
// what() says where it went wrong.
class TSkinFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the stream of one stored file-list pack into `pack` (whose list is
// cleared first). Item names are decoded as UTF-8 when they are valid
// UTF-8 and as GBK otherwise. A property the stream leaves out keeps the
// new item's value. Throws TSkinFileError for anything outside the subset a
// file-list pack is written with, and for a stream that ends early.
void ReadComponentStream(std::string_view stream, TKZSkinFileListPack& pack);

// The stream of a pack, as the class library's streaming writes it: the
// smallest integer type that holds each number, and an empty name and a
// zero "Postion" left out.
std::string WriteComponentStream(const TKZSkinFileListPack& pack, std::string_view component_name = "SkinPack");

// The messages a failed read hands to the caller's log.
inline constexpr std::string_view kNotASkinFile = "加载的不是皮肤文件！";
inline constexpr std::string_view kSkinFileFailed = "加载皮肤文件发生异常：";

inline constexpr std::size_t kPackedHeaderSize = 27;

struct TPackedSkin {
  TKZSkinFileListPack Pack;
  QByteArray Blob;
};

// Reads a whole packed file held in memory. False with `message` set (one
// of the texts above, the second followed by the cause) when the magic
// words are wrong or anything in it does not fit; `out` is then unchanged.
bool ReadPackedSkinBytes(std::string_view file, TPackedSkin& out, std::string& message);
// The same for a file read into a byte array, whose blob then keeps the
// array's memory instead of copying it.
bool ReadPackedSkinBytes(QByteArray file, TPackedSkin& out, std::string& message);

// One item to pack: its name and its bytes.
struct TSkinPackEntry {
  std::string Name;
  QByteArray Data;
};

// A packed file holding the entries in order (the description first),
// their bytes back to back in the blob.
QByteArray WritePackedSkin(const std::vector<TSkinPackEntry>& entries);

}  // namespace quillon::skin
