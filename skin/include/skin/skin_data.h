// The skin a form carries: it loads a packed ".skn" or a plain ".xml" skin,
// turns the description into window skins (skin_objects.h), and tells every
// skinned form that a new skin arrived. Skinned controls keep a reference to
// one TKZSkinData and look their element up in it.
//
// Loading never writes a file: the description and the cursors of a packed
// skin are read from memory, and a plain skin's pictures and cursors are
// read only from inside its own folder. A load that fails for any reason
// leaves the skin that was loaded before in place.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_file.h"
#include "skin/skin_objects.h"
#include "skin/xml_parser.h"

namespace quillon::skin {

class TKZSkinData;

// A description value that does not convert (a colour, number or flag);
// what() names the value.
class TSkinValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "#" and hexadecimal in the colour layout (low byte red): "#0000FF" is pure
// red. The text is trimmed; empty gives `default_color`; text not starting
// with "#" gives black. Throws TSkinValueError for digits that are not hex.
TColor ParseColor(std::string_view text, TColor default_color);
// Decimal with an optional sign, or "$" and up to eight hex digits (which
// wrap into 32 bits: "$FFFFFFFF" is -1). Throws TSkinValueError otherwise.
int ParseSkinInteger(std::string_view text);
// "True" or "False" ignoring case, or an integer as above (0 is false).
bool ParseSkinBoolean(std::string_view text);

// The first element of the window skin whose kind name and id equal the
// ones asked for, ignoring case; a blank id asks for "Default". None when
// the window skin (or such an element) is missing.
TDataSkinObject* FindSkinObject(const TDataFormSkinObject* form_skin, std::string_view kind_name,
                                std::string_view id);

// Everything one description produces, built aside and swapped in whole.
struct TSkinModel {
  TSkinModel();
  TColor BorderColor = clBtnFace;
  std::vector<std::unique_ptr<TDataFormSkinObject>> FormSkins;
  TDataSkinMenus Menus;
  // The cursors the elements name, numbered from 1 in the order they were
  // read; an element's Cursor is its number here.
  std::map<int, QCursor> Cursors;
};

class TKZSkinReader {
 public:
  explicit TKZSkinReader(TKZSkinData* owner) : owner_(owner) {}
  TKZSkinReader(const TKZSkinReader&) = delete;
  TKZSkinReader& operator=(const TKZSkinReader&) = delete;

  // Opens the skin: a missing file, a description without a "Skin" root
  // carrying "version", gives false. A packed file that is damaged throws
  // TSkinFileError with ReadPackedSkin's message. On success the root's
  // "bordercolor" is in BorderColor(); on failure the reader may be half
  // filled and is thrown away by its caller.
  bool OpenSkin(const std::filesystem::path& path);
  // The packed file read into the pack and the blob; false with the message
  // for the log when it cannot be.
  bool ReadPackedSkin(const std::filesystem::path& path, std::string& message);

  // The item's bytes; empty when there is no such item.
  void ItemStreamByIndex(int index, QByteArray& stream) const;
  void ItemStreamByName(std::string_view name, QByteArray& stream) const;
  // The named picture: a pack item (its name compared ignoring case), or
  // for a plain skin a file inside the skin's folder ("\" or "/" between
  // folders, each part's case ignored when it does not exist as written;
  // nothing absolute, no "..", no link out of the folder). A blank name does
  // nothing; a name the pack lacks empties the picture, a file that is not
  // there leaves it as it was.
  void LoadPicture(TKZGDIPPicture& picture, std::string_view name) const;
  // The named cursor file, registered in `model`'s cursor table; the
  // element then names it. An animated or unreadable cursor, or a missing
  // one, leaves the element without a cursor.
  void LoadCursorItem(TSkinModel& model, TDataSkinObject& element, std::string_view name) const;

  // The description's readers. They fill `model` and throw TSkinValueError
  // for a value that does not convert.
  void ReadMenuColors(TSkinModel& model);
  void ReadWindows(TSkinModel& model);
  void ReadWindowSkin(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window);
  void ReadSysButtons(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window);
  void ReadElements(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window);
  // The element and face that both kinds of button read.
  void ReadButtonFace(TSkinModel& model, const TXMLTag* node, TDataSkinObject& object, TButtonFaceData& face);
  void ReadButton(TSkinModel& model, const TXMLTag* node, TDataButtonSkinObject& object);
  void ReadWinButton(TSkinModel& model, const TXMLTag* node, TDataWinButtonSkinObject& object);
  void ReadPanel(TSkinModel& model, const TXMLTag* node, TDataSkinPanel& object);
  void ReadButtonGroup(TSkinModel& model, const TXMLTag* node, TDataSkinButtonGroup& object);
  void ReadPicture(TSkinModel& model, const TXMLTag* node, TDataPictureSkinObject& object);
  void ReadPageControl(TSkinModel& model, const TXMLTag* node, TDataSkinPageControl& object);
  void ReadCheckBox(TSkinModel& model, const TXMLTag* node, TDataSkinCheckBox& object);
  void ReadRadioBox(TSkinModel& model, const TXMLTag* node, TDataSkinRadioBox& object);
  void ReadListBox(TSkinModel& model, const TXMLTag* node, TDataSkinListBox& object);
  int ReadAnchors(const TXMLTag* node);

  bool Packed() const { return packed_; }
  // The folder a plain skin's pictures are read from (with a trailing "/");
  // empty for a packed skin, whose pictures come from the pack.
  const std::filesystem::path& SkinFolder() const { return skin_folder_; }
  const TXMLTag* Root() const { return root_.get(); }
  const TKZSkinFileListPack& FileListPack() const { return packed_skin_.Pack; }
  TColor BorderColor() const { return border_color_; }
  TKZSkinData* Owner() const { return owner_; }

 private:
  // The bytes of a plain skin's file, when the name stays inside its folder.
  std::optional<QByteArray> FolderFile(std::string_view name) const;
  // The bytes a picture or cursor name stands for, from the pack or the folder.
  std::optional<QByteArray> NamedBytes(std::string_view name) const;
  void ReadBase(TSkinModel& model, const TXMLTag* node, TDataSkinObject& object, int default_zorder);
  std::string Text(const TXMLTag* node, std::string_view attr);
  int Integer(const TXMLTag* node, std::string_view attr, int default_value);
  bool Boolean(const TXMLTag* node, std::string_view attr, bool default_value);
  TColor Color(const TXMLTag* node, std::string_view attr, TColor default_value);
  void Picture(const TXMLTag* node, std::string_view attr, TKZGDIPPicture& picture);

  TKZSkinData* owner_;
  TKZLibXMLParser parser_;
  std::unique_ptr<TXMLTag> root_;
  std::filesystem::path skin_folder_;
  bool packed_ = false;
  TPackedSkin packed_skin_;
  TColor border_color_ = clBtnFace;
};

class TKZSkinData {
 public:
  // `owner` is the form that carries the skin data (none for a skin shared
  // by several forms); it hears of a new skin first.
  explicit TKZSkinData(QObject* owner = nullptr);
  ~TKZSkinData();
  TKZSkinData(const TKZSkinData&) = delete;
  TKZSkinData& operator=(const TKZSkinData&) = delete;

  // Loads the skin and tells the forms. False when the file is missing, is
  // no skin, or is damaged; `message`, when given, then holds the text for
  // the caller's log (empty when there is nothing to say). The skin loaded
  // before stays in place on failure.
  bool LoadSkinFile(const std::filesystem::path& path, std::string* message = nullptr);

  TDataFormSkinObject* FindFormSkin(std::string_view name) const;
  // Ignores none.
  void AddFormSkin(std::unique_ptr<TDataFormSkinObject> form_skin);
  void ClearFormSkins();
  const std::vector<std::unique_ptr<TDataFormSkinObject>>& FormSkins() const { return model_.FormSkins; }

  // Sends the message (WParam = this skin data) to the owner first when it
  // is a form, then to every other skinned form in the order they registered.
  void BroadcastToForms(TSkinMessage message, std::intptr_t lparam);

  TColor BorderColor() const { return model_.BorderColor; }
  const TDataSkinMenus& MenuColors() const { return model_.Menus; }
  const std::filesystem::path& SkinFileName() const { return file_name_; }
  const TKZSkinReader& Reader() const { return *reader_; }
  // The cursor an element names; none for 0 or a number not in the table.
  const QCursor* Cursor(int index) const;
  QObject* Owner() const { return owner_; }
  // Expires when this skin data is destroyed: controls that keep a
  // reference to it (TSkinDataRef) forget it then.
  std::weak_ptr<const void> Lifetime() const { return alive_; }

 private:
  std::shared_ptr<const void> alive_ = std::make_shared<char>();
  QPointer<QObject> owner_;
  std::unique_ptr<TKZSkinReader> reader_;
  std::filesystem::path file_name_;
  TSkinModel model_;
};

// The forms that wear a skin, in the order they were created; the skin data
// broadcasts to them. A skinned form registers itself for its lifetime.
// Window thread only.
class TSkinnedFormRegistration {
 public:
  explicit TSkinnedFormRegistration(QObject* form);
  ~TSkinnedFormRegistration();
  TSkinnedFormRegistration(const TSkinnedFormRegistration&) = delete;
  TSkinnedFormRegistration& operator=(const TSkinnedFormRegistration&) = delete;

 private:
  QObject* form_;
};

std::vector<QObject*> SkinnedForms();

}  // namespace quillon::skin
