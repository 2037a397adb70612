// One command call from a page and its single answer.
//
// Threading: a Call is plain data. A Reply belongs to whichever path owns the
// call (the dispatcher, a task on the runtime, a job on the blocking pool);
// it is moved between them, never shared, so it needs no lock.
// Lifetime: a Reply that is destroyed without having answered answers
// kNoAnswer, so a page's promise never hangs, whatever ended the body.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::commands {

// What a page sent as arguments.
using Args = nlohmann::json;
// A command's answer: a JSON value (null when it has none; records keep their
// key order) or an error text.
using Answer = nlohmann::ordered_json;
using CommandResult = std::expected<Answer, std::string>;

inline constexpr std::string_view kNoAnswer = "command ended without an answer";

struct Call {
  std::string name;
  // The argument object (keys in camelCase). Anything but an object has no keys.
  Args args = Args::object();
  // The page sent a raw byte payload instead of an argument object.
  bool bytes_payload = false;
  // Label of the calling window.
  std::string window;
};

class Reply {
 public:
  using Sink = std::function<void(CommandResult)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::make_unique<Sink>(std::move(sink))) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) = delete;
  Reply(const Reply&) = delete;
  ~Reply() {
    if (sink_) send(std::unexpected(std::string(kNoAnswer)));
  }

  // The first answer goes to the page; later ones are dropped.
  void operator()(CommandResult result) {
    if (sink_) send(std::move(result));
  }
  bool answered() const { return !sink_; }

 private:
  void send(CommandResult result) {
    auto sink = std::move(sink_);
    (*sink)(std::move(result));
  }
  std::unique_ptr<Sink> sink_;
};

}  // namespace qv::commands
