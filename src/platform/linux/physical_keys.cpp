#include "platform/linux/physical_keys.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace qv::platform::linux_backend {
namespace {

// The server marks its XTest devices with this property.
bool is_xtest(Display* d, int device, Atom xtest_atom) {
  if (xtest_atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XIGetProperty(d, device, xtest_atom, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
      Success) {
    return false;
  }
  const bool xtest = data != nullptr && items > 0 && format == 8 && data[0] != 0;
  if (data != nullptr) XFree(data);
  return xtest;
}

void add_keys(Display* d, int device, KeyBits& out) {
  XDevice* dev = XOpenDevice(d, static_cast<XID>(device));
  if (dev == nullptr) return;
  if (XDeviceState* state = XQueryDeviceState(d, dev)) {
    auto* cls = state->data;
    for (int i = 0; i < state->num_classes; ++i) {
      if (cls->c_class == KeyClass) {
        const auto* keys = reinterpret_cast<const XKeyState*>(cls);
        for (std::size_t b = 0; b < out.size(); ++b) out[b] = static_cast<char>(out[b] | keys->keys[b]);
      }
      cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
    }
    XFreeDeviceState(state);
  }
  XCloseDevice(d, dev);
}

}  // namespace

KeyBits physical_keys_down(Display* d) {
  KeyBits out{};
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return out;
  int major = 2, minor = 0;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return out;
  const Atom xtest_atom = XInternAtom(d, "XTEST Device", True);
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
  if (info == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    if (info[i].use != XISlaveKeyboard || !info[i].enabled) continue;
    if (is_xtest(d, info[i].deviceid, xtest_atom)) continue;
    add_keys(d, info[i].deviceid, out);
  }
  XIFreeDeviceInfo(info);
  return out;
}

}  // namespace qv::platform::linux_backend
