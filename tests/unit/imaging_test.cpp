// The imaging kernels against plain reference loops written here, over a
// table of sizes and on both code paths. Every buffer has its own row step
// and starts one pixel into its storage; outputs are prefilled with a byte
// no input holds, and the whole storage (padding and margins included) is
// compared, so unwritten pixels, stray writes and stride bugs all show.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/border.h"
#include "imaging/channels.h"
#include "imaging/code_path.h"
#include "imaging/copy.h"
#include "imaging/picture.h"
#include "imaging/set.h"
#include "tests/unit/guarded_row.h"
#include "tests/unit/kernel_picture.h"

namespace {

using imaging::Size;
using imaging::Status;

using tavrin_test::FillInput;
using tavrin_test::kUnwritten;
using tavrin_test::Picture;

// Checks the imaging kernels byte for byte against per-pixel reference lambdas, and checks how
// they behave at the edges. The parameterised fixture picks a picture size and a code path for
// each instance. Each table case pairs a kernel call with a lambda that produces one expected
// pixel. The test applies the lambda to a copy of the destination, runs the kernel on the real
// buffer and compares the two whole buffers. Separate tests cover streaming-copy alignment,
// channel pointers at a row's end, code-path selection, argument errors and picture allocation.
// Tests that pick a code path call StartImaging first and switch back to ForcePlainPath(false)
// when they finish.
struct Geometry {
    int width;
    int height;
};

// One test instance: the region of interest in pixels and whether the plain code path is forced
// instead of the optimised one.
struct Param {
    Geometry size;
    bool plain;
};

// Builds the instance name from the size and path, for example width 33, height 5 on the optimised
// path gives "33x5_Opt"; it uses only letters, digits and underscores, which gtest accepts in
// names.
std::string ParamName(const testing::TestParamInfo<Param>& info) {
    return std::to_string(info.param.size.width) + "x" + std::to_string(info.param.size.height) +
           (info.param.plain ? "_Plain" : "_Opt");
}

class ImagingKernels : public testing::TestWithParam<Param> {
protected:
    // StartImaging runs before ForcePlainPath so the forced choice is applied after initialisation
    // has picked its own path.
    void SetUp() override {
        imaging::StartImaging();
        imaging::ForcePlainPath(GetParam().plain);
    }
    // Restores the default path so that later tests, including the non-parameterised ones, do not
    // inherit a forced plain path.
    void TearDown() override { imaging::ForcePlainPath(false); }
    // Width and height are in pixels; callers multiply the width by bytes per pixel when sizing a
    // Picture.
    Size roi() const { return {GetParam().size.width, GetParam().size.height}; }
};

// A two-picture kernel case: bytes per pixel of each side, the channel
// offset of each side in bytes, the kernel and the reference for one pixel.
struct PairCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Bytes per source pixel, used both to size the source Picture and to locate pixels with at().
    int srcBpp;
    int dstBpp;
    // Whether FillInput fills the pictures as floats rather than bytes.
    bool floats;
    // Runs the kernel on the two pictures for the given region; the returned status must be
    // kStatusOk.
    std::function<Status(Picture&, Picture&, Size)> kernel;
    // Writes the expected result for one pixel, given pointers to the start of that source pixel
    // and destination pixel.
    std::function<void(const uint8_t* src, uint8_t* dst)> pixel;
};

TEST_P(ImagingKernels, TwoPictureKernelsMatchReference) {
    // Float kernels take float pointers, but their steps are still passed in bytes, straight from
    // Picture::step.
    const auto f = [](uint8_t* p) { return reinterpret_cast<float*>(p); };
    const auto cf = [](uint8_t* p) { return reinterpret_cast<const float*>(p); };
    // Reference for whole-pixel copies: it copies all n bytes of the pixel unchanged.
    const auto copyN = [](int n) { return [n](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, n); }; };
    // Reference for single-channel copies: it copies one sample of `sample` bytes from source
    // channel cs to destination channel cd. For example, ch(3, 0, 4) copies bytes 12 to 15 of the
    // source pixel into bytes 0 to 3 of the destination pixel.
    const auto ch = [](int cs, int cd, int sample) {
        return [=](const uint8_t* s, uint8_t* d) { std::memcpy(d + cd * sample, s + cs * sample, sample); };
    };
    const std::vector<PairCase> cases = {
        {"Copy8uC1", 1, 1, false,
         [](Picture& s, Picture& d, Size r) { return imaging::Copy8uC1(s.data(), s.step, d.data(), d.step, r); },
         copyN(1)},
        {"Copy8uC4", 4, 4, false,
         [](Picture& s, Picture& d, Size r) { return imaging::Copy8uC4(s.data(), s.step, d.data(), d.step, r); },
         copyN(4)},
        {"Copy32fC1", 4, 4, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::Copy32fC1(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         copyN(4)},
        {"Copy32fC4", 16, 16, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::Copy32fC4(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         copyN(16)},
        {"StreamCopy8uC1", 1, 1, false,
         [](Picture& s, Picture& d, Size r) { return imaging::StreamCopy8uC1(s.data(), s.step, d.data(), d.step, r); },
         copyN(1)},
        {"StreamCopy8uC4", 4, 4, false,
         [](Picture& s, Picture& d, Size r) { return imaging::StreamCopy8uC4(s.data(), s.step, d.data(), d.step, r); },
         copyN(4)},
        {"StreamCopy32fC1", 4, 4, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::StreamCopy32fC1(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         copyN(4)},
        {"StreamCopy32fC4", 16, 16, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::StreamCopy32fC4(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         copyN(16)},
        {"Copy8uC4C1 channel 2", 4, 1, false,
         [](Picture& s, Picture& d, Size r) { return imaging::Copy8uC4C1(s.data() + 2, s.step, d.data(), d.step, r); },
         ch(2, 0, 1)},
        {"Copy32fC4C1 channel 3", 16, 4, true,
         [&](Picture& s, Picture& d, Size r) {
             // Adding 3 to the float pointer moves it 12 bytes into the pixel, which is the same
             // offset ch(3, 0, 4) reads from.
             return imaging::Copy32fC4C1(cf(s.data()) + 3, s.step, f(d.data()), d.step, r);
         },
         ch(3, 0, 4)},
        {"Copy8uC1C4 channel 1", 1, 4, false,
         [](Picture& s, Picture& d, Size r) { return imaging::Copy8uC1C4(s.data(), s.step, d.data() + 1, d.step, r); },
         ch(0, 1, 1)},
        {"Copy32fC1C4 channel 0", 4, 16, true,
         [&](Picture& s, Picture& d, Size r) {
             // The destination base pointer is passed unadvanced, so channel 0 is written,
             // matching ch(0, 0, 4).
             return imaging::Copy32fC1C4(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         ch(0, 0, 4)},
        {"Copy8uC4C 3 to 0", 4, 4, false,
         [](Picture& s, Picture& d, Size r) { return imaging::Copy8uC4C(s.data() + 3, s.step, d.data(), d.step, r); },
         ch(3, 0, 1)},
        {"Copy32fC4C 1 to 2", 16, 16, true,
         [&](Picture& s, Picture& d, Size r) {
             // One float into the source is byte 4 and two floats into the destination is byte 8,
             // the offsets that ch(1, 2, 4) uses.
             return imaging::Copy32fC4C(cf(s.data()) + 1, s.step, f(d.data()) + 2, d.step, r);
         },
         ch(1, 2, 4)},
        {"ReverseChannels8uC4", 4, 4, false,
         [](Picture& s, Picture& d, Size r) {
             return imaging::ReverseChannels8uC4(s.data(), s.step, d.data(), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             // Byte order is reversed: destination channel 0 takes source channel 3, and so on.
             for (int c = 0; c < 4; ++c) d[c] = s[3 - c];
         }},
        {"ReverseChannels32fC4", 16, 16, true,
         [&](Picture& s, Picture& d, Size r) {
             return imaging::ReverseChannels32fC4(cf(s.data()), s.step, f(d.data()), d.step, r);
         },
         [](const uint8_t* s, uint8_t* d) {
             // The four floats are reversed as whole 4-byte units, so each float keeps its own
             // byte order.
             for (int c = 0; c < 4; ++c) std::memcpy(d + 4 * c, s + 4 * (3 - c), 4);
         }},
    };
    const Size r = roi();
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the row width in bytes, the width in pixels times the case's bytes
        // per pixel.
        Picture src(r.width * c.srcBpp, r.height, 13, c.srcBpp);
        FillInput(src, c.floats, 7);
        // Snapshot used at the end to prove the kernel left its input untouched.
        const std::vector<uint8_t> srcBefore = src.storage;
        // Destinations that keep untouched channels start from input data,
        // so a kernel that writes a whole pixel shows.
        Picture dst(r.width * c.dstBpp, r.height, 7, c.dstBpp);
        // Every destination byte starts as kUnwritten, so any pixel or margin byte the kernel
        // fails to write, or writes by mistake, differs from the expected buffer.
        std::fill(dst.storage.begin(), dst.storage.end(), kUnwritten);
        // Only the cases that write one channel of a wider destination match here. "Copy8uC4C 3 to
        // 0" matches "C4C " because of the trailing space, while "Copy8uC4C1 channel 2" does not;
        // "Copy8uC1C4 channel 1" matches "C1C4".
        if (std::string(c.name).find("C1C4") != std::string::npos ||
            std::string(c.name).find("C4C ") != std::string::npos)
            FillInput(dst, c.floats, 11);
        // The expected buffer starts as an exact copy, margins and padding included, so only the
        // bytes the reference writes may change.
        Picture expected = dst;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) c.pixel(src.at(x, y, c.srcBpp), expected.at(x, y, c.dstBpp));

        // ASSERT returns from the whole test function, so a failing status also skips the
        // remaining cases in the table.
        ASSERT_EQ(c.kernel(src, dst, r), imaging::kStatusOk);
        EXPECT_EQ(dst.storage, expected.storage);
        EXPECT_EQ(src.storage, srcBefore) << "input changed";
    }
}

struct FillCase {
    const char* name;
    int bpp;
    // These cases need real input in the picture, either to keep untouched channels or because the
    // reference reads the old value.
    bool keepsOthers;  // writes one channel only
    std::function<Status(Picture&, Size)> kernel;
    // Changes one pixel in place to its expected value.
    std::function<void(uint8_t* pixel)> pixel;
};

TEST_P(ImagingKernels, InPlaceKernelsMatchReference) {
    const uint8_t bytes4[4] = {1, 2, 3, 4};
    const uint8_t same4[4] = {9, 9, 9, 9};
    const float floats4[4] = {0.25f, -1.5f, 3.0f, 1.0f};
    // Destination channel c takes the old channel order[c], and entries may repeat: a pixel {a, b,
    // c, d} becomes {c, c, a, d}.
    const unsigned order[4] = {2, 2, 0, 3};
    const auto f = [](uint8_t* p) { return reinterpret_cast<float*>(p); };
    // The bytes are copied into a vector that the returned lambda captures by value, so the
    // reference does not depend on the lifetime of v; they are written at the given byte offset in
    // the pixel.
    const auto put = [](const void* v, int n, int offset) {
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n);
        return [bytes, offset](uint8_t* p) { std::memcpy(p + offset, bytes.data(), bytes.size()); };
    };
    // These locals are captured by reference in the kernel lambdas and by address in put, and they
    // stay alive for the whole loop.
    const float quarter = 0.25f;
    const uint8_t seven = 7;
    // Reference for float inversion: the value becomes 1 - v, so 0.25 becomes 0.75. memcpy is used
    // to read and write the float at any byte offset.
    const auto invertF = [](int offset) {
        return [offset](uint8_t* p) {
            float v;
            std::memcpy(&v, p + offset, 4);
            v = 1.0f - v;
            std::memcpy(p + offset, &v, 4);
        };
    };
    const std::vector<FillCase> cases = {
        {"Set8uC4", 4, false, [&](Picture& p, Size r) { return imaging::Set8uC4(bytes4, p.data(), p.step, r); },
         put(bytes4, 4, 0)},
        {"Set8uC4 equal bytes", 4, false,
         [&](Picture& p, Size r) { return imaging::Set8uC4(same4, p.data(), p.step, r); }, put(same4, 4, 0)},
        {"Set32fC4", 16, false, [&](Picture& p, Size r) { return imaging::Set32fC4(floats4, f(p.data()), p.step, r); },
         put(floats4, 16, 0)},
        {"Set8uC1", 1, false, [&](Picture& p, Size r) { return imaging::Set8uC1(seven, p.data(), p.step, r); },
         put(&seven, 1, 0)},
        {"Set32fC1", 4, false, [&](Picture& p, Size r) { return imaging::Set32fC1(quarter, f(p.data()), p.step, r); },
         put(&quarter, 4, 0)},
        {"Set8uC4C channel 2", 4, true,
         [&](Picture& p, Size r) { return imaging::Set8uC4C(seven, p.data() + 2, p.step, r); }, put(&seven, 1, 2)},
        {"Set32fC4C channel 3", 16, true,
         [&](Picture& p, Size r) { return imaging::Set32fC4C(quarter, f(p.data()) + 3, p.step, r); },
         put(&quarter, 4, 12)},
        {"SwapChannels8uC4InPlace", 4, true,
         [&](Picture& p, Size r) { return imaging::SwapChannels8uC4InPlace(p.data(), p.step, r, order); },
         [&](uint8_t* p) {
             // The old values are copied out first because order can name a channel that has
             // already been overwritten in this pixel.
             const uint8_t old[4] = {p[0], p[1], p[2], p[3]};
             for (int c = 0; c < 4; ++c) p[c] = old[order[c]];
         }},
        {"ReverseChannels8uC4 in place", 4, true,
         [](Picture& p, Size r) { return imaging::ReverseChannels8uC4(p.data(), p.step, p.data(), p.step, r); },
         [](uint8_t* p) { std::swap(p[0], p[3]), std::swap(p[1], p[2]); }},
        {"ReverseChannels32fC4 in place", 16, true,
         [&](Picture& p, Size r) { return imaging::ReverseChannels32fC4(f(p.data()), p.step, f(p.data()), p.step, r); },
         [](uint8_t* p) {
             // A temporary buffer keeps the in-place reversal from reading floats it has already
             // moved.
             uint8_t t[16];
             for (int c = 0; c < 4; ++c) std::memcpy(t + 4 * c, p + 4 * (3 - c), 4);
             std::memcpy(p, t, 16);
         }},
        {"Invert8uC1", 1, true, [](Picture& p, Size r) { return imaging::Invert8uC1(p.data(), p.step, r); },
         [](uint8_t* p) { p[0] = static_cast<uint8_t>(255 - p[0]); }},
        {"Invert8uC4C channel 1", 4, true,
         [](Picture& p, Size r) { return imaging::Invert8uC4C(p.data() + 1, p.step, r); },
         [](uint8_t* p) { p[1] = static_cast<uint8_t>(255 - p[1]); }},
        {"Invert32fC1", 4, true, [&](Picture& p, Size r) { return imaging::Invert32fC1(f(p.data()), p.step, r); },
         invertF(0)},
        {"Invert32fC4C channel 2", 16, true,
         [&](Picture& p, Size r) { return imaging::Invert32fC4C(f(p.data()) + 2, p.step, r); }, invertF(8)},
    };
    const Size r = roi();
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Pictures for whole-pixel Set cases are left as constructed; only cases marked
        // keepsOthers get input data.
        Picture pic(r.width * c.bpp, r.height, 9, c.bpp);
        // A case is filled as floats exactly when its name contains "32f".
        if (c.keepsOthers) FillInput(pic, std::string(c.name).find("32f") != std::string::npos, 3);
        Picture expected = pic;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) c.pixel(expected.at(x, y, c.bpp));
        // Source and destination are the same picture, so this comparison covers both in-place
        // correctness and stray writes into the margins.
        ASSERT_EQ(c.kernel(pic, r), imaging::kStatusOk);
        EXPECT_EQ(pic.storage, expected.storage);
    }
}

// Replicated border against the nearest-pixel definition, for a few border
// placements (none, left/top only, all four sides).
TEST_P(ImagingKernels, ReplicateBorderMatchesNearestPixel) {
    const Size r = roi();
    struct Placement {
        int left, top, right, bottom;
    };
    // The three placements are: no border; border only on the left and top; and a border on all
    // four sides with a different width on each.
    for (const Placement b : {Placement{0, 0, 0, 0}, Placement{3, 2, 0, 0}, Placement{1, 2, 5, 3}}) {
        for (const int bpp : {1, 4, 16}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " left " << b.left << " top " << b.top);
            // The destination grows by the border on each side; for example, a 7x3 source with
            // placement {1, 2, 5, 3} gives a 13x8 destination.
            const Size dr = {r.width + b.left + b.right, r.height + b.top + b.bottom};
            Picture src(r.width * bpp, r.height, 5, bpp);
            // Only the 16-byte case is a float picture, so only that one gets float input.
            FillInput(src, bpp == 16, 21);
            const std::vector<uint8_t> srcBefore = src.storage;
            Picture dst(dr.width * bpp, dr.height, 11, bpp);
            Picture expected = dst;
            for (int y = 0; y < dr.height; ++y)
                for (int x = 0; x < dr.width; ++x) {
                    // Border pixels map to the nearest edge pixel. With left 3, destination x = 0
                    // gives -3, which clamps to source column 0; columns past the right edge clamp
                    // to width - 1.
                    const int sx = std::clamp(x - b.left, 0, r.width - 1);
                    const int sy = std::clamp(y - b.top, 0, r.height - 1);
                    std::memcpy(expected.at(x, y, bpp), src.at(sx, sy, bpp), bpp);
                }
            Status status;
            // The border kernels take top before left, the reverse of the order in which Placement
            // stores them.
            if (bpp == 1)
                status =
                    imaging::CopyReplicateBorder8uC1(src.data(), src.step, r, dst.data(), dst.step, dr, b.top, b.left);
            else if (bpp == 4)
                status =
                    imaging::CopyReplicateBorder8uC4(src.data(), src.step, r, dst.data(), dst.step, dr, b.top, b.left);
            else
                status = imaging::CopyReplicateBorder32fC4(src.floats(), src.step, r, dst.floats(), dst.step, dr, b.top,
                                                           b.left);
            ASSERT_EQ(status, imaging::kStatusOk);
            EXPECT_EQ(dst.storage, expected.storage);
            EXPECT_EQ(src.storage, srcBefore);
        }
    }
}

// Twelve instances: each of six sizes runs once on the optimised path and once on the plain path.
// The sizes include a single pixel, a single column, and widths on both sides of 8 up to 257.
INSTANTIATE_TEST_SUITE_P(Sizes, ImagingKernels,
                         testing::Values(Param{{1, 1}, false}, Param{{1, 1}, true}, Param{{1, 4}, false},
                                         Param{{1, 4}, true}, Param{{7, 3}, false}, Param{{7, 3}, true},
                                         Param{{8, 2}, false}, Param{{8, 2}, true}, Param{{33, 5}, false},
                                         Param{{33, 5}, true}, Param{{257, 3}, false}, Param{{257, 3}, true}),
                         ParamName);

// The streaming copy splits each row at the destination's cache-line
// boundaries: every start offset within a line, row lengths around one and
// two lines, and a second row that starts elsewhere in its line.
TEST(ImagingStreamCopy, EveryRowAlignmentAndLengthMatchesPlainCopy) {
    imaging::StartImaging();
    // The lengths sit just below, on and just above one, two, three and four 64-byte lines, plus
    // two uneven larger lengths.
    const int lengths[] = {1, 31, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 300, 1029};
    // Rounds a pointer up to the next 64-byte boundary: an address whose low six bits are 40 moves
    // on by 24, and an aligned address stays put. The 128 spare bytes in each store cover this
    // rounding plus an offset of up to 63.
    const auto lineStart = [](uint8_t* p) { return p + ((64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63); };
    for (const bool plain : {false, true}) {
        imaging::ForcePlainPath(plain);
        for (int offset = 0; offset < 64; ++offset) {
            for (const int n : lengths) {
                SCOPED_TRACE(testing::Message()
                             << (plain ? "plain" : "optimised") << " offset " << offset << " length " << n);
                // Steps of n + 3 and n + 5 are different from each other and from n, so the second
                // row starts at a different place in its line than the first.
                const int srcStep = n + 3, dstStep = n + 5;
                std::vector<uint8_t> srcStore(static_cast<size_t>(2 * srcStep + 128));
                std::vector<uint8_t> dstStore(static_cast<size_t>(2 * dstStep + 128), kUnwritten);
                for (size_t i = 0; i < srcStore.size(); ++i) srcStore[i] = static_cast<uint8_t>(i * 7 + 1);
                // Multiplying the offset by 5 gives the source a different alignment from the
                // destination; for example, offset 13 puts the source at 65 % 64 = 1.
                const uint8_t* src = lineStart(srcStore.data()) + (offset * 5) % 64;
                uint8_t* dst = lineStart(dstStore.data()) + offset;
                const std::vector<uint8_t> srcBefore = srcStore;
                std::vector<uint8_t> expected = dstStore;
                // Points at the same byte offset in the expected store as dst has in the real one.
                uint8_t* expectedDst = expected.data() + (dst - dstStore.data());
                for (int y = 0; y < 2; ++y) std::memcpy(expectedDst + y * dstStep, src + y * srcStep, n);

                // The region width is n bytes because the pixels are single bytes; two rows
                // exercise the step handling.
                ASSERT_EQ(imaging::StreamCopy8uC1(src, srcStep, dst, dstStep, {n, 2}), imaging::kStatusOk);
                ASSERT_EQ(dstStore, expected);
                ASSERT_EQ(srcStore, srcBefore);
            }
        }
    }
    // The test has no fixture, so it restores the default path itself.
    imaging::ForcePlainPath(false);
}

// A row of 4-byte pixels that ends right before an inaccessible page.
class RowBeforeGuardPage : public tavrin_test::GuardedRow {
public:
    // Reserves exactly pixels * 4 bytes, so the last byte of the last pixel is the final
    // accessible byte.
    explicit RowBeforeGuardPage(int pixels) : GuardedRow(static_cast<size_t>(pixels) * 4) {}
};

// One channel of 4-byte pixels is addressed by a pointer advanced into the
// pixel; the widest loads and stores must still end with the row's last
// pixel. Widths around whole and partial 8-pixel blocks, channels 1 to 3.
TEST(ImagingChannelKernels, ChannelAccessEndsWithTheRowsLastPixel) {
    imaging::StartImaging();
    for (const bool plain : {false, true}) {
        imaging::ForcePlainPath(plain);
        for (const int width : {8, 9, 15, 16, 17}) {
            for (const int channel : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message()
                             << (plain ? "plain" : "optimised") << " width " << width << " channel " << channel);
                const Size r = {width, 1};
                RowBeforeGuardPage src(width);
                RowBeforeGuardPage dst(width);
                ASSERT_NE(src.row(), nullptr);
                ASSERT_NE(dst.row(), nullptr);
                // The plane starts at 9 everywhere, so an unwritten last entry would not silently
                // match.
                std::vector<uint8_t> plane(static_cast<size_t>(width), 9);
                // The row is alone in its buffer, so the step equals the row length with no
                // padding.
                const int step = width * 4;
                // Byte index of the chosen channel in the last pixel; for example, width 9 with
                // channel 3 gives 35, the row's final byte. A pointer advanced by channel bytes
                // that reads a whole 4-byte pixel at the end would cross into the guard page.
                const int last = (width - 1) * 4 + channel;

                // Each call below works on one row through a channel pointer, so a kernel that
                // reads or writes past the row's end faults at the guard page.
                ASSERT_EQ(imaging::Copy8uC4C1(src.row() + channel, step, plane.data(), width, r), imaging::kStatusOk);
                EXPECT_EQ(plane.back(), src.row()[last]);
                ASSERT_EQ(imaging::Copy8uC4C(src.row() + channel, step, dst.row() + channel, step, r),
                          imaging::kStatusOk);
                EXPECT_EQ(dst.row()[last], src.row()[last]);
                // Records the value copied in above, so the inversion can be checked against it.
                const uint8_t before = dst.row()[last];
                ASSERT_EQ(imaging::Invert8uC4C(dst.row() + channel, step, r), imaging::kStatusOk);
                EXPECT_EQ(dst.row()[last], static_cast<uint8_t>(255 - before));
                // This copies the plane back into the channel; only its status is checked, because
                // the Set call below overwrites that channel again.
                ASSERT_EQ(imaging::Copy8uC1C4(plane.data(), width, dst.row() + channel, step, r), imaging::kStatusOk);
                ASSERT_EQ(imaging::Set8uC4C(5, dst.row() + channel, step, r), imaging::kStatusOk);
                EXPECT_EQ(dst.row()[last], 5);
            }
        }
    }
    imaging::ForcePlainPath(false);
}

TEST(ImagingCodePath, OptimisedPathIsChosenWhereTheProcessorHasIt) {
    imaging::StartImaging();
    // Initialises the compiler's processor-feature data before the avx2 query below.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    // After StartImaging the active path must be AVX2 exactly when the processor reports avx2, and
    // plain otherwise.
    EXPECT_EQ(imaging::ActiveCodePath(), avx2 ? imaging::CodePath::Avx2 : imaging::CodePath::Plain);
    imaging::ForcePlainPath(true);
    EXPECT_EQ(imaging::ActiveCodePath(), imaging::CodePath::Plain);
    imaging::ForcePlainPath(false);
}

// Every kernel refuses bad arguments with a negative status and writes
// nothing.
TEST(ImagingErrors, BadArgumentsFailWithoutWriting) {
    // Every pointer passed below lies inside this 256-byte buffer, so the final comparison catches
    // a write from any failing call.
    std::vector<uint8_t> buf(256, kUnwritten);
    const std::vector<uint8_t> before = buf;
    uint8_t* p = buf.data();
    float* fp = reinterpret_cast<float*>(buf.data());
    const uint8_t v4[4] = {1, 2, 3, 4};
    // The entry 4 lies outside channels 0 to 3, which the swap kernel must reject.
    const unsigned badOrder[4] = {0, 1, 4, 2};
    struct Case {
        const char* name;
        Status status;
        Status expected;
    };
    // All calls run while the array is initialised, before any check, and each result is stored
    // beside the code it must equal.
    const Case cases[] = {
        {"null source", imaging::Copy8uC4(nullptr, 16, p, 16, {2, 2}), imaging::kStatusNullPointer},
        {"null destination", imaging::Copy32fC4(fp, 32, nullptr, 32, {2, 2}), imaging::kStatusNullPointer},
        {"zero width", imaging::Copy8uC1(p, 16, p + 64, 16, {0, 2}), imaging::kStatusSize},
        {"negative height", imaging::Set8uC4(v4, p, 16, {2, -1}), imaging::kStatusSize},
        {"negative step", imaging::Set8uC1(1, p, -16, {2, 2}), imaging::kStatusStep},
        {"null value", imaging::Set8uC4(nullptr, p, 16, {2, 2}), imaging::kStatusNullPointer},
        {"stream null source", imaging::StreamCopy8uC4(nullptr, 16, p, 16, {2, 2}), imaging::kStatusNullPointer},
        {"stream null destination", imaging::StreamCopy32fC1(fp, 16, nullptr, 16, {2, 2}), imaging::kStatusNullPointer},
        {"stream zero height", imaging::StreamCopy8uC1(p, 16, p + 64, 16, {2, 0}), imaging::kStatusSize},
        {"stream negative step", imaging::StreamCopy32fC4(fp, 32, fp + 16, -32, {1, 1}), imaging::kStatusStep},
        {"null channel copy", imaging::Copy8uC4C1(nullptr, 16, p, 16, {1, 1}), imaging::kStatusNullPointer},
        {"order entry 4", imaging::SwapChannels8uC4InPlace(p, 16, {2, 2}, badOrder), imaging::kStatusChannelOrder},
        {"null order", imaging::SwapChannels8uC4InPlace(p, 16, {2, 2}, nullptr), imaging::kStatusNullPointer},
        {"invert empty", imaging::Invert8uC1(p, 16, {0, 0}), imaging::kStatusSize},
        {"border negative top", imaging::CopyReplicateBorder8uC4(p, 16, {2, 2}, p + 64, 32, {4, 4}, -1, 0),
         imaging::kStatusBorder},
        {"border negative left", imaging::CopyReplicateBorder8uC1(p, 16, {2, 2}, p + 64, 32, {4, 4}, 0, -1),
         imaging::kStatusBorder},
        {"border too narrow", imaging::CopyReplicateBorder8uC4(p, 16, {3, 2}, p + 64, 32, {4, 4}, 0, 2),
         imaging::kStatusBorder},
        {"border too low", imaging::CopyReplicateBorder8uC1(p, 16, {2, 3}, p + 64, 32, {4, 4}, 2, 0),
         imaging::kStatusBorder},
        {"border empty source", imaging::CopyReplicateBorder8uC4(p, 16, {0, 2}, p + 64, 32, {4, 4}, 0, 0),
         imaging::kStatusSize},
        {"border null source", imaging::CopyReplicateBorder32fC4(nullptr, 16, {1, 1}, fp, 32, {1, 1}, 0, 0),
         imaging::kStatusNullPointer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.name;
        // Beyond matching the exact code, every error status must also be negative.
        EXPECT_LT(c.status, 0) << c.name;
    }
    EXPECT_EQ(buf, before);
}

TEST(ImagingPicture, RowsAligned32WithSmallestStep) {
    struct Case {
        int width, bpp, step;
    };
    // The expected step is the row's byte width rounded up to a multiple of 32: 10 * 4 = 40
    // becomes 64, 3 * 3 = 9 becomes 32, and 33 becomes 64.
    for (const Case c :
         {Case{10, 4, 64}, Case{8, 4, 32}, Case{10, 16, 160}, Case{3, 3, 32}, Case{1, 1, 32}, Case{33, 1, 64}}) {
        // Starting at -1 shows whether the allocator actually wrote the step.
        int step = -1;
        void* p = nullptr;
        switch (c.bpp) {
            case 1:
                p = imaging::Malloc8uC1(c.width, 3, &step);
                break;
            case 3:
                p = imaging::Malloc8uC3(c.width, 3, &step);
                break;
            case 4:
                p = imaging::Malloc8uC4(c.width, 3, &step);
                break;
            case 16:
                p = imaging::Malloc32fC4(c.width, 3, &step);
                break;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(step, c.step) << c.width << "x" << c.bpp;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 0, static_cast<size_t>(step) * 3);  // the whole picture is ours (ASan checks)
        imaging::FreePicture(p);
    }
    // The sentinel 7 must survive each of the failing calls below, so a failing allocation must
    // not write the step.
    int step = 7;
    EXPECT_EQ(imaging::Malloc8uC4(0, 3, &step), nullptr);
    EXPECT_EQ(imaging::Malloc8uC2(3, -1, &step), nullptr);
    EXPECT_EQ(imaging::Malloc8uC1(3, 3, nullptr), nullptr);
    EXPECT_EQ(imaging::Malloc32fC4(0x7FFFFFFF, 1, &step), nullptr);  // row step beyond 32 bits
    EXPECT_EQ(step, 7);
    // The test expects a null argument to be accepted.
    imaging::FreePicture(nullptr);
}

}  // namespace
