#pragma once
// Sending the queued changes again: by the sync, and by the proxy before a new change of a path
// that still has changes waiting. One profile has one sender at a time (its send lock), and a
// change on its way is never discarded.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app.h"
#include "platform/http.h"
#include "support/result.h"

namespace quorvel {

// One pending row of the change queue, read whole.
struct PendingOperation {
    std::string id;
    std::string method;
    std::string path;
    std::optional<nlohmann::json> body;
};

// Held for a whole run of sends: a second program on the same profile (another session, or no
// bus to make the program unique) waits for the running one, then finds the rows it sent already
// settled, so no held row goes out twice from two runs at once. The kernel lets go of the lock
// when the process ends, however it ends.
class ProfileSyncLock {
public:
    static Result<ProfileSyncLock> take(App& app);
    // Nothing when another run holds it; never waits.
    static Result<std::optional<ProfileSyncLock>> try_take(App& app);
    ProfileSyncLock(ProfileSyncLock&& other) noexcept;
    ProfileSyncLock(const ProfileSyncLock&) = delete;
    ~ProfileSyncLock();

private:
    explicit ProfileSyncLock(int fd) : fd_(fd) {}
    int fd_;
};

// A run of this program's sends, counted in SendingChanges::runs while it holds the lock.
class SendRun {
public:
    static Result<SendRun> start(App& app);
    SendRun(SendRun&& other) noexcept;
    SendRun(const SendRun&) = delete;
    ~SendRun();

private:
    SendRun(App& app, ProfileSyncLock lock);
    App* app_;
    ProfileSyncLock lock_;
};

struct Replayed {
    enum class Outcome {
        recorded,    // the server took it, and the row says so
        unrecorded,  // the server took it, but the row's new status could not be written (text)
        conflict,    // refused for good: a conflict now
        held,        // held back by the server (text: its refusal): stays pending, the run stops
        no_answer,   // no answer (text: the client's description): stays pending, the run stops
        gone,        // discarded since it was read: not sent
    };
    Outcome outcome;
    std::string text;
    platform::TransportError transport = {};  // no_answer: the failure itself
};

// A refused change without the server's message: this, the status and ")." (the sync screen
// names the status of a held row only where its text does not).
inline constexpr const char* kOperationRefusalLead = "رفض الخادم العملية (HTTP ";

// Sends one queued change with its own operation id and settles its row by the answer. The
// caller holds a SendRun.
Result<Replayed> replay_operation(App& app, platform::HttpClient& client, const std::string& token,
                                  const PendingOperation& op);

// A discard refused while the change may be on its way to the server.
inline constexpr const char* kChangeOnItsWayMessage =
    "تجري مزامنة الآن وقد يكون هذا التغيير في طريقه إلى الخادم؛ لم يُحذف. أعد المحاولة بعد انتهاء المزامنة.";

}  // namespace quorvel
