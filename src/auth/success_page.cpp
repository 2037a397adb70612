// The page the browser tab shows after a callback; it closes itself.
#include "auth/callback_request.hpp"

namespace qv::auth {
namespace {

constexpr std::string_view kSuccessPage = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Quillvox</title>
<style>
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif; display: flex; align-items: center; justify-content: center; height: 100vh; margin: 0; background: #0f172a; color: #e2e8f0; }
.card { text-align: center; padding: 40px; }
.badge { width: 48px; height: 48px; border-radius: 50%; background: rgba(34,197,94,0.15); display: flex; align-items: center; justify-content: center; margin: 0 auto 16px; }
h1 { font-size: 20px; margin: 0 0 8px; }
p { font-size: 14px; color: #94a3b8; margin: 0; }
</style>
</head>
<body>
<div class="card">
<div class="badge"><svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#22c55e" stroke-width="2.5" stroke-linecap="round"><polyline points="20 6 9 17 4 12"/></svg></div>
<h1>Authentication Successful</h1>
<p>You can close this tab and return to Quillvox.</p>
</div>
<script>setTimeout(() => window.close(), 1500);</script>
</body>
</html>
)";

}  // namespace

std::string_view success_page() { return kSuccessPage; }

}  // namespace qv::auth
