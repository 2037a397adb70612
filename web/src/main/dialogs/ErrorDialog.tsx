// The modal that shows an error that is not about the microphone. Its button
// and a click outside both reset the recording state.
import { Icon } from "../icons";
import { useText } from "../useAuth";

export function ErrorDialog({ message, onDismiss }: { message: string; onDismiss(): void }) {
  const t = useText();
  return (
    <div className="modal-backdrop" onClick={onDismiss}>
      <div className="modal error-dialog glass-elevated" role="alertdialog" aria-labelledby="error-title" onClick={(e) => e.stopPropagation()}>
        <div className="error-dialog-bar" />
        <div className="modal-body">
          <Icon name="warning" size={28} className="error-dialog-icon" />
          <h2 id="error-title">{t("errorTitle")}</h2>
          <p className="error-dialog-message">{message}</p>
          <button type="button" className="btn-primary" onClick={onDismiss}>
            {t("errorDismiss")}
          </button>
        </div>
      </div>
    </div>
  );
}
