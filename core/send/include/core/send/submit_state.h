// What one submission to the provider makes of its numbers, for every send
// (group packets, personalised steps, MMS batches): sent when the provider
// answered that it took them; not sent when the request never left (no
// connection, stopped or timed out before its last byte, not buildable) or
// the provider answered with a refusal; uncertain when it left and no
// answer came (a time-out, a dropped or unreadable reply, an HTTP error
// without the service's own answer, a stop while it was under way).
//
// An uncertain submission is never repeated by the send that made it, and
// is counted apart, shown, and settled by the provider's status query where
// it can tell, else left to the user's choice.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/db/sent_journal.h"

namespace quillon {

// The reply's result code (MsgCode): "100" sent; any other number the
// provider's refusal, not sent; no readable number uncertain.
TNumberState StateOfReply(std::string_view msg_code);
// An exception the submission's call raised.
TNumberState StateOfFailure(const std::exception& e);

// "结果不确定": the label of uncertain numbers in counts and details.
inline constexpr const char* kUncertainLabel = "结果不确定";
// What a send that ended with uncertain numbers tells the user.
std::string UncertainSendText(long long numbers);
// The question of a resend whose record holds uncertain numbers.
std::string UncertainResendQuestion(long long numbers);
// A resend answered "否" when the numbers of the record not known to be
// sent are all uncertain.
inline constexpr const char* kResendOnlyUncertainText =
    "当前记录的号码均为提交结果不确定，您选择了不重发，没有需要重发的号码。";


}  // namespace quillon
