/* A library that can only unregister, successfully. */
#include <stdint.h>

int32_t DllUnregisterServer(void) { return 0; }
