// Loading and storing samples at any address: through memcpy, which makes
// no alignment assumption (host buffers may start anywhere) and compiles to
// a plain move. Rows are taken as bytes, so that no pointer to a wider type
// is ever formed at an address that type does not allow.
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

// Any trivially copyable value, a vector register's included.
template <class T>
inline T LoadAs(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void StoreAs(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace imaging::detail
