/*
 * Holds one borrowed Host pointer; set_util_host() must run before util_host() dereferences it.
 */
#include "util/shared_utilities.h"

namespace zolt {

namespace {
Host* g_host = nullptr;
}

Host& util_host() { return *g_host; }
void set_util_host(Host& host) { g_host = &host; }
bool util_host_set() { return g_host != nullptr; }

}  // namespace zolt
