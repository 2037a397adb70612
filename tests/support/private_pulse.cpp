#include "support/private_pulse.hpp"

#include <cstdio>
#include <cstdlib>

#include "build_paths.hpp"

namespace qv::test {
namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

PrivatePulse::PrivatePulse() : script_(std::string(QV_SOURCE_DIR) + "/tests/support/private-pulse") {
  if (std::system(("bash " + quote(script_) + " start " + quote(dir_.path().string())).c_str()) != 0) return;
  setenv("PULSE_SERVER", ("unix:" + (dir_.path() / "native").string()).c_str(), 1);
  pactl("load-module module-null-sink sink_name=spk");
  pactl("load-module module-remap-source master=spk.monitor source_name=vmic channels=1 "
        "source_properties=device.description=VirtualMic");
  pactl("set-default-source vmic");
  started_ = true;
}

PrivatePulse::~PrivatePulse() {
  std::system(("bash " + quote(script_) + " stop " + quote(dir_.path().string())).c_str());
}

std::string PrivatePulse::pactl(const std::string& args) const {
  std::string out;
  FILE* p = popen(("pactl " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void PrivatePulse::play(const std::string& wav) const {
  std::system(("paplay --device=spk " + quote(wav) + " &").c_str());
}

std::string PrivatePulse::speak_to_file(const std::string& sentence, const std::string& name) const {
  const std::string path = (dir_.path() / name).string();
  std::system(("espeak-ng -w " + quote(path) + " " + quote(sentence)).c_str());
  return path;
}

}  // namespace qv::test
