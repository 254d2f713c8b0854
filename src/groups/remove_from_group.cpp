// RemoveFromGroup for both families, compiled here once; remove_from_group.h
// declares them so that no other file compiles them again.
#include "groups/remove_from_group.h"

namespace pb {

template int32_t RemoveFromGroup<Narrow>(Narrow::Book *, int16_t, int16_t, PB_STATUS *);
template int32_t RemoveFromGroup<Wide>(Wide::Book *, int16_t, int16_t, PB_STATUS *);

}  // namespace pb
