#include <sys/stat.h>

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

struct FreeNameCase {
    const char* label;
    std::vector<std::string> files;    // already in the folder
    std::vector<std::string> folders;  // already in the folder, as folders
    std::string name, extension;
    std::string written;
};

class FreeNameRule : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameRule, WritesTheFirstFreeCandidate) {
    const auto& c = GetParam();
    TestApp t;
    const fs::path dir = t.folders.home() / "Downloads";
    for (const auto& f : c.files) write_file(dir / f, "old");
    for (const auto& f : c.folders) fs::create_directories(dir / f);

    auto path = save_to_downloads(t.app, c.name, c.extension, "new bytes");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (dir / c.written).string());
    EXPECT_EQ(read_file(dir / c.written), "new bytes");
    for (const auto& f : c.files) EXPECT_EQ(read_file(dir / f), "old") << f << " was overwritten";
}

const std::string kReport = "quorvel-report-2025-01-01-2025-01-31";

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

TEST(Downloads, FallsBackToDocumentsThenFails) {
    TestApp t;
    t.folders.fail_downloads = true;
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (t.folders.home() / "Documents" / "a.csv").string());

    t.folders.fail_documents = true;
    EXPECT_EQ(save_to_downloads(t.app, "b.csv", ".csv", "x").error(), "تعذّر تحديد مجلد التنزيلات: unknown path");
}

TEST(Downloads, FolderThatCannotBeMadeFails) {
    TestApp t;
    write_file(t.folders.home() / "Downloads", "a file where the folder belongs");
    auto path = save_to_downloads(t.app, "a.csv", ".csv", "x");
    ASSERT_FALSE(path.has_value());
    EXPECT_TRUE(path.error().starts_with("تعذّر تجهيز مجلد التنزيلات: ")) << path.error();
    EXPECT_GT(path.error().size(), std::string("تعذّر تجهيز مجلد التنزيلات: ").size());
}

TEST(Downloads, FileThatCannotBeCreatedFails) {
    TestApp t;
    const std::string too_long(300, 'a');
    auto path = save_to_downloads(t.app, too_long + ".csv", ".csv", "x");
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "تعذّر حفظ الملف: File name too long");
}

// Two downloads of one name at once: each gets its own file, none is replaced.
TEST(Downloads, ConcurrentSavesNeverShareAFile) {
    TestApp t;
    constexpr int kWriters = 16;
    std::vector<std::string> paths(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            auto p = save_to_downloads(t.app, "same.csv", ".csv", "writer " + std::to_string(i));
            paths[i] = p ? *p : "error: " + p.error();
        });
    for (auto& th : threads) th.join();

    std::set<std::string> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read_file(paths[i]), "writer " + std::to_string(i));
}

}  // namespace
}  // namespace quorvel::testing
