// wss against certificates made for the test: trusted, wrong host, untrusted.
#include "streaming_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"

namespace qv::protocol {
namespace {

class StreamingTls : public StreamingTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    auto made = test::make_test_pki(dir_->path());
    if (made) pki_ = new test::TestPki(*made);
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete dir_;
    pki_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(pki_, nullptr) << "openssl could not make the test certificates"; }

  test::FakeServiceOptions tls_service(const std::filesystem::path& cert, const std::filesystem::path& key) {
    test::FakeServiceOptions o;
    o.tls = true;
    o.cert_file = cert.string();
    o.key_file = key.string();
    return o;
  }
  ClientOptions trusting() {
    ClientOptions o = fast();
    o.extra_ca_file = pki_->ca_cert;
    return o;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::TestPki* pki_ = nullptr;
};

TEST_F(StreamingTls, TrustedCertificateConnectsWithSni) {
  test::FakeService fake(tls_service(pki_->server_cert, pki_->server_key));
  auto client = make_client(fake.url("localhost"), trusting());
  auto r = connect_now(client);
  ASSERT_TRUE(r.has_value()) << app_error_to_string(r.error());
  EXPECT_EQ(fake.last_handshake()->sni, "localhost");
  disconnect_now(client);
  EXPECT_TRUE(fake.wait_for_close(2s));
  EXPECT_EQ(fake.client_close_code(), 1000);
}

TEST_F(StreamingTls, IpAddressIsVerifiedWithoutSni) {
  test::FakeService fake(tls_service(pki_->server_cert, pki_->server_key));
  auto client = make_client(fake.url("127.0.0.1"), trusting());
  auto r = connect_now(client);
  ASSERT_TRUE(r.has_value()) << app_error_to_string(r.error());
  EXPECT_EQ(fake.last_handshake()->sni, "");
  disconnect_now(client);
}

TEST_F(StreamingTls, WrongHostIsRefused) {
  test::FakeService fake(tls_service(pki_->wrong_host_cert, pki_->wrong_host_key));
  auto client = make_client(fake.url("localhost"), trusting());
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  auto text = app_error_to_string(r.error());
  EXPECT_TRUE(text.starts_with("Protocol error: Failed to connect: TLS handshake: ")) << text;
  EXPECT_FALSE(fake.wait_for_text("AUTH", 200ms));  // the token never left
}

TEST_F(StreamingTls, UntrustedCertificateIsRefused) {
  test::FakeService fake(tls_service(pki_->untrusted_cert, pki_->untrusted_key));
  auto client = make_client(fake.url("localhost"), trusting());
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(app_error_to_string(r.error()).starts_with("Protocol error: Failed to connect: TLS handshake: "));
  EXPECT_FALSE(fake.wait_for_text("AUTH", 200ms));
}

TEST_F(StreamingTls, TestAuthorityIsNotTrustedByDefault) {
  test::FakeService fake(tls_service(pki_->server_cert, pki_->server_key));
  auto client = make_client(fake.url("localhost"), fast());
  EXPECT_FALSE(connect_now(client).has_value());
}

}  // namespace
}  // namespace qv::protocol
