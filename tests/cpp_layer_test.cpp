// The C++ layer (phonebk.hpp) over both families: values in and out, the
// exceptions and the reporting forms beside them, both searches as ranges,
// the book's window, and a book that closes its file when it goes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>  // before the layer: its own declarations agree with these
#else
#include <unistd.h>
#endif

#include "phonebk/phonebk.hpp"
#include "support/book_image.h"
#include "support/files.h"

namespace pb::test {
namespace {

// The primary template has no body, so a book type other than the two specialised below stops the
// build at its first use instead of running with a wrong text conversion.
template <class Book>
struct Family;
template <>
struct Family<phonebk::narrow_book> {
    static std::string text(const char *s) { return s; }
};
template <>
struct Family<phonebk::wide_book> {
    // Widens char by char, one char16_t for each byte. This is right for ASCII only: a UTF-8
    // sequence would become several wrong units, so texts and paths that pass through here must
    // stay ASCII.
    static std::u16string text(const char *s) { return std::u16string(s, s + std::strlen(s)); }
};

// The typed tests run once per book type with the same body. They write texts as plain literals
// and let t() turn them into the book's own string type; gtest builds a new fixture, and so a new
// dir, for each test.
template <class Book>
class CppLayerTest : public ::testing::Test {
protected:
    using string = typename Book::string;
    using entry = typename Book::entry;
    using book_options_t = phonebk::book_options;
    static string t(const char *s) { return Family<Book>::text(s); }

    TempDir dir;
    // Gives the path in the book's text type, for create and open. The tests that read or patch
    // the raw file use dir.file(), which names the same file as a narrow string.
    string path(const char *name) const { return t(dir.file(name).c_str()); }

    // Ann (slot 0), Bob (slot 1) and the group Sales of both (slot 2).
    Book filled(book_options_t options = {}) {
        // The order of the adds fixes the slots that the tests count on: Ann 0, Bob 1, Sales 2.
        // The group comes last because its links name slots 0 and 1, which must be taken by then.
        Book book = Book::create(path("book.pb"), options);
        entry ann = book.individual(t("Ann Smith"), t("555 0100"));
        ann.mark = true;
        ann.field(t("COMPANY")) = t("Acme");
        book.add(ann);
        entry bob = book.individual(t("Bob Smithers"), t("555 0199"));
        bob.mark = true;
        book.add(bob);
        entry sales = book.group(t("Sales"), {0, 1});
        book.add(sales);
        return book;
    }
};

using Books = ::testing::Types<phonebk::narrow_book, phonebk::wide_book>;
// gtest asks GetName for the suffix of each typed suite, so a failure reads CppLayerTest/narrow or
// CppLayerTest/wide instead of a bare index.
struct BookNames {
    template <class B>
    static std::string GetName(int) {
        return std::is_same<B, phonebk::narrow_book>::value ? "narrow" : "wide";
    }
};
TYPED_TEST_SUITE(CppLayerTest, Books, BookNames);

TYPED_TEST(CppLayerTest, EntriesGoInAndComeBackAsValues) {
    // The fixture's base is a dependent type inside a typed test, so its members need
    // TestFixture:: or this-> to be found. This short local name saves repeating that at each
    // literal.
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
    EXPECT_EQ(book.size(), 3);
    EXPECT_EQ(book.capacity(), 1000);

    auto ann = book.get(0);
    EXPECT_EQ(ann.slot, 0);
    EXPECT_FALSE(ann.is_group());
    EXPECT_EQ(ann.name, t("Ann Smith"));
    EXPECT_EQ(ann.number, t("555 0100"));
    EXPECT_TRUE(ann.mark);
    ASSERT_EQ(ann.fields.size(), 5u);
    EXPECT_EQ(ann.field(t("COMPANY: ")), t("Acme"));  // the label as stored, or bare
    // A field that was not filled in reads as an empty text. Only a label the book does not have,
    // such as FAX below, is an error.
    EXPECT_EQ(ann.field(t("EMAIL")), t(""));
    try {
        ann.field(t("FAX"));
        ADD_FAILURE() << "no field FAX";
    } catch (const phonebk::error &e) {  // the layer's error, not std::out_of_range
        EXPECT_EQ(e.status(), PB_E_ARGUMENT);
    }
    // Ann was added without links. The 2 came from adding Sales with links {0, 1}: a group's add
    // also writes the group's slot into its members.
    EXPECT_EQ(ann.links, std::vector<uint16_t>{2});

    auto sales = book.get(2);
    EXPECT_TRUE(sales.is_group());
    EXPECT_EQ(sales.links, (std::vector<uint16_t>{0, 1}));
    EXPECT_TRUE(sales.fields.empty());

    // Get by name and number, without regard to case; a miss is no error.
    const auto text = t("ANN SMITH 555 0100");
    const typename TypeParam::string_view view = text;  // views of the caller's text
    // The text is cut at index 9, the blank: units 0 to 8 are the name and the number starts at
    // 10. The name's view is followed by a blank and not by a terminating zero, so the lookup has
    // to respect the view's length.
    auto found = book.find(view.substr(0, 9), view.substr(10));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->slot, 0);
    EXPECT_FALSE(book.find(t("Nobody"), t("1")).has_value());
}

TYPED_TEST(CppLayerTest, FailuresThrowWithTheStatusOrAreReported) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
    // Differs from slot 0 in case alone, which is enough to count as the same entry: duplicates
    // are compared by name and number without regard to case.
    auto again = book.individual(t("ann smith"), t("555 0100"));
    try {
        book.add(again);
        FAIL() << "a duplicate was added";
    } catch (const phonebk::error &e) {
        EXPECT_EQ(e.status(), PB_E_DUPLICATE);
        EXPECT_STREQ(e.name(), "PB_E_DUPLICATE");
        EXPECT_NE(std::string(e.what()).find("PB_E_DUPLICATE (18)"), std::string::npos);
    }

    struct Case {
        const char *what;
        PB_STATUS expected;
        // A plain function pointer, so the lambdas below capture nothing and get the book and the
        // status as arguments. Each returns the success of a reporting call, which must be false.
        bool (*call)(TypeParam &, PB_STATUS &);
    };
    // The cases share one book and run in order. "leave a group not joined" really takes Bob out
    // with its first call, so that the second one fails; a case added after it finds Sales with
    // Ann alone.
    const Case cases[] = {
        {"get a free slot", PB_E_NOENTRY,
         [](TypeParam &b, PB_STATUS &s) { return b.get(5, s).has_value(); }},
        {"get slot 0xFFFF", PB_E_ARGUMENT,
         [](TypeParam &b, PB_STATUS &s) { return b.get(0xFFFF, s).has_value(); }},
        {"join twice", PB_E_ALREADY_MEMBER,
         [](TypeParam &b, PB_STATUS &s) { return b.join(2, 0, s); }},
        {"join a group to an individual", PB_E_FIRST_TYPE,
         [](TypeParam &b, PB_STATUS &s) { return b.join(0, 2, s); }},
        {"leave a group not joined", PB_E_GROUP_LACKS_MEMBER,
         [](TypeParam &b, PB_STATUS &s) { return b.leave(2, 1, s) && b.leave(2, 1, s); }},
        {"remove a free slot", PB_E_NOMEM,
         [](TypeParam &b, PB_STATUS &s) { return b.remove(7, s); }},
        {"remove slot 40000", PB_E_ARGUMENT,
         [](TypeParam &b, PB_STATUS &s) { return b.remove(40000, s); }},
    };
    for (const Case &c : cases) {
        // Starts from PB_OK in each round, so an error code found afterwards was set by this case
        // and not left by the one before.
        PB_STATUS status = PB_OK;
        EXPECT_FALSE(c.call(book, status)) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
    }
    // Without a status argument the same two misses must throw, which pairs the throwing overloads
    // with the reporting ones checked above.
    EXPECT_THROW((void)book.get(5), phonebk::error);
    EXPECT_THROW(book.remove(7), phonebk::error);
}

TYPED_TEST(CppLayerTest, TextsThatDoNotFitAreRefusedNamingTheRule) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = TypeParam::create(this->path("book.pb"));
    struct Case {
        const char *rule;
        void (*spoil)(typename TestFixture::entry &);
    };
    // Each text is one unit over its limit: 33 for 32, 48 for 47, 60 for 59. The rule's words are
    // searched for in the exception's message, so changing the layer's wording means changing
    // these strings too.
    const Case cases[] = {
        {"name longer than 32 units", [](auto &e) { e.name.assign(33, 'a'); }},
        {"number longer than 47 units", [](auto &e) { e.number.assign(48, '1'); }},
        {"field longer than 59 units", [](auto &e) { e.fields[4].assign(60, 'x'); }},
    };
    for (const Case &c : cases) {
        // A new entry in each round keeps the spoiled text of one case out of the next, so the
        // message can name one rule only.
        auto e = book.individual(t("Ann"), t("1"));
        c.spoil(e);
        try {
            book.add(e);
            ADD_FAILURE() << c.rule << ": added";
        } catch (const phonebk::error &err) {
            EXPECT_EQ(err.status(), PB_E_INVALID) << c.rule;
            EXPECT_NE(std::string(err.what()).find(c.rule), std::string::npos) << err.what();
        }
    }
    // The result 0 is the slot of the new entry. It shows that the three refused adds took no
    // slot, as does the size of 1 after it.
    auto fits = book.individual(t(std::string(32, 'a').c_str()), t("1"));
    fits.fields[4].assign(59, 'x');
    EXPECT_EQ(book.add(fits), 0);  // the limits themselves fit
    EXPECT_EQ(book.size(), 1);
    EXPECT_EQ(book.get(0).fields[4].size(), 59u);
}

TYPED_TEST(CppLayerTest, ModifyJoinLeaveAndRemoveKeepBothSides) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
    // An entry from get() carries its slot, which is how modify() knows the record to replace.
    // Changing the copy does nothing to the book until modify() is called.
    auto bob = book.get(1);
    bob.mark = false;
    bob.field(t("EMAIL")) = t("bob@example.org");
    book.modify(bob);
    EXPECT_FALSE(book.get(2).mark);  // the group's mark follows its members
    EXPECT_EQ(book.get(1).field(t("EMAIL")), t("bob@example.org"));

    // One call edits two records: Sales loses 1 from its links and Bob loses 2 from his. Both
    // sides are read back, since an update of one side alone would leave a dangling link.
    book.leave(2, 1);
    EXPECT_EQ(book.get(2).links, std::vector<uint16_t>{0});
    EXPECT_TRUE(book.get(1).links.empty());
    EXPECT_TRUE(book.get(2).mark);  // only Ann, mark 1, is left
    // Puts Bob back so that both individuals link to the group when it is removed next, and the
    // removal has two records to clear.
    book.join(2, 1);
    EXPECT_EQ(book.get(1).links, std::vector<uint16_t>{2});

    book.remove(2);
    EXPECT_TRUE(book.get(0).links.empty());
    EXPECT_TRUE(book.get(1).links.empty());
    EXPECT_EQ(book.size(), 2);

    // Gives slot 0 the name and number that slot 1 holds. The duplicate rule covers modify as well
    // as add, and a refused modify reports it through the status.
    auto renamed = book.get(0);
    renamed.name = t("Bob Smithers");
    renamed.number = t("555 0199");
    PB_STATUS status = PB_OK;
    EXPECT_FALSE(book.modify(renamed, status));
    EXPECT_EQ(status, PB_E_DUPLICATE);
}

TYPED_TEST(CppLayerTest, SearchesAreRangesInSlotOrder) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
    // Takes the range by forwarding reference, so the same helper walks a temporary straight from
    // search() and the named range further down, which is walked more than once.
    auto slots = [](auto &&range) {
        std::vector<uint16_t> out;
        for (const auto &e : range) out.push_back(e.slot);
        return out;
    };
    // The pattern covers the whole name and ignores case: the stars let SMITH match inside "Ann
    // Smith" and "Bob Smithers", while "sales" without stars has to be the full name.
    EXPECT_EQ(slots(book.search(t("*SMITH*"))), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(slots(book.search(t("sales"))), std::vector<uint16_t>{2});
    EXPECT_TRUE(slots(book.search(t("nobody"))).empty());
    // An entry must satisfy all the words. Bob Smithers fits "smith*" but has no word starting
    // with a, so slot 0 alone is left. With no words there is nothing to fail, and the next line
    // gets the whole book.
    EXPECT_EQ(slots(book.search_words({t("smith*"), t("a*")})), std::vector<uint16_t>{0});
    EXPECT_EQ(slots(book.search_words({})), (std::vector<uint16_t>{0, 1, 2}));

    // A range walks again from slot 0 each time it begins, also after its
    // book moved.
    auto walk = book.search(t("*"));
    EXPECT_EQ(slots(walk), (std::vector<uint16_t>{0, 1, 2}));
    // The range was made from the object that is emptied here and must still find the open book,
    // so it cannot depend on the address of the variable it came from.
    TypeParam moved = std::move(book);
    EXPECT_EQ(slots(walk), (std::vector<uint16_t>{0, 1, 2}));
    // Moves the book back, because the searches below use the first variable again and an empty
    // book would refuse them.
    book = std::move(moved);

    PB_STATUS status = PB_OK;
    // The walk itself sets the status, so it is read after the range has run out. PB_S_LASTMATCH
    // means the end after at least one hit; PB_E_NOTFOUND means the end with none.
    EXPECT_EQ(slots(book.search(t("b*"), status)), std::vector<uint16_t>{1});
    EXPECT_EQ(status, PB_S_LASTMATCH);
    EXPECT_TRUE(slots(book.search(t("x*"), status)).empty());
    EXPECT_EQ(status, PB_E_NOTFOUND);
}

TYPED_TEST(CppLayerTest, ASearchThatFailsThrowsOrStopsWithTheStatus) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    // The book must be closed before its bytes are patched, so the file is complete on disk and no
    // open book stands in the way of the rewrite.
    this->filled().close();
    // Slot 1's record claims a length shorter than its head: a damaged file.
    const std::string file = this->dir.file("book.pb");
    Bytes bytes = readFile(file);
    // Where the slot table starts, which differs between the families. It holds a 4-byte record
    // position per slot, so slot n is at index + 4 * n: for slot 1 that is 164 in a narrow book
    // and 314 in a wide one.
    const size_t index = std::is_same<TypeParam, phonebk::narrow_book>::value ? 160 : 310;
    const uint32_t record = u32At(bytes, index + 4);
    // The record's length is a 16-bit number at offset 4, low byte first, so 10 and 0 make a
    // length of 10.
    bytes[record + 4] = 10;
    bytes[record + 5] = 0;
    writeFile(file, bytes);

    TypeParam book = TypeParam::open(this->path("book.pb"), phonebk::access::read_only);
    std::vector<uint16_t> seen;
    try {
        for (const auto &e : book.search(t("*"))) seen.push_back(e.slot);
        ADD_FAILURE() << "no exception";
    } catch (const phonebk::error &e) {
        EXPECT_EQ(e.status(), PB_E_READ);
    }
    // Slot 0 was handed out before the failure, since the range reads records as it goes. Slot 2
    // is intact but lies behind the damage and is not reached.
    EXPECT_EQ(seen, std::vector<uint16_t>{0});

    // The same damage through the reporting form: the loop simply ends, so a host that does not
    // look at the status would take a broken walk for a complete one.
    PB_STATUS status = PB_OK;
    seen.clear();
    for (const auto &e : book.search_words({t("*")}, status)) seen.push_back(e.slot);
    EXPECT_EQ(seen, std::vector<uint16_t>{0});
    EXPECT_EQ(status, PB_E_READ);
}

TYPED_TEST(CppLayerTest, TheWindowIsTheBooksOwnAndStaysEqualToTheFile) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    phonebk::book_options options;
    options.window = true;
    TypeParam book = this->filled(options);
    EXPECT_NE(book.handle().cache, nullptr);
    // One 4-byte position for each of the 1000 slots.
    EXPECT_EQ(book.handle().cacheBytes, 4000);
    // A lookup through the window gives what the file gives.
    EXPECT_EQ(book.find(t("bob smithers"), t("555 0199"))->slot, 1);
    // Slot 2's entry of the window, copied while the book is open and compared below with the same
    // entry of the file, at 168 in a narrow book or 318 in a wide one.
    const uint32_t fromWindow = book.handle().cache[2];
    book.close();
    const Bytes bytes = readFile(this->dir.file("book.pb"));
    const size_t index = std::is_same<TypeParam, phonebk::narrow_book>::value ? 160 : 310;
    EXPECT_EQ(fromWindow, u32At(bytes, index + 2 * 4));

    // A window smaller than the book: 100 slots take 400 bytes. Slot 2 lies inside it, and its
    // entry must read the same as before.
    options.window_slots = 100;
    TypeParam again = TypeParam::open(this->path("book.pb"), phonebk::access::read_write, options);
    EXPECT_EQ(again.handle().cacheBytes, 400);
    EXPECT_EQ(again.get(2).links, (std::vector<uint16_t>{0, 1}));
}

TYPED_TEST(CppLayerTest, ABookIsMoveOnlyAndClosesItsFile) {
    static_assert(!std::is_copy_constructible<TypeParam>::value, "a book is not copied");
    // A move that cannot throw lets std::vector move books when it grows. As they cannot be
    // copied, a throwing move would lose that guarantee.
    static_assert(std::is_nothrow_move_constructible<TypeParam>::value, "a book moves");
    const auto file = this->path("book.pb");
    PB_STATUS status = PB_OK;
    {
        TypeParam first = TypeParam::create(file);
        TypeParam moved = std::move(first);
        EXPECT_FALSE(static_cast<bool>(first));
        EXPECT_TRUE(static_cast<bool>(moved));
        // While it is open, its sharing refuses a second writer (create
        // refuses writers in both families).
        EXPECT_FALSE(static_cast<bool>(TypeParam::open(file, phonebk::access::read_write, status)));
        EXPECT_EQ(status, PB_E_OPEN);
    }
    // Opening for writing succeeds now because the end of the block destroyed the open book and
    // released the file. The emptied one was destroyed there too, without harm.
    TypeParam reopened = TypeParam::open(file, phonebk::access::read_write, status);
    EXPECT_TRUE(static_cast<bool>(reopened)) << status;

    EXPECT_FALSE(static_cast<bool>(
        TypeParam::open(this->path("missing.pb"), phonebk::access::read_only, status)));
    EXPECT_EQ(status, PB_E_NOFILE);
    try {
        (void)TypeParam::create(file);
        ADD_FAILURE() << "created over a file";
    } catch (const phonebk::error &e) {
        EXPECT_EQ(e.status(), PB_E_EXISTS);
    }
}

TYPED_TEST(CppLayerTest, AReadOnlyBookRefusesWrites) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    this->filled().close();
    TypeParam book = TypeParam::open(this->path("book.pb"), phonebk::access::read_only);
    // Making an entry touches no file, so it works on a read-only book. The refusal comes at the
    // add, and reading goes on working after it.
    auto e = book.individual(t("Carla"), t("3"));
    PB_STATUS status = PB_OK;
    EXPECT_FALSE(book.add(e, status));
    EXPECT_EQ(status, PB_E_WRITE);
    EXPECT_EQ(book.get(0).name, t("Ann Smith"));
}

// A mark byte other than 0 or 1 (a damaged record) is given as it is stored,
// so that a host which writes the entry back changes nothing it did not mean.
TYPED_TEST(CppLayerTest, TheMarkIsTheStoredByte) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    const std::string file = this->dir.file("book.pb");
    TypeParam::create(this->path("book.pb")).close();
    // An empty book is made and closed first so that its size can be measured; that size is then
    // the position of the record added next.
    const size_t recordAt = readFile(file).size();  // the first record goes at the end
    {
        TypeParam book = TypeParam::open(this->path("book.pb"));
        auto e = book.individual(t("Ann"), t("1"));
        e.mark = 1;
        book.add(e);
    }
    Bytes bytes = readFile(file);
    const size_t markAt = recordAt + 7;
    // Checks the offset before patching: the byte at record + 7 must hold the mark 1 just stored.
    // If the record layout changes, the test stops here instead of damaging some other byte.
    ASSERT_EQ(bytes.at(markAt), 1);
    bytes[markAt] = 5;
    writeFile(file, bytes);

    TypeParam book = TypeParam::open(this->path("book.pb"));
    auto e = book.get(0);
    // The mark has to be a number wide enough for the byte. A bool would turn 5 into 1, and the
    // modify below, which is meant to change the number alone, would write that 1 back.
    EXPECT_EQ(e.mark, 5);
    e.number = t("2");
    book.modify(e);
    EXPECT_EQ(book.get(0).mark, 5);
}

// A failed create or open closes nothing: before, the empty handle's file
// (descriptor 0) was closed, so the next book opened took descriptor 0 and
// the first book's writes went into the second book's file.
#if !defined(_WIN32)
TYPED_TEST(CppLayerTest, AFailedOpenClosesNoOtherBooksFile) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    // Keeps standard input under another number, since descriptor 0 is about to be given away.
    // POSIX hands out the lowest free number, which is why the first book opened after close(0)
    // gets 0.
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);  // the first book's file takes descriptor 0
    {
        TypeParam first = TypeParam::create(this->path("first.pb"));
        ASSERT_EQ(first.handle().file, 0);
        PB_STATUS status = PB_OK;
        EXPECT_FALSE(static_cast<bool>(
            TypeParam::open(this->path("missing.pb"), phonebk::access::read_only, status)));
        EXPECT_FALSE(static_cast<bool>(TypeParam::create(this->path("first.pb"), status)));
        TypeParam second = TypeParam::create(this->path("second.pb"));
        // Had either failed call closed descriptor 0, this book would have been given 0, and the
        // add to the first book below would have changed the second one's file.
        EXPECT_NE(second.handle().file, 0);
        const Bytes before = readFile(this->dir.file("second.pb"));

        auto ann = first.individual(t("Ann"), t("1"));
        first.add(ann);
        EXPECT_EQ(readFile(this->dir.file("second.pb")), before);
        EXPECT_EQ(first.get(0).name, t("Ann"));
    }
    // Comes after the block, when the first book has closed descriptor 0, and puts standard input
    // back for the tests that follow.
    dup2(savedInput, 0);
    close(savedInput);
}
#endif

// An empty book (made empty, failed to open, moved from) refuses every call
// with the layer's error: never a crash.
TYPED_TEST(CppLayerTest, AnEmptyBookRefusesEveryCall) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
    TypeParam taken = std::move(book);
    PB_STATUS status = PB_OK;
    TypeParam failed =
        TypeParam::open(this->path("missing.pb"), phonebk::access::read_only, status);
    TypeParam made;
    for (TypeParam *empty : {&book, &failed, &made}) {
        EXPECT_FALSE(static_cast<bool>(*empty));
        const auto throwsNotOpen = [](auto &&call) {
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const phonebk::error &e) {
                EXPECT_EQ(e.status(), PB_E_ARGUMENT);
                EXPECT_NE(std::string(e.what()).find("the book is not open"), std::string::npos)
                    << e.what();
            }
        };
        // An empty book cannot make entries, so the open one does. Slot 0 is a valid target there,
        // which leaves the missing file as the reason for modify to refuse.
        auto e = taken.individual(t("Carla"), t("3"));
        e.slot = 0;
        throwsNotOpen([&] { (void)empty->size(); });
        throwsNotOpen([&] { (void)empty->capacity(); });
        throwsNotOpen([&] { (void)empty->labels(); });
        throwsNotOpen([&] { (void)empty->handle(); });
        throwsNotOpen([&] { (void)empty->individual(t("A"), t("1")); });
        throwsNotOpen([&] { (void)empty->group(t("G")); });
        throwsNotOpen([&] { (void)empty->get(0); });
        throwsNotOpen([&] { (void)empty->find(t("Ann Smith"), t("555 0100")); });
        throwsNotOpen([&] { empty->add(e); });
        throwsNotOpen([&] { empty->modify(e); });
        throwsNotOpen([&] { empty->remove(0); });
        throwsNotOpen([&] { empty->join(2, 0); });
        throwsNotOpen([&] { empty->leave(2, 0); });
        // The range is not walked here: the throwing searches must refuse at the call itself,
        // before any loop begins.
        throwsNotOpen([&] { (void)empty->search(t("*")); });
        throwsNotOpen([&] { (void)empty->search_words({t("*")}); });

        // Sets the status back to PB_OK after each check, so an overload that forgot to set it
        // could not pass on the previous call's error.
        const auto refused = [&](bool done) {
            EXPECT_FALSE(done);
            EXPECT_EQ(status, PB_E_ARGUMENT);
            status = PB_OK;
        };
        refused(empty->get(0, status).has_value());
        refused(empty->find(t("Ann Smith"), t("555 0100"), status).has_value());
        refused(empty->add(e, status));
        refused(empty->modify(e, status));
        refused(empty->remove(0, status));
        refused(empty->join(2, 0, status));
        refused(empty->leave(2, 0, status));
        size_t hits = 0;
        // Adding slot + 1 makes a hit in slot 0 count as well. The reporting search gives a range
        // that ends at once, with the reason in the status.
        for (const auto &hit : empty->search(t("*"), status)) hits += hit.slot + 1u;
        refused(hits != 0);
        for (const auto &hit : empty->search_words({t("*")}, status)) hits += hit.slot + 1u;
        refused(hits != 0);
    }
    EXPECT_EQ(taken.size(), 3);  // the book that took the file still has it
}

// The wide get by name and the wide add set the process's locale; the layer
// puts the caller's back after every call. Narrow calls never touch it.
TYPED_TEST(CppLayerTest, TheCallersLocaleComesBackAfterEveryCall) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    TypeParam book = this->filled();
#if !defined(_WIN32)
    // The user's default differs from the caller's "C".
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
#endif
    // Set after the environment, so a call that takes the user's default and leaves it in place
    // would show as something other than "C".
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const auto stillC = [](const char *what) {
        // A null locale name asks for the current setting without changing it.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << what;
    };
    EXPECT_TRUE(book.find(t("ann smith"), t("555 0100")).has_value());
    stillC("find");
    auto carla = book.individual(t("Carla"), t("3"));
    book.add(carla);
    stillC("add");
    PB_STATUS status = PB_OK;
    auto again = book.individual(t("CARLA"), t("3"));
    // The refused add leaves by another path than the successful one, and the locale has to be put
    // back there as well.
    EXPECT_FALSE(book.add(again, status));
    EXPECT_EQ(status, PB_E_DUPLICATE);
    stillC("a refused add");
#if !defined(_WIN32)
    unsetenv("LC_ALL");
#endif
}

// A record that claims more links than a book can hold (capacity - 1) is
// refused as unreadable by get and by both searches, and a search told to
// skip unreadable records goes on past it. Before, the layer gave the
// library a links array of capacity + 1 elements to fill, and a count above
// that wrote past it.
TYPED_TEST(CppLayerTest, ARecordWithMoreLinksThanABookHoldsIsUnreadable) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    const bool wide = std::is_same<TypeParam, phonebk::wide_book>::value;
    BookImage image(wide);
    image.addIndividual(0, "Ann", "1", 1);
    // The record is built as raw bytes with 1200 links, above the 999 that a book of 1000 slots
    // allows.
    image.addIndividual(1, "Bob", "2", 1, {"", "", "", "", ""}, std::vector<uint16_t>(1200, 0));
    image.addIndividual(2, "Cy", "3", 1);
    image.writeTo(this->dir.file("links.pb"));

    TypeParam book = TypeParam::open(this->path("links.pb"), phonebk::access::read_only);
    PB_STATUS status = PB_OK;
    EXPECT_FALSE(book.get(1, status).has_value());
    EXPECT_EQ(status, PB_E_READ);
    // Bob's record is there but cannot be read, so the lookup reports PB_E_READ. A plain miss
    // would wrongly tell the host that the name is free.
    EXPECT_FALSE(book.find(t("bob"), t("2"), status).has_value());
    EXPECT_EQ(status, PB_E_READ);

    std::vector<uint16_t> seen;
    for (const auto &e : book.search(t("*"), status)) seen.push_back(e.slot);
    EXPECT_EQ(seen, std::vector<uint16_t>{0});
    EXPECT_EQ(status, PB_E_READ);

    seen.clear();
    // Kept in a variable because skipped() is asked after the loop. A skipped record leaves no
    // error behind: the status ends as PB_S_LASTMATCH, and the list is how a host learns that slot
    // 1 was left out.
    auto walk = book.search_words({t("*")}, status).skip_unreadable();
    for (const auto &e : walk) seen.push_back(e.slot);
    EXPECT_EQ(seen, (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(walk.skipped(), std::vector<uint16_t>{1});
    EXPECT_EQ(status, PB_S_LASTMATCH);
}

// A search stops at a record it cannot read, or steps past it when told to
// skip: the cursor is moved over the record that failed.
TYPED_TEST(CppLayerTest, ASearchCanStepPastAnUnreadableRecord) {
    auto t = [](const char *s) { return TestFixture::t(s); };
    const bool wide = std::is_same<TypeParam, phonebk::wide_book>::value;
    struct Case {
        std::vector<uint16_t> damaged;
        std::vector<uint16_t> seen;
        PB_STATUS last;
    };
    // The cases place the damage between hits, before the first hit and several in a row, at the
    // last slot, and everywhere. In the last case nothing readable is left, so the walk ends as a
    // search without hits.
    const Case cases[] = {
        {{1}, {0, 2, 999}, PB_S_LASTMATCH},
        {{0, 1, 2}, {999}, PB_S_LASTMATCH},
        {{999}, {0, 1, 2}, PB_S_LASTMATCH},  // the last slot: the walk ends there
        {{0, 1, 2, 999}, {}, PB_E_NOTFOUND},
    };
    for (const Case &c : cases) {
        BookImage image(wide);
        image.addIndividual(0, "Ann", "1", 1);
        image.addIndividual(1, "Bob", "2", 1);
        image.addIndividual(2, "Cy", "3", 1);
        image.addIndividual(999, "Dan", "4", 1);
        for (uint16_t slot : c.damaged) {
            // The slot's table entry gives the record's position, and the length to spoil is 4
            // bytes into that record.
            const uint32_t record = u32At(image.bytes(), image.slotOffset(slot));
            image.setU16(record + 4, 10);  // shorter than its head
        }
        image.writeTo(this->dir.file("damaged.pb"));
        TypeParam book = TypeParam::open(this->path("damaged.pb"), phonebk::access::read_only);
        std::vector<uint16_t> seen;
        auto walk = book.search(t("*")).skip_unreadable();
        for (const auto &e : walk) seen.push_back(e.slot);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(walk.skipped(), c.damaged);
        PB_STATUS status = PB_OK;
        auto reported = book.search(t("*"), status).skip_unreadable();
        // The entries are not needed; the loop runs so that the walk reaches its end and sets the
        // status and the skipped list.
        for (const auto &e : reported) (void)e;
        EXPECT_EQ(status, c.last);
        EXPECT_EQ(reported.skipped(), c.damaged);
    }
}

}  // namespace
}  // namespace pb::test
