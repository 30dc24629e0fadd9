// Weak stand-ins for stages still being built, so the program links meanwhile; the real
// definitions replace them.
#include "Stages.h"
#include "rtl/sysutils.h"

__attribute__((weak)) void WriteRegistryEntries() {}
__attribute__((weak)) void CreateProductShortcuts() {}
__attribute__((weak)) void LookupStartupDir() {}
