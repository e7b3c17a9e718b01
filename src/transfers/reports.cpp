#include "transfers/reports.h"

#include "host/api_client.h"
#include "host/vault.h"
#include "transfers/downloads.h"
#include "transfers/transfer_client.h"

namespace quorvel {

bool is_report_date(std::string_view date) {
    if (date.size() != 10) return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool ok = (i == 4 || i == 7) ? date[i] == '-' : (date[i] >= '0' && date[i] <= '9');
        if (!ok) return false;
    }
    return true;
}

CommandResult download_report(App& app, const std::string& from, const std::string& to) {
    if (!is_report_date(from) || !is_report_date(to)) return fail("حدد تاريخي البداية والنهاية بصيغة صحيحة.");

    const OnlineSession session = TRY(require_session(app));
    auto client = TRY(build_transfer_client(app));
    const auto request = session_request(session, "GET", "/api/v1/reports/export?from=" + from + "&to=" + to);
    const auto response = TRY(send_or_fail(*client, request, "تصدير التقرير يحتاج اتصالاً بالإنترنت. ("));

    if (platform::is_success(response.status)) {
        if (response.body_error) return fail("انقطع التنزيل قبل اكتماله: " + *response.body_error);
        return ordered_json(TRY(save_to_downloads(app, "quorvel-report-" + from + "-" + to + ".csv", ".csv",
                                                  response.body)));
    }
    if (auto message = read_api_error(response)) return fail(*message);
    return fail("تعذّر تصدير التقرير (HTTP " + std::to_string(response.status) + ").");
}

}  // namespace quorvel
