// The program's platform ("macos", "linux", …) as the native side reports it;
// null until it has answered, or when it cannot.
import { useEffect, useState } from "react";
import { platformOs } from "../native/bridge";

export function usePlatformOs(): string | null {
  const [os, setOs] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    platformOs().then((os) => live && setOs(os), () => {});
    return () => {
      live = false;
    };
  }, []);
  return os;
}
