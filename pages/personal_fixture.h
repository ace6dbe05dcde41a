// The address book of the personalised page's tests: two groups, 老客户 (1)
// and 新客户 (2), and five customers with whole cards, written through the
// database layer. 钱七's telephone holds a label, which must stay as
// written when it fills one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/sqlite.h"
#include "core/services/smsws.h"

namespace quillon::testing {

struct TPersonalCustomer {
  int Group;
  std::string Name, Number, Tel, EMail, Comp, Addr;
};

inline const std::vector<TPersonalCustomer>& PersonalCustomers() {
  static const std::vector<TPersonalCustomer> customers = {
      {1, "张三", "13800000001", "010-61110001", "zs@huacai.cn", "华彩", "北京路1号"},
      {1, "李四", "13800000002", "010-61110002", "ls@huacai.cn", "华彩", "北京路2号"},
      {2, "王五", "13900000003", "021-52220003", "ww@dongfang.cn", "东方", "南京路3号"},
      {2, "赵六", "13700000004", "021-52220004", "zl@dongfang.cn", "东方", "南京路4号"},
      {2, "钱七", "13600000005", "{手机号码}", "qq@dongfang.cn", "东方", "南京路5号"},
  };
  return customers;
}

inline void FillPersonalFixture(db::Connection& db) {
  db.Execute("delete from t_PhoneList");
  db.Execute("delete from t_PhoneListGroup");
  db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '老客户'), (2, 0, '新客户')");
  for (const TPersonalCustomer& c : PersonalCustomers()) {
    TCustInfo info;
    info.GroupID = c.Group;
    info.CustName = c.Name;
    info.PhoneNum = c.Number;
    info.CustTel = c.Tel;
    info.CustEMail = c.EMail;
    info.CustComp = c.Comp;
    info.CustAddr = c.Addr;
    info.CustBirth = "1980-01-01";
    InsertCustomer(db, info);
  }
}

// The agent's service for a run that stays under way for as long as a test
// needs: its first call waits until the worker is asked to stop.
inline std::unique_ptr<SMSWSSoap> HeldService(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait(lock, stop, [] { return false; });
  throw std::runtime_error("stopped");
}

}  // namespace quillon::testing
