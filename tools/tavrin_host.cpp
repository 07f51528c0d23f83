// The reference host: loads TavrinPro.bundle by path exactly as a host
// adapter does and renders a clip through its effect.
//
// Input: a folder of PNG frames, a raw 8-bit B,G,R,A stream on standard
// input (as FFmpeg writes with -f rawvideo -pix_fmt bgra), or, with neither,
// a built-in demo clip. Output is of the same kind: PNG files in a folder,
// or the raw stream on standard output. The host either offers time access
// (any frame of the clip on request) or renders strictly in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_clip.h"
#include "fake_host.h"
#include "info_window.h"
#include "plugin.h"
#include "png_io.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string bundle = TAVRIN_BUNDLE_DIR;
    std::string input;   // PNG folder
    std::string output;  // PNG folder
    int rawWidth = 0, rawHeight = 0;
    bool timeAccess = true;
    std::optional<float> sensitivity, maxFrames;
    std::optional<bool> testMode;
    std::string preset;
    double frameRate = 25.0;
    bool listPresets = false;
    bool infoWindow = false;
};

int Usage(const char* problem = nullptr) {
    if (problem) std::fprintf(stderr, "tavrin-host: %s\n", problem);
    std::fprintf(stderr,
                 "usage: tavrin-host [--bundle PATH] [--input DIR | --raw WIDTHxHEIGHT] [--output DIR]\n"
                 "                   [--mode time-access|sequential] [--preset NAME] [--list-presets]\n"
                 "                   [--sensitivity 0..1] [--max-frames 0..1] [--test-mode 0|1] [--rate FPS]\n"
                 "       tavrin-host [--bundle PATH] --info-window\n"
                 "With no input a built-in demo clip is rendered and its frames are written before\n"
                 "and after the effect as PNG files (default folder: demo/ beside the bundle).\n");
    return 2;
}

bool ParseFloat(const char* text, float& value) {
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == '\0';
}

// The value of a string key of the bundle's Info.plist, or "".
std::string InfoPlistString(const std::string& bundle, const std::string& key) {
    std::ifstream file(bundle + "/Contents/Info.plist");
    std::stringstream text;
    text << file.rdbuf();
    const std::regex pattern("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
    std::smatch match;
    const std::string content = text.str();
    return std::regex_search(content, match, pattern) ? match[1].str() : std::string();
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&]() -> const char* {
            if (!next) return nullptr;
            ++i;
            return next;
        };
        float value = 0;
        if (arg == "--bundle" && next) {
            o.bundle = take();
        } else if (arg == "--input" && next) {
            o.input = take();
        } else if (arg == "--output" && next) {
            o.output = take();
        } else if (arg == "--raw" && next) {
            if (std::sscanf(take(), "%dx%d", &o.rawWidth, &o.rawHeight) != 2 || o.rawWidth <= 0 || o.rawHeight <= 0 ||
                o.rawWidth > 16384 || o.rawHeight > 16384)
                return std::nullopt;
        } else if (arg == "--mode" && next) {
            const std::string mode = take();
            if (mode != "time-access" && mode != "sequential") return std::nullopt;
            o.timeAccess = mode == "time-access";
        } else if (arg == "--sensitivity" && next && ParseFloat(next, value)) {
            o.sensitivity = value, ++i;
        } else if (arg == "--max-frames" && next && ParseFloat(next, value)) {
            o.maxFrames = value, ++i;
        } else if (arg == "--test-mode" && next && ParseFloat(next, value)) {
            o.testMode = value != 0, ++i;
        } else if (arg == "--rate" && next && ParseFloat(next, value) && value > 0) {
            o.frameRate = value, ++i;
        } else if (arg == "--preset" && next) {
            o.preset = take();
        } else if (arg == "--list-presets") {
            o.listPresets = true;
        } else if (arg == "--info-window") {
            o.infoWindow = true;
        } else {
            return std::nullopt;
        }
    }
    if (!o.input.empty() && o.rawWidth > 0) return std::nullopt;
    return o;
}

// The parameter values of a named preset, read from the effect.
bool PresetValues(IVideoEffect* effect, const std::string& name, host::ParamValues& values) {
    for (unsigned i = 0; const char* preset = effect->EnumPreset(i); ++i) {
        if (strcasecmp(preset, name.c_str()) != 0) continue;
        EffectParam v[3]{};
        for (unsigned p = 0; p < 3; ++p)
            if (!effect->EnumPresetData(i, p, &v[p])) return false;
        values.sensitivity = v[0].fValue;
        values.maxFrames = v[1].fValue;
        values.testMode = reinterpret_cast<const unsigned char*>(&v[2])[0] != 0;
        return true;
    }
    return false;
}

bool ReadPngFolder(const std::string& folder, std::vector<host::Image>& frames, std::string& error) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        host::Image image;
        if (!tool::ReadPng(file.string(), image, error)) return false;
        if (!frames.empty() && (image.Width() != frames[0].Width() || image.Height() != frames[0].Height())) {
            error = file.string() + ": all frames must have the size of the first";
            return false;
        }
        frames.push_back(std::move(image));
    }
    if (frames.empty()) error = folder + ": no PNG frames";
    return !frames.empty();
}

bool ReadRaw(FILE* in, int width, int height, std::vector<host::Image>& frames) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (;;) {
        host::Image image(width, height, PixelFormat_BGRA8);
        for (int y = 0; y < height; ++y) {
            const size_t got = std::fread(image.Row(y), 1, rowBytes, in);
            if (got == 0 && y == 0) return !frames.empty();
            if (got != rowBytes) return false;  // a truncated frame
        }
        frames.push_back(std::move(image));
    }
}

bool WritePngFolder(const std::string& folder, const std::vector<host::Image>& frames, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04zu.png", i);
        if (!tool::WritePng((fs::path(folder) / name).string(), frames[i], error)) return false;
    }
    return true;
}

// What the effect did to frame `index`, judged from its output.
std::string Describe(const std::vector<host::Image>& input, const host::Image& output, size_t index, bool testMode) {
    if (output.SamePixels(input[index])) return {};
    if (testMode) {
        // The cross passes through the centre of the frame.
        const host::Bgra c = output.Get((output.Width() - 1) / 2, (output.Height() - 1) / 2);
        return c.r > c.b ? "marked (red: would be replaced)" : c.b > c.r ? "marked (blue: kept)" : "marked";
    }
    // The nearest frame it equals, looking outwards.
    for (size_t d = 1; d < input.size(); ++d) {
        if (d <= index && output.SamePixels(input[index - d])) return "replaced by frame " + std::to_string(index - d);
        if (index + d < input.size() && output.SamePixels(input[index + d]))
            return "replaced by frame " + std::to_string(index + d);
    }
    return "changed";
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = Parse(argc, argv);
    if (!parsed) return Usage();
    const Options& options = *parsed;
    const bool raw = options.rawWidth > 0;
    const bool demo = !raw && options.input.empty();
    // With raw output on standard output, every message goes to standard error.
    FILE* report = raw ? stderr : stdout;

    host::Plugin plugin;
    if (!plugin.Load(options.bundle)) {
        std::fprintf(stderr, "tavrin-host: cannot load %s: %s\n", options.bundle.c_str(), plugin.Error().c_str());
        return 1;
    }
    host::ComPtr<IVideoEffect> effect = plugin.CreateEffect(1);
    if (!effect) {
        std::fprintf(stderr, "tavrin-host: the library offers no effect\n");
        return 1;
    }
    std::fprintf(report, "%s %s loaded from %s: %s, effect \"%s\"\n",
                 InfoPlistString(options.bundle, "CFBundleName").c_str(),
                 InfoPlistString(options.bundle, "CFBundleShortVersionString").c_str(),
                 plugin.Loader().LibraryPath().c_str(), plugin.Library()->GetName(), effect->GetName());
    if (options.infoWindow) return tool::RunInfoWindow(plugin.Library());
    if (options.listPresets) {
        for (unsigned i = 0; const char* name = effect->EnumPreset(i); ++i) std::fprintf(report, "preset %s\n", name);
        return 0;
    }

    host::ParamValues params;  // the effect's defaults
    EffectParamSetup setup{};
    if (effect->EnumParam(0, &setup)) params.sensitivity = setup.Default.fValue;
    setup = EffectParamSetup{};
    if (effect->EnumParam(1, &setup)) params.maxFrames = setup.Default.fValue;
    if (!options.preset.empty() && !PresetValues(effect.Get(), options.preset, params)) {
        std::fprintf(stderr, "tavrin-host: no preset named \"%s\" (see --list-presets)\n", options.preset.c_str());
        return 2;
    }
    if (options.sensitivity) params.sensitivity = *options.sensitivity;
    if (options.maxFrames) params.maxFrames = *options.maxFrames;
    if (options.testMode) params.testMode = *options.testMode;

    std::vector<host::Image> input;
    std::string error;
    if (demo) {
        tool::DemoClip clip = tool::MakeDemoClip();
        input = std::move(clip.frames);
        std::fprintf(report, "demo clip: %zu frames of %dx%d;", input.size(), input[0].Width(), input[0].Height());
        for (size_t f = 0; f < clip.flashes.size(); ++f) {
            const tool::DemoFlash& flash = clip.flashes[f];
            std::fprintf(report, "%s %s at frame %d%s", f == 0 ? "" : ",", flash.what.c_str(), flash.first,
                         flash.count > 1 ? ("-" + std::to_string(flash.first + flash.count - 1)).c_str() : "");
        }
        std::fprintf(report, "\n");
    } else if (raw) {
        if (!ReadRaw(stdin, options.rawWidth, options.rawHeight, input)) {
            std::fprintf(stderr, "tavrin-host: the raw stream is empty or ends inside a frame\n");
            return 1;
        }
    } else if (!ReadPngFolder(options.input, input, error)) {
        std::fprintf(stderr, "tavrin-host: %s\n", error.c_str());
        return 1;
    }

    host::FakeHost videoHost(options.timeAccess, 1);
    videoHost.SetDefaultParams(params);
    videoHost.SetClip(input);
    std::fprintf(report, "rendering %zu frames, %s, sensitivity %g, max frames %g, test mode %s\n", input.size(),
                 options.timeAccess ? "time access" : "sequential", params.sensitivity, params.maxFrames,
                 params.testMode ? "on" : "off");

    std::vector<host::Image> output;
    int touched = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        host::Image destination(input[i].Width(), input[i].Height(), PixelFormat_BGRA8);
        if (!videoHost.Render(effect.Get(), static_cast<int>(i), destination)) {
            std::fprintf(stderr, "tavrin-host: Render refused frame %zu\n", i);
            return 1;
        }
        const std::string what = Describe(input, destination, i, params.testMode);
        if (!what.empty()) {
            std::fprintf(report, "frame %zu: %s\n", i, what.c_str());
            ++touched;
        }
        if (raw) {
            for (int y = 0; y < destination.Height(); ++y)
                if (std::fwrite(destination.Row(y), 1, destination.Width() * 4u, stdout) != destination.Width() * 4u) {
                    std::fprintf(stderr, "tavrin-host: cannot write the output stream\n");
                    return 1;
                }
        } else {
            output.push_back(std::move(destination));
        }
    }
    std::fprintf(report, "%d of %zu frames %s\n", touched, input.size(), params.testMode ? "marked" : "replaced");

    std::string why;
    if (!videoHost.Balanced(&why)) std::fprintf(stderr, "tavrin-host: host traffic unbalanced: %s\n", why.c_str());

    if (!raw) {
        std::string folder = options.output;
        if (folder.empty()) {
            fs::path bundle(options.bundle);
            if (!bundle.has_filename()) bundle = bundle.parent_path();  // a trailing '/'
            folder = demo ? (bundle.parent_path() / "demo").string() : "tavrin-output";
        }
        const std::string before = demo ? folder + "/before" : "";
        const std::string after = demo ? folder + "/after" : folder;
        if ((demo && !WritePngFolder(before, input, error)) || !WritePngFolder(after, output, error)) {
            std::fprintf(stderr, "tavrin-host: %s\n", error.c_str());
            return 1;
        }
        if (demo)
            std::fprintf(report, "frames written to %s and %s\n", before.c_str(), after.c_str());
        else
            std::fprintf(report, "frames written to %s\n", after.c_str());
    }
    return 0;
}
