// FindFirstOrNext for both families, compiled here once; find_by_name.h
// declares them so that no other file compiles them again.
#include "search/find_by_name.h"

namespace pb {

template Narrow::Entry *FindFirstOrNext<Narrow>(Narrow::Book *, Narrow::Entry *, Narrow::Char *,
                                                int16_t *, PB_STATUS *);
template Wide::Entry *FindFirstOrNext<Wide>(Wide::Book *, Wide::Entry *, Wide::Char *, int16_t *,
                                            PB_STATUS *);

}  // namespace pb
