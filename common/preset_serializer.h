// Preset files: an effect's parameter values as a small XML document, written
// and read through TinyXML. The class has no state; each operation works only
// on its arguments.
//
// <?xml version="1.0" standalone="no" ?>
// <!-- Effect's Preset File -->
// <Preset Name="..." LibraryName="..." EffectName="...">
//     <parameter type="2" value="0.500000" />
// </Preset>
#pragma once

#include <cstddef>

#include "effect_interfaces.h"

class TiXmlElement;

// Writes `value` with "%f" (six digits after the point). TinyXML's own
// SetDoubleAttribute writes "%g", which preset files do not use.
void SetAttribute(TiXmlElement* element, const char* name, double value);

class CPresetSerializer {
public:
    // Writes the record to `path`; true when the whole file was written.
    static bool Save(const char* path, CEffectPreset* preset);
    // Reads the file into the record; true when at least one parameter was
    // read. A file that cannot be read, is larger than kMaxFileSize, nests
    // deeper than kMaxDepth, has an element with more than kMaxAttributes
    // attributes or has no "Preset" element leaves the record as it was.
    static bool Load(const char* path, CEffectPreset* preset);
    // Load of a file's bytes already in memory.
    static bool Parse(const char* data, std::size_t size, CEffectPreset* preset);

    // Appends one "parameter" element per entry of the record under `root`.
    static void Add(TiXmlElement* root, CEffectPreset* preset);
    // Reads the "parameter" elements under `root` into the record (at most
    // 100 are kept); true when the record's count is not 0 afterwards.
    static bool Get(TiXmlElement* root, CEffectPreset* preset);

    // Presets this system writes stay far below these limits (two levels,
    // at most three attributes on an element, 100 entries of at most about
    // 130 bytes each and three names of at most 259 bytes). They bound what a
    // hostile file can cost: the parser recurses once per level of nesting
    // and checks each new attribute against all earlier ones of its element.
    static constexpr std::size_t kMaxFileSize = 64 * 1024;
    static constexpr std::size_t kMaxDepth = 64;
    static constexpr std::size_t kMaxAttributes = 64;
};

// Copies `text` into a 260-byte name field: the field is cleared, and at
// most 259 bytes are kept, cut before a UTF-8 character that would not fit
// whole. A null text leaves the field empty.
void CopyPresetName(char (&field)[kPresetNameSize], const char* text);
