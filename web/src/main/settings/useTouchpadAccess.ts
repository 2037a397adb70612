// Whether the program can open a touchpad, asked each time the touchpad card
// shows (the answer changes when one is plugged in or access is granted).
import { useEffect, useState } from "react";
import { checkTouchpadAccess } from "../../native/api";
import type { TouchpadAccess } from "../../native/types";

export function useTouchpadAccess(asked: boolean): TouchpadAccess | null {
  const [access, setAccess] = useState<TouchpadAccess | null>(null);
  useEffect(() => {
    if (!asked) return;
    let live = true;
    checkTouchpadAccess().then(
      (a) => live && setAccess(a),
      (e) => console.warn("[Settings] touchpad check failed:", e instanceof Error ? e.message : e),
    );
    return () => {
      live = false;
    };
  }, [asked]);
  return access;
}
