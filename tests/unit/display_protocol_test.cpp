// The messages between the library and its display helper: every message
// decodes to what was encoded, and whatever arrives that is not one whole,
// well-formed message of this version is dropped or breaks the stream,
// never misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/display_protocol.h"

using namespace platform::display_protocol;

namespace {

// Builds a window message whose two controls set many fields away from their defaults, so that a
// round trip shows each field is carried. The tests that follow take byte offsets and values from
// it: the title size, the 8-byte default button name, and the alpha of 0.5, which FindF64 needs to
// be unique.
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
    // Each entry pairs a control with its index. Both indexes, 0 and 1, lie below controlCount 2,
    // which the malformed-message cases rely on when they move the first index to 2.
    m.window.controls = {{0, ok}, {1, text}};
    return m;
}

// Decodes exactly one message from `bytes`.
MessageReader::Result ReadOne(const std::string& bytes, Message& message, std::string& why) {
    // A fresh reader per call means no bytes from an earlier case linger. Only the first result is
    // returned, so any bytes after the first message go unread.
    MessageReader reader;
    reader.Append(bytes.data(), bytes.size());
    return reader.Next(message, why);
}

// Writes `value` little-endian over the four bytes starting at `at`. It overwrites in place and
// never grows the string, so `at + 4` must not pass its end. Offset 0 is how the tests rewrite a
// message's length prefix.
void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

// Copies the double's bit pattern through memcpy and writes it little-endian, the same way PutU32
// writes integers. A test can therefore plant NaN, infinity or a value one step past a limit
// exactly as it would sit on the wire.
void PutF64(std::string& bytes, std::size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + i] = char(uint8_t(bits >> (8 * i)));
}

// Where the one double of this value sits in `bytes`.
std::size_t FindF64(const std::string& bytes, double value) {
    std::string pattern(8, '\0');
    PutF64(pattern, 0, value);
    // Both expectations fail the calling test, without stopping it, when the pattern is missing or
    // appears twice; a second match would make the returned offset ambiguous.
    const std::size_t at = bytes.find(pattern);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(pattern, at + 1), std::string::npos) << "the value is not unique";
    return at;
}

// Every text a message of these types carries, in order.
std::vector<std::string> Texts(const Message& m) {
    // Sent and received messages go through the same fixed order: title, default button, then five
    // texts per listed control, then each width's name. Index i therefore names the same field on
    // both sides.
    std::vector<std::string> texts = {m.window.title, m.window.defaultButton};
    for (const IndexedControl& item : m.window.controls) {
        const platform::Control& c = item.control;
        texts.insert(texts.end(), {c.outlet, c.className, c.text, c.image, c.action});
    }
    for (const auto& [name, width] : m.widths) texts.push_back(name);
    return texts;
}

// The byte length of the UTF-8 character that starts with `lead`.
std::size_t CharacterLength(char lead) {
    const auto byte = uint8_t(lead);
    // Classifies by the lead byte. For example, 0x41 gives 1 and 0xC3 gives 2. A continuation byte
    // (0x80 to 0xBF) also falls below 0xE0 and gives 2, so the result only means something at a
    // character start.
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

// Encodes one message of each of eight types, decodes it and compares. Re-encoding the decoded
// message covers every field without naming each one. A final decode of the window message checks
// a few fields directly, so that a field the encoder and decoder both drop cannot pass unnoticed.
TEST(DisplayProtocol, EveryMessageDecodesToWhatWasEncoded) {
    std::vector<Message> messages;
    messages.push_back(WindowMessage());
    Message refresh = WindowMessage();
    refresh.type = MessageType::RefreshWindow;
    // controlCount stays 2 while only the entry with index 1 is listed; a refresh may list fewer
    // controls than the window has.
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
        // cut starts true, so the EXPECT_FALSE below shows that Encode wrote false rather than
        // leaving the flag as it was.
        bool cut = true;
        const std::string bytes = Encode(sent, &cut);
        EXPECT_FALSE(cut);
        Message got;
        std::string why;
        ASSERT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Message) << why;
        EXPECT_EQ(got.type, sent.type);
        EXPECT_EQ(got.id, sent.id);
        // Every field is carried: encoding what was decoded gives the same bytes.
        EXPECT_EQ(Encode(got), bytes);
        // The byte comparison above already covers these fields; checking them separately gives a
        // readable failure when the bytes differ.
        EXPECT_EQ(got.window.controls.size(), sent.window.controls.size());
        EXPECT_EQ(got.text, sent.text);
        EXPECT_EQ(got.widths, sent.widths);
    }
    Message got;
    std::string why;
    ASSERT_EQ(ReadOne(Encode(WindowMessage()), got, why), MessageReader::Result::Message);
    // Entry 1 is the text view. Its index 1 must come back as written, not as its position in the
    // list.
    const platform::Control& text = got.window.controls[1].control;
    EXPECT_EQ(got.window.controls[1].index, 1u);
    EXPECT_EQ(text.kind, platform::ControlKind::TextView);
    EXPECT_TRUE(text.hidden && !text.enabled && text.editable);
    EXPECT_EQ(text.selectionEnd, 5u);
    EXPECT_EQ(got.window.frame, (platform::Rect{10, 20, 480, 202}));
}

// Each case damages one field of a validly encoded message and expects Dropped with a reason that
// contains the given words. The last check shows that the index bound is strict, not off by one.
TEST(DisplayProtocol, MalformedMessagesAreDroppedWithTheirReason) {
    const std::string window = Encode(WindowMessage());
    // Byte offsets of the window's fields.
    const std::size_t fields = kHeaderSize;
    // Offsets follow the window's field order. The title is a 4-byte size and its bytes, then a
    // 4-byte level, a 1-byte keepAbove flag, two frames of four doubles each (64 bytes), and the
    // default button's 4-byte size plus its 8 bytes.
    const std::size_t titleSize = fields;
    const std::size_t afterTitle = titleSize + 4 + WindowMessage().window.title.size();
    const std::size_t keepAbove = afterTitle + 4;
    const std::size_t frameX = keepAbove + 1;
    const std::size_t afterDefault = frameX + 64 + 4 + 8;
    const std::size_t controlCount = afterDefault;
    // The control count is followed by a second count, the number of entries actually listed. The
    // first entry's 4-byte index comes next, and then its 4-byte kind.
    const std::size_t listed = controlCount + 4;
    const std::size_t firstIndex = afterDefault + 8;
    const std::size_t firstKind = firstIndex + 4;
    // The alpha field sits after several variable-length control texts, so its offset is found by
    // searching for the one 0.5 in the bytes.
    const std::size_t alpha = FindF64(window, WindowMessage().window.controls[1].control.alpha);

    Message m;
    m.type = MessageType::RunAlert;
    m.alert = {"Header", "Message", "OK", "", "", platform::AlertStyle::Informational};
    // The same message is encoded under four types. Each type writes only its own fields, so
    // alertAnswer and panelAnswer start their single number at `fields`.
    const std::string alert = Encode(m);
    m.type = MessageType::RunFilePanel;
    const std::string panel = Encode(m);
    m.type = MessageType::AlertAnswer;
    const std::string alertAnswer = Encode(m);
    m.type = MessageType::PanelAnswer;
    const std::string panelAnswer = Encode(m);
    m.type = MessageType::Widths;
    m.widths = {{"okButton", 90}, {"productLabel", 311}};
    const std::string widths = Encode(m);

    // Each last enumerator plus one is the smallest value past the range, so every "past the last"
    // case probes the exact edge.
    const uint32_t lastKind = uint32_t(platform::ControlKind::TextView);
    const uint32_t lastStyle = uint32_t(platform::AlertStyle::Critical);
    const uint32_t lastPanel = uint32_t(platform::FilePanelKind::Open);
    const uint32_t lastAnswer = uint32_t(platform::AlertResponse::NoAnswer);
    struct Case {
        const char* name;
        // `message` is a reference to one of the locals above; every case copies it before
        // damaging it, so no case sees another's damage.
        const std::string& message;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another version", window, [](std::string& b) { b[4] = 2; }, "protocol version 2"},
        {"unknown type", window, [](std::string& b) { b[6] = 60; }, "unknown type 60"},
        {"flag of 2", window, [&](std::string& b) { b[keepAbove] = 2; }, "neither 0 nor 1"},
        {"not a number", window, [&](std::string& b) { std::memset(&b[frameX], 0xFF, 8); }, "out of range"},
        {"coordinate past the range", window,
         [&](std::string& b) { PutF64(b, frameX, std::nextafter(kMaxCoordinate, 2 * kMaxCoordinate)); },
         "out of range"},
        {"coordinate past the range below", window,
         [&](std::string& b) { PutF64(b, frameX, -std::nextafter(kMaxCoordinate, 2 * kMaxCoordinate)); },
         "out of range"},
        {"alpha below 0", window, [&](std::string& b) { PutF64(b, alpha, std::nextafter(0.0, -1.0)); }, "out of range"},
        {"alpha above 1", window, [&](std::string& b) { PutF64(b, alpha, std::nextafter(1.0, 2.0)); }, "out of range"},
        {"control kind past the last", window, [&](std::string& b) { PutU32(b, firstKind, lastKind + 1); },
         "unknown choice"},
        {"alert style past the last", alert, [&](std::string& b) { PutU32(b, b.size() - 4, lastStyle + 1); },
         "unknown choice"},
        {"panel kind past the last", panel, [&](std::string& b) { PutU32(b, fields, lastPanel + 1); },
         "unknown choice"},
        {"alert answer below 0", alertAnswer, [&](std::string& b) { PutU32(b, fields, uint32_t(-1)); },
         "unknown answer"},
        {"alert answer past the last", alertAnswer, [&](std::string& b) { PutU32(b, fields, lastAnswer + 1); },
         "unknown answer"},
        {"panel answer of 2", panelAnswer, [&](std::string& b) { PutU32(b, fields, 2); }, "unknown answer"},
        {"index at the count", window, [&](std::string& b) { PutU32(b, firstIndex, 2); },
         "index past the window's controls"},
        {"more controls than allowed", window, [&](std::string& b) { PutU32(b, controlCount, kMaxControls + 1); },
         "more controls than a window may have"},
        {"more controls listed than the window has", window, [&](std::string& b) { PutU32(b, listed, 3); },
         "more controls listed"},
        {"more widths than allowed", widths, [&](std::string& b) { PutU32(b, fields, kMaxControls + 1); },
         "more widths"},
        {"text longer than its message", window, [&](std::string& b) { PutU32(b, titleSize, 1000); }, "cut short"},
        {"text over the limit", window, [&](std::string& b) { PutU32(b, titleSize, kMaxText + 1); }, "size limit"},
        {"trailing bytes", window,
         [](std::string& b) {
             b += "xy";
             PutU32(b, 0, uint32_t(b.size() - 4));
         },
         "trailing bytes"},
        {"cut short", window,
         [](std::string& b) {
             b.resize(b.size() - 3);
             PutU32(b, 0, uint32_t(b.size() - 4));
         },
         "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.message;
        c.damage(bytes);
        Message got;
        std::string why;
        // Every case expects Dropped, never Broken: the length prefix stays consistent, so the
        // reader can skip the whole message and go on.
        EXPECT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Dropped);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The last index a window of two controls has is taken.
    std::string last = window;
    // Index 1 is count minus one, the highest an entry may carry; with it the window must still
    // decode.
    PutU32(last, firstIndex, 1);
    Message got;
    std::string why;
    EXPECT_EQ(ReadOne(last, got, why), MessageReader::Result::Message) << why;
}

// Each boundary value is encoded and decoded, and the decoded message must encode to the same
// bytes. That shows the value was neither refused nor moved by the decoder. Every case starts from
// the window message and, where needed, only changes the type.
TEST(DisplayProtocol, ValuesAtTheEndsOfTheirRangesAreTaken) {
    struct Case {
        const char* name;
        std::function<void(Message&)> set;
    };
    const std::vector<Case> cases = {
        {"coordinates at the range",
         [](Message& m) {
             // The frame holds both coordinate limits, one of each sign, and a zero height.
             m.window.frame = {kMaxCoordinate, -kMaxCoordinate, kMaxCoordinate, 0};
         }},
        {"alpha 0", [](Message& m) { m.window.controls[1].control.alpha = 0; }},
        {"alpha 1", [](Message& m) { m.window.controls[1].control.alpha = 1; }},
        {"open panel",
         [](Message& m) {
             m.type = MessageType::RunFilePanel;
             m.panel.kind = platform::FilePanelKind::Open;
         }},
        {"first alert answer",
         [](Message& m) {
             m.type = MessageType::AlertAnswer;
             // Default and NoAnswer are the two ends of the answers the reader accepts; "alert
             // answer below 0" and "past the last" drop the values just outside them.
             m.answer = int32_t(platform::AlertResponse::Default);
         }},
        {"last alert answer",
         [](Message& m) {
             m.type = MessageType::AlertAnswer;
             m.answer = int32_t(platform::AlertResponse::NoAnswer);
         }},
        {"panel cancelled",
         [](Message& m) {
             m.type = MessageType::PanelAnswer;
             // A panel answer may only be 0 or 1, as "panel answer of 2" shows by being dropped.
             m.answer = 0;
         }},
        {"panel chosen",
         [](Message& m) {
             m.type = MessageType::PanelAnswer;
             m.answer = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message sent = WindowMessage();
        c.set(sent);
        const std::string bytes = Encode(sent);
        Message got;
        std::string why;
        ASSERT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Message) << why;
        EXPECT_EQ(Encode(got), bytes);
    }
}

// A message claiming the next protocol version is dropped with an exact reason. Version, type and
// id are still read from the header, whatever follows it.
TEST(DisplayProtocol, AMessageOfAnotherVersionStillNamesItsVersionTypeAndId) {
    // Fields of another shape and a type this version lacks: the header
    // alone says who sent what.
    for (const uint16_t type : {uint16_t(MessageType::Ready), uint16_t(200)}) {
        Message sent;
        sent.version = kProtocolVersion + 1;
        sent.type = MessageType(type);
        sent.id = 5;
        // The appended bytes stand for fields of another shape. Rewriting the length prefix keeps
        // the message well framed, so the reader drops it rather than breaking the stream.
        std::string bytes = Encode(sent) + "more fields";
        PutU32(bytes, 0, uint32_t(bytes.size() - 4));
        Message got;
        std::string why;
        EXPECT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Dropped);
        EXPECT_EQ(why, "a message of protocol version " + std::to_string(kProtocolVersion + 1));
        EXPECT_EQ(got.version, kProtocolVersion + 1);
        EXPECT_EQ(uint16_t(got.type), type);
        EXPECT_EQ(got.id, 5u);
    }
}

// The encoder sends a window whose list does not match its count in a form the reader accepts. It
// caps the count at 256, drops entries whose index reaches the count, and lists no more entries
// than the count.
TEST(DisplayProtocol, AWindowListsAtMostTheControlsItsCountAllows) {
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint32_t> indexes;
        uint32_t sentCount;
        std::vector<uint32_t> sentIndexes;
    };
    std::vector<uint32_t> all300(300);
    for (uint32_t i = 0; i < all300.size(); ++i) all300[i] = i;
    // The first 256 indexes of all300 are what the "past the cap" case expects to survive once the
    // count of 300 is cut to 256.
    const std::vector<uint32_t> all256(all300.begin(), all300.begin() + 256);
    const std::vector<Case> cases = {
        {"a full window", 256, all256, 256, all256},
        {"past the cap", 300, all300, 256, all256},
        {"an index past the count", 2, {5, 0}, 2, {0}},
        {"one index listed thrice", 2, {0, 0, 0}, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message sent = WindowMessage();
        sent.window.controlCount = c.count;
        sent.window.controls.clear();
        for (uint32_t index : c.indexes) {
            platform::Control control;
            control.text = "control " + std::to_string(index);
            sent.window.controls.push_back({index, control});
        }
        Message got;
        std::string why;
        // Each control's text names its index, so the check below shows that every decoded entry
        // kept its own control and not a neighbour's.
        ASSERT_EQ(ReadOne(Encode(sent), got, why), MessageReader::Result::Message) << why;
        EXPECT_EQ(got.window.controlCount, c.sentCount);
        std::vector<uint32_t> indexes;
        for (const IndexedControl& item : got.window.controls) {
            indexes.push_back(item.index);
            EXPECT_EQ(item.control.text, "control " + std::to_string(item.index));
        }
        EXPECT_EQ(indexes, c.sentIndexes);
    }
}

// The encoder moves out-of-range numbers to the nearest end of their range instead of refusing
// them. NaN becomes 0, infinities and 2 × kMaxCoordinate become ±kMaxCoordinate, and alpha is
// clamped into [0, 1].
TEST(DisplayProtocol, NumbersOutOfRangeAreSentAtTheEndOfTheirRange) {
    const double inf = std::numeric_limits<double>::infinity();
    Message sent = WindowMessage();
    sent.window.frame = {std::nan(""), inf, -inf, 2 * kMaxCoordinate};
    sent.window.controls[0].control.alpha = 1.5;
    sent.window.controls[1].control.alpha = -0.5;
    Message got;
    std::string why;
    ASSERT_EQ(ReadOne(Encode(sent), got, why), MessageReader::Result::Message) << why;
    EXPECT_EQ(got.window.frame, (platform::Rect{0, kMaxCoordinate, -kMaxCoordinate, kMaxCoordinate}));
    EXPECT_EQ(got.window.controls[0].control.alpha, 1.0);
    EXPECT_EQ(got.window.controls[1].control.alpha, 0.0);
}

// Texts are cut only when the whole message would pass kMaxMessage bytes after the length prefix.
// The cases are a message of exactly the cap, one a byte over, and two far over. Each cut message
// must still decode and re-encode to the same bytes.
TEST(DisplayProtocol, AMessageOverTheCapHasItsLongestTextsCutToOneLengthThatFits) {
    // Widths of these names make a message of exactly the cap: 12 bytes of
    // header, the count, and for each name its size, its bytes and its width.
    const auto widthsOfLength = [](std::size_t total) {
        Message m;
        m.type = MessageType::Widths;
        const std::size_t names = 16;
        // For example, with total T: 8 bytes of header and 4 of count leave T − 12, and each of
        // the 16 entries spends 4 bytes on its size and 4 on its width, leaving T − 12 − 128 bytes
        // of name.
        std::size_t left = total - 8 - 4 - names * 8;
        for (std::size_t i = 0; i < names; ++i) {
            // Names take up to kMaxText each, and the remainder leaves the later names shorter or
            // empty. A letter per name keeps each text distinct.
            const std::size_t size = std::min<std::size_t>(left, kMaxText);
            m.widths.push_back({std::string(size, char('a' + i)), int32_t(i)});
            left -= size;
        }
        return m;
    };
    Message textViews = WindowMessage();  // 20 text views of 60,000 bytes
    textViews.window.controlCount = 22;
    for (uint32_t i = 2; i < 22; ++i) {
        platform::Control view;
        view.kind = platform::ControlKind::TextView;
        // 30,000 two-byte characters make 60,000 bytes, and a cut landing mid-character would
        // leave a partial character behind.
        for (int c = 0; c < 30000; ++c) view.text += "\xC3\xA9";  // é: cut only between characters
        textViews.window.controls.push_back({i, view});
    }
    Message widths;
    widths.type = MessageType::Widths;
    // 256 names of kMaxText bytes each, so the cut has to shorten every name and not just a few.
    for (int i = 0; i < 256; ++i) widths.widths.push_back({std::string(kMaxText, 'n'), i});

    struct Case {
        const char* name;
        Message message;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"exactly the cap", widthsOfLength(kMaxMessage), false},
        {"one byte over the cap", widthsOfLength(kMaxMessage + 1), true},
        {"20 text views of 60,000 bytes", textViews, true},
        {"256 widths of 64 KiB names", widths, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts opposite to the expected answer, so a stale value cannot pass.
        bool cut = !c.cut;
        const std::string bytes = Encode(c.message, &cut);
        EXPECT_EQ(cut, c.cut);
        // The first 4 bytes are the length prefix, which the cap does not count.
        EXPECT_LE(bytes.size() - 4, kMaxMessage);
        Message got;
        std::string why;
        ASSERT_EQ(ReadOne(bytes, got, why), MessageReader::Result::Message) << why;
        EXPECT_EQ(Encode(got), bytes);

        // Each text is whole or cut at the last character within one common
        // length, so that the short ones stay whole and the longest lose
        // their ends; one more character on each cut text would not fit.
        const std::vector<std::string> sent = Texts(c.message), received = Texts(got);
        ASSERT_EQ(received.size(), sent.size());
        // grown starts at the payload size; each cut text then adds the length of the character
        // that would come next, to show that one more character each would pass the cap.
        std::size_t longest = 0, cutTexts = 0, grown = bytes.size() - 4;
        // longest is the longest text received, which is the common length every cut text was held
        // to.
        for (std::size_t i = 0; i < sent.size(); ++i) longest = std::max(longest, received[i].size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(sent[i].compare(0, received[i].size(), received[i]), 0) << "text " << i << " is not a prefix";
            if (received[i].size() == sent[i].size()) continue;
            ++cutTexts;
            const std::size_t next = CharacterLength(sent[i][received[i].size()]);
            // received + next > longest means the text was cut at the last character boundary
            // within the common length, not earlier.
            EXPECT_GT(received[i].size() + next, longest) << "text " << i << " cut shorter than the others";
            grown += next;
        }
        EXPECT_EQ(cutTexts > 0, c.cut);
        if (c.cut) {
            // If the payload plus one more character on each cut text still fit the cap, the
            // common length could have been larger.
            EXPECT_GT(grown, kMaxMessage) << "the texts could have been longer";
        }
    }
    // The window's short texts went whole.
    Message got;
    std::string why;
    ASSERT_EQ(ReadOne(Encode(textViews), got, why), MessageReader::Result::Message) << why;
    // The title and the OK button's text are far below the common length, so they must arrive
    // whole.
    EXPECT_EQ(got.window.title, textViews.window.title);
    EXPECT_EQ(got.window.controls[0].control.text, "OK");
}

// Compares Encode's output with byte strings written out by hand, so that any change to the wire
// format fails here.
TEST(DisplayProtocol, AMessageThatFitsIsSentAsItWas) {
    // The bytes on the socket, spelled out: a change here is a change of
    // the protocol's version.
    Message edited;
    edited.type = MessageType::TextEdited;
    edited.id = 7;
    edited.index = 1;
    edited.text = "ab";
    Message ready;
    ready.type = MessageType::Ready;
    ready.screen = {0, 0, 1280, 1024};
    // The explicit lengths are needed because the strings contain zero bytes, which would end a
    // plain C string early.
    const std::string editedBytes("\x12\0\0\0\x01\0\x49\0\x07\0\0\0\x01\0\0\0\x02\0\0\0ab", 22);
    const std::string readyBytes(
        "\x28\0\0\0\x01\0\x40\0\0\0\0\0"
        "\0\0\0\0\0\0\0\0"
        "\0\0\0\0\0\0\0\0"
        "\0\0\0\0\0\0\x94\x40"
        "\0\0\0\0\0\0\x90\x40",
        44);
    for (const auto& [message, expected] : {std::pair{edited, editedBytes}, std::pair{ready, readyBytes}}) {
        // cut starts true so the test shows that Encode cleared it.
        bool cut = true;
        EXPECT_EQ(Encode(message, &cut), expected);
        EXPECT_FALSE(cut);
    }
}

// Three messages are fed one byte at a time. The middle one has an unknown type but is well
// framed, so it is dropped and the next message still decodes. A length prefix above kMaxMessage,
// or too small for a header, breaks the stream instead.
TEST(DisplayProtocol, AStreamIsFramedWhateverItsPiecesAndALengthOverTheCapBreaksIt) {
    Message sync;
    sync.type = MessageType::Sync;
    sync.id = 1;
    std::string bad = Encode(sync);
    // Byte 6 is the type field, as in "unknown type" above.
    bad[6] = 99;  // unknown type, well framed
    const std::string stream = Encode(WindowMessage()) + bad + Encode(sync);

    MessageReader reader;
    std::vector<MessageReader::Result> results;
    // The inner loop drains every result the latest byte allows; each message must appear exactly
    // once, when its last byte arrives.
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
    // Nothing is left buffered once the last message is read.
    EXPECT_EQ(reader.Buffered(), 0u);

    // kHeaderSize counts the length prefix, so kHeaderSize − 5 is one byte short of the header
    // that must follow the prefix.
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
    // A length of exactly kMaxMessage is allowed. With only the prefix buffered, the reader waits
    // for more bytes instead of breaking.
    EXPECT_EQ(ReadOne(atCap, message, why), MessageReader::Result::NeedMore);
}

TEST(DisplayProtocol, ALongStreamIsFramedWhateverItsPieces) {
    // Messages of many lengths, well past the point where the reader drops
    // what it has read, fed byte by byte and in pieces that end anywhere in
    // a message, so that the reader's buffer is also compacted while part
    // of a message is still in it.
    std::vector<std::string> messages;
    std::string stream;
    // Window, TextEdited and Sync messages repeat in turn. TextEdited texts run from 0 to 96 bytes
    // (i % 97), so message lengths vary and their boundaries fall at many offsets.
    for (uint32_t i = 0; i < 400; ++i) {
        Message m = WindowMessage();
        if (i % 3 == 1) {
            m.type = MessageType::TextEdited;
            m.index = i;
            m.text = std::string(i % 97, 'x');
        } else if (i % 3 == 2) {
            m.type = MessageType::Sync;
        }
        m.id = i;
        messages.push_back(Encode(m));
        stream += messages.back();
    }
    // The stream must exceed 32 KiB so that it runs well past the point the test's opening comment
    // describes.
    ASSERT_GT(stream.size(), 8 * 4096u);
    // The second feed cycles through piece sizes just above and below 4096 and 8192, mixed with
    // tiny ones. Pieces therefore end at varied points inside messages.
    const std::vector<std::vector<std::size_t>> feeds = {{1}, {4097, 3, 5000, 1, 11, 8191, 2, 4099}};
    for (const std::vector<std::size_t>& pieces : feeds) {
        SCOPED_TRACE(pieces.size() == 1 ? "byte by byte" : "in odd pieces");
        MessageReader reader;
        std::vector<std::string> got;
        for (std::size_t fed = 0, piece = 0; fed < stream.size(); ++piece) {
            const std::size_t size = std::min(pieces[piece % pieces.size()], stream.size() - fed);
            reader.Append(stream.data() + fed, size);
            fed += size;
            // The buffer may never hold more than the bytes fed so far.
            ASSERT_LE(reader.Buffered(), stream.size());
            Message message;
            std::string why;
            MessageReader::Result result;
            while ((result = reader.Next(message, why)) == MessageReader::Result::Message)
                got.push_back(Encode(message));
            // Every message in this stream is valid, so after draining the reader must stop at
            // NeedMore; a Dropped or Broken result fails here, with its reason.
            ASSERT_EQ(result, MessageReader::Result::NeedMore) << why;
        }
        EXPECT_EQ(got, messages);
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

// A text longer than kMaxText is cut back to the last character that fits whole, and Encode
// reports it. A text of exactly kMaxText is sent unchanged and not reported.
TEST(DisplayProtocol, TextsOverTheLimitAreCutBetweenCharacters) {
    Message m;
    m.type = MessageType::Refused;
    // The two-byte character occupies bytes kMaxText − 1 and kMaxText, so only its first byte is
    // within the limit.
    m.text = std::string(kMaxText - 1, 'a') + "\xC3\xA9" + "tail";  // é straddles the limit
    Message got;
    std::string why;
    bool cut = false;
    ASSERT_EQ(ReadOne(Encode(m, &cut), got, why), MessageReader::Result::Message) << why;
    // The whole character and the tail are gone, leaving kMaxText − 1 bytes.
    EXPECT_EQ(got.text, std::string(kMaxText - 1, 'a'));
    EXPECT_TRUE(cut);

    // cut is still true from the first case, so EXPECT_FALSE shows this Encode call cleared it.
    m.text = std::string(kMaxText, 'a');
    ASSERT_EQ(ReadOne(Encode(m, &cut), got, why), MessageReader::Result::Message) << why;
    EXPECT_EQ(got.text, m.text);
    EXPECT_FALSE(cut);
}

// Replays every file of the fuzz corpus through one reader. The test reads until the reader needs
// more bytes or breaks, and checks that each accepted message is exactly the bytes it consumed.
// Zero files fails the test, so an empty or misplaced corpus is noticed.
TEST(DisplayProtocol, FuzzCorpusReplays) {
    const std::filesystem::path corpus =
        std::filesystem::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "display_protocol_fuzz";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        MessageReader reader;
        reader.Append(bytes.data(), bytes.size());
        Message message;
        std::string why;
        for (std::size_t offset = 0;;) {
            // The change in Buffered across one Next call is the number of bytes that message
            // took, whether it was accepted or dropped.
            const std::size_t before = reader.Buffered();
            const MessageReader::Result result = reader.Next(message, why);
            // Both results end the file: NeedMore because the input is finished, Broken because
            // the stream cannot be read further.
            if (result == MessageReader::Result::NeedMore || result == MessageReader::Result::Broken) break;
            const std::size_t length = before - reader.Buffered();
            // What is taken is exactly what the encoder writes.
            if (result == MessageReader::Result::Message) {
                EXPECT_EQ(Encode(message), bytes.substr(offset, length));
            }
            // Dropped messages advance the offset too, so the next accepted message is compared
            // against its own bytes.
            offset += length;
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}
