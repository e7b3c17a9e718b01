#include "transfers/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "support/utf8.h"
#include "support/uuid.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknownFolder = "تعذّر تحديد مجلد التنزيلات: ";
constexpr const char* kFolderFailed = "تعذّر تجهيز مجلد التنزيلات: ";
constexpr const char* kSaveFailed = "تعذّر حفظ الملف: ";

Result<fs::path> resolve_downloads_folder(App& app) {
    if (auto downloads = app.services.folders.downloads()) return *downloads;
    if (auto documents = app.services.folders.documents()) return *documents;
    return fail(std::string(kUnknownFolder) + "unknown path");
}

// Anything whose information can be read exists (a file, a folder, a link, also a broken one).
bool exists_entry(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

std::string system_error_text(int error) { return std::system_category().message(error); }

// Writes everything; an interrupted write goes on with the rest, one that makes no progress fails.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (written == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The longest file name the folder takes, in bytes.
std::size_t name_limit(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// Candidate n, its stem shortened where the whole would pass the folder's name limit, so that
// the numbered candidates stay possible. A suffix that alone is too long is left to fail.
std::string fitted_candidate(std::string_view name, std::string_view stem, std::string_view extension,
                             std::int32_t n, std::size_t limit) {
    std::string candidate = download_candidate(name, stem, extension, n);
    if (candidate.size() <= limit) return candidate;
    const std::string suffix = (n == 0 ? std::string() : "-" + std::to_string(n)) + std::string(extension);
    if (suffix.size() >= limit) return candidate;
    return std::string(utf8::prefix_within(stem, limit - suffix.size())) + suffix;
}

// The bytes in a file of a temporary name in the folder, flushed to the disk: only a complete
// file ever gets a download's name. Answers the temporary path; nothing is left on failure.
Result<fs::path> write_temporary(const fs::path& folder, std::string_view bytes) {
    for (int attempt = 0;; ++attempt) {
        const fs::path path = folder / ("quorvel-download-" + TRY(new_uuid_v4()) + ".part");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 8) continue;
            return fail(system_error_text(errno));
        }
        auto written = write_all(fd, bytes);
        if (written && ::fsync(fd) != 0) written = fail(system_error_text(errno));
        if (::close(fd) != 0 && written && errno != EINTR) written = fail(system_error_text(errno));
        if (!written) {
            ::unlink(path.c_str());
            return fail(written.error());
        }
        return path;
    }
}

// Gives the complete file its name unless something of that name exists: a hard link, or on a
// file system without them a rename that refuses to replace. EEXIST tells the caller to go on.
int publish(const fs::path& temporary, const fs::path& path) {
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) return error;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

}  // namespace

std::string file_name_chars(std::string_view name) {
    std::string kept;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
            kept += c;
    return kept;
}

std::string_view download_stem(std::string_view name, std::string_view extension) {
    if (extension.empty()) return name;
    while (name.ends_with(extension)) name.remove_suffix(extension.size());
    return name;
}

std::string download_candidate(std::string_view name, std::string_view stem, std::string_view extension,
                               std::int32_t n) {
    if (n == 0) return std::string(name);
    return std::string(stem) + "-" + std::to_string(n) + std::string(extension);
}

Result<std::string> save_to_downloads(App& app, std::string_view name, std::string_view extension,
                                      std::string_view bytes) {
    const fs::path folder = TRY(resolve_downloads_folder(app));

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(std::string(kFolderFailed) + ec.message());

    const std::string_view stem = download_stem(name, extension);
    const std::size_t limit = name_limit(folder);
    const fs::path temporary = TRY_PREFIX(write_temporary(folder, bytes), kSaveFailed);
    // The complete file takes the first free candidate only if nothing took it meanwhile, so
    // that two downloads choosing the same one at once never replace each other.
    for (std::int32_t n = 0;; ++n) {
        const fs::path path = folder / fitted_candidate(name, stem, extension, n, limit);
        const bool last = n == std::numeric_limits<std::int32_t>::max();
        if (exists_entry(path) && !last) continue;
        const int error = publish(temporary, path);
        if (error == EEXIST && !last) continue;
        if (error != 0) {
            ::unlink(temporary.c_str());
            return fail(kSaveFailed + system_error_text(error));
        }
        fs::path full = fs::absolute(path, ec);
        if (ec) full = path;
        return utf8::replace_invalid(full.string());  // the path as text
    }
}

}  // namespace quorvel
