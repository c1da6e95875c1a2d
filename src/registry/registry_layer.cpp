/*
 * Owns the registry's single record; resetting assigns in place, so references stay valid.
 */
#include "registry/registry_layer.h"

namespace zolt {

namespace {
RegistryLayer g_registry_layer;
}  // namespace

RegistryLayer& registry_layer() { return g_registry_layer; }

void reset_registry_layer() { g_registry_layer = RegistryLayer{}; }

}  // namespace zolt
