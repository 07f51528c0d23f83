// Every pixel operation of the namespace Processors. Each is a stateless
// class used through a temporary instance: Processors::CCopy().Process(s, d).
#pragma once

#include "common/canvas.h"
#include "common/processor_alpha.h"
#include "common/processor_border.h"
#include "common/processor_channels.h"
#include "common/processor_color.h"
#include "common/processor_copy.h"
#include "common/processor_fill.h"
#include "common/processor_optimize.h"
