#include "fake_server/fake_server.h"

namespace quorvel::fake {

void register_screen_routes(Router&, Shop&, bool) {}

}  // namespace quorvel::fake
