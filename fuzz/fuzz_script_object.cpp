// The script object's entry points with what a page's script may pass:
// arbitrary kinds, addresses, file names and profession texts go to GetData
// and DataMarket, with a fake MMS frame, a fake material window and a
// download whose fetch answers at once. Whatever the input, no file is
// written outside the program folder's "tmp/", and a trade handed back is
// part of the text it came from.
#include <filesystem>
#include <string>

#include "core/config/paths.h"
#include "fuzz_support.h"
#include "web/material_download.h"
#include "web/script_object.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

class Frame : public TMMSTarget {
 public:
  void AddImageFile(const std::string& path) override { Check(path); }
  void AddMusicFile(const std::string& path) override { Check(path); }
  void SetFrameText(const std::string&) override {}

 private:
  static void Check(const std::string& path) {
    FUZZ_CHECK(fs::path(path).parent_path() == fs::path(MaterialFolder()).parent_path());
  }
};

// Every file of the scratch program folder is Error.Log or directly in tmp/.
void CheckOnlyTmpWritten() {
  const fs::path home = fs::path(ProgramDir()).parent_path();
  const fs::path tmp = fs::path(MaterialFolder()).parent_path();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory()) continue;
    const fs::path& file = it->path();
    FUZZ_CHECK(file.parent_path() == tmp || (file.parent_path() == home && file.filename() == "Error.Log"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 4);
  const std::string type(parts.size() > 0 ? parts[0] : "");
  const std::string url(parts.size() > 1 ? parts[1] : "");
  const std::string desc(parts.size() > 2 ? parts[2] : "");
  const std::string text(parts.size() > 3 ? parts[3] : "");

  std::error_code ec;
  const bool absolute_existed = fs::path(desc).is_absolute() && fs::exists(desc, ec);

  Frame frame;
  TMMSTargetRegistration registration(frame);
  TMyExternal::Services s;
  s.ShowMoreWindow = [](const std::string& more_url, const std::string&) {
    FUZZ_CHECK(more_url.empty() || IsWebAddress(more_url));
    return true;
  };
  s.CloseMoreWindow = [] {};
  s.Download = [](const std::string& file_url, const std::string& name, TDownloadDone done) {
    done(DownloadMaterial(file_url, name, [](const std::string&) { return std::string("GIF89a"); }));
    return std::string();
  };
  TMyExternal external(s);
  (void)external.GetData(url, type, desc);

  std::string trade;
  {
    TProfessionReceiverRegistration receiver([&trade](const std::string& got) { trade = ProfessionFromText(got); });
    external.SetFormHandle(receiver.Id());
    FUZZ_CHECK(external.DataMarket(text).empty());
    FUZZ_CHECK(text.find(trade) != std::string::npos);
  }
  FUZZ_CHECK(!external.DataMarket(text).empty());  // the receiver is gone: nothing arrives

  CheckOnlyTmpWritten();
  if (fs::path(desc).is_absolute()) FUZZ_CHECK(absolute_existed || !fs::exists(desc, ec));
  fs::remove_all(MaterialFolder(), ec);
  fuzz::DropErrorLog();
  return 0;
}
