// The argument of an engine error text, for the error reply's message.
#include "server/front/front_errors.h"

#include "server/server_errors.h"

namespace tqs::front {

std::string error_argument(int code, const std::string& message) {
  std::string text = error_text(code);
  size_t p = text.find("%s");
  if (p == std::string::npos) return message == text ? std::string() : message;
  std::string prefix = text.substr(0, p), suffix = text.substr(p + 2);
  if (message.size() >= prefix.size() + suffix.size() &&
      message.compare(0, prefix.size(), prefix) == 0 &&
      message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
    return message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
  return message;
}

}  // namespace tqs::front
