/*
 * Turns the text of a phone into a number with its extension, and ranks a contact's phones.
 * phoneFrom builds each Phone; dialOrder gives their indexes by rank, for choosing the entry's
 * number; voiceOf takes the index already used and picks the VOICE phone in file order. The
 * functions share no state.
 */
#include "dial_rule.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "ascii.h"

namespace pbcli {

namespace {

bool allDigits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "555 0101 x12", "555 0101 ext. 12", "555 0101 ext 12": the number and 12.
std::pair<std::string, std::string> trailingExtension(const std::string &text) {
    const std::string l = lower(text);
    for (const char *mark : {"extension", "ext.", "ext", "x"}) {
        const size_t at = l.rfind(mark);
        if (at == std::string::npos || at == 0) continue;
        const std::string digits = trimmed(text.substr(at + std::string(mark).size()));
        const std::string before = trimmed(text.substr(0, at));
        // Requiring a digit before the mark keeps ordinary words whole: "555 0101 x12" splits at
        // the x, while "max 12" has "ma" before it and stays as it is.
        const bool digitBefore =
            !before.empty() && std::isdigit(static_cast<unsigned char>(before.back()));
        if (allDigits(digits) && digitBefore) return {before, digits};
    }
    return {text, ""};
}

// The rank of a phone in the rule: lower is tried first.
int rankOf(const Phone &p) {
    // Fax ranks end at 3 and phone ranks start at 10, so even a home fax comes before a preferred
    // phone.
    if (p.fax) {
        if (p.pref) return 0;
        switch (p.place) {
            case Place::Work: return 1;
            case Place::Home: return 3;
            default: return 2;
        }
    }
    if (p.pref) return 10;
    switch (p.place) {
        case Place::Work: return 11;
        case Place::Main: return 12;
        case Place::Other: return 13;
        case Place::Mobile: return 14;
        case Place::Home: return 15;
    }
    return 13;
}

}  // namespace

Phone phoneFrom(const std::string &text, bool fax, bool pref, Place place, size_t line) {
    Phone p{trimmed(text), "", fax, pref, place, line};
    if (lower(p.number).rfind("tel:", 0) == 0) {
        const std::string uri = p.number.substr(4);
        const size_t semi = uri.find(';');
        p.number = uri.substr(0, semi);
        // Without a semicolon the loop does not run. "555-0101;ext=12" yields the one parameter
        // "ext=12"; if ext= is repeated, the last one stays.
        for (size_t at = semi; at != std::string::npos;) {
            const size_t next = uri.find(';', at + 1);
            const std::string param =
                uri.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            if (lower(param).rfind("ext=", 0) == 0) p.extension = param.substr(4);
            at = next;
        }
    }
    // An ext= parameter wins; the number's own tail is then left alone.
    if (p.extension.empty()) std::tie(p.number, p.extension) = trailingExtension(p.number);
    return p;
}

std::optional<Place> placeNamed(const std::string &w) {
    if (w == "work" || w == "business" || w == "office" || w == "company") return Place::Work;
    if (w == "main" || w == "primary") return Place::Main;
    if (w == "mobile" || w == "cell" || w == "cellular" || w == "iphone") return Place::Mobile;
    if (w == "home" || w == "private" || w == "personal") return Place::Home;
    if (w == "other") return Place::Other;
    return std::nullopt;
}

std::vector<size_t> dialOrder(const std::vector<Phone> &phones) {
    std::vector<size_t> order(phones.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The sort must be stable to keep ties in file order. A home phone, a home fax and a work
    // phone rank 15, 3 and 11, giving the indexes 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rankOf(phones[a]) < rankOf(phones[b]); });
    return order;
}

std::optional<size_t> voiceOf(const std::vector<Phone> &phones, std::optional<size_t> taken,
                              const std::function<bool(const Phone &)> &fits) {
    for (size_t k = 0; k < phones.size(); ++k) {
        // An empty taken rules out no index, and an empty fits accepts every phone.
        if (!phones[k].fax && k != taken && (!fits || fits(phones[k]))) return k;
    }
    return std::nullopt;
}

}  // namespace pbcli
