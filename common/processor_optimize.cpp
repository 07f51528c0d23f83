/*
 * Each COptimize construction calls imaging::StartImaging to start the imaging kernels.
 */
#include "common/processor_optimize.h"

#include "imaging/code_path.h"

namespace Processors {

COptimize::COptimize() { imaging::StartImaging(); }

}  // namespace Processors
