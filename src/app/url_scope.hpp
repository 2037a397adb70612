// Which URLs the pages may open in the user's browser: https to one of the
// configured hosts, matched exactly on the parsed URL (no user info, default
// port only), so look-alike hosts never pass; and a new mail to exactly one
// of the configured addresses (no second recipient, subject or body).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

bool url_in_scope(std::string_view url, const std::vector<std::string>& hosts,
                  const std::vector<std::string>& mail_addresses = {});

}  // namespace qv::app
