#include "core/config/app_context.h"

#include "core/config/paths.h"
#include "core/config/program_info.h"
#include "kzcommon/system.h"

namespace quillon {
namespace {

// The add-in registers itself with the spreadsheet program when it is
// installed; each start of the main program takes that registration back.
// The add-in's unregister entry deletes its record only: Calc may be open,
// and its buttons stay there, saying that the add-in is not registered.
void UnregisterAddIn(const AppContext::Options& options, const std::string& path) {
  if (options.register_library) {
    options.register_library(path, 0);
    return;
  }
  kz::OLERegister(path, 0);  // the result does not matter; a missing add-in changes nothing
}

}  // namespace

AppContext::AppContext() : AppContext(Options{}) {}

AppContext::AppContext(Options options)
    : program_dir_(quillon::ProgramDir()),
      version_path_(program_dir_ + kVersionFileName),
      log_(program_dir_ + "Error.Log") {
  res_dll_ = std::make_unique<TResDLL>(program_dir_ + kResDllFileName);
  UnregisterAddIn(options, program_dir_ + kAddInFileName);
  InstallErrorLog(&log_);
}

void AppContext::EndServices() {
  while (!services_.empty()) services_.pop_back();
}

AppContext::~AppContext() {
  EndServices();
  res_dll_.reset();
  InstallErrorLog(nullptr);
}

void AppContext::SetLoginState(T3GInfo login) {
  for (const std::string* secret :
       {&login.Password, &login.Module2Password, &login.Module22Password, &login.CustDataPassword}) {
    log_.AddSecret(*secret);
  }
  login_.Set(std::move(login));
}

ServerConfigResult AppContext::LoadServerConfig() {
  TServerSettings settings = settings_.Snapshot();
  ServerConfigResult result = quillon::LoadServerConfig(settings);
  settings_.Set(std::move(settings));
  return result;
}

void AppContext::SetCustomerDataChanged(bool value) {
  for (auto& flag : customer_data_changed_) flag.store(value);
}

bool AppContext::CustomerDataChanged(TreePage page) const {
  return customer_data_changed_[static_cast<size_t>(page)].load();
}

bool AppContext::TakeCustomerDataChanged(TreePage page) {
  return customer_data_changed_[static_cast<size_t>(page)].exchange(false);
}

}  // namespace quillon
