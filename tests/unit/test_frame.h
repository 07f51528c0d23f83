// Pixel-operation tests: a CFrame over its own storage: spare bytes
// after each row and 64 bytes around the picture, all prefilled, so writes
// outside the picture's rows show when the whole storage is compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/frame.h"
#include "imaging/code_path.h"

namespace tavrin_test {

inline constexpr uint8_t kUnwrittenFrameByte = 0xCD;

struct TestFrame {
    // Bottom-up frames are wrapped with a negative span.
    TestFrame(int width, int height, int depth, int format, int pad = 8, bool bottomUp = false)
        : storage(static_cast<size_t>(64 + (width * depth + pad) * std::max(height, 1) + 64), kUnwrittenFrameByte) {
        const int span = width * depth + pad;
        unsigned char* row0 = storage.data() + 64 + (bottomUp ? span * (height - 1) : 0);
        frame.Init(row0, width, height, bottomUp ? -span : span, depth, static_cast<PixelFormat>(format), false);
    }
    unsigned char* at(int x, int y) { return frame.m_pBuffer + y * frame.m_nByteSpan + x * frame.m_nDepth; }
    float* floatAt(int x, int y) { return reinterpret_cast<float*>(at(x, y)); }
    void FillPattern(unsigned seed) {
        for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>((i * 31 + seed) % 200);
    }
    // Every float of every row's pixels.
    void FillFloats(float value) {
        for (int y = 0; y < frame.m_nHeight; ++y)
            std::fill_n(floatAt(0, y), frame.m_nWidth * frame.m_nDepth / 4, value);
    }
    void SetFloats(int x, int y, std::initializer_list<float> v) { std::memcpy(floatAt(x, y), v.begin(), 16); }
    void SetBytes(int x, int y, std::initializer_list<uint8_t> v) { std::memcpy(at(x, y), v.begin(), 4); }
    std::vector<uint8_t> storage;
    CFrame frame;
};

// A test run once on the plain code path (parameter true) and once on the
// one chosen for this processor.
class OnCodePath : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        imaging::StartImaging();
        imaging::ForcePlainPath(GetParam());
    }
    void TearDown() override { imaging::ForcePlainPath(false); }

public:
    static std::string Name(const testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "Opt"; }
};

}  // namespace tavrin_test
