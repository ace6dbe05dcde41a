// What the tests of this folder share: the scratch program folder and quiet
// application context of testing/scratch_home.h, and a fake provider.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/login_service.h"
#include "testing/scratch_home.h"

namespace quillon::testing {

// The identity service as a test scripts it: each call answers with
// `answer` (or throws when it is empty) and is recorded.
struct FakeProvider {
  std::function<TLoginCheck(const TLoginRequest&)> answer = [](const TLoginRequest& r) { return Success(r); };
  std::vector<TLoginRequest> requests;
  std::mutex lock;
  AccountInfoDone pending_info;  // the account information, until the test answers it
  int info_started = 0;

  static TLoginCheck Success(const TLoginRequest& r, std::string jid = "u1@example") {
    TLoginCheck check;
    check.Ok = true;
    check.Message = "验证成功";
    check.Results = {r.LoginName, r.Password, jid, "U9", "A1", "m2", "m2pw", "P1001", "演示用户", "", ""};
    return check;
  }

  TLoginServices Services(bool with_account_info = true) {
    TLoginServices services;
    services.CheckLogin = [this](const TLoginRequest& r) {
      {
        std::lock_guard guard(lock);
        requests.push_back(r);
      }
      if (!answer) throw std::runtime_error("connection refused");
      return answer(r);
    };
    if (with_account_info) {
      services.StartAccountInfo = [this](AccountInfoDone done) {
        ++info_started;
        pending_info = std::move(done);
      };
    }
    return services;
  }
};

}  // namespace quillon::testing
