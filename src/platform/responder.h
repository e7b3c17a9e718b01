#pragma once
// The one-shot answer channel of a bridge call.
#include <string>

namespace quorvel::platform {

// The shell's implementation hands the answer back to the main thread itself.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string message) = 0;
};

}  // namespace quorvel::platform
