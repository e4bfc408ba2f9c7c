/*
 * Counts open scopes per thread; the outermost is the one that finds zero before its own
 * increment.
 */
#include "core/vendor_callback.h"

namespace torva {
namespace {

thread_local int t_callback_depth = 0;

}  // namespace

VendorCallbackScope::VendorCallbackScope() : outermost_(t_callback_depth == 0) {
  ++t_callback_depth;
}

VendorCallbackScope::~VendorCallbackScope() { --t_callback_depth; }

bool InVendorCallback() { return t_callback_depth > 0; }

}  // namespace torva
