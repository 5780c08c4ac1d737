/*
 * Holds the single hook table the program shares, created on first call.
 */
#include "app/modulehooks.h"

namespace kv {

TModuleHooks& ModuleHooks()
{
    static TModuleHooks hooks;
    return hooks;
}

} // namespace kv
