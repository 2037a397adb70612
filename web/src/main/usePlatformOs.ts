// The program's platform ("macos", "linux", …) as the native side reports it;
// null until it has answered, or when it cannot.
import { useEffect, useState } from "react";
import { platformInfo } from "../native/bridge";

export function usePlatformOs(): string | null {
  const [os, setOs] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    platformInfo().then((p) => live && setOs(typeof p?.os === "string" ? p.os : null), () => {});
    return () => {
      live = false;
    };
  }, []);
  return os;
}
