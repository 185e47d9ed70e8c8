import brandMark from "../../assets/brand-mark.svg";
import brandMarkOnPrimary from "../../assets/brand-mark-on-primary.svg";

export function BrandMark({ size = 18, variant = "standard" }: { size?: number; variant?: "onPrimary" | "standard" }) {
  return (
    <img
      className="brand-mark"
      src={variant === "onPrimary" ? brandMarkOnPrimary : brandMark}
      alt=""
      aria-hidden="true"
      draggable={false}
      width={size}
      height={size}
    />
  );
}

// The mark in its primary-colour box, the wordmark and the tagline.
export function BrandLockup({ size }: { size: "sidebar" | "about" }) {
  const sidebar = size === "sidebar";
  return (
    <div className={`brand-lockup brand-lockup-${size}`}>
      <span className="brand-lockup-box">
        <BrandMark size={sidebar ? 26 : 40} variant="onPrimary" />
      </span>
      <span className="brand-lockup-text">
        {sidebar ? <h1 className="brand-wordmark">Kerno</h1> : <span className="brand-wordmark">Kerno</span>}
        <span className="brand-tagline">音频转录与校对平台</span>
      </span>
    </div>
  );
}
