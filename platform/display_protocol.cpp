/*
 * Turns display-helper messages into length-prefixed little-endian frames and back: a u32 length
 * of the rest, then a u16 version, a u16 type, a u32 id and the fields of that type. Writer
 * serialises fields, and in measuring mode only counts them, so Encode can find the longest text
 * cut that keeps a message within kMaxMessage before building it. Reader checks every field
 * against its bounds and keeps the first failure reason, which Decode reports while keeping the
 * header it read. MessageReader::Next cuts whole frames out of a buffered byte stream, decodes
 * each one and compacts the buffer. Each Put function and its Get counterpart must handle the same
 * fields in the same order.
 */
#include "platform/display_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::display_protocol {

namespace {

// Writes a message's fields, cutting each text to at most `textLimit` bytes.
// A measuring writer only counts the bytes it would write, so that the
// length of a message under another text limit costs no copy.
class Writer {
public:
    explicit Writer(std::size_t textLimit, bool measure = false) : m_nTextLimit(textLimit), m_bMeasure(measure) {}

    void U8(uint8_t value) {
        if (m_bMeasure)
            ++m_nSize;
        else
            m_Bytes.push_back(char(value));
    }
    // Every wider value is built from U8 low byte first, so a measuring writer counts it through
    // the same path.
    void U16(uint16_t value) {
        U8(uint8_t(value));
        U8(uint8_t(value >> 8));
    }
    void U32(uint32_t value) {
        U16(uint16_t(value));
        U16(uint16_t(value >> 16));
    }
    void I32(int32_t value) { U32(uint32_t(value)); }
    // Within [low, high]; a value that is not a number is sent as 0, which
    // every range here holds.
    void F64(double value, double low = -kMaxCoordinate, double high = kMaxCoordinate) {
        // NaN becomes 0 and other values are clamped, so F64(2.5, 0.0, 1.0) sends 1.0, which the
        // reader's range check then accepts.
        value = std::isnan(value) ? 0.0 : std::clamp(value, low, high);
        uint64_t bits;
        // The raw IEEE bits are copied rather than cast, then sent low word first.
        std::memcpy(&bits, &value, sizeof bits);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    void Text(const std::string& text) {
        std::size_t size = text.size();
        if (size > m_nTextLimit) {
            // Cut before a character's continuation bytes, never inside one.
            size = m_nTextLimit;
            while (size > 0 && (uint8_t(text[size]) & 0xC0) == 0x80) --size;
            // Set in measuring mode as well, though only the building writer's flag reaches
            // Encode's caller.
            m_bCut = true;
        }
        // The length prefix holds the size after the cut, so the reader never sees the dropped
        // bytes.
        U32(uint32_t(size));
        if (m_bMeasure)
            m_nSize += size;
        else
            m_Bytes.append(text, 0, size);
    }
    void Frame(const Rect& rect) {
        F64(rect.x);
        F64(rect.y);
        F64(rect.width);
        F64(rect.height);
    }
    std::size_t Size() const { return m_bMeasure ? m_nSize : m_Bytes.size(); }
    bool Cut() const { return m_bCut; }
    std::string& Bytes() { return m_Bytes; }

private:
    std::size_t m_nTextLimit;
    bool m_bMeasure;
    bool m_bCut = false;
    std::size_t m_nSize = 0;
    std::string m_Bytes;
};

class Reader {
public:
    Reader(const uint8_t* bytes, std::size_t size) : m_pBytes(bytes), m_nLeft(size) {}

    bool U8(uint8_t& value) {
        // Fail returns false, so a failed read can end a chain of && reads at once.
        if (m_nLeft < 1) return Fail("cut short");
        value = *m_pBytes++;
        --m_nLeft;
        return true;
    }
    bool U16(uint16_t& value) {
        uint8_t low, high;
        if (!U8(low) || !U8(high)) return false;
        value = uint16_t(low | (high << 8));
        return true;
    }
    bool U32(uint32_t& value) {
        uint16_t low, high;
        if (!U16(low) || !U16(high)) return false;
        value = uint32_t(low) | (uint32_t(high) << 16);
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t raw;
        if (!U32(raw)) return false;
        value = int32_t(raw);
        return true;
    }
    bool Bool(bool& value) {
        uint8_t raw;
        if (!U8(raw)) return false;
        // Only 0 and 1 are accepted, which matches the single bytes that Writer sends for flags.
        if (raw > 1) return Fail("a flag is neither 0 nor 1");
        value = raw == 1;
        return true;
    }
    // Within [low, high], which also refuses what is not a number.
    bool F64(double& value, double low = -kMaxCoordinate, double high = kMaxCoordinate) {
        uint32_t first, second;
        if (!U32(first) || !U32(second)) return false;
        const uint64_t bits = uint64_t(first) | (uint64_t(second) << 32);
        std::memcpy(&value, &bits, sizeof value);
        // The comparison is written negated so that NaN, which compares false with everything, is
        // refused too.
        if (!(value >= low && value <= high)) return Fail("a number out of range");
        return true;
    }
    bool Text(std::string& text) {
        uint32_t size;
        if (!U32(size)) return false;
        // The size limit is checked before the remaining bytes, so an oversized text is reported
        // as such even when it is also truncated.
        if (size > kMaxText) return Fail("a text over the size limit");
        if (size > m_nLeft) return Fail("cut short");
        text.assign(reinterpret_cast<const char*>(m_pBytes), size);
        m_pBytes += size;
        m_nLeft -= size;
        return true;
    }
    bool Frame(Rect& rect) { return F64(rect.x) && F64(rect.y) && F64(rect.width) && F64(rect.height); }
    // An enumeration stored as u32, at most `last`.
    template <class Enum>
    bool Choice(Enum& value, Enum last) {
        uint32_t raw;
        if (!U32(raw)) return false;
        // Any raw value from 0 through `last` is accepted as an enumerator.
        if (raw > uint32_t(last)) return Fail("an unknown choice");
        value = Enum(raw);
        return true;
    }

    // Any unread byte fails the message, so both sides must agree on every field.
    bool AtEnd() { return m_nLeft == 0 || Fail("trailing bytes"); }
    bool Fail(const char* why) {
        // Only the first reason is kept, because later failures follow from the first.
        if (m_pWhy == nullptr) m_pWhy = why;
        return false;
    }
    const char* Why() const { return m_pWhy != nullptr ? m_pWhy : "malformed"; }

private:
    const uint8_t* m_pBytes;
    std::size_t m_nLeft;
    const char* m_pWhy = nullptr;
};

void PutControl(Writer& out, const IndexedControl& item) {
    const Control& c = item.control;
    // The order here must match GetControl read for read.
    out.U32(item.index);
    out.U32(uint32_t(c.kind));
    out.Text(c.outlet);
    out.Text(c.className);
    out.Frame(c.frame);
    out.U8(c.hidden);
    out.U8(c.enabled);
    out.I32(c.state);
    out.Text(c.text);
    out.Text(c.image);
    out.Text(c.action);
    out.U8(c.editable);
    out.F64(c.alpha, 0.0, 1.0);
    // The selection is saturated at UINT32_MAX because size_t may be wider than the 32-bit field.
    out.U32(uint32_t(std::min<std::size_t>(c.selectionStart, UINT32_MAX)));
    out.U32(uint32_t(std::min<std::size_t>(c.selectionEnd, UINT32_MAX)));
}

bool GetControl(Reader& in, uint32_t count, IndexedControl& item) {
    Control& c = item.control;
    uint32_t start = 0, end = 0;
    // TextView is passed as the highest control kind Choice accepts.
    if (!(in.U32(item.index) && in.Choice(c.kind, ControlKind::TextView) && in.Text(c.outlet) &&
          in.Text(c.className) && in.Frame(c.frame) && in.Bool(c.hidden) && in.Bool(c.enabled) &&
          in.I32(c.state) && in.Text(c.text) && in.Text(c.image) && in.Text(c.action) && in.Bool(c.editable) &&
          in.F64(c.alpha, 0.0, 1.0) && in.U32(start) && in.U32(end)))
        return false;
    // The index is checked only after the whole control is read, against the count the window
    // header declared.
    if (item.index >= count) return in.Fail("a control index past the window's controls");
    c.selectionStart = start;
    c.selectionEnd = end;
    return true;
}

void PutWindow(Writer& out, const WindowModel& window) {
    out.Text(window.title);
    out.I32(window.level);
    out.U8(window.keepAbove);
    out.Frame(window.frame);
    out.Frame(window.contentFrame);
    out.Text(window.defaultButton);
    // Only what the reader takes: indexes below the count, no more of them
    // than the count.
    const uint32_t count = std::min(window.controlCount, kMaxControls);
    uint32_t listed = 0;
    for (const IndexedControl& item : window.controls)
        if (item.index < count && listed < count) ++listed;
    out.U32(count);
    out.U32(listed);
    uint32_t put = 0;
    for (const IndexedControl& item : window.controls)
        if (item.index < count && put < listed) {
            PutControl(out, item);
            ++put;
        }
}

bool GetWindow(Reader& in, WindowModel& window) {
    uint32_t listed = 0;
    if (!(in.Text(window.title) && in.I32(window.level) && in.Bool(window.keepAbove) && in.Frame(window.frame) &&
          in.Frame(window.contentFrame) && in.Text(window.defaultButton) && in.U32(window.controlCount) &&
          in.U32(listed)))
        return false;
    // Checked before anything is allocated for them.
    if (window.controlCount > kMaxControls) return in.Fail("more controls than a window may have");
    if (listed > window.controlCount) return in.Fail("more controls listed than the window has");
    window.controls.resize(listed);
    for (IndexedControl& item : window.controls)
        if (!GetControl(in, window.controlCount, item)) return false;
    return true;
}

bool GetFields(Reader& in, Message& m) {
    // Each case must mirror the matching case in PutFields.
    switch (m.type) {
        case MessageType::ShowWindow:
        case MessageType::RefreshWindow:
            return GetWindow(in, m.window);
        case MessageType::CloseWindow:
        case MessageType::ForgetWindow:
        case MessageType::Sync:
        case MessageType::Synced:
        case MessageType::CloseRequested:
            return true;
        case MessageType::RunAlert:
            return in.Text(m.alert.header) && in.Text(m.alert.message) && in.Text(m.alert.defaultButton) &&
                   in.Text(m.alert.alternateButton) && in.Text(m.alert.otherButton) &&
                   in.Choice(m.alert.style, AlertStyle::Critical);
        case MessageType::RunFilePanel:
            return in.Choice(m.panel.kind, FilePanelKind::Open) && in.Text(m.panel.directory) &&
                   in.Text(m.panel.suggestedName) && in.Text(m.panel.fileType);
        case MessageType::MeasureWindow:
        case MessageType::Clicked:
            return in.U32(m.index);
        case MessageType::Ready:
            return in.Frame(m.screen);
        case MessageType::Refused:
            return in.Text(m.text);
        case MessageType::AlertAnswer:
            if (!in.I32(m.answer)) return false;
            // The answer is accepted as any value from 0 through AlertResponse::NoAnswer.
            return (m.answer >= 0 && m.answer <= int32_t(AlertResponse::NoAnswer)) || in.Fail("an unknown answer");
        case MessageType::PanelAnswer:
            if (!in.I32(m.answer) || !in.Text(m.text)) return false;
            return m.answer == 0 || m.answer == 1 || in.Fail("an unknown answer");
        case MessageType::Widths: {
            uint32_t count = 0;
            if (!in.U32(count)) return false;
            // The count is bounded before the vector is resized, as with controls in GetWindow.
            if (count > kMaxControls) return in.Fail("more widths than a window has controls");
            m.widths.resize(count);
            for (auto& [name, width] : m.widths)
                if (!in.Text(name) || !in.I32(width)) return false;
            return true;
        }
        case MessageType::KeyEquivalent:
            return in.U32(m.modifiers) && in.Text(m.text);
        case MessageType::TextEdited:
            return in.U32(m.index) && in.Text(m.text);
    }
    // Reached only for a type value outside the enumeration; Decode refuses such types earlier
    // through MessageTypeName.
    return in.Fail("an unknown message type");
}

void PutFields(Writer& out, const Message& m) {
    switch (m.type) {
        case MessageType::ShowWindow:
        case MessageType::RefreshWindow:
            PutWindow(out, m.window);
            break;
        case MessageType::CloseWindow:
        case MessageType::ForgetWindow:
        case MessageType::Sync:
        case MessageType::Synced:
        case MessageType::CloseRequested:
            break;
        case MessageType::RunAlert:
            out.Text(m.alert.header);
            out.Text(m.alert.message);
            out.Text(m.alert.defaultButton);
            out.Text(m.alert.alternateButton);
            out.Text(m.alert.otherButton);
            out.U32(uint32_t(m.alert.style));
            break;
        case MessageType::RunFilePanel:
            out.U32(uint32_t(m.panel.kind));
            out.Text(m.panel.directory);
            out.Text(m.panel.suggestedName);
            out.Text(m.panel.fileType);
            break;
        case MessageType::MeasureWindow:
        case MessageType::Clicked:
            out.U32(m.index);
            break;
        case MessageType::Ready:
            out.Frame(m.screen);
            break;
        case MessageType::Refused:
            out.Text(m.text);
            break;
        case MessageType::AlertAnswer:
            out.I32(m.answer);
            break;
        case MessageType::PanelAnswer:
            out.I32(m.answer);
            out.Text(m.text);
            break;
        case MessageType::Widths: {
            // The widths are capped at the bound that GetFields enforces.
            const std::size_t count = std::min<std::size_t>(m.widths.size(), kMaxControls);
            out.U32(uint32_t(count));
            for (std::size_t i = 0; i < count; ++i) {
                out.Text(m.widths[i].first);
                out.I32(m.widths[i].second);
            }
            break;
        }
        case MessageType::KeyEquivalent:
            out.U32(m.modifiers);
            out.Text(m.text);
            break;
        case MessageType::TextEdited:
            out.U32(m.index);
            out.Text(m.text);
            break;
    }
}

void Put(Writer& out, const Message& message) {
    // Encode overwrites these four bytes once the final size is known.
    out.U32(0);  // the length, set once the message is written
    out.U16(message.version);
    out.U16(uint16_t(message.type));
    out.U32(message.id);
    PutFields(out, message);
}

// The bytes the message takes with its texts cut to `textLimit`.
std::size_t Measure(const Message& message, uint32_t textLimit) {
    Writer measure(textLimit, true);
    Put(measure, message);
    return measure.Size();
}

// Whether a message of `size` bytes, its length field included, is within the cap.
bool Fits(std::size_t size) { return size - 4 <= kMaxMessage; }

}  // namespace

// Returns null for any value outside the enumeration, and Decode refuses a message on that null.
const char* MessageTypeName(uint16_t type) {
    switch (MessageType(type)) {
        case MessageType::ShowWindow: return "ShowWindow";
        case MessageType::RefreshWindow: return "RefreshWindow";
        case MessageType::CloseWindow: return "CloseWindow";
        case MessageType::ForgetWindow: return "ForgetWindow";
        case MessageType::RunAlert: return "RunAlert";
        case MessageType::RunFilePanel: return "RunFilePanel";
        case MessageType::Sync: return "Sync";
        case MessageType::MeasureWindow: return "MeasureWindow";
        case MessageType::Ready: return "Ready";
        case MessageType::Refused: return "Refused";
        case MessageType::AlertAnswer: return "AlertAnswer";
        case MessageType::PanelAnswer: return "PanelAnswer";
        case MessageType::Synced: return "Synced";
        case MessageType::Widths: return "Widths";
        case MessageType::Clicked: return "Clicked";
        case MessageType::CloseRequested: return "CloseRequested";
        case MessageType::KeyEquivalent: return "KeyEquivalent";
        case MessageType::TextEdited: return "TextEdited";
    }
    return nullptr;
}

std::string Encode(const Message& message, bool* cut) {
    // Measured first, so that a message over the cap is never built whole
    // and the one that is sent is built in one allocation.
    uint32_t textLimit = kMaxText;
    // The size is first measured with full texts; most messages fit, and then no search is needed.
    std::size_t size = Measure(message, textLimit);
    if (!Fits(size)) {
        // The longest common text limit with which the message fits. A
        // message's length only grows with the limit, and with every text
        // empty any message fits (at most kMaxControls controls or widths,
        // each of a few fixed fields), so a binary search finds it.
        uint32_t fits = 0, over = kMaxText;
        // fits always fits and over never does. With fits 0 and over 8, and limits up to 5
        // fitting, the probes are 4, 6 and 5, ending with fits at 5.
        while (over - fits > 1) {
            const uint32_t limit = fits + (over - fits) / 2;
            if (Fits(Measure(message, limit)))
                fits = limit;
            else
                over = limit;
        }
        textLimit = fits;
        // Measured again so that the reserve below is exact for the chosen limit.
        size = Measure(message, textLimit);
    }
    Writer out(textLimit);
    out.Bytes().reserve(size);
    Put(out, message);
    if (cut != nullptr) *cut = out.Cut();
    std::string& bytes = out.Bytes();
    // The length counts everything after its own four bytes.
    const uint32_t length = uint32_t(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[i] = char(uint8_t(length >> (8 * i)));
    return std::move(bytes);
}

bool Decode(const uint8_t* bytes, std::size_t size, Message& message, std::string& why) {
    Reader in(bytes, size);
    uint32_t length = 0, id = 0;
    uint16_t version = 0, type = 0;
    // The message is reset so that no fields from an earlier decode survive a failure.
    message = Message{};
    if (!in.U32(length) || !in.U16(version) || !in.U16(type) || !in.U32(id)) {
        why = "a message cut short in its header";
        return false;
    }
    // The header has this shape in every version: what it says is kept even
    // for a message refused below, so the caller can see who sent what.
    message.version = version;
    message.type = MessageType(type);
    message.id = id;
    // Subtracting 4 from size is safe here because the 12-byte header was read, so size is at
    // least 12.
    if (length != size - 4 || length > kMaxMessage) {
        why = "a message whose length does not match its bytes";
        return false;
    }
    // The version is checked after the header is kept, so the caller can still log the sender's
    // version and id.
    if (version != kProtocolVersion) {
        why = "a message of protocol version " + std::to_string(version);
        return false;
    }
    const char* name = MessageTypeName(type);
    if (name == nullptr) {
        why = "a message of unknown type " + std::to_string(type);
        return false;
    }
    if (!GetFields(in, message) || !in.AtEnd()) {
        why = std::string("a malformed ") + name + " message: " + in.Why();
        return false;
    }
    return true;
}

MessageReader::Result MessageReader::Next(Message& message, std::string& why) {
    const std::size_t buffered = m_Buffer.size() - m_nConsumed;
    if (buffered < 4) return Result::NeedMore;
    const auto* at = reinterpret_cast<const uint8_t*>(m_Buffer.data()) + m_nConsumed;
    const uint32_t length = uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
    // A length too small for the header leaves no known frame boundary, so the stream is Broken
    // rather than one message Dropped.
    if (length > kMaxMessage || length < kHeaderSize - 4) {
        why = "a message length of " + std::to_string(length) + " bytes";
        return Result::Broken;
    }
    if (buffered - 4 < length) return Result::NeedMore;
    const bool whole = Decode(at, 4 + std::size_t(length), message, why);
    // A frame is consumed even when it fails to decode, so the next frame still starts at a known
    // boundary.
    m_nConsumed += 4 + std::size_t(length);
    // Keep the buffer small: drop what was read once it is most of it.
    if (m_nConsumed == m_Buffer.size() || (m_nConsumed > 4096 && m_nConsumed * 2 > m_Buffer.size())) {
        m_Buffer.erase(0, m_nConsumed);
        m_nConsumed = 0;
    }
    return whole ? Result::Message : Result::Dropped;
}

}  // namespace platform::display_protocol
