import { Suspense, useState } from "react";
import { AboutDialog } from "./components/about/AboutDialog";
import { BrandLockup } from "./components/brand/BrandLockup";
import { BuildInfoPanel } from "./components/buildInfo/BuildInfoPanel";
import { SharedUiHost } from "./components/shell/SharedUiHost";
import { CONTROL_BTN_SECONDARY } from "./services/theme/styleConstants";
import type { BuildInfoResult } from "./services/startup/buildInfo";

export function App({ buildInfo }: { buildInfo: Promise<BuildInfoResult> }) {
  const [aboutOpen, setAboutOpen] = useState(false);
  return (
    <SharedUiHost>
      <main className="app-shell">
        <header className="app-header">
          <BrandLockup />
          <button type="button" className={CONTROL_BTN_SECONDARY} onClick={() => setAboutOpen(true)}>
            关于
          </button>
        </header>
        <section className="build-info" aria-labelledby="build-info-title">
          <h1 id="build-info-title">构建信息</h1>
          <Suspense fallback={<p className="build-info-status">正在读取构建信息…</p>}>
            <BuildInfoPanel result={buildInfo} />
          </Suspense>
        </section>
      </main>
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
    </SharedUiHost>
  );
}
