// The customer-data password as the user database holds it: oper as hex or
// as the raw cipher bytes of an older installation's database, as text or
// as a blob. Whatever it holds loads, and what is loaded saves and reads
// back the same.
#include "core/db/customer_password.h"
#include "core/db/user_files.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::string key = MakeCipherKey(TServerSettings{});
  FUZZ_CHECK(CipherOfStoredText(StoredCipherText(input)) == input);

  db::Connection db = db::Connection::Open(":memory:");
  db.ExecScript(
      "CREATE TABLE t_filter_proc(  ID integer PRIMARY KEY, filter_name varchar, proc_index integer, oper varchar);");
  const bool as_blob = size > 0 && (data[0] & 1);
  db.Execute("insert into t_filter_proc(id, filter_name, proc_index, oper) values(null, 'Cust', ?, ?)",
             {size % 3, as_blob ? db::Value(db::Blob{std::string(input)}) : db::Value(input)});
  const TCustomerPassword loaded = LoadCustomerPassword(db, key);
  FUZZ_CHECK(SaveCustomerPassword(db, loaded.On, loaded.Password, key));
  FUZZ_CHECK(LoadCustomerPassword(db, key) == loaded);
  return 0;
}
