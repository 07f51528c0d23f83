#include "common/assert_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/alert.h"
#include "platform/debugger.h"
#include "platform/window_model.h"

namespace __QxDebug {

int AssertBox(const char* condition, const char* function, const char* file, int line, const char* format, ...) {
    if (condition == nullptr) condition = "";
    if (function == nullptr) function = "";
    if (file == nullptr) file = "";

    // At most 510 bytes of the message, cut between two characters so the
    // alert never ends in half a UTF-8 sequence.
    constexpr std::size_t kMaxMessage = 510;
    std::string message;
    if (format != nullptr) {
        va_list args, measure;
        va_start(args, format);
        va_copy(measure, args);
        const int size = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (size > 0) {
            message.resize(static_cast<std::size_t>(size));
            std::vsnprintf(message.data(), message.size() + 1, format, args);
        }
        va_end(args);
        message = platform::DisplayTextPrefix(message, kMaxMessage);
    }

    std::printf("Assertion failed: %s; in %s (%s#%d) %s \n", condition, function, file, line, message.c_str());
    std::fflush(stdout);

    const int size = std::snprintf(nullptr, 0, "Condition: %s\n\nIn %s\n%s#%d\n\n%s", condition, function, file, line,
                                   message.c_str());
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, "Condition: %s\n\nIn %s\n%s#%d\n\n%s", condition, function, file, line,
                  message.c_str());

    platform::Alert alert;
    alert.header = "Assertion failed";
    alert.message = std::move(text);
    alert.defaultButton = "Ignore";
    alert.alternateButton = "Debug";
    alert.otherButton = "Abort";

    switch (platform::DisplayAlert(alert)) {
        case platform::AlertResponse::Alternate:
            platform::BreakIntoDebugger();
            return 0;
        case platform::AlertResponse::Other:
            // Ends at once: no static destructors or exit handlers run while
            // other threads (renders) may still be using those objects. Output
            // is flushed first so the report is not lost.
            std::fflush(nullptr);
            std::_Exit(1);
        default:
            return 0;
    }
}

}  // namespace __QxDebug
