// Property-list reader: any bytes either give a dictionary (which can be
// looked up and written back) or read as absent; nothing may crash.
#include <cstddef>
#include <cstdint>

#include "platform/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto dictionary = platform::PlistDictionary::FromData(reinterpret_cast<const char*>(data), size);
    if (dictionary) {
        dictionary->GetString("Forced CPU");
        dictionary->SetString("Shown", "true");
        dictionary->ToXml();
    }
    return 0;
}
