// The value-changing imaging kernels (float arithmetic, format conversion,
// 4:2:2 video, alpha) against reference loops written here, over a table of
// sizes and on both code paths. As in imaging_test, every buffer has its own
// row step and starts one pixel into its storage, outputs are prefilled, and
// the whole storage is compared, so unwritten pixels, stray writes and
// stride bugs all show. Float results must match to the bit: the paths
// evaluate the same expressions in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/alpha.h"
#include "imaging/arithmetic.h"
#include "imaging/code_path.h"
#include "imaging/convert.h"
#include "imaging/yuv_fixed.h"
#include "tests/unit/guarded_row.h"
#include "tests/unit/kernel_picture.h"

namespace {

using imaging::AlphaAt;
using imaging::Size;
using imaging::Status;

using tavrin_test::FillInput;
using tavrin_test::kUnwritten;
using tavrin_test::Picture;

// Byte-to-float factor: the references multiply by it, so byte 128 becomes 128 * kK.
constexpr float kK = 1.0f / 255.0f;

// Reads float i of a pixel through memcpy, since the picture storage is a byte vector and the
// float need not be aligned there.
float F(const uint8_t* p, int i) {
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
void SetF(uint8_t* p, int i, float v) { std::memcpy(p + 4 * i, &v, 4); }

// Reference float-to-byte step: clamp to 0..1, scale, add 0.5 and truncate. For example 0.5f gives
// 127.5 + 0.5 = 128, and anything at or below 0 gives 0.
uint8_t Q(float f) {
    const float c = std::min(std::max(f, 0.0f), 1.0f);
    return static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

// One instantiation: the region size, and whether the plain code path is forced.
struct Param {
    Size size;
    bool plain;
};

class PixelKernels : public testing::TestWithParam<Param> {
protected:
    // StartImaging comes first, then the chosen path is forced for the whole test.
    void SetUp() override {
        imaging::StartImaging();
        imaging::ForcePlainPath(GetParam().plain);
    }
    // Resets to the optimised path so that tests outside this suite do not inherit a forced plain
    // path.
    void TearDown() override { imaging::ForcePlainPath(false); }
    Size roi() const { return GetParam().size; }
};

// A two-picture kernel: bytes per pixel of each side, whether the
// destination starts as input data (kernels that leave samples alone),
// the kernel, and the reference for one pixel (whole pixels on both sides).
struct PairCase {
    const char* name;
    int srcBpp, dstBpp;
    // srcFloats and dstKeeps choose FillInput's float mode for the source and whether the
    // destination is filled with input data. wide is passed on as FillInput's fourth argument and
    // is set only for the kernels whose reference clamps.
    bool srcFloats, dstKeeps, wide;
    std::function<Status(Picture&, Picture&, Size)> kernel;
    // Fills one pixel of the expected picture, given pointers to the start of the whole source and
    // destination pixel.
    std::function<void(const uint8_t* src, uint8_t* dst)> pixel;
};

// Row c gives output channel c: three weights for the three input channels, then a constant added
// last.
const float kMatrix[3][4] = {{0.5f, 0.25f, -0.125f, 0.1f}, {-1.0f, 2.0f, 0.3f, -0.2f}, {0.7f, 0.0f, 0.9f, 0.0f}};
// One constant per channel, mixed in sign and size, shared by MulC and AddC.
const float kThree[3] = {0.5f, -2.0f, 1.75f};

TEST_P(PixelKernels, TwoPictureKernelsMatchReference) {
    // Sources are only read, so they are passed as const floats.
    const auto cf = [](Picture& p) { return reinterpret_cast<const float*>(p.data()); };
    const std::vector<PairCase> cases = {
        {"ColorTwist32fAC4 channels 1-3", 16, 16, true, true, false,
         [&](Picture& s, Picture& d, Size r) {
             // Both pointers start at the pixel's second float, so the kernel reads and writes
             // floats 1-3 and leaves float 0 of the destination as its input data.
             return imaging::ColorTwist32fAC4(cf(s) + 1, s.step, d.floats() + 1, d.step, r, kMatrix);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Writes channels 1-3 only; float 0 of expected keeps what FillInput put there, as
             // the kernel has to.
             for (int c = 0; c < 3; ++c)
                 SetF(d, c + 1,
                      kMatrix[c][0] * F(s, 1) + kMatrix[c][1] * F(s, 2) + kMatrix[c][2] * F(s, 3) + kMatrix[c][3]);
         }},
        {"MulC32fAC4 channels 0-2", 16, 16, true, true, false,
         [&](Picture& s, Picture& d, Size r) {
             // Without the offset, the same AC4 layout covers floats 0-2 and leaves float 3 alone.
             return imaging::MulC32fAC4(cf(s), s.step, kThree, d.floats(), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 0; c < 3; ++c) SetF(d, c, F(s, c) * kThree[c]);
         }},
        {"AddC32fAC4 channels 1-3", 16, 16, true, true, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AddC32fAC4(cf(s) + 1, s.step, kThree, d.floats() + 1, d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 0; c < 3; ++c) SetF(d, c + 1, F(s, c + 1) + kThree[c]);
         }},
        {"Convert8u32fC4", 4, 16, false, false, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::Convert8u32fC4(s.data(), s.step, d.floats(), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Every channel, alpha included, is scaled by kK: byte 51 becomes 51 * kK, about 0.2.
             for (int c = 0; c < 4; ++c) SetF(d, c, s[c] * kK);
         }},
        {"Convert8u32fC4Reversed", 4, 16, false, false, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::Convert8u32fC4Reversed(s.data(), s.step, d.floats(), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Reverses the channel order: float 0 comes from byte 3.
             for (int c = 0; c < 4; ++c) SetF(d, c, s[3 - c] * kK);
         }},
        {"Convert32f8uC4", 16, 4, true, false, true,
         [&](Picture& s, Picture& d, Size r) { return imaging::Convert32f8uC4(cf(s), s.step, d.data(), d.step, r); },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 0; c < 4; ++c) d[c] = Q(F(s, c));
         }},
        {"Convert32f8uC4Reversed", 16, 4, true, false, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::Convert32f8uC4Reversed(cf(s), s.step, d.data(), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Reversed on the way back: float 0 lands in byte 3.
             for (int c = 0; c < 4; ++c) d[3 - c] = Q(F(s, c));
         }},
        {"AlphaPremul8uC4 alpha last", 4, 4, false, true, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaPremul8uC4(s.data(), s.step, d.data(), d.step, r, AlphaAt::Last);
         },
         [](const uint8_t* s, uint8_t* d) {
             // A truncating integer quotient on colours only, e.g. 200 * 128 / 255 = 100. The
             // alpha byte keeps the destination's prefill.
             for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] * s[3] / 255);
         }},
        {"AlphaPremul8uC4 alpha first", 4, 4, false, true, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaPremul8uC4(s.data(), s.step, d.data(), d.step, r, AlphaAt::First);
         },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 1; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] * s[0] / 255);
         }},
        {"AlphaPremul32fC4 alpha last", 16, 16, true, true, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaPremul32fC4(cf(s), s.step, d.floats(), d.step, r, AlphaAt::Last);
         },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 0; c < 3; ++c) SetF(d, c, F(s, 3) * F(s, c));
         }},
        {"AlphaPremul32fC4 alpha first", 16, 16, true, true, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaPremul32fC4(cf(s), s.step, d.floats(), d.step, r, AlphaAt::First);
         },
         [](const uint8_t* s, uint8_t* d) {
             for (int c = 1; c < 4; ++c) SetF(d, c, F(s, 0) * F(s, c));
         }},
        {"AlphaFade8uC4 level 128", 4, 4, false, false, false,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaFade8uC4(s.data(), s.step, d.data(), d.step, r, AlphaAt::Last, 128);
         },
         [](const uint8_t* s, uint8_t* d) {
             // The faded alpha is (level * alpha) >> 8, capped at 255, and the colours scale by
             // that alpha >> 8. With alpha 200: a = 25600 >> 8 = 100, and colour 50 gives 5000 >>
             // 8 = 19.
             const unsigned a = std::min((128u * s[3]) >> 8, 255u);
             for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a) >> 8);
             d[3] = static_cast<uint8_t>(a);
         }},
        {"AlphaFade32fC4 level 200", 16, 16, true, false, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::AlphaFade32fC4(cf(s), s.step, d.floats(), d.step, r, AlphaAt::First, 200);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Alpha comes first: channel 0 is clamped and scaled by 200 * kK, then each clamped
             // colour is multiplied by that faded alpha. All four floats are written.
             const auto clamp = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
             const float a = clamp(F(s, 0)) * (200.0f * kK);
             SetF(d, 0, a);
             for (int c = 1; c < 4; ++c) SetF(d, c, clamp(F(s, c)) * a);
         }},
    };
    const Size r = roi();
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture src(r.width * c.srcBpp, r.height, 12, c.srcBpp);
        FillInput(src, c.srcFloats, 7, c.wide);
        // A copy that proves after the call that the kernel left its input unchanged.
        const std::vector<uint8_t> srcBefore = src.storage;
        Picture dst(r.width * c.dstBpp, r.height, 20, c.dstBpp);
        // Kernels that leave some samples alone need defined data in the destination; the others
        // start from the picture as it was constructed.
        if (c.dstKeeps) FillInput(dst, c.dstBpp == 16, 11);
        // expected starts as a full copy of dst and the reference writes only region pixels.
        // Padding and untouched samples therefore have to match dst's original bytes.
        Picture expected = dst;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) c.pixel(src.at(x, y, c.srcBpp), expected.at(x, y, c.dstBpp));

        ASSERT_EQ(c.kernel(src, dst, r), imaging::kStatusOk);
        // Compares the whole storage, not just the region.
        EXPECT_EQ(dst.storage, expected.storage);
        EXPECT_EQ(src.storage, srcBefore) << "input changed";
    }
}

// Each in-place kernel is checked against a per-channel reference; ColorTwist is the one case that
// mixes channels.
TEST_P(PixelKernels, InPlaceFloatKernelsMatchReference) {
    // A sample below t[c] becomes v[c]: channel 0 at 0.05 becomes 0.2. A threshold of 0 with value
    // -1 replaces only negative samples.
    const float t[4] = {0.1f, 0.5f, 0.9f, 0.0f};
    const float v[4] = {0.2f, 0.25f, 1.0f, -1.0f};
    struct Case {
        const char* name;
        std::function<Status(Picture&, Size)> kernel;
        std::function<float(float, int)> sample;  // of channel c
    };
    const Case cases[] = {
        {"Sqr32fC4InPlace", [](Picture& p, Size r) { return imaging::Sqr32fC4InPlace(p.floats(), p.step, r); },
         [](float s, int) { return s * s; }},
        {"Sqrt32fC4InPlace", [](Picture& p, Size r) { return imaging::Sqrt32fC4InPlace(p.floats(), p.step, r); },
         [](float s, int) { return std::sqrt(s); }},
        {"ThresholdLTVal32fC4InPlace",
         [&](Picture& p, Size r) { return imaging::ThresholdLTVal32fC4InPlace(p.floats(), p.step, r, t, v); },
         [&](float s, int c) { return s < t[c] ? v[c] : s; }},
        {"ColorTwist32fAC4InPlace",
         [](Picture& p, Size r) { return imaging::ColorTwist32fAC4InPlace(p.floats() + 1, p.step, r, kMatrix); },
         nullptr},
    };
    const Size r = roi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic(r.width * 16, r.height, 20, 16);
        FillInput(pic, true, 5);
        Picture expected = pic;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                uint8_t* p = expected.at(x, y, 16);
                // A null sample function marks the channel-mixing case, handled in the else
                // branch.
                if (c.sample) {
                    for (int ch = 0; ch < 4; ++ch) SetF(p, ch, c.sample(F(p, ch), ch));
                } else {
                    // The inputs are read before any write, because channel 1's new value must not
                    // feed channels 2 and 3.
                    const float in[3] = {F(p, 1), F(p, 2), F(p, 3)};
                    for (int ch = 0; ch < 3; ++ch)
                        SetF(p, ch + 1,
                             kMatrix[ch][0] * in[0] + kMatrix[ch][1] * in[1] + kMatrix[ch][2] * in[2] + kMatrix[ch][3]);
                }
            }
        ASSERT_EQ(c.kernel(pic, r), imaging::kStatusOk);
        EXPECT_EQ(pic.storage, expected.storage);
    }
}

// The over operator with each input its own step, and with the output
// being the bottom picture itself.
TEST_P(PixelKernels, OverMatchesReference) {
    // Covers all sixteen combinations of sample type, alpha position, premultiplication and output
    // target.
    const Size r = roi();
    for (const bool floats : {false, true}) {
        for (const AlphaAt alpha : {AlphaAt::First, AlphaAt::Last}) {
            for (const bool premultiplied : {false, true}) {
                for (const bool intoBottom : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << (floats ? "float" : "8-bit") << " alpha " << static_cast<int>(alpha)
                                 << " premultiplied " << premultiplied << (intoBottom ? " into bottom" : ""));
                    const int bpp = floats ? 16 : 4;
                    // The AlphaAt value serves directly as the index of the alpha channel within a
                    // pixel, as the references below use it.
                    const int ai = static_cast<int>(alpha);
                    Picture top(r.width * bpp, r.height, 4, bpp), bottom(r.width * bpp, r.height, 28, bpp);
                    FillInput(top, floats, 1);
                    FillInput(bottom, floats, 2);
                    if (!floats) {
                        // Alpha right at the ends of its range, where the
                        // divisions by 255 are exact or vanish.
                        const uint8_t edges[] = {0, 1, 254, 255};
                        for (int y = 0; y < r.height; ++y)
                            for (int x = 0; x < r.width; x += 3) top.at(x, y, 4)[ai] = edges[(x / 3 + y) % 4];
                    }
                    const std::vector<uint8_t> topBefore = top.storage;
                    Picture out(r.width * bpp, r.height, 8, bpp);
                    // With intoBottom the kernel writes over the bottom picture it also reads, so
                    // expected is copied from that picture before anything runs.
                    Picture& target = intoBottom ? bottom : out;
                    Picture expected = target;
                    for (int y = 0; y < r.height; ++y)
                        for (int x = 0; x < r.width; ++x) {
                            const uint8_t* t = top.at(x, y, bpp);
                            const uint8_t* b = bottom.at(x, y, bpp);
                            uint8_t* o = expected.at(x, y, bpp);
                            if (floats) {
                                float res[4];
                                const float at = F(t, ai), ab = F(b, ai);
                                // Non-premultiplied: u is the bottom alpha that shows through the
                                // top. Colours are weighted by the top alpha and by u, and the
                                // result alpha is their sum, u + at.
                                const float u = (1.0f - at) * ab;
                                // Premultiplied: each channel, alpha included, is bottom times (1
                                // - top alpha) plus top.
                                for (int c = 0; c < 4; ++c)
                                    res[c] =
                                        premultiplied ? (1.0f - at) * F(b, c) + F(t, c) : at * F(t, c) + u * F(b, c);
                                if (!premultiplied) res[ai] = u + at;
                                std::memcpy(o, res, 16);
                            } else {
                                const unsigned at = t[ai], ab = b[ai];
                                // The integer u truncates: with at 1 and ab 255, u = 254 and the
                                // result alpha is 255.
                                const unsigned u = ab * (255 - at) / 255;
                                uint8_t res[4];
                                // The non-premultiplied sum is divided once at the end: at 128, t
                                // 100, u 0 gives 12800 / 255 = 50. Premultiplied sums are capped:
                                // t 200, b 200, at 10 gives 200 + 192 = 392, stored as 255.
                                for (int c = 0; c < 4; ++c)
                                    res[c] = static_cast<uint8_t>(premultiplied
                                                                      ? std::min(t[c] + b[c] * (255 - at) / 255, 255u)
                                                                      : (at * t[c] + u * b[c]) / 255);
                                if (!premultiplied) res[ai] = static_cast<uint8_t>(u + at);
                                std::memcpy(o, res, 4);
                            }
                        }
                    const Status status =
                        floats ? imaging::AlphaOver32fC4(top.floats(), top.step, bottom.floats(), bottom.step,
                                                         target.floats(), target.step, r, alpha, premultiplied)
                               : imaging::AlphaOver8uC4(top.data(), top.step, bottom.data(), bottom.step, target.data(),
                                                        target.step, r, alpha, premultiplied);
                    ASSERT_EQ(status, imaging::kStatusOk);
                    EXPECT_EQ(target.storage, expected.storage);
                    // The top is only read, also when the output is the bottom picture.
                    EXPECT_EQ(top.storage, topBefore);
                }
            }
        }
    }
}

// 4:2:2 video both ways against the fixed-point arithmetic one pixel at a
// time; an odd width ends with a pixel that has no Cr byte of its own. Source
// rows one pixel wider than the region: the region's last pixel, when it
// cuts a pair, takes its own pair's Cr from the source row.
TEST_P(PixelKernels, YCbCr422MatchesReference) {
    const Size r = roi();
    // Runs with a source exactly the region's width and with one pixel wider, which changes where
    // an odd region's last Cr comes from.
    for (const int srcWidth : {r.width, r.width + 1}) {
        SCOPED_TRACE(testing::Message() << "source width " << srcWidth);
        Picture src(srcWidth * 2, r.height, 6, 2);
        FillInput(src, false, 3);
        const std::vector<uint8_t> before = src.storage;
        Picture dst(r.width * 4, r.height, 12, 4);
        Picture expected = dst;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const uint8_t* row = src.at(0, y, 2);
                // Pixels 2k and 2k+1 share the Cb at byte 4k+1 and the Cr at byte 4k+3; for x = 5,
                // pair is 4 and the Cb is row[9].
                const int pair = x & ~1;
                // The Cr is the pair's own when the source holds its second pixel. Otherwise it is
                // the previous pair's Cr, and a lone first pixel gets 128. With width 3 and source
                // width 3, pixel 2 takes row[3]; with source width 4 it takes row[7].
                const int cr = pair + 1 < srcWidth ? row[2 * pair + 3] : (pair >= 2 ? row[2 * pair - 1] : 128);
                const imaging::yuv::Bgr bgr = imaging::yuv::Decode(row[2 * x], row[2 * pair + 1], cr);
                // Output order is B, G, R, then the fixed alpha passed to the kernel.
                const uint8_t px[4] = {bgr.b, bgr.g, bgr.r, 77};
                std::memcpy(expected.at(x, y, 4), px, 4);
            }
        // This overload takes the source width separately from the region.
        ASSERT_EQ(imaging::YCbCr422ToBGRA8u(src.data(), src.step, srcWidth, dst.data(), dst.step, r, 77),
                  imaging::kStatusOk);
        EXPECT_EQ(dst.storage, expected.storage);
        EXPECT_EQ(src.storage, before);
    }
    {
        Picture src(r.width * 4, r.height, 8, 4);
        FillInput(src, false, 4);
        const std::vector<uint8_t> before = src.storage;
        Picture dst(r.width * 2, r.height, 6, 2);
        Picture expected = dst;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; x += 2) {
                const uint8_t* p0 = src.at(x, y, 4);
                const uint8_t* p1 = x + 1 < r.width ? p0 + 4 : p0;
                uint8_t* o = expected.at(x, y, 2);
                // EncodeY takes R, G, B, the reverse of the byte order in the picture.
                o[0] = imaging::yuv::EncodeY(p0[2], p0[1], p0[0]);
                // Chroma comes from the pair's sums; for a lone last pixel, the sum is that pixel
                // twice.
                o[1] = imaging::yuv::EncodeCb(p0[2] + p1[2], p0[1] + p1[1], p0[0] + p1[0]);
                // A lone last pixel gets only its Y and Cb. Bytes 2 and 3 of that pair are not
                // written and have to keep dst's original bytes.
                if (x + 1 < r.width) {
                    o[2] = imaging::yuv::EncodeY(p1[2], p1[1], p1[0]);
                    o[3] = imaging::yuv::EncodeCr(p0[2] + p1[2], p0[1] + p1[1], p0[0] + p1[0]);
                }
            }
        ASSERT_EQ(imaging::BGRAToYCbCr4228u(src.data(), src.step, dst.data(), dst.step, r), imaging::kStatusOk);
        EXPECT_EQ(dst.storage, expected.storage);
        EXPECT_EQ(src.storage, before);
    }
}

// Produces names such as 33x5_Opt or 7x3_Plain.
std::string ParamName(const testing::TestParamInfo<Param>& info) {
    return std::to_string(info.param.size.width) + "x" + std::to_string(info.param.size.height) +
           (info.param.plain ? "_Plain" : "_Opt");
}

// Widths 1, 2, 3, 7, 8, 33 and 257 with heights up to 5. 1x4 runs only on the optimised path and
// 2x1 only on the plain one.
INSTANTIATE_TEST_SUITE_P(Sizes, PixelKernels,
                         testing::Values(Param{{1, 1}, false}, Param{{1, 1}, true}, Param{{1, 4}, false},
                                         Param{{2, 1}, true}, Param{{3, 2}, false}, Param{{3, 2}, true},
                                         Param{{7, 3}, false}, Param{{7, 3}, true}, Param{{8, 2}, false},
                                         Param{{8, 2}, true}, Param{{33, 5}, false}, Param{{33, 5}, true},
                                         Param{{257, 3}, false}, Param{{257, 3}, true}),
                         ParamName);

// Runs `body` once on each code path.
void OnBothPaths(const std::function<void(bool plain)>& body) {
    // Plain path first, then optimised; afterwards the optimised path is left in force.
    imaging::StartImaging();
    for (const bool plain : {true, false}) {
        imaging::ForcePlainPath(plain);
        SCOPED_TRACE(plain ? "plain" : "optimised");
        body(plain);
    }
    imaging::ForcePlainPath(false);
}

// Every colour byte against every alpha byte: the quotient by 255 is exact.
TEST(PixelKernelsExhaustive, PremultiplyDropsTheRemainderForEveryPair) {
    // Pixel (c, a) sits at row a, column c of a 256x256 picture with 1024-byte rows. Channel 1
    // holds 255 - c, so both ends of the colour range meet every alpha.
    OnBothPaths([](bool) {
        std::vector<uint8_t> src(256 * 256 * 4), dst(src.size(), kUnwritten);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                uint8_t* p = &src[static_cast<size_t>(a * 256 + c) * 4];
                p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(255 - c), p[2] = static_cast<uint8_t>(c);
                p[3] = static_cast<uint8_t>(a);
            }
        ASSERT_EQ(imaging::AlphaPremul8uC4(src.data(), 1024, dst.data(), 1024, {256, 256}, AlphaAt::Last),
                  imaging::kStatusOk);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                const uint8_t* p = &dst[static_cast<size_t>(a * 256 + c) * 4];
                // Truncation, e.g. c 255 with a 1 gives 255 / 255 = 1, while c 254 with a 1 gives
                // 254 / 255 = 0.
                ASSERT_EQ(p[0], c * a / 255) << c << " " << a;
                ASSERT_EQ(p[1], (255 - c) * a / 255) << c << " " << a;
                // Premultiplication leaves the destination's alpha byte unwritten.
                ASSERT_EQ(p[3], kUnwritten);
            }
    });
}

// The 4:2:2 arithmetic stays within 1 of the exact formulas on a cube of
// inputs that includes both ends of every range.
TEST(PixelKernelsExhaustive, YCbCr422WithinOneOfTheFormulas) {
    OnBothPaths([](bool) {
        std::vector<int> levels;
        // Every fifth level from 0, plus 255, 16, 235 and 240.
        for (int v = 0; v < 256; v += 5) levels.push_back(v);
        levels.push_back(255);
        levels.push_back(16);
        levels.push_back(235);
        levels.push_back(240);
        const auto sat = [](double v) { return std::min(std::max(v, 0.0), 255.0); };
        // The largest error in whole steps. Each difference is rounded up, so a limit of 1 allows
        // any error up to 1.
        int worst = 0;
        // Decoding: a row per (Cb, Cr) of every Y, as pairs sharing that chroma.
        std::vector<uint8_t> row(256 * 2), out(256 * 4);
        for (const int cb : levels)
            for (const int cr : levels) {
                for (int y = 0; y < 256; ++y) {
                    // Even pixels carry Cb and odd pixels Cr in their second byte, so every pair
                    // shares the (cb, cr) under test.
                    row[2 * y] = static_cast<uint8_t>(y);
                    row[2 * y + 1] = static_cast<uint8_t>(y % 2 == 0 ? cb : cr);
                }
                ASSERT_EQ(imaging::YCbCr422ToBGRA8u(row.data(), 512, out.data(), 1024, {256, 1}, 255),
                          imaging::kStatusOk);
                for (int y = 0; y < 256; ++y) {
                    // The floating-point reference, clamped to 0..255; the kernel's bytes have to
                    // stay within 1 of it.
                    const double r = sat(1.164 * (y - 16) + 1.596 * (cr - 128));
                    const double g = sat(1.164 * (y - 16) - 0.813 * (cr - 128) - 0.392 * (cb - 128));
                    const double b = sat(1.164 * (y - 16) + 2.017 * (cb - 128));
                    const uint8_t* p = &out[4 * static_cast<size_t>(y)];
                    worst = std::max({worst, static_cast<int>(std::ceil(std::abs(p[0] - b))),
                                      static_cast<int>(std::ceil(std::abs(p[1] - g))),
                                      static_cast<int>(std::ceil(std::abs(p[2] - r)))});
                }
            }
        EXPECT_LE(worst, 1) << "decoding";
        // Encoding: pixel pairs whose second pixel differs, for the mean.
        worst = 0;
        std::vector<uint8_t> bgra, yuy2;
        for (const int r : levels)
            for (const int g : levels)
                for (const int b : levels) {
                    // p1 is built from p0's values in another order, so each pair's mean differs
                    // from both of its pixels.
                    const uint8_t p0[4] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                                           0};
                    const uint8_t p1[4] = {static_cast<uint8_t>(255 - r), static_cast<uint8_t>(b),
                                           static_cast<uint8_t>(g), 9};
                    bgra.insert(bgra.end(), p0, p0 + 4);
                    bgra.insert(bgra.end(), p1, p1 + 4);
                }
        // All pairs go into one row, so the row step is the whole picture's width in bytes.
        const int pixels = static_cast<int>(bgra.size() / 4);
        yuy2.assign(static_cast<size_t>(pixels) * 2, kUnwritten);
        ASSERT_EQ(imaging::BGRAToYCbCr4228u(bgra.data(), pixels * 4, yuy2.data(), pixels * 2, {pixels, 1}),
                  imaging::kStatusOk);
        // Y is checked per pixel, while Cb and Cr are checked against the pair's mean colour.
        const auto y = [](const uint8_t* p) { return 0.257 * p[2] + 0.504 * p[1] + 0.098 * p[0] + 16; };
        for (int i = 0; i < pixels; i += 2) {
            const uint8_t* p0 = &bgra[4 * static_cast<size_t>(i)];
            const uint8_t* p1 = p0 + 4;
            const double r = (p0[2] + p1[2]) / 2.0, g = (p0[1] + p1[1]) / 2.0, b = (p0[0] + p1[0]) / 2.0;
            const double cb = -0.148 * r - 0.291 * g + 0.439 * b + 128;
            const double cr = 0.439 * r - 0.368 * g - 0.071 * b + 128;
            const uint8_t* o = &yuy2[2 * static_cast<size_t>(i)];
            for (const double d : {o[0] - y(p0), o[2] - y(p1), o[1] - cb, o[3] - cr})
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(d))));
        }
        EXPECT_LE(worst, 1) << "encoding";
    });
}

// One row of every kernel with each picture ending right before an
// inaccessible page: the widest loads and stores must end with the row's
// last sample the kernel is defined to touch. The AC4 kernels address the
// pixel's second float, so their nominal last pixel reaches one float past
// the row, which they must not touch.
TEST(PixelKernelsRowEnds, NothingPastTheLastSampleIsTouched) {
    using tavrin_test::GuardedRow;
    const float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float t[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    OnBothPaths([&](bool) {
        // Widths on either side of 4, 8, 16 and 32 pixels.
        for (const int w : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 31, 33}) {
            SCOPED_TRACE(testing::Message() << "width " << w);
            const size_t n = static_cast<size_t>(w);
            const Size r = {w, 1};
            // Each row is sized exactly for w pixels and its step equals that size, so a one-row
            // region ends right at the guard page.
            GuardedRow f1(16 * n), f2(16 * n), f3(16 * n), b1(4 * n), b2(4 * n), b3(4 * n), v(2 * n);
            const auto fl = [](GuardedRow& g) { return reinterpret_cast<float*>(g.row()); };
            for (GuardedRow* g : {&f1, &f2, &f3}) std::fill(fl(*g), fl(*g) + 4 * n, 0.5f);  // no warnings
            // AC4 kernels start at the pixel's second float. With a step of w * 16, the last
            // pixel's nominal fourth float would be the first byte of the guard page.
            const auto ac4 = [&](GuardedRow& g) { return fl(g) + 1; };
            // An identity matrix and 0.5 samples keep every float result finite, so each call is
            // expected to return kStatusOk.
            EXPECT_EQ(imaging::ColorTwist32fAC4(ac4(f1), w * 16, ac4(f2), w * 16, r, m), imaging::kStatusOk);
            EXPECT_EQ(imaging::MulC32fAC4InPlace(kThree, ac4(f2), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::AddC32fAC4(ac4(f1), w * 16, kThree, ac4(f2), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::Sqr32fC4InPlace(fl(f2), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::Sqrt32fC4InPlace(fl(f2), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::ThresholdLTVal32fC4InPlace(fl(f2), w * 16, r, t, t), imaging::kStatusOk);
            EXPECT_EQ(imaging::Convert8u32fC4(b1.row(), w * 4, fl(f3), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::Convert8u32fC4Reversed(b1.row(), w * 4, fl(f3), w * 16, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::Convert32f8uC4(fl(f3), w * 16, b2.row(), w * 4, r), imaging::kStatusOk);
            EXPECT_EQ(imaging::Convert32f8uC4Reversed(fl(f3), w * 16, b2.row(), w * 4, r), imaging::kStatusOk);
            // v first holds GuardedRow's pattern for decoding, then the encode below overwrites
            // it; both directions have to stay inside their rows.
            EXPECT_EQ(imaging::YCbCr422ToBGRA8u(v.row(), w * 2, b2.row(), w * 4, r, 255), imaging::kStatusOk);
            EXPECT_EQ(imaging::BGRAToYCbCr4228u(b1.row(), w * 4, v.row(), w * 2, r), imaging::kStatusOk);
            for (const AlphaAt a : {AlphaAt::First, AlphaAt::Last}) {
                EXPECT_EQ(imaging::AlphaPremul8uC4(b1.row(), w * 4, b2.row(), w * 4, r, a), imaging::kStatusOk);
                EXPECT_EQ(imaging::AlphaPremul32fC4(fl(f3), w * 16, fl(f2), w * 16, r, a), imaging::kStatusOk);
                EXPECT_EQ(imaging::AlphaOver8uC4(b1.row(), w * 4, b2.row(), w * 4, b3.row(), w * 4, r, a, false),
                          imaging::kStatusOk);
                EXPECT_EQ(imaging::AlphaOver32fC4(fl(f3), w * 16, fl(f2), w * 16, fl(f1), w * 16, r, a, true),
                          imaging::kStatusOk);
                EXPECT_EQ(imaging::AlphaFade8uC4(b1.row(), w * 4, b3.row(), w * 4, r, a, 100), imaging::kStatusOk);
                EXPECT_EQ(imaging::AlphaFade32fC4(fl(f3), w * 16, fl(f1), w * 16, r, a, 100), imaging::kStatusOk);
            }
        }
    });
}

// The odd sample stands once in pixel 1, inside the vector blocks of the
// optimised path, and once in pixel 4, in the part of the row the plain loop
// finishes.
TEST(PixelKernelsWarnings, NonFiniteAndNegativeSamplesAreReportedAfterTheWork) {
    OnBothPaths([](bool) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // Five float pixels per row: 5 * 16 bytes.
        constexpr int kStep = 5 * 16;
        constexpr Size kRow = {5, 1};
        for (const int pixel : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "pixel " << pixel);
            const auto at = [pixel](int channel) { return static_cast<size_t>(4 * pixel + channel); };
            // Builds a row of 0.5 values with one odd value at the given channel of the chosen
            // pixel.
            const auto row = [&](float odd, int channel) {
                std::vector<float> v(20, 0.5f);
                v[at(channel)] = odd;
                return v;
            };
            {
                auto v = row(-0.25f, 2);
                // The negative sample becomes 0 and the rest of the row is still computed, so the
                // status is reported only after the whole row is done.
                EXPECT_EQ(imaging::Sqrt32fC4InPlace(v.data(), kStep, kRow), imaging::kStatusNegativeRoot);
                EXPECT_EQ(v[at(2)], 0.0f);
                EXPECT_EQ(v[at(1)], std::sqrt(0.5f));
            }
            {
                auto v = row(nan, 3);
                EXPECT_EQ(imaging::Sqr32fC4InPlace(v.data(), kStep, kRow), imaging::kStatusNotFinite);
                // The NaN is reported, yet the other samples are still squared: 0.5 * 0.5 = 0.25.
                EXPECT_EQ(v[at(2)], 0.25f);
            }
            {
                auto v = row(1e30f, 1);  // squares past the float range
                EXPECT_EQ(imaging::Sqr32fC4InPlace(v.data(), kStep, kRow), imaging::kStatusNotFinite);
            }
            {
                const float t[4] = {0.1f, 0.1f, 0.1f, 0.1f};
                auto v = row(nan, 0);
                EXPECT_EQ(imaging::ThresholdLTVal32fC4InPlace(v.data(), kStep, kRow, t, t), imaging::kStatusNotFinite);
            }
            {
                auto v = row(inf, 1);
                std::vector<float> d(20, 7.0f);
                // The infinity at channel 1 sits in the first float these AC4 kernels read.
                EXPECT_EQ(imaging::MulC32fAC4(v.data() + 1, kStep, kThree, d.data() + 1, kStep, kRow),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(imaging::AddC32fAC4(v.data() + 1, kStep, kThree, d.data() + 1, kStep, kRow),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(imaging::ColorTwist32fAC4(v.data() + 1, kStep, d.data() + 1, kStep, kRow, kMatrix),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(d[at(0)], 7.0f);  // the skipped fourth float stays
                // A non-finite value in a skipped float is not the kernels' business.
                auto w = row(nan, 0);
                EXPECT_EQ(imaging::MulC32fAC4(w.data() + 1, kStep, kThree, d.data() + 1, kStep, kRow),
                          imaging::kStatusOk);
            }
            {
                const auto v = row(nan, 2);
                std::vector<uint8_t> d(20, kUnwritten);
                EXPECT_EQ(imaging::Convert32f8uC4(v.data(), kStep, d.data(), 20, kRow), imaging::kStatusNotFinite);
                // NaN converts to 0 and 0.5 to 128, matching Q's rounding.
                EXPECT_EQ(d[at(2)], 0);
                EXPECT_EQ(d[at(1)], 128);
                const auto w = row(-inf, 1);
                EXPECT_EQ(imaging::Convert32f8uC4Reversed(w.data(), kStep, d.data(), 20, kRow),
                          imaging::kStatusNotFinite);
                // Reversed output: float 1 of the pixel lands in byte 2, so the -inf shows up
                // there as 0.
                EXPECT_EQ(d[at(2)], 0);
            }
            {
                // A NaN alpha at channel 3, with alpha last, goes through each of the three float
                // alpha kernels in turn, each writing into out.
                auto top = row(nan, 3);
                const auto bottom = row(0.5f, 0);
                std::vector<float> out(20, 0.0f);
                EXPECT_EQ(imaging::AlphaOver32fC4(top.data(), kStep, bottom.data(), kStep, out.data(), kStep, kRow,
                                                  AlphaAt::Last, false),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(imaging::AlphaPremul32fC4(top.data(), kStep, out.data(), kStep, kRow, AlphaAt::Last),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(imaging::AlphaFade32fC4(top.data(), kStep, out.data(), kStep, kRow, AlphaAt::Last, 255),
                          imaging::kStatusNotFinite);
                EXPECT_EQ(out[at(3)], 0.0f);  // a NaN alpha clamps to 0
            }
        }
    });
}

TEST(PixelKernelsErrors, BadArgumentsFailWithoutWriting) {
    // Every call below runs while cases is built, before any check; the final comparison shows
    // that none of them wrote to buf.
    std::vector<uint8_t> buf(512, kUnwritten);
    const std::vector<uint8_t> before = buf;
    uint8_t* p = buf.data();
    float* fp = reinterpret_cast<float*>(buf.data());
    const float t[4] = {0, 0, 0, 0};
    struct Case {
        const char* name;
        Status status;
        Status expected;
    };
    // Each case holds one argument fault: a null pointer, a zero or negative size, a negative step
    // with the base moved so the first row lies inside buf, or a 4:2:2 source narrower than the
    // region.
    const Case cases[] = {
        {"twist null matrix", imaging::ColorTwist32fAC4(fp, 64, fp + 32, 64, {2, 2}, nullptr),
         imaging::kStatusNullPointer},
        {"twist null source", imaging::ColorTwist32fAC4(nullptr, 64, fp, 64, {2, 2}, kMatrix),
         imaging::kStatusNullPointer},
        {"mul null factors", imaging::MulC32fAC4InPlace(nullptr, fp, 64, {2, 2}), imaging::kStatusNullPointer},
        {"add zero width", imaging::AddC32fAC4InPlace(kThree, fp, 64, {0, 2}), imaging::kStatusSize},
        {"sqr negative step", imaging::Sqr32fC4InPlace(fp + 64, -64, {2, 2}), imaging::kStatusStep},
        {"sqrt negative height", imaging::Sqrt32fC4InPlace(fp, 64, {2, -1}), imaging::kStatusSize},
        {"threshold null values", imaging::ThresholdLTVal32fC4InPlace(fp, 64, {2, 2}, t, nullptr),
         imaging::kStatusNullPointer},
        {"to float null destination", imaging::Convert8u32fC4(p, 16, nullptr, 64, {2, 2}), imaging::kStatusNullPointer},
        {"to bytes negative step", imaging::Convert32f8uC4(fp, 64, p + 256, -16, {2, 2}), imaging::kStatusStep},
        {"yuy2 zero height", imaging::YCbCr422ToBGRA8u(p, 8, p + 256, 16, {2, 0}, 255), imaging::kStatusSize},
        {"yuy2 source narrower than the region", imaging::YCbCr422ToBGRA8u(p, 8, 1, p + 256, 16, {2, 2}, 255),
         imaging::kStatusSize},
        {"yuy2 null source", imaging::BGRAToYCbCr4228u(nullptr, 8, p, 16, {2, 2}), imaging::kStatusNullPointer},
        {"premul null", imaging::AlphaPremul8uC4(p, 16, nullptr, 16, {2, 2}, AlphaAt::Last),
         imaging::kStatusNullPointer},
        {"over null bottom", imaging::AlphaOver8uC4(p, 16, nullptr, 16, p + 256, 16, {2, 2}, AlphaAt::Last, false),
         imaging::kStatusNullPointer},
        {"over negative bottom step",
         imaging::AlphaOver32fC4(fp, 64, fp + 64, -64, fp + 32, 64, {1, 2}, AlphaAt::First, true),
         imaging::kStatusStep},
        {"fade zero width", imaging::AlphaFade8uC4(p, 16, p + 256, 16, {0, 1}, AlphaAt::Last, 256),
         imaging::kStatusSize},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
    // Failing calls have to return before writing anything.
    EXPECT_EQ(buf, before);
}

}  // namespace
