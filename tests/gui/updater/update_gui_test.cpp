// An update as the user meets it, on the real desktop: the program installed
// per user from a signed test archive finds a newer release on the fake
// update server, the main window's banner offers it, a key press on "Update
// Now" downloads and installs it, and "Restart to update" brings the program
// back as the new version. The banner is driven with the keyboard (XTest);
// what happened is read from the program's output, where the pages' console
// lines land too.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "gui/shell/session.hpp"
#include "support/fake_update_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixtures.hpp"
#include "updater/installer.hpp"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kCurrentProgram = fs::path(QV_BINARY_DIR) / "quillvox";
const fs::path kNextProgram = fs::path(QV_BINARY_DIR) / "tests" / "quillvox_next";

// The program file without its debug sections (the archives stay small).
std::string stripped(const fs::path& program, const fs::path& scratch) {
  const fs::path out = scratch / (program.filename().string() + ".stripped");
  const std::string cmd = "strip --strip-debug -o '" + out.string() + "' '" + program.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_file(out);
}

// The release tree: quillvox-<version>/bin/quillvox and the key for the next update.
std::string release_archive(const std::string& version, const std::string& program, const TestSigner& signer) {
  const std::string top = "quillvox-" + version;
  return make_tar_gz({{top, updater::EntryKind::Directory, "", 0755},
                      {top + "/bin", updater::EntryKind::Directory, "", 0755},
                      {top + "/bin/quillvox", updater::EntryKind::File, program, 0755},
                      {top + "/share", updater::EntryKind::Directory, "", 0755},
                      {top + "/share/update-key.pub", updater::EntryKind::File, signer.key_file(), 0644}});
}

// What an installer does: unpacks the archive's tree into ~/.local/lib/quillvox.
bool install(const std::string& archive, const fs::path& home) {
  const fs::path file = home / "installer.tar.gz";
  write_file(file, archive);
  const fs::path staging = home / "installer-staging";
  if (!updater::extract_archive(file, staging)) return false;
  const fs::path dir = updater::default_install_dir(home);
  fs::create_directories(dir.parent_path());
  fs::rename(staging, dir);
  // The user's own umask may leave folders group-writable; an installer makes them private.
  for (const fs::path& p : {dir, dir / "bin", dir / "share"}) fs::permissions(p, fs::perms(0755));
  return fs::exists(dir / "bin/quillvox");
}

// Activates the main window and sends keys to it.
bool press_in_main_window(pid_t pid, const std::string& keys) {
  for (unsigned long id : gui::visible_windows(pid)) {
    const std::string name = gui::run_capture("xdotool getwindowname " + std::to_string(id));
    if (name.rfind("Quillvox", 0) != 0) continue;
    const std::string w = std::to_string(id);
    return std::system(("xdotool windowactivate --sync " + w + " && xdotool key --delay 150 " + keys).c_str()) == 0;
  }
  return false;
}

TEST(UpdateGui, TheBannerOffersTheNewVersionDownloadsItAndTheProgramRestartsIntoIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  ASSERT_TRUE(fs::exists(kNextProgram)) << kNextProgram;
  const std::string current = QV_CURRENT_VERSION, next = QV_NEXT_VERSION;
  TestSigner signer;
  FakeUpdateServer server;
  server.set_version_check(200, nlohmann::json{{"latest_version", next},
                                               {"min_required_version", current},
                                               {"download_url", "https://quillvox.example/download"},
                                               {"release_notes", ""},
                                               {"force_update", false}}
                                    .dump());
  TempDir scratch;
  const std::string new_archive = release_archive(next, stripped(kNextProgram, scratch.path()), signer);
  server.set_archive("quillvox-next.tar.gz", new_archive);
  const nlohmann::json release{
      {"version", next},
      {"notes", "The next one"},
      {"pub_date", "2026-12-01T12:00:00Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.archive_url("quillvox-next.tar.gz")},
          {"signature", signer.signature(new_archive, "timestamp:1767225600\tfile:quillvox.tar.gz version:" + next)}}}}}};
  server.set_release(200, release.dump());

  setenv("QUILLVOX_UPDATE_URL", server.endpoint().c_str(), 1);
  setenv("QUILLVOX_API_BASE", server.base_url().c_str(), 1);
  gui::Session session(kCurrentProgram);
  const fs::path home = session.home();
  ASSERT_TRUE(install(release_archive(current, stripped(kCurrentProgram, scratch.path()), signer), home));
  const fs::path installed = updater::default_install_dir(home) / "bin/quillvox";
  session.use_program(installed);

  const pid_t pid = session.launch();
  ASSERT_GT(pid, 0);
  // The program's log files, then its output (the pages' console lines).
  auto log = [&] {
    std::string all;
    const fs::path dir = home / "state" / "Quillvox";
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) all += read_file(e.path());
    return all + session.log(0);
  };
  auto logged = [&](const std::string& text, std::chrono::seconds limit) {
    return gui::wait_for([&] { return log().find(text) != std::string::npos; }, limit);
  };
  // The first check runs ten seconds after the start.
  ASSERT_TRUE(logged("[Updater] Background check found update: " + next, 60s)) << log();
  ASSERT_TRUE(logged("Main window shown", 30s)) << log();

  // The banner's buttons: "Later", then "Update Now".
  ASSERT_TRUE(press_in_main_window(pid, "Tab Tab Return"));
  EXPECT_TRUE(logged("[Updater] Starting download of version " + next, 20s)) << log();
  EXPECT_TRUE(logged("[Update] Download started", 30s)) << "the page saw no download events\n" << log();
  ASSERT_TRUE(logged("[Updater] Update installed successfully", 120s)) << log();
  EXPECT_EQ(read_file(installed), stripped(kNextProgram, scratch.path())) << "the new program is not in place";

  // The banner now offers only "Restart to update".
  ASSERT_TRUE(press_in_main_window(pid, "Tab Return"));
  EXPECT_TRUE(logged("[Updater] Restarting app to apply update...", 20s)) << log();
  // The same process runs the new program, which checks again with its own version.
  EXPECT_TRUE(logged("[Updater] Version check: current=" + next, 60s)) << log();
  EXPECT_TRUE(session.alive(pid));
  bool asked_as_next = false;
  for (const auto& r : server.requests())
    asked_as_next |= r.path.starts_with("/api/v1/update/") && r.path.find("/" + next) != std::string::npos;
  EXPECT_TRUE(asked_as_next) << "the restarted program did not ask for updates as " << next;
}

}  // namespace
}  // namespace qv::test
