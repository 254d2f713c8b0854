// demo: a newcomer's first look. Creates a phonebook in a fresh temporary
// folder, adds individuals and a group, lists, finds, checks and exports
// them, printing each step as the command that does it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "commands.h"
#include "status.h"

namespace pbcli {

namespace {

namespace fs = std::filesystem;

// Makes a new folder under the system's temporary one, trying suffixes 0 to 99 after a clock stamp
// before giving up with a ToolError.
fs::path freshFolder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = fs::temp_directory_path() / ("phonebk-demo-" + std::to_string(stamp) +
                                                        "-" + std::to_string(attempt));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so true means this call
        // made it and nobody else's files are in it. With the error code passed in, a failure
        // moves on to the next suffix instead of throwing.
        if (fs::create_directory(p, ec)) return p;
    }
    throw ToolError(kExitIo, "cannot make a temporary folder");
}

// Tells the step about to run: what it does and its command line.
using Say = std::function<void(const std::string &what, const std::string &command)>;
// Stops the demo on a step that failed.
using Must = std::function<void(int exitCode)>;

// Three individuals and a group of two of them.
void addEntries(const Context &ctx, const std::string &book, const Say &say, const Must &must) {
    EntryOptions ann;
    ann.name = "Ann Archer";
    ann.number = "+1 555 0101";
    // Each string is what a shell would hand over once the quotes in the printed command are
    // removed. Keep the two in step when changing either.
    ann.fields = {"COMPANY=Acme Freight", "EMAIL=ann@acme.example"};
    say("Add an individual with a number and two of its five fields:",
        "add " + book +
            " --name \"Ann Archer\" --number \"+1 555 0101\" --field COMPANY=\"Acme Freight\" "
            "--field EMAIL=ann@acme.example");
    must(cmdAdd(ctx, book, ann));

    EntryOptions bob;
    bob.name = "Bob Baker";
    bob.number = "+1 555 0102";
    bob.fields = {"COMPANY=Baker & Sons"};
    say("Add another:",
        "add " + book +
            " --name \"Bob Baker\" --number \"+1 555 0102\" --field COMPANY=\"Baker & Sons\"");
    must(cmdAdd(ctx, book, bob));

    EntryOptions cara;
    cara.name = "Cara Blue";
    cara.number = "+44 20 7946 0000";
    // The mark is optional, so 0 is a value given, unlike for Ann and Bob, whose mark stays unset.
    cara.mark = 0;
    say("And one with mark 0:",
        "add " + book + " --name \"Cara Blue\" --number \"+44 20 7946 0000\" --mark 0");
    must(cmdAdd(ctx, book, cara));

    EntryOptions team;
    team.group = true;
    team.name = "Night shift";
    // These numbers count on the adds above having filled slots 0, 1 and 2 of an empty book, which
    // makes Ann and Cara the members. Reordering the adds changes the group, and also what the
    // later show of slot 3 prints.
    team.members = {0, 2};
    say("Add a group whose members are slots 0 and 2 (its mark becomes the AND of theirs):",
        "add " + book + " --group --name \"Night shift\" --member 0 --member 2");
    must(cmdAdd(ctx, book, team));
}

}  // namespace

// Runs the real command functions in this process, each after its printed command line, against
// one book that the steps build on in turn. The exports and the compaction therefore need
// everything before them to have worked.
int cmdDemo(const Context &outer, const std::string &folder) {
    // Keeps the caller's streams and code page, but turns the other two settings off whatever the
    // caller chose.
    Context ctx{outer.out, outer.err, false, outer.codepage, false};
    fs::path dir;
    if (folder.empty()) {
        dir = freshFolder();
    } else {
        dir = folder;
        // A folder that already exists is accepted here, unlike in freshFolder.
        fs::create_directories(dir);
    }
    const std::string book = (dir / "demo.pb").string();
    const std::string csv = (dir / "demo.csv").string();
    const std::string vcf = (dir / "demo.vcf").string();
    int step = 0;
    // The counter is captured by reference, so the numbering runs on through addEntries: create is
    // step 1, the four adds are 2 to 5 and list is 6.
    const Say say = [&](const std::string &what, const std::string &command) {
        ctx.out << "\n" << ++step << ". " << what << "\n   $ phonebk " << command << "\n";
    };
    // Any code but kExitOk ends the demo, including one that only means nothing was found, and it
    // becomes the demo's own exit code.
    const Must must = [](int rc) {
        if (rc != kExitOk) throw ToolError(rc, "the demo stopped: a step failed");
    };

    ctx.out << "phonebk demo: a phonebook made from scratch in " << dir.string() << "\n";
    say("Create an empty narrow phonebook (1000 slots, 8-bit text):", "create " + book);
    must(cmdCreate(ctx, book, false, false));

    addEntries(ctx, book, say, must);

    say("List the phonebook:", "list " + book);
    must(cmdList(ctx, book));

    say("Find the names that match a wildcard pattern (case does not matter):",
        "find " + book + " \"*b*\"");
    // Matches Bob Baker and Cara Blue; neither Ann Archer nor Night shift has a b in it.
    must(cmdFind(ctx, book, {"*b*"}, false));

    say("Find by words, one pattern per word of the name, in any order:",
        "find " + book + " --words blue c*");
    // Cara Blue fits although the patterns come in the other order: blue takes her second word and
    // c* her first.
    must(cmdFind(ctx, book, {"blue", "c*"}, true));

    say("Show one entry in full:", "show " + book + " 3");
    must(cmdShow(ctx, book, EntryRef{"3", std::nullopt, "--number"}));

    say("Check the file byte by byte:", "check " + book);
    must(cmdCheck(ctx, book));

    say("See what it holds, dead bytes included (joining a group rewrites both records):",
        "info " + book);
    must(cmdInfo(ctx, book));

    say("Export it as CSV and as vCard 4.0:", "export " + book + " " + csv);
    must(cmdExport(ctx, book, csv, ExportOptions{Format::Csv, std::nullopt}));
    // Printed by hand instead of through say, so that the second export stays under the same step
    // number.
    ctx.out << "   $ phonebk export " << book << " " << vcf << "\n";
    must(cmdExport(ctx, book, vcf, ExportOptions{Format::Vcard, std::nullopt}));
    std::ifstream in(csv, std::ios::binary);
    ctx.out << "   " << csv << ":\n";
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary, so a line ending in CR LF keeps its CR after getline, and
        // printing it would disturb the terminal. The empty test comes first because back() on an
        // empty string is undefined.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ctx.out << "     " << line << "\n";
    }

    say("Reclaim the dead bytes:", "compact " + book);
    // Comes after the info step, which is there to show the dead bytes while they still exist.
    must(cmdCompact(ctx, book, false));

    ctx.out << "\nDone. The phonebook and its exports are in " << dir.string()
            << "; try `phonebk dump " << book << "` to see every byte.\n";
    return kExitOk;
}

}  // namespace pbcli
