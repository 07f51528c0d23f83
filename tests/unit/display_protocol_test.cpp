// The messages between the library and its display helper: every message
// decodes to what was encoded, and whatever arrives that is not one whole,
// well-formed message of this version is dropped or breaks the stream,
// never misread.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/display_protocol.h"

using namespace platform::display_protocol;

namespace {

Message WindowMessage() {
    Message m;
    m.type = MessageType::ShowWindow;
    m.id = 7;
    m.window.title = "TavrinPro \xC3\xA9";
    m.window.level = 3;
    m.window.keepAbove = true;
    m.window.frame = {10, 20, 480, 202};
    m.window.contentFrame = {0, 0, 480, 300};
    m.window.defaultButton = "okButton";
    m.window.controlCount = 2;
    platform::Control ok;
    ok.kind = platform::ControlKind::Button;
    ok.outlet = "okButton";
    ok.frame = {370, 12, 96, 32};
    ok.text = "OK";
    ok.action = "ok:";
    platform::Control text;
    text.kind = platform::ControlKind::TextView;
    text.className = "Keys";
    text.hidden = true;
    text.enabled = false;
    text.state = 1;
    text.editable = true;
    text.alpha = 0.5;
    text.image = "/a/b.png";
    text.selectionStart = 2;
    text.selectionEnd = 5;
    m.window.controls = {{0, ok}, {1, text}};
    return m;
}

// Decodes exactly one message from `bytes`.
MessageReader::Result ReadOne(const std::string& bytes, Message& message, std::string& why) {
    MessageReader reader;
    reader.Append(bytes.data(), bytes.size());
    return reader.Next(message, why);
}

void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

}  // namespace

TEST(DisplayProtocol, EveryMessageDecodesToWhatWasEncoded) {
    std::vector<Message> messages;
    messages.push_back(WindowMessage());
    Message refresh = WindowMessage();
    refresh.type = MessageType::RefreshWindow;
    refresh.window.controls.erase(refresh.window.controls.begin());  // only control 1 changed
    messages.push_back(refresh);
    Message alert;
    alert.type = MessageType::RunAlert;
    alert.id = 9;
    alert.alert = {"Header", "Message", "OK", "Cancel", "Other", platform::AlertStyle::Critical};
    messages.push_back(alert);
    Message panel;
    panel.type = MessageType::RunFilePanel;
    panel.panel = {platform::FilePanelKind::Save, "/tmp/x", "Preset.fxpunka", "fxpunka"};
    messages.push_back(panel);
    Message answer;
    answer.type = MessageType::PanelAnswer;
    answer.answer = 1;
    answer.text = "/tmp/x/a.fxpunka";
    messages.push_back(answer);
    Message key;
    key.type = MessageType::KeyEquivalent;
    key.modifiers = platform::kModifierControl | platform::kModifierShift;
    key.text = "w";
    messages.push_back(key);
    Message widths;
    widths.type = MessageType::Widths;
    widths.widths = {{"okButton", 90}, {"productLabel", 311}};
    messages.push_back(widths);
    Message ready;
    ready.type = MessageType::Ready;
    ready.screen = {0, 0, 1280, 1024};
    messages.push_back(ready);

    for (const Message& sent : messages) {
        SCOPED_TRACE(MessageTypeName(uint16_t(sent.type)));
        const std::string bytes = Encode(sent);
        Message got;
        std::string why;
        ASSERT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Message) << why;
        EXPECT_EQ(got.type, sent.type);
        EXPECT_EQ(got.id, sent.id);
        // Every field is carried: encoding what was decoded gives the same bytes.
        EXPECT_EQ(Encode(got), bytes);
        EXPECT_EQ(got.window.controls.size(), sent.window.controls.size());
        EXPECT_EQ(got.text, sent.text);
        EXPECT_EQ(got.widths, sent.widths);
    }
    Message got;
    std::string why;
    ASSERT_EQ(ReadOne(Encode(WindowMessage()), got, why), MessageReader::Result::Message);
    const platform::Control& text = got.window.controls[1].control;
    EXPECT_EQ(got.window.controls[1].index, 1u);
    EXPECT_EQ(text.kind, platform::ControlKind::TextView);
    EXPECT_TRUE(text.hidden && !text.enabled && text.editable);
    EXPECT_EQ(text.selectionEnd, 5u);
    EXPECT_EQ(got.window.frame, (platform::Rect{10, 20, 480, 202}));
}

TEST(DisplayProtocol, MalformedMessagesAreDroppedWithTheirReason) {
    const std::string good = Encode(WindowMessage());
    // Byte offsets of the first control's fields in the window message.
    const std::size_t fields = kHeaderSize;
    const std::size_t titleSize = fields;
    const std::size_t afterTitle = titleSize + 4 + WindowMessage().window.title.size();
    const std::size_t keepAbove = afterTitle + 4;
    const std::size_t frameX = keepAbove + 1;
    const std::size_t afterDefault = frameX + 64 + 4 + 8;
    const std::size_t controlCount = afterDefault;
    const std::size_t firstIndex = afterDefault + 8;

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another version", [](std::string& b) { b[4] = 2; }, "protocol version 2"},
        {"unknown type", [](std::string& b) { b[6] = 60; }, "unknown type 60"},
        {"flag of 2", [&](std::string& b) { b[keepAbove] = 2; }, "neither 0 nor 1"},
        {"not a number", [&](std::string& b) { std::memset(&b[frameX], 0xFF, 8); }, "out of range"},
        {"index at the count",
         [&](std::string& b) { PutU32(b, firstIndex, 2); }, "index past the window's controls"},
        {"more controls than allowed",
         [&](std::string& b) { PutU32(b, controlCount, kMaxControls + 1); }, "more controls"},
        {"text longer than its message", [&](std::string& b) { PutU32(b, titleSize, 1000); }, "cut short"},
        {"text over the limit", [&](std::string& b) { PutU32(b, titleSize, kMaxText + 1); }, "size limit"},
        {"trailing bytes",
         [](std::string& b) {
             b += "xy";
             PutU32(b, 0, uint32_t(b.size() - 4));
         },
         "trailing bytes"},
        {"cut short",
         [](std::string& b) {
             b.resize(b.size() - 3);
             PutU32(b, 0, uint32_t(b.size() - 4));
         },
         "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        Message got;
        std::string why;
        EXPECT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Dropped);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The last index a window of two controls has is taken.
    std::string last = good;
    PutU32(last, firstIndex, 1);
    Message got;
    std::string why;
    EXPECT_EQ(ReadOne(last, got, why), MessageReader::Result::Message) << why;
}

TEST(DisplayProtocol, AStreamIsFramedWhateverItsPiecesAndALengthOverTheCapBreaksIt) {
    Message sync;
    sync.type = MessageType::Sync;
    sync.id = 1;
    std::string bad = Encode(sync);
    bad[6] = 99;  // unknown type, well framed
    const std::string stream = Encode(WindowMessage()) + bad + Encode(sync);

    MessageReader reader;
    std::vector<MessageReader::Result> results;
    for (char byte : stream) {  // one byte at a time
        reader.Append(&byte, 1);
        Message message;
        std::string why;
        MessageReader::Result result;
        while ((result = reader.Next(message, why)) != MessageReader::Result::NeedMore) results.push_back(result);
    }
    EXPECT_EQ(results, (std::vector<MessageReader::Result>{MessageReader::Result::Message,
                                                           MessageReader::Result::Dropped,
                                                           MessageReader::Result::Message}));
    EXPECT_EQ(reader.Buffered(), 0u);

    for (uint32_t length : {kMaxMessage + 1, uint32_t(kHeaderSize - 5)}) {
        std::string huge = Encode(sync);
        PutU32(huge, 0, length);
        Message message;
        std::string why;
        EXPECT_EQ(ReadOne(huge, message, why), MessageReader::Result::Broken) << length;
    }
    std::string atCap(4, '\0');
    PutU32(atCap, 0, kMaxMessage);
    Message message;
    std::string why;
    EXPECT_EQ(ReadOne(atCap, message, why), MessageReader::Result::NeedMore);
}

TEST(DisplayProtocol, TextsOverTheLimitAreCutBetweenCharacters) {
    Message m;
    m.type = MessageType::Refused;
    m.text = std::string(kMaxText - 1, 'a') + "\xC3\xA9" + "tail";  // é straddles the limit
    Message got;
    std::string why;
    ASSERT_EQ(ReadOne(Encode(m), got, why), MessageReader::Result::Message) << why;
    EXPECT_EQ(got.text, std::string(kMaxText - 1, 'a'));
}

TEST(DisplayProtocol, FuzzCorpusReplays) {
    const std::filesystem::path corpus =
        std::filesystem::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "display_protocol_fuzz";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MessageReader reader;
        reader.Append(bytes.data(), bytes.size());
        Message message;
        std::string why;
        while (true) {
            const MessageReader::Result result = reader.Next(message, why);
            if (result == MessageReader::Result::NeedMore || result == MessageReader::Result::Broken) break;
            if (result == MessageReader::Result::Message) {
                EXPECT_FALSE(Encode(message).empty());
            }
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}
