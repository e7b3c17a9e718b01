#include "fake_server/answers.h"

#include <httplib.h>

#include <chrono>
#include <ctime>

namespace quorvel::fake {

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void answer_message(httplib::Response& res, int status, const std::string& text) {
    answer(res, status, {{"message", text}});
}

std::string now_text() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace quorvel::fake
