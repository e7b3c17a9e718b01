// The host's folders are layers, as the page's are: a file includes from its own folder or from
// the layers below, and the folders that share a layer do not include each other. Every library
// sees the whole src/ include root, so nothing but this test keeps an upward include out.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(QUORVEL_SOURCE_DIR) / "src";

// Bottom to top. "" is the top of src/ itself: the command table and the run step.
const std::vector<std::vector<std::string>> kLayers = {
    {"support"}, {"platform", "fast_json"}, {"host"}, {"offline", "transfers"}, {""}};

struct Place {
    std::size_t layer;
    std::string folder;
};

// `file` relative to src/.
std::optional<Place> place_of(const fs::path& file) {
    const std::string folder = std::next(file.begin()) == file.end() ? "" : file.begin()->string();
    for (std::size_t layer = 0; layer < kLayers.size(); ++layer) {
        for (const auto& name : kLayers[layer]) {
            if (name == folder) return Place{layer, folder};
        }
    }
    return std::nullopt;
}

bool breaks_layers(const fs::path& from, const fs::path& to) {
    const auto a = place_of(from), b = place_of(to);
    if (!a || !b) return true;
    return b->layer > a->layer || (b->layer == a->layer && b->folder != a->folder);
}

// The files of src/ that `text` (the file `file`, relative to src/) includes, relative to src/,
// found as the compiler finds them: a quoted name from the including file's folder first, then
// from the include root. Whatever lies outside src/ (the standard library, generated headers)
// is left out.
std::vector<fs::path> project_includes(const fs::path& file, const std::string& text) {
    static const std::regex directive(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<fs::path> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, directive)) continue;
        std::vector<fs::path> candidates;
        if (match[1] == "\"") candidates.push_back((kSrc / file).parent_path() / match[2].str());
        candidates.push_back(kSrc / match[2].str());
        for (const auto& candidate : candidates) {
            const fs::path inside = candidate.lexically_normal().lexically_relative(kSrc);
            if (inside.empty() || *inside.begin() == "..") continue;
            if (!fs::is_regular_file(kSrc / inside)) continue;
            found.push_back(inside);
            break;
        }
    }
    return found;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Layers, EveryFileSitsInALayerAndIncludesNoneAboveItsOwn) {
    ASSERT_TRUE(fs::is_regular_file(kSrc / "host" / "app.h")) << kSrc << " is not the host's source tree";
    std::vector<std::string> unplaced, upward;
    for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
        if (!entry.is_regular_file()) continue;
        const fs::path file = entry.path().lexically_relative(kSrc);
        if (!place_of(file)) {
            unplaced.push_back(file.string());
            continue;
        }
        for (const auto& target : project_includes(file, read_text(entry.path()))) {
            if (breaks_layers(file, target)) upward.push_back(file.string() + " -> " + target.string());
        }
    }
    EXPECT_THAT(unplaced, testing::IsEmpty());
    EXPECT_THAT(upward, testing::IsEmpty());
}

TEST(Layers, TellsWhichIncludesCrossALayer) {
    struct Case {
        const char* from;
        const char* to;
        bool breaks;
    };
    const std::vector<Case> cases = {
        {"host/session.cpp", "offline/sync.h", true},
        {"platform/gtk/shell.cpp", "host/app.h", true},
        {"support/text.cpp", "fast_json/plain_writer.h", true},
        {"offline/sync.cpp", "lib.h", true},
        // One layer, two folders: neither includes the other's files.
        {"offline/sync.cpp", "transfers/backups.h", true},
        {"transfers/backups.cpp", "offline/proxy.h", true},
        {"fast_json/held_items.cpp", "platform/http.h", true},
        {"offline/sync.cpp", "offline/proxy.h", false},
        {"offline/sync.cpp", "fast_json/held_items.h", false},
        {"transfers/backups.cpp", "host/api_client.h", false},
        {"host/api_client.cpp", "platform/http.h", false},
        {"platform/gtk/shell.cpp", "support/result.h", false},
        {"commands.cpp", "offline/commands.h", false},
        {"lib.cpp", "lib.h", false},
        // A folder in no layer is refused until it is given one.
        {"scratch/x.cpp", "support/result.h", true},
    };
    for (const auto& c : cases) EXPECT_EQ(breaks_layers(c.from, c.to), c.breaks) << c.from << " -> " << c.to;
}

TEST(Layers, ReadsTheIncludesAsTheCompilerFindsThem) {
    struct Case {
        const char* line;
        std::vector<fs::path> found;
    };
    const std::vector<Case> cases = {
        {"#include \"offline/proxy.h\"", {"offline/proxy.h"}},
        {"  #  include <offline/proxy.h>", {"offline/proxy.h"}},
        {"#include \"../offline/proxy.h\"", {"offline/proxy.h"}},
        // From the including file's own folder first.
        {"#include \"session.h\"", {"host/session.h"}},
        {"#include \"build_config.h\"", {}},
        {"#include <string>", {}},
        {"// #include \"offline/proxy.h\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(project_includes("host/fixture.cpp", c.line), c.found) << c.line;
}

}  // namespace
