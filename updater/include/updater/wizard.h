// Meridel's window: the skinned update wizard. It draws a TWizardModel
// (updater/wizard_model.h) and hands the clicks back to it; the update run
// reaches it through the model's IUpdateUI.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "updater/start.h"
#include "updater/wizard_model.h"

class QLabel;
class QPushButton;

namespace quillon::skin {
class TKZSkinData;
class TKZSkinForm;
}

namespace quillon::updater {

// The design size: the client area, and the whole window in its skinned frame.
inline constexpr int kWizardClientWidth = 469;
inline constexpr int kWizardClientHeight = 289;
inline constexpr int kWizardWindowWidth = 474;
inline constexpr int kWizardWindowHeight = 318;
inline constexpr const char* kWizardSkinWindow = "NormalWindow";

struct TWizardOptions {
  // The skin: "Skin/Default.skn" in the updater's folder.
  std::filesystem::path SkinFile;
  // The product's web address under the two links.
  std::string WebSite;
  // Opens a web address; only ever called with an http or https one.
  // Empty: the desktop's browser.
  std::function<bool(std::string_view)> OpenLink;
  // Log lines (the model's page changes, a skin that did not load).
  std::function<void(const std::string&)> Log;
};

class TdlgWizard final : public QWidget, public IWizardWindow {
 public:
  TdlgWizard(TWizardModel& model, TWizardOptions options, QWidget* parent = nullptr);
  ~TdlgWizard() override;

  // The open wizard that has been shown (the owner of later message
  // boxes); none before it is shown and once it has closed.
  static TdlgWizard* Current();

  // Whether the skin loaded and the skinned frame is drawn.
  bool Skinned() const { return skinned_; }
  skin::TKZSkinData& SkinData() { return *KZSkinData; }

  // The links' click.
  void LinkClick();

  // IWizardWindow.
  void ShowWindow() override;
  void CloseWindow() override;
  void StateChanged() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TControls;

  void FormCreate();
  void BuildControls();
  void ApplySkinPictures();
  void CreateFeatureList();

  TWizardModel& model_;
  TWizardOptions options_;
  std::unique_ptr<skin::TKZSkinData> KZSkinData;
  std::unique_ptr<skin::TKZSkinForm> KZSkinForm1;
  std::unique_ptr<TControls> controls_;
  bool skinned_ = false;
  bool shown_once_ = false;
};

// The start's factory (updater/start.h): the wizard created hidden, with
// the skin from the updater's folder and the web address from the
// settings there.
class TWizardFactory final : public IUpdateWizardFactory {
 public:
  std::unique_ptr<IUpdateWizard> Create(TUpdatePubVar& values, TUpdateLog& log) override;
};

}  // namespace quillon::updater
