// The band intensities of one frame and the per-slot record of the effect's
// frame caches.
#pragma once

#include <cstdint>

// Four horizontal bands, band 0 at the first rows in memory order. A band
// may be NaN (frames under 4 rows or 0 wide); a failed fetch gives -1 in all.
struct Intensities {
    float m_fBands[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    float& operator[](int band) { return m_fBands[band]; }
    float operator[](int band) const { return m_fBands[band]; }

    static Intensities Filled(float value) { return Intensities{{value, value, value, value}}; }
};

// A frame index (-1: no frame) with its bands.
struct FlashInfo {
    int32_t m_nIndex = -1;
    Intensities m_Intensities;
};
