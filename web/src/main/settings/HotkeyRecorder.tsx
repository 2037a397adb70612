// A field that records a shortcut from the keys the user presses. While it
// records, every key press in the window is taken; Escape, a click outside
// and the window losing focus cancel.
import { useEffect, useRef, useState } from "react";
import { t, type UiLanguage } from "../../i18n";
import { displayHotkey, recorderStep } from "./hotkeyKeys";

const OUTSIDE_CLICK_ARM_MS = 50;
const REFOCUS_MS = 200;

export function HotkeyRecorder(props: {
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  lang: UiLanguage;
  isMac: boolean;
}) {
  const { isMac, lang } = props;
  // The latest callback, so a parent's redraw does not restart recording.
  const onChange = useRef(props.onChange);
  useEffect(() => {
    onChange.current = props.onChange;
  });
  const [recording, setRecording] = useState(false);
  const [combo, setCombo] = useState("");
  const [fnTip, setFnTip] = useState(false);
  const field = useRef<HTMLButtonElement>(null);
  const recordingRef = useRef(false);

  const stop = () => {
    recordingRef.current = false;
    setRecording(false);
    setCombo("");
  };

  useEffect(() => {
    if (!recording) return;
    let armed = false;
    const arm = setTimeout(() => (armed = true), OUTSIDE_CLICK_ARM_MS);
    const end = () => {
      recordingRef.current = false;
      setRecording(false);
      setCombo("");
    };
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const step = recorderStep({
        code: e.code, key: e.key, metaKey: e.metaKey, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey,
        fn: e.getModifierState?.("Fn") ?? false,
      });
      if (step.kind === "cancel") return end();
      if (step.kind === "accept") {
        end();
        return onChange.current(step.value);
      }
      setCombo(step.combo);
      if (step.fnTip) setFnTip(true);
    };
    const onPress = (e: MouseEvent) => {
      if (armed && !field.current?.contains(e.target as Node)) end();
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("blur", end);
    return () => {
      clearTimeout(arm);
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("blur", end);
    };
  }, [recording]);

  // Focus lost inside the window (Tab, a script): take it back after a
  // moment, unless recording ended meanwhile.
  const onBlur = () => {
    if (!recordingRef.current) return;
    setTimeout(() => {
      if (!recordingRef.current || document.activeElement === field.current) return;
      if (!document.hasFocus()) return stop();
      setFnTip(true);
      field.current?.focus();
    }, REFOCUS_MS);
  };

  const start = () => {
    if (recordingRef.current) return;
    recordingRef.current = true;
    setFnTip(false);
    setCombo("");
    setRecording(true);
  };

  const idleText = props.value ? displayHotkey(props.value, isMac) : (props.placeholder ?? t("clickToSetHotkey", lang));
  return (
    <div className="hotkey-recorder">
      <button ref={field} type="button" className="hotkey-field input-base" data-recording={recording ? "1" : "0"}
        onClick={start} onBlur={onBlur}>
        {recording
          ? <span className="hotkey-pulse">{combo ? displayHotkey(combo, isMac) : t("pressHotkeyHint", lang)}</span>
          : idleText}
      </button>
      {recording && fnTip && <div className="hotkey-tip">{t("fnKeyNotSupported", lang)}</div>}
    </div>
  );
}
