// The display protocol's decoder: any byte stream is framed into messages,
// dropped messages or a broken stream, never a crash; and every message it
// accepts encodes back to exactly the bytes it came from, so the decoder
// takes nothing the encoder could not have written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/display_protocol.h"

using namespace platform::display_protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MessageReader reader;
    // Fed in two parts, as a socket may deliver it.
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    reader.Append(reinterpret_cast<const char*>(data), split);
    reader.Append(reinterpret_cast<const char*>(data) + split, size - split);
    std::size_t offset = 0;
    for (;;) {
        Message message;
        std::string why;
        const std::size_t before = reader.Buffered();
        const MessageReader::Result result = reader.Next(message, why);
        if (result == MessageReader::Result::NeedMore || result == MessageReader::Result::Broken) break;
        const std::size_t length = before - reader.Buffered();
        if (result == MessageReader::Result::Message) {
            const std::string again = Encode(message);
            if (again != std::string(reinterpret_cast<const char*>(data) + offset, length)) __builtin_trap();
        } else if (why.empty()) {
            __builtin_trap();
        }
        offset += length;
    }
    return 0;
}
