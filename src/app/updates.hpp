// The updater as the program runs it: the update service built from the
// application context (endpoint, signing key, version), the per-user install
// folder and the process environment, and the operations that the update
// commands of the dispatcher call.
//
// Threading: make_update_service runs on the main thread; the dispatcher
// runs the check and the download on its blocking pool.
// Lifetime: the shell and the state must outlive the service, and the
// service every call handed to the pool.
#pragma once

#include <functional>
#include <memory>

#include "commands/command_deps.hpp"
#include "context/app_context.hpp"
#include "core/env/paths.hpp"
#include "events/event_sink.hpp"
#include "platform/shell.hpp"
#include "state/managed_state.hpp"
#include "updater/update_service.hpp"

namespace qv::app {

std::unique_ptr<updater::UpdateService> make_update_service(const context::AppContext& ctx,
                                                            const env::Paths& paths, platform::Shell& shell,
                                                            events::EventSink& events,
                                                            const state::ManagedState& managed);

// The service's operations for the update commands of the command table.
// `service` must outlive the dispatcher that holds them.
commands::UpdatePorts update_ports(updater::UpdateService& service);

}  // namespace qv::app
