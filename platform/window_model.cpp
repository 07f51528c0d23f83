/*
 * Implements the window model. Each Window registers itself on construction and removes itself on
 * destruction; LiveWindows copies that registry and DescribeWindows prints it. Show binds a window
 * to a display on first use and falls back to the headless display when the active one refuses it.
 * Editing actions work on the first responder's byte selection, using a process-local pasteboard.
 * DisplayText and DisplayTextPrefix read bytes as UTF-8 with a Latin-1 fallback.
 */
#include "platform/window_model.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/cfstring.h"
#include "platform/display.h"

namespace platform {

namespace {

std::mutex s_RegistryMutex;
// Never destroyed: a host may release windows from its own global
// destructors, after this library's have run.
std::vector<Window*>& Registry() {
    static auto* const s_pWindows = new std::vector<Window*>;
    return *s_pWindows;
}

// Escapes quotes, backslashes and newlines so each dump entry stays on one line: a"b prints as
// "a\"b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FrameText(const Rect& r) {
    char buffer[128];
    // %g drops trailing zeros: a width of 440 prints as 440 and 0.5 as 0.5.
    std::snprintf(buffer, sizeof buffer, "%g,%g,%g,%g", r.x, r.y, r.width, r.height);
    return buffer;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

bool IsTextControl(const Control& control) {
    return control.kind == ControlKind::Label || control.kind == ControlKind::TextView;
}

// Bytes of the valid UTF-8 sequence at `i`, or 0 when the byte there is read
// as Latin-1 on its own.
std::size_t SequenceAt(const std::string& bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The length comes from the lead byte, and a continuation byte (0x80 to 0xBF) gives 0. A
    // sequence that would run past the end also gives 0: a lone 0xE9 as the last byte cannot fit
    // its 3 bytes.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 1 || (length > 0 && i + length <= bytes.size() && IsValidUTF8(bytes.data() + i, length)))
        return length;
    return 0;
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label:
            return "label";
        case ControlKind::Button:
            return "button";
        case ControlKind::CheckBox:
            return "checkbox";
        case ControlKind::ImageButton:
            return "imagebutton";
        case ControlKind::TextView:
            return "textview";
    }
    return "?";
}

Window::Window() {
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    Registry().push_back(this);
}

Window::~Window() {
    // The display drops its hold on the window before the window leaves the registry.
    if (m_pDisplay != nullptr) m_pDisplay->ForgetWindow(*this);
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    auto& windows = Registry();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

Control* Window::Find(const std::string& outlet) {
    // An empty outlet never matches, so unnamed controls cannot be found by the empty name.
    if (outlet.empty()) return nullptr;
    for (Control& control : controls) {
        if (control.outlet == outlet) return &control;
    }
    return nullptr;
}

const Control* Window::Find(const std::string& outlet) const { return const_cast<Window*>(this)->Find(outlet); }

void Window::Show() {
    // The display is chosen on the first Show and kept afterwards, even if the active display
    // changes.
    if (m_pDisplay == nullptr) m_pDisplay = &ActiveDisplay();
    m_bVisible = true;
    if (!m_pDisplay->ShowWindow(*this) && m_pDisplay != &Headless()) {
        // The display cannot take this window: it lives on without a screen.
        m_pDisplay->ForgetWindow(*this);
        m_pDisplay = &Headless();
        m_pDisplay->ShowWindow(*this);
    }
}

void Window::Close() {
    // Closing a hidden window does nothing, so the controller's destructor may close a window that
    // was already closed.
    if (!m_bVisible) return;
    m_bVisible = false;
    if (m_pDisplay != nullptr) m_pDisplay->CloseWindow(*this);
}

void Window::Refresh() {
    if (m_bVisible && m_pDisplay != nullptr) m_pDisplay->RefreshWindow(*this);
}

void Window::SetFrame(const Rect& newFrame) {
    frame = newFrame;
    contentFrame = Rect{0, 0, newFrame.width, newFrame.height};
}

void Window::Center() {
    const Rect screen = (m_pDisplay != nullptr ? *m_pDisplay : ActiveDisplay()).ScreenFrame();
    // Center uses the bound display, or the active one before the first Show, without binding it.
    // A 440×330 frame on a 1440×900 screen at the origin goes to x 500, y 285.
    frame.x = screen.x + (screen.width - frame.width) / 2;
    frame.y = screen.y + (screen.height - frame.height) / 2;
}

bool Window::SendActionToFirstResponder(const std::string& action, Control* /*sender*/) {
    Control* field = firstResponder;
    if (field == nullptr || !IsTextControl(*field)) return false;
    std::string& text = field->text;
    // Clamps a selection that may be stale. With text "abc" and a selection of 2 to 10, end
    // becomes 3 and start stays 2; a start past the end collapses onto the end.
    const std::size_t end = std::min(field->selectionEnd, text.size());
    const std::size_t start = std::min(field->selectionStart, end);
    if (action == "selectAll:") {
        field->selectionStart = 0;
        field->selectionEnd = text.size();
    } else if (action == "copy:") {
        if (start < end) Pasteboard() = text.substr(start, end - start);
    } else if (action == "cut:" || action == "paste:") {
        if (!field->editable) return true;  // taken, and nothing changes
        const std::string insert = action == "paste:" ? Pasteboard() : std::string();
        if (action == "cut:") {
            if (start == end) return true;
            Pasteboard() = text.substr(start, end - start);
        }
        // Paste replaces the selection and puts the caret after the inserted text: "hello" with
        // selection 1 to 3 and pasteboard "XY" becomes "hXYlo" with the caret at 3.
        text.replace(start, end - start, insert);
        field->selectionStart = field->selectionEnd = start + insert.size();
    } else {
        return false;
    }
    // Every action that was taken refreshes, including selectAll: and copy:, which change only the
    // selection or the pasteboard.
    Refresh();
    return true;
}

std::vector<Window*> LiveWindows() {
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    // Returns a copy, so callers walk the windows without holding the lock.
    return Registry();
}

std::string DescribeWindows() {
    std::string out;
    for (const Window* window : LiveWindows()) {
        char level[32];
        std::snprintf(level, sizeof level, "%d", window->level);
        out += "window " + Quoted(window->title) + " level=" + level + " frame=" + FrameText(window->frame) +
               " content=" + FrameText(window->contentFrame) + " visible=" + YesNo(window->IsVisible()) +
               " default=" + Quoted(window->defaultButton) +
               " screen=" + YesNo(window->ShownOn() != nullptr && window->ShownOn()->OnScreen(*window)) + "\n";
        for (const Control& control : window->controls) {
            out += std::string("  ") + ControlKindName(control.kind) + " " + Quoted(control.outlet) +
                   " frame=" + FrameText(control.frame) + " hidden=" + YesNo(control.hidden) +
                   " enabled=" + YesNo(control.enabled) + " state=" + (control.state ? "on" : "off") +
                   " action=" + Quoted(control.action) + " image=" + Quoted(control.image) +
                   " text=" + Quoted(control.text) + "\n";
        }
    }
    return out;
}

std::string DisplayText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = SequenceAt(bytes, i);
        if (length > 0) {
            text.append(bytes, i, length);
            i += length;
        } else {
            // The byte is read as a Latin-1 code point and written as two-byte UTF-8: 0xEF gives
            // C3 AF. Only bytes of 0x80 or more reach here.
            const auto lead = static_cast<unsigned char>(bytes[i]);
            text += static_cast<char>(0xC0 | (lead >> 6));
            text += static_cast<char>(0x80 | (lead & 0x3F));
            ++i;
        }
    }
    return text;
}

std::string DisplayTextPrefix(const std::string& bytes, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < bytes.size()) {
        // A byte shown as Latin-1 counts as one input byte; maxBytes limits input bytes, not
        // output. For "a" followed by C3 A9 with maxBytes 2, the result is "a".
        const std::size_t next = end + std::max<std::size_t>(SequenceAt(bytes, end), 1);
        if (next > maxBytes) break;
        end = next;
    }
    return bytes.substr(0, end);
}

std::string& Pasteboard() {
    static auto* const s_pPasteboard = new std::string;  // never destroyed, as the windows' registry
    return *s_pPasteboard;
}

}  // namespace platform
