/*
 * Reads window descriptions in stages. ParseWindowDescription refuses oversized text, NUL bytes
 * and deep nesting before TinyXML sees the text, then checks the root. Build then checks the
 * window size, each child control, outlet uniqueness, UTF-8, the default button and the required
 * outlets, stopping at the first failure with a reason. LoadWindowDescription reads the file under
 * the same size cap and passes the file's directory as the image folder.
 */
#include "platform/window_description.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/cfstring.h"
#include "platform/plist.h"

namespace platform {

namespace {

// Descriptions are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxDescriptionSize = 256 * 1024;
// Bounds on element nesting, the number of controls and the magnitude of any coordinate or size.
constexpr int kMaxNesting = 16;
constexpr std::size_t kMaxControls = 256;
constexpr double kMaxCoordinate = 100000;

// The XML reader recurses once per nested element, so a file nested far
// deeper than any description is refused before it is parsed.
bool NestingWithin(const std::string& text, int limit) {
    // Counts depth from tag starts alone. For "<window><label/></window>", depth rises to 1 at
    // <window>, <label/> is not counted because '/' precedes its '>', and </window> brings it back
    // to 0. Declarations and comments (<? and <!) are skipped.
    int depth = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<') continue;
        const char next = text[i + 1];
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            const std::size_t close = text.find('>', i);
            if (close == std::string::npos) return true;  // left to the parser to refuse
            // close is found from i, which holds '<', so close - 1 is never before the tag start.
            if (text[close - 1] != '/' && ++depth > limit) return false;
        }
    }
    return true;
}

struct Failure {
    std::string reason;
};

bool ParseNumber(const char* text, double& value) {
    // A null or empty attribute is refused, so width and height are required.
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    while (*end == ' ') ++end;
    // Trailing spaces are allowed, but other trailing characters fail, as do infinities, NaN and
    // values beyond ±100000.
    return *end == '\0' && std::isfinite(value) && std::fabs(value) <= kMaxCoordinate;
}

// Reads exactly four space-separated numbers: "126 294 300 22" gives x 126, y 294, width 300,
// height 22. The origin may be negative, but the width and height may not. A missing frame
// attribute fails.
bool ParseFrame(const char* text, Rect& frame) {
    if (text == nullptr) return false;
    double values[4];
    const char* p = text;
    for (double& value : values) {
        while (*p == ' ') ++p;
        char* end = nullptr;
        value = std::strtod(p, &end);
        // end == p means no number was read at this position, as when the frame has fewer than
        // four values.
        if (end == p || !std::isfinite(value) || std::fabs(value) > kMaxCoordinate) return false;
        p = end;
    }
    while (*p == ' ') ++p;
    if (*p != '\0' || values[2] < 0 || values[3] < 0) return false;
    frame = Rect{values[0], values[1], values[2], values[3]};
    return true;
}

// A yes/no attribute; absent keeps `value`.
bool ParseFlag(const TiXmlElement& element, const char* name, const char* yes, const char* no, bool& value) {
    // Only the exact, case-sensitive yes or no word is accepted; any other text fails the whole
    // description.
    const char* text = element.Attribute(name);
    if (text == nullptr) return true;
    if (std::string(text) == yes) {
        value = true;
    } else if (std::string(text) == no) {
        value = false;
    } else {
        return false;
    }
    return true;
}

bool KindOf(const std::string& name, ControlKind& kind) {
    static const ControlKind kKinds[] = {ControlKind::Label, ControlKind::Button, ControlKind::CheckBox,
                                         ControlKind::ImageButton, ControlKind::TextView};
    for (const ControlKind candidate : kKinds) {
        // Element names are matched against ControlKindName, so they are the same words the model
        // prints in DescribeWindows.
        if (name == ControlKindName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

std::string TextAttribute(const TiXmlElement& element, const char* name, bool& valid) {
    const char* text = element.Attribute(name);
    if (text == nullptr) return std::string();
    const std::string value(text);
    // Bad UTF-8 only marks the result and parsing continues, so a structural error in a later
    // control is reported ahead of the encoding error.
    if (!IsValidUTF8(value.data(), value.size())) valid = false;
    return value;
}

std::unique_ptr<Window> Build(const TiXmlElement& root, const std::string& folder,
                              const std::vector<OutletRequirement>& required, std::string& error) {
    auto window = std::make_unique<Window>();
    bool valid = true;
    window->title = TextAttribute(root, "title", valid);
    window->defaultButton = TextAttribute(root, "default", valid);
    double width = 0, height = 0;
    // Both sizes must lie in (0, 100000]; a zero, negative or missing size fails.
    if (!ParseNumber(root.Attribute("width"), width) || !ParseNumber(root.Attribute("height"), height) || width <= 0 ||
        height <= 0) {
        error = "the window needs a positive width and height";
        return nullptr;
    }
    window->SetFrame(Rect{0, 0, width, height});

    std::size_t count = 0;
    // The children are counted first so an oversized window is refused before any control is
    // built, and the reserve means controls never reallocate during the loop.
    for (const TiXmlElement* e = root.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) ++count;
    if (count > kMaxControls) {
        error = "too many controls";
        return nullptr;
    }
    window->controls.reserve(count);

    std::set<std::string> outlets;
    // FirstChildElement and NextSiblingElement visit only elements, so text and comment nodes
    // between controls are passed over.
    for (const TiXmlElement* e = root.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        Control control;
        if (!KindOf(e->ValueStr(), control.kind)) {
            error = "unknown element <" + e->ValueStr() + ">";
            return nullptr;
        }
        if (e->FirstChildElement() != nullptr) {
            error = "a control holds no elements";
            return nullptr;
        }
        control.outlet = TextAttribute(*e, "outlet", valid);
        control.className = TextAttribute(*e, "class", valid);
        control.text = TextAttribute(*e, "text", valid);
        control.action = TextAttribute(*e, "action", valid);
        const std::string image = TextAttribute(*e, "image", valid);
        if (!image.empty()) {
            // An image is joined to the description's folder, so a value with a slash is refused.
            if (image.find('/') != std::string::npos) {
                error = "an image is named by its file name alone";
                return nullptr;
            }
            control.image = folder + "/" + image;
        }
        // The state is read as a yes/no flag with the words on and off, then stored as kStateOn or
        // kStateOff; off is the default.
        bool on = false;
        if (!ParseFrame(e->Attribute("frame"), control.frame) ||
            !ParseFlag(*e, "hidden", "yes", "no", control.hidden) ||
            !ParseFlag(*e, "enabled", "yes", "no", control.enabled) ||
            !ParseFlag(*e, "editable", "yes", "no", control.editable) || !ParseFlag(*e, "state", "on", "off", on)) {
            error = "a malformed frame or flag on <" + e->ValueStr() + " outlet=\"" + control.outlet + "\">";
            return nullptr;
        }
        control.state = on ? kStateOn : kStateOff;
        // Empty outlets may repeat; a named outlet must be unique, since insert reports false for
        // a duplicate.
        if (!control.outlet.empty() && !outlets.insert(control.outlet).second) {
            error = "two controls with the outlet " + control.outlet;
            return nullptr;
        }
        window->controls.push_back(std::move(control));
    }
    if (!valid) {
        error = "text that is not UTF-8";
        return nullptr;
    }
    if (!window->defaultButton.empty()) {
        const Control* button = window->Find(window->defaultButton);
        // The default outlet must name a Button; a check box or image button with that outlet is
        // refused.
        if (button == nullptr || button->kind != ControlKind::Button) {
            error = "the default button " + window->defaultButton + " is no button";
            return nullptr;
        }
    }
    // Each requirement needs a control of that exact kind: {"okButton", Button} is met only by a
    // <button outlet="okButton">.
    for (const OutletRequirement& need : required) {
        const Control* control = window->Find(need.outlet);
        if (control == nullptr || control->kind != need.kind) {
            error = std::string("no ") + ControlKindName(need.kind) + " for the outlet " + need.outlet;
            return nullptr;
        }
    }
    return window;
}

}  // namespace

std::unique_ptr<Window> ParseWindowDescription(const std::string& text, const std::string& folder,
                                               const std::vector<OutletRequirement>& required, std::string* error) {
    std::string reason;
    std::unique_ptr<Window> window;
    if (text.size() > kMaxDescriptionSize) {
        reason = "too large";
    } else if (text.find('\0') != std::string::npos) {
        reason = "a NUL byte in the text";
    } else if (!NestingWithin(text, kMaxNesting)) {
        reason = "nested too deeply";
    } else {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        const TiXmlElement* root = document.RootElement();
        if (document.Error()) {
            reason = std::string("not XML: ") + document.ErrorDesc();
        } else if (root == nullptr || root->ValueStr() != "window") {
            reason = "the root is not <window>";
        } else {
            window = Build(*root, folder, required, reason);
        }
    }
    // On success the error is cleared, so a reused string never keeps an earlier reason.
    if (error != nullptr) *error = window ? std::string() : reason;
    return window;
}

std::unique_ptr<Window> LoadWindowDescription(const std::string& path, const std::vector<OutletRequirement>& required,
                                              std::string* error) {
    const std::optional<std::string> text = ReadFileBytes(path, kMaxDescriptionSize);
    if (!text) {
        if (error != nullptr) *error = "cannot read " + path;
        return nullptr;
    }
    // "res/about.xml" gives the folder "res"; a bare "about.xml" gives ".".
    const std::size_t slash = path.rfind('/');
    return ParseWindowDescription(*text, slash == std::string::npos ? "." : path.substr(0, slash), required, error);
}

}  // namespace platform
