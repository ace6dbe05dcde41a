// The directory service's WSDL, read for the address of one port of one
// service; whatever it gives is an http or https address.
#include "core/services/directory_service.h"
#include "core/services/service_error.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::string endpoint = FindWsdlEndpoint(fuzz::AsText(data, size), "IVestaIDsservice", "IVestaZUrPort");
    FUZZ_CHECK(endpoint.starts_with("http://") || endpoint.starts_with("https://"));
  } catch (const TServiceError&) {
  }
  return 0;
}
