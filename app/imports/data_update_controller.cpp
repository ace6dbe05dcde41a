/*
 * Drives a legacy-data import for one account. Start shows the configured install folder
 * unchecked, ChooseFolder checks a picked folder, and Import checks the folder again, asks for
 * confirmation, connects the legacy database and runs RunLegacyImport on a worker thread. Step
 * progress and the final result go back through the dispatcher, each guarded by a weak pointer to
 * alive_, so posts that arrive after destruction do nothing. running_ makes ChooseFolder and
 * Import return early while a worker runs. OnDone clears running_ and reports a full success, a
 * success with send lists not copied, or a failure.
 */
#include "app/imports/data_update_controller.h"

#include <exception>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/ui/dispatcher.h"

namespace quillon {
namespace {

// The most file names the notice of a failed copy lists.
constexpr std::size_t kListedFiles = 10;

// Lists at most kListedFiles names, then the total. For example, 12 files give ten names followed
// by "等共 12 个文件".
std::string SmsNotCopiedText(const std::vector<std::string>& files) {
  std::string text = "客户和发送记录已导入,但以下发送列表文件没有复制成功,相应的发送记录没有号码列表:";
  for (std::size_t i = 0; i < files.size() && i < kListedFiles; ++i) text += "\n" + files[i];
  if (files.size() > kListedFiles) text += "\n等共 " + std::to_string(files.size()) + " 个文件";
  return text;
}

}  // namespace

T3GDataUpdateController::T3GDataUpdateController(Dispatcher& dispatcher, T3GDataUpdateSetup setup,
                                                 T3GDataUpdateView& view)
    : dispatcher_(dispatcher), setup_(std::move(setup)), view_(view) {}

// Resetting alive_ first makes every later progress or result post skip its work. The join then
// keeps the worker from outliving this.
T3GDataUpdateController::~T3GDataUpdateController() {
  alive_.reset();  // an outcome posted from now on finds nobody
  if (worker_.joinable()) worker_.join();
}

void T3GDataUpdateController::Start() {
  view_.ShowMessage("");
  // The configured folder is shown as it is; Import checks it.
  path_ = setup_.InstallLocation;
  view_.ShowPath(path_);
  view_.SetImportEnabled(!path_.empty());
}

// Ignored during an import. A failed check clears path_, which disables Import.
void T3GDataUpdateController::ChooseFolder(const std::string& folder) {
  if (running_) return;
  const TLegacyFolder checked = CheckLegacyFolder(setup_.ProgramDir, folder, setup_.Account);
  const bool ok = checked.Check == TLegacyFolderCheck::kOk;
  view_.ShowFolderState(LegacyFolderMessage(checked.Check, setup_.Account), !ok);
  path_ = ok ? checked.Folder : std::string();
  view_.ShowPath(path_);
  view_.SetImportEnabled(!path_.empty());
}

std::string T3GDataUpdateController::TargetSmsDir() const {
  // Only called once the account passed as a safe folder name.
  return JoinPath(setup_.ProgramDir, "Data/" + setup_.Account + "/sms") + "/";
}

void T3GDataUpdateController::Import() {
  if (running_) return;
  // The path may come from the configuration unchecked: check it now.
  const TLegacyFolder checked = CheckLegacyFolder(setup_.ProgramDir, path_, setup_.Account);
  // Every failure except the program's own folder is reported with the no-database message.
  if (checked.Check != TLegacyFolderCheck::kOk) {
    view_.Alert(LegacyFolderMessage(checked.Check == TLegacyFolderCheck::kOwnFolder ? checked.Check
                                                                                      : TLegacyFolderCheck::kNoDatabase,
                                    setup_.Account),
                false);
    return;
  }
  // A declined confirmation returns before any state changes.
  if (!view_.Confirm("您确认将Corvel中【" + setup_.Account + "】的Brenlo资料导入到Quillon中?")) return;
  // A folder picked after a failed import is that folder's database, not
  // the one the window opened before.
  if (!ConnectLegacyDb(legacy_db_, kLegacyDbName, checked.AccountDir)) {
    view_.Alert("数据文件加载失败!", false);
    return;
  }

  // From here until OnDone, the controller counts as running.
  running_ = true;
  view_.SetImportEnabled(false);
  view_.SetRunning(true);
  view_.ShowProgress(0, kSteps);
  view_.ShowMessage("信息: 正在导入数据,请稍后...");

  // A previous worker is joined before its handle is replaced.
  if (worker_.joinable()) worker_.join();
  // The source and target sms folders are computed on this thread and copied into the worker.
  worker_ = std::jthread([this, old_sms = checked.SmsDir, target_sms = TargetSmsDir(),
                          alive = std::weak_ptr<bool>(alive_)] {
    TLegacyImportResult result;
    try {
      // The user database connection is opened on the worker thread itself.
      db::Connection user_db = setup_.OpenUserDb();
      TLegacyImportJob job;
      job.OldDb = &legacy_db_;
      job.UserDb = &user_db;
      job.OldSmsDir = old_sms;
      job.TargetSmsDir = target_sms;
      // Each step posts a progress update; it is dropped if the controller is gone by the time it
      // runs.
      job.OnStep = [this, alive](int step) {
        dispatcher_.Post([this, alive, step] {
          if (alive.lock()) view_.ShowProgress(step, kSteps);
        });
      };
      result = RunLegacyImport(job);
    } catch (const std::exception& e) {
      result.Ok = false;
      result.Error = e.what();
    }
    // The result is moved into the post, so OnDone runs on the dispatcher's thread.
    dispatcher_.Post([this, alive, result = std::move(result)]() mutable {
      if (alive.lock()) OnDone(std::move(result));
    });
  });
}

void T3GDataUpdateController::OnDone(TLegacyImportResult result) {
  // The worker's last act was the post that led here, so this join returns once it exits.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  last_result_ = std::move(result);
  view_.ShowProgress(0, kSteps);
  view_.SetRunning(false);
  view_.SetImportEnabled(!path_.empty());
  // Ok with uncopied files: the records are in, so the window still finishes, but the files are
  // logged and listed.
  if (last_result_.Ok && !last_result_.SmsNotCopied.empty()) {
    // The records are in (the caller reloads its tree), but not whole.
    std::string files;
    for (const std::string& file : last_result_.SmsNotCopied) files += "\n" + file;
    WriteErrorLog("旧版数据导入: 发送列表未复制:" + files);
    view_.ShowMessage("数据已导入,发送列表复制失败!");
    view_.Alert(SmsNotCopiedText(last_result_.SmsNotCopied), false);
    view_.Finish();
  } else if (last_result_.Ok) {
    view_.ShowMessage("数据导入完成!");
    view_.Alert("数据导入完成!", true);
    view_.Finish();
  } else {
    // A failure does not call Finish. The window stays open and Import is enabled again if path_
    // is set.
    WriteErrorLog("旧版数据导入: 导入已撤销: " + last_result_.Error);
    view_.ShowMessage("数据导入失败,请稍候重试!");
    view_.Alert("数据导入失败,请稍候重试!", false);
  }
}

}  // namespace quillon
