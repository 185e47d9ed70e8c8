import { Suspense } from "react";
import { BrandLockup } from "./components/brand/BrandLockup";
import { BuildInfoPanel } from "./components/buildInfo/BuildInfoPanel";
import type { BuildInfoResult } from "./services/startup/buildInfo";

export function App({ buildInfo }: { buildInfo: Promise<BuildInfoResult> }) {
  return (
    <main className="app-shell">
      <BrandLockup />
      <section className="build-info" aria-labelledby="build-info-title">
        <h1 id="build-info-title">构建信息</h1>
        <Suspense fallback={<p className="build-info-status">正在读取构建信息…</p>}>
          <BuildInfoPanel result={buildInfo} />
        </Suspense>
      </section>
    </main>
  );
}
