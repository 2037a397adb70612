// A per-user installation of version 1.0.0 in a temporary home, a fake update
// server and the update service wired to both; events and channel messages
// are recorded.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/env_config.hpp"
#include "support/fake_update_server.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixtures.hpp"
#include "updater/build_updater.hpp"
#include "updater/update_service.hpp"

namespace qv::test {

namespace fs = std::filesystem;

// Every file, folder and link below `root` with its content, mode or target.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + ":";
    if (it->is_symlink()) v += fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) v += read_file(it->path());
    out[fs::relative(it->path(), root).string()] = v;
  }
  return out;
}

class UpdateRig : public ::testing::Test {
 protected:
  UpdateRig() {
    for (const auto& e : program_tree("1.0.0")) {
      const fs::path p = install_ / fs::path(e.path).lexically_relative("quillvox-1.0.0");
      if (e.kind == updater::EntryKind::Directory) fs::create_directories(p);
      if (e.kind == updater::EntryKind::File) {
        write_file(p, e.content);
        fs::permissions(p, static_cast<fs::perms>(e.mode));
      }
    }
    before_ = snapshot(install_);
  }

  updater::UpdaterConfig config() const {
    updater::UpdaterConfig c;
    c.endpoint = server_.endpoint();
    c.current_version = "1.0.0";
    c.public_key = signer_.public_key_config();
    c.install_dir = install_;
    c.self_exe = self_exe_;
    c.stall_timeout = stall_timeout_;
    return c;
  }

  updater::UpdateServiceDeps deps() {
    updater::UpdateServiceDeps d;
    d.current_version = "1.0.0";
    // The real preparation, pointed at the fake server through QUILLVOX_UPDATE_URL.
    d.build_updater = [this, cancel = d.cancel]() -> std::expected<updater::Updater, std::string> {
      const updater::UpdaterSetup setup{"https://updates.example.invalid/{{target}}", signer_.public_key_config(),
                                        "1.0.0", install_, self_exe_, stall_timeout_, cancel};
      return updater::build_updater(setup, env_config_, "0123456789abcdef");
    };
    d.api_base_url = [this] { return server_.base_url(); };
    d.auto_check_update = [this] { return auto_check_.load(); };
    d.emit_all = [this](std::string_view e, const nlohmann::json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(e), payload);
    };
    d.restart = [this] { ++restarts_; };
    d.device_id = [] { return std::string("0123456789abcdef"); };
    return d;
  }

  // Publishes `archive` as version `version`, signed with `comment` (default
  // "version:<version>") and `opts`.
  void publish(const std::string& version, const std::string& archive, std::string comment = {},
               TestSigner::Options opts = {}, ArchiveMode mode = ArchiveMode::ContentLength,
               const std::string& notes = "") {
    if (comment.empty()) comment = "timestamp:1767225600\tfile:quillvox.tar.gz version:" + version;
    publish_signed(version, archive, signer_.signature(archive, comment, opts), mode, notes);
  }
  void publish_signed(const std::string& version, const std::string& archive, const std::string& signature,
                      ArchiveMode mode = ArchiveMode::ContentLength, const std::string& notes = "") {
    const std::string name = "quillvox-" + version + "-linux-x86_64.tar.gz";
    server_.set_archive(name, archive, mode);
    nlohmann::json doc = {{"version", version}, {"notes", notes}, {"pub_date", "2026-03-01T12:30:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", server_.archive_url(name)}, {"signature", signature}}}}}};
    server_.set_release(200, doc.dump());
  }

  std::vector<std::string> event_names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [n, p] : events_) names.push_back(n);
    return names;
  }

  bool install_untouched() const { return snapshot(install_) == before_; }
  std::string installed_version() const { return read_file(install_ / "share/VERSION"); }
  // No work folder is left beside the install folder.
  bool no_leftovers() const {
    for (const auto& e : fs::directory_iterator(install_.parent_path()))
      if (e.path() != install_) return false;
    return true;
  }

  TempDir home_;
  FakeUpdateServer server_;
  env::MapEnv env_{{"QUILLVOX_UPDATE_URL", server_.endpoint()}};
  config::DotenvStore dotenv_{std::vector<std::filesystem::path>{}};
  config::EnvConfig env_config_{env_, dotenv_, "https://api.example.invalid", "wss://api.example.invalid/ws/audio"};
  fs::path install_ = home_.path() / ".local/lib/quillvox";
  fs::path self_exe_ = install_ / "bin/quillvox";
  TestSigner signer_;
  LogCapture log_;
  std::atomic<bool> auto_check_{true};
  std::chrono::milliseconds stall_timeout_{1000};
  std::atomic<int> restarts_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::map<std::string, std::string> before_;
};

}  // namespace qv::test
