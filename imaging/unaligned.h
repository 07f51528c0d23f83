// Loading and storing 32-bit samples at any address: through memcpy, which
// makes no alignment assumption (host buffers may start anywhere) and
// compiles to a plain move.
#pragma once

#include <cstdint>
#include <cstring>

namespace imaging::detail {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline float LoadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace imaging::detail
