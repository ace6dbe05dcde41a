// ".ems" message files that users open, read the way the compose page
// imports them (at most its 10 frames, each text cut to its 300
// characters; the seeds also hold the shapes whose parse once took
// gigabytes: bare markup after a frame, a root of empty attributes, GBK
// that grows as it is read). Whatever the bytes: no file appears
// in the program folder outside "tmp", a refusal leaves the list empty and
// "tmp" as it was, a message that imports exports again and imports again
// to the same frames, and once the frames are gone nothing of theirs is
// left in "tmp".
#include <filesystem>
#include <set>
#include <string>

#include "core/mms/frame_list.h"
#include "fuzz_support.h"
#include "platform/encoding.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out.insert(fs::relative(it->path(), dir).string());
  }
  return out;
}

// What the compose page takes.
constexpr TEmsBounds kPage{.Frames = 10, .TextCharacters = 300};

// Characters of each frame's text.
bool TextsWithin(const TFrameList& list, std::size_t most) {
  for (int i = 0; i < list.Count(); ++i) {
    const TFrameTxt* text = PartsOf(*list.GetFrame(i)).Text;
    if (!text) continue;
    std::size_t pos = 0, count = 0;
    while (pos < text->Text().size()) {
      platform::NextUtf8(text->Text(), pos);
      ++count;
    }
    if (count > most) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path program = fs::path(fuzz::ScratchDir()) / "program";
  std::error_code ec;
  fs::remove_all(program, ec);
  fs::create_directories(program);
  const std::string file = fuzz::WriteScratchFile("in.ems", fuzz::AsText(data, size));

  TFrameNames names;
  TFrameFactory factory(names);
  {
    TFrameList list(factory, program.string() + "/");
    std::string subject;
    const TMMSResult result = list.ImportEmsXML(file, subject, kPage);
    std::set<std::string> files = Listing(program);
    files.erase("tmp");
    std::set<std::string> outside;
    for (const std::string& f : files) {
      if (!f.starts_with("tmp/")) outside.insert(f);
    }
    FUZZ_CHECK(outside.empty());
    if (!result.Ok) {
      FUZZ_CHECK(!result.Error.empty());
      FUZZ_CHECK(list.Count() == 0);
      FUZZ_CHECK(files.empty());
    } else {
      const TEmsExport again = list.ExportEmsXML("", subject);
      FUZZ_CHECK(again.Error.empty());
      TFrameList copy(factory, program.string() + "/");
      std::string copy_subject;
      FUZZ_CHECK(list.Count() <= kPage.Frames);
      FUZZ_CHECK(TextsWithin(list, static_cast<std::size_t>(kPage.TextCharacters)));
      const TMMSResult reread =
          copy.ImportEmsXML(fuzz::WriteScratchFile("again.ems", again.Xml), copy_subject, kPage);
      FUZZ_CHECK(reread.Ok && reread.Notice.empty());
      FUZZ_CHECK(copy.Count() == list.Count());
      FUZZ_CHECK(copy.GetPartCount() == list.GetPartCount());
      FUZZ_CHECK(copy.GetTotalSize() == list.GetTotalSize());
      (void)list.BuildSMIL();
      (void)list.BuildFileInfo();
    }
  }
  // The ring tones' copies went with their parts.
  FUZZ_CHECK(Listing(program / "tmp").empty());
  fs::remove_all(program, ec);
  fuzz::DropErrorLog();
  return 0;
}
