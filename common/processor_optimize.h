// Starting the imaging kernels: constructing one COptimize picks the code
// path for the processor the bundle runs on.
#pragma once

namespace Processors {

class COptimize {
public:
    COptimize();
};

}  // namespace Processors
