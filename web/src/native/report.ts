// The one place where a failed command or operation that a page chose not to
// show ends up: the page's console (and so the program's log when the web
// view writes its console there).
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

export function reportError(context: string, e: unknown): void {
  console.warn(`${context} ${errorText(e)}`);
}
