// The number an office dials: of the numbers a contact brings, which one
// becomes the entry's number and which one its VOICE field. One rule for
// every format:
//   a fax before any other number; among faxes the preferred one (PREF),
//   then work, then any other, home last; without a fax the same order over
//   the phones: preferred, work, main, other, mobile, home. Ties keep the
//   order of the file.
// VOICE takes the first phone (not a fax) in file order that is not the
// number. A number is never cut, so a number that does not fit the book
// gives way to the next one in this order.
#ifndef PHONEBK_CLI_DIAL_RULE_H
#define PHONEBK_CLI_DIAL_RULE_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pbcli {

enum class Place { Work, Main, Other, Mobile, Home };

struct Phone {
    std::string number;     // what is dialled, without tel: and its parameters
    std::string extension;  // ;ext=, or x123 after the number
    bool fax = false;
    bool pref = false;
    Place place = Place::Other;
    size_t line = 0;
};

// A phone from the text a file gives: a tel: URI loses its scheme and its
// parameters (an ext= parameter becomes the extension), and an extension
// written after the number ("555 0101 x12", "ext. 12") is taken off it.
Phone phoneFrom(const std::string &text, bool fax, bool pref, Place place, size_t line);

// The place a word names (work, business, office, main, company, mobile,
// cell, home, ...), if it names one.
std::optional<Place> placeNamed(const std::string &lowerWord);

// The indexes of `phones` in the order the rule tries them for the number.
std::vector<size_t> dialOrder(const std::vector<Phone> &phones);

// The phone for VOICE: the first that is not a fax, not `taken`, and that
// `fits` (the field's room) when given.
std::optional<size_t> voiceOf(const std::vector<Phone> &phones, std::optional<size_t> taken,
                              const std::function<bool(const Phone &)> &fits = {});

}  // namespace pbcli

#endif
