// The information window: product name, version and build, copyright and
// logo, the options (knob dragging, overscan cropping, avoiding the graphics
// processor for this product or for all), and buttons for the
// graphics-support report, the update check and help. Rows the host turned
// off are taken out of the layout and the window shrinks to close the gaps.
#pragma once

#include <string>

#include "services/window_controller.h"

class QxInfoWindowControllerV3 : public QxServicesWindowController, public QxEffectNameReceiver {
public:
    QxInfoWindowControllerV3() = default;
    ~QxInfoWindowControllerV3() override;

    // Outlets, connected when the description loads.
    platform::Control* productLabel = nullptr;
    platform::Control* versionLabel = nullptr;
    platform::Control* copyrightLabel = nullptr;
    platform::Control* logoButton = nullptr;
    platform::Control* optionsLabel = nullptr;
    platform::Control* cropButton = nullptr;
    platform::Control* knobsButton = nullptr;
    platform::Control* gpuForThisButton = nullptr;
    platform::Control* gpuForAllButton = nullptr;
    platform::Control* gpuDetailsButton = nullptr;
    platform::Control* updateLabel = nullptr;
    platform::Control* updateButton = nullptr;
    platform::Control* cancelButton = nullptr;
    platform::Control* helpButton = nullptr;
    platform::Control* okButton = nullptr;
    CProductServices* m_services = nullptr;
    platform::WindowController* m_gpuDetailsDialog = nullptr;  // owned, made on first use
    platform::WindowController* m_updateDialog = nullptr;      // owned, made on first use
    char m_szEffectName[256] = {};

    bool initWithServices(CProductServices* services) override;
    void setEffectName(const char* name) override;
    void awakeFromNib() override;
    bool PerformAction(const std::string& action, platform::Control* sender) override;

    // Actions.
    void ok(platform::Control* sender);
    void cancel(platform::Control* sender);
    void help(platform::Control* sender);
    void showGpuInfo(platform::Control* sender);
    void showUpdate(platform::Control* sender);
    void goToSite(platform::Control* sender);

    std::string translate(EffectLangItemType type, const char* item, const char* defaultText = nullptr);
    std::string formatVersionString(const QxProductVersion* version);

    // Layout: the room a control takes up to the next visible control above
    // it; shifting the subviews above a line; hiding a control and closing
    // its gap (the change of height, never positive); and hiding the rows
    // the options turn off, then shrinking the window by what they took.
    double heightWithSpacing(const platform::Control& control) const;
    void shiftSubviewsAbove(double y, double delta);
    double hideControl(platform::Control& control);
    void updateDialogOptions();

    // The outlets of the "Info" description.
    static const std::vector<platform::OutletRequirement>& Outlets();
};

// Option bits of the information window: a set bit shows the row.
enum InfoDialogOption : unsigned {
    kInfoOptionKnobs = 0x01,
    kInfoOptionCrop = 0x02,
    kInfoOptionUpdate = 0x10,
    kInfoOptionGPU = 0x20,
};
