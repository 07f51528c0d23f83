#include "common/assert_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/alert.h"
#include "platform/debugger.h"

namespace __QxDebug {

int AssertBox(const char* condition, const char* function, const char* file, int line, const char* format, ...) {
    if (condition == nullptr) condition = "";
    if (function == nullptr) function = "";
    if (file == nullptr) file = "";

    // A limit one below the buffer keeps at most 510 characters, always
    // terminated inside the buffer.
    char message[512] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message - 1, format, args);
        va_end(args);
    }

    std::printf("Assertion failed: %s; in %s (%s#%d) %s \n", condition, function, file, line, message);
    std::fflush(stdout);

    const int size =
        std::snprintf(nullptr, 0, "Condition: %s\n\nIn %s\n%s#%d\n\n%s", condition, function, file, line, message);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, "Condition: %s\n\nIn %s\n%s#%d\n\n%s", condition, function, file, line,
                  message);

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
