#include "services/update_window.h"

#include <cstdio>

#include "platform/launch.h"
#include "services/check_update.h"
#include "services/product_services.h"

const std::vector<platform::OutletRequirement>& QxUpdateWindowControllerV1::Outlets() {
    // Never destroyed: windows may be opened from a host's global destructors.
    static const auto* const kOutlets = new std::vector<platform::OutletRequirement>{
        {"logoButton", platform::ControlKind::ImageButton},
        {"messageBox", platform::ControlKind::TextView},
        {"cancelButton", platform::ControlKind::Button},
        {"downloadButton", platform::ControlKind::Button},
    };
    return *kOutlets;
}

QxUpdateWindowControllerV1::~QxUpdateWindowControllerV1() {
    delete m_checkUpdate;
    m_checkUpdate = nullptr;
}

bool QxUpdateWindowControllerV1::initWithServices(CProductServices* services) {
    const NibStatus status = LoadNib(services, "Update", Outlets());
    if (status == NibStatus::Loaded) {
        m_services = services;
        m_checkUpdate = new CCheckUpdate(nullptr);
    }
    return status != NibStatus::Broken;
}

void QxUpdateWindowControllerV1::awakeFromNib() {
    platform::Window* own = window();
    logoButton = own->Find("logoButton");
    messageBox = own->Find("messageBox");
    cancelButton = own->Find("cancelButton");
    downloadButton = own->Find("downloadButton");

    const std::string logo = LogoPath(m_services);
    if (!logo.empty()) logoButton->image = logo;
    own->title = platform::DisplayText(std::string("Update ") + m_services->GetProductName());

    // Blocks until the server answers or the check's time-out passes. The
    // check holds the host name across that wait, so it gets a copy of its
    // own that a SetHostInfo meanwhile cannot free.
    const QxString hostName = m_services->HostName();
    m_checkUpdate->ReadDataFromInternet(m_services->GetProductUrlName(), hostName.ConstData(),
                                        m_services->GetProductVersion()->nBuild);
    messageBox->text = platform::DisplayText(m_checkUpdate->m_Message.ConstData());
    if (m_checkUpdate->m_bUpdateAvailable) {
        downloadButton->hidden = false;
        own->defaultButton = downloadButton->outlet;  // Return downloads
    }
}

bool QxUpdateWindowControllerV1::PerformAction(const std::string& action, platform::Control* sender) {
    if (action == "cancel:") {
        cancel(sender);
    } else if (action == "download:") {
        download(sender);
    } else {
        return false;
    }
    return true;
}

void QxUpdateWindowControllerV1::cancel(platform::Control* /*sender*/) { close(); }

void QxUpdateWindowControllerV1::download(platform::Control* /*sender*/) {
    if (m_checkUpdate == nullptr || !m_checkUpdate->m_bUpdateAvailable) return;
    // The address comes from the server: only a web address is opened.
    platform::OpenWebURL(m_checkUpdate->m_DownloadPath.ConstData());
    close();
}
