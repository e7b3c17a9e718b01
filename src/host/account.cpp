/*
 * Keeps the single signed-in account row of the local database. Recording it also hands the new
 * account every held operation and sale that has no account, in one immediate transaction.
 * Forgetting deletes the row and answers what it held, so that a caller can restore it. Each
 * public function opens its own connection.
 */
#include "host/account.h"

#include "host/database.h"
#include "support/sha256.h"
#include "support/text.h"

namespace quorvel {

namespace {

constexpr const char* kRecordFailed = "تعذّر حفظ حساب الدخول في قاعدة البيانات المحلية: ";

// The id is always 1 (the table's CHECK), so REPLACE overwrites the one row instead of adding
// another.
constexpr const char* kRecordAccount =
    "INSERT OR REPLACE INTO signed_in_account (id, account_key, principal_hash) VALUES (1, ?1, ?2)";
constexpr const char* kForgetAccount = "DELETE FROM signed_in_account RETURNING account_key, principal_hash";
constexpr const char* kAdoptOperations = "UPDATE api_operations SET account_key = ?1 WHERE account_key IS NULL";
constexpr const char* kAdoptSales = "UPDATE pos_sales SET account_key = ?1 WHERE account_key IS NULL";

Result<void> record(Connection& connection, const std::string& account_key, const std::string& session_hash) {
    // BEGIN IMMEDIATE takes the write lock at once; any failed TRY drops the transaction, so all
    // three statements roll back together.
    auto transaction = TRY(Transaction::begin(connection, "BEGIN IMMEDIATE"));
    TRY(execute(connection, kRecordAccount, {account_key, session_hash}));
    TRY(execute(connection, kAdoptOperations, {account_key}));
    TRY(execute(connection, kAdoptSales, {account_key}));
    return transaction.commit();
}

}  // namespace

std::string account_key_of_email(std::string_view email) {
    return sha256_hex("email:" + ascii_lower(trim_white_space(email)));
}

Result<void> record_signed_in_account(App& app, const std::string& account_key, const std::string& session_hash) {
    auto connection = TRY(open_local_database(app));
    TRY_PREFIX(record(connection, account_key, session_hash), kRecordFailed);
    return {};
}

Result<std::optional<SignedInAccount>> forget_signed_in_account(App& app) {
    auto connection = TRY(open_local_database(app));
    auto statement = TRY_PREFIX(Statement::prepare(connection, kForgetAccount), kRecordFailed);
    std::optional<SignedInAccount> earlier;
    // The table holds at most one row, so the loop keeps that row or nothing; stepping to the end
    // finishes the DELETE.
    while (TRY_PREFIX(statement.step(), kRecordFailed))
        earlier = SignedInAccount{statement.column_text(0), statement.column_text(1)};
    return earlier;
}

Result<void> restore_signed_in_account(App& app, const SignedInAccount& account) {
    auto connection = TRY(open_local_database(app));
    return execute(connection, kRecordAccount, {account.account_key, account.session_hash}, kRecordFailed);
}

}  // namespace quorvel
