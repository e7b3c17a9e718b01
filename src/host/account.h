#pragma once
// The account that holds the session: a key kept beside the held changes and sales, so that
// each is sent later under the account that made it, whoever signs in meanwhile.
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "support/result.h"

// SQL for the account recorded for the session whose hash is the parameter `param` ("?1"): NULL
// for a session not recorded, so that `account_key IS` it also takes the rows of no account.
#define QV_ACCOUNT_OF_SESSION(param) "(SELECT account_key FROM signed_in_account WHERE principal_hash = " param ")"
#define QV_SESSION_ACCOUNT QV_ACCOUNT_OF_SESSION("?1")
// SQL for the account signed in now, whatever its session: NULL when none is recorded.
#define QV_SIGNED_IN_ACCOUNT "(SELECT account_key FROM signed_in_account)"

namespace quorvel {

// A stable key of the account signed in with this e-mail address: a digest of the address,
// trimmed and with ASCII letters in lower case (the token changes at every sign-in, the
// address does not).
std::string account_key_of_email(std::string_view email);

// Records the account and its session hash as the signed-in one, and gives it the held rows
// that belong to no account (written before accounts were kept), in one transaction.
Result<void> record_signed_in_account(App& app, const std::string& account_key, const std::string& session_hash);

// The account recorded as signed in, and its session hash.
struct SignedInAccount {
    std::string account_key;
    std::string session_hash;
};
// Removes the record of the signed-in account, answering it (nothing when none was recorded).
Result<std::optional<SignedInAccount>> forget_signed_in_account(App& app);
// Puts back a record that forget_signed_in_account removed, as it was.
Result<void> restore_signed_in_account(App& app, const SignedInAccount& account);

}  // namespace quorvel
