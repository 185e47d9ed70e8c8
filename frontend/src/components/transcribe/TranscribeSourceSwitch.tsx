// The radio group that picks the source of the next transcription: the local engine or online.
import type { TranscribeSource } from "../../services/transcribe/transcribeSource";

export type TranscribeSourceSwitchProps = {
  source: TranscribeSource;
  onlineReady: boolean;
  disabled?: boolean;
  compact?: boolean;
  onChange: (source: TranscribeSource) => void;
};

const OPTIONS: readonly { id: TranscribeSource; label: string }[] = [
  { id: "local", label: "本机 ASR" },
  { id: "online", label: "在线 STT" },
];

export function TranscribeSourceSwitch({ source, onlineReady, disabled = false, compact = false, onChange }: TranscribeSourceSwitchProps) {
  return (
    <div className={compact ? "transcribe-source-switch transcribe-source-switch-compact" : "transcribe-source-switch"} role="radiogroup" aria-label="转写来源">
      {OPTIONS.map((o) => (
        <button
          key={o.id}
          type="button"
          role="radio"
          aria-checked={source === o.id}
          className={source === o.id ? "transcribe-source-option transcribe-source-option-on" : "transcribe-source-option"}
          disabled={disabled || (o.id === "online" && !onlineReady)}
          onClick={() => onChange(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
