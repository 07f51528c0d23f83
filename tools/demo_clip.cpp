#include "demo_clip.h"

#include <algorithm>
#include <cmath>

namespace tool {

namespace {

constexpr int kFrames = 40;
constexpr int kPanPerFrame = 3;  // pixels

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The scene at horizontal offset `pan`. The texture wraps around, so every
// row keeps the same pixels in another order and the brightness of each
// band stays the same from frame to frame: only the flashes change it.
host::Bgra Scene(int x, int y, int width, int pan) {
    const int column = ((x - pan) % width + width) % width;
    const double u = 2.0 * M_PI * column / width;
    const double r = 90 + 40 * std::sin(3 * u) + 20 * std::sin(y / 11.0);
    const double g = 100 + 35 * std::sin(2 * u + y / 17.0);
    const double b = 110 + 30 * std::cos(5 * u);
    // A dark post and a bright sign that travel with the pan.
    if (column >= width / 4 && column < width / 4 + 12) return {40, 40, 45, 255};
    if (column >= width / 2 && column < width / 2 + 40 && y > 40 && y < 80) return {60, 200, 230, 255};
    return {Clamp(b), Clamp(g), Clamp(r), 255};
}

void Flash(host::Image& image, int rows, double gain, double lift) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.Width(); ++x) {
            host::Bgra c = image.Get(x, y);
            c.b = Clamp(c.b * gain + lift);
            c.g = Clamp(c.g * gain + lift);
            c.r = Clamp(c.r * gain + lift);
            image.Set(x, y, c);
        }
}

}  // namespace

DemoClip MakeDemoClip(int width, int height) {
    DemoClip clip;
    clip.flashes = {{8, 1, "one-frame flash"}, {18, 2, "two-frame flash"}, {29, 1, "top-half band flash"}};
    for (int f = 0; f < kFrames; ++f) {
        host::Image image(width, height, PixelFormat_BGRA8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.Set(x, y, Scene(x, y, width, f * kPanPerFrame));
        clip.frames.push_back(std::move(image));
    }
    Flash(clip.frames[8], height, 1.7, 40);
    Flash(clip.frames[18], height, 1.6, 35);
    Flash(clip.frames[19], height, 1.5, 30);
    Flash(clip.frames[29], height / 2, 1.8, 40);
    return clip;
}

}  // namespace tool
