import { IconCheck, IconChevronDown } from "@tabler/icons-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { CONTROL_SELECT } from "../../services/theme/styleConstants";
import { CspLayout } from "../csp/CspLayout";
import { useDialogEscapeClose } from "../../hooks/dialogEscapeStack";

export type EnvSelectOption<T extends string> = { value: T; label: string; preview?: ReactNode };

export type EnvPanelSelectProps<T extends string> = {
  label: string;
  value: T;
  options: readonly EnvSelectOption<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
};

const LIST_GAP_PX = 4;

function listPlacement(trigger: HTMLElement): { left: number; top: number; width: number; maxHeight: string } {
  const rect = trigger.getBoundingClientRect();
  return { left: rect.left, top: rect.bottom + LIST_GAP_PX, width: rect.width, maxHeight: "min(16rem, 50vh)" };
}

// The dropdown of every settings select; its list lives on the body so scroll areas cannot clip it.
export function EnvPanelSelect<T extends string>({ label, value, options, onChange, disabled }: EnvPanelSelectProps<T>) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<ReturnType<typeof listPlacement> | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const listId = useId();
  // On the shared Escape stack, so Escape closes the list before the settings window.
  useDialogEscapeClose(open, () => setOpen(false));
  const current = options.find((o) => o.value === value) ?? options[0];

  useEffect(() => {
    if (!open) return;
    const follow = () => triggerRef.current && setPlacement(listPlacement(triggerRef.current));
    const pressOutside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!triggerRef.current?.contains(target) && !listRef.current?.contains(target)) setOpen(false);
    };
    follow();
    window.addEventListener("resize", follow);
    window.addEventListener("scroll", follow, true);
    document.addEventListener("pointerdown", pressOutside, true);
    return () => {
      window.removeEventListener("resize", follow);
      window.removeEventListener("scroll", follow, true);
      document.removeEventListener("pointerdown", pressOutside, true);
    };
  }, [open]);

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={`${CONTROL_SELECT} env-select-trigger`}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        {current?.preview}
        <span className="env-select-value">{current?.label}</span>
        <IconChevronDown size={14} stroke={2} aria-hidden="true" />
      </button>
      {open && placement
        ? createPortal(
            <CspLayout as="ul" ref={listRef} id={listId} role="listbox" aria-label={label} className="env-select-list" layout={placement}>
              {options.map((option) => (
                <li
                  key={option.value}
                  role="option"
                  aria-selected={option.value === current?.value}
                  className="env-select-option"
                  onClick={() => {
                    setOpen(false);
                    onChange(option.value);
                  }}
                >
                  {option.preview}
                  <span className="env-select-value">{option.label}</span>
                  {option.value === current?.value ? <IconCheck size={14} stroke={2} aria-hidden="true" /> : null}
                </li>
              ))}
            </CspLayout>,
            document.body,
          )
        : null}
    </>
  );
}
