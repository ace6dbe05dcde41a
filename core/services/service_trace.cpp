#include "core/services/service_trace.h"

#include "core/config/error_log.h"

namespace quillon {

void TraceDocument(std::string_view heading, std::string_view document) {
  // The log itself keeps secrets out (RedactSecretMarkup on every line).
  if (TraceEnabled()) WriteTrace(heading, document);
}

}  // namespace quillon
