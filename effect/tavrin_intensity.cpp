// Band intensities of the effect's frames, memoised per effect id and frame
// index so that each frame of a clip is fetched and measured once.
#include <optional>

#include "effect/band_measure.h"
#include "effect/tavrin.h"

namespace {

// The memo entry of (id, index), when there is one. The id's inner map is
// created on the first look-up, as the memo has always done.
std::optional<Intensities> FindMemo(unsigned id, int index) {
    std::lock_guard<std::mutex> lock(*CTavrin::m_PoolsLock);
    std::map<int, Intensities>& frames = (*CTavrin::m_FrameIntensitiesPool)[id];
    const auto found = frames.find(index);
    if (found == frames.end()) return std::nullopt;
    return found->second;
}

Intensities Measure(CFrame& frame) {
    // A frame whose pixels are narrower than its format says would be read
    // past its rows; it is measured as a frame of unknown format.
    if (!qx::HoldsItsFormat(frame)) return Intensities{};
    const int span = frame.m_nPixelSpan;
    switch (frame.m_pfPixelFormat) {
        case PixelFormat_BGRA8:
        case PixelFormat_ARGB8: {
            Intensities bands =
                frame.m_pfPixelFormat == PixelFormat_BGRA8
                    ? CTavrin::getAverageIntensity8u(reinterpret_cast<VideoSample*>(frame.m_pBuffer), span,
                                                     frame.m_nWidth, frame.m_nHeight)
                    : CTavrin::getAverageIntensity8u(reinterpret_cast<VideoSampleSwapped*>(frame.m_pBuffer), span,
                                                     frame.m_nWidth, frame.m_nHeight);
            for (float& band : bands.m_fBands) band = band / 255.0f;
            return bands;
        }
        case PixelFormat_BGRA32f:
            return CTavrin::getAverageIntensity32f(reinterpret_cast<VideoSampleFloat*>(frame.m_pBuffer), span,
                                                   frame.m_nWidth, frame.m_nHeight);
        case PixelFormat_ARGB32f:
            return CTavrin::getAverageIntensity32f(reinterpret_cast<VideoSampleSwappedFloat*>(frame.m_pBuffer), span,
                                                   frame.m_nWidth, frame.m_nHeight);
        default:
            return Intensities{};
    }
}

}  // namespace

Intensities CTavrin::getAverageIntensity8u(VideoSample* buffer, int pixelSpan, int width, int height) {
    return effect::MeasureBands8u(reinterpret_cast<const uint8_t*>(buffer), effect::SampleOrder::BGRA, pixelSpan, width,
                                  height);
}

Intensities CTavrin::getAverageIntensity8u(VideoSampleSwapped* buffer, int pixelSpan, int width, int height) {
    return effect::MeasureBands8u(reinterpret_cast<const uint8_t*>(buffer), effect::SampleOrder::ARGB, pixelSpan, width,
                                  height);
}

Intensities CTavrin::getAverageIntensity32f(VideoSampleFloat* buffer, int pixelSpan, int width, int height) {
    return effect::MeasureBands32f(reinterpret_cast<const float*>(buffer), effect::SampleOrder::BGRA, pixelSpan, width,
                                   height);
}

Intensities CTavrin::getAverageIntensity32f(VideoSampleSwappedFloat* buffer, int pixelSpan, int width, int height) {
    return effect::MeasureBands32f(reinterpret_cast<const float*>(buffer), effect::SampleOrder::ARGB, pixelSpan, width,
                                   height);
}

Intensities CTavrin::GetAverageIntensity(int index, CFrame& frame) {
    const unsigned id = GetId();
    if (const std::optional<Intensities> known = FindMemo(id, index)) return *known;

    // Measured without the lock: other renders go on meanwhile.
    const Intensities measured = Measure(frame);

    std::lock_guard<std::mutex> lock(*m_PoolsLock);
    (*m_FrameIntensitiesPool)[id].emplace(index, measured);  // an entry that appeared meanwhile is kept
    return measured;
}

Intensities CTavrin::GetAverageIntensity(int index, IVideoHost* host, RenderInfo* info, const CFrame& like) {
    if (const std::optional<Intensities> known = FindMemo(GetId(), index)) return *known;

    CFrame frame;
    void* handle = GetFrameLike(index, like, frame, host, info);
    if (handle == nullptr) return Intensities::Filled(-1.0f);  // not stored: asked again next time

    const Intensities bands = GetAverageIntensity(index, frame);
    FrameParams params = frame.GetFrameParams();
    host->ReleaseFrame(handle, &params);
    return bands;
}

void* CTavrin::GetFrameByIndex(int index, CFrame& frame, IVideoHost* host, RenderInfo* info) {
    if (host == nullptr || info == nullptr) return nullptr;

    RenderInfo wanted = *info;
    wanted.nSize = sizeof(RenderInfo);
    wanted.dwFlags = info->dwFlags | kRenderInfoFrameIndexValid;
    wanted.dTime = index / info->dFrameRate;
    wanted.dReserved1 = 1.0;
    wanted.nFrameIndex = index;
    wanted.dReserved2 = 1.0;

    FrameParams params = frame.GetFrameParams();
    params.pBuffer = nullptr;

    void* handle = host->GetFrame(&wanted, &params);
    if (handle == nullptr) return nullptr;
    if (!frame.Init(&params)) {
        host->ReleaseFrame(handle, &params);
        return nullptr;
    }
    return handle;
}

void* CTavrin::GetFrameLike(int index, const CFrame& like, CFrame& frame, IVideoHost* host, RenderInfo* info) {
    frame.Clear();
    frame.m_pfPixelFormat = like.m_pfPixelFormat;
    void* handle = GetFrameByIndex(index, frame, host, info);
    if (handle == nullptr) return nullptr;
    // A frame of another layout would be measured as something else, or
    // copied into the destination misread, partly or upside down.
    if (frame.m_pBuffer == nullptr || frame.m_nWidth != like.m_nWidth || frame.m_nHeight != like.m_nHeight ||
        frame.m_nDepth != like.m_nDepth || frame.m_pfPixelFormat != like.m_pfPixelFormat ||
        frame.m_bFlipped != like.m_bFlipped) {
        FrameParams params = frame.GetFrameParams();
        host->ReleaseFrame(handle, &params);
        frame.Clear();
        return nullptr;
    }
    return handle;
}
