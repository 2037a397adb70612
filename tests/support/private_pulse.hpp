// A private PulseAudio server for capture tests (tests/support/private-pulse):
// a null sink "spk" whose monitor is remapped as the microphone "VirtualMic"
// (source "vmic", the default), so what is played on "spk" is heard by the
// microphone. Points PULSE_SERVER of this process at it.
#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace qv::test {

class PrivatePulse {
 public:
  PrivatePulse();  // starts the server; check started()
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  bool started() const { return started_; }
  // Runs pactl with `args` against the server; its output without the last newline.
  std::string pactl(const std::string& args) const;
  // Plays a WAV file on "spk" without waiting for it to end.
  void play(const std::string& wav) const;
  // Writes `sentence` spoken by espeak-ng into a WAV file in the server's folder.
  std::string speak_to_file(const std::string& sentence, const std::string& name) const;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string script_;
  bool started_ = false;
};

}  // namespace qv::test
