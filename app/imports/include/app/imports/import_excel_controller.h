// The customer import from a workbook or CSV file: picking the file and its
// worksheet, mapping columns to the sixteen customer fields, the preview,
// the number filter, a new group, and the import in one transaction. The
// window (import_excel_window.h) is its view.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/config/numbers.h"
#include "core/config/records.h"
#include "core/db/sqlite.h"
#include "core/sheet/grid_import.h"

namespace quillon {

class Dispatcher;

// The import fields, in the order of TCustDataInfo.
const std::vector<std::string>& ImportFieldTitles();

// The texts the window shows.
inline constexpr const char* kImportWrongFileType = "您选择的Excel文件格式不正确!";
inline constexpr const char* kImportReading = "正在读取Excel文档信息,请稍候...";
inline constexpr const char* kImportReadDone = "信息读取完毕";
inline constexpr const char* kImportNoFile = "请您先导入Excel数据！";
inline constexpr const char* kImportMapNameAndNumber = "请先选择手机和姓名的列名对应！";
inline constexpr const char* kImportReadFailed = "数据读取失败，请重试！";
inline constexpr const char* kImportNothingToFilter = "您当前没有记录需要过滤，请先选择要导入的文件并预览！";
inline constexpr const char* kImportFilteredFormat = "过滤完毕,共过滤出%d个不正确的手机号码!";
inline constexpr const char* kImportChooseGroup = "请您先选择一个分组！";
inline constexpr const char* kImportPreviewing = "正在进行数据预览,请稍后...";
inline constexpr const char* kImportNoData =
    "未发现导入数据,可能是您没正确选择列名对应关系或您选择的Excel文件无数据!";
inline constexpr const char* kImportDonePartlyFormat =
    "数据导入完成，共导入%d条数据，其中成功导入%d条数据，过滤出%d条手机号码不正确的数据！";
inline constexpr const char* kImportDoneFormat = "数据导入完成，成功导入%d条数据！";
inline constexpr const char* kImportFailed = "资料导入失败,请您稍候重试!";
inline constexpr const char* kImportEnterGroupName = "请您输入客户分组的名称！";

// Whether the file may be picked: ".xls", ".xlsx" or ".csv" in any case.
bool IsImportFileName(const std::string& path);

// The preview of a loaded sheet: one row per sheet row after the titles
// whose number cell is not empty; the name is cleaned of blanks and "?",
// or is the number when empty; the number loses its "?". Rows are read
// from the sheet as they are shown, so a preview of a million rows costs
// a number per row. Copies share the sheet.
class TImportPreview {
 public:
  TImportPreview() = default;
  // The preview of the sheet through the mapping; false (no rows) when the
  // mapping cannot be read.
  bool Build(std::shared_ptr<const TSheet> sheet, const TColumnMapping& mapping);
  std::size_t Size() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  // Row i as it is shown and imported.
  TCustDataInfo Row(std::size_t i) const;
  // Field `field` (in the order of ImportFieldTitles) of row i.
  std::string Field(std::size_t i, std::size_t field) const;
  // Drops the rows whose number is no mobile number; returns how many went.
  std::size_t Filter(const TOperatorPrefixes& prefixes);

 private:
  std::shared_ptr<const TSheet> sheet_;
  std::shared_ptr<const TMappedRowReader> reader_;
  std::vector<std::uint32_t> rows_;
};

struct TImportCounts {
  std::size_t Total = 0;     // preview rows
  std::size_t Imported = 0;  // customers written
  std::size_t Invalid = 0;   // rows skipped for their number
};

// Writes every row with a mobile number into the group, in one
// transaction: a failing insert throws db::Error and leaves nothing
// written. `progress(done, total)` follows the rows.
TImportCounts ImportCustomers(db::Connection& db, int group_id, const TImportPreview& rows,
                              const TOperatorPrefixes& prefixes,
                              const std::function<void(std::size_t, std::size_t)>& progress = {});

// The message after an import.
std::string ImportDoneMessage(const TImportCounts& counts);

// What the controller asks of its window, as functions the window fills
// in: the controller then depends on none of the window's code. Every entry
// must be set. Texts are UTF-8.
struct TImportExcelView {
  // The buttons "…", "预 览", "过滤", "下载模板" and "确认导入".
  std::function<void(bool enabled)> SetButtonsEnabled;
  std::function<void(const std::string& text)> ShowStatus;
  // The progress bar: hidden, or shown at position of total.
  std::function<void(bool visible, std::size_t position, std::size_t total)> ShowProgress;
  std::function<void(const std::string& path)> ShowFileName;
  // The mapping grid: a row per field with its pick, `picks` its choices.
  std::function<void(const std::vector<std::string>& picks, const TColumnMapping& mapping)> ShowMapping;
  // The preview list changed (the controller's PreviewRows()).
  std::function<void()> ShowPreview;
  std::function<void(int group_id, const std::string& name)> ShowGroup;
  std::function<void(const std::string& text)> Warn;
  std::function<void(const std::string& text)> Inform;
  // The worksheet chooser; the chosen index, or nothing when cancelled.
  std::function<std::optional<std::size_t>(const std::vector<std::string>& names)> ChooseSheet;
  // The import is done: close with OK.
  std::function<void()> Finish;
};

struct TImportExcelServices {
  // The window thread's connection to the user database (new groups).
  db::Connection* Db = nullptr;
  // A connection of its own for the import's worker thread.
  std::function<db::Connection()> OpenWorkerDb;
  // After a group was created: the pages that show groups reload them.
  std::function<void()> CustomerDataChanged;
  TOperatorPrefixes Prefixes = TOperatorPrefixes::Defaults();
  // What a sheet may hold before it is refused as too large.
  TSheetLimits Limits;
};

class TImportExcelController {
 public:
  // `dispatcher` brings the workers' results to the window thread and must
  // outlive the controller.
  TImportExcelController(Dispatcher& dispatcher, TImportExcelServices services, TImportExcelView view);
  // Asks a load still running to stop and waits for it; an import still
  // running is waited for (the window refuses to close before).
  ~TImportExcelController();
  TImportExcelController(const TImportExcelController&) = delete;
  TImportExcelController& operator=(const TImportExcelController&) = delete;

  // The group the caller names (-1 for none).
  void SetTargetGroup(int group_id, const std::string& name);
  int GroupId() const { return group_id_; }
  const std::string& GroupName() const { return group_name_; }

  // "…": a file the user picked. Loads it off the window thread (after the
  // worksheet chooser when it has several sheets) and builds the preview
  // there.
  void PickFile(const std::string& path);
  // "预 览", "过滤": off the window thread as well.
  void Preview();
  void Filter();
  // "新建分组" with the name the user typed.
  void NewGroup(const std::string& typed_name);
  // "确认导入".
  void Import();
  // The user changed the pick of a mapping row.
  void SetMappingPick(std::size_t row, const std::string& pick);

  // Reading or importing is running: the window must not close.
  bool Busy() const { return busy_; }
  const std::string& FileName() const { return file_name_; }
  const TSheet& Sheet() const;
  const TColumnMapping& Mapping() const { return mapping_; }
  const std::vector<std::string>& Picks() const { return picks_; }
  const TImportPreview& PreviewRows() const { return *preview_; }
  // The group of the last import (-1 before one).
  int LastImportGroupID() const { return last_import_group_id_; }

 private:
  bool NameAndNumberMapped() const;
  bool CanPreview();
  void SetBusy(bool busy);
  // Runs `work` on the worker; what it returns runs on the window thread
  // while the controller lives. Memory that runs out shows `too_large`.
  void RunOnWorker(std::function<std::function<void()>(std::stop_token)> work, std::string too_large);
  void LoadSheet(std::string path, std::size_t index, std::string previous_name);
  void EndRead();

  Dispatcher& dispatcher_;
  TImportExcelServices services_;
  TImportExcelView view_;
  int group_id_ = -1;
  std::string group_name_;
  bool busy_ = false;
  std::string file_name_;
  std::shared_ptr<const TSheet> sheet_;
  std::vector<std::string> picks_;
  TColumnMapping mapping_;
  std::shared_ptr<const TImportPreview> preview_ = std::make_shared<TImportPreview>();
  int last_import_group_id_ = -1;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
