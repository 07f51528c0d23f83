/*
 * Runs the product information window: it loads the "Info" description with the outlets Outlets()
 * lists, then awakeFromNib connects those outlets, fills their texts through translate and sets
 * the check boxes from the services' current settings. updateDialogOptions then hides the rows
 * whose option bits are clear and shrinks the window by the room they took. Button actions reach
 * the handlers through PerformAction's name table. ok writes the check-box states back to the
 * services and warns when the setting shared with other products changed. The graphics-details and
 * update sub-windows are made on first click, owned here, and deleted with the controller.
 */
#include "services/info_window.h"

#include <cstdio>
#include <cstring>

#include "platform/alert.h"
#include "platform/cfstring.h"
#include "platform/window_model.h"
#include "services/gpu_info_window.h"
#include "services/product_services.h"
#include "services/update_window.h"

namespace {

using platform::ControlKind;

// Translation kinds of the window's texts.
constexpr EffectLangItemType kDialogText = static_cast<EffectLangItemType>(5);
constexpr EffectLangItemType kButtonText = static_cast<EffectLangItemType>(10);

// The help topic of the information window.
constexpr unsigned kInfoHelpTopic = 300;

// The longest alert text, in bytes.
constexpr std::size_t kMaxAlertText = 511;

}  // namespace

// These are the same fifteen names awakeFromNib looks up with Find and then dereferences without a
// null check, so a name added to one list belongs in the other.
const std::vector<platform::OutletRequirement>& QxInfoWindowControllerV3::Outlets() {
    // Never destroyed: windows may be opened from a host's global destructors.
    static const auto* const kOutlets = new std::vector<platform::OutletRequirement>{
        {"productLabel", ControlKind::Label},       {"versionLabel", ControlKind::Label},
        {"copyrightLabel", ControlKind::Label},     {"logoButton", ControlKind::ImageButton},
        {"optionsLabel", ControlKind::Label},       {"cropButton", ControlKind::CheckBox},
        {"knobsButton", ControlKind::CheckBox},     {"gpuForThisButton", ControlKind::CheckBox},
        {"gpuForAllButton", ControlKind::CheckBox}, {"gpuDetailsButton", ControlKind::Button},
        {"updateLabel", ControlKind::Label},        {"updateButton", ControlKind::Button},
        {"cancelButton", ControlKind::Button},      {"helpButton", ControlKind::Button},
        {"okButton", ControlKind::Button},
    };
    return *kOutlets;
}

// Both pointers stay null until ShowSubWindow succeeds, so deleting a window that was never opened
// does nothing.
QxInfoWindowControllerV3::~QxInfoWindowControllerV3() {
    delete m_gpuDetailsDialog;
    delete m_updateDialog;
}

bool QxInfoWindowControllerV3::initWithServices(CProductServices* services) {
    const NibStatus status = LoadNib(services, "Info", Outlets());
    // Any status other than Broken counts as success, but only Loaded records the services and
    // clears the effect name; any other status leaves both untouched.
    if (status == NibStatus::Broken) return false;
    if (status == NibStatus::Loaded) {
        m_services = services;
        m_szEffectName[0] = '\0';
    }
    return true;
}

void QxInfoWindowControllerV3::setEffectName(const char* name) {
    if (name == nullptr) name = "";
    // Copies at most 255 bytes; a 300-character name keeps its first 255. strncpy writes no
    // terminator when it fills the limit, hence the next line.
    std::strncpy(m_szEffectName, name, sizeof m_szEffectName - 1);
    m_szEffectName[sizeof m_szEffectName - 1] = '\0';
}

std::string QxInfoWindowControllerV3::translate(EffectLangItemType type, const char* item, const char* defaultText) {
    const char* text = m_services->TranslateCommon(type, item, defaultText);
    // A null or non-UTF-8 text becomes an empty string, so callers can always use c_str(). With
    // the shown TranslateCommon a null default gives back the item itself, so
    // translate(kButtonText, "OK") yields "OK".
    if (text == nullptr || !platform::IsValidUTF8(text, std::strlen(text))) return std::string();
    return text;
}

std::string QxInfoWindowControllerV3::formatVersionString(const QxProductVersion* version) {
    char buffer[256];
    // With version 3, revision 2 and build 117, and untranslated words, this gives "Version 3.2
    // Build 117"; snprintf cuts anything past 255 bytes.
    std::snprintf(buffer, sizeof buffer, "%s %d.%d %s %d", translate(kDialogText, "Version").c_str(), version->nVersion,
                  version->nRevision, translate(kDialogText, "Build").c_str(), version->nBuild);
    return buffer;
}

void QxInfoWindowControllerV3::awakeFromNib() {
    platform::Window* own = window();
    productLabel = own->Find("productLabel");
    versionLabel = own->Find("versionLabel");
    copyrightLabel = own->Find("copyrightLabel");
    logoButton = own->Find("logoButton");
    optionsLabel = own->Find("optionsLabel");
    cropButton = own->Find("cropButton");
    knobsButton = own->Find("knobsButton");
    gpuForThisButton = own->Find("gpuForThisButton");
    gpuForAllButton = own->Find("gpuForAllButton");
    gpuDetailsButton = own->Find("gpuDetailsButton");
    updateLabel = own->Find("updateLabel");
    updateButton = own->Find("updateButton");
    cancelButton = own->Find("cancelButton");
    helpButton = own->Find("helpButton");
    okButton = own->Find("okButton");

    const char* productName = m_services->GetProductName();
    const QxProductVersion* version = m_services->GetProductVersion();
    own->title = translate(kDialogText, "Title", productName);
    productLabel->text = translate(kDialogText, "ProductName", productName);
    versionLabel->text = formatVersionString(version);
    // Without a copyright text the item itself ("Copyright") is shown.
    copyrightLabel->text = translate(kDialogText, "Copyright", version->pCopyRight);
    optionsLabel->text = translate(kDialogText, "Options", "Options");
    knobsButton->text = translate(kDialogText, "Up/Down Knobs Control", "Up / Down mouse control of circular knobs");
    knobsButton->state = m_services->KnobsDragVertical() ? platform::kStateOn : platform::kStateOff;
    cropButton->text = translate(kDialogText, "Crop Overscan", "Crop Overscan");
    cropButton->state = m_services->CropOverscan() ? platform::kStateOn : platform::kStateOff;
    // Refreshes the graphics flags before the two getters below are read, so the check boxes open
    // with the current values.
    m_services->UpdateGPUFlags();
    gpuForThisButton->text = translate(kDialogText, "Disable GPU for this product", "Disable GPU for this product");
    gpuForThisButton->state = m_services->GetForcedCPUForCurrent() ? platform::kStateOn : platform::kStateOff;
    gpuForAllButton->text = translate(kDialogText, "Disable GPU for all products", "Disable GPU for all products");
    gpuForAllButton->state = m_services->GetForcedCPUForAll() ? platform::kStateOn : platform::kStateOff;
    gpuDetailsButton->text = translate(kDialogText, "GPU Details...");
    // The details window needs a host, so the button is only enabled once one has been set.
    gpuDetailsButton->enabled = m_services->GetHost() != nullptr;
    okButton->text = translate(kButtonText, "OK");
    cancelButton->text = translate(kButtonText, "Cancel");
    helpButton->text = translate(kButtonText, "Help");

    // Runs after the texts are set; it moves and hides controls by their frames.
    updateDialogOptions();

    const std::string logo = LogoPath(m_services);
    // An empty path leaves whatever image the description gave the button.
    if (!logo.empty()) logoButton->image = logo;
}

// Finds the visible control with the smallest y strictly above this one and returns the distance
// to it. With this control at y 40 and others at 70 and 100, the result is 30. With nothing above,
// the control's own height is used.
double QxInfoWindowControllerV3::heightWithSpacing(const platform::Control& control) const {
    const platform::Control* nearest = nullptr;
    for (const platform::Control& other : const_cast<QxInfoWindowControllerV3*>(this)->window()->controls) {
        if (&other == &control || other.hidden || !(other.frame.y > control.frame.y)) continue;
        if (nearest == nullptr || other.frame.y < nearest->frame.y) nearest = &other;
    }
    return nearest != nullptr ? nearest->frame.y - control.frame.y : control.frame.height;
}

// Hidden controls are moved too, so they keep their places relative to the rows around them.
void QxInfoWindowControllerV3::shiftSubviewsAbove(double y, double delta) {
    for (platform::Control& control : window()->controls) {
        if (control.frame.y > y) control.frame.y += delta;
    }
}

double QxInfoWindowControllerV3::hideControl(platform::Control& control) {
    // Measured before the shift: moving the controls above would change the gap being measured.
    const double height = heightWithSpacing(control);
    // Controls above the hidden control's top move down by its room; a 30-high row moves them by
    // 30, and -30 is returned.
    shiftSubviewsAbove(control.frame.Top(), -height);
    control.hidden = true;
    return -height;
}

void QxInfoWindowControllerV3::updateDialogOptions() {
    const unsigned options = m_services->GetInfoDialogOptions();
    double shrink = 0;
    // Rows are hidden one after another. heightWithSpacing skips controls that are already hidden,
    // so each later gap reaches the next row that is still visible.
    if (!(options & kInfoOptionUpdate)) {
        shrink += hideControl(*updateLabel);
        shrink += hideControl(*updateButton);
    }
    if (!(options & kInfoOptionGPU)) {
        gpuDetailsButton->hidden = true;  // beside a check box: its row closes with the check box
        shrink += hideControl(*gpuForThisButton);
        shrink += hideControl(*gpuForAllButton);
    }
    if (!(options & kInfoOptionKnobs)) shrink += hideControl(*knobsButton);
    if (!(options & kInfoOptionCrop)) shrink += hideControl(*cropButton);
    // The options heading goes only when none of its three rows stays. With options equal to
    // kInfoOptionUpdate alone, the knob, crop and GPU rows and the heading are all hidden.
    if (!(options & (kInfoOptionKnobs | kInfoOptionCrop | kInfoOptionGPU))) shrink += hideControl(*optionsLabel);

    platform::Window* own = window();
    platform::Rect frame = own->frame;
    // shrink is zero or negative: a window 300 high with -60 becomes 240.
    frame.height += shrink;
    own->SetFrame(frame);
    // The content view keeps the layout's height; the emptied band at its
    // top falls outside the smaller window.
    own->contentFrame = platform::Rect{0, 0, own->contentFrame.width, own->contentFrame.height - shrink};
    own->Refresh();
}

// Each name ends in a colon, as the controls send it; an unknown action returns false so the
// caller can handle it.
bool QxInfoWindowControllerV3::PerformAction(const std::string& action, platform::Control* sender) {
    static const struct {
        const char* name;
        void (QxInfoWindowControllerV3::*method)(platform::Control*);
    } kActions[] = {
        {"ok:", &QxInfoWindowControllerV3::ok},
        {"cancel:", &QxInfoWindowControllerV3::cancel},
        {"help:", &QxInfoWindowControllerV3::help},
        {"showGpuInfo:", &QxInfoWindowControllerV3::showGpuInfo},
        {"showUpdate:", &QxInfoWindowControllerV3::showUpdate},
        {"goToSite:", &QxInfoWindowControllerV3::goToSite},
    };
    for (const auto& entry : kActions) {
        if (action == entry.name) {
            (this->*entry.method)(sender);
            return true;
        }
    }
    return false;
}

void QxInfoWindowControllerV3::ok(platform::Control* /*sender*/) {
    // The alert below may let the host open the information window again;
    // this controller stays alive until the answer is done.
    const CProductServices::InfoWindowHold hold(*m_services);
    // Rows the host hid are written too, with the state they opened with.
    m_services->SetDragVertical(knobsButton->state == platform::kStateOn);
    m_services->SetCropOverscan(cropButton->state == platform::kStateOn);
    m_services->SetForcedCPUForCurrent(gpuForThisButton->state == platform::kStateOn);
    // Read before writing, so the alert appears only when the shared setting actually changes.
    const bool before = m_services->GetForcedCPUForAll();
    m_services->SetForcedCPUForAll(gpuForAllButton->state == platform::kStateOn);
    // Compares the value the services report after the write, not the button state, so a write
    // that does not take shows no alert.
    if (m_services->GetForcedCPUForAll() != before) {
        // Other products read the shared setting only when they start. The
        // product name titles the alert; the sentence is its message.
        const QxString host = m_services->HostName();
        std::string sentence =
            "GPU changes will not take effect for other CorvaneFX collections until you close and restart ";
        sentence += host.IsEmpty() ? "the application" : host.ConstData();
        sentence += '.';
        platform::Alert alert;
        alert.header = m_services->GetProductName();
        // The message is cut to at most kMaxAlertText bytes.
        alert.message = platform::DisplayTextPrefix(sentence, kMaxAlertText);
        alert.defaultButton = "OK";
        alert.style = platform::AlertStyle::Warning;
        platform::DisplayAlert(alert);
    }
    // Closes only after the alert has been answered.
    close();
}

// Closes without writing any setting back, so check-box changes are dropped.
void QxInfoWindowControllerV3::cancel(platform::Control* /*sender*/) { close(); }

void QxInfoWindowControllerV3::help(platform::Control* /*sender*/) {
    // The window's own handle; help accepts it without looking inside.
    m_services->OpenHelp(reinterpret_cast<OpaqueWindowPtr*>(window()), kInfoHelpTopic, false);
}

namespace {

// Makes the sub-window on first use (a failed creation is tried again on
// the next click), then shows it above `owner`.
template <class Controller>
void ShowSubWindow(platform::WindowController*& slot, CProductServices* services, platform::Window* owner) {
    if (slot == nullptr) {
        auto controller = std::make_unique<Controller>();
        // When initialisation fails, the unique_ptr destroys the controller and slot stays null.
        if (controller->initWithServices(services)) slot = controller.release();
    }
    if (slot != nullptr) slot->showWindow(owner);
}

}  // namespace

void QxInfoWindowControllerV3::showGpuInfo(platform::Control* /*sender*/) {
    ShowSubWindow<QxGPUInfoWindowControllerV1>(m_gpuDetailsDialog, m_services, window());
}

void QxInfoWindowControllerV3::showUpdate(platform::Control* /*sender*/) {
    ShowSubWindow<QxUpdateWindowControllerV1>(m_updateDialog, m_services, window());
}

void QxInfoWindowControllerV3::goToSite(platform::Control* /*sender*/) {
    // Without services (when initWithServices did not record them) the click does nothing.
    if (m_services != nullptr) m_services->GoToSite();
}
