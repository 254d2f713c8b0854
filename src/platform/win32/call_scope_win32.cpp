// The Win32 side reads straight from the file: a call's scope holds nothing.
#include "platform/call_scope.h"

namespace pb::platform {

CallScope::CallScope() noexcept {}
CallScope::~CallScope() {}

}  // namespace pb::platform
