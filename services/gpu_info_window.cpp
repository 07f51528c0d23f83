#include "services/gpu_info_window.h"

#include "platform/window_model.h"
#include "services/gpu_report.h"
#include "services/product_services.h"

const std::vector<platform::OutletRequirement>& QxGPUInfoWindowControllerV1::Outlets() {
    // Never destroyed: windows may be opened from a host's global destructors.
    static const auto* const kOutlets = new std::vector<platform::OutletRequirement>{{"messageBox", platform::ControlKind::TextView}};
    return *kOutlets;
}

bool QxGPUInfoWindowControllerV1::initWithServices(CProductServices* services) {
    const NibStatus status = LoadNib(services, "GPUInfo", Outlets());
    if (status == NibStatus::Loaded) m_services = services;
    return status != NibStatus::Broken;
}

void QxGPUInfoWindowControllerV1::awakeFromNib() {
    platform::Window* own = window();
    messageBox = own->Find("messageBox");
    own->title = "GPU Information";
    const QxString report =
        GPUReportHelper::GetReport<QxString>(m_services->GetEffectsLibrary(), m_services->GetHost());
    // The host's text is copied byte for byte and need not be UTF-8.
    messageBox->text = platform::DisplayText(report.ConstData());
}
