// What the history's tests share: rows of both send tables, the user's
// send-list files beside them, and a mixed list of one send of each kind.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core/db/sqlite.h"
#include "core/services/local_time.h"

namespace quillon::testing {

// A record of the older per-send table.
struct OldRecord {
  int ID = 0;
  std::string SmsType = "GroupSend";
  std::string Content;
  std::string SendTime;
  int Succ = 0;
  int Fail = 0;
  std::string Mark = {};
  std::string PhoneFile = {};
  std::string Schedule = {};
  std::string SendResult = "0";  // "" for NULL
};

inline void InsertOld(db::Connection& db, const OldRecord& r) {
  db.Execute(
      "insert into v_SMS_Send (ID, phone_file, content, Mark, cnt_success, cnt_Fail, SendTime, Readed, sms_type,"
      " sendResult, ScheduleDate) values (?, ?, ?, ?, ?, ?, ?, '1', ?, ?, ?)",
      {r.ID, r.PhoneFile, r.Content, r.Mark, r.Succ, r.Fail, r.SendTime, r.SmsType,
       r.SendResult.empty() ? db::Value() : db::Value(r.SendResult), r.Schedule});
}

// One row (a page of a packet) of the send log.
struct NewTask {
  std::string MsgID;
  std::string GroupID;
  std::string SmsType = "GroupSend";
  std::string Content;
  std::string SendTime;
  int Send = 0;
  int Succ = 0;
  int Fail = 0;
  int Undealt = 0;
  int IsSend = 1;
  std::string FailFile = {};
  std::string SendURL = {};
  std::string SchTime = {};
};

inline void InsertNew(db::Connection& db, const NewTask& t) {
  db.Execute(
      "insert into v_SMS_SendNew (MsgID, TaskID, TaskFile, GroupID, Content, SendURL, SendTime, SchTime, sms_type,"
      " SendMobiles, SuccMobiles, FailMobiles, UndealtMobiles, SendAgainMobiles, IsSend, FailFile)"
      " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
      {t.MsgID, "T" + t.MsgID, t.MsgID, t.GroupID, t.Content, t.SendURL, t.SendTime, t.SchTime, t.SmsType, t.Send,
       t.Succ, t.Fail, t.Undealt, t.IsSend, t.FailFile});
}

// A file of the user's "sms" folder.
inline void WriteSmsFile(const std::string& user_dir, const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(user_dir) / "sms" / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The day of the mixed list (a Wednesday).
inline TLocalTime FixtureNow() { return {2024, 5, 15, 10, 0, 0}; }

// Seven sends of 2024-05-15, newest first: a marketing group with two
// failed numbers, a WAP push, a group send of two packets of two pages
// with one failed number, an older group send with one failure, a
// personalised send, an MMS and a birthday send with one failure.
inline void WriteMixedFixture(db::Connection& db, const std::string& user_dir) {
  InsertNew(db, {"m-mkt", "G-MKT", "Market", "限时优惠，到店有礼", "2024-05-15 09:45:00", 4, 2, 2, 0, 1, "m-mkt.fail"});
  WriteSmsFile(user_dir, "m-mkt.fail", "13800000031,1\r\n13800000032,2\r\n");
  InsertNew(db, {"m-wap", "G-WAP", "WapPush", "点击查看新品", "2024-05-15 09:30:00", 5, 5, 0, 0, 1, "", "http://wap.example/new"});
  for (int packet = 0; packet < 2; ++packet) {
    for (int page = 0; page < 2; ++page) {
      const std::string id = "m-grp-" + std::to_string(packet) + std::to_string(page);
      const int fail = packet == 1 && page == 0 ? 1 : 0;
      InsertNew(db, {id, "G-GRP", "GroupSend", "会员日满100减20", "2024-05-15 09:15:00", 3, 3 - fail, fail, 0, 1,
                     fail ? id + ".fail" : ""});
    }
  }
  WriteSmsFile(user_dir, "m-grp-10.fail", "13800000041,1\r\n");
  InsertOld(db, {1, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 2, 1, "【百货】", "group1", "2024-05-15 12:00:00"});
  WriteSmsFile(user_dir, "group1.lst",
               "[SMSNo]\r\nDestNo=13800000001;13800000002;13800000003\r\n"
               "[SuccNo]\r\nDestNo=13800000001;13800000003\r\n");
  InsertOld(db, {2, "CustPerson", "", "2024-05-15 08:30:00", 1, 0, "", "person1.lst"});
  WriteSmsFile(user_dir, "person1.lst",
               "[CustName]\r\n13800000011=张三\r\n[CustContent]\r\n13800000011=张三您好(&)欢迎光临\r\n"
               "[SMSNo]\r\nDestNo=13800000011\r\n[SuccNo]\r\nDestNo=13800000011\r\n");
  InsertOld(db, {3, "mmsSend", "标题:新品上市", "2024-05-15 08:00:00", 2, 0, "", "mms1"});
  WriteSmsFile(user_dir, "mms1.lst",
               "[TaskInfo]\r\nTaskID=T1\r\nSendID=S1\r\n[SendMobile]\r\nMobile=13900000021,13900000022\r\n"
               "[SchDate]\r\nDate=2024-05-16 08:00:00\r\n");
  InsertOld(db, {4, "CustBirth", "生日快乐", "2024-05-15 07:30:00", 1, 1, "【百货】", "birth1"});
  WriteSmsFile(user_dir, "birth1.lst",
               "[CustName]\r\n13800000051=李四\r\n13800000052=王五\r\n"
               "[CustContent]\r\n13800000051=李四生日快乐\r\n13800000052=王五生日快乐\r\n"
               "[CustBirth]\r\n13800000051=2024-05-15\r\n13800000052=2024-05-15\r\n"
               "[SMSNo]\r\nDestNo=13800000051;13800000052\r\n[SuccNo]\r\nDestNo=13800000051\r\n");
}

}  // namespace quillon::testing
