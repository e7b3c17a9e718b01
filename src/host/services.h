#pragma once
// The long-lived pieces of one running program: built once by run() (a test builds its own)
// and reached through App. Nothing else in the process holds state between commands.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/integrity.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/secret_store.h"
#include "platform/task_pool.h"

struct sqlite3;

namespace quorvel {

struct SerialGate;  // the dispatcher's

// The dispatcher's gates, one per SerialTask command, made at the command's first call.
class SerialGates {
public:
    SerialGates();
    ~SerialGates();
    SerialGates(const SerialGates&) = delete;
    SerialGates& operator=(const SerialGates&) = delete;
    SerialGate& gate(const std::string& name);

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<SerialGate>, std::less<>> gates_;
};

// One idle connection to the database file (database.cpp says why it is held).
class IdleConnection {
public:
    IdleConnection() = default;
    ~IdleConnection();
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
    // Holds a connection to `name`; one to another file is closed first.
    void hold(const std::string& name);

private:
    std::mutex mutex_;
    std::string name_;
    sqlite3* db_ = nullptr;
};

// The queued changes whose request is on its way from this program, so that a discard never
// removes a row the server is about to apply (offline/replay.h).
struct SendingChanges {
    std::mutex mutex;
    std::set<std::string, std::less<>> ids;
    // Replays of this program that hold the profile's send lock now.
    int runs = 0;
};

// Sales the server took whose new status this program could not write (they stay pending in the
// file and go again): each maps to whether the local stock already counts it, after which it
// holds nothing (offline/sync.cpp, offline/local_commands.cpp).
struct UnrecordedSales {
    std::mutex mutex;
    std::map<std::string, bool, std::less<>> in_stock;
};

// The pool is the services' own and ends first, its running tasks with it: a task may still be
// ending after its answer, and the gates, checks and connection it uses must outlive it.
struct Services {
    Services(platform::SecretStore& secrets, platform::KnownFolders& folders, std::unique_ptr<platform::TaskPool> pool)
        : secrets(secrets), folders(folders), pool(*pool), own_pool_(std::move(pool)) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    platform::SecretStore& secrets;
    platform::KnownFolders& folders;
    platform::TaskPool& pool;      // where Task and SerialTask commands run
    SerialGates gates;             // one SerialTask call at a time per command
    FileChecks file_checks;        // the database file's check, started at its first opening
    IdleConnection idle_database;  // keeps the database's log between steps
    platform::RootStores roots;    // the trusted roots read once, shared by every HTTPS client
    SendingChanges sending;        // the queued changes on their way to the server
    UnrecordedSales unrecorded;    // accepted sales whose status could not be written

private:
    std::unique_ptr<platform::TaskPool> own_pool_;  // last: destroyed first
};

}  // namespace quorvel
