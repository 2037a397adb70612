// The updater as the program runs it: the update service built from the
// application context (endpoint, signing key, version), the per-user install
// folder and the process environment, and the page commands that reach it.
//
// Threading: make_update_service and serve_update_command run on the main
// thread; the service's blocking work goes to `run_blocking`, and replies,
// events and channel messages are posted back to the main thread.
// Lifetime: the shell, the state and the runtime behind `run_blocking` must
// outlive the service and every call handed to the pool.
#pragma once

#include <functional>
#include <memory>

#include "context/app_context.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"
#include "session/event_sink.hpp"
#include "state/managed_state.hpp"
#include "updater/update_service.hpp"

namespace qv::app {

using BlockingRunner = std::function<void(std::function<void()>)>;

std::unique_ptr<updater::UpdateService> make_update_service(const context::AppContext& ctx,
                                                            const platform::Paths& paths, platform::Shell& shell,
                                                            session::EventSink& events,
                                                            const state::ManagedState& managed);

// Answers check_for_update, download_and_install_update (its `onEvent`
// channel receives the download messages), restart_app (never answers: the
// program restarts; refused to every page but the main window's) and
// get_update_device_id. False, with `request` and
// `reply` untouched, for any other command.
bool serve_update_command(platform::Shell& shell, updater::UpdateService& service, const BlockingRunner& run_blocking,
                          platform::PageRequest& request, platform::PageReply& reply);

}  // namespace qv::app
