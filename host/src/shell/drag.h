// The drag-out service: drags files from the window into other programs.
#pragma once

#include <functional>
#include <string>

#include "app/shell_api.h"

class QObject;

namespace tesvo::shell {

using ChannelPost = std::function<void(double channel, const Json& message)>;

// Arguments: item (list of file paths), image (path of the picture under the pointer), onEvent (a channel).
void start_drag(QObject* source, const std::string& command, const Json& args, const Responder& responder,
                ChannelPost post);

}  // namespace tesvo::shell
