// ModifyEntry for both families, compiled here once; modify_entry.h declares
// them so that no other file compiles them again.
#include "entries/modify_entry.h"

namespace pb {

template int32_t ModifyEntry<Narrow>(Narrow::Book *, int16_t, Narrow::Entry *, PB_STATUS *);
template int32_t ModifyEntry<Wide>(Wide::Book *, int16_t, Wide::Entry *, PB_STATUS *);

}  // namespace pb
