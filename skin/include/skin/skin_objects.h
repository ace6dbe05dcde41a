// What a skin description turns into: one window skin per window, with its
// frame sizes, background pieces, system buttons and elements, and the menu
// colours. Skinned controls find their element by kind name and id
// (FindSkinObject in skin_data.h) and copy pictures, colours and positions
// out of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/gdip_picture.h"
#include "skin/skin_types.h"

namespace quillon::skin {

// The sides an element keeps its distance to when its window resizes.
enum TSkinAnchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TDataSkinObject {
 public:
  explicit TDataSkinObject(std::string id) : Id(std::move(id)) {}
  virtual ~TDataSkinObject() = default;
  TDataSkinObject(const TDataSkinObject&) = delete;
  TDataSkinObject& operator=(const TDataSkinObject&) = delete;

  // The class name the controls ask for, e.g. "TDataButtonSkinObject".
  virtual std::string_view KindName() const = 0;

  std::string Id;  // as written in the file, untrimmed
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int ZOrder = 0;
  bool Transparent = false;
  bool Visible = true;
  int Anchors = akLeft | akTop;
  bool Create = false;
  // The index of the element's cursor in the skin data's cursor table; 0 is none.
  std::uint16_t Cursor = 0;
};

class TDataPictureSkinObject : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataPictureSkinObject";
  std::string_view KindName() const override { return kKind; }

  TKZGDIPPicture Picture;
  bool Stretch = false;
};

// What both kinds of button read from a description: a picture per state,
// the texts and the place in a group.
struct TButtonFaceData {
  TKZGDIPPicture NormalPicture;
  TKZGDIPPicture HoverPicture;
  TKZGDIPPicture DownPicture;
  TKZGDIPPicture DefaultPicture;
  TKZGDIPPicture DisabledPicture;
  TKZGDIPPicture SelectPicture;
  std::string Hint;
  std::string Text;
  // Never read for a window button: it draws a single border.
  TColor BorderColor = clNone;
  int GroupIndex = 0;
  int OrderIndex = 0;
};

class TDataButtonSkinObject : public TDataSkinObject, public TButtonFaceData {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataButtonSkinObject";
  std::string_view KindName() const override { return kKind; }

  TKZGDIPPicture IconPicture;
};

class TDataWinButtonSkinObject : public TDataSkinObject, public TButtonFaceData {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataWinButtonSkinObject";
  std::string_view KindName() const override { return kKind; }
};

class TDataSkinCheckBox : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataSkinCheckBox";
  std::string_view KindName() const override { return kKind; }

  TKZGDIPPicture NormalPicture;
  TKZGDIPPicture DisabledPicture;
  TKZGDIPPicture HoverPicture;
  std::string Hint;
  std::string Text;
  TColor CheckColor = 13871990;
  int GroupIndex = 0;
};

class TDataSkinRadioBox : public TDataSkinCheckBox {
 public:
  using TDataSkinCheckBox::TDataSkinCheckBox;
  static constexpr std::string_view kKind = "TDataSkinRadioBox";
  std::string_view KindName() const override { return kKind; }
};

class TDataSkinListBox : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataSkinListBox";
  std::string_view KindName() const override { return kKind; }

  TKZGDIPPicture SelectPicture;
  TColor BorderColor = 13871990;
  TColor SelectColor = clHighlight;
  TColor SelectFontColor = clHighlightText;
};

class TDataSkinPanel : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataSkinPanel";
  std::string_view KindName() const override { return kKind; }

  TColor BorderColor = clNone;
  TKZGDIPPicture BackgroundPicture;
  int BorderWidth = 0;
  std::vector<std::unique_ptr<TDataButtonSkinObject>> Buttons;
};

class TDataSkinButtonGroup : public TDataSkinPanel {
 public:
  using TDataSkinPanel::TDataSkinPanel;
  static constexpr std::string_view kKind = "TDataSkinButtonGroup";
  std::string_view KindName() const override { return kKind; }

  std::string Kind = "Horizontal";
  std::string ButtonAlign = "Center";
  int ButtonHeight = 32;
  int ButtonWidth = 32;
};

class TDataSkinPageControl : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  static constexpr std::string_view kKind = "TDataSkinPageControl";
  std::string_view KindName() const override { return kKind; }

  TKZGDIPPicture DefaultPicture;
  TKZGDIPPicture NormalPicture;
  TKZGDIPPicture HoverPicture;
  TKZGDIPPicture DownPicture;
  TKZGDIPPicture SelectPicture;
  TKZGDIPPicture BackgroundPicture;
  TKZGDIPPicture TabBackgroundPicture;
};

// One window skin.
class TDataFormSkinObject {
 public:
  explicit TDataFormSkinObject(std::string name) : Name(std::move(name)) {}
  TDataFormSkinObject(const TDataFormSkinObject&) = delete;
  TDataFormSkinObject& operator=(const TDataFormSkinObject&) = delete;

  std::string Name;
  std::vector<std::unique_ptr<TDataPictureSkinObject>> Backgrounds;  // file order
  std::vector<std::unique_ptr<TDataSkinObject>> Elements;             // file order
  // The minimum size is also the design size the background is laid out on;
  // a maximum of 0 is no limit.
  int MinWidth = 450;
  int MinHeight = 400;
  int MaxWidth = 0;
  int MaxHeight = 0;
  // The frame strips that make the window's outline.
  int LeftWidth = 0;
  int TopHeight = 8;
  int RightWidth = 0;
  int BottomHeight = 8;
  // The corner areas that resize the window.
  int HitWidth = 10;
  int HitHeight = 10;
  TDataButtonSkinObject MinButton{"MinButton"};
  TDataButtonSkinObject RestoreButton{"RestoreButton"};
  TDataButtonSkinObject MaxButton{"MaxButton"};
  TDataButtonSkinObject CustomButton{"CustomButton"};
  TDataButtonSkinObject CloseButton{"CloseButton"};
};

// The menu colours, held for whoever draws menus with the skin.
struct TDataSkinMenus {
  TColor TitleBarColor = clWindow;
  TColor SelectColor = clHighlight;
  TColor SelectBorderColor = clHotLight;
  TColor SeparatorColor = clBtnFace;
  TColor CheckBorderColor = clHotLight;
  TColor CheckColor = clHighlight;
  TColor FontColor = clWindowText;
  TColor MenuColor = 16777215;
};

}  // namespace quillon::skin
