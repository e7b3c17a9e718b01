#include "offline/replay.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/api_client.h"
#include "host/database.h"
#include "offline/proxy.h"
#include "offline/sync.h"

namespace quorvel {

namespace {

constexpr const char* kLockFailed = "تعذّر حجز المزامنة لهذا الملف الشخصي: ";
constexpr const char* kStillPending = "SELECT 1 FROM api_operations WHERE id = ?1 AND status = 'pending'";

Result<int> open_lock_file(App& app) {
    auto path = TRY(database_path(app));
    path.replace_filename("quorvel-desktop.sync-lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::string(kLockFailed) + std::strerror(errno));
    return fd;
}

// Whether the row is still pending; a row that cannot be read counts as there (it was read
// just before, and a repeat is harmless: the server knows it by its id).
bool still_pending(App& app, const std::string& id) {
    auto connection = open_local_database(app);
    if (!connection) return true;
    auto statement = Statement::prepare(*connection, kStillPending, {id});
    if (!statement) return true;
    auto row = statement->step();
    return !row || *row;
}

// The id is on its way from its registration until the row is settled: a discard that takes
// the same mutex either removed the row before (the check above then skips it) or is refused.
class OnItsWay {
public:
    OnItsWay(App& app, const std::string& id) : sending_(app.services.sending), id_(id) {
        std::lock_guard lock(sending_.mutex);
        sending_.ids.insert(id_);
    }
    ~OnItsWay() {
        std::lock_guard lock(sending_.mutex);
        sending_.ids.erase(id_);
    }
    OnItsWay(const OnItsWay&) = delete;

private:
    SendingChanges& sending_;
    const std::string& id_;
};

}  // namespace

Result<ProfileSyncLock> ProfileSyncLock::take(App& app) {
    const int fd = TRY(open_lock_file(app));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return fail(std::string(kLockFailed) + std::strerror(err));
    }
    return ProfileSyncLock(fd);
}

Result<std::optional<ProfileSyncLock>> ProfileSyncLock::try_take(App& app) {
    const int fd = TRY(open_lock_file(app));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::optional<ProfileSyncLock>();
        return fail(std::string(kLockFailed) + std::strerror(err));
    }
    return std::optional<ProfileSyncLock>(ProfileSyncLock(fd));
}

ProfileSyncLock::ProfileSyncLock(ProfileSyncLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProfileSyncLock::~ProfileSyncLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

Result<SendRun> SendRun::start(App& app) { return SendRun(app, TRY(ProfileSyncLock::take(app))); }

SendRun::SendRun(App& app, ProfileSyncLock lock) : app_(&app), lock_(std::move(lock)) {
    std::lock_guard guard(app_->services.sending.mutex);
    ++app_->services.sending.runs;
}

SendRun::SendRun(SendRun&& other) noexcept : app_(std::exchange(other.app_, nullptr)), lock_(std::move(other.lock_)) {}

SendRun::~SendRun() {
    if (!app_) return;
    std::lock_guard guard(app_->services.sending.mutex);
    --app_->services.sending.runs;
}

Result<Replayed> replay_operation(App& app, platform::HttpClient& client, const std::string& token,
                                  const PendingOperation& op) {
    using Outcome = Replayed::Outcome;
    if (op.method != "POST" && op.method != "PUT" && op.method != "DELETE")
        return fail("طابور المزامنة يحتوي طريقة غير مدعومة للعملية " + op.id + ".");
    OnItsWay on_its_way(app, op.id);
    if (!still_pending(app, op.id)) return Replayed{Outcome::gone, {}};

    platform::HttpRequest request{op.method, server_origin(app) + op.path,
                                  {bearer_header(token), {kOperationIdHeader, op.id}}, std::nullopt, {}};
    std::string body_text;
    if (op.body) {
        body_text = write_json(*op.body);
        request.headers.push_back(json_content_type());
        request.body = body_text;
    }
    auto answer = client.send(request);
    if (!answer) return Replayed{Outcome::no_answer, answer.error().description, answer.error()};
    const int status = answer->status;
    if (platform::is_success(status)) {
        // The server has it: a row that cannot say so goes again, and the server knows the repeat.
        auto written = set_operation_status(app, op.id, "synced", std::nullopt, std::nullopt);
        if (!written) return Replayed{Outcome::unrecorded, written.error()};
        if (*written) return Replayed{Outcome::unrecorded, **written};
        return Replayed{Outcome::recorded, {}};
    }
    auto text = refusal_text(*answer, kOperationRefusalLead);
    if (platform::is_server_error(status) || status == 401 || status == 403 || status == 425 || status == 429) {
        // Still pending, but the row keeps why the server held it back, so that it can be told
        // from a lost connection and let go.
        (void)TRY(set_operation_status(app, op.id, "pending", text, status));  // unwritten: pending all the same
        return Replayed{Outcome::held, std::move(text)};
    }
    (void)TRY(set_operation_status(app, op.id, "conflict", text, status));  // unwritten: sent again, refused again
    return Replayed{Outcome::conflict, std::move(text)};
}

}  // namespace quorvel
