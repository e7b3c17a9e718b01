/*
 * Sends uploads and deletions of the pictures of products, categories and subcategories to the
 * business server. Both commands first turn the kind and id into a path, then require an online
 * session. Only then do they build a client with the transfer time-outs and send through
 * send_or_fail. The server's checked answer comes back as ordered JSON. An upload decodes its
 * Base64 content before any client is built, so unreadable or oversized content fails without
 * touching the network.
 */
#include "transfers/images.h"

#include <span>

#include "host/vault.h"
#include "transfers/downloads.h"
#include "transfers/transfer_client.h"

namespace quorvel {

Result<std::string> catalog_image_path(std::string_view kind, std::int64_t id) {
    // Only the three literal kinds pass, so the kind can go into the URL as it is; for example
    // ("categories", 7) gives "/api/v1/categories/7/image", while ("products", 0) fails.
    if ((kind != "products" && kind != "categories" && kind != "subcategories") || id <= 0)
        return fail("نوع الصورة غير معروف.");
    return "/api/v1/" + std::string(kind) + "/" + std::to_string(id) + "/image";
}

std::string default_image_file_name() { return "image.jpg"; }

std::string image_file_name(std::string_view file_name) {
    // When file_name_chars keeps nothing, for example from an empty name, the default image.jpg is
    // used instead.
    const std::string kept = file_name_chars(file_name);
    return kept.empty() ? default_image_file_name() : kept;
}

CommandResult upload_catalog_image(App& app, const std::string& kind, std::int64_t id, const std::string& file_name,
                                   std::string content_base64) {
    // The path and the session are checked before decoding, so a bad kind or a missing session
    // fails before the Base64 text is read.
    const std::string path = TRY(catalog_image_path(kind, id));
    const OnlineSession session = TRY(require_session(app));

    const std::vector<std::byte> bytes = TRY(decode_upload(std::move(content_base64), kMaxImageBytes,
                                                           "تعذّرت قراءة الصورة المختارة.",
                                                           "حجم الصورة غير مقبول (الحد الأقصى 10 ميغابايت)."));

    // The content type is application/octet-stream whatever the file name's extension is.
    platform::MultipartPart part{"image", image_file_name(file_name), "application/octet-stream",
                                 std::span(bytes)};
    auto client = TRY(build_api_client(app, kTransferTimeouts));
    auto request = session_request(session, "POST", path);
    request.multipart.push_back(std::move(part));
    const auto response = TRY(send_or_fail(*client, request, "رفع الصورة يحتاج اتصالاً بالإنترنت. (",
                                           "تعذّر تجهيز الصورة للرفع: "));
    return ordered_json(TRY(check_server_response(response)));
}

CommandResult delete_catalog_image(App& app, const std::string& kind, std::int64_t id) {
    const std::string path = TRY(catalog_image_path(kind, id));
    const OnlineSession session = TRY(require_session(app));
    auto client = TRY(build_api_client(app, kTransferTimeouts));
    const auto response =
        TRY(send_or_fail(*client, session_request(session, "DELETE", path), "حذف الصورة يحتاج اتصالاً بالإنترنت. ("));
    return ordered_json(TRY(check_server_response(response)));
}

}  // namespace quorvel
