import { AppUpdateConfirmDialog } from "./components/app/AppUpdateConfirmDialog";
import { BundledAsrModelsSeedOverlay } from "./components/envLocalAsr/BundledAsrModelsSeedOverlay";
import { ProjectPanel } from "./components/workspace/ProjectPanel";
import { ToastHost } from "./components/toast/ToastHost";
import { TooltipLayer } from "./components/widgets/TooltipLayer";
import { useAppUpdateCheckOnLaunch } from "./controllers/useAppUpdateCheckOnLaunch";
import { useBundledAsrModelsSeed } from "./controllers/useBundledAsrModelsSeed";

export function App() {
  const seed = useBundledAsrModelsSeed();
  const update = useAppUpdateCheckOnLaunch();
  return (
    <>
      <main className="app-main-surface">{seed.blocking ? null : <ProjectPanel />}</main>
      <BundledAsrModelsSeedOverlay gate={seed.gate} onRetry={seed.retrySeed} onDismissNotice={seed.dismissNotice} />
      <ToastHost />
      <TooltipLayer />
      <AppUpdateConfirmDialog state={update} />
    </>
  );
}
