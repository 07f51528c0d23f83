// Pictures for the imaging kernel tests: each inside a larger storage with
// its own row step and a lead before row 0, prefilled with a byte the
// kernels would never write, so unwritten pixels, stray writes and stride
// bugs all show when the whole storage is compared.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tavrin_test {

inline constexpr uint8_t kUnwritten = 0xCD;  // never produced by the inputs below

// `lead` bytes before row 0, `pad` bytes after each row.
struct Picture {
    Picture(int rowBytes, int height, int pad, int leadBytes) : step(rowBytes + pad), lead(leadBytes) {
        storage.assign(static_cast<size_t>(leadBytes + step * height + 16), kUnwritten);
    }
    uint8_t* data() { return storage.data() + lead; }
    float* floats() { return reinterpret_cast<float*>(data()); }
    uint8_t* at(int x, int y, int bpp) { return data() + y * step + x * bpp; }
    std::vector<uint8_t> storage;
    int step;
    int lead;
};

// Inputs: 8-bit samples avoid kUnwritten; floats are values in [0, 1] whose
// bytes never equal the fill pattern of a whole sample, or in [-0.25, 1.25]
// where `wide` is set, for the clamps.
inline void FillInput(Picture& p, bool floats, unsigned seed, bool wide = false) {
    std::mt19937 rng(seed);
    if (floats) {
        for (size_t i = 0; i + 4 <= p.storage.size(); i += 4) {
            float v = static_cast<float>(rng() % 1000) / 999.0f;
            if (wide) v = v * 1.5f - 0.25f;
            std::memcpy(&p.storage[i], &v, 4);
        }
    } else {
        for (auto& b : p.storage) {
            b = static_cast<uint8_t>(rng());
            if (b == kUnwritten) b = 0;
        }
    }
}

}  // namespace tavrin_test
