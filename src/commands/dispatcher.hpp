// The one handler of every command the pages invoke by name: matches the
// name against the command table in its order and runs the body (synchronous ones on the calling
// thread, blocking ones on the blocking pool, asynchronous ones as tasks on
// the runtime). Every call it accepts is answered exactly once, also when a
// body throws or its task is dropped unrun. Log target murmelin_lib::commands.
//
// Threading: invoke_handler runs on the main thread (where the shell
// delivers calls); answers of blocking and asynchronous commands are posted
// back to it through the shell. Several calls of one asynchronous command may
// run at once; a body that must not overlap guards itself.
// Lifetime: `deps` must outlive the dispatcher and every task it spawned.
// Failure: an unknown name is not handled (false, no answer). Which window
// may invoke what is the page-request bridge's check, made before this.
#pragma once

#include <span>
#include <string_view>

#include "commands/call.hpp"
#include "commands/command_deps.hpp"

namespace qv::commands {

enum class Kind { Sync, Blocking, Async };

struct CommandInfo {
  std::string_view name;
  Kind kind;
};

// The table's names and kinds in match order.
std::span<const CommandInfo> command_table();

class Dispatcher {
 public:
  explicit Dispatcher(CommandDeps& deps) : deps_(deps) {}

  // True when the name is one of the table's; `answer` is then called once
  // (on the main thread for synchronous commands, else posted to it).
  bool invoke_handler(Call call, Reply::Sink answer);

 private:
  CommandDeps& deps_;
};

}  // namespace qv::commands
