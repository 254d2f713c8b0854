// AddEntry for both families, compiled here once; add_entry.h declares them
// so that no other file compiles them again.
#include "entries/add_entry.h"

namespace pb {

template int32_t AddEntry<Narrow>(Narrow::Book *, Narrow::Entry *, PB_STATUS *);
template int32_t AddEntry<Wide>(Wide::Book *, Wide::Entry *, PB_STATUS *);

}  // namespace pb
