#include "app/customers/import_num_to_cust.h"

#include <string>
#include <unordered_set>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "gui/batch_worker.h"

namespace quillon {

std::vector<std::string> NumImportLines(std::string_view memo, bool no_dup) {
  std::string text(Trim(memo));
  if (no_dup) {
    std::string message, unique;
    RemoveDuplicateNumbers(text, message, unique);
    text = std::string(Trim(unique));
  }
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) {
    // A blank line would become a customer without name or number.
    if (!Trim(line).empty()) lines.emplace_back(line);
  });
  return lines;
}

int ImportNumbersToGroup(db::Connection& db, int group_id, const std::vector<std::string>& lines, bool skip_present,
                         const std::function<void(int)>& progress) {
  // The group's numbers are read once: a lookup per line over the whole
  // customer table would make a large import crawl.
  std::unordered_set<std::string> present;
  if (skip_present) {
    db::Statement st = db.Prepare("select PhoneNum from t_PhoneList where GroupID = ?");
    st.Bind(1, group_id);
    while (st.Step()) present.insert(st.Text(0));
  }
  int count = 0;
  TCustomerInserter inserter(db);
  TCustInfo customer;
  customer.GroupID = group_id;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Stored trimmed, so it is found trimmed.
    const std::string_view number = Trim(lines[i]);
    if (!skip_present || present.emplace(number).second) {
      customer.CustName = number;
      customer.PhoneNum = number;
      inserter.Insert(customer);
      ++count;
    }
    if (progress && (i + 1) % 10 == 0) progress(static_cast<int>(i + 1));
  }
  if (progress && lines.size() % 10 != 0) progress(static_cast<int>(lines.size()));
  return count;
}

TImportNumToCust::TImportNumToCust(TDataM& data, Dispatcher& dispatcher, TImportNumView& view)
    : view_(view),
      worker_(std::make_unique<TBatchWorker>([&data] { return data.OpenWorkerConnection(); }, dispatcher,
                                             "号码导入")) {}

TImportNumToCust::~TImportNumToCust() = default;

bool TImportNumToCust::Importing() const { return worker_->Running(); }

void TImportNumToCust::Import(std::string_view memo, bool no_dup) {
  if (Importing()) return;
  if (Trim(memo).empty()) {
    view_.Alert(kNumImportNoNumbers);
    return;
  }
  if (!view_.Confirm(kNumImportConfirm)) return;
  std::vector<std::string> lines = NumImportLines(memo, no_dup);
  leave_ = false;
  view_.SetImporting(true, static_cast<int>(lines.size()));
  worker_->Start(
      [group = GroupID, lines = std::move(lines), no_dup](db::Connection& db, const std::function<void(int)>& progress) {
        return ImportNumbersToGroup(db, group, lines, no_dup, progress);
      },
      [this](int done) { view_.SetProgress(done); }, [this](bool ok, int count) { OnDone(ok, count); });
}

void TImportNumToCust::OnDone(bool ok, int count) {
  view_.SetImporting(false, 0);
  if (ok) {
    count_ = count;
    std::string text = kNumImportDoneFormat;
    text.replace(text.find("%d"), 2, std::to_string(count));
    view_.Inform(text);
  } else {
    view_.Alert(kNumImportFailed);
  }
  // After a completed import the dialog closes with OK; after a failure it
  // stays unless the user chose to leave meanwhile.
  if (finished_ || (!ok && !leave_)) return;
  finished_ = true;
  view_.Finish(ok);
}

void TImportNumToCust::Close() {
  if (!Importing()) {
    finished_ = true;
    view_.Finish(false);
    return;
  }
  if (!view_.ConfirmLeave(kNumImportLeave)) return;
  // The import may have ended while the question was open.
  if (Importing()) {
    leave_ = true;
  } else if (!finished_) {
    finished_ = true;
    view_.Finish(false);
  }
}

}  // namespace quillon
