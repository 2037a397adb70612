// The glossary's add/edit dialog: the term, the form recognition tends to
// write instead, and the enable switch. Enter saves; Escape, the close and
// cancel buttons and a click outside close it, except while saving.
import { useEffect, useRef } from "react";
import { t, type UiLanguage } from "../../i18n";
import { canSave } from "./glossaryState";
import type { GlossaryBehaviour } from "./useGlossary";

export function GlossaryEditor({ g, lang }: { g: GlossaryBehaviour; lang: UiLanguage }) {
  const s = g.state;
  const tx = (key: string) => t(key, lang);
  const termField = useRef<HTMLInputElement>(null);
  const close = () => g.dispatch({ type: "close_editor" });
  useEffect(() => termField.current?.focus(), []);
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Enter" && canSave(s)) {
      e.preventDefault();
      g.save();
    }
  };
  const title = tx(s.editingId !== null ? "glossaryEditTerm" : "glossaryAddTerm");

  return (
    <div className="qv-modal-backdrop" onClick={(e) => e.target === e.currentTarget && close()}
      onKeyDown={(e) => e.key === "Escape" && close()}>
      <div className="qv-modal qv-glossary-editor glass-elevated" role="dialog" aria-modal="true" aria-label={title}>
        <div className="qv-section-head">
          <h3 className="qv-modal-title">{title}</h3>
          <span className="qv-spacer" />
          <button type="button" className="qv-icon-button qv-banner-close" aria-label={tx("dismiss")} disabled={s.saving} onClick={close}>×</button>
        </div>
        {s.editorError !== null && <div className="qv-banner-error" role="alert"><span>{s.editorError}</span></div>}
        <label className="qv-field">
          <span>{tx("glossaryTermLabel")}</span>
          <input ref={termField} className="input-base" value={s.form.term} placeholder={tx("glossaryTermPlaceholder")}
            onChange={(e) => g.dispatch({ type: "form", patch: { term: e.target.value } })} onKeyDown={onKey} />
        </label>
        <label className="qv-field">
          <span>{tx("glossarySourceLabel")}</span>
          <input className="input-base" value={s.form.misheard} placeholder={tx("glossarySourcePlaceholder")}
            onChange={(e) => g.dispatch({ type: "form", patch: { misheard: e.target.value } })} onKeyDown={onKey} />
          <small className="qv-field-hint">{tx("glossarySourceHint")}</small>
        </label>
        <label className="qv-switch-row">
          <span>{tx("glossaryEnabled")}</span>
          <input type="checkbox" role="switch" className="qv-switch" checked={s.form.enabled}
            onChange={(e) => g.dispatch({ type: "form", patch: { enabled: e.target.checked } })} />
        </label>
        <div className="qv-modal-actions">
          <button type="button" className="btn-ghost" disabled={s.saving} onClick={close}>{tx("cancel")}</button>
          <button type="button" className="btn-primary" disabled={!canSave(s)} onClick={g.save}>
            {s.saving && <span className="qv-spinner" aria-hidden="true" />}
            {tx("glossarySave")}
          </button>
        </div>
      </div>
    </div>
  );
}
