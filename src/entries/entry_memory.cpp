// FreePBE for both families, compiled here once; entry_memory.h declares them
// so that no other file compiles them again.
#include "entries/entry_memory.h"

namespace pb {

template void FreePBE<Narrow>(Narrow::Book *, Narrow::Entry *, PB_STATUS *);
template void FreePBE<Wide>(Wide::Book *, Wide::Entry *, PB_STATUS *);

}  // namespace pb
