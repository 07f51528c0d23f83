// The host's per-frame call: argument checks, the choice of render path by
// what the host can do, and the usage record.
#include "common/canvas.h"
#include "common/frame.h"
#include "effect/tavrin.h"
#include "services/product_services.h"

namespace {

// A host frame the render can read or write by its format: one that wraps
// (its row step can be made positive) and whose pixels hold its format.
bool Usable(const FrameParams& params) {
    CFrame frame;
    return frame.Init(&params) && qx::HoldsItsFormat(frame);
}

}  // namespace

bool CTavrin::Render(IVideoHost* host, FrameParams* source, FrameParams* auxiliary, FrameParams* destination,
                     RenderInfo* info) {
    if (host == nullptr || source == nullptr || source->pBuffer == nullptr || destination == nullptr ||
        destination->pBuffer == nullptr || info == nullptr)
        return false;
    // A frame the copy would refuse would leave the destination unwritten:
    // refuse the render instead of reporting success.
    if (!Usable(*source) || !Usable(*destination)) return false;
    try {
        const HostInfo hostInfo = host->GetHostInfo();
        const bool result = (hostInfo.dwCaps & kHostCapsTimeAccess) != 0
                                ? RenderUsingTimeAccess(host, source, auxiliary, destination, info)
                                : RenderUsingCache(host, source, auxiliary, destination, info);
        RecordUsage(destination);
        return result;
    } catch (...) {
        return false;  // no exception crosses the interface
    }
}

void CTavrin::RecordUsage(FrameParams* destination) {
    // The reference GetLibProductServices adds is kept, as every caller of
    // it does: the services object lives as long as the process.
    IProductServices* services = GetLibProductServices();
    if (services == nullptr) return;
    void* statistics = nullptr;
    if (services->QueryInterface(IID_ProductStatistics, &statistics) >= 0 && statistics != nullptr) {
        IProductStatistics* usage = static_cast<IProductStatistics*>(statistics);
        usage->UpdateUsageStatistics(GetName(), destination);
        usage->Release();
    }
}

void CTavrin::MarkFlashedFrame(CFrame& frame, unsigned colour) {
    const double right = frame.m_nWidth - 1.0;
    const double bottom = frame.m_nHeight - 1.0;
    Processors::CCanvas().DrawSmoothedLine(&frame, 0.0, 0.0, right, bottom, colour);
    Processors::CCanvas().DrawSmoothedLine(&frame, 0.0, bottom, right, 0.0, colour);
}
