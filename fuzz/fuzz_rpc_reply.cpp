// The directory service's RPC/encoded replies (and the same text read as
// a request): the first byte picks the operation, the rest is the envelope. GetCustUserData's data must never
// be longer than the array the reply carried.
#include "core/services/directory_service.h"
#include "core/services/service_error.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TRpcInterface& iface = VestaZUrInterface();
  const TRpcOperation& op = iface.Operations[data[0] % iface.Operations.size()];
  const std::string_view envelope = fuzz::AsText(data + 1, size - 1);
  try {
    const TRpcMessage reply = ReadRpcReply(iface, envelope, op);
    FUZZ_CHECK(!op.Result || reply.Part("return") != nullptr);
    if (op.Slot == 4) {
      std::string bytes;
      if (CustUserDataFromReply(reply, bytes)) FUZZ_CHECK(bytes.size() <= reply.Part("data")->Text.size());
    }
  } catch (const TServiceError&) {
  }
  // The same text as a request, as a server of the interface reads it.
  try {
    const TRpcRequest request = ReadRpcRequest(iface, envelope);
    FUZZ_CHECK(request.Operation != nullptr);
  } catch (const TServiceError&) {
  }
  return 0;
}
