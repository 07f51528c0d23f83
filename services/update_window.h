// The update window: the outcome of the update check, run once when the
// window is first shown, and a download button shown only when a newer
// build exists for the user's editor.
#pragma once

#include "services/window_controller.h"

class CCheckUpdate;

class QxUpdateWindowControllerV1 : public QxServicesWindowController {
public:
    QxUpdateWindowControllerV1() = default;
    ~QxUpdateWindowControllerV1() override;

    platform::Control* logoButton = nullptr;
    platform::Control* messageBox = nullptr;
    platform::Control* cancelButton = nullptr;
    platform::Control* downloadButton = nullptr;
    CProductServices* m_services = nullptr;
    CCheckUpdate* m_checkUpdate = nullptr;  // owned

    bool initWithServices(CProductServices* services) override;
    void awakeFromNib() override;
    bool PerformAction(const std::string& action, platform::Control* sender) override;

    void cancel(platform::Control* sender);
    void download(platform::Control* sender);

    static const std::vector<platform::OutletRequirement>& Outlets();
};
