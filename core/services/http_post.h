// The HTTP client now lives in the public header; this name stays for the
// services' own sources.
#pragma once

#include "core/services/http_client.h"
