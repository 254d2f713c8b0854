// CreatePhonebook and OpenPhonebook for both families, compiled here once;
// create_open.h declares them so that no other file compiles them again.
#include "store/create_open.h"

namespace pb {

template Narrow::Book *CreatePhonebook<Narrow, char>(Narrow::Book *, const char *, PB_STATUS *);
template Wide::Book *CreatePhonebook<Wide, PB_WCHAR>(Wide::Book *, const PB_WCHAR *, PB_STATUS *);
template Narrow::Book *OpenPhonebook<Narrow, char>(Narrow::Book *, const char *, int32_t,
                                                   PB_STATUS *);
template Wide::Book *OpenPhonebook<Wide, PB_WCHAR>(Wide::Book *, const PB_WCHAR *, int32_t,
                                                   PB_STATUS *);

}  // namespace pb
