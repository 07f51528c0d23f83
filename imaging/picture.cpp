/*
 * Allocates pictures with aligned rows. Allocate rounds the row bytes up to a multiple of
 * kPictureAlignment, refuses a step above INT_MAX and asks aligned_alloc for step * height bytes,
 * writing *step only on success. FreePicture releases with std::free, which is the matching
 * release for aligned_alloc.
 */
#include "imaging/picture.h"

#include <climits>
#include <cstdlib>

namespace imaging {

namespace {

void* Allocate(int width, int height, int bytesPerPixel, int* step) {
    if (step == nullptr || width <= 0 || height <= 0) return nullptr;
    const long long rowBytes = static_cast<long long>(width) * bytesPerPixel;
    // This rounds up to the next multiple of 32: 10 pixels of 3 bytes make 30 bytes and a step of
    // 32; 11 make 33 and a step of 64.
    const long long rowStep = (rowBytes + kPictureAlignment - 1) / kPictureAlignment * kPictureAlignment;
    if (rowStep > INT_MAX) return nullptr;  // the step must fit the callers' 32-bit spans
    // The size is a whole number of steps, so it is a multiple of the alignment, as aligned_alloc
    // requires.
    void* picture = std::aligned_alloc(kPictureAlignment, static_cast<std::size_t>(rowStep * height));
    // On failure *step keeps its old value, and the caller sees only the null result.
    if (picture != nullptr) *step = static_cast<int>(rowStep);
    return picture;
}

}  // namespace

uint8_t* Malloc8uC1(int width, int height, int* step) {
    return static_cast<uint8_t*>(Allocate(width, height, 1, step));
}
uint8_t* Malloc8uC2(int width, int height, int* step) {
    return static_cast<uint8_t*>(Allocate(width, height, 2, step));
}
uint8_t* Malloc8uC3(int width, int height, int* step) {
    return static_cast<uint8_t*>(Allocate(width, height, 3, step));
}
uint8_t* Malloc8uC4(int width, int height, int* step) {
    return static_cast<uint8_t*>(Allocate(width, height, 4, step));
}
float* Malloc32fC4(int width, int height, int* step) { return static_cast<float*>(Allocate(width, height, 16, step)); }

void FreePicture(void* picture) { std::free(picture); }

}  // namespace imaging
