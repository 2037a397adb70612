// The settings view's glossary page: terms recognition should get right.
import { useMemo } from "react";
import { fillText, t, type UiLanguage } from "../../i18n";
import { uiLanguageOf } from "../../store/appStore";
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { TrashIcon } from "../history/HistorySection";
import { LoadFailure } from "../history/LoadFailure";
import { GlossaryEditor } from "./GlossaryEditor";
import { glossaryService, showsMisheard, type GlossaryEntry } from "./glossaryApi";
import { useGlossary, type GlossaryBehaviour } from "./useGlossary";
import "../history/history.css";
import "./glossary.css";

export function GlossarySection() {
  const { store, auth } = useMainWindow();
  const lang = useSelected(store, uiLanguageOf);
  const signedIn = useSelected(auth, (a) => a.token !== null);
  const service = useMemo(() => glossaryService(() => auth.getToken()), [auth]);
  const g = useGlossary(service, signedIn, lang);
  const s = g.state;
  const tx = (key: string) => t(key, lang);
  const openNew = () => g.dispatch({ type: "open_editor", entry: null });

  return (
    <section className="qv-glossary" aria-label={tx("myGlossary")}>
      <header className="qv-section-head">
        <h2>{tx("myGlossary")}</h2>
        {s.entries.length > 0 && (
          <>
            <span className="mu-pill qv-glossary-count">{fillText(tx("glossaryCount"), "%d", s.entries.length)}</span>
            <span className="qv-spacer" />
            <button type="button" className="btn-primary qv-glossary-add" onClick={openNew}>{tx("glossaryAddTerm")}</button>
          </>
        )}
      </header>
      {s.listError !== null && (
        <div className="qv-banner-error" role="alert">
          <span>{s.listError}</span>
          <button type="button" className="qv-banner-close" aria-label={tx("dismiss")} onClick={() => g.dispatch({ type: "dismiss_error" })}>×</button>
        </div>
      )}
      {s.entries.length > 0 && (
        <ul className="qv-glossary-list">
          {s.entries.map((entry) => <GlossaryRow key={entry.id} entry={entry} g={g} lang={lang} />)}
        </ul>
      )}
      {s.entries.length === 0 && s.loading && <div className="qv-center"><span className="qv-spinner qv-spinner-large" role="status" /></div>}
      {s.loadError !== null && !s.loading && (
        <LoadFailure message={fillText(tx("glossaryLoadFailed"), "{reason}", s.loadError)} retryLabel={tx("retry")} onRetry={g.retry} />
      )}
      {s.entries.length === 0 && !s.loading && s.loadError === null && (
        <div className="qv-glossary-empty">
          <p className="qv-glossary-empty-title">{tx("glossaryEmptyTitle")}</p>
          <p className="qv-empty-body">{tx("glossaryEmptyBody")}</p>
          <button type="button" className="btn-primary" onClick={openNew}>{tx("glossaryAddFirst")}</button>
        </div>
      )}
      {s.editorOpen && <GlossaryEditor g={g} lang={lang} />}
    </section>
  );
}

function GlossaryRow({ entry, g, lang }: { entry: GlossaryEntry; g: GlossaryBehaviour; lang: UiLanguage }) {
  const s = g.state;
  const confirming = s.confirmDeleteId === entry.id;
  const deleting = s.deletingId === entry.id;
  const tx = (key: string) => t(key, lang);
  return (
    <li className={"qv-glossary-item glass" + (entry.enabled ? "" : " qv-disabled")} data-id={entry.id}>
      <div className="qv-glossary-terms" role="button" tabIndex={0} onClick={() => g.dispatch({ type: "open_editor", entry })}
        onKeyDown={(e) => e.key === "Enter" && g.dispatch({ type: "open_editor", entry })}>
        <div className="qv-glossary-term">
          <span>{entry.target_term}</span>
          {entry.source === "auto" && <span className="mu-pill qv-auto-badge">{tx("glossaryAutoBadge")}</span>}
        </div>
        {showsMisheard(entry) && <div className="qv-glossary-misheard">{tx("glossaryMisheard")}{lang === "zh" ? "：" : ": "}{entry.source_term}</div>}
      </div>
      {confirming ? (
        <div className="qv-glossary-confirm">
          <span>{tx("glossaryDeleteConfirm")}</span>
          <button type="button" className="qv-btn-danger" disabled={deleting} onClick={() => g.remove(entry.id)}>
            {deleting && <span className="qv-spinner" aria-hidden="true" />}
            {tx("historyDelete")}
          </button>
          <button type="button" className="btn-ghost" disabled={deleting} onClick={() => g.dispatch({ type: "cancel_delete" })}>{tx("cancel")}</button>
        </div>
      ) : (
        <div className="qv-glossary-actions">
          <button type="button" className="qv-icon-button" aria-label={tx("glossaryEditTerm")} onClick={() => g.dispatch({ type: "open_editor", entry })}>
            <PencilIcon />
          </button>
          <button type="button" className="qv-icon-button qv-danger-text" aria-label={tx("historyDelete")} onClick={() => g.dispatch({ type: "ask_delete", id: entry.id })}>
            <TrashIcon />
          </button>
        </div>
      )}
    </li>
  );
}

function PencilIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M4 20h4L19 9l-4-4L4 16v4zM13 7l4 4" />
    </svg>
  );
}
