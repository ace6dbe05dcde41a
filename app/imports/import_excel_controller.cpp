#include "app/imports/import_excel_controller.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/config/text_routines.h"
#include "core/db/customer_store.h"
#include "core/ui/dispatcher.h"

namespace quillon {
namespace {

// Field positions in ImportFieldTitles() and TCustDataInfo.
enum Field : std::size_t { kName = 0, kNumber = 1 };

std::string Format1(const char* format, std::size_t n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(n));
  return buf;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

TCustDataInfo PreviewRow(std::vector<std::string>& v) {
  TCustDataInfo row;
  row.PhoneNum = RemoveQuestionMarks(TrimBlanks(v[kNumber]));
  row.CustName = !v[kName].empty() ? TrimBlankAndQuestion(v[kName]) : row.PhoneNum;
  row.Gender = std::move(v[2]);
  row.Address = std::move(v[3]);
  row.Company = std::move(v[4]);
  row.Telephone = std::move(v[5]);
  row.EMail = std::move(v[6]);
  row.HomeAddress = std::move(v[7]);
  row.CertiID = std::move(v[8]);
  row.Birthday = std::move(v[9]);
  row.Remark = std::move(v[10]);
  row.Content1 = std::move(v[11]);
  row.Content2 = std::move(v[12]);
  row.Content3 = std::move(v[13]);
  row.Content4 = std::move(v[14]);
  row.Content5 = std::move(v[15]);
  return row;
}

TCustInfo CustomerOf(const TCustDataInfo& row, int group_id) {
  TCustInfo c;
  c.GroupID = group_id;
  c.SendBirth = true;
  c.CustName = row.CustName;
  c.PhoneNum = row.PhoneNum;
  c.CustGender = row.Gender;
  c.CustAddr = row.Address;
  c.CustComp = row.Company;
  c.CustTel = row.Telephone;
  c.CustEMail = row.EMail;
  c.CustHomeAdd = row.HomeAddress;
  c.CustCertiID = row.CertiID;
  c.CustBirth = NormalizeDateText(row.Birthday);
  c.CustRemark = row.Remark;
  c.FieldValue1 = row.Content1;
  c.FieldValue2 = row.Content2;
  c.FieldValue3 = row.Content3;
  c.FieldValue4 = row.Content4;
  c.FieldValue5 = row.Content5;
  return c;
}

// Calls `report` when the whole percentage moves, so that a large sheet
// does not flood the window thread with progress.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::function<void(std::size_t, std::size_t)> report) : report_(std::move(report)) {}
  void operator()(std::size_t done, std::size_t total) {
    const std::size_t percent = total ? done * 100 / total : 100;
    if (percent == last_ && done != total) return;
    last_ = percent;
    report_(done, total);
  }

 private:
  std::function<void(std::size_t, std::size_t)> report_;
  std::size_t last_ = static_cast<std::size_t>(-1);
};

}  // namespace

const std::vector<std::string>& ImportFieldTitles() {
  static const std::vector<std::string> titles{
      "客户名称", "手机号码", "性别", "客户联系地址", "公司名称", "联系电话", "电子邮箱", "家庭地址",
      "身份证号", "出生日期", "备注", "内容1",        "内容2",    "内容3",    "内容4",    "内容5"};
  return titles;
}

bool IsImportFileName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".XLS" || ext == ".XLSX" || ext == ".CSV";
}

bool BuildPreview(const TSheet& sheet, const TColumnMapping& mapping, std::vector<TCustDataInfo>& rows) {
  rows.clear();
  TColumnTable table;
  if (!ReadColumnMapping(mapping, table)) return false;
  const auto& fields = ImportFieldTitles();
  for (std::size_t r = 1; r < sheet.Rows.size(); ++r) {
    TImportDataInfo info = ReadMappedRow(sheet, table, fields, static_cast<long long>(r));
    if (info.Values[kNumber].empty()) continue;
    rows.push_back(PreviewRow(info.Values));
  }
  return true;
}

std::size_t FilterPreview(std::vector<TCustDataInfo>& rows, const TOperatorPrefixes& prefixes) {
  const auto kept = std::remove_if(rows.begin(), rows.end(), [&](const TCustDataInfo& row) {
    return !IsAcceptedMobileNumber(row.PhoneNum, prefixes);
  });
  const auto removed = static_cast<std::size_t>(rows.end() - kept);
  rows.erase(kept, rows.end());
  return removed;
}

TImportCounts ImportCustomers(db::Connection& db, int group_id, const std::vector<TCustDataInfo>& rows,
                              const TOperatorPrefixes& prefixes,
                              const std::function<void(std::size_t, std::size_t)>& progress) {
  TImportCounts counts;
  counts.Total = rows.size();
  db::Transaction transaction(db);
  TCustomerInserter inserter(db);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (IsAcceptedMobileNumber(rows[i].PhoneNum, prefixes)) {
      inserter.Insert(CustomerOf(rows[i], group_id));
      ++counts.Imported;
    } else {
      ++counts.Invalid;
    }
    if (progress) progress(i + 1, rows.size());
  }
  transaction.Commit();
  return counts;
}

std::string ImportDoneMessage(const TImportCounts& counts) {
  if (counts.Invalid == 0) return Format1(kImportDoneFormat, counts.Imported);
  char buf[512];
  std::snprintf(buf, sizeof buf, kImportDonePartlyFormat, static_cast<int>(counts.Total),
                static_cast<int>(counts.Imported), static_cast<int>(counts.Invalid));
  return buf;
}

// ---- The controller

TImportExcelController::TImportExcelController(Dispatcher& dispatcher, TImportExcelServices services,
                                               TImportExcelView view)
    : dispatcher_(dispatcher), services_(std::move(services)), view_(std::move(view)) {
  for (const auto& title : ImportFieldTitles()) mapping_.push_back({title, ""});
}

TImportExcelController::~TImportExcelController() {
  *alive_ = false;
  worker_.request_stop();
}

void TImportExcelController::SetTargetGroup(int group_id, const std::string& name) {
  group_id_ = group_id;
  group_name_ = name;
  view_.ShowGroup(group_id_, group_name_);
}

void TImportExcelController::SetBusy(bool busy) {
  busy_ = busy;
  view_.SetButtonsEnabled(!busy);
}

bool TImportExcelController::NameAndNumberMapped() const {
  return !mapping_[kName].Pick.empty() && !mapping_[kNumber].Pick.empty();
}

void TImportExcelController::SetMappingPick(std::size_t row, const std::string& pick) {
  if (row < mapping_.size()) mapping_[row].Pick = pick;
}

void TImportExcelController::PickFile(const std::string& path) {
  if (busy_ || path.empty()) return;
  if (!IsImportFileName(path)) {
    view_.Warn(kImportWrongFileType);
    return;
  }
  SetBusy(true);
  view_.ShowStatus(kImportReading);
  view_.ShowProgress(true, 0, 100);
  std::string previous = file_name_;
  view_.ShowFileName(path);
  auto alive = alive_;
  worker_ = std::jthread([this, alive, path, previous](std::stop_token) {
    std::vector<std::string> names;
    std::string error;
    try {
      names = GetExcelSheetNames(path);
    } catch (const SheetError& e) {
      error = e.what();
    }
    dispatcher_.Post([this, alive, path, previous, names = std::move(names), error = std::move(error)] {
      if (!*alive) return;
      if (!error.empty() || names.empty()) {
        view_.ShowFileName(previous);
        if (!error.empty()) view_.Warn(error);
        EndRead();
        return;
      }
      std::size_t index = 0;
      if (names.size() > 1) {
        auto chosen = view_.ChooseSheet(names);
        if (!chosen || *chosen >= names.size()) {
          // Nothing changes: the file name goes back with the sheet.
          view_.ShowFileName(previous);
          EndRead();
          return;
        }
        index = *chosen;
      }
      LoadSheet(path, index, previous);
    });
  });
}

void TImportExcelController::LoadSheet(std::string path, std::size_t index, std::string previous_name) {
  auto alive = alive_;
  worker_ = std::jthread([this, alive, path, index, previous_name](std::stop_token stop) {
    TSheetLoad load;
    load.Stop = stop;
    load.Progress = ProgressThrottle([this, alive](std::size_t done, std::size_t total) {
      dispatcher_.Post([this, alive, done, total] {
        if (*alive) view_.ShowProgress(true, done, total);
      });
    });
    auto sheet = std::make_shared<TSheet>();
    std::string error;
    try {
      *sheet = ReadSheet(path, index, load);
    } catch (const SheetStopped&) {
      return;
    } catch (const SheetError& e) {
      error = e.what();
    }
    dispatcher_.Post([this, alive, path, previous_name, sheet, error] {
      if (!*alive) return;
      if (!error.empty()) {
        view_.ShowFileName(previous_name);
        view_.Warn(error);
        EndRead();
        return;
      }
      file_name_ = path;
      sheet_ = std::move(*sheet);
      for (auto& row : mapping_) row.Pick.clear();
      FillColumnMapping(sheet_, picks_, mapping_);
      view_.ShowMapping(picks_, mapping_);
      preview_.clear();
      view_.ShowPreview();
      RunPreview();
      EndRead();
    });
  });
}

void TImportExcelController::EndRead() {
  SetBusy(false);
  view_.ShowProgress(false, 0, 0);
  view_.ShowStatus(kImportReadDone);
}

bool TImportExcelController::RunPreview() {
  if (file_name_.empty()) {
    view_.Warn(kImportNoFile);
    return false;
  }
  if (!NameAndNumberMapped()) {
    view_.Warn(kImportMapNameAndNumber);
    return false;
  }
  std::vector<TCustDataInfo> rows;
  const bool ok = BuildPreview(sheet_, mapping_, rows);
  preview_ = std::move(rows);
  view_.ShowPreview();
  if (!ok) view_.Warn(kImportReadFailed);
  return ok;
}

void TImportExcelController::Preview() {
  if (busy_) return;
  SetBusy(true);
  RunPreview();
  view_.ShowStatus("");
  SetBusy(false);
}

void TImportExcelController::Filter() {
  if (busy_) return;
  if (preview_.empty()) {
    view_.Warn(kImportNothingToFilter);
    return;
  }
  const std::size_t removed = FilterPreview(preview_, services_.Prefixes);
  view_.ShowPreview();
  view_.Inform(Format1(kImportFilteredFormat, removed));
}

void TImportExcelController::NewGroup(const std::string& typed_name) {
  const std::string name(TrimBlanks(typed_name));
  if (name.empty()) {
    view_.Warn(kImportEnterGroupName);
    return;
  }
  if (!services_.Db) return;
  db::Connection& db = *services_.Db;
  if (GroupNameExists(db, name)) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kGroupExistsFormat, name.c_str());
    view_.Warn(buf);
    return;
  }
  int id = 1;
  try {
    db::Statement st = db.Prepare("select max(id) as mid from t_PhoneListGroup");
    if (st.Step() && !st.IsNull(0)) id = static_cast<int>(st.Int(0)) + 1;
  } catch (const db::Error&) {
    view_.Warn(kAddGroupFailed);
    return;
  }
  if (!InsertGroup(db, id, 0, name)) {
    view_.Warn(kAddGroupFailed);
    return;
  }
  SetTargetGroup(id, name);
  if (services_.CustomerDataChanged) services_.CustomerDataChanged();
}

void TImportExcelController::Import() {
  if (busy_) return;
  if (!NameAndNumberMapped()) {
    view_.Warn(kImportMapNameAndNumber);
    return;
  }
  if (group_id_ == -1) {
    view_.Warn(kImportChooseGroup);
    return;
  }
  view_.ShowStatus(kImportPreviewing);
  if (!RunPreview()) return;
  if (preview_.empty()) {
    view_.Warn(kImportNoData);
    return;
  }
  SetBusy(true);
  view_.ShowProgress(true, 0, preview_.size());
  auto alive = alive_;
  worker_ = std::jthread([this, alive, rows = preview_, group_id = group_id_, open = services_.OpenWorkerDb,
                          prefixes = services_.Prefixes](std::stop_token) {
    // The import runs to its end even when asked to stop: a half-written
    // group is worse than a late close.
    std::optional<TImportCounts> counts;
    try {
      db::Connection db = open();
      ProgressThrottle progress([this, alive](std::size_t done, std::size_t total) {
        dispatcher_.Post([this, alive, done, total] {
          if (*alive) view_.ShowProgress(true, done, total);
        });
      });
      counts = ImportCustomers(db, group_id, rows, prefixes, std::ref(progress));
    } catch (const db::Error&) {
    }
    dispatcher_.Post([this, alive, counts, group_id] {
      if (!*alive) return;
      view_.ShowProgress(false, 0, 0);
      view_.ShowStatus("");
      SetBusy(false);
      if (!counts) {
        view_.Warn(kImportFailed);
        return;
      }
      last_import_group_id_ = group_id;
      if (services_.CustomerDataChanged) services_.CustomerDataChanged();
      view_.Inform(ImportDoneMessage(*counts));
      view_.Finish();
    });
  });
}

}  // namespace quillon
