// The peer: the same data and the same operations in SQLite, as a user who
// picked it instead would write them: entries keyed by slot, a table of
// links, name and number unique without regard to case, prepared statements,
// WAL and no syncing (phonebk does not flush either). Operations of several
// statements run in one transaction, as each phonebk call is one unit.
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "book.h"
#include "cases.h"

namespace pb::bench {
namespace {

// Text in and out at the width's own text: UTF-16 for the wide rows.
template <class L>
struct SqlText;

template <>
struct SqlText<Narrow> {
    // SQLITE_TRANSIENT makes SQLite take its own copy at once. Callers pass temporaries such as
    // the result of nameOf(), which are gone before the statement is stepped.
    static void bind(sqlite3_stmt *s, int i, const std::string &t) {
        sqlite3_bind_text(s, i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    static void copy(sqlite3_stmt *s, int col, char *to, size_t units) {
        // A NULL column gives a null pointer and ends up as empty text. The loop stops one unit
        // early to leave room for the terminator: with units = 4 at most 3 characters are copied,
        // so units must be at least 1.
        const auto *p = sqlite3_column_text(s, col);
        size_t k = 0;
        for (; p != nullptr && p[k] != 0 && k + 1 < units; ++k) to[k] = static_cast<char>(p[k]);
        to[k] = 0;
    }
};

template <>
struct SqlText<Wide> {
    // Each char becomes one UTF-16 unit, which suits ASCII text. The length is in bytes: "abc"
    // passes 6. A database created through sqlite3_open stores UTF-8, so SQLite converts on the
    // way in and again in copy().
    static void bind(sqlite3_stmt *s, int i, const std::string &t) {
        std::u16string w(t.begin(), t.end());
        sqlite3_bind_text16(s, i, w.c_str(), static_cast<int>(w.size() * 2), SQLITE_TRANSIENT);
    }
    static void copy(sqlite3_stmt *s, int col, PB_WCHAR *to, size_t units) {
        const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(s, col));
        size_t k = 0;
        for (; p != nullptr && p[k] != 0 && k + 1 < units; ++k) to[k] = static_cast<PB_WCHAR>(p[k]);
        to[k] = 0;
    }
};

// What a host reads out of a row: the same as an entry holds.
template <class L>
struct Row {
    // One Row serves a whole run and is overwritten by readRow(). Name and number have a unit
    // extra for the terminator; a field's terminator comes out of kFieldUnits itself.
    int slot = 0, type = 0, mark = 0;
    typename L::Char name[kNameUnits + 1];
    typename L::Char number[kNumberUnits + 1];
    typename L::Char fields[kDefaultFieldCount][kFieldUnits];
    std::vector<uint16_t> links;
    // Room is reserved up front so that collecting links does not allocate in the timed loops
    // while they fit.
    Row() { links.reserve(kLargeCapacity); }
};

void check(int rc, sqlite3 *db, const char *what) {
    // Three codes count as success: SQLITE_OK from most calls, SQLITE_ROW and SQLITE_DONE from a
    // step. The caller still has to tell the last two apart.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(std::string(what) + ": " + sqlite3_errmsg(db), static_cast<PB_STATUS>(rc));
}

const char *const kColumns = "slot, name, number, f0, f1, f2, f3, f4, type, mark";

template <class L>
class SqlBook {
public:
    // Only the path is settled here; the database file comes into being with build().
    explicit SqlBook(const std::string &name) : path_(scratchPath(name + ".sqlite")) {}
    ~SqlBook() { close(); }

    void close() {
        // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still open. The
        // map is emptied too, as its pointers belong to this connection. A second close() finds
        // nothing left to free.
        for (auto &s : statements_) sqlite3_finalize(s.second);
        statements_.clear();
        if (db_ != nullptr) sqlite3_close(db_);
        db_ = nullptr;
        // WAL mode keeps its log and shared memory in two files beside the database, so three
        // names are removed.
        for (const char *suffix : {"", "-wal", "-shm"}) removePath(path_ + suffix);
    }

    // A new database holding `contents` as the phonebk images hold it.
    void build(const ImageContents &contents) {
        // Drops the old connection, its statements and its files, so build() can be called again
        // and the CREATE statements find no tables.
        close();
        check(sqlite3_open(path_.c_str(), &db_), db_, "open");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=OFF");
        // An INTEGER PRIMARY KEY is the rowid itself, so a get by slot needs no second index.
        // UNIQUE(name, number) brings an index that follows the columns' NOCASE order; it refuses
        // duplicates and also serves the get by name.
        exec(
            "CREATE TABLE entries(slot INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE,"
            " number TEXT NOT NULL COLLATE NOCASE, f0 TEXT, f1 TEXT, f2 TEXT, f3 TEXT, f4 TEXT,"
            " type INTEGER NOT NULL, mark INTEGER NOT NULL, UNIQUE(name, number))");
        // seq is the rowid and is left for SQLite to choose, normally one above the highest.
        // Ordering by it therefore lists links in the order they were made.
        exec(
            "CREATE TABLE links(seq INTEGER PRIMARY KEY, grp INTEGER NOT NULL,"
            " member INTEGER NOT NULL, UNIQUE(grp, member))");
        // The index behind UNIQUE(grp, member) starts with grp and is no help in finding the
        // groups of a member; this one is.
        exec("CREATE INDEX links_member ON links(member)");
        // One transaction around the whole load. Otherwise each insert would commit by itself.
        exec("BEGIN");
        for (uint32_t i = 0; i < contents.individuals; ++i)
            insertIndividual(i, static_cast<int>(i));
        if (contents.group) {
            // The group follows the individuals: {C - 1, true, m} puts it in slot C - 1, the slot
            // that the group cases use.
            const uint32_t g = contents.individuals;
            insertGroup(static_cast<int>(g));
            for (uint32_t m = 0; m < contents.members; ++m)
                link(static_cast<int>(g), static_cast<int>(m));
        }
        exec("COMMIT");
    }

    void exec(const char *sql) {
        char *message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The message belongs to SQLite and is freed before fail(), so its text is copied
            // first.
            std::string m = message ? message : "?";
            sqlite3_free(message);
            fail(std::string(sql) + ": " + m, 0);
        }
    }

    // A prepared statement, made once and reset for every use.
    sqlite3_stmt *stmt(const char *sql) {
        // The lookup compares addresses, not text, so SQL put together for one call must go
        // through exec(): its address could later hold a different statement.
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            // A reset must come before new values can be bound, and it also ends a query that was
            // left on a row. Clearing sets the parameters back to NULL, which insertIndividual()
            // relies on when it leaves ?1 unbound.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db_, sql);
        statements_[sql] = s;
        return s;
    }

    int step(sqlite3_stmt *s, const char *what) {
        // Comes back only with a row or the end when check() accepts the code; callers compare
        // with SQLITE_ROW to see which.
        int rc = sqlite3_step(s);
        check(rc, db_, what);
        return rc;
    }

    // slot < 0: the next rowid, as a user of SQLite would let it choose.
    void insertIndividual(uint32_t i, int slot) {
        auto *s = stmt("INSERT INTO entries VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 1)");
        // Left NULL, the key becomes the highest slot plus one, or 1 in an empty table. After
        // slots 0 to C - 2 that gives C - 1; a fill from empty gets 1 to C.
        if (slot >= 0) sqlite3_bind_int(s, 1, slot);
        SqlText<L>::bind(s, 2, nameOf(i));
        SqlText<L>::bind(s, 3, numberOf(i));
        // Parameters 4 to 8 are f0 to f4; type and mark are the two literal ones in the statement.
        for (int k = 0; k < 5; ++k)
            SqlText<L>::bind(s, 4 + k, fieldOf(i, static_cast<uint32_t>(k)));
        step(s, "insert");
    }
    void insertGroup(int slot) {
        // Type 2 is what addToGroup() and removeFromGroup() demand of a group. The unused fields
        // are NULL and read back as empty text.
        auto *s =
            stmt("INSERT INTO entries VALUES(?1, ?2, '', NULL, NULL, NULL, NULL, NULL, 2, 1)");
        sqlite3_bind_int(s, 1, slot);
        SqlText<L>::bind(s, 2, kGroupName);
        step(s, "insert group");
    }
    void link(int g, int m) {
        auto *s = stmt("INSERT INTO links(grp, member) VALUES(?1, ?2)");
        sqlite3_bind_int(s, 1, g);
        sqlite3_bind_int(s, 2, m);
        step(s, "link");
    }

    // Reads the current row of a statement over kColumns, and its links.
    void readRow(sqlite3_stmt *s, Row<L> &row) {
        // Columns are taken by position, so a SELECT handed to this method must list slot, name,
        // number, f0 to f4, type and mark in that order.
        row.slot = sqlite3_column_int(s, 0);
        SqlText<L>::copy(s, 1, row.name, kNameUnits + 1);
        SqlText<L>::copy(s, 2, row.number, kNumberUnits + 1);
        for (int k = 0; k < 5; ++k) SqlText<L>::copy(s, 3 + k, row.fields[k], kFieldUnits);
        row.type = sqlite3_column_int(s, 8);
        row.mark = sqlite3_column_int(s, 9);
        // A group lists its members, another entry the groups it is in. This is a statement apart
        // from `s`, so a walk can go on to its next row after the links are read.
        auto *l = row.type == PBE_GROUP
                      ? stmt("SELECT member FROM links WHERE grp = ?1 ORDER BY seq")
                      : stmt("SELECT grp FROM links WHERE member = ?1 ORDER BY seq");
        sqlite3_bind_int(l, 1, row.slot);
        // clear() keeps the reserved memory for the next row.
        row.links.clear();
        while (step(l, "links") == SQLITE_ROW)
            row.links.push_back(static_cast<uint16_t>(sqlite3_column_int(l, 0)));
    }

    sqlite3 *db() { return db_; }

private:
    std::string path_;
    sqlite3 *db_ = nullptr;
    // By the address of the statement's text, which every caller keeps
    // for the run: no string is built in a timed loop.
    std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

// Api supplies just the name and the capacity here. Workload names and operation counts repeat
// those of Workloads, under the configuration without a window.
template <class L>
struct Peer {
    using A = Api<L>;
    static constexpr uint32_t C = A::kCapacity;
    std::string config = configName(A::kName, false);
    std::string tag = std::string("sql-") + A::kName;

    Case make(const std::string &workload, uint32_t ops) const {
        return newCase(config, workload, Side::Sqlite, ops);
    }
    std::shared_ptr<SqlBook<L>> book(const std::string &name) const {
        return std::make_shared<SqlBook<L>>(tag + "-" + name);
    }

    void registerAll() const {
        {
            Case c = make("fill by adds", C);
            c.single = true;
            auto b = book("fill");
            // A run leaves C individuals behind, and the unique name and number would refuse them
            // a second time, so the tables are made anew.
            c.prepare = [b] { b->build({}); };
            c.run = [b] {
                // No transaction is opened around the loop, so an insert commits on its own, as
                // one add call stands alone.
                for (uint32_t i = 0; i < C; ++i) b->insertIndividual(i, -1);
            };
            addCase(std::move(c));
        }
        {
            Case c = make("add (full scan)", 1);
            auto b = book("add");
            c.setup = [b] { b->build({C - 1, false, 0}); };
            c.prepare = [b] {
                // Removes what the last run added, and nothing before the first run. With C = 1000
                // the highest slot is then 998 again, so the insert gets 999. The text is built
                // for this call, hence exec() and not stmt().
                b->exec(("DELETE FROM entries WHERE slot >= " + std::to_string(C - 1)).c_str());
            };
            c.run = [b] { b->insertIndividual(C - 1, -1); };
            addCase(std::move(c));
        }
        {
            Case c = make("get by slot", 100);
            auto b = book("getslot");
            auto row = std::make_shared<Row<L>>();
            c.setup = [b] { b->build({C, false, 0}); };
            c.run = [b, row] {
                for (uint32_t j = 0; j < 100; ++j) {
                    // The same literal is passed in each round, so its address finds the statement
                    // prepared in the first one.
                    auto *s = b->stmt(
                        "SELECT slot, name, number, f0, f1, f2, f3, f4, type, mark"
                        " FROM entries WHERE slot = ?1");
                    sqlite3_bind_int(s, 1, spreadSlot(j, C));
                    if (b->step(s, "get") != SQLITE_ROW) fail("get by slot", 0);
                    b->readRow(s, *row);
                }
            };
            addCase(std::move(c));
        }
        getByName("get by name: first slot", 0, 100);
        getByName("get by name: last slot", C - 1, 1);
        getByName("get by name: miss", -1, 1);
        {
            Case c = make("walk \"*\" (whole walk)", 1);
            auto b = book("walk");
            auto row = std::make_shared<Row<L>>();
            c.setup = [b] { b->build({C, false, 0}); };
            c.run = [b, row] {
                // One statement delivers the whole walk, while readRow() runs a query for links
                // per row. The count at the end catches a walk that stops short.
                auto *s = b->stmt(
                    "SELECT slot, name, number, f0, f1, f2, f3, f4, type, mark"
                    " FROM entries ORDER BY slot");
                uint32_t n = 0;
                while (b->step(s, "walk") == SQLITE_ROW) {
                    b->readRow(s, *row);
                    ++n;
                }
                if (n != C) fail("walk count", n);
            };
            addCase(std::move(c));
        }
        {
            Case c = make("word search (whole walk)", 1);
            auto b = book("words");
            auto row = std::make_shared<Row<L>>();
            c.setup = [b] { b->build({C, false, 0}); };
            c.run = [b, row] {
                // Blanks around the name give its first and last word a blank on both sides. "%
                // tag7 %" then matches a whole word and "% n%" the start of one: " Ann tag7 North
                // " passes both. LIKE ignores the case of ASCII letters.
                auto *s = b->stmt(
                    "SELECT slot, name, number, f0, f1, f2, f3, f4, type, mark"
                    " FROM entries WHERE (' ' || name || ' ') LIKE ?1"
                    " AND (' ' || name || ' ') LIKE ?2 ORDER BY slot");
                // The patterns are literals that outlive the statement, so SQLITE_STATIC saves the
                // copy.
                sqlite3_bind_text(s, 1, "% tag7 %", -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 2, "% n%", -1, SQLITE_STATIC);
                uint32_t n = 0;
                while (b->step(s, "words") == SQLITE_ROW) {
                    b->readRow(s, *row);
                    ++n;
                }
                if (n != C / 50) fail("word search count", n);
            };
            addCase(std::move(c));
        }
        // A fixed prefix on a NOCASE column lets SQLite search a range of the name index. The
        // joined expression of the word search has no index and must be worked out row by row.
        scan("name search: one call, no match", "name LIKE 'zz%'");
        scan("word search: one call, no match", "(' ' || name || ' ') LIKE '% zz%'");
        modify("modify in place", false);
        modify("modify (record moves)", true);
        {
            Case c = make("add-to-group (to 500 members)", kGroupMembers);
            auto b = book("join");
            c.setup = [b] { b->build({C - 1, true, 0}); };
            c.prepare = [b] {
                // Brings the group back to no links and to the mark that insertGroup() gave it, so
                // the first member of a run meets an empty group.
                b->exec(("DELETE FROM links WHERE grp = " + std::to_string(C - 1)).c_str());
                b->exec(
                    ("UPDATE entries SET mark = 1 WHERE slot = " + std::to_string(C - 1)).c_str());
            };
            c.run = [b] {
                for (uint32_t m = 0; m < kGroupMembers; ++m)
                    addToGroup(*b, C - 1, static_cast<int>(m));
            };
            addCase(std::move(c));
        }
        {
            Case c = make("remove-from-group (from 500)", kGroupMembers);
            auto b = book("leave");
            // True from the start because build() makes the links. A run takes them off, and
            // prepare puts them back before the next one, in a single transaction.
            auto linked = std::make_shared<bool>(true);
            c.setup = [b] { b->build({C - 1, true, kGroupMembers}); };
            c.prepare = [b, linked] {
                if (*linked) return;
                b->exec("BEGIN");
                for (uint32_t m = 0; m < kGroupMembers; ++m) b->link(C - 1, static_cast<int>(m));
                b->exec("COMMIT");
                *linked = true;
            };
            c.run = [b, linked] {
                for (uint32_t m = 0; m < kGroupMembers; ++m)
                    removeFromGroup(*b, C - 1, static_cast<int>(m));
                *linked = false;
            };
            addCase(std::move(c));
        }
        {
            Case c = make("remove", 100);
            auto b = book("remove");
            auto removed = std::make_shared<bool>(false);
            c.setup = [b] { b->build({C, false, 0}); };
            c.prepare = [b, removed] {
                if (!*removed) return;
                b->exec("BEGIN");
                // Puts back the 100 slots that a run removed, 0 to 693 in steps of 7, under their
                // old numbers. The individuals had no links, so their rows are enough.
                for (uint32_t j = 0; j < 100; ++j)
                    b->insertIndividual(j * 7, static_cast<int>(j * 7));
                b->exec("COMMIT");
                *removed = false;
            };
            c.run = [b, removed] {
                for (uint32_t j = 0; j < 100; ++j) removeEntry(*b, static_cast<int>(j * 7));
                *removed = true;
            };
            addCase(std::move(c));
        }
    }

    void getByName(const std::string &workload, int32_t slot, uint32_t ops) const {
        Case c = make(workload, ops);
        const bool miss = slot < 0;
        std::string name = miss ? "nobody at all" : nameOf(static_cast<uint32_t>(slot));
        std::string number = miss ? "+1 555 0000000" : numberOf(static_cast<uint32_t>(slot));
        for (auto &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto b = book("getname" + std::to_string(slot));
        auto row = std::make_shared<Row<L>>();
        c.setup = [b] { b->build({C, false, 0}); };
        c.run = [b, row, name, number, ops, miss] {
            for (uint32_t j = 0; j < ops; ++j) {
                // The comparison uses the columns' NOCASE collation, so the small letters still
                // match, and the index on name and number answers both conditions in one search.
                auto *s = b->stmt(
                    "SELECT slot, name, number, f0, f1, f2, f3, f4, type, mark"
                    " FROM entries WHERE name = ?1 AND number = ?2");
                SqlText<L>::bind(s, 1, name);
                SqlText<L>::bind(s, 2, number);
                const bool found = b->step(s, "get by name") == SQLITE_ROW;
                // Equal flags mean the wrong outcome either way: found when a miss was due, or not
                // found when a hit was.
                if (found == miss) fail("get by name outcome", 0);
                if (found) b->readRow(s, *row);
            }
        };
        addCase(std::move(c));
    }

    void scan(const std::string &workload, const std::string &where) const {
        Case c = make(workload, 1);
        auto b = book(workload[0] == 'n' ? "scanname" : "scanwords");
        // Held by a shared pointer because stmt() uses the text's address as its key: the address
        // must stay the same from run to run, even if the lambda is copied.
        auto sql = std::make_shared<std::string>(
            "SELECT slot, name, number, f0, f1, f2, f3, f4, type, mark FROM entries WHERE " +
            where + " ORDER BY slot");
        c.setup = [b] { b->build({C, false, 0}); };
        c.run = [b, sql] {
            // SQLITE_DONE on the very first step means that no row matched, so there is nothing to
            // read.
            if (b->step(b->stmt(sql->c_str()), "scan") != SQLITE_DONE) fail("scan: a match", 0);
        };
        addCase(std::move(c));
    }

    void modify(const std::string &workload, bool moves) const {
        Case c = make(workload, 50);
        auto b = book(moves ? "move" : "modify");
        auto flipped = std::make_shared<bool>(false);
        c.setup = [b] { b->build({C, false, 0}); };
        // With `on` false the original text is written back. It is built from fieldOf() each time,
        // so changes do not add up, and an UPDATE commits on its own like one modify call.
        auto setAll = [b, flipped](bool on, bool longer) {
            for (uint32_t j = 0; j < 50; ++j) {
                const uint16_t slot = spreadSlot(j, C);
                std::string field = fieldOf(slot, 0);
                if (longer && on) field += " and Partners";
                if (!longer && on) field[0] = 'c';
                auto *s = b->stmt("UPDATE entries SET f0 = ?1 WHERE slot = ?2");
                SqlText<L>::bind(s, 1, field);
                sqlite3_bind_int(s, 2, slot);
                b->step(s, "update");
            }
            *flipped = on;
        };
        if (moves) {
            c.prepare = [flipped, setAll] {
                // Shortens the field again outside the run, so that the timed update makes the
                // record grow.
                if (*flipped) setAll(false, true);
            };
            c.run = [setAll] { setAll(true, true); };
        } else {
            // Alternates between the changed first letter and the original text, both of the same
            // length, and so needs no prepare.
            c.run = [flipped, setAll] { setAll(!*flipped, false); };
        }
        addCase(std::move(c));
    }

    // Type and mark of a slot; false when the slot is free.
    static bool typeAndMark(SqlBook<L> &b, int slot, int *type, int *mark) {
        // Both groups of callers' reads share this statement, and the next call resets it, so the
        // values are copied out at once. On false the outputs are left unset.
        auto *s = b.stmt("SELECT type, mark FROM entries WHERE slot = ?1");
        sqlite3_bind_int(s, 1, slot);
        if (b.step(s, "type") != SQLITE_ROW) return false;
        *type = sqlite3_column_int(s, 0);
        *mark = sqlite3_column_int(s, 1);
        return true;
    }

    static void addToGroup(SqlBook<L> &b, int g, int m) {
        b.step(b.stmt("BEGIN"), "begin");
        int gt, gm, mt, mm;
        if (!typeAndMark(b, g, &gt, &gm) || !typeAndMark(b, m, &mt, &mm) || mt != 1 || gt != 2)
            fail("add to group: types", 0);
        // Has to be asked before the link is made; afterwards the group would not look empty.
        // EXISTS yields one row in either case.
        auto *has = b.stmt("SELECT EXISTS(SELECT 1 FROM links WHERE grp = ?1)");
        sqlite3_bind_int(has, 1, g);
        b.step(has, "members");
        const bool first = sqlite3_column_int(has, 0) == 0;
        b.link(g, m);  // UNIQUE(grp, member) refuses a second link
        // The first member hands its mark to the group. Later a member with mark 0 pulls a group
        // at 1 down to 0, and other pairs leave it: gm 1 and mm 0 give 0, gm 0 and mm 1 stay at 0.
        const int mark = first ? mm : (gm == 1 && mm == 0 ? 0 : gm);
        if (mark != gm) {
            auto *u = b.stmt("UPDATE entries SET mark = ?1 WHERE slot = ?2");
            sqlite3_bind_int(u, 1, mark);
            sqlite3_bind_int(u, 2, g);
            b.step(u, "mark");
        }
        b.step(b.stmt("COMMIT"), "commit");
    }

    static void removeFromGroup(SqlBook<L> &b, int g, int m) {
        b.step(b.stmt("BEGIN"), "begin");
        int gt, gm, mt, mm;
        if (!typeAndMark(b, g, &gt, &gm) || !typeAndMark(b, m, &mt, &mm) || gt != 2 || mt != 1)
            fail("remove from group: types", 0);
        // Only the loss of a member with mark 0 can lift a group that is at 0, so other pairs skip
        // the search.
        if (gm == 0 && mm == 0) {
            // The link to m still exists at this point, so m is left out by hand. If no other
            // member has mark 0, the group goes back to 1, also when m was its last member.
            auto *z = b.stmt(
                "SELECT EXISTS(SELECT 1 FROM links JOIN entries ON slot = member"
                " WHERE grp = ?1 AND member <> ?2 AND mark = 0)");
            sqlite3_bind_int(z, 1, g);
            sqlite3_bind_int(z, 2, m);
            b.step(z, "marks");
            if (sqlite3_column_int(z, 0) == 0) {
                auto *u = b.stmt("UPDATE entries SET mark = 1 WHERE slot = ?1");
                sqlite3_bind_int(u, 1, g);
                b.step(u, "mark");
            }
        }
        auto *d = b.stmt("DELETE FROM links WHERE grp = ?1 AND member = ?2");
        sqlite3_bind_int(d, 1, g);
        sqlite3_bind_int(d, 2, m);
        b.step(d, "unlink");
        // sqlite3_changes counts the rows of the latest change, here the DELETE and not the UPDATE
        // above. Zero means that m was not in the group.
        if (sqlite3_changes(b.db()) != 1) fail("remove from group: no link", 0);
        b.step(b.stmt("COMMIT"), "commit");
    }

    static void removeEntry(SqlBook<L> &b, int slot) {
        b.step(b.stmt("BEGIN"), "begin");
        int type, mark;
        if (!typeAndMark(b, slot, &type, &mark)) fail("remove: free slot", 0);
        // The tables declare no foreign key, so nothing removes the links along with the entry.
        // Both roles are covered, whether the slot is a group or a member; leftover links would
        // attach to the next entry in that slot.
        auto *l = b.stmt("DELETE FROM links WHERE grp = ?1 OR member = ?1");
        sqlite3_bind_int(l, 1, slot);
        b.step(l, "unlink all");
        auto *d = b.stmt("DELETE FROM entries WHERE slot = ?1");
        sqlite3_bind_int(d, 1, slot);
        b.step(d, "delete");
        b.step(b.stmt("COMMIT"), "commit");
    }
};

// Registers the narrow cases and then the wide ones while this constant is initialized. The name
// can repeat the one in the phonebk benchmark, as both sit in unnamed namespaces.
[[maybe_unused]] const bool registered = [] {
    Peer<Narrow>().registerAll();
    Peer<Wide>().registerAll();
    return true;
}();

}  // namespace
}  // namespace pb::bench
