// The display protocol's decoder: any byte stream is framed into messages,
// dropped messages or a broken stream, never a crash, however the socket
// cuts it into pieces; and every message it accepts encodes back to exactly
// the bytes it came from, uncut, so the decoder takes nothing the encoder
// could not have written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/display_protocol.h"

using namespace platform::display_protocol;

namespace {

// Reads every message the reader can frame, checking each against the
// input at `offset`; false once the stream is broken.
bool Drain(MessageReader& reader, const uint8_t* data, std::size_t fed, std::size_t& offset) {
    for (;;) {
        Message message;
        std::string why;
        const std::size_t before = reader.Buffered();
        const MessageReader::Result result = reader.Next(message, why);
        if (before != fed - offset) __builtin_trap();
        if (result == MessageReader::Result::NeedMore) {
            if (reader.Buffered() != before) __builtin_trap();
            return true;
        }
        if (result == MessageReader::Result::Broken) {
            if (why.empty()) __builtin_trap();
            return false;
        }
        const std::size_t length = before - reader.Buffered();
        if (length < kHeaderSize || length > before) __builtin_trap();
        if (result == MessageReader::Result::Message) {
            bool cut = true;
            const std::string again = Encode(message, &cut);
            if (cut || again.size() != length || std::memcmp(again.data(), data + offset, length) != 0)
                __builtin_trap();
        } else if (why.empty()) {
            __builtin_trap();
        }
        offset += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input arrives in pieces, as a socket delivers it, with the reader
    // asked for messages after each: pieces of 1 to 16 bytes and of up to
    // 6000, in an order drawn from the input itself, so that messages are
    // split at every point and the reader's buffer is compacted with part
    // of a message still in it.
    uint32_t state = uint32_t(size);
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 8); ++i) state = state * 31 + data[i];
    MessageReader reader;
    std::size_t fed = 0, offset = 0;
    while (fed < size) {
        state = state * 1664525u + 1013904223u;
        const std::size_t most = (state >> 31) != 0 ? 16 : 6000;
        const std::size_t piece = std::min<std::size_t>(size - fed, 1 + (state >> 8) % most);
        reader.Append(reinterpret_cast<const char*>(data) + fed, piece);
        fed += piece;
        if (!Drain(reader, data, fed, offset)) return 0;
    }
    return 0;
}
