#include "platform/Errors.h"

namespace platform {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

}  // namespace platform
