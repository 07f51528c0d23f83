// Local picture allocation: rows start on 32-byte boundaries and the row
// step is the smallest multiple of 32 bytes that holds a row.
#pragma once

#include <cstdint>

namespace imaging {

inline constexpr int kPictureAlignment = 32;

// Null (and *step untouched) on a non-positive size, a null `step`, a
// picture too large to address, or when memory runs out.
uint8_t* Malloc8uC1(int width, int height, int* step);
uint8_t* Malloc8uC2(int width, int height, int* step);
uint8_t* Malloc8uC3(int width, int height, int* step);
uint8_t* Malloc8uC4(int width, int height, int* step);
float* Malloc32fC4(int width, int height, int* step);

// Frees a picture from the Malloc functions; null is ignored.
void FreePicture(void* picture);

}  // namespace imaging
