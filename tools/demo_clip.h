// The built-in demo clip: a scene that pans steadily to the right, with a
// one-frame flash, a two-frame flash and a flash that lights only the top
// half of the picture.
#pragma once

#include <string>
#include <vector>

#include "host_image.h"

namespace tool {

struct DemoFlash {
    int first;  // first flashed frame
    int count;  // frames flashed
    std::string what;
};

struct DemoClip {
    std::vector<host::Image> frames;
    std::vector<DemoFlash> flashes;
};

DemoClip MakeDemoClip(int width = 320, int height = 192);

}  // namespace tool
