#pragma once
// Sign-in, resuming at start, and sign-out: the three session commands.
#include <optional>
#include <string>

#include "host/dispatch.h"

namespace quorvel {

inline constexpr const char* kSignedOutConfirmed = "تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.";
inline constexpr const char* kSignedOutUnconfirmed =
    "تم حذف رمز الدخول المحلي. تعذّر تأكيد إبطاله على الخادم؛ لن يستخدمه هذا التطبيق بعد الآن.";
inline constexpr const char* kWelcomeOnline = "مرحباً بعودتك! أنت متصل بالخادم وكل البيانات محدّثة مباشرة.";
inline constexpr const char* kWelcomeOffline =
    "مرحباً بعودتك! تعذّر الوصول إلى الخادم، فأنت تعمل الآن دون اتصال وستُزامن التغييرات لاحقاً.";

// The token of a sign-in answer read as LoginResponse, or nothing when it is unreadable.
std::optional<std::string> read_login_token(const std::string& body);

// null on success.
CommandResult activate(App& app, const std::string& email, const std::string& password);
// SessionStatus {mode, message}.
CommandResult resume(App& app);
// One of the two sign-out texts.
CommandResult clear_local_session(App& app);

}  // namespace quorvel
