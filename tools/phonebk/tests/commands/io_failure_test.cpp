// Commands whose library calls meet a failing file: the tool linked over the
// library's fault-injecting file layer, each positioning or read failed in
// turn under a reading command, each write, read or positioning under an
// import. The tool's own file calls (the check's read, putting a book back)
// stay direct.
#include <fstream>

#include "cli_support.h"
#include "support/fault.h"

namespace pbcli::test {
namespace {

namespace fault = pb::fault;

class IoFailure : public PerFamily {
protected:
    // Runs `args` once without a failure, then once per call of `kind` that
    // the run makes, failing that call, and hands each outcome whose failure
    // fired to `check` beside the outcome without one.
    template <class Check>
    void sweep(fault::Kind kind, const std::function<std::vector<std::string>()> &args,
               Check &&check) {
        fault::reset();
        const Outcome sound = cli(args());
        ASSERT_EQ(sound.code, 0) << sound.err;
        for (uint64_t n = 1;; ++n) {
            const std::vector<std::string> a = args();
            fault::reset();
            fault::failNth(kind, n);
            const Outcome r = cli(a);
            const bool fired = fault::fired();
            fault::reset();
            if (!fired) {
                EXPECT_GT(n, 1u) << "the command made no call of this kind";
                return;
            }
            SCOPED_TRACE(std::string(fault::kindName(kind)) + " " + std::to_string(n) + " failed");
            check(r, sound);
            ASSERT_LT(n, 10000u);
        }
    }
};

TEST_P(IoFailure, AReadThatFailsIsAnIoFailureOfEveryReader) {
    const std::string book = makeTeam(dir, wide());
    // Not the searches by pattern or name: the library's searches pass over
    // a slot whose head they cannot read, without a report.
    const std::vector<std::vector<std::string>> readers = {
        {"list", book},
        {"--json", "list", book},
        {"info", book},
        {"export", book, "-"},
        {"export", "--format", "vcard", book, "-"},
        {"show", book, "1"},
        {"show", book, "2"},
        {"find", book, "--number", "556"},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader[0] + " " + reader.back());
        for (const fault::Kind kind :
             {fault::Kind::Seek, fault::Kind::Read, fault::Kind::ShortRead}) {
            // A failure the library got past leaves nothing out; any other
            // is exit 4, whatever was printed before it.
            sweep(
                kind, [&] { return reader; },
                [](const Outcome &r, const Outcome &sound) {
                    if (r.code == 0 && r.out == sound.out) return;
                    EXPECT_EQ(r.code, 4) << r.out << r.err;
                    EXPECT_NE(r.err, "");
                });
        }
    }
    EXPECT_EQ(cli({"check", book}).code, 0);
}

// Every write of an import failed in turn, and every read and positioning:
// the book is put back byte for byte and the import exits 4, however far it
// had come. A failed read that the library got past may leave the import
// done, but never a damaged book.
TEST_P(IoFailure, AnImportThatFailsPutsTheBookBack) {
    const std::string csv = dir.file("in.csv");
    std::ofstream(csv, std::ios::binary) << "name,number,groups\r\nCy,557,Team\r\nDee,558,Crew\r\n"
                                            "Eve,559,Crew\r\nFay,560,\r\n";
    std::string book;
    pb::test::Bytes before;
    const auto fresh = [&] {
        book = makeTeam(dir, wide());
        before = pb::test::readFile(book);
        return std::vector<std::string>{"import", book, csv};
    };
    for (const fault::Kind kind : fault::kAllKinds) {
        if (kind == fault::Kind::Alloc) continue;
        const bool writes = kind == fault::Kind::Write || kind == fault::Kind::ShortWrite;
        sweep(kind, fresh, [&](const Outcome &r, const Outcome &) {
            if (!writes && r.code != 4) {
                EXPECT_EQ(cli({"check", book}).code, 0) << r.out << r.err;
                return;
            }
            EXPECT_EQ(r.code, 4) << r.out << r.err;
            EXPECT_EQ(pb::test::readFile(book), before) << r.err;
        });
    }
    // The run without a failure imported all four and their groups.
    EXPECT_EQ(cli({"check", book}).code, 0);
    EXPECT_EQ(cli({"--json", "list", book}).json()["entries"].size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Families, IoFailure, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
