#include <future>

#include "update_rig.hpp"

#include "updater/signature.hpp"

namespace qv::test {
namespace {

using updater::EntryKind;
using OrderedJson = nlohmann::ordered_json;

class InstallTest : public UpdateRig {
 protected:
  updater::UpdateService service_{deps()};
  std::vector<OrderedJson> messages_;

  // check_for_update, then download_and_install_update; the command's answer.
  std::expected<void, std::string> check_and_install() {
    auto info = service_.check_for_update();
    if (!info) return std::unexpected("check: " + info.error());
    if (info->is_null()) return std::unexpected(std::string("check: no update"));
    return service_.download_and_install_update([this](const OrderedJson& m) { messages_.push_back(m); });
  }

  std::vector<std::string> message_kinds() const {
    std::vector<std::string> kinds;
    for (const auto& m : messages_) kinds.push_back(m["event"]);
    return kinds;
  }

  void expect_refused(const std::string& error_part) {
    auto r = check_and_install();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(error_part), std::string::npos) << r.error();
    EXPECT_TRUE(install_untouched());
    EXPECT_TRUE(no_leftovers());
    EXPECT_EQ(event_names(), std::vector<std::string>{});
    EXPECT_FALSE(service_.pending_update()) << "a failed download does not put the update back";
  }
};

TEST_F(InstallTest, GoodUpdateIsSwappedInWithEventsInOrder) {
  auto tree = program_tree("1.2.0");
  tree.push_back({"quillvox-1.2.0/bin/qv", EntryKind::Symlink, "quillvox"});
  tree.push_back({"quillvox-1.2.0/share/VERSION.copy", EntryKind::Hardlink, "quillvox-1.2.0/share/VERSION"});
  const std::string archive = make_tar_gz(tree);
  publish("1.2.0", archive);
  ASSERT_TRUE(check_and_install());
  EXPECT_EQ(installed_version(), "1.2.0\n");
  EXPECT_TRUE(fs::exists(self_exe_));
  EXPECT_EQ(fs::read_symlink(install_ / "bin/qv"), "quillvox");
  EXPECT_EQ(read_file(install_ / "share/VERSION.copy"), "1.2.0\n");
  EXPECT_TRUE(no_leftovers());
  EXPECT_EQ(event_names(), std::vector<std::string>{"update_installed"});

  ASSERT_GE(messages_.size(), 3u);
  EXPECT_EQ(messages_.front().dump(), R"({"event":"Started","data":{"contentLength":)" +
                                          std::to_string(archive.size()) + "}}");
  EXPECT_EQ(messages_.back().dump(), R"({"event":"Finished"})");
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
    EXPECT_EQ(messages_[i]["event"], "Progress");
    sum += messages_[i]["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(messages_[i]["data"]["downloaded"], sum);
    EXPECT_EQ(messages_[i]["data"]["total"], archive.size());
  }
  EXPECT_EQ(sum, archive.size());
  EXPECT_TRUE(log_.contains("[Updater] Download started, total size: Some(" + std::to_string(archive.size()) +
                            ") bytes"));
}

TEST_F(InstallTest, SecondDownloadAfterOneCheckFindsNothingPending) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  ASSERT_TRUE(check_and_install());
  messages_.clear();
  auto again = service_.download_and_install_update([this](const OrderedJson& m) { messages_.push_back(m); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No pending update available");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(InstallTest, ChunkedDownloadWithoutLengthReportsNullTotals) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), {}, {}, ArchiveMode::Chunked);
  ASSERT_TRUE(check_and_install());
  EXPECT_TRUE(messages_.front()["data"]["contentLength"].is_null());
  for (const auto& m : messages_)
    if (m["event"] == "Progress") {
      EXPECT_TRUE(m["data"]["total"].is_null());
    }
  EXPECT_TRUE(log_.contains("[Updater] Download started, total size: None bytes"));
  EXPECT_EQ(installed_version(), "1.2.0\n");
}

TEST_F(InstallTest, RedirectOnThisMachineIsFollowed) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), {}, {}, ArchiveMode::RedirectLocal);
  ASSERT_TRUE(check_and_install());
  EXPECT_EQ(installed_version(), "1.2.0\n");
}

TEST_F(InstallTest, EverySignatureFaultLeavesTheInstallAlone) {
  const std::string archive = make_tar_gz(program_tree("1.2.0"));
  std::string tampered = archive;
  tampered[tampered.size() / 2] ^= 0x01;
  const TestSigner other(9, {9, 9, 9, 9, 9, 9, 9, 9});
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered byte", [&] { publish_signed("1.2.0", tampered, signer_.signature(archive, "version:1.2.0")); },
       std::string(updater::kSigInvalid)},
      {"wrong key id", [&] { publish_signed("1.2.0", archive, other.signature(archive, "version:1.2.0")); },
       std::string(updater::kSigWrongKey)},
      {"bad global signature", [&] { publish("1.2.0", archive, "version:1.2.0", {.tamper_global = true}); },
       std::string(updater::kSigCommentInvalid)},
      {"version mismatch", [&] { publish("1.2.0", archive, "version:1.1.0"); },
       "the signed version 1.1.0 does not match the release version 1.2.0"},
      {"older signed archive relabelled", [&] { publish("1.0.1", archive, "version:0.9.0"); },
       "the signed version 0.9.0 does not match the release version 1.0.1"},
      {"no version in the comment", [&] { publish("1.2.0", archive, "timestamp:1 file:x"); },
       std::string(updater::kSigNoVersion)},
      {"signature not base64", [&] { publish_signed("1.2.0", archive, "%%%not base64%%%"); },
       std::string(updater::kSigNotBase64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    expect_refused(c.error);
  }
}

TEST_F(InstallTest, SignedVersionNoNewerThanTheRunningOneIsRefused) {
  // A document that claims an older version is not offered at all; one whose
  // signed version equals the running one is refused at install.
  publish("0.9.0", make_tar_gz(program_tree("0.9.0")));
  auto info = service_.check_for_update();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_null());

  updater::Release r;
  r.version = "1.0.0";
  r.semver = *updater::SemVer::parse("1.0.0");
  const std::string archive = make_tar_gz(program_tree("1.0.0"));
  server_.set_archive("same.tar.gz", archive);
  r.url = server_.archive_url("same.tar.gz");
  r.signature = signer_.signature(archive, "version:1.0.0");
  auto done = updater::Updater(config()).download_and_install(r, [](auto, auto) {}, [] {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the signed version 1.0.0 is not newer than the running version 1.0.0");
  EXPECT_TRUE(install_untouched());
}

TEST_F(InstallTest, UnsafeArchivesAreRefusedBeforeTheInstallChanges) {
  auto with = [](std::vector<TarEntry> extra) {
    auto tree = program_tree("1.2.0");
    tree.insert(tree.end(), extra.begin(), extra.end());
    return tree;
  };
  auto without_program = program_tree("1.2.0");
  std::erase_if(without_program, [](const TarEntry& e) { return e.path.ends_with("bin/quillvox"); });
  const std::vector<std::pair<std::vector<TarEntry>, std::string>> cases = {
      {with({{"../evil", EntryKind::File, "x"}}), "`../evil` climbs out of the archive"},
      {with({{"quillvox-1.2.0/../../evil", EntryKind::File, "x"}}), "climbs out of the archive"},
      {with({{"/tmp/evil", EntryKind::File, "x"}}), "is an absolute path"},
      {with({{"quillvox-1.2.0/lib", EntryKind::Symlink, "../../.."}}), "links outside the install folder"},
      {with({{"quillvox-1.2.0/etc", EntryKind::Symlink, "/etc"}}), "links to an absolute path"},
      // A ".." after a link climbs from the link's target.
      {with({{"quillvox-1.2.0/a/t", EntryKind::Symlink, ".."}, {"quillvox-1.2.0/a/u", EntryKind::Symlink, "t/../outside"}}),
       "`quillvox-1.2.0/a/u` links outside the install folder"},
      // The hard link would be the same symlink one folder up.
      {with({{"quillvox-1.2.0/d1/d2/s", EntryKind::Symlink, "../../outside"},
             {"quillvox-1.2.0/h", EntryKind::Hardlink, "quillvox-1.2.0/d1/d2/s"}}),
       "`quillvox-1.2.0/h` is a hard link to a link"},
      {without_program, "the update archive holds no program file bin/quillvox"},
  };
  for (const auto& [tree, error] : cases) {
    SCOPED_TRACE(error);
    publish("1.2.0", make_tar_gz(tree));
    expect_refused(error);
  }
}

TEST_F(InstallTest, BadDownloadsGiveTheirErrors) {
  const std::string archive = make_tar_gz(program_tree("1.2.0"));
  struct Case {
    const char* name;
    std::string bytes;
    ArchiveMode mode;
    std::string error;
    bool finished;
  };
  const std::vector<Case> cases = {
      {"404", archive, ArchiveMode::NotFound, "Download request failed with status: 404", false},
      {"empty", "", ArchiveMode::ContentLength, "the update archive is empty", true},
      {"truncated", archive, ArchiveMode::Truncated, "transfer closed", false},
      {"stalled", archive, ArchiveMode::Stall, "Operation too slow", false},
      {"redirect to plain http elsewhere", archive, ArchiveMode::RedirectRemote,
       "refused to fetch `http://updates.example.invalid/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    publish("1.2.0", c.bytes, {}, {}, c.mode);
    expect_refused(c.error);
    const auto kinds = message_kinds();
    EXPECT_EQ(!kinds.empty() && kinds.back() == "Finished", c.finished);
    if (c.bytes.empty()) {
      EXPECT_EQ(kinds, std::vector<std::string>{"Finished"}) << "no chunk: no Started, no Progress";
    }
  }
}

TEST_F(InstallTest, StoppingTransfersEndsAStalledDownloadAtOnce) {
  stall_timeout_ = std::chrono::seconds(60);  // the stall alone would hold the download for a minute
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), {}, {}, ArchiveMode::Stall);
  ASSERT_TRUE(service_.check_for_update());
  std::promise<void> started;
  auto download = std::async(std::launch::async, [&] {
    bool first = true;
    return service_.download_and_install_update([&](const OrderedJson&) {
      if (std::exchange(first, false)) started.set_value();
    });
  });
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  service_.stop_transfers();
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = download.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_TRUE(install_untouched());
  EXPECT_TRUE(no_leftovers());
}

TEST_F(InstallTest, ArchiveLargerThanTheCapIsRefused) {
  const std::string archive = make_tar_gz(program_tree("1.2.0"));
  updater::UpdateServiceDeps d = deps();
  d.build_updater = [this, cap = archive.size() - 1]() -> std::expected<updater::Updater, std::string> {
    auto c = config();
    c.max_download_bytes = cap;
    return updater::Updater(c);
  };
  updater::UpdateService capped(std::move(d));
  for (auto mode : {ArchiveMode::ContentLength, ArchiveMode::Chunked}) {
    publish("1.2.0", archive, {}, {}, mode);
    ASSERT_TRUE(capped.check_for_update());
    auto r = capped.download_and_install_update([](const OrderedJson&) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the update archive is larger than " + std::to_string(archive.size() - 1) + " bytes");
    EXPECT_TRUE(install_untouched());
    EXPECT_TRUE(no_leftovers());
  }
}

TEST_F(InstallTest, CopyOutsideThePerUserInstallCannotUpdate) {
  self_exe_ = home_.path() / "src/build/quillvox";
  write_file(self_exe_, "#!/bin/sh\n");
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  expect_refused("is not a per-user installation");
  EXPECT_TRUE(messages_.empty()) << "nothing is downloaded";
}

// The page offers no install that the program already knows must fail.
TEST_F(InstallTest, TheUpdateInfoSaysWhetherThisCopyCanInstallIt) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  auto installed = service_.check_for_update();
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(installed->contains("installBlocked"));
  EXPECT_TRUE((*installed)["installBlocked"].is_null());

  self_exe_ = home_.path() / "src/build/quillvox";
  write_file(self_exe_, "#!/bin/sh\n");
  auto elsewhere = service_.check_for_update();
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_EQ((*elsewhere)["version"], "1.2.0");
  ASSERT_TRUE((*elsewhere)["installBlocked"].is_string());
  EXPECT_EQ((*elsewhere)["installBlocked"],
            "this copy of Quillvox (" + self_exe_.string() + ") is not a per-user installation in " +
                install_.string() + "; it cannot install updates");
}

TEST_F(InstallTest, MissingSigningKeyFailsClosed) {
  updater::UpdateServiceDeps d = deps();
  d.build_updater = [this]() -> std::expected<updater::Updater, std::string> {
    auto c = config();
    c.public_key = "";
    return updater::Updater(c);
  };
  updater::UpdateService keyless(std::move(d));
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  ASSERT_TRUE(keyless.check_for_update());
  auto r = keyless.download_and_install_update([](const OrderedJson&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), updater::kKeyMissing);
  EXPECT_TRUE(install_untouched());
}

}  // namespace
}  // namespace qv::test
