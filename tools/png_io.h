// Reading and writing 8-bit B,G,R,A pictures as PNG files.
#pragma once

#include <string>

#include "host_image.h"

namespace tool {

// Any PNG, converted to 8-bit B,G,R,A. False with a message on failure.
bool ReadPng(const std::string& path, host::Image& image, std::string& error);
// An 8-bit B,G,R,A (or A,R,G,B) picture as an RGBA PNG.
bool WritePng(const std::string& path, const host::Image& image, std::string& error);

}  // namespace tool
