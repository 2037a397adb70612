#include "platform/linux/x_resource.hpp"

#include <cstring>
#include <vector>

// Xlib's request-writing internals: the extension's client library is not
// among this build's dependencies, and the request is small. Last, for
// their macros (min, max).
#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>

namespace qv::platform::linux_backend {

std::optional<int32_t> window_client_pid(Display* dpy, Window w) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, XRES_NAME, &opcode, &event, &error)) return std::nullopt;
  std::vector<CARD32> values;
  LockDisplay(dpy);
  xXResQueryClientIdsReq* req = nullptr;
  GetReqExtra(XResQueryClientIds, sz_xXResClientIdSpec, req);
  req->reqType = static_cast<CARD8>(opcode);
  req->XResReqType = X_XResQueryClientIds;
  req->numSpecs = 1;
  auto* spec = reinterpret_cast<xXResClientIdSpec*>(req + 1);
  spec->client = static_cast<CARD32>(w);
  spec->mask = X_XResLocalClientPIDMask;
  xXResQueryClientIdsReply rep{};
  const bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse) != 0;
  if (ok && rep.length > 0) {
    values.resize(rep.length);
    _XRead(dpy, reinterpret_cast<char*>(values.data()), static_cast<long>(rep.length) * 4);
  }
  UnlockDisplay(dpy);
  SyncHandle();
  if (!ok) return std::nullopt;
  // Each id: its client and mask, a byte length, then that many bytes.
  for (std::size_t i = 0, n = 0; n < rep.numIds && i + 3 <= values.size(); ++n) {
    const CARD32 mask = values[i + 1];
    const CARD32 words = values[i + 2] / 4;
    i += 3;
    if (i + words > values.size()) break;
    if ((mask & X_XResLocalClientPIDMask) != 0 && words == 1) return static_cast<int32_t>(values[i]);
    i += words;
  }
  return std::nullopt;
}

}  // namespace qv::platform::linux_backend
