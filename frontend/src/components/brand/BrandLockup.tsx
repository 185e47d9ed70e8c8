import brandMark from "../../assets/brand-mark.svg";

export function BrandLockup() {
  return (
    <div className="brand-lockup">
      <img className="brand-mark" src={brandMark} alt="" width={40} height={40} />
      <span className="brand-wordmark">Kerno</span>
    </div>
  );
}
