// Installed before any page script: stands in for the program's message
// handler, so the production bridge code runs unchanged. What the program
// refuses is refused (window.__qvRefusal, from the build settings). Answers come from
// window.__qvFake.answers (a test may change them), every call is recorded in
// window.__qvCalls, events go out through window.__qvFake.emit, and policy
// violations are kept in window.__qvCsp.
(() => {
  const calls = [];
  const csp = [];
  const fake = {
    answers: {
      get_settings: { voice_input_animation_mode: "single_line", hotkey: "CommandOrControl+Shift+Space", ui_language: "en", theme: "dark" },
      get_app_state: { recording_state: "Idle" },
      check_touchpad_access: "available",
      "shell:app_version": "1.0.0-test",
      "shell:platform_info": { os: "linux", arch: "x86_64" },
      "shell:window_is_visible": false,
      "shell:current_monitor": { position: { x: 0, y: 0 }, size: { width: 1280, height: 800 }, scaleFactor: 1 },
    },
    kv: {},
    emit(event, payload) {
      if (!window.__qv) throw new Error("the page has not installed its event hub yet");
      window.__qv.dispatch(event, payload === undefined ? null : JSON.parse(JSON.stringify(payload)));
    },
  };
  window.__qvCalls = calls;
  window.__qvCsp = csp;
  window.__qvFake = fake;
  document.addEventListener("securitypolicyviolation", (e) =>
    csp.push({ directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile }),
  );
  const answer = async (message) => {
    calls.push(message);
    const { cmd, args } = message;
    // What the program refuses to this page's window (installed by the harness).
    const refusal = window.__qvRefusal?.(window.location.pathname.startsWith("/overlay") ? "overlay" : "main", cmd);
    if (refusal) throw refusal;
    if (cmd === "shell:emit") {
      setTimeout(() => fake.emit(args.event, args.payload), 0);
      return null;
    }
    // auth.json as an in-memory record.
    if (cmd === "shell:store_get") return fake.kv[args.key] ?? null;
    if (cmd === "shell:store_set") {
      fake.kv[args.key] = args.value;
      return null;
    }
    if (cmd === "shell:store_delete") return delete fake.kv[args.key];
    if (cmd in fake.answers) return fake.answers[cmd];
    return null;
  };
  window.webkit = { messageHandlers: { qv: { postMessage: (message) => answer(message) } } };
})();
