// "图片编辑": the modal dialog in which the user cuts a picture of one of five
// fixed sizes out of a picture file, for a frame of an MMS. A thin view over
// THeadImageCrop: reading the file and each zoom, turn or fit run on a
// worker while the window goes on; the dialog shows no message of its own.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>
#include <thread>

#include "pages/head_image_crop.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quillon {

class Tfrm_UI_EditHeadImage : public QDialog {
  Q_OBJECT

 public:
  // The modal results.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit Tfrm_UI_EditHeadImage(QWidget* parent = nullptr);
  // Waits for a step still running; its result is dropped.
  ~Tfrm_UI_EditHeadImage() override;

  // Reads the file off the window thread and shows it, centred, when read
  // (then StepDone). A file that does not read leaves an empty picture.
  void LoadFile(const QString& file);
  // The cut-out under the frame after OK; null when there is no picture.
  QImage CutOut() const { return crop_.CutOut(); }
  const THeadImageCrop& Crop() const { return crop_; }
  // From a load, zoom, turn or fit until StepDone.
  bool Busy() const { return busy_; }

  // Closing the window is "取 消".
  void reject() override;

  // "浏览...": asks for a file; empty when the user chose none.
  std::function<QString(QWidget* parent)> ChooseFile;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QScrollArea* ScrollBoxShow = nullptr;
  QWidget* showImg = nullptr;
  QWidget* shpSel = nullptr;
  QLabel* PreviewImg = nullptr;
  QPushButton* btnInsertImg = nullptr;
  QPushButton* btnZoomOut = nullptr;  // "放大"
  QPushButton* btnZoomIn = nullptr;   // "缩小"
  QPushButton* btnTurn = nullptr;
  QPushButton* btnAutosize = nullptr;
  QPushButton* btnOldImg = nullptr;
  QComboBox* cboSize = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 signals:
  // A load or a picture step has finished and is shown.
  void StepDone();

 private:
  // Runs `step` on a copy of the state off the window thread; the copy
  // replaces the state when done. Ignored while another step runs.
  void RunStep(std::function<void(THeadImageCrop&)> step);
  void SetBusy(bool busy);
  // Picture, scroll bars, frame and preview from the state.
  void Refresh();
  void RefreshFrame();
  void Scrolled();

  THeadImageCrop crop_;
  bool busy_ = false;
  bool refreshing_ = false;
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
