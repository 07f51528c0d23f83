// The graphics-support window: the report of which effects the host renders
// with OpenGL and the host's own graphics text, composed once when the
// window is first shown.
#pragma once

#include "services/window_controller.h"

class QxGPUInfoWindowControllerV1 : public QxServicesWindowController {
public:
    platform::Control* messageBox = nullptr;  // outlet
    CProductServices* m_services = nullptr;

    bool initWithServices(CProductServices* services) override;
    void awakeFromNib() override;

    static const std::vector<platform::OutletRequirement>& Outlets();
};
