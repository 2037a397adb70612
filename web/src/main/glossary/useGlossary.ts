// The glossary page's behaviour: loading (again whenever the sign-in
// changes), saving from the editor and deleting. The components render.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { errorText, reportError } from "../../native/report";
import type { UiLanguage } from "../../i18n";
import { glossaryWriteBody, type GlossaryService } from "./glossaryApi";
import { canSave, failureText, glossaryReducer, initialGlossary, saveErrorText } from "./glossaryState";

export function useGlossary(service: GlossaryService, signedIn: boolean, lang: UiLanguage) {
  const [state, dispatch] = useReducer(glossaryReducer, initialGlossary);
  // A sign-in change loads again; only the latest load's answer is shown.
  const latestLoad = useRef(0);

  const load = useCallback(async () => {
    const mine = ++latestLoad.current;
    dispatch({ type: "load_started" });
    try {
      const entries = await service.list();
      if (entries && mine === latestLoad.current) dispatch({ type: "loaded", entries });
    } catch (e) {
      reportError("[Glossary] loading failed:", e);
      if (mine === latestLoad.current) dispatch({ type: "load_failed", message: errorText(e) });
    } finally {
      if (mine === latestLoad.current) dispatch({ type: "load_ended" });
    }
  }, [service]);

  useEffect(() => {
    void load();
  }, [load, signedIn]);

  const save = async () => {
    const body = glossaryWriteBody(state.form);
    if (!body || !canSave(state)) return;
    const editing = state.editingId;
    dispatch({ type: "save_started" });
    try {
      const entry = editing === null ? await service.add(body) : await service.update(editing, body);
      dispatch({ type: "saved", entry, editing: editing !== null });
    } catch (e) {
      reportError("[Glossary] saving failed:", e);
      dispatch({ type: "save_failed", message: saveErrorText(e, lang) });
    } finally {
      dispatch({ type: "save_ended" });
    }
  };

  const remove = async (id: string) => {
    if (state.deletingId) return;
    dispatch({ type: "delete_started", id });
    try {
      await service.remove(id);
      dispatch({ type: "deleted", id });
    } catch (e) {
      reportError("[Glossary] deleting failed:", e);
      dispatch({ type: "delete_failed", message: failureText("glossaryDeleteFailed", e, lang) });
    } finally {
      dispatch({ type: "delete_ended" });
    }
  };

  return { state, dispatch, retry: () => void load(), save: () => void save(), remove: (id: string) => void remove(id) };
}

export type GlossaryBehaviour = ReturnType<typeof useGlossary>;
