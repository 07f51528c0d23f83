// The resize of a 1920x1080 picture down to 1280x720 and up to 3840x2160,
// 8-bit and float four-channel, beside OpenCV's resize of the same pictures
// on one thread, each pair timed alternately in one iteration so that the
// "ratio" counter (ours / OpenCV) holds on a noisy machine. Kernels are
// paired by kind: linear with INTER_LINEAR, the 4-point cubic with
// INTER_CUBIC (both four taps), Lanczos-3 (six taps) with INTER_LANCZOS4
// (eight). Target: ratio <= 1.2.
//
// "maxdiff" is the largest difference between the two outputs where their
// definitions agree: nearest (OpenCV's INTER_NEAREST_EXACT) and linear,
// half-pixel centres, compared away from the edges.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/code_path.h"
#include "imaging/resize.h"
#include "paired.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

cv::Mat Source(bool floats) {
    cv::Mat bytes(kHeight, kWidth, CV_8UC4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Smooth gradients with some edges, so no kernel meets only flat areas.
            const uint8_t v = static_cast<uint8_t>((x * 3 + y * 5) ^ (x / 16 * 37));
            bytes.at<cv::Vec4b>(y, x) = cv::Vec4b(v, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 255);
        }
    if (!floats) return bytes;
    cv::Mat f;
    bytes.convertTo(f, CV_32FC4, 1.0 / 255);
    return f;
}

imaging::Status Ours(const cv::Mat& s, cv::Mat& d, imaging::Interpolation mode) {
    const imaging::ResizeMapping m = {double(d.cols) / s.cols, double(d.rows) / s.rows, 0, 0};
    if (s.depth() == CV_8U)
        return imaging::ResizeSqrPixel8uC4(s.ptr<uint8_t>(), {s.cols, s.rows}, static_cast<int>(s.step),
                                           d.ptr<uint8_t>(), static_cast<int>(d.step), {d.cols, d.rows}, m, mode);
    return imaging::ResizeSqrPixel32fC4(s.ptr<float>(), {s.cols, s.rows}, static_cast<int>(s.step), d.ptr<float>(),
                                        static_cast<int>(d.step), {d.cols, d.rows}, m, mode);
}

// Largest difference over the interior (a margin of four destination
// pixels), in 8-bit steps for float pictures too.
double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
    const int margin = 4;
    const cv::Rect inner(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
    cv::Mat diff;
    cv::absdiff(a(inner), b(inner), diff);
    double maxValue = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxValue);
    return a.depth() == CV_8U ? maxValue : maxValue * 255;
}

// Arguments: 1 = plain path, kernel (0 nearest, 1 linear, 2 cubic,
// 3 Lanczos), 0 = 8-bit / 1 = float, 0 = down to 1280x720 / 1 = up to
// 3840x2160.
void BM_Resize(benchmark::State& state) {
    const auto mode = static_cast<imaging::Interpolation>(state.range(1));
    const bool floats = state.range(2) != 0;
    const cv::Size size = state.range(3) != 0 ? cv::Size(3840, 2160) : cv::Size(1280, 720);
    const int peer[] = {cv::INTER_NEAREST_EXACT, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_LANCZOS4};
    cv::setNumThreads(1);
    const cv::Mat src = Source(floats);
    cv::Mat ours(size, src.type()), theirs(size, src.type());
    // One untimed run of each first, so that neither pays for the first
    // touch of its output pages.
    imaging::StartImaging();
    Ours(src, ours, mode);
    cv::resize(src, theirs, size, 0, 0, peer[state.range(1)]);

    tavrin_bench::RunPaired(
        state, [&] { return Ours(src, ours, mode) == imaging::kStatusOk; },
        [&] { cv::resize(src, theirs, size, 0, 0, peer[state.range(1)]); },
        int64_t{size.width} * size.height * static_cast<int64_t>(ours.elemSize()));
    if (mode == imaging::Interpolation::Nearest || mode == imaging::Interpolation::Linear)
        state.counters["maxdiff"] = MaxDifference(ours, theirs);
}

void Cases(benchmark::internal::Benchmark* b) {
    for (const int mode : {1, 2, 3})
        for (const int floats : {0, 1})
            for (const int up : {0, 1}) b->Args({0, mode, floats, up});
    // Outputs of nearest neighbour compared, and the plain path once.
    for (const int floats : {0, 1}) b->Args({0, 0, floats, 1});
    b->Args({1, 1, 0, 1});
}

BENCHMARK(BM_Resize)->Apply(Cases)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
