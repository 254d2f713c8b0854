/*
 * Ties the spelling of each choice to its enum value in tables built on first call and kept until
 * exit, so the returned references stay valid.
 */
#include "exchange_options.h"

namespace pbcli {

const Names<Format> &formatNames() {
    static const Names<Format> kNames{
        {"csv", Format::Csv}, {"vcard", Format::Vcard}, {"ldif", Format::Ldif}};
    return kNames;
}

// These names also go into the VERSION line of the cards writeVcard makes.
const Names<VcardVersion> &vcardVersionNames() {
    static const Names<VcardVersion> kNames{{"3.0", VcardVersion::V3}, {"4.0", VcardVersion::V4}};
    return kNames;
}

const Names<OnDuplicate> &onDuplicateNames() {
    static const Names<OnDuplicate> kNames{
        {"fail", OnDuplicate::Fail}, {"skip", OnDuplicate::Skip}, {"update", OnDuplicate::Update}};
    return kNames;
}

}  // namespace pbcli
