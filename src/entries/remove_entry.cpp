// RemoveEntry for both families, compiled here once; remove_entry.h declares
// them so that no other file compiles them again.
#include "entries/remove_entry.h"

namespace pb {

template int32_t RemoveEntry<Narrow>(Narrow::Book *, int16_t, PB_STATUS *);
template int32_t RemoveEntry<Wide>(Wide::Book *, int16_t, PB_STATUS *);

}  // namespace pb
