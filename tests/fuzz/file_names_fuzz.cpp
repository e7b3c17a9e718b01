// libFuzzer target over the names of files: the backup name saved to Downloads, the report
// name, and the name an uploaded picture goes out under keep only the allowed characters, and a
// file saved under such a name lands in the Downloads folder itself, never beside or below it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "oracle.h"
#include "doubles/memory_secret_store.h"
#include "transfers/backups.h"
#include "transfers/downloads.h"
#include "transfers/images.h"
#include "transfers/reports.h"

namespace {

namespace fs = std::filesystem;

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool only_allowed(std::string_view name) {
    for (char c : name)
        if (!allowed(c)) return false;
    return true;
}

class Folders final : public quorvel::platform::KnownFolders {
public:
    explicit Folders(fs::path home) : home_(std::move(home)) {}
    quorvel::Result<fs::path> roaming_app_data() override { return home_ / "data"; }
    quorvel::Result<fs::path> downloads() override { return home_ / "Downloads"; }
    quorvel::Result<fs::path> documents() override { return home_ / "Documents"; }

private:
    fs::path home_;
};

struct Place {
    fs::path home = fs::temp_directory_path() / ("quorvel-fuzz-names-" + std::to_string(::getpid()));
    quorvel::platform::MemorySecretStore secrets;
    Folders folders{home};
    quorvel::Services services{secrets, folders, quorvel::platform::make_thread_pool(1)};
    quorvel::App app{"https://localhost:9", "", services};
    Place() {
        fs::remove_all(home);
        fs::create_directories(home / "Downloads");
    }
    ~Place() { fs::remove_all(home); }
};

Place& place() {
    static Place p;
    return p;
}

// Saves under the name, once with the first candidate already taken, and checks where it went.
void check_saved(const std::string& name, std::string_view extension, bool taken) {
    const fs::path downloads = fs::canonical(place().home / "Downloads");
    if (taken) std::ofstream(downloads / name) << "x";
    const auto saved = quorvel::save_to_downloads(place().app, name, extension, "bytes");
    // The names have no length limit; one beyond what the file system takes (255 bytes) is
    // saved under a shortened stem.
    if (!saved) fuzz::violated("a name that cannot be saved", name + ": " + saved.error());
    if (fs::path(*saved).filename().string().size() > 255) fuzz::violated("a saved name past the limit", *saved);
    const fs::path path(*saved);
    if (fs::canonical(path.parent_path()) != downloads) fuzz::violated("saved outside the Downloads folder", *saved);
    if (!fs::is_regular_file(path) || fs::is_symlink(path)) fuzz::violated("no file where the path says", *saved);
    if (!only_allowed(path.filename().string())) fuzz::violated("a saved name with other characters", *saved);
    if (taken && path.filename() == name) fuzz::violated("a taken name written over");
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads)) ++left;
    if (left != (taken && name.size() <= 255 ? 2u : 1u)) fuzz::violated("a temporary file left behind", *saved);
    for (const auto& e : fs::directory_iterator(downloads)) fs::remove_all(e.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool taken = size > 0 && (data[0] & 1);

    const std::string backup = quorvel::backup_file_name(input, static_cast<std::int64_t>(size) - 3);
    if (!only_allowed(backup)) fuzz::violated("a backup name with other characters", backup);
    if (backup.starts_with('.') || backup.ends_with('.') || !backup.ends_with(quorvel::kBackupExtension))
        fuzz::violated("a backup name without its form", backup);
    check_saved(backup, quorvel::kBackupExtension, taken);

    const std::string image = quorvel::image_file_name(input);
    if (image.empty() || !only_allowed(image)) fuzz::violated("an upload name with other characters", image);
    std::string kept;
    for (char c : input)
        if (allowed(c)) kept += c;
    if (image != (kept.empty() ? "image.jpg" : kept)) fuzz::violated("an upload name that drops allowed characters");

    if (size >= 20) {
        const std::string from = input.substr(0, 10), to = input.substr(10, 10);
        if (quorvel::is_report_date(from) && quorvel::is_report_date(to)) {
            const std::string report = "quorvel-report-" + from + "-" + to + ".csv";
            if (!only_allowed(report)) fuzz::violated("a report name with other characters", report);
            check_saved(report, ".csv", taken);
        }
    }
    return 0;
}
