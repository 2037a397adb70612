// A modal question over the dimmed window: a click outside or Cancel closes
// it, the red button confirms.
export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  onConfirm(): void;
  onCancel(): void;
}

export function ConfirmDialog(p: ConfirmDialogProps) {
  return (
    <div className="qv-modal-backdrop" onClick={(e) => e.target === e.currentTarget && p.onCancel()}>
      <div className="qv-modal glass-elevated" role="alertdialog" aria-modal="true" aria-label={p.title}>
        <h3 className="qv-modal-title">{p.title}</h3>
        <p className="qv-modal-message">{p.message}</p>
        <div className="qv-modal-actions">
          <button type="button" className="btn-ghost" onClick={p.onCancel}>{p.cancelLabel}</button>
          <button type="button" className="qv-btn-danger" onClick={p.onConfirm}>{p.confirmLabel}</button>
        </div>
      </div>
    </div>
  );
}
