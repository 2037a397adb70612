// Opens an address in the user's browser through the program, which allows
// only its configured scope. Nothing is ever loaded into an app window: when
// the program refuses or fails, the failure is reported and nothing else
// happens (a new tab inside the web view would be remote content next to the
// native bridge).
import { openUrl } from "../native/bridge";
import { reportError } from "../native/report";

export async function openExternal(url: string): Promise<boolean> {
  try {
    await openUrl(url);
    return true;
  } catch (e) {
    reportError(`Failed to open ${url}:`, e);
    return false;
  }
}
