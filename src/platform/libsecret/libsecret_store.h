#pragma once
// The credential store on the desktop's Secret Service (libsecret), in the default
// persistent collection, so an entry survives restarts and new log-ins.
#include <memory>

#include "platform/secret_store.h"

namespace quorvel::platform {

std::unique_ptr<SecretStore> make_libsecret_store();

}  // namespace quorvel::platform
