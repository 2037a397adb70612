// The service's REST origin for the whole-program test, made of two fakes on
// 127.0.0.1: sign-in requests (token refresh, profile) go to the fake website
// that issued the tokens; every other request goes to the fake REST service
// once the website has confirmed the caller's bearer token, carrying the token
// that fake knows. One backend to the program, as the real service is.
//
// Threading: serves on its own thread; url() may be called from any thread.
// Lifetime: stops and joins in the destructor. Failure: started() is false
// when it could not listen; an unreachable fake answers 502.
#pragma once

#include <memory>
#include <string>

namespace qv::gui {

class ApiRouter {
 public:
  ApiRouter(std::string website_url, std::string rest_url, std::string rest_token);
  ~ApiRouter();
  ApiRouter(const ApiRouter&) = delete;
  ApiRouter& operator=(const ApiRouter&) = delete;

  bool started() const;
  std::string url() const;  // "http://127.0.0.1:<port>"

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::gui
