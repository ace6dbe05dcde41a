// A packed skin file (".skn") read from bytes: the header, the component
// stream of its file list and the items behind it. Whatever the bytes, a
// read either fails with one of the two messages or gives items that lie
// inside the data, and a file list that reads writes back to one that reads
// the same.
#include <QByteArray>

#include "fuzz_support.h"
#include "skin/skin_file.h"

using namespace quillon;
using namespace quillon::skin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);

  TPackedSkin packed;
  std::string message;
  if (ReadPackedSkinBytes(bytes, packed, message)) {
    FUZZ_CHECK(message.empty());
    const TKZSkinFileList& list = packed.Pack.SkinFileList;
    for (int i = 0; i < list.Count(); ++i) {
      const TKZSkinFileItem& item = *list.Items(i);
      FUZZ_CHECK(item.Postion >= 0 && item.Size >= 0 && item.Postion + item.Size <= packed.Blob.size());
      FUZZ_CHECK(packed.Blob.mid(item.Postion, item.Size).size() == item.Size);
    }
  } else {
    FUZZ_CHECK(message == kNotASkinFile || message.starts_with(kSkinFileFailed));
    FUZZ_CHECK(packed.Pack.SkinFileList.Count() == 0 && packed.Blob.isEmpty());
  }

  // The bytes as a bare component stream.
  TKZSkinFileListPack pack;
  try {
    ReadComponentStream(bytes, pack);
  } catch (const TSkinFileError&) {
    FUZZ_CHECK(pack.SkinFileList.Count() == 0);
    return 0;
  }
  TKZSkinFileListPack again;
  ReadComponentStream(WriteComponentStream(pack), again);
  FUZZ_CHECK(again.SkinFileList.Count() == pack.SkinFileList.Count());
  for (int i = 0; i < pack.SkinFileList.Count(); ++i) {
    FUZZ_CHECK(*again.SkinFileList.Items(i) == *pack.SkinFileList.Items(i));
  }
  return 0;
}
