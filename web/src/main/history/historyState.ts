// What the history page shows, as a reducer over the page's events, and how
// one transcript is written out in the list. No I/O here.
import { PAGE_SIZE, type HistoryItem, type UsagePage } from "./historyApi";

export const DEFAULT_HISTORY_DAYS = 7;
export const PREVIEW_CHARS = 100;
export const COPIED_MS = 2000;
const EMPTY_TEXT = "—";

export interface HistoryState {
  items: HistoryItem[];
  page: number;
  totalPages: number;
  historyDays: number;
  loading: boolean;
  expandedId: string | null;
  copiedId: string | null;
  deletingIds: readonly string[];
  clearing: boolean;
  confirmDeleteId: string | null;
  confirmClearAll: boolean;
  error: string | null;
  // Why the last load failed (shown with a retry); null once a load starts.
  loadError: string | null;
  // Items the service deleted since the pages were loaded: the later pages
  // have moved up by as many places.
  removed: number;
}

export const initialHistory: HistoryState = {
  items: [], page: 0, totalPages: 0, historyDays: DEFAULT_HISTORY_DAYS, loading: false,
  expandedId: null, copiedId: null, deletingIds: [], clearing: false,
  confirmDeleteId: null, confirmClearAll: false, error: null, loadError: null, removed: 0,
};

export type HistoryAction =
  | { type: "load_started" }
  | { type: "page_loaded"; page: UsagePage; append: boolean }
  | { type: "caught_up" }
  | { type: "load_failed"; message: string }
  | { type: "load_ended" }
  | { type: "toggle"; id: string }
  | { type: "copied"; id: string }
  | { type: "copy_shown"; id: string }
  | { type: "ask_delete"; id: string }
  | { type: "ask_clear_all" }
  | { type: "close_confirm" }
  | { type: "delete_started"; id: string }
  | { type: "delete_failed"; item: HistoryItem; before: readonly string[]; message: string }
  | { type: "deleted"; id: string }
  | { type: "delete_ended"; id: string }
  | { type: "clear_started" }
  | { type: "clear_failed"; items: HistoryItem[]; message: string }
  | { type: "clear_ended" }
  | { type: "dismiss_error" };

// A refused delete puts the item back where it stood: after the last item
// still listed of those that stood before it (another delete may have
// finished meanwhile, so its old index can be wrong).
function restore(items: HistoryItem[], item: HistoryItem, before: readonly string[]): HistoryItem[] {
  if (items.some((i) => i.id === item.id)) return items;
  const earlier = new Set(before);
  let at = 0;
  items.forEach((i, n) => {
    if (earlier.has(i.id)) at = n + 1;
  });
  return [...items.slice(0, at), item, ...items.slice(at)];
}

function loaded(s: HistoryState, page: UsagePage, append: boolean): HistoryState {
  const known = new Set(append ? s.items.map((i) => i.id) : []);
  const fresh = page.content.filter((i) => !known.has(i.id));
  return {
    ...s,
    items: append ? [...s.items, ...fresh] : page.content,
    removed: append ? s.removed : 0,
    totalPages: page.totalPages,
    historyDays: page.historyDays,
    page: page.number,
  };
}

export function historyReducer(s: HistoryState, a: HistoryAction): HistoryState {
  switch (a.type) {
    case "load_started": return { ...s, loading: true, loadError: null };
    case "load_failed": return { ...s, loadError: a.message };
    case "page_loaded": return loaded(s, a.page, a.append);
    case "caught_up": return { ...s, removed: 0 };
    case "load_ended": return { ...s, loading: false };
    case "toggle": return { ...s, expandedId: s.expandedId === a.id ? null : a.id };
    case "copied": return { ...s, copiedId: a.id };
    case "copy_shown": return s.copiedId === a.id ? { ...s, copiedId: null } : s;
    case "ask_delete": return { ...s, confirmDeleteId: a.id, confirmClearAll: false };
    case "ask_clear_all": return { ...s, confirmClearAll: true, confirmDeleteId: null };
    case "close_confirm": return { ...s, confirmDeleteId: null, confirmClearAll: false };
    case "delete_started":
      return {
        ...s, confirmDeleteId: null, error: null,
        deletingIds: [...s.deletingIds, a.id],
        items: s.items.filter((i) => i.id !== a.id),
        expandedId: s.expandedId === a.id ? null : s.expandedId,
      };
    case "delete_failed": return { ...s, items: restore(s.items, a.item, a.before), error: a.message };
    case "deleted": return { ...s, removed: s.removed + 1 };
    case "delete_ended": return { ...s, deletingIds: s.deletingIds.filter((id) => id !== a.id) };
    case "clear_started": return { ...s, confirmClearAll: false, error: null, clearing: true, items: [], expandedId: null };
    case "clear_failed": return { ...s, items: a.items, error: a.message };
    case "clear_ended": return { ...s, clearing: false };
    case "dismiss_error": return { ...s, error: null };
  }
}

export const hasMore = (s: HistoryState) => s.page + 1 < s.totalPages;

// The pages "load more" asks for. After deletes, the first items of the next
// page have moved up into pages already shown: those are asked for again (the
// items already listed are dropped when appended), so none is skipped.
export function pagesToLoadMore(page: number, removed: number, size = PAGE_SIZE): number[] {
  const first = Math.max(0, Math.floor(((page + 1) * size - removed) / size));
  return Array.from({ length: page + 2 - Math.min(first, page + 1) }, (_, i) => Math.min(first, page + 1) + i);
}

// "1m 1s" from whole seconds.
export function formatDuration(ms: number): string {
  const seconds = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

// Short month, day, hour and minute in the given locale; the raw text when it
// is not a date.
export function formatStartedAt(startedAt: string, locale?: string): string {
  const when = new Date(startedAt);
  if (!startedAt || Number.isNaN(when.getTime())) return startedAt;
  try {
    return when.toLocaleString(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
  } catch {
    return startedAt;
  }
}

export const itemText = (item: HistoryItem) => item.refinedText || item.rawText;

export const fullText = (item: HistoryItem) => itemText(item) || EMPTY_TEXT;

// One line, cut by characters (never inside a surrogate pair).
export function previewText(item: HistoryItem): string {
  const line = itemText(item).replace(/\s*[\r\n]+\s*/g, " ").trim();
  if (!line) return EMPTY_TEXT;
  const chars = Array.from(line);
  return chars.length > PREVIEW_CHARS ? chars.slice(0, PREVIEW_CHARS).join("") + "..." : line;
}
