// The playback speed menu: a trigger showing the rate, and while open the faster presets above it
// and the slower ones below it, in a layer on the page body at the trigger's screen rectangle.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { setCspLayoutRules } from "../../utils/cspElementLayout";
import {
  formatWaveformPlaybackRateLabel,
  formatWaveformPlaybackRatePresetMenuLabel,
  snapWaveformPlaybackRate,
  WAVEFORM_PLAYBACK_RATE_FASTER,
  WAVEFORM_PLAYBACK_RATE_SLOWER,
} from "../../services/waveform/playback/waveformPlaybackRate";

export const RATE_PICK_PENDING_MS = 360;

export type WaveformPlaybackRateMenuProps = {
  disabled?: boolean;
  playbackRate: number;
  onPlaybackRateChange: (rate: number) => void;
  variant: "global" | "segment";
  tierScrollEl?: HTMLElement | null;
};

const triggerLabel = (rate: number) => formatWaveformPlaybackRateLabel(rate).replace(/x$/, "×");

export function WaveformPlaybackRateMenu({ disabled, playbackRate, onPlaybackRateChange, variant, tierScrollEl }: WaveformPlaybackRateMenuProps) {
  const rate = snapWaveformPlaybackRate(playbackRate);
  const [open, setOpen] = useState(false);
  const [pending, setPending] = useState(false);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const fasterRef = useRef<HTMLDivElement>(null);
  const slowerRef = useRef<HTMLDivElement>(null);

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    const r = trigger.getBoundingClientRect();
    if (fasterRef.current) setCspLayoutRules(fasterRef.current, { left: r.left, width: r.width, bottom: window.innerHeight - r.top + 1 });
    if (slowerRef.current) setCspLayoutRules(slowerRef.current, { left: r.left, width: r.width, top: r.bottom - 1 });
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && [triggerRef.current, fasterRef.current, slowerRef.current].some((el) => el?.contains(target));
    const onPointerDown = (e: PointerEvent) => {
      if (!inside(e.target)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    tierScrollEl?.addEventListener("scroll", place);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      tierScrollEl?.removeEventListener("scroll", place);
    };
  }, [open, place, tierScrollEl]);

  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setPending(false), RATE_PICK_PENDING_MS);
    return () => clearTimeout(timer);
  }, [pending]);

  const onTrigger = () => {
    if (disabled) return;
    if (!open) setOpen(true);
    else if (rate === 1) setOpen(false);
    else {
      onPlaybackRateChange(1);
      setOpen(false);
    }
  };
  const pick = (preset: number) => {
    setPending(true);
    onPlaybackRateChange(preset);
    setOpen(false);
  };
  const label = open ? "1.0×" : triggerLabel(rate);
  const list = (ref: React.RefObject<HTMLDivElement | null>, name: string, presets: readonly number[], side: string) => (
    <div ref={ref} role="listbox" aria-label={name} className={`waveform-rate-menu-list waveform-rate-menu-list-${side}`}>
      {presets.map((preset) => (
        <div
          key={preset}
          role="option"
          aria-selected={preset === rate}
          className={preset === rate ? "waveform-rate-menu-option waveform-rate-menu-option-active" : "waveform-rate-menu-option"}
          onClick={() => pick(preset)}
        >
          {`${formatWaveformPlaybackRatePresetMenuLabel(preset)}×`}
        </div>
      ))}
    </div>
  );
  const classes = ["waveform-rate-menu-trigger", `waveform-rate-menu-${variant}`];
  if (rate !== 1) classes.push("is-active");
  if (open && rate === 1) classes.push("is-engaged");
  if (pending) classes.push("is-busy");
  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={classes.join(" ")}
        title={`播放速度 ${label}`}
        aria-label={`播放速度 ${label}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-busy={pending}
        disabled={disabled}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={onTrigger}
      >
        <span>{label}</span>
        <svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true">
          <path d={open ? "M7 14l5-5 5 5z" : "M7 10l5 5 5-5z"} fill="currentColor" />
        </svg>
      </button>
      {open
        ? createPortal(
            <div className="waveform-rate-menu-layer">
              {list(fasterRef, "播放速度（更快）", WAVEFORM_PLAYBACK_RATE_FASTER, "faster")}
              {list(slowerRef, "播放速度（更慢）", [...WAVEFORM_PLAYBACK_RATE_SLOWER].reverse(), "slower")}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
