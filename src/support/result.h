#pragma once
// Failures are values: the string is the one message the user sees. A Result cannot be
// dropped unread: the build refuses an unused one (a deliberate drop says so with (void)).
#include <expected>
#include <string>
#include <utility>

namespace quorvel {

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
    using Expected = std::expected<T, std::string>;

public:
    using Expected::Expected;
    Result() = default;
    // A plain std::expected of the same types.
    Result(Expected other) : Expected(std::move(other)) {}
};

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace quorvel

// TRY(expr): evaluates a Result; on failure returns its message unchanged from the
// enclosing function, otherwise yields the value (statement-expression, GCC/Clang).
#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)
#define TRY(expr)                                                          \
    ({                                                                     \
        auto QV_CONCAT(_try_, __LINE__) = (expr);                          \
        if (!QV_CONCAT(_try_, __LINE__))                                   \
            return std::unexpected<std::string>(                          \
                std::move(QV_CONCAT(_try_, __LINE__)).error());            \
        std::move(QV_CONCAT(_try_, __LINE__)).value();                     \
    })

// TRY_PREFIX(expr, prefix): as TRY, but the message becomes prefix + the error's text.
#define TRY_PREFIX(expr, prefix)                                           \
    ({                                                                     \
        auto QV_CONCAT(_try_, __LINE__) = (expr);                          \
        if (!QV_CONCAT(_try_, __LINE__))                                   \
            return std::unexpected<std::string>(                          \
                std::string(prefix) + QV_CONCAT(_try_, __LINE__).error()); \
        std::move(QV_CONCAT(_try_, __LINE__)).value();                     \
    })
