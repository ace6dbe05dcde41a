// The MMS page "彩信发送": the recipient panel on the left; the title, the
// frame tools, the strip of ten frames and the editor of the current frame
// (its picture, text and ring tone) with the message's sizes and the send
// buttons in the middle; the provider's material page on the right. The
// window only shows and forwards; TKZMMSSendController and TRecipientList
// decide.
#pragma once

#include <QAbstractTableModel>
#include <QBuffer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/import_openers.h"
#include "pages/kz_mms_send_controller.h"
#include "pages/recipient_panel.h"

class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolButton;

namespace quillon {

class Dispatcher;

// The strip: one column of ten rows, a row per frame.
class TMmsFrameStripModel : public QAbstractTableModel {
 public:
  explicit TMmsFrameStripModel(const TKZMMSSendController& controller, QObject* parent = nullptr)
      : QAbstractTableModel(parent), controller_(controller) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Refresh();

 private:
  const TKZMMSSendController& controller_;
};

class TfrmKZMMSSend : public QWidget {
 public:
  struct Services {
    std::string ProgramDir;
    // The ring-tone player; FluidSynth's when empty.
    std::unique_ptr<TRingTonePlayer> Player;
    // The crop editor on a picture file (the dialog when empty): the
    // cut-out after OK.
    std::function<std::optional<TGraphic>(QWidget* parent, const std::string& file)> EditPicture;
    // A file to open or to save to (the file dialogs when empty); empty
    // when the user chose none.
    std::function<QString(QWidget* parent, const QString& filter, bool save)> ChooseFile;
    // Message boxes (MsgBox when empty): the text, the preset, the icon;
    // the 1-based button pressed.
    std::function<int(QWidget* parent, const QString& text, int preset, int icon)> MsgBox;
    // The send through the program. The list, the question and the
    // schedule dialog are the window's own when left empty.
    TMmsSendServices Send;
    // The recipient panel's services (the message dialog is the page's own
    // when left empty) and the imports its menu opens.
    TRecipientList::Services Recipients;
    TImportOpeners Openers;
    // The provider's material page, made into pnlWeb; without it pnlWeb
    // stays empty.
    std::function<QWidget*(QWidget* parent)> MaterialPanel;
  };

  TfrmKZMMSSend(Services services, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmKZMMSSend() override;

  TKZMMSSendController& Controller() { return *controller_; }
  // At every switch to the page: the first loads the group tree; the
  // content tab names the account's size limit.
  void ShowPage();
  // The recipient panel's tree is read again.
  void ReloadGroupTree() { Recipients->Refresh(); }
  // When the main window frees its pages: the tree is emptied.
  void ClosePage() { Recipients->ClearTree(); }
  // "彩信内容(%dk/条)": the account's size limit in KB.
  void SetSizeLimitKB(int kb);
  // The picture, text and ring tone of the current frame, the strip, the
  // sizes and the player's buttons, from the controller.
  void Refresh();

  // Buttons the user presses: file dialogs open from here.
  void InsertImage();
  void InsertMusic();
  void ExportMessage();
  void ImportMessage();
  // cxSplitter1 closed (the recipients at their narrow width) or open.
  void RecipientsNarrow(bool narrow);

  QTabWidget* PCSMSLog = nullptr;
  TRecipientPanel* Recipients = nullptr;
  TLineListEdit* MemoSendList = nullptr;
  QSplitter* cxSplitter1 = nullptr;
  QSplitter* cxSplitter2 = nullptr;
  QWidget* pnlWeb = nullptr;
  // The material page, when one was made.
  QWidget* wbMaterial = nullptr;
  QPushButton* btnSend = nullptr;
  QPushButton* btnSendByTime = nullptr;
  QPushButton* btnBrowse = nullptr;
  QProgressBar* ProBarSend = nullptr;
  QTabWidget* cxpgEdit = nullptr;
  QLabel* lbMMSTitle = nullptr;
  QLineEdit* edtMMSTitle = nullptr;
  QPushButton* btnInsertImg = nullptr;
  QPushButton* btnInsertMisc = nullptr;
  QToolButton* btnDelete = nullptr;
  QMenu* popDeleteFrame = nullptr;
  QPushButton* btnNew = nullptr;
  QPushButton* btnNewFrame = nullptr;
  QPushButton* btnMMSExport = nullptr;
  QMenu* popMMSBack = nullptr;
  // Between the strip and the editor.
  QSplitter* splEditor = nullptr;
  QTableView* dgMMSFrame = nullptr;
  QToolButton* btnArrowup = nullptr;
  QToolButton* btnArrowdown = nullptr;
  QMenu* PopFrame = nullptr;
  QStackedWidget* nbEdit = nullptr;
  QScrollArea* ScrollBoxMix = nullptr;
  QLabel* imgMix = nullptr;
  QLabel* ImgSelect = nullptr;
  QPlainTextEdit* MemoText = nullptr;
  QLabel* lbAddMusic = nullptr;
  QLabel* imgMusic = nullptr;
  QToolButton* btnMusicPlay = nullptr;
  QToolButton* btnMusicStop = nullptr;
  QLabel* imgDefault = nullptr;
  QLabel* lbFrameSize = nullptr;
  QLabel* lbFrameNo = nullptr;
  QLabel* lbMMSSize = nullptr;
  QLabel* lbInfo = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The editor's background stays centred in its view.
  void resizeEvent(QResizeEvent* event) override;

 private:
  int Ask(const QString& text, int preset, int icon);
  QString Choose(const QString& filter, bool save);
  void ShowPicture();

  Services services_;
  std::unique_ptr<TKZMMSSendController> controller_;
  TMmsFrameStripModel* strip_ = nullptr;
  bool refreshing_ = false;
  bool shown_ = false;
  bool recipients_narrow_ = false;
  std::string panel_status_;  // the recipient panel's busy text
  // What ImgSelect shows now, so that a GIF keeps running across refreshes.
  const TFramePicture* shown_picture_ = nullptr;
  std::string shown_bytes_;
  QBuffer movie_bytes_;
  QMovie* movie_ = nullptr;
};

}  // namespace quillon
