#include "host/account.h"

#include <sqlite3.h>

#include "host/database.h"
#include "support/sha256.h"
#include "support/text.h"

namespace quorvel {

namespace {

constexpr const char* kRecordFailed = "تعذّر حفظ حساب الدخول في قاعدة البيانات المحلية: ";

constexpr const char* kRecordAccount =
    "INSERT OR REPLACE INTO signed_in_account (id, account_key, principal_hash) VALUES (1, ?1, ?2)";
constexpr const char* kAdoptOperations = "UPDATE api_operations SET account_key = ?1 WHERE account_key IS NULL";
constexpr const char* kAdoptSales = "UPDATE pos_sales SET account_key = ?1 WHERE account_key IS NULL";

Result<void> run(Connection& connection, const char* sql, const std::string& first,
                 const std::string* second = nullptr) {
    auto statement = TRY(Statement::prepare(connection, sql));
    TRY(statement.bind_text(1, first));
    if (second) TRY(statement.bind_text(2, *second));
    TRY(statement.step());
    return {};
}

}  // namespace

std::string account_key_of_email(std::string_view email) {
    std::string normal(trim_white_space(email));
    for (char& c : normal)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sha256_hex("email:" + normal);
}

Result<void> record_signed_in_account(App& app, const std::string& account_key, const std::string& session_hash) {
    auto connection = TRY(open_local_database(app));
    TRY_PREFIX(connection.exec("BEGIN IMMEDIATE"), kRecordFailed);
    auto recorded = [&]() -> Result<void> {
        TRY(run(connection, kRecordAccount, account_key, &session_hash));
        TRY(run(connection, kAdoptOperations, account_key));
        TRY(run(connection, kAdoptSales, account_key));
        return connection.exec("COMMIT");
    }();
    if (!recorded) {
        if (!sqlite3_get_autocommit(connection.get())) (void)connection.exec("ROLLBACK");
        return fail(kRecordFailed + recorded.error());
    }
    return {};
}

}  // namespace quorvel
