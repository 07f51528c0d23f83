#include "common/preset_serializer.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/xml_nesting.h"
#include "platform/file_io.h"

namespace {

// Four lines joined by line feeds; TinyXML reads the first as a declaration
// (version "1.0", standalone "no") and prints it in its own form.
constexpr const char* kTemplate =
    "<?xml version=\"1.0\"  standalone='no' >\n"
    "<!-- Effect's Preset File -->\n"
    "<Preset>\n"
    "</Preset>";

std::string NameOf(const char (&field)[kPresetNameSize]) { return std::string(field, strnlen(field, kPresetNameSize)); }

// Integers read as atoi does (leading blanks, a sign, the leading digits;
// anything else gives 0), with values beyond int held at its ends.
int IntAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Halfway between FLT_MAX and 2^128: doubles from here on round to infinity
// when narrowed (the tie goes to the even side, 2^128), those below it to
// FLT_MAX at most.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Doubles read as atof does, narrowed to float with rounding to nearest; a
// value that rounds beyond float's range becomes an infinity of its sign.
float FloatAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return 0.0f;
    const double value = std::strtod(text, nullptr);
    if (value >= kFloatOverflow) return INFINITY;
    if (value <= -kFloatOverflow) return -INFINITY;
    return static_cast<float>(value);
}

// The text up to its first NUL with every CR LF and lone CR made a LF, as
// TinyXML's own file loader hands a file to its parser, followed by the zero
// bytes the parser may read past the end.
std::string NormalisedText(const char* data, std::size_t size) {
    std::string text;
    text.reserve(size + qx::kTinyXmlZeroTail);
    for (std::size_t i = 0; i < size && data[i] != '\0'; ++i) {
        if (data[i] == '\r') {
            text.push_back('\n');
            if (i + 1 < size && data[i + 1] == '\n') ++i;
        } else {
            text.push_back(data[i]);
        }
    }
    text.append(qx::kTinyXmlZeroTail, '\0');
    return text;
}

}  // namespace

void SetAttribute(TiXmlElement* element, const char* name, double value) {
    char text[512];  // %f of the largest double needs 317 bytes
    std::snprintf(text, sizeof text, "%f", value);
    element->SetAttribute(name, text);
}

void CopyPresetName(char (&field)[kPresetNameSize], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text == nullptr) return;
    std::size_t length = strnlen(text, kPresetNameSize);
    if (length == kPresetNameSize) {
        length = kPresetNameSize - 1;
        // Step back over continuation bytes so the byte after the kept part
        // starts a character: no character is split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text, length);
}

bool CPresetSerializer::Save(const char* path, CEffectPreset* preset) {
    TiXmlDocument document;
    document.Parse(kTemplate, nullptr, TIXML_DEFAULT_ENCODING);
    TiXmlElement* root = document.FirstChildElement("Preset");
    if (root == nullptr || preset == nullptr || path == nullptr) return false;
    root->SetAttribute("Name", NameOf(preset->szName));
    root->SetAttribute("LibraryName", NameOf(preset->szLibraryName));
    root->SetAttribute("EffectName", NameOf(preset->szEffectName));
    Add(root, preset);

    // TinyXML's printer gives the same text as its SaveFile, but the file is
    // written here so that a failed write or close is reported, and an
    // existing preset is replaced only by a complete new one. The printer
    // indents by four blanks and ends lines with LF unless told otherwise.
    TiXmlPrinter printer;
    document.Accept(&printer);
    // As a save into the file would: a link is written through to the file
    // it names, and that file keeps its owner and mode, or is left alone when
    // the user may not write it. Unlike a save into the file, other hard
    // links to it keep the old preset: the name gets a new file.
    const std::optional<std::string> target = platform::ResolveSymbolicLinks(path);
    return target && platform::WriteFileAtomically(*target, printer.Str(), platform::FileOwnership::Document);
}

bool CPresetSerializer::Load(const char* path, CEffectPreset* preset) {
    if (path == nullptr || preset == nullptr) return false;
    const auto bytes = platform::ReadFileBytes(path, kMaxFileSize);
    if (!bytes) return false;
    return Parse(bytes->data(), bytes->size(), preset);
}

bool CPresetSerializer::Parse(const char* data, std::size_t size, CEffectPreset* preset) {
    if (preset == nullptr || (data == nullptr && size != 0)) return false;
    if (size > kMaxFileSize) return false;
    const std::string text = NormalisedText(data, size);
    const qx::TinyXmlShape shape = qx::MeasureTinyXml(text.c_str(), kMaxDepth, kMaxAttributes);
    if (shape.depth > kMaxDepth || shape.attributes > kMaxAttributes) return false;

    // Of a file with XML errors, whatever the parser built before the error
    // is used: the parse result itself is not consulted.
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    TiXmlElement* root = document.FirstChildElement("Preset");
    if (root == nullptr) return false;

    preset->nCount = 0;
    CopyPresetName(preset->szName, root->Attribute("Name"));
    CopyPresetName(preset->szLibraryName, root->Attribute("LibraryName"));
    CopyPresetName(preset->szEffectName, root->Attribute("EffectName"));
    return Get(root, preset);
}

void CPresetSerializer::Add(TiXmlElement* root, CEffectPreset* preset) {
    if (root == nullptr || preset == nullptr || preset->nCount <= 0) return;
    const int count = std::min(preset->nCount, kPresetMaxParams);
    for (int i = 0; i < count; ++i) {
        const CEffectPresetParam& entry = preset->Params[i];
        TiXmlElement element("parameter");
        element.SetAttribute("type", entry.nType);
        switch (entry.nType) {
            case ParamType_Point:
                SetAttribute(&element, "x", entry.Value.pt.x);
                SetAttribute(&element, "y", entry.Value.pt.y);
                break;
            case ParamType_Int:
            case ParamType_Int2:
                element.SetAttribute("value", entry.Value.nValue);
                break;
            case ParamType_Float:
                SetAttribute(&element, "value", entry.Value.fValue);
                break;
            case ParamType_Bool: {
                // The flag is byte 0, any value; read as a byte, not as bool.
                unsigned char flag = 0;
                std::memcpy(&flag, &entry.Value, 1);
                element.SetAttribute("value", flag != 0 ? 1 : 0);
                break;
            }
            default:
                break;  // no value attribute
        }
        root->InsertEndChild(element);
    }
}

bool CPresetSerializer::Get(TiXmlElement* root, CEffectPreset* preset) {
    if (root == nullptr || preset == nullptr) return false;
    // From the first "parameter" on, every following element counts,
    // whatever its name.
    for (TiXmlElement* element = root->FirstChildElement("parameter"); element != nullptr;
         element = element->NextSiblingElement()) {
        const int type = IntAttribute(element, "type");
        EffectParam value{};  // all 8 bytes zero: the type sets only its own
        switch (type) {
            case ParamType_Point:
                value.pt.x = FloatAttribute(element, "x");
                value.pt.y = FloatAttribute(element, "y");
                break;
            case ParamType_Int:
            case ParamType_Int2:
                value.nValue = IntAttribute(element, "value");
                break;
            case ParamType_Float:
                value.fValue = FloatAttribute(element, "value");
                break;
            case ParamType_Bool: {
                const unsigned char flag = IntAttribute(element, "value") != 0 ? 1 : 0;
                std::memcpy(&value, &flag, 1);
                break;
            }
            default:
                break;
        }
        if (preset->nCount >= 0 && preset->nCount < kPresetMaxParams) {
            preset->Params[preset->nCount].Value = value;
            preset->Params[preset->nCount].nType = type;
            ++preset->nCount;
        }
    }
    return preset->nCount != 0;
}
