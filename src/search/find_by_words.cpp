// FindFirstOrNext2 for both families, compiled here once; find_by_words.h
// declares them so that no other file compiles them again.
#include "search/find_by_words.h"

namespace pb {

template Narrow::Entry *FindFirstOrNext2<Narrow>(Narrow::Book *, Narrow::Entry *,
                                                 PatternList<Narrow>, int16_t *, PB_STATUS *);
template Wide::Entry *FindFirstOrNext2<Wide>(Wide::Book *, Wide::Entry *, PatternList<Wide>,
                                             int16_t *, PB_STATUS *);

}  // namespace pb
