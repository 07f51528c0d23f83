// The services with a bundle of their own whose resources are copies of the
// shipped window descriptions and logo, settings in a temporary folder, and
// alerts, opened addresses and the display captured.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "counting_peers.h"
#include "platform/alert.h"
#include "platform/display.h"
#include "platform/launch.h"
#include "services/product_services.h"
#include "services_test_fixture.h"
#include "window_test_support.h"

namespace window_test {

using services_test::fs::path;

// The real settings store, with every write also recorded in order.
class RecordingServices : public CProductServices {
public:
    bool SetRegistryKey(const char* domain, const char* key, const char* value) override {
        writes.push_back(std::string(domain) + " / " + key + " = " + value);
        return CProductServices::SetRegistryKey(domain, key, value);
    }
    // The product's own table gives no URL name; tests may name one.
    const char* GetProductUrlName() override {
        return urlName != nullptr ? urlName : CProductServices::GetProductUrlName();
    }
    std::vector<std::string> writes;
    const char* urlName = nullptr;
};

// A counting host registered with the services for the life of the object.
// It is given back on every way out of a test, an assertion that ends the
// test early included, so the services never keep a host that is gone.
class RegisteredHost {
public:
    explicit RegisteredHost(CProductServices& services) : m_Services(services) { m_Services.SetHost(&host, nullptr); }
    ~RegisteredHost() { m_Services.SetHost(nullptr, nullptr); }
    RegisteredHost(const RegisteredHost&) = delete;
    RegisteredHost& operator=(const RegisteredHost&) = delete;

    services_test::CountingHost host;

private:
    CProductServices& m_Services;
};

class WindowServicesFixture : public services_test::PreferencesFixture {
protected:
    static constexpr const char* kProductName = "Corvane Tavrin Pro for Mac";

    void SetUp() override {
        PreferencesFixture::SetUp();
        m_PreviousLauncher = platform::SetLauncher([this](const platform::LaunchRequest& request) {
            m_Opened.push_back(request.target);
            return true;
        });
        m_PreviousResponder = platform::SetAlertResponder([this](const platform::Alert& alert) {
            m_Alerts.push_back(alert);
            return platform::AlertResponse::Default;
        });
        m_pPreviousDisplay = platform::SetDisplayForTesting(&m_Display);
        m_Version = QxProductVersion{3, 0, 141105, m_szCopyright};
        m_Services.SetProductInfo(kProductName, &m_Version);
        m_Services.SetHostInfo(HostInfo{"Final Cut", "", 0, 0});
    }
    void TearDown() override {
        m_pServices.reset();
        platform::SetDisplayForTesting(m_pPreviousDisplay);
        platform::SetAlertResponder(m_PreviousResponder);
        platform::SetLauncher(m_PreviousLauncher);
        PreferencesFixture::TearDown();
    }

    // Copies the shipped resources into a bundle the services take as their
    // own; `change` may then remove or replace files in its Resources folder.
    template <class Change>
    void MakeBundle(Change change) {
        const path bundle = m_Temp.Root() / "TavrinPro.bundle";
        const path resources = bundle / "Contents" / "Resources";
        services_test::WriteText(bundle / "Contents" / "Linux" / "TavrinPro.so", "");
        services_test::fs::create_directories(resources);
        for (const char* name : {"Info.nib", "Update.nib", "GPUInfo.nib", "logo.png"}) {
            services_test::fs::copy_file(path(TAVRIN_SOURCE_DIR) / "resources" / name, resources / name);
        }
        change(resources);
        platform::SetOwnModulePathForTesting((bundle / "Contents" / "Linux" / "TavrinPro.so").string());
        m_Services.Init(nullptr, nullptr, 0);
    }
    void MakeBundle() {
        MakeBundle([](const path&) {});
    }

    // The shown window titled `title`, or null.
    static platform::Window* WindowTitled(const std::string& title) {
        for (platform::Window* window : platform::LiveWindows()) {
            if (window->title == title) return window;
        }
        return nullptr;
    }
    static int CountTitled(const std::string& title) {
        int count = 0;
        for (platform::Window* window : platform::LiveWindows()) count += window->title == title;
        return count;
    }

    services_test::CountingLibrary m_Library;  // outlives the services, which keep a reference
    // Deleted at the end of each test, so no window outlives the display.
    std::unique_ptr<RecordingServices> m_pServices = std::make_unique<RecordingServices>();
    RecordingServices& m_Services = *m_pServices;
    char m_szCopyright[64] = "(c) Corvane";
    QxProductVersion m_Version{};
    ScriptedDisplay m_Display;
    std::vector<platform::Alert> m_Alerts;
    std::vector<std::string> m_Opened;

private:
    platform::Launcher m_PreviousLauncher;
    platform::AlertResponder m_PreviousResponder;
    platform::Display* m_pPreviousDisplay = nullptr;
};

}  // namespace window_test
