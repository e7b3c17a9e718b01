#include "transfers/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknownFolder = "تعذّر تحديد مجلد التنزيلات: ";
constexpr const char* kFolderFailed = "تعذّر تجهيز مجلد التنزيلات: ";
constexpr const char* kSaveFailed = "تعذّر حفظ الملف: ";

Result<fs::path> resolve_downloads_folder(App& app) {
    if (auto downloads = app.folders.downloads()) return *downloads;
    if (auto documents = app.folders.documents()) return *documents;
    return fail(std::string(kUnknownFolder) + "unknown path");
}

// Anything whose information can be read exists (a file, a folder, a link, also a broken one).
bool exists_entry(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// The path as text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { len = 1; cp = c; }
        else if (c >= 0xc2 && c <= 0xdf) { len = 2; cp = c & 0x1f; }
        else if (c >= 0xe0 && c <= 0xef) { len = 3; cp = c & 0x0f; }
        else if (c >= 0xf0 && c <= 0xf4) { len = 4; cp = c & 0x07; }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10ffff))))
            ok = false;
        if (ok) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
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

}  // namespace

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
    // The file is created only when it does not exist yet, so that two downloads choosing
    // the same free candidate at once never replace each other: the second moves on.
    for (std::int32_t n = 0;; ++n) {
        const fs::path path = folder / download_candidate(name, stem, extension, n);
        if (exists_entry(path)) {
            if (n == std::numeric_limits<std::int32_t>::max()) break;
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST && n < std::numeric_limits<std::int32_t>::max()) continue;
            return fail(kSaveFailed + system_error_text(error));
        }
        auto written = write_all(fd, bytes);
        const int closed = ::close(fd);
        if (!written) return fail(kSaveFailed + written.error());
        if (closed != 0 && errno != EINTR) return fail(kSaveFailed + system_error_text(errno));
        fs::path full = fs::absolute(path, ec);
        if (ec) full = path;
        return path_text(full.string());
    }
    return fail(kSaveFailed + system_error_text(EEXIST));
}

}  // namespace quorvel
