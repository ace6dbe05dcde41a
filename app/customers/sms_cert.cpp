/*
 * Runs the ID-card analysis over one group's customers and drives a TSmsCertView through it. Start
 * checks the options, asks for confirmation, counts the group for the progress range and hands
 * AnalyseGroupCertIds to a TBatchWorker that opens its own connection. Progress and the end come
 * back through the view. Close and OnDone share leave_ and finished_, so Finish is called at most
 * once.
 */
#include "app/customers/sms_cert.h"

#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "gui/batch_worker.h"

namespace quillon {

namespace {

constexpr const char* kGroupCustomers = "select id from t_PhoneList where Groupid = ?";

}  // namespace

int AnalyseGroupCertIds(db::Connection& db, int group_id, const TCertOptions& options,
                        const std::function<void(int)>& progress) {
  // All ids are read, and the statement closes, before any customer is written, so no update runs
  // while the select is still stepping.
  std::vector<int> ids;
  {
    db::Statement st = db.Prepare(kGroupCustomers);
    st.Bind(1, group_id);
    while (st.Step()) ids.push_back(static_cast<int>(st.Int(0)));
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    FillCustomerFromCertId(db, ids[i], options.Birth, options.Gender, options.Region);
    // Reports after every tenth customer and after the last one. With 25 customers that is 10, 20
    // and 25.
    if (progress && ((i + 1) % 10 == 0 || i + 1 == ids.size())) progress(static_cast<int>(i + 1));
  }
  return static_cast<int>(ids.size());
}

TSmsCert::TSmsCert(TDataM& data, Dispatcher& dispatcher, TSmsCertView& view)
    : data_(data),
      view_(view),
      worker_(std::make_unique<TBatchWorker>([&data] { return data.OpenWorkerConnection(); }, dispatcher,
                                             "身份证分析")) {}

TSmsCert::~TSmsCert() = default;

bool TSmsCert::Analysing() const { return worker_->Running(); }

std::string TSmsCert::GroupLine(const std::string& label) {
  int count = 0;
  try {
    count = data_.GetSQLRecordCount(kGroupCustomers, {GroupID});
  } catch (const db::Error&) {
    // The line then shows no customers; the analysis reports its own error.
  }
  return label + ",记录数:" + std::to_string(count);
}

void TSmsCert::Start(const TCertOptions& options) {
  // A second Start while a batch runs is ignored.
  if (Analysing()) return;
  if (!options.Any()) {
    view_.Alert(kCertNoOption);
    return;
  }
  if (!view_.Confirm(kCertConfirm)) return;
  leave_ = false;
  int count = 0;
  try {
    // If the count fails, the progress range is 0 and the analysis still runs.
    count = data_.GetSQLRecordCount(kGroupCustomers, {GroupID});
  } catch (const db::Error&) {
  }
  view_.SetAnalysing(true, count);
  worker_->Start(
      [group = GroupID, options](db::Connection& db, const std::function<void(int)>& progress) {
        return AnalyseGroupCertIds(db, group, options, progress);
      },
      [this](int done) { view_.SetProgress(done); }, [this](bool ok, int) { OnDone(ok); });
}

void TSmsCert::OnDone(bool ok) {
  view_.SetAnalysing(false, 0);
  if (!ok) view_.Alert(kCertFailed);
  // A success always finishes with true. A failure keeps the dialog open for another try, unless
  // Close came during the run.
  if (finished_ || (!ok && !leave_)) return;
  finished_ = true;
  view_.Finish(ok);
}

void TSmsCert::Close() {
  // Close during a run is deferred: OnDone ends the dialog once the batch is over.
  if (Analysing()) {
    leave_ = true;
    return;
  }
  if (finished_) return;
  finished_ = true;
  view_.Finish(false);
}

}  // namespace quillon
