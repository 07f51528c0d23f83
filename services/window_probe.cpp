/*
 * Implements the test probe as one static object that answers QueryInterface for itself and for
 * IUnknown, and passes its two calls on to the platform window model.
 */
#include "services/window_probe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/window_model.h"

namespace {

class WindowModelProbe final : public IWindowModelProbe {
public:
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        if (out == nullptr) return E_FAIL;
        if (IsEqualGUID(iid, IID_WindowModelProbe) || IsEqualGUID(iid, IID_IUnknown)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }

    int DescribeWindows(char* buffer, int size) override {
        const std::string text = platform::DescribeWindows();
        if (buffer != nullptr && size > 0) {
            // At most size - 1 bytes are copied while the full length is returned, so a result of
            // size or more means the text was cut: 10 bytes into a buffer of 4 copies 3 and
            // returns 10.
            const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(buffer, text.data(), copied);
            buffer[copied] = '\0';
        }
        return static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
    }

    bool ClickControl(const char* title, const char* outlet) override {
        if (title == nullptr || outlet == nullptr) return false;
        for (platform::Window* window : platform::LiveWindows()) {
            // The first visible window with exactly this title that also has the outlet gets the
            // click; a window with the same title but without the outlet is passed over.
            if (!window->IsVisible() || window->title != title) continue;
            if (platform::Control* control = window->Find(outlet)) return window->Click(*control);
        }
        return false;
    }
};

}  // namespace

IWindowModelProbe* GetWindowModelProbe() {
    static WindowModelProbe s_Probe;
    return &s_Probe;
}
