/*
 * Checks the shape of a report period, then downloads the server's CSV export for it into the
 * Downloads folder and returns the saved path as JSON.
 */
#include "transfers/reports.h"

#include "host/vault.h"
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
    // Both dates are put unescaped into the query string and the file name, so both must pass the
    // check first; it checks shape only, so a month of 13 passes and a start after the end is not
    // refused.
    if (!is_report_date(from) || !is_report_date(to)) return fail("حدد تاريخي البداية والنهاية بصيغة صحيحة.");

    const OnlineSession session = TRY(require_session(app));
    auto client = TRY(build_api_client(app, kTransferTimeouts));
    const auto request = session_request(session, "GET", "/api/v1/reports/export?from=" + from + "&to=" + to);
    const auto response = TRY(send_or_fail(*client, request, "تصدير التقرير يحتاج اتصالاً بالإنترنت. ("));
    return ordered_json(TRY(save_download(app, response, "quorvel-report-" + from + "-" + to + ".csv", ".csv",
                                          "تعذّر تصدير التقرير (HTTP ")));
}

}  // namespace quorvel
