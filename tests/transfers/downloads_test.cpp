/*
 * Checks save_to_downloads, which writes bytes into the home's Downloads folder under a free name
 * and returns that path or an error text. A parameterised suite drives the naming rule from
 * FreeNameCase rows: each row seeds the folder with files and folders, saves once, then checks the
 * written name and that no seeded file changed. The remaining tests cover a dangling link, empty
 * content, folder creation, the fallback to Documents, refusal messages, names near the 255-byte
 * limit, a process killed mid-write, and sixteen threads saving one name at once. Each test builds
 * its own TestApp.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "transfers/downloads.h"
#include "transfers/transfer_fixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// One row of the naming table: what the folder already holds, the name and extension passed to
// save_to_downloads, and the bare file name it is expected to write.
struct FreeNameCase {
    const char* label;
    std::vector<std::string> files;    // already in the folder
    std::vector<std::string> folders;  // already in the folder, as folders
    // The requested name and the extension the call is given; they need not agree, as the
    // OtherExtension rows show.
    std::string name, extension;
    // Bare file name expected inside Downloads; it is joined to the folder before being compared
    // with the returned path.
    std::string written;
};

// The case's name, where the test's name shows its parameter (ctest lists it so).
void PrintTo(const FreeNameCase& c, std::ostream* out) { *out << c.label; }

// Empty fixture; each instantiated row becomes one WritesTheFirstFreeCandidate test, named by its
// label.
class FreeNameRule : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameRule, WritesTheFirstFreeCandidate) {
    const auto& c = GetParam();
    TestApp t;
    const fs::path dir = t.folders.home() / "Downloads";
    // write_file creates Downloads along with the first seeded file, so rows that seed nothing
    // leave the folder for save_to_downloads to create.
    for (const auto& f : c.files) write_file(dir / f, "old");
    for (const auto& f : c.folders) fs::create_directories(dir / f);

    auto path = save_to_downloads(t.app, c.name, c.extension, "new bytes");
    // The error text is printed on failure, and the test stops here because the later checks
    // dereference the result.
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (dir / c.written).string());
    EXPECT_EQ(read_file(dir / c.written), "new bytes");
    // Every seeded file must still hold its old bytes, which shows the chosen name was free and
    // nothing was replaced.
    for (const auto& f : c.files) EXPECT_EQ(read_file(dir / f), "old") << f << " was overwritten";
}

// Stem shared by the first three rows.
const std::string kReport = "quorvel-report-2025-01-01-2025-01-31";

// The first candidate is the requested name exactly; after that a counter from -1 up is put before
// the extension and the first unused number wins, so GapIsFilled gets -2 with -1 and -3 taken. A
// folder occupies a name like a file. Numbered candidates drop the extension from the end of the
// name, here both copies, so a.csv.csv taken gives a-1.csv. A name not ending in the extension is
// kept whole while free and, once taken, gets the counter and the extension appended, giving
// backup.zip-1.quorvel-backup.
INSTANTIATE_TEST_SUITE_P(
    Downloads, FreeNameRule,
    ::testing::Values(
        FreeNameCase{"Free", {}, {}, kReport + ".csv", ".csv", kReport + ".csv"},
        FreeNameCase{"Taken", {kReport + ".csv"}, {}, kReport + ".csv", ".csv", kReport + "-1.csv"},
        FreeNameCase{"TwoTaken", {kReport + ".csv", kReport + "-1.csv"}, {}, kReport + ".csv", ".csv",
                     kReport + "-2.csv"},
        FreeNameCase{"Backup", {"nightly.quorvel-backup"}, {}, "nightly.quorvel-backup", ".quorvel-backup",
                     "nightly-1.quorvel-backup"},
        FreeNameCase{"FolderInTheWay", {}, {"a.csv"}, "a.csv", ".csv", "a-1.csv"},
        FreeNameCase{"GapIsFilled", {"a.csv", "a-1.csv", "a-3.csv"}, {}, "a.csv", ".csv", "a-2.csv"},
        FreeNameCase{"RepeatedExtensionStripped", {"a.csv.csv"}, {}, "a.csv.csv", ".csv", "a-1.csv"},
        FreeNameCase{"OtherExtensionFree", {}, {}, "backup.zip", ".quorvel-backup", "backup.zip"},
        FreeNameCase{"OtherExtensionTaken", {"backup.zip"}, {}, "backup.zip", ".quorvel-backup",
                     "backup.zip-1.quorvel-backup"}),
    [](const auto& info) { return std::string(info.param.label); });

// A symlink whose target is missing still takes the name, even though exists() through the link is
// false; the last check shows the save did not write through the link into its target.
TEST(Downloads, ABrokenLinkCountsAsExisting) {
    TestApp t;
    const fs::path dir = t.folders.home() / "Downloads";
    fs::create_directories(dir);
    fs::create_symlink(dir / "nowhere", dir / "a.csv");
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(fs::path(*path).filename(), "a-1.csv");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Zero bytes still produce a regular file of size zero, not a skipped one.
TEST(Downloads, AnEmptyFileIsWritten) {
    TestApp t;
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(fs::file_size(*path), 0u);
}

TEST(Downloads, FolderIsCreatedWithItsParents) {
    TestApp t;
    EXPECT_FALSE(fs::exists(t.folders.home() / "Downloads"));
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (t.folders.home() / "Downloads" / "a.csv").string());
}

// fail_downloads makes the Downloads lookup fail, so the file lands in Documents; once the
// Documents lookup fails too, the error is the fixed lookup prefix followed by the lookup's own
// reason text.
TEST(Downloads, FallsBackToDocumentsThenFails) {
    TestApp t;
    t.folders.fail_downloads = true;
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (t.folders.home() / "Documents" / "a.csv").string());

    t.folders.fail_documents = true;
    EXPECT_EQ(save_to_downloads(t.app, "b.csv", ".csv", "x").error(), "تعذّر تحديد مجلد التنزيلات: unknown path");
}

// A regular file sitting where the Downloads folder belongs makes folder creation fail; the error
// must carry the prefix plus a non-empty reason after it.
TEST(Downloads, FolderThatCannotBeMadeFails) {
    TestApp t;
    write_file(t.folders.home() / "Downloads", "a file where the folder belongs");
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_FALSE(path.has_value());
    EXPECT_TRUE(path.error().starts_with("تعذّر تجهيز مجلد التنزيلات: ")) << path.error();
    EXPECT_GT(path.error().size(), std::string("تعذّر تجهيز مجلد التنزيلات: ").size());
}

// The extension alone is 301 bytes, past the 255-byte limit, so no shortening of the stem can make
// the name fit. File creation fails with the system's message and nothing is left in Downloads;
// entries also returns empty when the folder does not exist.
TEST(Downloads, FileThatCannotBeCreatedFails) {
    TestApp t;
    const std::string too_long_extension = "." + std::string(300, 'x');
    auto path = save_to_downloads(t.app, "a" + too_long_extension, too_long_extension, "x");
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "تعذّر حفظ الملف: File name too long");
    EXPECT_TRUE(entries(t.folders.home() / "Downloads").empty());
}

// A name near or past the 255-byte limit keeps working: the stem is shortened (never inside a
// character) so that the name and each numbered candidate fit.
TEST(Downloads, LongNamesGetAWorkingFreeName) {
    const std::string ext = ".quorvel-backup";
    struct Case {
        const char* label;
        std::string stem;
    };
    // ExactlyAtTheLimit makes stem plus extension exactly 255 bytes, so copy 0 fits whole, while
    // numbered copies need the stem cut by the suffix length, for example three bytes for -11.
    const Case cases[] = {
        {"ExactlyAtTheLimit", std::string(255 - ext.size(), 'n')},
        {"PastTheLimit", std::string(300, 'n')},
        {"ArabicPastTheLimit", [] {
             std::string s;
             for (int i = 0; i < 150; ++i) s += "ن";  // two bytes each
             return "x" + s;                          // odd, so a cut at a byte count lands mid-letter
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestApp t;
        std::vector<std::string> names;
        // Twelve copies reach two-digit counters, so from -10 on the cut must grow by one more
        // byte.
        for (int copy = 0; copy < 12; ++copy) {
            auto path = save_to_downloads(t.app, c.stem + ext, ext, "copy " + std::to_string(copy));
            ASSERT_TRUE(path.has_value()) << path.error();
            const std::string name = fs::path(*path).filename().string();
            EXPECT_LE(name.size(), 255u);
            // Copy 0 takes the plain name; copy n must end with -n followed by the extension.
            EXPECT_TRUE(name.ends_with((copy == 0 ? "" : "-" + std::to_string(copy)) + ext)) << name;
            // The part before the suffix must be a prefix of the requested stem, so shortening
            // only removes bytes from the end.
            EXPECT_TRUE(c.stem.starts_with(name.substr(0, name.find(copy == 0 ? ext : "-" + std::to_string(copy)))));
            EXPECT_NO_THROW((void)json(name).dump()) << "not UTF-8";  // the writer refuses broken UTF-8
            EXPECT_EQ(read_file(*path), "copy " + std::to_string(copy));
            names.push_back(name);
        }
        // All twelve names differ, so shortening never lets two counters produce the same name.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
}

// Killed in the middle of writing (here by the file-size limit's signal, deterministically
// mid-write), the download leaves nothing under its name; only the temporary file.
TEST(Downloads, AKillDuringTheWriteLeavesNoFileUnderTheName) {
    TestApp t;
    const fs::path dir = t.folders.home() / "Downloads";
    fs::create_directories(dir);
    // 4 MiB, four times the file-size limit set in the child, so the write is cut off well before
    // it ends.
    const std::string bytes(4 << 20, 'b');
    // Runs in the death-test child: core files are disabled, and a 1 MiB file-size limit makes any
    // write past it raise SIGXFSZ.
    auto write_under_a_size_limit = [&] {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const rlimit one_mebibyte{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &one_mebibyte);
        // Its answer is never read: the signal ends the process before it returns.
        (void)save_to_downloads(t.app, "nightly.quorvel-backup", ".quorvel-backup", bytes);
        // Reached only if the save returns; exiting with status 0 then fails the KilledBySignal
        // expectation.
        std::_Exit(0);
    };
    EXPECT_EXIT(write_under_a_size_limit(), ::testing::KilledBySignal(SIGXFSZ), "");
    // Back in the parent, the final name must not exist and exactly one entry must remain, a
    // partial temporary named quorvel-download-*.part.
    EXPECT_FALSE(fs::exists(dir / "nightly.quorvel-backup"));
    const auto left = entries(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("quorvel-download-") && left[0].ends_with(".part")) << left[0];

    // The next download of the name is whole and takes the name itself.
    auto path = save_to_downloads(t.app, "nightly.quorvel-backup", ".quorvel-backup", "whole");
    ASSERT_TRUE(path.has_value()) << path.error();
    // The leftover .part file does not occupy the name, so no counter is added.
    EXPECT_EQ(fs::path(*path).filename(), "nightly.quorvel-backup");
    EXPECT_EQ(read_file(*path), "whole");
}

// A written file is complete under its name and no temporary file stays beside it.
TEST(Downloads, LeavesOnlyTheFileBehind) {
    TestApp t;
    // Once the save returns, the folder must list only the final name and no temporary file.
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x,y\n");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(entries(t.folders.home() / "Downloads"), std::vector<std::string>{"a.csv"});
}

// Two downloads of one name at once: each gets its own file, none is replaced.
TEST(Downloads, ConcurrentSavesNeverShareAFile) {
    TestApp t;
    // Sixteen threads save the same name at once, each with its own contents.
    constexpr int kWriters = 16;
    std::vector<std::string> paths(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            auto p = save_to_downloads(t.app, "same.csv", ".csv", "writer " + std::to_string(i));
            // A failure is stored as its error text; failures with the same text would shrink the
            // set and fail the count below.
            paths[i] = p ? *p : "error: " + p.error();
        });
    for (auto& th : threads) th.join();

    std::set<std::string> distinct(paths.begin(), paths.end());
    // Sixteen distinct paths mean each writer got its own name, and reading each path back with
    // its own writer's text shows that no writer's file replaced another's.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read_file(paths[i]), "writer " + std::to_string(i));
}

}  // namespace
}  // namespace quorvel::testing
