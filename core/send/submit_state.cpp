#include "core/send/submit_state.h"

#include <charconv>

#include "core/config/strings.h"
#include "core/services/service_error.h"

namespace quillon {

TNumberState StateOfReply(std::string_view msg_code) {
  msg_code = Trim(msg_code);
  int value = 0;
  const auto [end, error] = std::from_chars(msg_code.data(), msg_code.data() + msg_code.size(), value);
  if (msg_code.empty() || error != std::errc() || end != msg_code.data() + msg_code.size()) {
    return TNumberState::kUncertain;
  }
  return value == 100 ? TNumberState::kSent : TNumberState::kNotSent;
}

TNumberState StateOfFailure(const std::exception& e) {
  const auto* service = dynamic_cast<const TServiceError*>(&e);
  // Any other exception comes from the reply's reading: the request left.
  if (!service) return TNumberState::kUncertain;
  if (!service->RequestLeft()) return TNumberState::kNotSent;
  // A SOAP fault is the service's own answer that it did not take it.
  return service->kind() == TServiceError::Kind::Fault ? TNumberState::kNotSent : TNumberState::kUncertain;
}

std::string UncertainSendText(long long numbers) {
  return std::to_string(numbers) +
         "个号码已提交但没有收到服务商的答复，提交结果不确定（服务商可能已收到）。请稍后在“发送历史”中刷新状态，再决定是否重发。";
}

std::string UncertainResendQuestion(long long numbers) {
  return "其中" + std::to_string(numbers) + "个号码提交结果不确定（服务商可能已收到），是否一并重发？";
}

}  // namespace quillon
