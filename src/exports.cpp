// The 22 exported entry points: each is one call of the operation's template
// for its layout. Those that work on an open phonebook first open the call's
// scope below the file roles (platform/call_scope.h).
#include "phonebk/phonebk.h"

#include "entries/add_entry.h"
#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "entries/modify_entry.h"
#include "entries/remove_entry.h"
#include "search/find_by_name.h"
#include "search/find_by_words.h"
#include "groups/add_to_group.h"
#include "groups/remove_from_group.h"
#include "platform/call_scope.h"
#include "store/create_open.h"
#include "store/layout.h"

using pb::Narrow;
using pb::Wide;

extern "C" {

// Opens no call scope: it starts from a path and a buffer, not from a phonebook that is already
// open.
PB_API PHONEBOOK *PbCreatePhonebook(PHONEBOOK *buffer, const char *path, PB_STATUS *status) {
    return pb::CreatePhonebook<Narrow>(buffer, path, status);
}
// C linkage rules out overloading on parameter types, so the wide twin needs a name of its own.
// The arguments go on without a cast, so a public type that stops matching its layout's type fails
// to compile here.
PB_API WPHONEBOOK *WPbCreatePhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path, PB_STATUS *status) {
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
    // The scope has to be a named local. It then lives until the template has returned, while an
    // unnamed temporary would end at its own semicolon, before the work starts.
    const pb::platform::CallScope call;
    return pb::GetEntry<Narrow>(pb, entry, name, number, slot, status);
}
PB_API WPBE *WPbGetEntry(WPHONEBOOK *pb, WPBE *entry, const PB_WCHAR *name, const PB_WCHAR *number,
                         uint16_t slot, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::GetEntry<Wide>(pb, entry, name, number, slot, status);
}

// There is no return value to test, so a caller has to look at status.
PB_API void PbFreePBE(PHONEBOOK *pb, PBE *entry, PB_STATUS *status) {
    pb::FreePBE<Narrow>(pb, entry, status);
}
PB_API void WPbFreePBE(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status) {
    pb::FreePBE<Wide>(pb, entry, status);
}

// Takes the lowest free slot and writes it into entry->index: with 0, 1 and 3 in use, the new
// entry gets 2. The record is stored before its links are made, so a 0 caused by a failed link
// leaves the entry in the file.
PB_API int32_t PbAddEntry(PHONEBOOK *pb, PBE *entry, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::AddEntry<Narrow>(pb, entry, status);
}
PB_API int32_t WPbAddEntry(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::AddEntry<Wide>(pb, entry, status);
}

// Judge success by the return value: a 1 can come with a status other than PB_OK, kept from a mark
// read that failed while a link was undone. A negative slot gives PB_E_ARGUMENT.
PB_API int32_t PbRemoveEntry(PHONEBOOK *pb, int16_t slot, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::RemoveEntry<Narrow>(pb, slot, status);
}
PB_API int32_t WPbRemoveEntry(WPHONEBOOK *pb, int16_t slot, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::RemoveEntry<Wide>(pb, slot, status);
}

// The stored length decides where the new version goes. Over a stored 100 bytes, a record of 80 or
// 100 is written in place, while one of 120 is appended and the slot moved to it. If the old
// record can't be read, status is PB_E_NOENTRY whatever the cause.
PB_API int32_t PbModifyEntry(PHONEBOOK *pb, int16_t slot, PBE *entry, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::ModifyEntry<Narrow>(pb, slot, entry, status);
}
PB_API int32_t WPbModifyEntry(WPHONEBOOK *pb, int16_t slot, WPBE *entry, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::ModifyEntry<Wide>(pb, slot, entry, status);
}

// Group comes first, then member. Both are slots, so the compiler can't catch a swap.
PB_API int32_t PbAddToGroup(PHONEBOOK *pb, uint16_t group, uint16_t member, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::AddToGroup<Narrow>(pb, group, member, status);
}
PB_API int32_t WPbAddToGroup(WPHONEBOOK *pb, uint16_t group, uint16_t member, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::AddToGroup<Wide>(pb, group, member, status);
}

// Slots are signed here but unsigned in PbAddToGroup, so a value above 32767 doesn't carry over
// unchanged.
PB_API int32_t PbRemoveFromGroup(PHONEBOOK *pb, int16_t group, int16_t member, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::RemoveFromGroup<Narrow>(pb, group, member, status);
}
PB_API int32_t WPbRemoveFromGroup(WPHONEBOOK *pb, int16_t group, int16_t member,
                                  PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::RemoveFromGroup<Wide>(pb, group, member, status);
}

// The pattern isn't const, so pass a writable buffer rather than a literal. The cursor goes by
// pointer, which lets a search carry its position from one call to the next.
PB_API PBE *PbFindFirstOrNext(PHONEBOOK *pb, PBE *entry, char *pattern, int16_t *cursor,
                              PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::FindFirstOrNext<Narrow>(pb, entry, pattern, cursor, status);
}
PB_API WPBE *WPbFindFirstOrNext(WPHONEBOOK *pb, WPBE *entry, PB_WCHAR *pattern, int16_t *cursor,
                                PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::FindFirstOrNext<Wide>(pb, entry, pattern, cursor, status);
}

// Unlike the single pattern above, the patterns are const at every level pointed to, so constant
// tables can be passed.
PB_API PBE *PbFindFirstOrNext2(PHONEBOOK *pb, PBE *entry, const char *const *const *patterns,
                               int16_t *cursor, PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::FindFirstOrNext2<Narrow>(pb, entry, patterns, cursor, status);
}
PB_API WPBE *WPbFindFirstOrNext2(WPHONEBOOK *pb, WPBE *entry,
                                 const PB_WCHAR *const *const *patterns, int16_t *cursor,
                                 PB_STATUS *status) {
    const pb::platform::CallScope call;
    return pb::FindFirstOrNext2<Wide>(pb, entry, patterns, cursor, status);
}

}  // extern "C"
