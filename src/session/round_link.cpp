#include "session/round_link.hpp"

namespace qv::session {

RoundLink::RoundLink(protocol::WebSocketClient client) : client_(std::move(client)), conn_(client_.connection()) {}

RoundLinkView RoundLink::view() const {
  RoundLinkView v;
  if (!conn_) return v;
  v.present = true;
  v.current = client_.is_current(conn_);
  v.connected = conn_->connected;
  v.token_withdrawn = conn_->token_rejected.was_set();
  v.results_pending = conn_->results ? conn_->results->size() : 0;
  return v;
}

}  // namespace qv::session
