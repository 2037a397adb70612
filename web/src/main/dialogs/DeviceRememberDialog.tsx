// The service's question whether to remember this desktop for the phone app.
// Its texts are English in every interface language.
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { platformName } from "../home/homeLogic";
import { Icon } from "../icons";

export function DeviceRememberDialog() {
  const { store } = useMainWindow();
  const prompt = useSelected(store, (s) => s.deviceRememberPrompt);
  if (!prompt) return null;
  const answer = (accepted: boolean) => void store.actions.respondDeviceRemember(accepted);
  return (
    <div className="modal-backdrop">
      <div className="modal device-dialog glass-elevated" role="dialog" aria-labelledby="device-title">
        <div className="modal-body">
          <Icon name="monitor" size={28} className="device-dialog-icon" />
          <h2 id="device-title">Remember this device?</h2>
          <p className="device-dialog-name">
            {prompt.deviceName} ({platformName(prompt.platform)})
          </p>
          <p>Remembering this device allows your mobile app to see it even when it's offline, and send whisper texts for later delivery.</p>
          <div className="modal-buttons">
            <button type="button" className="btn-ghost" onClick={() => answer(false)}>
              Not now
            </button>
            <button type="button" className="btn-primary" onClick={() => answer(true)}>
              Remember
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
