// The bundle's exported C entry points; everything else stays hidden.
#include "common/dll_dependent_object.h"

extern "C" __attribute__((visibility("default"))) bool CanUnloadDLLNow() { return QxCanUnloadNow(); }
