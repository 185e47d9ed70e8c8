// A labelled input of the online settings page with an optional note under it.
import { useId, type InputHTMLAttributes, type ReactNode } from "react";
import { CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";

export type OnlineSttFieldProps = { label: string; note?: ReactNode } & Omit<InputHTMLAttributes<HTMLInputElement>, "id" | "className">;

export function OnlineSttField({ label, note, ...input }: OnlineSttFieldProps) {
  const id = useId();
  return (
    <div className="env-online-field">
      <label htmlFor={id} className="env-pref-row-label">
        {label}
      </label>
      <input id={id} autoComplete="off" className={CONTROL_TEXT_INPUT} {...input} />
      {note ? <p className="env-note">{note}</p> : null}
    </div>
  );
}
