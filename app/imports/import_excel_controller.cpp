/*
 * Imports customers from a spreadsheet file (chosen by an .xls, .xlsx or .csv extension) into one
 * customer group. TImportPreview holds a shared sheet, a reader that maps its columns to the
 * sixteen import fields, and the indices of the rows that have a number. ImportCustomers writes a
 * preview's accepted rows in one transaction. TImportExcelController runs on the window thread and
 * keeps one job at a time through busy_. PickFile lists the sheets, LoadSheet reads one and maps
 * its columns, and Preview, Filter and Import rebuild or use the preview. Each job runs on a
 * worker via RunOnWorker and hands back a continuation that the dispatcher runs on the window
 * thread, only while the shared alive_ flag is still true.
 */
#include "app/imports/import_excel_controller.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "core/config/text_routines.h"
#include "core/db/customer_store.h"
#include "core/ui/dispatcher.h"

namespace quillon {
namespace {

// Field positions in ImportFieldTitles() and TCustDataInfo.
enum Field : std::size_t { kName = 0, kNumber = 1 };

// snprintf truncates anything past 255 bytes, and the count is passed as an int, so format must
// take exactly one int.
std::string Format1(const char* format, std::size_t n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(n));
  return buf;
}

// Drops leading and trailing bytes up to and including the space character, so " \t138\r" becomes
// "138". The unsigned cast keeps UTF-8 bytes (0x80 and above) from counting as blanks.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A preview row from the values of a sheet row in field order.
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

// Every imported customer gets SendBirth set, and the birthday text goes through
// NormalizeDateText; the other fields are copied unchanged.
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

// Order matters: kName and kNumber are positions 0 and 1 here, and PreviewRow reads fields by
// these indices.
const std::vector<std::string>& ImportFieldTitles() {
  static const std::vector<std::string> titles{
      "客户名称", "手机号码", "性别", "客户联系地址", "公司名称", "联系电话", "电子邮箱", "家庭地址",
      "身份证号", "出生日期", "备注", "内容1",        "内容2",    "内容3",    "内容4",    "内容5"};
  return titles;
}

bool IsImportFileName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Only ASCII letters are upper-cased, so "list.Xlsx" is accepted; a path with no extension gives
  // an empty string and is rejected.
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".XLS" || ext == ".XLSX" || ext == ".CSV";
}

bool TImportPreview::Build(std::shared_ptr<const TSheet> sheet, const TColumnMapping& mapping) {
  *this = {};
  TColumnTable table;
  if (!sheet || !ReadColumnMapping(mapping, table)) return false;
  sheet_ = std::move(sheet);
  reader_ = std::make_shared<TMappedRowReader>(*sheet_, table, ImportFieldTitles());
  // Row 0 is never taken. Only a completely empty number cell skips a row; a cell of blanks is
  // kept here and cleaned when read.
  for (std::size_t r = 1; r < sheet_->RowCount(); ++r) {
    if (!reader_->Field(r, kNumber).empty()) rows_.push_back(static_cast<std::uint32_t>(r));
  }
  return true;
}

TCustDataInfo TImportPreview::Row(std::size_t i) const {
  std::vector<std::string> values;
  // at() throws std::out_of_range for an index past Size().
  reader_->Read(rows_.at(i), values);
  return PreviewRow(values);
}

// Reads one field without building a whole row; the name and number get the same cleaning as
// PreviewRow, so a cell shown through Field matches Row(). Other fields come back raw, untrimmed.
std::string TImportPreview::Field(std::size_t i, std::size_t field) const {
  const std::size_t row = rows_.at(i);
  const auto number = [&] { return RemoveQuestionMarks(TrimBlanks(reader_->Field(row, kNumber))); };
  if (field == kNumber) return number();
  const std::string_view text = reader_->Field(row, field);
  if (field == kName) return !text.empty() ? TrimBlankAndQuestion(text) : number();
  return std::string(text);
}

std::size_t TImportPreview::Filter(const TOperatorPrefixes& prefixes) {
  // remove_if keeps the survivors in their original order; with 10 rows of which 3 are rejected, 7
  // remain and 3 is returned.
  const auto kept = std::remove_if(rows_.begin(), rows_.end(), [&](std::uint32_t row) {
    return !IsAcceptedMobileNumber(RemoveQuestionMarks(TrimBlanks(reader_->Field(row, kNumber))), prefixes);
  });
  const auto removed = static_cast<std::size_t>(rows_.end() - kept);
  rows_.erase(kept, rows_.end());
  return removed;
}

// Every number is checked again against the prefixes, so Total always equals Imported plus
// Invalid, even for a preview that was never filtered.
TImportCounts ImportCustomers(db::Connection& db, int group_id, const TImportPreview& rows,
                              const TOperatorPrefixes& prefixes,
                              const std::function<void(std::size_t, std::size_t)>& progress) {
  TImportCounts counts;
  counts.Total = rows.Size();
  // All inserts share one transaction, committed only after the last row.
  db::Transaction transaction(db);
  TCustomerInserter inserter(db);
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const TCustDataInfo row = rows.Row(i);
    if (IsAcceptedMobileNumber(row.PhoneNum, prefixes)) {
      inserter.Insert(CustomerOf(row, group_id));
      ++counts.Imported;
    } else {
      ++counts.Invalid;
    }
    // Reports i + 1, so the final call is (Size, Size) and a throttle always passes it.
    if (progress) progress(i + 1, rows.Size());
  }
  transaction.Commit();
  return counts;
}

std::string ImportDoneMessage(const TImportCounts& counts) {
  // Without rejected rows, only the imported count is shown; otherwise total, imported and invalid
  // follow in that order, e.g. 10, 7, 3.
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
  // One entry per field title with an empty pick, so NameAndNumberMapped() stays false until picks
  // are set.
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
  // Only the name and number fields must be mapped; every other field may stay unpicked.
  return !mapping_[kName].Pick.empty() && !mapping_[kNumber].Pick.empty();
}

void TImportExcelController::SetMappingPick(std::size_t row, const std::string& pick) {
  // Rows past the mapping are ignored.
  if (row < mapping_.size()) mapping_[row].Pick = pick;
}

const TSheet& TImportExcelController::Sheet() const {
  static const TSheet kNone;
  // A shared empty sheet stands in when none is loaded, so callers always get a reference.
  return sheet_ ? *sheet_ : kNone;
}

void TImportExcelController::RunOnWorker(std::function<std::function<void()>(std::stop_token)> work,
                                         std::string too_large) {
  auto alive = alive_;
  // Move-assigning a std::jthread first requests stop on any previous thread and joins it. New
  // jobs start only from the window thread once the previous job has handed back its continuation,
  // so that join waits at most for that thread to return.
  worker_ = std::jthread([this, alive, work = std::move(work), too_large = std::move(too_large)](std::stop_token stop) {
    std::function<void()> then;
    try {
      then = work(stop);
    } catch (const std::bad_alloc&) {
      // What a worker held is gone again; the window says why it stopped.
      then = [this, too_large] {
        view_.ShowProgress(false, 0, 0);
        view_.ShowStatus("");
        SetBusy(false);
        view_.Warn(too_large);
      };
    }
    // An empty continuation (a stopped read) posts nothing.
    if (!then) return;
    dispatcher_.Post([alive, then = std::move(then)] {
      if (*alive) then();
    });
  });
}

void TImportExcelController::PickFile(const std::string& path) {
  // Ignored while another job runs or when the picker returned nothing; a wrong extension only
  // warns and never sets busy.
  if (busy_ || path.empty()) return;
  if (!IsImportFileName(path)) {
    view_.Warn(kImportWrongFileType);
    return;
  }
  SetBusy(true);
  view_.ShowStatus(kImportReading);
  view_.ShowProgress(true, 0, 100);
  std::string previous = file_name_;
  // The new name shows at once, and previous is kept so a failure or a cancelled sheet choice can
  // put the old name back.
  view_.ShowFileName(path);
  RunOnWorker(
      [this, path, previous](std::stop_token) -> std::function<void()> {
        std::vector<std::string> names;
        std::string error;
        try {
          names = GetExcelSheetNames(path);
        } catch (const SheetError& e) {
          error = e.what();
        }
        return [this, path, previous, names = std::move(names), error = std::move(error)] {
          if (!error.empty() || names.empty()) {
            view_.ShowFileName(previous);
            if (!error.empty()) view_.Warn(error);
            EndRead();
            return;
          }
          std::size_t index = 0;
          // A single sheet is taken without asking; with several, the view chooses on the window
          // thread, and a missing or out-of-range answer cancels the load.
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
          // Busy stays set across this second job; EndRead clears it once the sheet is in or the
          // load has failed.
          LoadSheet(path, index, previous);
        };
      },
      SheetTooLargeText(path, "内存不足"));
}

// Nothing changes in the controller until the continuation runs, so a failed or stopped read keeps
// the previous sheet, mapping and preview.
void TImportExcelController::LoadSheet(std::string path, std::size_t index, std::string previous_name) {
  RunOnWorker(
      [this, path, index, previous_name, limits = services_.Limits](std::stop_token stop) -> std::function<void()> {
        TSheetLoad load;
        load.Stop = stop;
        load.Limits = limits;
        // A fresh copy of the alive flag for the progress lambda, so reports posted after
        // destruction are dropped.
        auto alive = alive_;
        load.Progress = ProgressThrottle([this, alive](std::size_t done, std::size_t total) {
          dispatcher_.Post([this, alive, done, total] {
            if (*alive) view_.ShowProgress(true, done, total);
          });
        });
        std::shared_ptr<const TSheet> sheet;
        try {
          sheet = std::make_shared<const TSheet>(ReadSheet(path, index, load));
        } catch (const SheetStopped&) {
          // A stopped read gives an empty continuation, which RunOnWorker does not post.
          return {};
        } catch (const SheetError& e) {
          return [this, previous_name, error = std::string(e.what())] {
            view_.ShowFileName(previous_name);
            view_.Warn(error);
            EndRead();
          };
        }
        // The mapping from the titles, and the preview when it has a name
        // and a number, are made here too: both go through every row.
        std::vector<std::string> picks;
        TColumnMapping mapping;
        for (const auto& title : ImportFieldTitles()) mapping.push_back({title, ""});
        FillColumnMapping(*sheet, picks, mapping);
        auto preview = std::make_shared<TImportPreview>();
        const bool mapped = !mapping[kName].Pick.empty() && !mapping[kNumber].Pick.empty();
        if (mapped) preview->Build(sheet, mapping);
        // mutable so that the moves below really move out of the captured copies.
        return [this, path, sheet, picks = std::move(picks), mapping = std::move(mapping), preview, mapped]() mutable {
          file_name_ = path;
          sheet_ = std::move(sheet);
          picks_ = std::move(picks);
          mapping_ = std::move(mapping);
          view_.ShowMapping(picks_, mapping_);
          preview_ = std::move(preview);
          view_.ShowPreview();
          // A sheet without a name or number mapping is still loaded and shown; only the warning
          // tells the user to map them.
          if (!mapped) view_.Warn(kImportMapNameAndNumber);
          EndRead();
        };
      },
      SheetTooLargeText(path, "内存不足"));
}

void TImportExcelController::EndRead() {
  SetBusy(false);
  view_.ShowProgress(false, 0, 0);
  view_.ShowStatus(kImportReadDone);
}

bool TImportExcelController::CanPreview() {
  // Requires a loaded file and mapped name and number columns, warning for the first one missing.
  if (file_name_.empty()) {
    view_.Warn(kImportNoFile);
    return false;
  }
  if (!NameAndNumberMapped()) {
    view_.Warn(kImportMapNameAndNumber);
    return false;
  }
  return true;
}

void TImportExcelController::Preview() {
  if (busy_ || !CanPreview()) return;
  SetBusy(true);
  RunOnWorker(
      [this, sheet = sheet_, mapping = mapping_](std::stop_token) -> std::function<void()> {
        auto preview = std::make_shared<TImportPreview>();
        const bool ok = preview->Build(sheet, mapping);
        return [this, preview, ok] {
          preview_ = preview;
          view_.ShowPreview();
          view_.ShowStatus("");
          SetBusy(false);
          // A failed build still replaces the preview, with an empty one, before warning.
          if (!ok) view_.Warn(kImportReadFailed);
        };
      },
      SheetTooLargeText(file_name_, "内存不足"));
}

void TImportExcelController::Filter() {
  if (busy_) return;
  if (preview_->Empty()) {
    view_.Warn(kImportNothingToFilter);
    return;
  }
  SetBusy(true);
  RunOnWorker(
      [this, preview = preview_, prefixes = services_.Prefixes](std::stop_token) -> std::function<void()> {
        // The filter works on a copy, so the shown preview stays intact until the continuation
        // swaps it in.
        auto filtered = std::make_shared<TImportPreview>(*preview);
        const std::size_t removed = filtered->Filter(prefixes);
        return [this, filtered, removed] {
          preview_ = filtered;
          view_.ShowPreview();
          SetBusy(false);
          view_.Inform(Format1(kImportFilteredFormat, removed));
        };
      },
      SheetTooLargeText(file_name_, "内存不足"));
}

void TImportExcelController::NewGroup(const std::string& typed_name) {
  // The name is trimmed first, so a name of blanks counts as empty.
  const std::string name(TrimBlanks(typed_name));
  if (name.empty()) {
    view_.Warn(kImportEnterGroupName);
    return;
  }
  // Without a database connection the call ends silently.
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
    // The new id is one past the largest existing id, so a maximum of 7 gives 8; an empty table
    // yields NULL and keeps 1.
    if (st.Step() && !st.IsNull(0)) id = static_cast<int>(st.Int(0)) + 1;
  } catch (const db::Error&) {
    view_.Warn(kAddGroupFailed);
    return;
  }
  if (!InsertGroup(db, id, 0, name)) {
    view_.Warn(kAddGroupFailed);
    return;
  }
  // A successful insert makes the new group the import target right away.
  SetTargetGroup(id, name);
  if (services_.CustomerDataChanged) services_.CustomerDataChanged();
}

void TImportExcelController::Import() {
  if (busy_) return;
  // The checks run in this order: mapping, group (-1 means none chosen), then the file; CanPreview
  // repeats the mapping check.
  if (!NameAndNumberMapped()) {
    view_.Warn(kImportMapNameAndNumber);
    return;
  }
  if (group_id_ == -1) {
    view_.Warn(kImportChooseGroup);
    return;
  }
  if (!CanPreview()) return;
  view_.ShowStatus(kImportPreviewing);
  SetBusy(true);
  auto alive = alive_;
  // The import rebuilds the preview (a filter only changed what was
  // shown), on the worker, and then runs to its end even when asked to
  // stop: a half-written group is worse than a late close.
  RunOnWorker(
      [this, alive, sheet = sheet_, mapping = mapping_, group_id = group_id_, open = services_.OpenWorkerDb,
       prefixes = services_.Prefixes](std::stop_token) -> std::function<void()> {
        auto preview = std::make_shared<TImportPreview>();
        // Rebuilt from the whole sheet, so rows removed by Filter come back here and are counted
        // as Invalid by ImportCustomers.
        const bool ok = preview->Build(sheet, mapping);
        const auto show_preview = [this, preview] {
          preview_ = preview;
          view_.ShowPreview();
        };
        if (!ok || preview->Empty()) {
          return [this, show_preview, ok] {
            show_preview();
            view_.ShowStatus("");
            SetBusy(false);
            view_.Warn(ok ? kImportNoData : kImportReadFailed);
          };
        }
        // Shows the rebuilt preview and sets the progress range on the window thread before any
        // row is written.
        dispatcher_.Post([alive, show_preview, this, total = preview->Size()] {
          if (!*alive) return;
          show_preview();
          view_.ShowProgress(true, 0, total);
        });
        std::optional<TImportCounts> counts;
        try {
          db::Connection db = open();
          ProgressThrottle progress([this, alive](std::size_t done, std::size_t total) {
            dispatcher_.Post([this, alive, done, total] {
              if (*alive) view_.ShowProgress(true, done, total);
            });
          });
          // std::ref lets the std::function parameter call this throttle object instead of storing
          // its own copy.
          counts = ImportCustomers(db, group_id, *preview, prefixes, std::ref(progress));
        } catch (const db::Error&) {
        } catch (const std::bad_alloc&) {
        }
        // An empty counts means a database error or memory exhaustion: the window is reset and
        // warns, and no data-changed notice is sent.
        return [this, counts, group_id] {
          view_.ShowProgress(false, 0, 0);
          view_.ShowStatus("");
          SetBusy(false);
          if (!counts) {
            view_.Warn(kImportFailed);
            return;
          }
          // Recorded only on success, before the change notice and the summary, and Finish() comes
          // last.
          last_import_group_id_ = group_id;
          if (services_.CustomerDataChanged) services_.CustomerDataChanged();
          view_.Inform(ImportDoneMessage(*counts));
          view_.Finish();
        };
      },
      SheetTooLargeText(file_name_, "内存不足"));
}

}  // namespace quillon
