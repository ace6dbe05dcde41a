// The diagnostic trace of the service calls: while the marker file "yb.db"
// lies in the program folder, documents sent and received are appended to
// "Error.Log" under a heading. Secrets never reach the log.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Headings of the traced documents.
inline constexpr std::string_view kTraceContentCheckRequest = "短信内容检测XML";
inline constexpr std::string_view kTraceLoginReply = "用户登录-返回";
inline constexpr std::string_view kTraceStatusQueryReply = "短信状态查询-结果";
inline constexpr std::string_view kTraceOtherInfoReply = "登录其他信息获取(250)-返回";
inline constexpr std::string_view kTraceBalanceReply = "获取余额-返回";
// Headings of the entries written whether or not the trace is on.
inline constexpr std::string_view kLogPacketSubmit = "短信提交";
inline constexpr std::string_view kLogStatusQuery = "短信状态查询";

// Writes the heading and the redacted document when the trace is on.
void TraceDocument(std::string_view heading, std::string_view document);

}  // namespace quillon
