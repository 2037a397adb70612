// The input level meter: 24 bars fed while recording, decaying after.
import { useEffect, useRef, useState } from "react";
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { useText } from "../useAuth";
import { barRatio, createMeterDriver, emptyMeter, levelTone } from "./levelMeter";

export function AudioLevelMeter() {
  const { store } = useMainWindow();
  const t = useText();
  const recording = useSelected(store, (s) => s.recordingState === "recording");
  const level = useSelected(store, (s) => s.audioLevel);
  const [meter, setMeter] = useState(emptyMeter);
  const driver = useRef<ReturnType<typeof createMeterDriver> | null>(null);
  driver.current ??= createMeterDriver(setMeter);
  useEffect(() => () => driver.current?.dispose(), []);
  useEffect(() => driver.current?.setRecording(recording), [recording]);
  useEffect(() => driver.current?.level(level), [level]);
  return (
    <div className="level-meter" data-recording={recording ? "1" : "0"}>
      <div className="level-bars">
        {meter.bars.map((value, i) => {
          const r = barRatio(value, i);
          return (
            <span
              key={i}
              className="level-bar"
              style={{ height: `${Math.max(4, 100 * r)}%`, opacity: recording ? 0.5 + 0.5 * r : 0.35 }}
            />
          );
        })}
      </div>
      <div className="level-readout">
        <span className="level-label">{t("inputLevel")}</span>
        <span className="level-track">
          <span className={"level-fill tone-" + levelTone(meter.level)} style={{ width: `${Math.min(100, 100 * meter.level)}%` }} />
        </span>
        <span className="level-value">{Math.round(100 * meter.level)}</span>
      </div>
    </div>
  );
}
