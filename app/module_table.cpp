/*
 * Fixed tables describe the program's modules, the buttons that open them and the order in which
 * modules are closed. FindModule returns an entry by position, so the entries of kModules must
 * stay in id order.
 */
#include "app/module_table.h"

namespace quillon {
namespace {

// Receive, Import and Online have no caption, and Online has no panel name. Account and Offers
// share the same panel name.
constexpr TModuleInfo kModules[kModuleCount] = {
    {kModuleMyOption, "pnlSmsWeb", "个人设置", true},
    {kModuleCustomers, "pnlSmsCust", "客户管理", true},
    {kModuleGroupSend, "pnlSmsSend", "短信发送", true},
    {kModuleReceive, "pnlSmsRecv", nullptr, true},
    {kModuleImport, "pnlImportData", nullptr, true},
    {kModuleAccount, "EmbWBHome", "我的账户", false},
    {kModulePersonal, "pnlIndividuation", "个性化发送", true},
    {kModuleHistory, "pnlSMSHistory", "历史日志", true},
    {kModuleMms, "pnlColorSend", "彩信发送", true},
    {kModuleWapPush, "pnlWapPush", "WapPush", true},
    {kModuleMarket, "pnlMarket", "数据营销", false},
    {kModuleBirthday, "pnlCustBirth", "生日短信", false},
    {kModuleOnline, nullptr, nullptr, false},
    {kModuleOffers, "EmbWBHome", "优惠充值", false},
};

// btnClose carries -1 instead of a module id, and FindModule returns nullptr for it.
constexpr TModuleButtonInfo kButtons[] = {
    {"btnSend", "群发短信", kModuleGroupSend, true},
    {"btnPerSend", "个性化短信", kModulePersonal, true},
    {"btnCustMgr", "客户管理", kModuleCustomers, true},
    {"btnHistory", "历史日志", kModuleHistory, true},
    {"btnMyAccount", "我的账户", kModuleAccount, true},
    {"btnSMSMarket", "营销短信", kModuleMarket, true},
    {"btnOnline", "我的客服", kModuleOnline, true},
    {"btnPresent", "充值优惠", kModuleOffers, true},
    {"btnClose", "退 出", -1, true},
    // Nothing makes these visible; their pages are reached from elsewhere.
    {"btnMyOption", "个人设置", kModuleMyOption, false},
    {"btnSystem", "管理中心", kModuleAccount, false},
    {"btnMMSSend", "发彩信", kModuleMms, false},
    {"btnWapPush", "WapPush", kModuleWapPush, false},
    {"btnCustBirth", "生日短信", kModuleBirthday, false},
};

// Twelve of the fourteen modules are listed here; Online and Offers are not.
constexpr int kCloseOrder[] = {
    kModuleMyOption, kModuleCustomers, kModuleHistory, kModuleReceive,  kModuleBirthday, kModulePersonal,
    kModuleGroupSend, kModuleMms,      kModuleWapPush, kModuleMarket,   kModuleImport,   kModuleAccount,
};

}  // namespace

const TModuleInfo* FindModule(int id) {
  // Negative ids, including the -1 of btnClose, and ids from kModuleCount up give nullptr.
  if (id < 0 || id >= kModuleCount) return nullptr;
  return &kModules[id];
}

// The span views a static constexpr array, so it stays valid for the whole run.
std::span<const TModuleButtonInfo> ModuleButtons() { return kButtons; }

std::span<const int> ModuleCloseOrder() { return kCloseOrder; }

}  // namespace quillon
