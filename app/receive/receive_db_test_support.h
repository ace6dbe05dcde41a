// The receive tests' user database: the template database written to a
// scratch user folder and opened the way the program opens it, with
// helpers to add boxes and messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/db/data_module.h"
#include "core/db/sms_box_store.h"
#include "../testing/scratch_user_db.h"

namespace quillon::testing {

class ReceiveDb : public ScratchUserDb {
 public:
  ReceiveDb() : ScratchUserDb("quillon-receive") {}

  void Box(int id, int parent, const std::string& name, const char* table = kReceiveTable,
           const char* readonly = "False") {
    Db().Execute("insert into sms_box(id, parent_id, box_name, readonly, img_index, sel_index, table_name) "
                 "values(?, ?, ?, ?, 67, 66, ?)",
                 {id, parent, name, readonly, table});
  }
  // `count` received messages in box `box`, their senders numbered from `first`.
  void Received(int box, int count, long long first = 13800000000LL) {
    db::Transaction tx(Db());
    db::Statement st = Db().Prepare(
        "insert into sms_receive(box_id, sender, receive_time, content, readed, SendAddi, area, phone_type) "
        "values(?, ?, '2024-05-01 09:30:00', ?, 'False', '客户', '北京', '移动')");
    for (int i = 0; i < count; ++i) {
      st.BindAll({box, std::to_string(first + i), "您好，已收到您的订单 " + std::to_string(i + 1) + "，谢谢！"});
      st.Execute();
    }
    tx.Commit();
  }
  void Sent(int box, const std::string& number, const std::string& content) {
    Db().Execute("insert into sms_send(box_id, phone_file, content, cnt_success, cnt_fail, send_time, sms_type, oper) "
                 "values(?, ?, ?, 1, 0, '2024-05-02 10:00:00', '普通短信', 'demo')",
                 {box, number, content});
  }
};

}  // namespace quillon::testing
