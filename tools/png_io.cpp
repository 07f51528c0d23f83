/*
 * Moves pictures between PNG files and host images through libpng's simplified API. Reading asks
 * libpng for B,G,R,A rows in a packed scratch buffer, then copies them row by row into a new
 * image; writing converts other formats to B,G,R,A first, then hands libpng the image's rows.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace tool {

bool ReadPng(const std::string& path, host::Image& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // Setting the format before the stride is computed makes the stride and the buffer size count
    // four bytes a pixel.
    png.format = PNG_FORMAT_BGRA;
    const png_alloc_size_t rowBytes = PNG_IMAGE_ROW_STRIDE(png);
    // Refused before any buffer is allocated; png_image_free releases what the header read holds.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        png_image_free(&png);
        error = path + ": unsupported size";
        return false;
    }
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), static_cast<png_int_32>(rowBytes), nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    image = host::Image(static_cast<int>(png.width), static_cast<int>(png.height), PixelFormat_BGRA8);
    // The scratch buffer holds rows rowBytes apart; each is copied to the start of the image's own
    // row.
    for (int y = 0; y < image.Height(); ++y) std::memcpy(image.Row(y), pixels.data() + y * rowBytes, rowBytes);
    return true;
}

bool WritePng(const std::string& path, const host::Image& image, std::string& error) {
    const host::Image* source = &image;
    host::Image converted;
    if (image.Format() != PixelFormat_BGRA8) {
        converted = image.ConvertedTo(PixelFormat_BGRA8);
        source = &converted;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(source->Width());
    png.height = static_cast<png_uint_32>(source->Height());
    png.format = PNG_FORMAT_BGRA;
    // The image's RowBytes is passed as the stride, so libpng steps from row to row as the image
    // lays them out.
    if (!png_image_write_to_file(&png, path.c_str(), 0, source->Row(0), source->RowBytes(), nullptr)) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

}  // namespace tool
