// The send history's details and export rows, read from a send-list file
// and a failed-number file as they lie in the user's "sms" folder: an MMS
// record's number lists (split by the history itself), the send lists of
// group, personalised and birthday records, the failed numbers of a send
// group with their states. The counts of the row come from the input too,
// as a damaged database could hold them. Whatever the files hold, every
// kind gives a text, and the export's text converts to GBK.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/history/sms_history_controller.h"
#include "core/config/status_names.h"
#include "core/db/sqlite.h"
#include "core/send/send_log.h"
#include "fuzz_support.h"
#include "platform/encoding.h"

using namespace quillon;

namespace {

void Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

db::Connection& Database() {
  static db::Connection db = [] {
    db::Connection c = db::Connection::Open(":memory:", db::OpenMode::ReadWriteCreate);
    c.Execute("create table v_SMS_Send (ID integer primary key, ScheduleDate varchar)");
    c.Execute(
        "create table v_SMS_SendNew (MsgID varchar primary key, GroupID varchar, SendURL blob, SchTime varchar,"
        " FailMobiles integer, IsSend integer)");
    c.Execute("insert into v_SMS_Send values (1, '2024-05-16 08:00:00')");
    c.Execute("insert into v_SMS_SendNew values ('m-1', 'G-1', 'http://wap.example/', '', 2, 1)");
    return c;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 5);
  parts.resize(5);
  const std::string_view list = parts[0], fail_file = parts[1];
  const std::string fail(parts[2]), succ(parts[3]), content(parts[4]);

  const std::string user_dir = fuzz::ScratchDir() + "/user/";
  std::filesystem::create_directories(user_dir + "sms");
  Write(user_dir + "sms/list.lst", list);
  Write(user_dir + "sms/m-1.fail", fail_file);

  static TStatusNameList names;
  if (names.Snapshot()->empty()) names.Replace({{"1", "发送失败"}, {"2", "等待发送"}});
  TSMSDataLog log(Database(), user_dir);

  const struct {
    const char* mark;
    const char* sms_type;
    const char* types;
  } kinds[] = {
      {"Old", "mmsSend", "彩信发送"},   {"Old", "CustBirth", "生日短信"}, {"Old", "CustPerson", "个性化"},
      {"Old", "GroupSend", "短信发送"}, {"New", "GroupSend", "短信发送"}, {"New", "Market", "数据营销"},
  };
  std::string exported;
  for (const auto& kind : kinds) {
    THistoryRow row;
    row.ID = kind.mark == std::string_view("New") ? "G-1" : "1";
    row.ShowContent = content;
    row.Types = kind.types;
    row.SendMobiles = "3";
    row.SuccMobiles = succ;
    row.FailMobiles = fail;
    row.UndealtMobiles = "0";
    row.SendTime = "2024-05-15 09:00:00";
    row.SendMark = kind.mark;
    row.SmsType = kind.sms_type;
    row.PhoneFile = row.SendMark == "Old" ? "list" : "";
    const std::string details = BuildHistoryDetails(row, log, user_dir, names);
    FUZZ_CHECK(!details.empty());
    if (row.SendMark == "Old") AppendHistoryExportRow(exported, row, user_dir);
  }
  (void)platform::Utf8ToGbkLossy(exported);
  fuzz::DropErrorLog();
  return 0;
}
