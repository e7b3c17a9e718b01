// Start-up of the program to its painted sign-in screen (no session stored), against the
// minimal WebKitGTK program of startup_minimal.cpp showing the same page, alternated, each
// with a fresh profile and a warm shader cache; then the resident memory of each one's whole
// process tree 3 s after its screen showed.
//   bench_startup PROGRAM MINIMAL [RUNS]   (under an X server, with a session bus and keyring)
// "Painted" is when the window's pixels first equal the screen the minimal program settles on.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 1180, kHeight = 780;
constexpr int kRows = 24;                          // rows compared, spread over the window
constexpr double kTolerance = 0.01;                // share of pixels that may differ (a caret)
// A pixel differs when a colour channel is further off than this: two paints of the same page
// differ by a few levels where llvmpipe's anti-aliasing and gradients land differently.
constexpr int kChannelTolerance = 32;
constexpr auto kPoll = std::chrono::milliseconds(3);
constexpr auto kGiveUp = std::chrono::seconds(60);

Display* display = nullptr;
fs::path scratch;

using Frame = std::vector<std::string>;  // the sampled rows, as the server holds them
Frame empty_screen;                      // the screen before any program ran

// Whether a process still runs (a zombie whose parent is gone counts as ended).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

Frame grab() {
    Frame frame;
    const Window root = DefaultRootWindow(display);
    for (int r = 0; r < kRows; ++r) {
        const int y = (kHeight - 1) * r / (kRows - 1);
        XImage* image = XGetImage(display, root, 0, y, kWidth, 1, AllPlanes, ZPixmap);
        if (!image) return {};
        frame.emplace_back(image->data, static_cast<std::size_t>(image->bytes_per_line));
        XDestroyImage(image);
    }
    return frame;
}

double difference(const Frame& a, const Frame& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    std::size_t differ = 0, total = 0;
    for (std::size_t r = 0; r < a.size(); ++r) {
        const std::size_t n = std::min(a[r].size(), b[r].size()) / 4;
        const auto* pa = reinterpret_cast<const unsigned char*>(a[r].data());
        const auto* pb = reinterpret_cast<const unsigned char*>(b[r].data());
        for (std::size_t i = 0; i < n; ++i) {
            bool off = false;
            for (int c = 0; c < 3; ++c) off |= std::abs(pa[4 * i + c] - pb[4 * i + c]) > kChannelTolerance;
            differ += off;
        }
        total += n;
    }
    return total ? static_cast<double>(differ) / total : 1;
}

// The process and all its descendants.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            int parent = 0;
            char state = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2) all.emplace_back(pid, parent);
        }
        closedir(dir);
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (auto [pid, parent] : all)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

double tree_resident_mib(pid_t root) {
    std::size_t kib = 0;
    for (pid_t pid : process_tree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) kib += std::stoull(line.substr(6));
    }
    return kib / 1024.0;
}

// A whole window's pixels as a PPM file, to see why two screens differ.
void save_window(const fs::path& file) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return;
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(rgb, 3);
        }
    XDestroyImage(image);
}

struct Run {
    double paint_ms = -1;
    double best_difference = 1;
    double resident_mib = 0;
    Frame settled;  // the screen 3 s after it was painted (or after the give-up time)
};

// One start with a fresh profile; `reference` empty: a cold start (shaders compiled, services
// started), given 20 s before its screen is recorded.
Run start_once(const std::string& binary, const Frame& reference, int number) {
    const fs::path home = scratch / ("profile-" + std::to_string(number));
    fs::create_directories(home);
    Run run;
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
        setpgid(0, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!reference.empty()) {
        while (Clock::now() - started < kGiveUp) {
            const double d = difference(grab(), reference);
            run.best_difference = std::min(run.best_difference, d);
            if (d <= kTolerance) {
                run.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                break;
            }
            std::this_thread::sleep_for(kPoll);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(20));
    }
    run.resident_mib = tree_resident_mib(pid);
    run.settled = grab();
    if (const char* dump = std::getenv("QUORVEL_BENCH_DUMP"))
        save_window(fs::path(dump) / ("run-" + std::to_string(number) + ".ppm"));
    // The web processes outlive their parent for a moment and are no longer its children then:
    // end the tree as it stands, and wait for every process of it and for the window to go, so
    // the next run starts on the empty screen.
    const std::vector<pid_t> tree = process_tree(pid);
    for (pid_t p : tree) kill(p, SIGTERM);
    waitpid(pid, nullptr, 0);
    const auto ending = Clock::now();
    auto alive = [&] {
        for (pid_t p : tree)
            if (p != pid && running(p)) return true;
        return false;
    };
    while (alive() && Clock::now() - ending < std::chrono::seconds(3)) std::this_thread::sleep_for(kPoll);
    for (pid_t p : tree)
        if (p != pid && running(p)) kill(p, SIGKILL);
    while (alive() && Clock::now() - ending < std::chrono::seconds(10)) std::this_thread::sleep_for(kPoll);
    while (difference(grab(), empty_screen) > kTolerance && Clock::now() - ending < std::chrono::seconds(10))
        std::this_thread::sleep_for(kPoll);
    fs::remove_all(home);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup PROGRAM MINIMAL [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1], minimal = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_startup: no X display\n");
        return 2;
    }
    scratch = fs::temp_directory_path() / ("quorvel-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(scratch / "shaders");
    // One shader cache for both programs, warmed by the discarded first runs.
    setenv("MESA_SHADER_CACHE_DIR", (scratch / "shaders").c_str(), 1);

    empty_screen = grab();
    // Cold runs, discarded: the minimal program's settled screen is the reference.
    const Frame reference = start_once(minimal, {}, 0).settled;
    const Run cold = start_once(program, reference, 1);
    if (cold.paint_ms < 0) {
        std::fprintf(stderr, "bench_startup: the program's screen never matched the minimal program's (%.1f%% differ)\n",
                     100 * difference(cold.settled, reference));
        return 1;
    }

    std::vector<double> paint_p, paint_b, rss_p, rss_b;
    for (int i = 0; i < runs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool is_program = (side == 0) == (i % 2 == 0);
            const Run r = start_once(is_program ? program : minimal, reference, 2 + 2 * i + side);
            if (r.paint_ms < 0) {
                std::fprintf(stderr, "bench_startup: %s never painted the sign-in screen (run %d, at best %.1f%% differ)\n",
                             is_program ? "program" : "minimal", 2 + 2 * i + side, 100 * r.best_difference);
                return 1;
            }
            if (std::getenv("QUORVEL_BENCH_VERBOSE"))
                std::fprintf(stderr, "%s %.1f ms %.1f MiB\n", is_program ? "program" : "minimal", r.paint_ms, r.resident_mib);
            (is_program ? paint_p : paint_b).push_back(r.paint_ms);
            (is_program ? rss_p : rss_b).push_back(r.resident_mib);
        }
    }
    quorvel::bench::print_figure("start-up to the painted sign-in screen", "ms", quorvel::bench::median(paint_p),
                                 quorvel::bench::median(paint_b), paint_p.size());
    quorvel::bench::print_figure("process tree resident memory, 3 s after", "MiB", quorvel::bench::median(rss_p),
                                 quorvel::bench::median(rss_b), rss_p.size());
    fs::remove_all(scratch);
    XCloseDisplay(display);
    return 0;
}
