// The reference host: loads TavrinPro.bundle by path exactly as a host
// adapter does and renders a clip through its effect.
//
// Input: a folder of PNG frames, a raw 8-bit B,G,R,A stream on standard
// input or from a file (as FFmpeg writes with -f rawvideo -pix_fmt bgra), or,
// with neither, a built-in demo clip. Output is of the same kind: PNG files
// in a folder, or the raw stream on standard output. The host either offers
// time access (any frame of the clip on request) or renders strictly in
// order.
//
// Raw clips stream: a regular file is mapped, a pipe is read as the render
// advances, and only the frames the effect can still ask for are held (in
// order, the frame being rendered; with time access, the frames within the
// effect's reach either side of it). Output frames are written as they are
// rendered, from one reused picture.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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

#include "clip_host.h"
#include "clip_source.h"
#include "demo_clip.h"
#include "effect_limits.h"
#include "fake_host.h"
#include "info_window.h"
#include "plugin.h"
#include "png_io.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string bundle = TAVRIN_BUNDLE_DIR;
    std::string input;   // PNG folder, or with --raw a raw file (else standard input)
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
                 "usage: tavrin-host [--bundle PATH] [--input DIR | --raw WIDTHxHEIGHT [--input FILE]] [--output DIR]\n"
                 "                   [--mode time-access|sequential] [--preset NAME] [--list-presets]\n"
                 "                   [--sensitivity 0..1] [--max-frames 0..1] [--test-mode 0|1] [--rate FPS]\n"
                 "       tavrin-host [--bundle PATH] --info-window\n"
                 "With no input a built-in demo clip is rendered and its frames are written before\n"
                 "and after the effect as PNG files (default folder: demo/ beside the bundle).\n"
                 "A raw clip is read from FILE, or else from standard input, and written to standard output.\n");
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

// What the effect did to frame `index`, judged from its output: compared
// with the input frames the source still holds, nearest first (the earlier
// of two at the same distance).
std::string Describe(tool::ClipSource& source, int index, const FrameParams& input, const FrameParams& output,
                     bool testMode) {
    if (tool::SamePixels(output, input)) return {};
    if (testMode) {
        // The cross passes through the centre of the frame.
        const uint8_t* c = output.pBuffer + static_cast<ptrdiff_t>((output.nHeight - 1) / 2) * output.nByteSpan +
                           static_cast<ptrdiff_t>((output.nWidth - 1) / 2) * 4;
        const uint8_t b = c[0], r = c[2];
        return r > b ? "marked (red: would be replaced)" : b > r ? "marked (blue: kept)" : "marked";
    }
    std::vector<int> candidates = source.Held();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [index](int a, int b) { return std::abs(a - index) < std::abs(b - index); });
    for (int candidate : candidates) {
        FrameParams frame{};
        if (candidate != index && source.Frame(candidate, frame) && tool::SamePixels(output, frame))
            return "replaced by frame " + std::to_string(candidate);
    }
    return "changed";
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FrameFile(const std::string& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", index);
    return (fs::path(folder) / name).string();
}

bool MakeFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) error = folder + ": " + ec.message();
    return !ec;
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

    // The frames the effect can ask for around the one being rendered: a
    // time-access render reaches kTimeAccessReach frames either way, a
    // sequential render only its own frame.
    const tool::Reach reach = options.timeAccess ? tool::Reach{kTimeAccessReach, kTimeAccessReach} : tool::Reach{0, 0};
    std::unique_ptr<tool::ClipSource> source;
    std::string error;
    std::vector<host::Image> before;  // the demo clip as rendered, for its "before" folder
    if (demo) {
        tool::DemoClip clip = tool::MakeDemoClip();
        std::fprintf(report, "demo clip: %zu frames of %dx%d;", clip.frames.size(), clip.frames[0].Width(),
                     clip.frames[0].Height());
        for (size_t f = 0; f < clip.flashes.size(); ++f) {
            const tool::DemoFlash& flash = clip.flashes[f];
            std::fprintf(report, "%s %s at frame %d%s", f == 0 ? "" : ",", flash.what.c_str(), flash.first,
                         flash.count > 1 ? ("-" + std::to_string(flash.first + flash.count - 1)).c_str() : "");
        }
        std::fprintf(report, "\n");
        before = clip.frames;
        source = tool::MemoryClip(std::move(clip.frames));
    } else if (raw) {
        int fd = STDIN_FILENO;
        if (!options.input.empty() && (fd = open(options.input.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
            std::fprintf(stderr, "tavrin-host: %s: %s\n", options.input.c_str(), std::strerror(errno));
            return 1;
        }
        source = tool::OpenRawClip(fd, options.rawWidth, options.rawHeight, reach, error);
    } else {
        std::vector<host::Image> frames;
        if (ReadPngFolder(options.input, frames, error)) source = tool::MemoryClip(std::move(frames));
    }
    if (!source) {
        std::fprintf(stderr, "tavrin-host: %s\n", error.c_str());
        return 1;
    }

    // PNG output goes to a folder, written frame by frame.
    std::string before_folder, after_folder;
    if (!raw) {
        std::string folder = options.output;
        if (folder.empty()) {
            fs::path bundle(options.bundle);
            if (!bundle.has_filename()) bundle = bundle.parent_path();  // a trailing '/'
            folder = demo ? (bundle.parent_path() / "demo").string() : "tavrin-output";
        }
        before_folder = demo ? folder + "/before" : "";
        after_folder = demo ? folder + "/after" : folder;
        if ((demo && !MakeFolder(before_folder, error)) || !MakeFolder(after_folder, error)) {
            std::fprintf(stderr, "tavrin-host: %s\n", error.c_str());
            return 1;
        }
    }

    tool::ClipHost videoHost(options.timeAccess, *source);
    videoHost.SetDefaultParams(params);
    const std::string count = source->Count() >= 0 ? std::to_string(source->Count()) + " frames" : "the raw stream";
    std::fprintf(report, "rendering %s, %s, sensitivity %g, max frames %g, test mode %s\n", count.c_str(),
                 options.timeAccess ? "time access" : "sequential", params.sensitivity, params.maxFrames,
                 params.testMode ? "on" : "off");

    // One output picture, rendered into again for every frame.
    tool::PixelBuffer rawOutput(raw ? source->Width() : 1, raw ? source->Height() : 1);
    host::Image pngOutput;
    if (!raw) pngOutput = host::Image(source->Width(), source->Height(), PixelFormat_BGRA8);

    int touched = 0;
    int rendered = 0;
    for (int i = 0;; ++i) {
        if (!source->Advance(i)) {
            std::fprintf(stderr, "tavrin-host: %s\n", source->Error().c_str());
            return 1;
        }
        FrameParams input{};
        if (!source->Frame(i, input)) break;  // the end of the clip
        // A stream's length is known once its end is in reach; until then
        // any length beyond the reach renders the same.
        const int frameCount = source->Count() >= 0 ? source->Count() : i + reach.ahead + 1;
        FrameParams output = raw ? rawOutput.Params() : pngOutput.Params();
        RenderInfo info = host::MakeRenderInfo(i, frameCount, options.frameRate);
        videoHost.SetCurrentFrame(i);
        if (!effect->Render(&videoHost, &input, &input, &output, &info)) {
            std::fprintf(stderr, "tavrin-host: Render refused frame %d\n", i);
            return 1;
        }
        ++rendered;
        const std::string what = Describe(*source, i, input, output, params.testMode);
        if (what.empty()) {
            source->Keep(i);  // the last frame passed through: a later replacement may show it
        } else {
            std::fprintf(report, "frame %d: %s\n", i, what.c_str());
            ++touched;
        }
        if (raw) {
            if (!WriteAll(STDOUT_FILENO, rawOutput.Bytes(), rawOutput.Size())) {
                std::fprintf(stderr, "tavrin-host: cannot write the output stream\n");
                return 1;
            }
        } else if ((demo && !tool::WritePng(FrameFile(before_folder, i), before[static_cast<size_t>(i)], error)) ||
                   !tool::WritePng(FrameFile(after_folder, i), pngOutput, error)) {
            std::fprintf(stderr, "tavrin-host: %s\n", error.c_str());
            return 1;
        }
    }
    std::fprintf(report, "%d of %d frames %s\n", touched, rendered, params.testMode ? "marked" : "replaced");

    std::string why;
    if (!videoHost.Balanced(&why)) std::fprintf(stderr, "tavrin-host: host traffic unbalanced: %s\n", why.c_str());

    if (demo)
        std::fprintf(report, "frames written to %s and %s\n", before_folder.c_str(), after_folder.c_str());
    else if (!raw)
        std::fprintf(report, "frames written to %s\n", after_folder.c_str());
    return 0;
}
