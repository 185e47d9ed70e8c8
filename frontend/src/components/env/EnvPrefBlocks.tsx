import { useId, type ReactNode } from "react";

// A titled group of preferences with an optional explanatory line.
export function EnvPrefGroupShell({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  const titleId = useId();
  return (
    <section className="env-pref-group" aria-labelledby={titleId}>
      <h3 id={titleId} className="type-title env-pref-group-title">
        {title}
      </h3>
      {description ? <p className="env-note">{description}</p> : null}
      <div className="env-pref-group-body">{children}</div>
    </section>
  );
}

export function EnvPrefRow({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="env-pref-row">
      <div className="env-pref-row-text">
        <span className="env-pref-row-label">{label}</span>
        {hint ? <span className="env-note">{hint}</span> : null}
      </div>
      <div className="env-pref-row-control">{children}</div>
    </div>
  );
}

export function EnvPrefSwitchRow(props: { label: string; hint?: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <EnvPrefRow label={props.label} hint={props.hint}>
      <button
        type="button"
        role="switch"
        aria-checked={props.checked}
        aria-label={props.label}
        disabled={props.disabled}
        className={props.checked ? "env-switch env-switch-on" : "env-switch"}
        onClick={() => props.onChange(!props.checked)}
      >
        <span className="env-switch-knob" />
      </button>
    </EnvPrefRow>
  );
}
