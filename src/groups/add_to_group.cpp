// AddToGroup for both families, compiled here once; add_to_group.h declares
// them so that no other file compiles them again.
#include "groups/add_to_group.h"

namespace pb {

template int32_t AddToGroup<Narrow>(Narrow::Book *, uint16_t, uint16_t, PB_STATUS *);
template int32_t AddToGroup<Wide>(Wide::Book *, uint16_t, uint16_t, PB_STATUS *);

}  // namespace pb
