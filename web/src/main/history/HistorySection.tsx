// The settings view's history page: the user's transcripts kept by the service.
import { useMemo } from "react";
import { fillText, t, type UiLanguage } from "../../i18n";
import { uiLanguageOf } from "../../store/appStore";
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { ConfirmDialog } from "./ConfirmDialog";
import { LoadFailure } from "./LoadFailure";
import { historyService, type HistoryItem } from "./historyApi";
import { formatDuration, formatStartedAt, fullText, hasMore, previewText, type HistoryState } from "./historyState";
import { useHistory } from "./useHistory";
import "./history.css";

export function HistorySection() {
  const { store, auth } = useMainWindow();
  const lang = useSelected(store, uiLanguageOf);
  const service = useMemo(() => historyService(() => auth.getToken()), [auth]);
  const h = useHistory(service);
  const s = h.state;
  const tx = (key: string) => t(key, lang);

  return (
    <section className="qv-history" aria-label={tx("history")}>
      <header className="qv-section-head">
        <h2>{tx("history")}</h2>
        <span className="mu-pill qv-history-days">{fillText(tx("historyShowingDays"), "{days}", s.historyDays)}</span>
        <span className="qv-spacer" />
        {s.items.length > 0 && (
          <button type="button" className="btn-ghost qv-danger-text" disabled={s.clearing} onClick={() => h.dispatch({ type: "ask_clear_all" })}>
            {s.clearing && <span className="qv-spinner" aria-hidden="true" />}
            {tx("historyClearAll")}
          </button>
        )}
      </header>
      {s.error !== null && (
        <div className="qv-banner-error" role="alert">
          <span>{s.error}</span>
          <button type="button" className="qv-banner-close" aria-label={tx("dismiss")} onClick={() => h.dispatch({ type: "dismiss_error" })}>×</button>
        </div>
      )}
      <HistoryList s={s} lang={lang} h={h} />
      {s.confirmDeleteId !== null && (
        <ConfirmDialog title={tx("historyDelete")} message={tx("historyConfirmDelete")} confirmLabel={tx("historyDelete")}
          cancelLabel={tx("cancel")} onConfirm={h.confirmDelete} onCancel={() => h.dispatch({ type: "close_confirm" })} />
      )}
      {s.confirmClearAll && (
        <ConfirmDialog title={tx("historyClearAll")} message={tx("historyConfirmClearAll")} confirmLabel={tx("historyClearAll")}
          cancelLabel={tx("cancel")} onConfirm={h.confirmClearAll} onCancel={() => h.dispatch({ type: "close_confirm" })} />
      )}
    </section>
  );
}

type Behaviour = ReturnType<typeof useHistory>;

function HistoryList({ s, lang, h }: { s: HistoryState; lang: UiLanguage; h: Behaviour }) {
  if (s.items.length === 0) {
    if (s.loading) return <div className="qv-center"><span className="qv-spinner qv-spinner-large" role="status" /></div>;
    if (s.loadError !== null) return <LoadFailure message={fillText(t("historyLoadFailed", lang), "{reason}", s.loadError)} retryLabel={t("retry", lang)} onRetry={h.retry} />;
    return <p className="qv-empty">{t("historyEmpty", lang)}</p>;
  }
  return (
    <>
      <ul className="qv-history-list">
        {s.items.map((item) => (
          <HistoryRow key={item.id} item={item} lang={lang} expanded={s.expandedId === item.id} copied={s.copiedId === item.id}
            deleting={s.deletingIds.includes(item.id)} h={h} />
        ))}
      </ul>
      {s.loadError !== null && <LoadFailure message={fillText(t("historyLoadFailed", lang), "{reason}", s.loadError)} retryLabel={t("retry", lang)} onRetry={h.retry} />}
      {hasMore(s) && s.loadError === null && (
        <button type="button" className="btn-ghost qv-load-more" disabled={s.loading} onClick={h.loadMore}>
          {s.loading && <span className="qv-spinner" aria-hidden="true" />}
          {t("historyLoadMore", lang)}
        </button>
      )}
    </>
  );
}

interface RowProps { item: HistoryItem; lang: UiLanguage; expanded: boolean; copied: boolean; deleting: boolean; h: Behaviour }

function HistoryRow({ item, lang, expanded, copied, deleting, h }: RowProps) {
  return (
    <li className={"qv-history-item glass" + (expanded ? " qv-expanded" : "")} data-id={item.id}>
      <div className="qv-history-head">
        <div className="qv-history-row" role="button" tabIndex={0} aria-expanded={expanded}
          onClick={() => h.dispatch({ type: "toggle", id: item.id })}
          onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && h.dispatch({ type: "toggle", id: item.id })}>
          <div className="qv-history-meta">
            <span>{formatStartedAt(item.startedAt)}</span>
            <span>{formatDuration(item.durationMs)}</span>
            {item.language && <span className="qv-history-lang">{item.language.toUpperCase()}</span>}
          </div>
          <div className="qv-history-preview">{previewText(item)}</div>
        </div>
        <button type="button" className="qv-icon-button qv-danger-text" aria-label={t("historyDelete", lang)} disabled={deleting}
          onClick={() => h.dispatch({ type: "ask_delete", id: item.id })}>
          {deleting ? <span className="qv-spinner" aria-hidden="true" /> : <TrashIcon />}
        </button>
      </div>
      {expanded && (
        <div className="qv-history-full">
          <p className="qv-history-text">{fullText(item)}</p>
          <button type="button" className="btn-ghost qv-copy" onClick={() => h.copy(item.id)}>
            {t(copied ? "copied" : "copy", lang)}
          </button>
        </div>
      )}
    </li>
  );
}

export function TrashIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M3 6h18M8 6V4h8v2M6 6l1 14h10l1-14" />
    </svg>
  );
}
