// The small building blocks every settings page uses: groups, rows, a switch,
// a select, a slider and a radio list.
import { useRef, useState, type ReactNode } from "react";

export function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-group">
      <h3 className="section-eyebrow settings-group-title">{title}</h3>
      <div className="settings-group-body mu-panel-soft">{children}</div>
    </section>
  );
}

export function SettingRow(props: { icon: string; title: string; desc?: string; children?: ReactNode; below?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-main">
        <span className="settings-row-icon" aria-hidden="true">{props.icon}</span>
        <div className="settings-row-text">
          <div className="settings-row-title">{props.title}</div>
          {props.desc && <div className="settings-row-desc">{props.desc}</div>}
        </div>
        {props.children !== undefined && <div className="settings-row-control">{props.children}</div>}
      </div>
      {props.below}
    </div>
  );
}

export function Switch({ checked, label, onChange }: { checked: boolean; label: string; onChange(next: boolean): void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className="settings-switch"
      onClick={() => onChange(!checked)}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}

export function Select<V extends string>(props: {
  value: V | string;
  label: string;
  options: ReadonlyArray<readonly [V, string]>;
  onChange(value: V): void;
}) {
  return (
    <select className="input-base settings-select" aria-label={props.label} value={props.value}
      onChange={(e) => props.onChange(e.target.value as V)}>
      {props.options.map(([v, text]) => <option key={v} value={v}>{text}</option>)}
    </select>
  );
}

// Shows the position the user moved to while its write is on the way; once
// the write has settled the stored value shows again (the old one after a
// failed write).
export function Slider(props: {
  value: number;
  min: number;
  max: number;
  step: number;
  label: string;
  format(v: number): string;
  onChange(v: number): Promise<boolean>;
}) {
  const [draft, setDraft] = useState<number | null>(null);
  const latest = useRef<number | null>(null);
  const shown = draft ?? props.value;
  const move = (v: number) => {
    latest.current = v;
    setDraft(v);
    void props.onChange(v).finally(() => {
      if (latest.current === v) {
        latest.current = null;
        setDraft(null);
      }
    });
  };
  return (
    <div className="settings-slider">
      <input type="range" aria-label={props.label} min={props.min} max={props.max} step={props.step} value={shown}
        onChange={(e) => move(Number(e.target.value))} />
      <span className="settings-slider-value">{props.format(shown)}</span>
    </div>
  );
}

export function RadioList<V extends string>(props: {
  name: string;
  value: string;
  options: ReadonlyArray<{ value: V; title: string; desc: string }>;
  onChange(value: V): void;
}) {
  return (
    <div className="settings-radio-list" role="radiogroup" aria-label={props.name}>
      {props.options.map((o) => (
        <label key={o.value} className="settings-radio" data-selected={o.value === props.value ? "1" : "0"}>
          <input type="radio" name={props.name} value={o.value} checked={o.value === props.value}
            onChange={() => props.onChange(o.value)} />
          <span className="settings-radio-text">
            <span className="settings-radio-title">{o.title}</span>
            <span className="settings-radio-desc">{o.desc}</span>
          </span>
        </label>
      ))}
    </div>
  );
}
