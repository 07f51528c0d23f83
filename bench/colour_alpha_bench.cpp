// Colour conversion and alpha operations on 1920x1080 pictures, each timed
// beside a peer doing the same work in the same iterations, so the "ratio"
// counter (ours / peer) holds on a noisy machine:
//  - 4:2:2 video to and from B,G,R,A, premultiplication and premultiplied
//    over against libyuv (target: at most 1.2), over also against pixman;
//  - the float colour matrix, multiply and add against a memcpy of the bytes
//    they read and write (target: at most 1.5).
// Where the definitions agree the outputs are compared once before timing
// and the largest difference is reported as the "max_diff" counter.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/paired.h"
#include "common/processor.h"
#include "imaging/alpha.h"
#include "imaging/convert.h"

namespace {

using namespace tavrin_bench;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Plain buffers with their own steps (no padding), filled with a pattern.
struct Buffer {
    Buffer(int w, int bytesPerPixel, unsigned seed) : step(w * bytesPerPixel) {
        data.resize(static_cast<size_t>(step) * kHeight);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    }
    std::vector<uint8_t> data;
    int step;
};

// Valid premultiplied pixels: no colour above its alpha.
void MakePremultiplied(Buffer& b) {
    for (size_t i = 0; i < b.data.size(); i += 4)
        for (int c = 0; c < 3; ++c) b.data[i + c] = std::min(b.data[i + c], b.data[i + 3]);
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The largest distance of decoded B,G,R bytes from the exact formulas.
double DistanceFromFormulas(const Buffer& yuy2, const Buffer& bgra) {
    double worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x + 1 < kWidth; ++x) {
            const uint8_t* in = &yuy2.data[static_cast<size_t>(y * yuy2.step + 4 * (x / 2))];
            const uint8_t* out = &bgra.data[static_cast<size_t>(y * bgra.step + 4 * x)];
            const double l = 1.164 * (in[2 * (x % 2)] - 16), u = in[1] - 128.0, v = in[3] - 128.0;
            const double exact[3] = {l + 2.017 * u, l - 0.813 * v - 0.392 * u, l + 1.596 * v};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out[c] - std::clamp(exact[c], 0.0, 255.0)));
        }
    return worst;
}

void BM_Yuy2ToBgraVsLibyuv(benchmark::State& state) {
    Buffer yuy2(kWidth, 2, 1), ours(kWidth, 4, 0), peer(kWidth, 4, 0);
    imaging::YCbCr422ToBGRA8u(yuy2.data.data(), yuy2.step, ours.data.data(), ours.step, {kWidth, kHeight}, 255);
    libyuv::YUY2ToARGB(yuy2.data.data(), yuy2.step, peer.data.data(), peer.step, kWidth, kHeight);
    const int diff = MaxDifference(ours.data, peer.data);
    state.counters["ours_vs_formula"] = DistanceFromFormulas(yuy2, ours);
    state.counters["peer_vs_formula"] = DistanceFromFormulas(yuy2, peer);
    RunPaired(
        state,
        [&] {
            return imaging::YCbCr422ToBGRA8u(yuy2.data.data(), yuy2.step, ours.data.data(), ours.step,
                                             {kWidth, kHeight}, 255) == imaging::kStatusOk;
        },
        [&] { libyuv::YUY2ToARGB(yuy2.data.data(), yuy2.step, peer.data.data(), peer.step, kWidth, kHeight); },
        int64_t{kWidth} * kHeight * 6);
    state.counters["max_diff"] = diff;
}

void BM_BgraToYuy2VsLibyuv(benchmark::State& state) {
    Buffer bgra(kWidth, 4, 2), ours(kWidth, 2, 0), peer(kWidth, 2, 0);
    imaging::BGRAToYCbCr4228u(bgra.data.data(), bgra.step, ours.data.data(), ours.step, {kWidth, kHeight});
    libyuv::ARGBToYUY2(bgra.data.data(), bgra.step, peer.data.data(), peer.step, kWidth, kHeight);
    const int diff = MaxDifference(ours.data, peer.data);
    RunPaired(
        state,
        [&] {
            return imaging::BGRAToYCbCr4228u(bgra.data.data(), bgra.step, ours.data.data(), ours.step,
                                             {kWidth, kHeight}) == imaging::kStatusOk;
        },
        [&] { libyuv::ARGBToYUY2(bgra.data.data(), bgra.step, peer.data.data(), peer.step, kWidth, kHeight); },
        int64_t{kWidth} * kHeight * 6);
    state.counters["max_diff"] = diff;
}

void BM_PremultiplyVsLibyuv(benchmark::State& state) {
    BenchFrame s(kWidth, kHeight, 4, 0), d(kWidth, kHeight, 4, 0), m(kWidth, kHeight, 4, 0);
    RunPaired(
        state, [&] { return Processors::CAlphaPremul().Process(s.frame, d.frame); },
        [&] {
            libyuv::ARGBAttenuate(s.frame.m_pBuffer, s.frame.m_nByteSpan, m.frame.m_pBuffer, m.frame.m_nByteSpan,
                                  kWidth, kHeight);
        },
        int64_t{kWidth} * kHeight * 8);
}

void BM_BlendPremultipliedVsLibyuv(benchmark::State& state) {
    BenchFrame t(kWidth, kHeight, 4, 0), b(kWidth, kHeight, 4, 0), o(kWidth, kHeight, 4, 0), m(kWidth, kHeight, 4, 0);
    RunPaired(
        state, [&] { return Processors::CAlphaBlend().Process(&t.frame, &b.frame, &o.frame, true); },
        [&] {
            libyuv::ARGBBlend(t.frame.m_pBuffer, t.frame.m_nByteSpan, b.frame.m_pBuffer, b.frame.m_nByteSpan,
                              m.frame.m_pBuffer, m.frame.m_nByteSpan, kWidth, kHeight);
        },
        int64_t{kWidth} * kHeight * 12);
}

// pixman composites into its destination: ours writes over the bottom
// picture too, so both move the same bytes.
void BM_BlendPremultipliedVsPixman(benchmark::State& state) {
    Buffer top(kWidth, 4, 3), ours(kWidth, 4, 4), theirs(kWidth, 4, 4);
    MakePremultiplied(top);
    MakePremultiplied(ours);
    MakePremultiplied(theirs);
    const auto image = [](Buffer& b) {
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(b.data.data()),
                                        b.step);
    };
    pixman_image_t* src = image(top);
    pixman_image_t* dst = image(theirs);
    // Compared once on valid premultiplied pixels: the two round their
    // divisions by 255 differently.
    imaging::AlphaOver8uC4(top.data.data(), top.step, ours.data.data(), ours.step, ours.data.data(), ours.step,
                           {kWidth, kHeight}, imaging::AlphaAt::Last, true);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    const int diff = MaxDifference(ours.data, theirs.data);
    RunPaired(
        state,
        [&] {
            return imaging::AlphaOver8uC4(top.data.data(), top.step, ours.data.data(), ours.step, ours.data.data(),
                                          ours.step, {kWidth, kHeight}, imaging::AlphaAt::Last,
                                          true) == imaging::kStatusOk;
        },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight); },
        int64_t{kWidth} * kHeight * 12);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.counters["max_diff"] = diff;
}

// The float steps between two A,R,G,B float frames, against a memcpy of
// the frame's bytes (each step reads one frame and writes the other).
void FloatStep(benchmark::State& state, const std::function<bool(CFrame&, CFrame&)>& step) {
    BenchFrame s(kWidth, kHeight, 16, 4), d(kWidth, kHeight, 16, 4), m(kWidth, kHeight, 16, 4);
    // Values in range, so no step reports a non-finite result.
    for (int y = 0; y < kHeight; ++y) {
        float* row = reinterpret_cast<float*>(s.frame.m_pBuffer + y * s.frame.m_nByteSpan);
        for (int i = 0; i < kWidth * 4; ++i) row[i] = static_cast<float>((i + y) % 256) / 255.0f;
    }
    RunPaired(
        state, [&] { return step(s.frame, d.frame); }, [&] { CopyRows(s.frame, m.frame, kWidth * 16); },
        int64_t{kWidth} * kHeight * 32);
}

void BM_ColorMatrix32f(benchmark::State& state) {
    const float matrix[3][4] = {
        {0.299f, 0.587f, 0.114f, 0}, {-0.17f, -0.33f, 0.5f, 0.5f}, {0.5f, -0.42f, -0.08f, 0.5f}};
    FloatStep(state, [&](CFrame& s, CFrame& d) {
        return Processors::CColorSpaceConverter().ProcessColorMatrix32f(s, d, matrix);
    });
}

void BM_MulC32f(benchmark::State& state) {
    const float k[3] = {0.85f, 0.87f, 0.87f};
    FloatStep(state, [&](CFrame& s, CFrame& d) { return Processors::CColorSpaceConverter().ProcessMulC32f(s, d, k); });
}

void BM_AddC32f(benchmark::State& state) {
    const float k[3] = {0.0f, 0.06f, 0.06f};
    FloatStep(state, [&](CFrame& s, CFrame& d) { return Processors::CColorSpaceConverter().ProcessAddC32f(s, d, k); });
}

// Argument: 0 = the path chosen for this processor, 1 = the plain path.
#define TAVRIN_PEER_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)
TAVRIN_PEER_BENCH(BM_Yuy2ToBgraVsLibyuv);
TAVRIN_PEER_BENCH(BM_BgraToYuy2VsLibyuv);
TAVRIN_PEER_BENCH(BM_PremultiplyVsLibyuv);
TAVRIN_PEER_BENCH(BM_BlendPremultipliedVsLibyuv);
TAVRIN_PEER_BENCH(BM_BlendPremultipliedVsPixman);
TAVRIN_PEER_BENCH(BM_ColorMatrix32f);
TAVRIN_PEER_BENCH(BM_MulC32f);
TAVRIN_PEER_BENCH(BM_AddC32f);

}  // namespace
