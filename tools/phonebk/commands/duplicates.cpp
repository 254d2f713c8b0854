/*
 * Finds individuals that share a phone number, treating two numbers as equal when their dialled
 * forms are. NumberOwners files entries under that form as they are added, and both of its queries
 * read the same map: one looks for a number's owner under another name, the other collects the
 * numbers with several entries. The command reads all it can from a book, prints the shared
 * numbers as JSON or tables, then reports the slots it could not read.
 */
#include "duplicates.h"

#include <algorithm>
#include <cctype>

#include "lookup.h"
#include "output.h"
#include "session.h"
#include "status.h"
#include "visible.h"

namespace pbcli {

namespace {

// Compares byte by byte, ignoring case as the C locale defines it, so "ANN" equals "ann". The
// casts matter because tolower is undefined for negative char values.
bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

NumberOwners::NumberOwners(const std::vector<Entry> &entries) {
    for (const Entry &e : entries) add(e);
}

void NumberOwners::add(const Entry &e) {
    const std::string dialled = dialledForm(e.number);
    // Entries without a dialled form are left out, or all of them would count as sharing one
    // number. Groups are left out as well.
    if (!e.isGroup() && !dialled.empty()) byNumber_[dialled].push_back(e);
}

// Returns the first entry added under this number whose name differs. If only "Ann" holds it,
// asking for "ann" finds nothing and asking for "Bob" returns Ann.
std::optional<Entry> NumberOwners::otherName(const std::string &number,
                                             const std::string &name) const {
    const auto it = byNumber_.find(dialledForm(number));
    if (it == byNumber_.end()) return std::nullopt;
    for (const Entry &e : it->second) {
        if (!sameName(e.name, name)) return e;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::vector<Entry>>> NumberOwners::shared() const {
    std::vector<std::pair<std::string, std::vector<Entry>>> out;
    for (const auto &[dialled, entries] : byNumber_) {
        // Names play no part here: two entries with the same name and number are listed too.
        if (entries.size() > 1) out.emplace_back(dialled, entries);
    }
    // In the order of their first entry's slot, as list shows them.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a.second.front().slot < b.second.front().slot;
    });
    return out;
}

int cmdFindDuplicates(const Context &ctx, const std::string &path) {
    Session s(ctx, path, Access::Read);
    std::vector<Session::Unread> unreadable;
    const auto entries = s.readAll(unreadable);
    // shared() returns copies, so the result outlives the temporary it is called on.
    const auto groups = NumberOwners(entries).shared();
    const HeaderInfo h = s.book().header();
    if (ctx.json) {
        Json list = Json::array();
        for (const auto &[dialled, members] : groups) {
            Json e = Json::array();
            for (const Entry &m : members) e.push_back(toJson(m, h));
            list.push_back(Json{{"dialled", dialled}, {"entries", e}});
        }
        printJson(ctx, Json{{"duplicates", list}});
    } else {
        for (size_t k = 0; k < groups.size(); ++k) {
            ctx.out << (k ? "\n" : "") << "dialled " << visible(groups[k].first) << ": "
                    << groups[k].second.size() << " entries\n";
            printTable(ctx, groups[k].second);
        }
    }
    s.report(unreadable);
    // Finding no duplicates is passed on as not found, so a script can tell the two outcomes
    // apart.
    return s.finish(groups.empty() ? kExitNotFound : kExitOk);
}

}  // namespace pbcli
