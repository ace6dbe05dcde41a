/*
 * Loads a skin description, either a plain XML file in a folder or item 0 of a packed skin held in
 * memory, into a TSkinModel of per-window element data, and passes that model to the registered
 * skinned forms. TKZSkinData::LoadSkinFile builds a fresh TKZSkinReader and model, then calls
 * OpenSkin, ReadMenuColors and ReadWindows in that order. The reader turns attributes into values
 * through Integer, Boolean, Color and Picture, which throw TSkinValueError on malformed text.
 * Pictures and cursors come from the packed blob or from the skin's folder, confined to it. Only a
 * load that succeeds replaces the current reader, model and file name, and only then are the forms
 * told.
 */
#include "skin/skin_data.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include "platform/file_io.h"
#include "skin/cursor_file.h"

namespace quillon::skin {

namespace {

namespace fs = std::filesystem;

// The skin-wide border colour when the root element has no bordercolor attribute; OpenSkin passes
// it to Color.
constexpr TColor kDefaultBorderColor = 13871990;

// Trims what the class library's Trim does: every character up to the space.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits into an unsigned value; none for no digits, a non-digit, or
// more digits than `max_digits`.
std::optional<std::uint64_t> HexValue(std::string_view digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Accepts an optional sign, then either '$' with one to eight hex digits or one to ten decimal
// digits. Anything else gives none, including an empty string, "1e3" and "$123456789".
std::optional<int> TryParseInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  if (!text.empty() && text.front() == '$') {
    const std::optional<std::uint64_t> hex = HexValue(text.substr(1), 8);
    if (!hex) return std::nullopt;
    // Eight hex digits are read as a 32-bit two's-complement pattern, so "$FFFFFFFF" gives -1
    // before any sign is applied.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*hex));
  } else {
    if (text.empty() || text.size() > 10) return std::nullopt;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // The limit is one higher for a negative number, so "-2147483648" passes and "2147483648" does
    // not.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0)) {
      return std::nullopt;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// "True" and "False" match in any case. Any other text must parse as an integer, and every
// non-zero integer means true. "yes" and "2x" give none.
std::optional<bool> TryParseBoolean(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (SameTextIgnoringCase(trimmed, "True")) return true;
  if (SameTextIgnoringCase(trimmed, "False")) return false;
  if (const std::optional<int> number = TryParseInteger(trimmed)) return *number != 0;
  return std::nullopt;
}

// Builds attr="text" for error messages, so a failure names both the attribute and the rejected
// value.
std::string Quoted(std::string_view attr, std::string_view text) {
  return std::string(attr) + "=\"" + std::string(text) + "\"";
}

// The element kinds a window may hold, by their exact element names.
enum class TKind { Button, WinButton, ButtonGroup, Panel, Picture, PageControl, CheckBox, RadioBox, ListBox };

// Compares exactly, so "button" is not a kind and ReadElements skips it.
std::optional<TKind> KindOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, TKind>, 9> kKinds{{
      {"Button", TKind::Button},
      {"WinButton", TKind::WinButton},
      {"ButtonGroup", TKind::ButtonGroup},
      {"Panel", TKind::Panel},
      {"Picture", TKind::Picture},
      {"PageControl", TKind::PageControl},
      {"CheckBox", TKind::CheckBox},
      {"RadioBox", TKind::RadioBox},
      {"ListBox", TKind::ListBox},
  }};
  for (const auto& [text, kind] : kKinds) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

// A function-local static, so the list exists before the first registration whatever order globals
// are built in. TSkinnedFormRegistration adds and removes entries, and BroadcastToForms reads
// them.
std::vector<QObject*>& Registry() {
  static std::vector<QObject*> forms;
  return forms;
}

bool IsRegistered(const QObject* form) {
  const auto& forms = Registry();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

// True when `target` names something inside `folder` (both existing).
bool StaysInside(const fs::path& folder, const fs::path& target) {
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path real = fs::canonical(target, ec);
  if (ec) return false;
  auto [base_end, real_it] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  return base_end == base.end() && real_it != real.end();
}

// The file a relative name stands for under `folder`. Skins were made
// where file names ignore case, so a part that does not exist as written
// is looked for among the folder's entries ignoring case.
std::optional<fs::path> FindIgnoringCase(const fs::path& folder, const fs::path& relative) {
  fs::path current = folder;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    std::error_code ec;
    // A component that exists exactly as written is taken as it is. Only a missing one costs a
    // directory scan.
    if (fs::exists(current / part, ec)) {
      current /= part;
      continue;
    }
    const QString wanted = QString::fromStdString(part.string());
    std::optional<fs::path> match;
    // Entries are compared as QStrings ignoring case, so "Images" finds "images". The first match
    // in directory order wins, and an unreadable directory ends the scan with no match.
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      if (QString::fromStdString(it->path().filename().string()).compare(wanted, Qt::CaseInsensitive) == 0) {
        match = it->path();
        break;
      }
    }
    if (!match) return std::nullopt;
    current = *match;
  }
  return current;
}

// The whole file in one byte array (a packed skin's pictures stay in it);
// none when it is missing, is no regular file or cannot be read.
std::optional<QByteArray> ReadFileArray(const fs::path& path) {
  platform::UniqueFd fd;
  if (platform::OpenRegularFile(path, fd) != platform::FileRead::kOk) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_size < 0 || info.st_size > std::numeric_limits<qsizetype>::max() / 2) {
    return std::nullopt;
  }
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(info.st_size));
  qsizetype done = 0;
  char more[4096];
  for (;;) {
    // Past the size the file had, a small buffer tells its end (or what it
    // grew by) without growing the array first.
    const bool full = done == bytes.size();
    // Until the array is full, reads go straight into it. Example: a 10-byte file that grew to 12
    // fills the array, then two bytes arrive in `more` and are appended, and a zero read ends the
    // loop.
    char* into = full ? more : bytes.data() + done;
    const std::size_t room = full ? sizeof more : static_cast<std::size_t>(bytes.size() - done);
    const ssize_t got = ::read(fd.get(), into, room);
    // An interrupted read is retried. Any other error drops everything read so far.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (full) bytes.append(more, got);
    done += got;
  }
  // Trims the array when the file shrank after fstat, so it holds only the bytes read.
  bytes.resize(done);
  return bytes;
}

}  // namespace

// ---- Values

TColor ParseColor(std::string_view text, TColor default_color) {
  text = Trim(text);
  if (text.empty()) return default_color;
  if (text.front() != '#') return clBlack;
  const std::optional<std::uint64_t> value = HexValue(text.substr(1), 16);
  if (!value) throw TSkinValueError("\"" + std::string(text) + "\" is no colour");
  return static_cast<TColor>(static_cast<std::uint32_t>(*value));
}

int ParseSkinInteger(std::string_view text) {
  const std::optional<int> value = TryParseInteger(text);
  if (!value) throw TSkinValueError("\"" + std::string(text) + "\" is no integer");
  return *value;
}

bool ParseSkinBoolean(std::string_view text) {
  const std::optional<bool> value = TryParseBoolean(text);
  if (!value) throw TSkinValueError("\"" + std::string(text) + "\" is no Boolean");
  return *value;
}

// The first element whose kind name and id both match ignoring case wins. A blank id looks for
// "Default". Any other id is compared untrimmed, so " OK" does not find "OK". A null form skin
// gives null.
TDataSkinObject* FindSkinObject(const TDataFormSkinObject* form_skin, std::string_view kind_name,
                                std::string_view id) {
  if (!form_skin) return nullptr;
  const std::string_view wanted = Trim(id).empty() ? std::string_view("Default") : id;
  for (const auto& element : form_skin->Elements) {
    if (SameTextIgnoringCase(element->KindName(), kind_name) && SameTextIgnoringCase(element->Id, wanted)) {
      return element.get();
    }
  }
  return nullptr;
}

// Menu colour defaults. LoadSkinFile copies the current menus into each new model, so these hold
// until some description names the colour.
TSkinModel::TSkinModel() {
  Menus.TitleBarColor = 16768664;
  Menus.SelectColor = 16771023;
  Menus.SelectBorderColor = 12937777;
  Menus.SeparatorColor = 16768664;
}

// ---- Reader: the file

bool TKZSkinReader::ReadPackedSkin(const fs::path& path, std::string& message) {
  std::optional<QByteArray> bytes = ReadFileArray(path);
  if (!bytes) {
    message = std::string(kSkinFileFailed) + "the file cannot be read";
    return false;
  }
  return ReadPackedSkinBytes(std::move(*bytes), packed_skin_, message);
}

// Returns false, leaving the message empty, when the file is missing, the description cannot be
// parsed, or the root is not Skin with a version attribute. Only a packed file that fails to
// unpack throws TSkinFileError. A malformed bordercolor throws TSkinValueError from Color.
bool TKZSkinReader::OpenSkin(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  QByteArray description;
  // The extension is compared ignoring case, so "SKIN.XML" is read as a plain skin and every other
  // extension as a packed one.
  if (SameTextIgnoringCase(path.extension().string(), ".xml")) {
    packed_ = false;
    const std::optional<std::string> bytes = platform::ReadFileBytes(path);
    if (!bytes) return false;
    description = QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
    skin_folder_ = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // Appending an empty part gives the folder a trailing separator.
    skin_folder_ /= "";
  } else {
    packed_ = true;
    std::string message;
    if (!ReadPackedSkin(path, message)) throw TSkinFileError(message);
    // Item 0 of a packed skin is its description.
    ItemStreamByIndex(0, description);
    // Clearing the folder makes FolderFile give none, so a packed skin never reads loose files
    // beside it.
    skin_folder_.clear();
  }
  root_ = parser_.OpenData(std::string_view(description.constData(), static_cast<std::size_t>(description.size())));
  if (!root_) return false;
  // The element name is compared ignoring case, while HasAttribute decides how "version" is
  // matched.
  if (!SameTextIgnoringCase(parser_.NodeName(root_.get()), "Skin") || !parser_.HasAttribute(root_.get(), "version")) {
    return false;
  }
  // Read here, before any window, because buttons, panels, list boxes and check boxes fall back to
  // it.
  border_color_ = Color(root_.get(), "bordercolor", kDefaultBorderColor);
  return true;
}

// An index with no item leaves the stream empty. Otherwise the item's bytes are copied out of the
// blob by position and size.
void TKZSkinReader::ItemStreamByIndex(int index, QByteArray& stream) const {
  stream.clear();
  if (const TKZSkinFileItem* item = packed_skin_.Pack.SkinFileList.Items(index)) {
    stream = packed_skin_.Blob.mid(item->Postion, item->Size);
  }
}

void TKZSkinReader::ItemStreamByName(std::string_view name, QByteArray& stream) const {
  stream.clear();
  if (const TKZSkinFileItem* item = packed_skin_.Pack.SkinFileList.FindItem(name)) {
    stream = packed_skin_.Blob.mid(item->Postion, item->Size);
  }
}

// SkinItemName turns the description's name into a relative path, and an empty result means
// nothing is read. The file must exist under a case-insensitive match, be a regular file and
// canonically stay inside the folder. A link that points out of the folder is therefore refused.
std::optional<QByteArray> TKZSkinReader::FolderFile(std::string_view name) const {
  // Names come from the description as the older skins wrote them, with
  // either separator, read as a packed skin reads them. Nothing absolute,
  // and nothing that climbs out.
  const std::string relative = SkinItemName(name);
  if (skin_folder_.empty() || relative.empty()) return std::nullopt;
  const fs::path path(relative);
  const std::optional<fs::path> full = FindIgnoringCase(skin_folder_, path);
  std::error_code ec;
  if (!full || !fs::is_regular_file(*full, ec) || !StaysInside(skin_folder_, *full)) return std::nullopt;
  const std::optional<std::string> bytes = platform::ReadFileBytes(*full);
  if (!bytes) return std::nullopt;
  return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

// A packed skin gives an array even when no item has the name, and that array is empty. A plain
// skin gives none when its file cannot be found.
std::optional<QByteArray> TKZSkinReader::NamedBytes(std::string_view name) const {
  if (!packed_) return FolderFile(name);
  QByteArray bytes;
  ItemStreamByName(name, bytes);
  return bytes;
}

void TKZSkinReader::LoadPicture(TKZGDIPPicture& picture, std::string_view name) const {
  name = Trim(name);
  if (name.empty()) return;
  if (const std::optional<QByteArray> bytes = NamedBytes(name)) picture.LoadFromBytes(*bytes);
}

// Cursors are numbered from 1 in load order, so an element's Cursor of 0 means it has none. A name
// that cannot be read or parsed leaves the element unchanged. No index is issued past the 16-bit
// range.
void TKZSkinReader::LoadCursorItem(TSkinModel& model, TDataSkinObject& element, std::string_view name) const {
  name = Trim(name);
  if (name.empty()) return;
  const std::optional<QByteArray> bytes = NamedBytes(name);
  if (!bytes) return;
  const std::optional<TCursorFile> file = ReadCursorFile(*bytes);
  if (!file) return;
  const int index = static_cast<int>(model.Cursors.size()) + 1;
  if (index > std::numeric_limits<std::uint16_t>::max()) return;
  model.Cursors.emplace(index, QCursor(QPixmap::fromImage(file->Image), file->HotSpot.x(), file->HotSpot.y()));
  element.Cursor = static_cast<std::uint16_t>(index);
}

// ---- Reader: values

std::string TKZSkinReader::Text(const TXMLTag* node, std::string_view attr) {
  // The monostate default, like any value that is not a string, gives an empty string.
  const TKZVariant value = parser_.GetAttribute(node, attr, std::monostate());
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

// An absent attribute gives the default. A present one must parse, so minwidth="" throws even
// though a missing minwidth gives the default.
int TKZSkinReader::Integer(const TXMLTag* node, std::string_view attr, int default_value) {
  if (!parser_.HasAttribute(node, attr)) return default_value;
  const std::string text = Text(node, attr);
  const std::optional<int> value = TryParseInteger(text);
  if (!value) throw TSkinValueError(Quoted(attr, text) + " is no integer");
  return *value;
}

bool TKZSkinReader::Boolean(const TXMLTag* node, std::string_view attr, bool default_value) {
  if (!parser_.HasAttribute(node, attr)) return default_value;
  const std::string text = Text(node, attr);
  const std::optional<bool> value = TryParseBoolean(text);
  if (!value) throw TSkinValueError(Quoted(attr, text) + " is no Boolean");
  return *value;
}

// ParseColor's message names only the value, so it is replaced by one naming the attribute. An
// empty value gives the default without throwing.
TColor TKZSkinReader::Color(const TXMLTag* node, std::string_view attr, TColor default_value) {
  if (!parser_.HasAttribute(node, attr)) return default_value;
  const std::string text = Text(node, attr);
  try {
    return ParseColor(text, default_value);
  } catch (const TSkinValueError&) {
    throw TSkinValueError(Quoted(attr, text) + " is no colour");
  }
}

// A blank or unknown name leaves the picture as it was.
void TKZSkinReader::Picture(const TXMLTag* node, std::string_view attr, TKZGDIPPicture& picture) {
  LoadPicture(picture, Text(node, attr));
}

// ---- Reader: the description

void TKZSkinReader::ReadMenuColors(TSkinModel& model) {
  const TXMLTag* node = parser_.ChildByName(root_.get(), "MenuColor");
  if (!node) return;
  TDataSkinMenus& menus = model.Menus;
  menus.TitleBarColor = Color(node, "titlebarcolor", menus.TitleBarColor);
  menus.SelectColor = Color(node, "selectcolor", menus.SelectColor);
  menus.SelectBorderColor = Color(node, "selectbordercolor", menus.SelectBorderColor);
  menus.SeparatorColor = Color(node, "separatorcolor", menus.SeparatorColor);
  menus.CheckBorderColor = Color(node, "checkbordercolor", menus.CheckBorderColor);
  menus.CheckColor = Color(node, "checkcolor", menus.CheckColor);
  menus.FontColor = Color(node, "fontcolor", menus.FontColor);
  menus.MenuColor = Color(node, "menucolor", menus.MenuColor);
}

// Every child of Windows becomes a form skin named by its element name, in document order.
// Duplicates are kept, and FindFormSkin returns the first.
void TKZSkinReader::ReadWindows(TSkinModel& model) {
  model.FormSkins.clear();
  const TXMLTag* windows = parser_.ChildByName(root_.get(), "Windows");
  for (int i = 0; i < parser_.ChildCount(windows); ++i) {
    const TXMLTag* window = parser_.ChildAt(windows, i);
    auto form_skin = std::make_unique<TDataFormSkinObject>(parser_.NodeName(window));
    ReadWindowSkin(model, *form_skin, window);
    model.FormSkins.push_back(std::move(form_skin));
  }
}

void TKZSkinReader::ReadWindowSkin(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window) {
  form_skin.MinWidth = Integer(window, "minwidth", 450);
  form_skin.MinHeight = Integer(window, "minheight", 400);
  form_skin.MaxWidth = Integer(window, "maxwidth", 0);
  form_skin.MaxHeight = Integer(window, "maxheight", 0);
  form_skin.LeftWidth = Integer(window, "leftwidth", 0);
  form_skin.TopHeight = Integer(window, "topheight", 8);
  form_skin.RightWidth = Integer(window, "rightwidth", 0);
  form_skin.BottomHeight = Integer(window, "bottomheight", 8);
  form_skin.HitWidth = Integer(window, "nchitwidth", 10);
  form_skin.HitHeight = Integer(window, "nchitheight", 10);

  form_skin.Backgrounds.clear();
  const TXMLTag* background = parser_.ChildByName(window, "WinBackground");
  // Any child element with a non-blank id is read as a picture, whatever its element name.
  // Children with a blank id are skipped.
  for (int i = 0; i < parser_.ChildCount(background); ++i) {
    const TXMLTag* piece = parser_.ChildAt(background, i);
    const std::string id = Text(piece, "id");
    if (Trim(id).empty()) continue;
    auto object = std::make_unique<TDataPictureSkinObject>(id);
    ReadPicture(model, piece, *object);
    form_skin.Backgrounds.push_back(std::move(object));
  }
  ReadSysButtons(model, form_skin, window);
  ReadElements(model, form_skin, window);
}

void TKZSkinReader::ReadSysButtons(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window) {
  const TXMLTag* buttons = parser_.ChildByName(window, "SysButton");
  if (!buttons) return;
  // Each of the five fixed buttons is filled from the Button child whose id attribute equals the
  // Id the button already holds. A button with no such child keeps its constructed values.
  for (TDataButtonSkinObject* button : {&form_skin.RestoreButton, &form_skin.MinButton, &form_skin.MaxButton,
                                        &form_skin.CloseButton, &form_skin.CustomButton}) {
    if (const TXMLTag* node = parser_.ChildByAttribute(buttons, "Button", button->Id, "id")) {
      ReadButton(model, node, *button);
    }
  }
}

// Only children whose name is exactly one of the nine kinds, and whose id is not blank, become
// elements. Document order is kept and duplicates stay, so FindSkinObject returns the first.
void TKZSkinReader::ReadElements(TSkinModel& model, TDataFormSkinObject& form_skin, const TXMLTag* window) {
  form_skin.Elements.clear();
  for (int i = 0; i < parser_.ChildCount(window); ++i) {
    const TXMLTag* node = parser_.ChildAt(window, i);
    const std::optional<TKind> kind = KindOf(parser_.NodeName(node));
    if (!kind) continue;
    const std::string id = Text(node, "id");
    if (Trim(id).empty()) continue;
    std::unique_ptr<TDataSkinObject> element;
    switch (*kind) {
      case TKind::Button: {
        auto object = std::make_unique<TDataButtonSkinObject>(id);
        ReadButton(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::WinButton: {
        auto object = std::make_unique<TDataWinButtonSkinObject>(id);
        ReadWinButton(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::ButtonGroup: {
        auto object = std::make_unique<TDataSkinButtonGroup>(id);
        ReadButtonGroup(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::Panel: {
        auto object = std::make_unique<TDataSkinPanel>(id);
        ReadPanel(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::Picture: {
        auto object = std::make_unique<TDataPictureSkinObject>(id);
        ReadPicture(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::PageControl: {
        auto object = std::make_unique<TDataSkinPageControl>(id);
        ReadPageControl(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::CheckBox: {
        auto object = std::make_unique<TDataSkinCheckBox>(id);
        ReadCheckBox(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::RadioBox: {
        auto object = std::make_unique<TDataSkinRadioBox>(id);
        ReadRadioBox(model, node, *object);
        element = std::move(object);
        break;
      }
      case TKind::ListBox: {
        auto object = std::make_unique<TDataSkinListBox>(id);
        ReadListBox(model, node, *object);
        element = std::move(object);
        break;
      }
    }
    form_skin.Elements.push_back(std::move(element));
  }
}

// Pictures pass a default z-order of 1 and every other kind passes 0. Visible defaults to true and
// Create to false.
void TKZSkinReader::ReadBase(TSkinModel& /*model*/, const TXMLTag* node, TDataSkinObject& object,
                             int default_zorder) {
  object.Left = Integer(node, "left", 0);
  object.Top = Integer(node, "top", 0);
  object.Width = Integer(node, "width", 0);
  object.Height = Integer(node, "height", 0);
  object.ZOrder = Integer(node, "zindex", default_zorder);
  object.Visible = Boolean(node, "visible", true);
  object.Create = Boolean(node, "create", false);
  object.Anchors = ReadAnchors(node);
}

// Shared by Button and WinButton. The cursor is loaded before the pictures, and transparency
// defaults to true.
void TKZSkinReader::ReadButtonFace(TSkinModel& model, const TXMLTag* node, TDataSkinObject& object,
                                   TButtonFaceData& face) {
  ReadBase(model, node, object, 0);
  face.Hint = Text(node, "hint");
  face.Text = Text(node, "text");
  object.Transparent = Boolean(node, "transparent", true);
  face.GroupIndex = Integer(node, "groupindex", 0);
  face.OrderIndex = Integer(node, "orderindex", 0);
  LoadCursorItem(model, object, Text(node, "cursor"));
  Picture(node, "normalimage", face.NormalPicture);
  Picture(node, "hoverimage", face.HoverPicture);
  Picture(node, "downimage", face.DownPicture);
  Picture(node, "selectimage", face.SelectPicture);
  Picture(node, "defaultimage", face.DefaultPicture);
  Picture(node, "disableimage", face.DisabledPicture);
  // Applied after all six pictures are loaded, so each picture gets the element's transparency
  // whether it was named or not.
  for (TKZGDIPPicture* picture : {&face.NormalPicture, &face.HoverPicture, &face.DownPicture, &face.SelectPicture,
                                  &face.DefaultPicture, &face.DisabledPicture}) {
    picture->SetTransparent(object.Transparent);
  }
}

void TKZSkinReader::ReadButton(TSkinModel& model, const TXMLTag* node, TDataButtonSkinObject& object) {
  if (!node) return;
  ReadButtonFace(model, node, object, object);
  // Defaults to the skin-wide colour, which LoadSkinFile sets on the model before ReadWindows.
  // Without that order the default would be the model's initial colour.
  object.BorderColor = Color(node, "bordercolor", model.BorderColor);
  Picture(node, "icon", object.IconPicture);
  object.IconPicture.SetTransparent(object.Transparent);
}

// Reads no bordercolor, so such an attribute on a WinButton is ignored.
void TKZSkinReader::ReadWinButton(TSkinModel& model, const TXMLTag* node, TDataWinButtonSkinObject& object) {
  if (!node) return;
  ReadButtonFace(model, node, object, object);
}

void TKZSkinReader::ReadPanel(TSkinModel& model, const TXMLTag* node, TDataSkinPanel& object) {
  if (!node) return;
  ReadBase(model, node, object, 0);
  object.Transparent = Boolean(node, "transparent", true);
  object.BorderColor = Color(node, "bordercolor", model.BorderColor);
  Picture(node, "background", object.BackgroundPicture);
  object.Buttons.clear();
  // Only children named exactly "Button" with a non-blank id are kept, in order. Any other child
  // is ignored.
  for (int i = 0; i < parser_.ChildCount(node); ++i) {
    const TXMLTag* child = parser_.ChildAt(node, i);
    if (parser_.NodeName(child) != "Button") continue;
    const std::string id = Text(child, "id");
    if (Trim(id).empty()) continue;
    auto button = std::make_unique<TDataButtonSkinObject>(id);
    ReadButton(model, child, *button);
    object.Buttons.push_back(std::move(button));
  }
}

// The group's own attributes are read first. ReadPanel then fills the base values, the border, the
// background and the buttons.
void TKZSkinReader::ReadButtonGroup(TSkinModel& model, const TXMLTag* node, TDataSkinButtonGroup& object) {
  if (!node) return;
  // Kind and ButtonAlign are kept as text, unchecked. Only an absent attribute gives the default.
  object.Kind = parser_.HasAttribute(node, "kind") ? Text(node, "kind") : "Horizontal";
  object.ButtonAlign = parser_.HasAttribute(node, "buttonalign") ? Text(node, "buttonalign") : "Center";
  object.ButtonHeight = Integer(node, "buttonheight", 32);
  object.ButtonWidth = Integer(node, "buttonwidth", 32);
  object.BorderWidth = Integer(node, "borderwidth", 0);
  ReadPanel(model, node, object);
}

void TKZSkinReader::ReadPicture(TSkinModel& model, const TXMLTag* node, TDataPictureSkinObject& object) {
  if (!node) return;
  ReadBase(model, node, object, 1);
  object.Transparent = Boolean(node, "transparent", true);
  object.Stretch = Boolean(node, "stretch", false);
  Picture(node, "image", object.Picture);
  object.Picture.SetTransparent(object.Transparent);
}

void TKZSkinReader::ReadPageControl(TSkinModel& model, const TXMLTag* node, TDataSkinPageControl& object) {
  if (!node) return;
  ReadBase(model, node, object, 0);
  object.Transparent = Boolean(node, "transparent", true);
  LoadCursorItem(model, object, Text(node, "cursor"));
  Picture(node, "backgroundimage", object.BackgroundPicture);
  Picture(node, "tabbackgroundimage", object.TabBackgroundPicture);
  Picture(node, "normalimage", object.NormalPicture);
  Picture(node, "hoverimage", object.HoverPicture);
  Picture(node, "downimage", object.DownPicture);
  Picture(node, "selectimage", object.SelectPicture);
  Picture(node, "defaultimage", object.DefaultPicture);
  // The loop sets transparency on six of the pictures read above.
  for (TKZGDIPPicture* picture : {&object.BackgroundPicture, &object.NormalPicture, &object.HoverPicture,
                                  &object.DownPicture, &object.SelectPicture, &object.DefaultPicture}) {
    picture->SetTransparent(object.Transparent);
  }
}

void TKZSkinReader::ReadCheckBox(TSkinModel& model, const TXMLTag* node, TDataSkinCheckBox& object) {
  if (!node) return;
  ReadBase(model, node, object, 0);
  object.Hint = Text(node, "hint");
  object.Text = Text(node, "text");
  object.Transparent = Boolean(node, "transparent", true);
  object.GroupIndex = Integer(node, "groupindex", 0);
  // The check colour falls back to the skin-wide border colour, not to a menu colour.
  object.CheckColor = Color(node, "checkcolor", model.BorderColor);
  Picture(node, "normalimage", object.NormalPicture);
  Picture(node, "hoverimage", object.HoverPicture);
  Picture(node, "disableimage", object.DisabledPicture);
  for (TKZGDIPPicture* picture : {&object.NormalPicture, &object.HoverPicture, &object.DisabledPicture}) {
    picture->SetTransparent(object.Transparent);
  }
}

// A radio box is read exactly as a check box.
void TKZSkinReader::ReadRadioBox(TSkinModel& model, const TXMLTag* node, TDataSkinRadioBox& object) {
  ReadCheckBox(model, node, object);
}

// Reads no transparent attribute, so the element keeps its constructed transparency.
void TKZSkinReader::ReadListBox(TSkinModel& model, const TXMLTag* node, TDataSkinListBox& object) {
  if (!node) return;
  ReadBase(model, node, object, 0);
  object.SelectColor = Color(node, "selectcolor", clHighlight);
  object.SelectFontColor = Color(node, "selectfontcolor", clHighlightText);
  object.BorderColor = Color(node, "bordercolor", model.BorderColor);
  Picture(node, "selectimage", object.SelectPicture);
}

// Without an Anchors child an element is anchored left and top. Within Anchors, left and top
// default to true and right and bottom to false, so each side can be switched on its own.
int TKZSkinReader::ReadAnchors(const TXMLTag* node) {
  const TXMLTag* anchors = parser_.ChildByName(node, "Anchors");
  if (!anchors) return akLeft | akTop;
  int bits = 0;
  if (Boolean(anchors, "left", true)) bits |= akLeft;
  if (Boolean(anchors, "top", true)) bits |= akTop;
  if (Boolean(anchors, "right", false)) bits |= akRight;
  if (Boolean(anchors, "bottom", false)) bits |= akBottom;
  return bits;
}

// ---- Skin data

TKZSkinData::TKZSkinData(QObject* owner) : owner_(owner), reader_(std::make_unique<TKZSkinReader>(this)) {}

TKZSkinData::~TKZSkinData() = default;

// Everything is built in locals, so a failure at any step leaves the current reader, model and
// file name untouched, and no form is told. A TSkinFileError message is passed on as it is, and a
// TSkinValueError message gets the kSkinFileFailed prefix. A false from OpenSkin leaves the
// message empty.
bool TKZSkinData::LoadSkinFile(const fs::path& path, std::string* message) {
  if (message) message->clear();
  auto reader = std::make_unique<TKZSkinReader>(this);
  TSkinModel model;
  // The menu colours a description leaves out stay as they were.
  model.Menus = model_.Menus;
  try {
    if (!reader->OpenSkin(path)) return false;
    model.BorderColor = reader->BorderColor();
    reader->ReadMenuColors(model);
    reader->ReadWindows(model);
  } catch (const TSkinFileError& error) {
    if (message) *message = error.what();
    return false;
  } catch (const TSkinValueError& error) {
    if (message) *message = std::string(kSkinFileFailed) + error.what();
    return false;
  }
  // The commit happens after all parsing, and the broadcast comes last so that handlers see the
  // new model.
  file_name_ = path;
  reader_ = std::move(reader);
  model_ = std::move(model);
  BroadcastToForms(WM_SKIN_CHANGED, 0);
  return true;
}

// Names are compared ignoring case. The first form skin in load order wins.
TDataFormSkinObject* TKZSkinData::FindFormSkin(std::string_view name) const {
  for (const auto& form_skin : model_.FormSkins) {
    if (SameTextIgnoringCase(form_skin->Name, name)) return form_skin.get();
  }
  return nullptr;
}

void TKZSkinData::AddFormSkin(std::unique_ptr<TDataFormSkinObject> form_skin) {
  if (form_skin) model_.FormSkins.push_back(std::move(form_skin));
}

void TKZSkinData::ClearFormSkins() { model_.FormSkins.clear(); }

// The pointer is into the model's map, so the next successful LoadSkinFile, which replaces the
// model, ends its life.
const QCursor* TKZSkinData::Cursor(int index) const {
  const auto found = model_.Cursors.find(index);
  return found == model_.Cursors.end() ? nullptr : &found->second;
}

// The owner is sent the message first when it is a registered form or a top-level widget, and it
// is then skipped in the registry pass. The registry is copied into QPointers beforehand, so forms
// registered during the broadcast are not reached and destroyed ones read as null. WParam carries
// this object through ToParam.
void TKZSkinData::BroadcastToForms(TSkinMessage message, std::intptr_t lparam) {
  // A form that goes away while another handles the message is skipped.
  QPointer<QObject> owner = owner_;
  const auto* owner_widget = qobject_cast<QWidget*>(owner.data());
  const bool owner_is_form = owner && (IsRegistered(owner) || (owner_widget && owner_widget->isWindow()));
  std::vector<QPointer<QObject>> forms;
  for (QObject* form : Registry()) forms.emplace_back(form);
  if (owner_is_form) SendSkinMessage(owner, message, ToParam(this), lparam);
  for (const QPointer<QObject>& form : forms) {
    if (form && (!owner_is_form || form != owner)) SendSkinMessage(form, message, ToParam(this), lparam);
  }
}

// ---- Skinned forms

TSkinnedFormRegistration::TSkinnedFormRegistration(QObject* form) : form_(form) {
  // A null form is not registered. A form registered twice appears twice.
  if (form_) Registry().push_back(form_);
}

// Removes only the first matching entry.
TSkinnedFormRegistration::~TSkinnedFormRegistration() {
  auto& forms = Registry();
  const auto found = std::find(forms.begin(), forms.end(), form_);
  if (found != forms.end()) forms.erase(found);
}

// Returns a copy, so callers may register or unregister forms while walking it.
std::vector<QObject*> SkinnedForms() { return Registry(); }

}  // namespace quillon::skin
