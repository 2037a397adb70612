// The history page's behaviour: loading pages, optimistic deletes that are
// undone when the service refuses, and the copy flag. The component renders.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { reportError, errorText } from "../../native/report";
import type { HistoryService } from "./historyApi";
import { COPIED_MS, fullText, historyReducer, initialHistory, pagesToLoadMore } from "./historyState";

export interface Clipboard {
  writeText(text: string): Promise<void>;
}

const systemClipboard: Clipboard = {
  writeText: (text) => (navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("clipboard unavailable"))),
};

export function useHistory(service: HistoryService, clipboard: Clipboard = systemClipboard) {
  const [state, dispatch] = useReducer(historyReducer, initialHistory);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The load that failed last, for the retry.
  const failed = useRef<{ pages: number[]; append: boolean }>({ pages: [0], append: false });

  // Pages one after another; the first failure ends the run.
  const load = useCallback(async (pages: number[], append: boolean) => {
    dispatch({ type: "load_started" });
    try {
      for (const page of pages) {
        const answer = await service.list(page);
        if (!answer) return;
        dispatch({ type: "page_loaded", page: answer, append });
      }
      if (append) dispatch({ type: "caught_up" });
    } catch (e) {
      reportError("[History] loading failed:", e);
      failed.current = { pages, append };
      dispatch({ type: "load_failed", message: errorText(e) });
    } finally {
      dispatch({ type: "load_ended" });
    }
  }, [service]);

  useEffect(() => {
    void load([0], false);
    return () => {
      if (copyTimer.current) clearTimeout(copyTimer.current);
    };
  }, [load]);

  const confirmDelete = async () => {
    const index = state.items.findIndex((i) => i.id === state.confirmDeleteId);
    if (index < 0) return dispatch({ type: "close_confirm" });
    const item = state.items[index];
    const before = state.items.slice(0, index).map((i) => i.id);
    dispatch({ type: "delete_started", id: item.id });
    try {
      await service.deleteOne(item.id);
      dispatch({ type: "deleted", id: item.id });
    } catch (e) {
      dispatch({ type: "delete_failed", item, before, message: errorText(e) });
    } finally {
      dispatch({ type: "delete_ended", id: item.id });
    }
  };

  const confirmClearAll = async () => {
    const items = state.items;
    if (items.length === 0) return dispatch({ type: "close_confirm" });
    dispatch({ type: "clear_started" });
    try {
      await service.deleteAll();
    } catch (e) {
      dispatch({ type: "clear_failed", items, message: errorText(e) });
    } finally {
      dispatch({ type: "clear_ended" });
    }
  };

  const copy = async (id: string) => {
    const item = state.items.find((i) => i.id === id);
    if (!item) return;
    try {
      await clipboard.writeText(fullText(item));
    } catch (e) {
      return reportError("[History] copy failed:", e);
    }
    dispatch({ type: "copied", id });
    if (copyTimer.current) clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => dispatch({ type: "copy_shown", id }), COPIED_MS);
  };

  return {
    state,
    dispatch,
    loadMore: () => void load(pagesToLoadMore(state.page, state.removed), true),
    retry: () => void load(failed.current.pages, failed.current.append),
    confirmDelete: () => void confirmDelete(),
    confirmClearAll: () => void confirmClearAll(),
    copy: (id: string) => void copy(id),
  };
}
