// The graphics-support report: a short plain text naming the effect library,
// whether the host renders each of its effects with OpenGL, and the host's
// own graphics information (its text for information id 7) between two
// separator lines. It needs only the library and the host, no window.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>

#include "effect_interfaces.h"

class GPUReportHelper {
public:
    // `String` needs a constructor from (const char*, length), a default
    // constructor and operator+= (const char*) and (const String&). Adds no
    // reference to `library` or `host` that it keeps.
    template <class String>
    static String GetReport(IEffectLibrary* library, IVideoHost* host);

private:
    static constexpr int kHostTextId = 7;
    static constexpr const char* kSeparator = "=================\n";

    static const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }
};

template <class String>
String GPUReportHelper::GetReport(IEffectLibrary* library, IVideoHost* host) {
    String report;
    if (host == nullptr) {
        report += "Video host is empty.\n";
        return report;
    }
    if (library == nullptr) {
        report += "Effect library is empty.\n";
        return report;
    }
    IVideoHostGL* gl = nullptr;
    host->QueryInterface(IID_VideoHostGL, reinterpret_cast<void**>(&gl));
    if (gl == nullptr) {
        report += "Video host does not support GPU.\n";
        return report;
    }

    report += "Testing ";
    report += OrEmpty(library->GetName());
    report += ":\n";
    // The library answers null past its last effect; that ends the list.
    for (unsigned index = 0;; ++index) {
        IVideoEffect* effect = library->CreateEffect(index);
        if (effect == nullptr) break;
        report += OrEmpty(effect->GetName());
        report += " ";
        // The host fills at most 24 bytes; bit 0 of the byte at offset 4
        // says it renders the effect with OpenGL.
        unsigned char info[24] = {};
        const bool filled = gl->GetEffectGLInfo(effect, info);
        report += filled && (info[4] & 1) != 0 ? "supports OpenGL." : "doesn`t support OpenGL.";
        report += "\n";
        effect->Release();
    }

    report += kSeparator;
    // A length the buffer size cannot carry (negative, or no room for the
    // terminator within an int) is taken as no text.
    const int length = gl->GetGLInfoString(kHostTextId, nullptr, 0);
    if (length > 0 && length < INT_MAX) {
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        if (char* buffer = static_cast<char*>(std::calloc(size, 1))) {
            // The host may fill every byte; the text never runs past the buffer.
            if (gl->GetGLInfoString(kHostTextId, buffer, length + 1) != 0)
                report += String(buffer, static_cast<unsigned long>(strnlen(buffer, size)));
            std::free(buffer);
        }
    }
    report += kSeparator;
    gl->Release();
    return report;
}
