// The microphones in the order the program tries them: drag a row by its grip
// to reorder, switch a row off to skip it (the last enabled one stays on).
import { useState, type PointerEvent } from "react";
import { t, type UiLanguage } from "../../i18n";
import type { AudioDevice } from "../../native/types";
import { dragTarget, micLabel, micRows, moveRow, noMicEnabled, slideOffset, toggleMic, type MicRow } from "./micList";
import { Switch } from "./controls";

const LAST_ROW_GAP = 4;

interface Drag {
  index: number;
  startY: number;
  pitch: number;
  offset: number;
  target: number;
}

function rowPitch(row: HTMLElement): number {
  const box = row.getBoundingClientRect();
  const next = row.nextElementSibling as HTMLElement | null;
  const gap = next ? next.getBoundingClientRect().top - box.bottom : LAST_ROW_GAP;
  return box.height + gap;
}

export function MicPriorityList(props: {
  preferences: unknown;
  devices: AudioDevice[];
  lang: UiLanguage;
  save(rows: MicRow[]): void;
}) {
  const { lang } = props;
  const storedJson = JSON.stringify(micRows(props.preferences));
  const [seen, setSeen] = useState(storedJson);
  const [rows, setRows] = useState<MicRow[]>(() => micRows(props.preferences));
  const [drag, setDrag] = useState<Drag | null>(null);
  // The local copy follows the stored list whenever that changes.
  if (storedJson !== seen) {
    setSeen(storedJson);
    setRows(JSON.parse(storedJson) as MicRow[]);
  }

  const commit = (next: MicRow[]) => {
    setRows(next);
    props.save(next);
  };
  const toggle = (index: number) => {
    const next = toggleMic(rows, index);
    if (next) commit(next);
  };

  const grab = (index: number) => (e: PointerEvent<HTMLElement>) => {
    const row = e.currentTarget.closest<HTMLElement>(".mic-row");
    if (!row) return;
    e.preventDefault(); // no text selection while dragging
    e.currentTarget.setPointerCapture(e.pointerId);
    setDrag({ index, startY: e.clientY, pitch: rowPitch(row), offset: 0, target: index });
  };
  const move = (e: PointerEvent<HTMLElement>) => {
    if (!drag) return;
    const offset = e.clientY - drag.startY;
    setDrag({ ...drag, offset, target: dragTarget(drag.index, offset, drag.pitch, rows.length) });
  };
  const release = () => {
    if (!drag) return;
    setDrag(null);
    if (drag.target !== drag.index) commit(moveRow(rows, drag.index, drag.target));
  };

  const styleOf = (i: number): React.CSSProperties => {
    if (!drag) return {};
    if (i === drag.index) return { transform: `translateY(${drag.offset}px) scale(1.02)`, zIndex: 2 };
    const slide = slideOffset(i, drag.index, drag.target, drag.pitch);
    return { transform: `translateY(${slide}px)`, transition: "transform 0.2s ease" };
  };

  return (
    <div className="mic-list">
      <ol className="mic-rows">
        {rows.map((row, i) => {
          const { label, isSystemDefault } = micLabel(row.device_id, props.devices, t("systemDefault", lang));
          return (
            <li key={row.device_id + ":" + i} className="mic-row" data-enabled={row.enabled ? "1" : "0"}
              data-dragging={drag?.index === i ? "1" : "0"} style={styleOf(i)}>
              <span className="mic-grip" aria-label="drag" onPointerDown={grab(i)} onPointerMove={move}
                onPointerUp={release} onPointerCancel={() => setDrag(null)}>⋮⋮</span>
              <span className="mic-position">{i + 1}</span>
              <span className="mic-label">{label}</span>
              {isSystemDefault && <span className="mu-pill mic-default-badge">DEFAULT</span>}
              <Switch checked={row.enabled} label={label} onChange={() => toggle(i)} />
            </li>
          );
        })}
      </ol>
      {noMicEnabled(rows) && <p className="mic-warning">{t("micNoneEnabled", lang)}</p>}
    </div>
  );
}
