// A skin loaded whole. The input is a description, then (after a NUL) the
// bytes of a file named "p" and (after another) those of one named "c", so
// that pictures and cursors can name them. It loads once as a plain ".xml"
// skin beside those files and once packed into a ".skn", each time into
// skin data that holds a good skin already. A load either succeeds, or fails and leaves that skin
// in place; every element a load builds can be found again by its kind and
// id; and the two forms read the same: the same pictures found, whatever
// separators and letter case the description names them with.
#include <QGuiApplication>
#include <QImageReader>

#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "skin/skin_data.h"

using namespace quillon;
using namespace quillon::skin;

namespace {

constexpr std::string_view kGood =
    R"(<Skin version="1"><Windows><Known><Button id="Default"/></Known></Windows></Skin>)";

void CheckLoaded(const TKZSkinData& data) {
  for (const auto& form_skin : data.FormSkins()) {
    FUZZ_CHECK(data.FindFormSkin(form_skin->Name) != nullptr);
    for (const auto& element : form_skin->Elements) {
      TDataSkinObject* found = FindSkinObject(form_skin.get(), element->KindName(), element->Id);
      FUZZ_CHECK(found != nullptr && found->KindName() == element->KindName());
      if (element->Cursor != 0) FUZZ_CHECK(data.Cursor(element->Cursor) != nullptr);
    }
  }
}

// Which of the loaded skin's pieces and picture elements hold a picture;
// empty when the load failed.
std::string Load(const std::string& file, const std::string& good_file) {
  TKZSkinData data;
  std::string message;
  FUZZ_CHECK(data.LoadSkinFile(good_file, &message));
  if (!data.LoadSkinFile(file, &message)) {
    FUZZ_CHECK(data.SkinFileName() == good_file);
    FUZZ_CHECK(FindSkinObject(data.FindFormSkin("Known"), TDataButtonSkinObject::kKind, "") != nullptr);
    return {};
  }
  FUZZ_CHECK(message.empty());
  CheckLoaded(data);
  std::string found = "loaded ";
  for (const auto& form_skin : data.FormSkins()) {
    for (const auto& piece : form_skin->Backgrounds) found += piece->Picture.Empty() ? '-' : 'p';
    for (const auto& element : form_skin->Elements) {
      if (element->KindName() != TDataPictureSkinObject::kKind) continue;
      found += static_cast<const TDataPictureSkinObject&>(*element).Picture.Empty() ? '-' : 'p';
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Cursors become pixmaps, which need the GUI; pictures stay small. The
  // application lives until the process ends: destroyed among the exit
  // handlers it would outlive what it uses.
  (void)fuzz::ScratchDir();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int app_argc = 1;
  static char* app_argv[] = {(*argv)[0], nullptr};
  (void)argc;
  static auto* app = new QGuiApplication(app_argc, app_argv);
  (void)app;
  QImageReader::setAllocationLimit(8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::SplitInput(fuzz::AsText(data, size), 3);
  const auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
  const auto bytes = [](std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); };
  const std::string good = fuzz::WriteScratchFile("good.xml", kGood);
  // The plain skin's folder holds what the pack holds, and nothing else.
  std::filesystem::create_directories(fuzz::ScratchDir() + "/plain");
  fuzz::WriteScratchFile("plain/p", part(1));
  fuzz::WriteScratchFile("plain/c", part(2));
  const std::string plain = Load(fuzz::WriteScratchFile("plain/skin.xml", part(0)), good);
  const QByteArray packed =
      WritePackedSkin({{"skin.xml", bytes(part(0))}, {"p", bytes(part(1))}, {"c", bytes(part(2))}});
  const std::string from_pack = Load(fuzz::WriteScratchFile("skin.skn", packed.toStdString()), good);
  FUZZ_CHECK(plain == from_pack);
  return 0;
}
