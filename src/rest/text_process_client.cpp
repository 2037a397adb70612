#include "rest/text_process_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "config/credential_policy.hpp"
#include "config/url.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "rest/charset.hpp"
#include "rest/client_headers.hpp"
#include "rest/http_status.hpp"

namespace qv::rest {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";

struct HttpAnswer {
  long status = 0;
  std::string content_type;
  std::string body;
};

enum class FailStage { Create, Send, Read };
struct HttpFailure {
  FailStage stage;
  std::string message;
};

struct Transfer {
  std::string body;
  long block_status = 0;      // status line of the header block being read
  bool final_headers = false;  // the headers of the answer itself are complete
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->final_headers = false;
    const auto sp = line.find(' ');
    t->block_status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    // Interim answers and redirects are followed by another header block.
    t->final_headers = !(t->block_status >= 100 && t->block_status < 200) &&
                       !(t->block_status >= 300 && t->block_status < 400);
  }
  return size * count;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The base as the credential rule read it: requests go to its normal form,
// and only that form, without user name and password, is shown and logged.
struct BaseAddress {
  std::string base;
  std::string shown;
  bool loopback = false;
  bool may_carry_credentials = false;
};

std::expected<BaseAddress, std::string> read_base(std::string_view raw) {
  auto url = config::read_clean_url(raw);
  if (!url) return std::unexpected(url.error());
  BaseAddress out;
  out.base = std::string(trim_base_url(url->to_string()));
  out.loopback = config::is_loopback_host(url->host);
  out.may_carry_credentials = config::may_carry_credentials(*url);
  url->username.clear();
  url->password.clear();
  out.shown = std::string(trim_base_url(url->to_string()));
  return out;
}

std::expected<HttpAnswer, HttpFailure> post_json(const std::string& url, const std::string& body,
                                                 const std::optional<std::string>& bearer, bool bypass_proxy,
                                                 std::chrono::milliseconds timeout) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(HttpFailure{FailStage::Create, "curl_easy_init failed"});
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string auth;
  if (bearer) {
    auth = fmt::format("Authorization: Bearer {}", *bearer);
    headers = curl_slist_append(headers, auth.c_str());
  }
  for (const auto& [name, value] : client_identity_headers())
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());

  Transfer t;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The token never follows a redirect to another host.
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  if (bypass_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");

  const CURLcode rc = curl_easy_perform(curl);
  HttpAnswer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  if (char* ct = nullptr; curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) answer.content_type = ct;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (rc != CURLE_OK) {
    std::string message = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    // Once the answer's headers are in, what fails is reading its body.
    return std::unexpected(HttpFailure{t.final_headers ? FailStage::Read : FailStage::Send, std::move(message)});
  }
  answer.body = std::move(t.body);
  return answer;
}

const nlohmann::json* string_at(const nlohmann::json& j, const char* pointer) {
  try {
    const auto& v = j.at(nlohmann::json::json_pointer(pointer));
    return v.is_string() ? &v : nullptr;
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

}  // namespace

std::string_view trim_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return base_url;
}

nlohmann::ordered_json text_process_body(const TextProcessRequest& r) {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["text"] = r.text;
  j["action"] = r.action;
  j["appName"] = opt(r.app_name);
  j["inputContext"] = opt(r.input_context);
  j["targetLanguage"] = opt(r.target_language);
  return j;
}

std::string_view body_excerpt(std::string_view text, std::size_t limit) {
  return text::utf8_prefix(text, limit);
}

bool looks_like_web_page(std::string_view content_type, std::string_view body) {
  if (content_type.find("text/html") != std::string_view::npos) return true;
  while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.remove_prefix(1);
  return body.starts_with("<!doctype html") || body.starts_with("<html");
}

std::expected<std::string, std::string> call_text_process_api(const TextProcessRequest& request,
                                                              const TextProcessOptions& options) {
  const std::string base(trim_base_url(request.base_url));
  if (base.empty()) return std::unexpected(std::string("后端 API 地址为空，请检查客户端内置服务地址配置"));
  init_curl_once();

  const auto address = read_base(base);
  if (!address) {
    QV_WARN(kTarget, "Text process API address cannot be read: {}", address.error());
    return std::unexpected(fmt::format("翻译/润色接口调用失败。错误：{}", address.error()));
  }
  const std::string& shown = address->shown;
  if (request.token && !address->may_carry_credentials) {
    // Sent without the token the request would only come back as a 401;
    // the user is told the real reason instead.
    QV_WARN(kTarget, "Not sending the access token to a plain-http address: {}", shown);
    return std::unexpected(fmt::format("翻译/润色接口调用失败，服务地址={}。错误：{}", shown, config::kCredentialWithheld));
  }
  if (request.token && !config::is_clean_credential(*request.token)) {
    // A line break in it would become a header line of its own.
    QV_WARN(kTarget, "Not sending a credential that holds blanks, controls or non-ASCII bytes (len={})",
            request.token->size());
    return std::unexpected(fmt::format("翻译/润色接口调用失败，服务地址={}。错误：{}", shown, config::kCredentialMalformed));
  }
  const std::optional<std::string>& bearer = request.token;
  // Selected text and names from the desktop need not be UTF-8.
  const std::string body = text_process_body(request).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  const std::string endpoints[] = {address->base + "/api/v1/text-process", address->base + "/api/text-process"};
  const std::string shown_endpoints[] = {shown + "/api/v1/text-process", shown + "/api/text-process"};
  std::optional<std::string> last_error;
  for (std::size_t i = 0; i < std::size(endpoints); ++i) {
    QV_INFO(kTarget, "Calling text process API: {} action={}", shown_endpoints[i], request.action);
    auto sent = post_json(endpoints[i], body, bearer, address->loopback, options.timeout);
    if (!sent) {
      if (sent.error().stage == FailStage::Create)
        return std::unexpected(fmt::format("Failed to create HTTP client: {}", sent.error().message));
      if (sent.error().stage == FailStage::Read)
        return std::unexpected(fmt::format("Failed to read API response: {}", sent.error().message));
      last_error = fmt::format("无法连接后端文本处理接口({})，当前服务地址={}。请确认 backend 已启动。",
                               sent.error().message, shown);
      continue;
    }
    const HttpAnswer& answer = *sent;
    const std::string text =
        decode_body(answer.body, answer.content_type.empty() ? std::nullopt
                                                             : std::optional<std::string_view>(answer.content_type));
    const int status = static_cast<int>(answer.status);

    if (status < 200 || status > 299) {
      const std::string_view excerpt = body_excerpt(text);
      const std::string status_str = status_text(status);
      QV_ERROR(kTarget, "Text process API error: status={}, body={}", status_str, excerpt);
      if (status == 404 && i == 0) {
        QV_WARN(kTarget, "Endpoint {} not found (status={}), trying fallback endpoint", shown_endpoints[i], status_str);
        continue;
      }
      if (looks_like_web_page(answer.content_type, text))
        return std::unexpected(fmt::format("当前后端地址返回的是网页而不是 API。请检查服务端部署地址：{}", shown));
      if (status == 502 || status == 503 || status == 504)
        return std::unexpected(fmt::format(
            "后端文本处理接口暂不可用(status={})。请确认本地后端已启动，服务地址={}", status_str, shown));
      last_error = fmt::format("API error ({}): {}", status_str, excerpt);
      continue;
    }

    nlohmann::json json;
    try {
      json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(fmt::format("Failed to parse API response from {}: {}", shown_endpoints[i], e.what()));
    }
    const bool success = json.is_object() && json.contains("success") && json["success"].is_boolean() &&
                         json["success"].get<bool>();
    if (success) {
      if (const auto* r = string_at(json, "/result")) return r->get<std::string>();
      if (const auto* r = string_at(json, "/data/result")) return r->get<std::string>();
      return std::unexpected(std::string("API response missing 'result' field"));
    }
    std::string reason = "Unknown error";
    if (const auto* e = string_at(json, "/error")) reason = e->get<std::string>();
    else if (const auto* m = string_at(json, "/message")) reason = m->get<std::string>();
    last_error = fmt::format("Text processing failed: {}", reason);
  }

  if (last_error)
    return std::unexpected(fmt::format("翻译/润色接口调用失败，服务地址={}。错误：{}", shown, *last_error));
  return std::unexpected(
      fmt::format("翻译/润色接口调用失败，服务地址={}。未找到可用的 TextProcessController 端点。", shown));
}

}  // namespace qv::rest
