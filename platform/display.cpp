#include "platform/display.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/bundle.h"
#include "platform/display_module.h"

namespace platform {

namespace {

std::atomic<Display*> s_pTestDisplay{nullptr};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Whether a library of that name is already loaded in this process.
bool IsLoaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

std::nullptr_t Refuse(const std::string& why) {
    std::fprintf(stderr, "[Corvane] No desktop display, windows stay headless: %s\n", why.c_str());
    return nullptr;
}

// Why the module file cannot be handed to dlopen, or empty when it can: it
// must be a regular ELF file that holds every loadable segment whole. dlopen
// maps segments past the end of a cut-short file, and the first touch of
// such a page ends the process with SIGBUS.
std::string ModuleFileFault(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    struct stat status {};
    std::string fault;
    Elf64_Ehdr header{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fault = path + " is not a regular file";
    } else if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header) ||
               std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
               header.e_phentsize != sizeof(Elf64_Phdr)) {
        fault = path + " is not a 64-bit ELF module";
    } else {
        const uint64_t size = uint64_t(status.st_size);
        const uint64_t table = uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
        bool whole = header.e_phoff <= size && table <= size - header.e_phoff;
        for (unsigned i = 0; whole && i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            whole = pread(fd, &segment, sizeof segment, off_t(header.e_phoff + i * sizeof segment)) ==
                        ssize_t(sizeof segment) &&
                    (segment.p_type != PT_LOAD ||
                     (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset));
        }
        if (!whole) fault = path + " is cut short: a loadable segment lies past its end";
    }
    close(fd);
    return fault;
}

// The desktop display module, loaded once on first use: the GTK 3 module
// beside this library, when a desktop is there and no other GTK major
// version is loaded in the host (two cannot share a process). Its entry, or
// null: without a desktop the headless display serves silently; any other
// failure says why, once.
TavrinUIOpenDisplay LoadDesktopModule() {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return nullptr;
    if (IsLoaded("libgtk-4.so.1")) return Refuse("the host has GTK 4 loaded");
    if (IsLoaded("libgtk-x11-2.0.so.0")) return Refuse("the host has GTK 2 loaded");

    std::string path = OwnModulePath();
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + TAVRIN_UI_MODULE_FILE;
    const std::string fault = ModuleFileFault(path);
    if (!fault.empty()) return Refuse(fault);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        return Refuse(error != nullptr ? error : "cannot load " + path);
    }
    auto open = reinterpret_cast<TavrinUIOpenDisplay>(dlsym(module, TAVRIN_UI_MODULE_OPEN));
    if (open == nullptr) {
        dlclose(module);
        return Refuse(path + " has no display entry");
    }
    // The module stays loaded from now on, even when its display cannot be
    // opened: GTK may have registered types and handlers that must not be
    // unmapped under it.
    return open;
}

// Where the desktop display stands: open, refused for good, or not opened
// yet (the module may decline a thread and accept a later one).
std::atomic<Display*> s_pDesktop{nullptr};
std::atomic<bool> s_bRefused{false};

}  // namespace

Display& Headless() {
    static HeadlessDisplay s_Headless;
    return s_Headless;
}

Display& ActiveDisplay() {
    if (Display* test = s_pTestDisplay.load()) return *test;
    if (Display* desktop = s_pDesktop.load()) return *desktop;
    if (s_bRefused.load()) return Headless();
    static std::mutex s_Lock;
    static bool s_bLoaded = false;
    static TavrinUIOpenDisplay s_pfnOpen = nullptr;
    std::lock_guard<std::mutex> hold(s_Lock);
    if (!s_bLoaded) {
        s_bLoaded = true;
        s_pfnOpen = LoadDesktopModule();
        if (s_pfnOpen == nullptr) s_bRefused = true;
    }
    if (s_pDesktop.load() == nullptr && !s_bRefused.load()) {
        // An empty reason: not on this thread (a render thread, say); this
        // request is answered headless and a later one asks again.
        char why[256] = "the display could not be opened";
        if (Display* display = s_pfnOpen(TAVRIN_UI_MODULE_VERSION, why, sizeof why)) {
            s_pDesktop = display;
        } else if (why[0] != '\0') {
            Refuse(why);
            s_bRefused = true;
        }
    }
    Display* desktop = s_pDesktop.load();
    return desktop != nullptr ? *desktop : Headless();
}

Display* SetDisplayForTesting(Display* display) { return s_pTestDisplay.exchange(display); }

}  // namespace platform
