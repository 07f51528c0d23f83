// The bundle's static initialisers, in the order the rest of the bundle
// relies on. They live in this one translation unit so that the order is the
// order of definition below, not an accident of link order.
//
// 1. the build number of the version record, from the build date;
// 2. the effect's two process-wide pools;
// 3. the imaging primitives' processor-specific code path;
// 4. the process-wide product-services object.

#include "common/processor_optimize.h"
#include "common/version.h"
#include "effect/effect_pools.h"
#include "services/product_services.h"

namespace {

// [1] build number: filled in with the version record.
struct BuildNumberInit {
    BuildNumberInit() { g_VersionInf.nBuild = g_QxGetCurrentBuildNumber(); }
} s_BuildNumberInit;

// [2] effect pools: the frame caches, the intensity memo and their lock, empty.
const bool s_bEffectPools = (effect::CreateEffectPools(), true);

// [3] imaging code path: chosen once for the processor the bundle runs on.
const Processors::COptimize s_Optimize;

// [4] product services: created with no reference. Once handed out it lives
// for the process, since its holders never give their references back; an
// object nobody ever asked for (bundle loaded, never used) goes with the
// bundle at unload instead of being lost.
struct ProductServicesInit {
    ProductServicesInit() { g_pProductServices = new CProductServices(); }
    ~ProductServicesInit() {
        if (g_pProductServices != nullptr && g_pProductServices->GetRefCount() == 0) {
            delete g_pProductServices;
            g_pProductServices = nullptr;
        }
    }
} s_ProductServicesInit;

}  // namespace
