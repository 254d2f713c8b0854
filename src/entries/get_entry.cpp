// GetEntry for both families, compiled here once; get_entry.h declares them
// so that no other file compiles them again.
#include "entries/get_entry.h"

namespace pb {

template Narrow::Entry *GetEntry<Narrow>(Narrow::Book *, Narrow::Entry *, const Narrow::Char *,
                                         const Narrow::Char *, uint16_t, PB_STATUS *);
template Wide::Entry *GetEntry<Wide>(Wide::Book *, Wide::Entry *, const Wide::Char *,
                                     const Wide::Char *, uint16_t, PB_STATUS *);

}  // namespace pb
