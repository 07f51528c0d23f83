/*
 * Holds one services window controller and shows it above a host window or one of its own, either
 * plainly or in a modal session. It also gives the shared base class its nib loading, centring and
 * logo lookup. CWindowController makes the controller from a registered class, hands it the
 * services through the protocol, and then forwards show, close and effect-name calls. A shared
 * flag lets a modal run outlive the object that started it, and QxTextFieldV1 gives text fields
 * Control-key editing shortcuts.
 */
#include "services/window_controller.h"

#include <cstdio>
#include <mutex>

#include "platform/bundle.h"
#include "platform/display.h"
#include "platform/modal_session.h"
#include "services/gpu_info_window.h"
#include "services/info_window.h"
#include "services/product_services.h"
#include "services/update_window.h"

CWindowController::CWindowController(const platform::ControllerClass* cls, CProductServices* services) {
    if (cls == nullptr || !cls->ConformsTo(QxServicesWindowControllerV1::kName)) {
        std::fprintf(stderr, "[Corvane] Controller not compatible with %s\n",
                     cls != nullptr ? cls->name.c_str() : "nil");
        return;
    }
    // There is no controller when the class has no factory, when the instance does not implement
    // the protocol (the cast crosses between the two bases), or when initWithServices fails; the
    // unique_ptr then frees the instance.
    std::unique_ptr<platform::WindowController> instance = cls->create ? cls->create() : nullptr;
    auto* protocol = dynamic_cast<QxServicesWindowControllerV1*>(instance.get());
    if (protocol != nullptr && protocol->initWithServices(services)) m_pController = instance.release();
}

CWindowController::CWindowController() = default;

CWindowController::~CWindowController() {
    *m_pAlive = false;
    // This runs after m_pAlive is cleared, so the modal run it stops already finds the object gone
    // when its loop checks. It is qualified because only this class's version could run during
    // destruction anyway.
    CWindowController::CloseWindow(false);
    delete m_pController;
    m_pController = nullptr;
}

void CWindowController::ShowWindow(OpaqueWindowPtr* parent) {
    CloseWindow(false);
    if (m_pController == nullptr) return;
    m_bModal = false;
    FixWindowLevel(m_pController, parent);
    // No sender is passed: FixWindowLevel has already set the level, and showWindow keeps that
    // level when the sender is null.
    m_pController->showWindow(nullptr);
}

void CWindowController::ShowWindow(platform::Window* parent) {
    CloseWindow(false);
    if (m_pController == nullptr) return;
    m_bModal = false;
    m_pController->showWindow(parent);
}

bool CWindowController::DoModal(OpaqueWindowPtr* parent) {
    CloseWindow(false);
    if (m_pController == nullptr) return false;
    FixWindowLevel(m_pController, parent);
    platform::Window* window = m_pController->window();
    if (window == nullptr) return false;  // a controller without a window has nothing to run

    // A copy of the flag is kept alive by this frame, so the loop can still read it after the
    // destructor has freed the object.
    const std::shared_ptr<bool> alive = m_pAlive;
    platform::ModalSession* session = platform::BeginModalSession(*window);
    int answer = platform::kModalRunContinues;
    do {
        // Set again on every turn, because the ShowWindow overloads clear it and CloseWindow stops
        // the session only while it is true.
        m_bModal = true;
        answer = platform::RunModalSession(session);
        platform::ProcessPendingEvents();
    } while (answer == platform::kModalRunContinues && *alive);
    platform::EndModalSession(session);
    if (!*alive) return false;
    m_bModal = false;
    // StopModalWithCode receives 1 from CloseWindow(true) and 0 from CloseWindow(false), so only
    // an OK close returns true.
    return answer > 0;
}

void CWindowController::CloseWindow(bool ok) {
    if (m_pController == nullptr) return;
    m_pController->close();
    if (m_bModal) platform::StopModalWithCode(ok ? 1 : 0);
}

void CWindowController::WindowClosed() {}

void CWindowController::SetEffectName(const char* name) {
    // Only controllers that also implement QxEffectNameReceiver get the name; other controllers,
    // and an object with no controller, ignore it.
    if (auto* receiver = dynamic_cast<QxEffectNameReceiver*>(m_pController)) receiver->setEffectName(name);
}

void CWindowController::FixWindowLevel(platform::WindowController* controller, platform::Window* parent) {
    if (controller == nullptr || parent == nullptr) return;
    if (platform::Window* window = controller->window()) {
        window->level = parent->level;
        window->Refresh();
    }
}

void CWindowController::FixWindowLevel(platform::WindowController* controller, OpaqueWindowPtr* parent) {
    if (controller == nullptr || parent == nullptr) return;
    platform::Window* window = controller->window();
    if (window == nullptr) return;
    window->hostParent = parent;
    int level = 0;
    if (platform::ActiveDisplay().HostWindowLevel(parent, level)) {
        // The host window seen as one of ours, only for its level.
        platform::Window host;
        host.level = level;
        // Overload resolution picks the platform::Window version, which copies the level and
        // refreshes; the temporary host is destroyed right after.
        FixWindowLevel(controller, &host);
    }
}

void QxServicesWindowController::showWindow(platform::Window* sender) {
    platform::Window* own = window();
    if (own == nullptr) return;
    if (sender != nullptr) own->level = sender->level;
    own->Center();
    platform::WindowController::showWindow(sender);
}

QxServicesWindowController::NibStatus QxServicesWindowController::LoadNib(
    CProductServices* services, const char* name, const std::vector<platform::OutletRequirement>& outlets) {
    const std::string path =
        services != nullptr ? platform::CopyResourcePath(services->GetResourceBundle(), name, "nib") : std::string();
    // The path is also empty when services is null. Missing means no file was found; Broken means
    // a file was found but could not be loaded with the required outlets.
    if (path.empty()) {
        std::fprintf(stderr, "[Corvane] Couldn't find %s.nib\n", name);
        return NibStatus::Missing;
    }
    std::unique_ptr<platform::Window> window = platform::LoadWindowDescription(path, outlets);
    if (!window) {
        std::fprintf(stderr, "[Corvane] Couldn't instantiate %s.nib\n", name);
        return NibStatus::Broken;
    }
    InitWithWindow(std::move(window));
    return NibStatus::Loaded;
}

std::string QxServicesWindowController::LogoPath(CProductServices* services) {
    return services != nullptr ? platform::CopyResourcePath(services->GetResourceBundle(), "logo", "png")
                               : std::string();
}

bool QxTextFieldV1::performKeyEquivalent(platform::Window& window, platform::Control& field,
                                         const platform::KeyEvent& event) {
    static const struct {
        const char* key;
        const char* action;
    } kEditing[] = {{"x", "cut:"}, {"c", "copy:"}, {"v", "paste:"}, {"a", "selectAll:"}};
    // Masking keeps only the device-independent modifiers, and they must equal Control alone, so
    // Control-Shift-C, for example, falls through to false.
    if ((event.modifierFlags & platform::kModifierDeviceIndependentMask) == platform::kModifierControl) {
        for (const auto& entry : kEditing) {
            if (event.charactersIgnoringModifiers == entry.key) {
                return window.SendActionToFirstResponder(entry.action, &field);
            }
        }
    }
    // A plain text field has no key equivalents of its own.
    return false;
}

void RegisterServicesWindowClasses() {
    static std::once_flag s_Once;
    // call_once means repeated calls register nothing more. Each controller class lists the
    // protocol name that CWindowController's constructor checks with ConformsTo.
    std::call_once(s_Once, [] {
        const std::vector<std::string> protocols{QxServicesWindowControllerV1::kName};
        platform::RegisterControllerClass(
            {"QxInfoWindowControllerV3", protocols, [] { return std::make_unique<QxInfoWindowControllerV3>(); }});
        platform::RegisterControllerClass(
            {"QxUpdateWindowControllerV1", protocols, [] { return std::make_unique<QxUpdateWindowControllerV1>(); }});
        platform::RegisterControllerClass(
            {"QxGPUInfoWindowControllerV1", protocols, [] { return std::make_unique<QxGPUInfoWindowControllerV1>(); }});
        platform::RegisterViewClass(QxTextFieldV1::kClassName, [](platform::Window& window, platform::Control& field,
                                                                  const platform::KeyEvent& event) {
            return QxTextFieldV1::performKeyEquivalent(window, field, event);
        });
    });
}
