// Choosing the processor-specific code path of the imaging kernels.
#pragma once

#include "imaging/pixel_kernels.h"
#include "imaging/row_kernels.h"

namespace imaging {

enum class CodePath { Plain, Avx2 };

// Picks the fastest code path the processor supports. Called once at load;
// until then the plain path is used. Always returns kStatusOk.
int StartImaging();

// Forces the plain path (tests compare both paths); false returns to the
// path StartImaging chose.
void ForcePlainPath(bool force);

CodePath ActiveCodePath();

// The row kernels of the active path.
const RowKernels& ActiveRowKernels();
const PixelKernels& ActivePixelKernels();

}  // namespace imaging
