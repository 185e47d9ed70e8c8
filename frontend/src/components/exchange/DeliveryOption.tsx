// One radio button or check box of the export dialogs, with its label and the hint beneath.
export type DeliveryOptionProps = {
  type: "radio" | "checkbox";
  name?: string;
  label: string;
  hint: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
};

export function DeliveryOption(p: DeliveryOptionProps) {
  return (
    <label className={p.disabled ? "delivery-option delivery-option-disabled" : "delivery-option"}>
      <input type={p.type} name={p.name} checked={p.checked} disabled={p.disabled} onChange={(event) => p.onChange(event.target.checked)} />
      <span className="delivery-option-text">
        <span className="delivery-option-label">{p.label}</span>
        <span className="delivery-option-hint">{p.hint}</span>
      </span>
    </label>
  );
}
