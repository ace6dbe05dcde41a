// The identity service "Service_VDS3rd": the account behind a login, its
// modules and balances, name and password changes, and the login log.
// Every reply is a <UserData> document whose ReturnCode 11 means success.
#include <cstdio>
#include <sstream>

#include "core/services/identity_service.h"
#include "core/services/local_time.h"
#include "kzcommon/md5.h"
#include "sim_core.h"

namespace quillon::sim {
namespace {

// ReturnCodes the service answers with.
constexpr int kOk = 11;
// The codes besides success: 12 unknown user, 13 wrong password or timestamp, 14 locked, 10 bad
// request, 21 name taken.
constexpr int kUnknownUser = 12;
constexpr int kWrongPassword = 13;
constexpr int kLocked = 14;
constexpr int kBadRequest = 10;
constexpr int kNameTaken = 21;

// Every digit a double holds: a default stream would round 12345678.5 to
// "1.23457e+07".
std::string FormatAmount(double value) {
  char text[32];
  // Trailing zeros are dropped, so 100.0 prints as "100" and 0 prints as "0".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The <UserData> reply; ReturnCode comes first.
class UserData {
 public:
  // The UserData root is appended at construction. SetCode prepends ReturnCode, so it comes first
  // even after other children were added.
  UserData() : root_(doc_.append_child("UserData")) {}
  void SetCode(int code) { root_.prepend_child("ReturnCode").text().set(std::to_string(code).c_str()); }
  pugi::xml_node Root() const { return root_; }
  std::string Text() const { return SaveRaw(doc_); }

 private:
  pugi::xml_document doc_;
  pugi::xml_node root_;
};

// A <UserData> document received as a parameter; empty when it is not one.
pugi::xml_node ReadUserData(pugi::xml_document& doc, const std::string& text) {
  // A failed parse gives a null node, and so does a document whose root is not UserData.
  if (!doc.load_string(text.c_str())) return {};
  return doc.child("UserData");
}

class IdentityService {
 public:
  explicit IdentityService(ProviderSimulator::Core& core) : core_(core) {}

  // LoginLog needs no _strAuth; the five other operations authenticate first, and any other name
  // throws a Client fault. A rule code replaces the final code only after the operation has run,
  // so a rename or password change is already stored when code:12 is answered.
  TSoapAnswer Dispatch(const TSoapRequest& request, TReceivedCall& call, const TReplyRule& rule) {
    call.Params = request.Params;
    const std::string& op = request.Operation;
    if (op == "LoginLog") return {LoginLog(call, rule), false};
    if (op != "GetUserInfo" && op != "UpdateLoginName" && op != "UpdatePassword" && op != "ModuleAuth" &&
        op != "GetUserBalanceEx") {
      throw TClientFault("unknown operation " + op);
    }
    UserData reply;
    std::optional<TSimAccount> account;
    // A missing parameter reads as empty text, which fails as not UserData.
    int code = Authenticate(Param(request, "_strAuth"), call, account);
    if (code == kOk) {
      pugi::xml_document info_doc;
      pugi::xml_node info = ReadUserData(info_doc, Param(request, "_strInfo"));
      if (op == "GetUserInfo") code = Describe(*account, reply);
      else if (op == "UpdateLoginName") code = Rename(*account, info);
      else if (op == "UpdatePassword") code = ChangePassword(*account, info);
      else if (op == "ModuleAuth") code = ModuleAuth(*account, info, reply);
      else code = Balances(*account, info, reply);
    }
    if (rule.Code) code = *rule.Code;
    call.AnsweredCode = code;
    reply.SetCode(code);
    return {reply.Text(), false};
  }

 private:
  static std::string Param(const TSoapRequest& request, const char* name) {
    auto it = request.Params.find(name);
    return it == request.Params.end() ? std::string() : it->second;
  }

  // Checks in order, each with its own code: the document must be UserData (12), the login must be
  // known (12), the timestamp must pass (13), and LoginPwd must match (13). Locked is reported
  // only after all of these succeed.
  int Authenticate(const std::string& auth_text, TReceivedCall& call, std::optional<TSimAccount>& account) const {
    pugi::xml_document doc;
    pugi::xml_node auth = ReadUserData(doc, auth_text);
    if (!auth) {
      call.AuthProblem = "_strAuth is not UserData";
      return kUnknownUser;
    }
    std::string name = XmlText(auth.child("LoginName"));
    std::string stamp = XmlText(auth.child("Auth"));
    account = core_.FindAccount(name);
    if (!account) {
      call.AuthProblem = "unknown login " + name;
      return kUnknownUser;
    }
    if (std::string problem = core_.TimestampProblem(stamp); !problem.empty()) {
      call.AuthProblem = problem;
      return kWrongPassword;
    }
    // For login "demo", password "demo123" and stamp S, LoginPwd must be the MD5 hex of "demo" +
    // "demo123" + S.
    if (XmlText(auth.child("LoginPwd")) != kz::Md5Hex(name + account->Password + stamp)) {
      call.AuthProblem = "LoginPwd does not match";
      return kWrongPassword;
    }
    return account->Locked ? kLocked : kOk;
  }

  static int Describe(const TSimAccount& a, UserData& reply) {
    pugi::xml_node root = reply.Root();
    AppendTextChild(root, "JID", a.JID);
    AppendTextChild(root, "UserID", a.UserID);
    AppendTextChild(root, "AccountID", a.AccountID);
    AppendTextChild(root, "PID", a.PID);
    AppendTextChild(root, "UserName", a.UserName);
    for (const TSimModule& m : a.Modules) {
      pugi::xml_node module = root.append_child("Module");
      AppendTextChild(module, "ModuleID", m.ID);
      AppendTextChild(module, "ModuleAccount", m.Account);
      // Per module, the password goes in as CDATA or as plain text.
      if (m.PasswordInCData) {
        module.append_child("ModulePassword").append_child(pugi::node_cdata).set_value(m.Password.c_str());
      } else {
        AppendTextChild(module, "ModulePassword", m.Password);
      }
    }
    return kOk;
  }

  // An empty new name is 10 and a name held by another account is 21. Renaming to one's own name
  // succeeds. The stored account is found by its old login name.
  int Rename(const TSimAccount& a, pugi::xml_node info) {
    std::string name = XmlText(info.child("LoginName"));
    if (name.empty()) return kBadRequest;
    if (name != a.LoginName && core_.FindAccount(name)) return kNameTaken;
    core_.UpdateAccount(a.LoginName, [&](TSimAccount& stored) { stored.LoginName = name; });
    return kOk;
  }

  int ChangePassword(const TSimAccount& a, pugi::xml_node info) {
    std::string password = XmlText(info.child("NewPassword"));
    if (password.empty()) return kBadRequest;
    core_.UpdateAccount(a.LoginName, [&](TSimAccount& stored) { stored.Password = password; });
    return kOk;
  }

  static const TSimModule* FindModule(const TSimAccount& a, const std::string& id) {
    for (const TSimModule& m : a.Modules) {
      if (m.ID == id) return &m;
    }
    return nullptr;
  }

  // Reports the module's Unit and CreditLine. An id the account lacks is 10.
  static int ModuleAuth(const TSimAccount& a, pugi::xml_node info, UserData& reply) {
    const TSimModule* m = FindModule(a, XmlText(info.child("ModuleID")));
    if (!m) return kBadRequest;
    AppendTextChild(reply.Root(), "Unit", m->Unit);
    AppendTextChild(reply.Root(), "CreditLine", std::to_string(m->CreditLine));
    return kOk;
  }

  // One Module per requested id; a module the account lacks is "not opened".
  static int Balances(const TSimAccount& a, pugi::xml_node info, UserData& reply) {
    std::string list = XmlText(info.child("ModuleZUr"));
    if (list.empty()) return kBadRequest;
    std::istringstream ids(list);
    // The list is split on commas: "1,9" gives two Module elements. A trailing comma adds nothing,
    // but "1,,9" adds one with an empty ID.
    for (std::string id; std::getline(ids, id, ',');) {
      const TSimModule* m = FindModule(a, id);
      pugi::xml_node module = reply.Root().append_child("Module");
      AppendTextChild(module, "ID", id);
      // A missing module is answered with BalanceType "2" and Balance "0".
      AppendTextChild(module, "BalanceType", m ? m->BalanceType : "2");
      AppendTextChild(module, "Balance", FormatAmount(m ? m->Balance : 0));
    }
    return kOk;
  }

  // Reads ActionXML instead of the parameters and checks no password. ClientID must equal the
  // configured AccessCode, and LoginName must belong to a known account. A rule code overrides the
  // result.
  std::string LoginLog(TReceivedCall& call, const TReplyRule& rule) const {
    pugi::xml_document doc;
    pugi::xml_node log = ReadUserData(doc, call.ActionXML);
    int code = kOk;
    if (!log) {
      call.AuthProblem = "ActionXML is not UserData";
      code = kBadRequest;
    } else if (XmlText(log.child("ClientID")) != core_.options.AccessCode) {
      call.AuthProblem = "wrong ClientID";
      code = kBadRequest;
    } else if (!core_.FindAccount(XmlText(log.child("LoginName")))) {
      call.AuthProblem = "unknown login";
      code = kUnknownUser;
    }
    if (rule.Code) code = *rule.Code;
    call.AnsweredCode = code;
    UserData reply;
    reply.SetCode(code);
    return reply.Text();
  }

  ProviderSimulator::Core& core_;
};

}  // namespace

void MountIdentity(ProviderSimulator::Core& core) {
  auto service = std::make_shared<IdentityService>(core);
  // Served at /Service_VDS3rd.asmx, with the action prefix built from the configured namespace.
  // The handler keeps the service alive through the captured shared pointer.
  MountSoapService(core, "/Service_VDS3rd.asmx", "Service_VDS3rd", core.options.VDS3rdNamespace,
                   [service](const TSoapRequest& r, TReceivedCall& call, const TReplyRule& rule) {
                     return service->Dispatch(r, call, rule);
                   },
                   IdentityActionPrefix(core.options.VDS3rdNamespace));
}

}  // namespace quillon::sim
