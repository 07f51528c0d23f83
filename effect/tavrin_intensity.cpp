// Band intensities of the effect's frames, memoised per effect id and frame
// index so that each frame of a clip is fetched and measured once.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "common/processor_copy.h"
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

// The source's rows copy into the destination byte for byte as a whole
// frame copy does: 8-bit four-channel pixels of 4 bytes on both sides, rows
// of one width, and a row step the measure reads rows by.
bool CopiesRowByRow(const CFrame& source, const CFrame& destination) {
    return (source.m_pfPixelFormat == PixelFormat_BGRA8 || source.m_pfPixelFormat == PixelFormat_ARGB8) &&
           source.m_nDepth == 4 && destination.m_nDepth == 4 && destination.m_nWidth == source.m_nWidth &&
           source.m_nByteSpan == source.m_nPixelSpan * 4 && source.m_pBuffer != nullptr &&
           destination.m_pBuffer != nullptr;
}

// Rows first .. first + count - 1 of `source` into the same rows of
// `destination`, as far as it has them.
void CopyRows(CFrame& source, CFrame& destination, int first, int count) {
    if (first >= destination.m_nHeight) return;
    CFrame from, to;
    from.Init(source.m_pBuffer + static_cast<ptrdiff_t>(first) * source.m_nByteSpan, source.m_nWidth, count,
              source.m_nByteSpan, source.m_nDepth, source.m_pfPixelFormat, source.m_bFlipped);
    to.Init(destination.m_pBuffer + static_cast<ptrdiff_t>(first) * destination.m_nByteSpan, destination.m_nWidth,
            std::min(count, destination.m_nHeight - first), destination.m_nByteSpan, destination.m_nDepth,
            destination.m_pfPixelFormat, destination.m_bFlipped);
    Processors::CCopy(Processors::CCopy::Stores::Streaming).Process(&from, &to);
}

// A spare picture the row-by-row pass can fill: the frame's width and
// height, 4-byte pixels.
bool FillsRowByRow(const CFrame& frame, const CFrame* spare) {
    return spare != nullptr && spare->m_pBuffer != nullptr && spare->m_nDepth == 4 &&
           spare->m_nWidth == frame.m_nWidth && spare->m_nHeight == frame.m_nHeight;
}

// The bands of `frame`. With `copyTo`, the frame is also copied into it as
// Processors::CCopy copies it: where the measure reads the frame, in the
// same pass, each row (or strip of rows) copied while it is still in the
// caches, so the frame is read from memory once for both. A `spare` is
// filled in the same pass where the rows are copied one by one; true in
// `spareFilled` when it was.
Intensities Measure(CFrame& frame, CFrame* copyTo = nullptr, CFrame* spare = nullptr, bool* spareFilled = nullptr) {
    bool copied = false;
    Intensities bands{};
    // A frame whose pixels are narrower than its format says would be read
    // past its rows; it is measured as a frame of unknown format.
    if (qx::HoldsItsFormat(frame)) {
        const int span = frame.m_nPixelSpan;
        int rowsCopied = 0;
        effect::RowsRead rowsRead;
        if (copyTo != nullptr) {
            rowsRead = [&](int first, int count) {
                CopyRows(frame, *copyTo, first, count);
                rowsCopied = first + count;
            };
        }
        switch (frame.m_pfPixelFormat) {
            case PixelFormat_BGRA8:
            case PixelFormat_ARGB8: {
                const effect::SampleOrder order =
                    frame.m_pfPixelFormat == PixelFormat_BGRA8 ? effect::SampleOrder::BGRA : effect::SampleOrder::ARGB;
                if (copyTo != nullptr && CopiesRowByRow(frame, *copyTo)) {
                    const bool fill = FillsRowByRow(frame, spare);
                    bands = effect::MeasureBands8uAndCopy(
                        frame.m_pBuffer, order, span, frame.m_nWidth, frame.m_nHeight, copyTo->m_pBuffer,
                        copyTo->m_nByteSpan, std::min(frame.m_nHeight, copyTo->m_nHeight),
                        fill ? spare->m_pBuffer : nullptr, fill ? spare->m_nByteSpan : 0);
                    copied = true;
                    if (spareFilled != nullptr) *spareFilled = fill;
                } else {
                    bands =
                        effect::MeasureBands8u(frame.m_pBuffer, order, span, frame.m_nWidth, frame.m_nHeight, rowsRead);
                }
                for (float& band : bands.m_fBands) band = band / 255.0f;
                break;
            }
            case PixelFormat_BGRA32f:
            case PixelFormat_ARGB32f: {
                const effect::SampleOrder order = frame.m_pfPixelFormat == PixelFormat_BGRA32f
                                                      ? effect::SampleOrder::BGRA
                                                      : effect::SampleOrder::ARGB;
                bands = effect::MeasureBands32f(reinterpret_cast<const float*>(frame.m_pBuffer), order, span,
                                                frame.m_nWidth, frame.m_nHeight, rowsRead);
                break;
            }
            default:
                break;
        }
        copied = copied || rowsCopied == frame.m_nHeight;
    }
    if (copyTo != nullptr && !copied) Processors::CCopy().Process(&frame, copyTo);
    return bands;
}

// Stores bands measured for (id, index); an entry that appeared meanwhile
// is kept.
void Remember(unsigned id, int index, const Intensities& measured) {
    std::lock_guard<std::mutex> lock(*CTavrin::m_PoolsLock);
    (*CTavrin::m_FrameIntensitiesPool)[id].emplace(index, measured);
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

Intensities CTavrin::GetAverageIntensityAndCopy(int index, CFrame& source, CFrame& destination, CFrame* spare,
                                                bool* spareFilled) {
    if (spareFilled != nullptr) *spareFilled = false;
    const unsigned id = GetId();
    if (const std::optional<Intensities> known = FindMemo(id, index)) {
        Processors::CCopy(Processors::CCopy::Stores::Streaming).Process(&source, &destination);
        return *known;
    }

    const Intensities measured = Measure(source, &destination, spare, spareFilled);
    Remember(id, index, measured);
    return measured;
}

Intensities CTavrin::GetAverageIntensity(int index, CFrame& frame) {
    const unsigned id = GetId();
    if (const std::optional<Intensities> known = FindMemo(id, index)) return *known;

    // Measured without the lock: other renders go on meanwhile.
    const Intensities measured = Measure(frame);
    Remember(id, index, measured);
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
