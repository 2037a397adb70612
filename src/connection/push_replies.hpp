// The replies to service pushes. Each goes out on the connection its request
// came on, without waiting; when that connection has closed (or its queue is
// full) the reply is dropped and the log says so.
//
// Threading: any thread; never blocks.
#pragma once

#include <string>

#include "connection/service_pushes.hpp"

namespace qv::connection {

// True when the frame was queued.
bool send_cursor_context_result(const ReplyTo& to, const std::string& round, const std::string& context);
bool send_text_delivery_result(const ReplyTo& to, const std::string& round, bool success);

}  // namespace qv::connection
