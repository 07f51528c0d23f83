// The reference host program streaming raw clips: whatever way the clip
// arrives (a regular file on standard input or by --input, mapped; a pipe,
// read as the render advances with only the frames in the effect's reach
// held), its output is byte for byte what a host holding the whole clip
// renders. Also its answers to streams that are empty or end inside a frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo_clip.h"
#include "effect_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class ReferenceHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
        std::string pattern = (fs::temp_directory_path() / "tavrin-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
    }

    std::string Path(const std::string& name) const { return (m_Dir / name).string(); }

    // Runs the program through the shell with `arguments` (its redirections
    // included), its standard input a pipe fed from file `pipeFrom` when one
    // is named; returns its exit status, with its messages in `messages`.
    // Its settings folder is a temporary one.
    int Run(const std::string& arguments, std::string* messages, const std::string& pipeFrom = "") const {
        const std::string command = (pipeFrom.empty() ? "" : "cat '" + pipeFrom + "' | ") + "XDG_CONFIG_HOME='" +
                                    Path("config") + "' '" TAVRIN_HOST_TOOL "' --bundle '" TAVRIN_BUNDLE_DIR "' " +
                                    arguments + " 2>'" + Path("messages") + "'";
        const int status = std::system(command.c_str());
        if (messages != nullptr) *messages = Read(Path("messages"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path m_Dir;
};

// The clip's pixels as a raw 8-bit B,G,R,A stream.
std::string Raw(const std::vector<Image>& frames) {
    std::string bytes;
    for (const Image& frame : frames)
        for (int y = 0; y < frame.Height(); ++y)
            bytes.append(reinterpret_cast<const char*>(frame.Row(y)), static_cast<size_t>(frame.Width()) * 4);
    return bytes;
}

// What a host holding the whole clip gets from the effect, frame by frame.
std::string WholeClipRender(const std::vector<Image>& frames, bool timeAccess, float maxFrames) {
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(timeAccess);
    ParamValues params;
    params.maxFrames = maxFrames;
    host.SetDefaultParams(params);
    host.SetClip(frames);
    std::vector<Image> outputs;
    for (int f = 0; f < host.FrameCount(); ++f) outputs.push_back(host.RenderCopy(effect.Get(), f));
    return Raw(outputs);
}

// A textured scene with a flash on the second frame, a one- and a
// two-frame flash, a strobe long enough that the walks run to the end of
// their reach, a flash as long as the most frames the effect replaces and
// one longer, a rise that lasts, and a flash on the last frame.
std::vector<Image> FlashesAndStrobe() {
    constexpr int kWidth = 48, kHeight = 32, kFrames = 130;
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) {
        int lift = 0;
        if (f == 1 || f == 9 || f == 20 || f == 21 || f == kFrames - 1) lift = 80;
        if (f >= 30 && f < 62 && f % 2 == 1) lift = 70 + f % 5;
        if ((f >= 66 && f < 76) || (f >= 84 && f < 100)) lift = 80;
        if (f >= 108 && f < 121) lift = 8 * (f - 108);
        Image image(kWidth, kHeight, PixelFormat_BGRA8);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = std::min(255, 50 + (x * 3 + y + f) % 60 + lift);
                image.Set(x, y,
                          Bgra{static_cast<uint8_t>(v), static_cast<uint8_t>(std::min(255, v + 5)),
                               static_cast<uint8_t>(std::min(255, v + 10)), 255});
            }
        frames.push_back(std::move(image));
    }
    return frames;
}

TEST_F(ReferenceHost, StreamedOutputEqualsWholeClipRender) {
    const struct {
        const char* name;
        std::vector<Image> frames;
        float maxFrames;
    } clips[] = {{"demo", tool::MakeDemoClip().frames, 0.2f}, {"strobe", FlashesAndStrobe(), 1.0f}};
    for (const auto& clip : clips) {
        const std::string input = Path(std::string(clip.name) + ".raw");
        Write(input, Raw(clip.frames));
        const std::string size = std::to_string(clip.frames[0].Width()) + "x" + std::to_string(clip.frames[0].Height());
        for (const bool timeAccess : {false, true}) {
            const std::string expected = WholeClipRender(clip.frames, timeAccess, clip.maxFrames);
            ASSERT_NE(expected, Raw(clip.frames)) << clip.name << ": the clip must have frames the effect replaces";
            const std::string mode = timeAccess ? "time-access" : "sequential";
            const std::string common =
                "--raw " + size + " --mode " + mode + " --max-frames " + std::to_string(clip.maxFrames);
            const struct {
                const char* how;
                std::string arguments;
                std::string pipeFrom;
            } ways[] = {
                {"file on standard input", common + " <'" + input + "'", ""},
                {"file by --input", common + " --input '" + input + "' </dev/null", ""},
                {"pipe", common, input},
            };
            for (const auto& way : ways) {
                SCOPED_TRACE(std::string(clip.name) + ", " + mode + ", " + way.how);
                std::string messages;
                const std::string output = Path("out.raw");
                ASSERT_EQ(Run(way.arguments + " >'" + output + "'", &messages, way.pipeFrom), 0) << messages;
                // Every frame the effect asked for was held and handed back.
                EXPECT_EQ(messages.find("unbalanced"), std::string::npos) << messages;
                const std::string got = Read(output);
                ASSERT_EQ(got.size(), expected.size()) << messages;
                EXPECT_TRUE(got == expected) << "the output differs from the whole-clip render";
            }
        }
    }
}

TEST_F(ReferenceHost, StreamsThatAreEmptyOrEndInsideAFrameFail) {
    const std::string frame = Raw({SolidImage(8, 8, Bgra{90, 90, 90, 255})});
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "the raw stream is empty"},
        {"half a frame", frame.substr(0, frame.size() / 2), "ends inside a frame"},
        {"two frames and one byte", frame + frame + "x", "ends inside a frame"},
    };
    for (const auto& c : cases) {
        Write(Path("in.raw"), c.bytes);
        for (const char* mode : {"sequential", "time-access"})
            for (const bool pipe : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + mode + (pipe ? ", pipe" : ", file"));
                std::string messages;
                const std::string arguments = std::string("--raw 8x8 --mode ") + mode +
                                              (pipe ? "" : " <'" + Path("in.raw") + "'") + " >/dev/null";
                EXPECT_EQ(Run(arguments, &messages, pipe ? Path("in.raw") : ""), 1);
                EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
            }
    }
}

}  // namespace
}  // namespace host
