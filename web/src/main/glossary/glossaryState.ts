// What the glossary page shows, as a reducer over the page's events, and the
// wording of a failed save. No I/O here.
import { ApiError } from "../../lib/rest";
import { errorText } from "../../native/report";
import { fillText, t, type UiLanguage } from "../../i18n";
import { formOf, type GlossaryEntry, type GlossaryForm } from "./glossaryApi";

export interface GlossaryState {
  entries: GlossaryEntry[];
  loading: boolean;
  // The reason the last load failed (shown with a retry); null once a load starts.
  loadError: string | null;
  // Why the last delete failed.
  listError: string | null;
  editorOpen: boolean;
  editingId: string | null;
  form: GlossaryForm;
  saving: boolean;
  editorError: string | null;
  confirmDeleteId: string | null;
  deletingId: string | null;
}

export const initialGlossary: GlossaryState = {
  entries: [], loading: true, loadError: null, listError: null, editorOpen: false, editingId: null,
  form: formOf(null), saving: false, editorError: null, confirmDeleteId: null, deletingId: null,
};

export type GlossaryAction =
  | { type: "load_started" }
  | { type: "loaded"; entries: GlossaryEntry[] }
  | { type: "load_failed"; message: string }
  | { type: "load_ended" }
  | { type: "open_editor"; entry: GlossaryEntry | null }
  | { type: "close_editor" }
  | { type: "form"; patch: Partial<GlossaryForm> }
  | { type: "save_started" }
  | { type: "saved"; entry: GlossaryEntry; editing: boolean }
  | { type: "save_failed"; message: string }
  | { type: "save_ended" }
  | { type: "ask_delete"; id: string }
  | { type: "cancel_delete" }
  | { type: "delete_started"; id: string }
  | { type: "deleted"; id: string }
  | { type: "delete_failed"; message: string }
  | { type: "delete_ended" }
  | { type: "dismiss_error" };

function saved(s: GlossaryState, entry: GlossaryEntry, editing: boolean): GlossaryState {
  const entries = editing ? s.entries.map((e) => (e.id === entry.id ? entry : e)) : [...s.entries, entry];
  return { ...s, entries, editorOpen: false, editingId: null };
}

export function glossaryReducer(s: GlossaryState, a: GlossaryAction): GlossaryState {
  switch (a.type) {
    case "load_started": return { ...s, loading: true, loadError: null };
    case "loaded": return { ...s, entries: a.entries };
    case "load_failed": return { ...s, loadError: a.message };
    case "load_ended": return { ...s, loading: false };
    case "open_editor":
      return { ...s, editorOpen: true, editingId: a.entry?.id ?? null, form: formOf(a.entry), editorError: null };
    case "close_editor": return s.saving ? s : { ...s, editorOpen: false, editingId: null, editorError: null };
    case "form": return { ...s, form: { ...s.form, ...a.patch } };
    case "save_started": return { ...s, saving: true, editorError: null };
    case "saved": return saved(s, a.entry, a.editing);
    case "save_failed": return { ...s, editorError: a.message };
    case "save_ended": return { ...s, saving: false };
    case "ask_delete": return { ...s, confirmDeleteId: a.id };
    case "cancel_delete": return s.deletingId ? s : { ...s, confirmDeleteId: null };
    case "delete_started": return { ...s, deletingId: a.id, listError: null };
    case "deleted": return { ...s, entries: s.entries.filter((e) => e.id !== a.id) };
    case "delete_failed": return { ...s, listError: a.message };
    case "delete_ended": return { ...s, deletingId: null, confirmDeleteId: null };
    case "dismiss_error": return { ...s, listError: null };
  }
}

// A 409 means the service's term limit; anything else names what failed and
// gives the service's text (or the transport's) as the reason.
export function saveErrorText(e: unknown, lang: UiLanguage): string {
  if (e instanceof ApiError && e.status === 409) return t("glossaryLimitReached", lang);
  return failureText("glossarySaveFailed", e, lang);
}

// "<what failed>: <reason>" in the page's language.
export const failureText = (key: string, e: unknown, lang: UiLanguage) => fillText(t(key, lang), "{reason}", errorText(e));

export const canSave = (s: GlossaryState) => !s.saving && s.form.term.trim() !== "";
