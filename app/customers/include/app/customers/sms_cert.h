// The ID-card analysis of the address book: fills the birth date, the
// gender and the home region of every customer of a group from the
// customer's resident ID-card number, all in one transaction. The dialog
// (sms_cert_dialog.h) is its view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/db/sqlite.h"

namespace quillon {

class Dispatcher;
class TBatchWorker;
class TDataM;

inline constexpr const char* kCertNoOption = "请您选择一个分析选项!";
inline constexpr const char* kCertConfirm = "您确认开始进行身份证分析(数据量大时可能需要几分钟)?";
inline constexpr const char* kCertFailed = "数据分析失败,请您稍候重试!";

// Which columns the analysis fills.
struct TCertOptions {
  bool Birth = true;
  bool Gender = true;
  bool Region = true;

  bool Any() const { return Birth || Gender || Region; }
};

// Fills the ticked columns of every customer of the group whose number
// checks (FillCustomerFromCertId); the others stay as they are. Returns the
// number of customers looked at. Runs in the caller's transaction; a
// database error throws db::Error. `progress(done)` follows every tenth
// customer and the last.
int AnalyseGroupCertIds(db::Connection& db, int group_id, const TCertOptions& options,
                        const std::function<void(int done)>& progress = {});

// What the controller asks of its dialog. Texts are UTF-8.
class TSmsCertView {
 public:
  virtual ~TSmsCertView() = default;
  virtual void Alert(const std::string& text) = 0;
  // The confirmation (确定/取消); true for 确定.
  virtual bool Confirm(const std::string& text) = 0;
  // While the analysis runs: the buttons off, the wait cursor, the progress
  // bar shown with `count` as its end.
  virtual void SetAnalysing(bool analysing, int count) = 0;
  virtual void SetProgress(int done) = 0;
  // Closes the dialog: with OK after a completed analysis, else with Cancel.
  virtual void Finish(bool ok) = 0;
};

class TSmsCert {
 public:
  // `data` gives the window thread's and the worker's connections;
  // `dispatcher` brings the worker's reports to the window thread. Both
  // outlive the controller.
  TSmsCert(TDataM& data, Dispatcher& dispatcher, TSmsCertView& view);
  // Waits for an analysis still running.
  ~TSmsCert();
  TSmsCert(const TSmsCert&) = delete;
  TSmsCert& operator=(const TSmsCert&) = delete;

  int GroupID = 0;  // the group whose customers are analysed

  // The group line as the dialog shows it: `label` (the caller's
  // "当前分组:" and the group name) and the group's customer count.
  std::string GroupLine(const std::string& label);
  // The "开始分析" button.
  void Start(const TCertOptions& options);
  // The "关闭" button (and the window's close): the dialog closes with
  // Cancel, or, while the analysis runs, with its result when it ends.
  void Close();

  bool Analysing() const;

 private:
  void OnDone(bool ok);

  TDataM& data_;
  TSmsCertView& view_;
  bool leave_ = false;
  bool finished_ = false;
  std::unique_ptr<TBatchWorker> worker_;
};

}  // namespace quillon
