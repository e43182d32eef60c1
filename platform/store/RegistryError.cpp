/*
 * Holds failure text per thread; success never clears it, so check a call's status before reading
 * it.
 */
#include "RegistryError.h"

#include "Registry.h"

namespace platform {
namespace {
thread_local std::string lastError;
}  // namespace

LONG registry::fail(LONG code, std::string message) {
    lastError = std::move(message);
    return code;
}

std::string registryLastError() { return lastError; }

}  // namespace platform
