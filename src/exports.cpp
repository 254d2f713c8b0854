// The 22 exported entry points: each is one call of the operation's template
// for its layout.
#include "phonebk/phonebk.h"

#include "entries/entry_memory.h"
#include "entries/get_entry.h"
#include "store/create_open.h"
#include "store/layout.h"

using pb::Narrow;
using pb::Wide;

namespace {

// Placeholder of an operation that is not built yet: refuses every call.
template <class Result>
Result notBuilt(PB_STATUS *status) {
    *status = PB_E_ARGUMENT;
    return Result{};
}

}  // namespace

extern "C" {

PB_API PHONEBOOK *PbCreatePhonebook(PHONEBOOK *buffer, const char *path, PB_STATUS *status) {
    return pb::CreatePhonebook<Narrow>(buffer, path, status);
}
PB_API WPHONEBOOK *WPbCreatePhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path,
                                      PB_STATUS *status) {
    return pb::CreatePhonebook<Wide>(buffer, path, status);
}

PB_API PHONEBOOK *PbOpenPhonebook(PHONEBOOK *buffer, const char *path, int32_t readOnly,
                                  PB_STATUS *status) {
    return pb::OpenPhonebook<Narrow>(buffer, path, readOnly, status);
}
PB_API WPHONEBOOK *WPbOpenPhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path, int32_t readOnly,
                                    PB_STATUS *status) {
    return pb::OpenPhonebook<Wide>(buffer, path, readOnly, status);
}

PB_API PBE *PbGetEntry(PHONEBOOK *pb, PBE *entry, const char *name, const char *number,
                       uint16_t slot, PB_STATUS *status) {
    return pb::GetEntry<Narrow>(pb, entry, name, number, slot, status);
}
PB_API WPBE *WPbGetEntry(WPHONEBOOK *pb, WPBE *entry, const PB_WCHAR *name,
                         const PB_WCHAR *number, uint16_t slot, PB_STATUS *status) {
    return pb::GetEntry<Wide>(pb, entry, name, number, slot, status);
}

PB_API void PbFreePBE(PHONEBOOK *pb, PBE *entry, PB_STATUS *status) {
    pb::FreePBE<Narrow>(pb, entry, status);
}
PB_API void WPbFreePBE(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status) {
    pb::FreePBE<Wide>(pb, entry, status);
}

PB_API int32_t PbAddEntry(PHONEBOOK *, PBE *, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}
PB_API int32_t WPbAddEntry(WPHONEBOOK *, WPBE *, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}

PB_API int32_t PbRemoveEntry(PHONEBOOK *, int16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}
PB_API int32_t WPbRemoveEntry(WPHONEBOOK *, int16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}

PB_API int32_t PbModifyEntry(PHONEBOOK *, int16_t, PBE *, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}
PB_API int32_t WPbModifyEntry(WPHONEBOOK *, int16_t, WPBE *, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}

PB_API int32_t PbAddToGroup(PHONEBOOK *, uint16_t, uint16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}
PB_API int32_t WPbAddToGroup(WPHONEBOOK *, uint16_t, uint16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}

PB_API int32_t PbRemoveFromGroup(PHONEBOOK *, int16_t, int16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}
PB_API int32_t WPbRemoveFromGroup(WPHONEBOOK *, int16_t, int16_t, PB_STATUS *status) {
    return notBuilt<int32_t>(status);
}

PB_API PBE *PbFindFirstOrNext(PHONEBOOK *, PBE *, char *, int16_t *, PB_STATUS *status) {
    return notBuilt<PBE *>(status);
}
PB_API WPBE *WPbFindFirstOrNext(WPHONEBOOK *, WPBE *, PB_WCHAR *, int16_t *, PB_STATUS *status) {
    return notBuilt<WPBE *>(status);
}

PB_API PBE *PbFindFirstOrNext2(PHONEBOOK *, PBE *, const char *const *const *, int16_t *,
                               PB_STATUS *status) {
    return notBuilt<PBE *>(status);
}
PB_API WPBE *WPbFindFirstOrNext2(WPHONEBOOK *, WPBE *, const PB_WCHAR *const *const *, int16_t *,
                                 PB_STATUS *status) {
    return notBuilt<WPBE *>(status);
}

}  // extern "C"
