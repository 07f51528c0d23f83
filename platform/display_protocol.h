// The messages between the effect library's desktop client and the display
// helper (Contents/Linux/TavrinProUI), a process of the bundle's own that
// owns the display connection. Both sides include this header and compile
// display_protocol.cpp; neither links anything of the other.
//
// A message on the socket is a 12-byte header, little-endian:
//   u32 length   bytes after this field (header rest + fields), at most kMaxMessage
//   u16 version  the sender's kProtocolVersion
//   u16 type     MessageType
//   u32 id       the request's or the window's id
// then the type's fields: integers little-endian, doubles as IEEE-754 bits,
// texts as a u32 byte count and the bytes.
//
// The header keeps this shape in every version of the protocol, so that a
// side can always frame the other's messages and read which version it
// speaks; only the fields after it change with kProtocolVersion.
//
// What a side reads is outside input: every size is capped, every number
// checked against its range, and a message that does not decode whole is
// dropped (MessageReader says why). Only a length over the cap breaks the
// stream, since nothing after it can be framed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/alert.h"
#include "platform/file_panel.h"
#include "platform/window_model.h"

namespace platform::display_protocol {

// Raised whenever a message changes shape.
constexpr uint16_t kProtocolVersion = 1;

constexpr std::size_t kHeaderSize = 12;
constexpr uint32_t kMaxMessage = 1u << 20;
constexpr uint32_t kMaxText = 64u * 1024;
constexpr uint32_t kMaxControls = 256;
// Coordinates are screen points; anything beyond this is not a window.
constexpr double kMaxCoordinate = 1e6;

// The helper's file name, beside the effect library.
#define TAVRIN_DISPLAY_HELPER_FILE "TavrinProUI"

enum class MessageType : uint16_t {
    // Library to helper.
    ShowWindow = 1,  // id: window; window: the whole model
    RefreshWindow,   // id: window; window: its fields and the controls that changed
    CloseWindow,     // id: window
    ForgetWindow,    // id: window
    RunAlert,        // id: request; alert
    RunFilePanel,    // id: request; panel
    Sync,            // id: request; answered by Synced once everything before it was handled
    MeasureWindow,   // id: request; index: window id; answered by Widths

    // Helper to library.
    Ready = 64,      // screen: the usable screen area; sent once the display is open
    Refused,         // text: why the display cannot be opened; the helper then ends
    AlertAnswer,     // id: request; answer: an AlertResponse
    PanelAnswer,     // id: request; answer: 1 chosen, 0 cancelled; text: the path
    Synced,          // id: request
    Widths,          // id: request; widths: each named widget's natural width
    Clicked,         // id: window; index: the control the user clicked
    CloseRequested,  // id: window; the title bar's close button or Escape
    KeyEquivalent,   // id: window; modifiers, text: the characters ignoring modifiers
    TextEdited,      // id: window; index: the control; text: its whole new text
};

// A name for log lines ("ShowWindow"), or null for a type not defined.
const char* MessageTypeName(uint16_t type);

struct IndexedControl {
    uint32_t index = 0;
    Control control;
};

// What the helper needs of a window: its own fields and its controls, each
// under its index in the model (a refresh carries only those that changed).
struct WindowModel {
    std::string title;
    int32_t level = 0;
    bool keepAbove = false;  // belongs to a host window or floats
    Rect frame;
    Rect contentFrame;
    std::string defaultButton;
    uint32_t controlCount = 0;  // controls in the model, all of them
    std::vector<IndexedControl> controls;
};

struct Message {
    // Decode fills these three from the header even for a message it
    // refuses, so a message of another version still names its version.
    uint16_t version = kProtocolVersion;
    MessageType type = MessageType::Sync;  // as received: may be a type not defined here
    uint32_t id = 0;
    WindowModel window;  // ShowWindow, RefreshWindow
    Alert alert;         // RunAlert
    FilePanel panel{FilePanelKind::Open, {}, {}, {}};  // RunFilePanel
    uint32_t index = 0;                                // Clicked, TextEdited, MeasureWindow
    int32_t answer = 0;                                // AlertAnswer, PanelAnswer
    uint32_t modifiers = 0;                            // KeyEquivalent
    std::string text;                                  // Refused, PanelAnswer, KeyEquivalent, TextEdited
    Rect screen;                                       // Ready
    std::vector<std::pair<std::string, int32_t>> widths;  // Widths
};

// The message's bytes on the socket, header included, with
// message.version in the header.
//
// A message of this version always decodes on the other side:
//  - each text is cut to kMaxText bytes, between UTF-8 characters;
//  - a window lists at most min(controlCount, kMaxControls) controls, those
//    whose index is below that count; a Widths message at most kMaxControls;
//  - coordinates are held within kMaxCoordinate and an alpha within 0 to 1
//    (a value that is not a number becomes 0);
//  - when the whole message would still be longer than kMaxMessage, every
//    text of it is cut to one common length, the longest with which it fits
//    (between characters too): texts no longer than that go whole, and only
//    the longer ones lose their ends.
// The type, the enumerations and the answers are the caller's and must be
// values this header defines.
//
// `cut`, when given, is set to whether any text was sent shorter than the
// message holds, by either limit: the other side then shows less than the
// model says, and the caller may tell the user so.
std::string Encode(const Message& message, bool* cut = nullptr);

// Decodes one message's bytes (header included); false with the reason in
// `why` when they are not one whole, well-formed message of this version.
// Once the header is read whole, message.version, type and id hold what it
// says even when the result is false (a message of another version: why is
// "a message of protocol version N").
bool Decode(const uint8_t* bytes, std::size_t size, Message& message, std::string& why);

// Frames the byte stream from the other side into messages.
class MessageReader {
public:
    enum class Result {
        Message,  // `message` holds the next one
        Dropped,  // a whole message that was malformed, unknown or of another
                  // version: `why` says which; `message` holds its header
        NeedMore, // wait for more bytes
        Broken,   // the stream cannot be framed any more (`why`): give it up
    };

    void Append(const char* bytes, std::size_t size) { m_Buffer.append(bytes, size); }
    Result Next(Message& message, std::string& why);
    std::size_t Buffered() const { return m_Buffer.size() - m_nConsumed; }

private:
    std::string m_Buffer;
    std::size_t m_nConsumed = 0;
};

}  // namespace platform::display_protocol
