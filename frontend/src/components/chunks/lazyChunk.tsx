import { Suspense, lazy, useState, type ComponentType, type ReactNode } from "react";
import { CONTROL_BTN_PRIMARY } from "../../services/theme/styleConstants";

// A part of the interface built as its own script file and loaded on first use (or by `preload`).
export type LazyChunk<P extends object> = {
  Component: ComponentType<P>;
  preload: () => Promise<void>;
};

// Shown in place of a part whose script file could not be loaded.
export function ChunkLoadFailure({ label }: { label: string }) {
  return (
    <div className="app-error-screen">
      <div className="app-error-card" role="alert">
        <h1 className="type-heading">界面模块加载失败</h1>
        <p className="type-body">{`无法载入「${label}」所需的程序文件。请重新加载页面；若问题持续，请重启应用。`}</p>
        <button type="button" className={CONTROL_BTN_PRIMARY} onClick={() => window.location.reload()}>
          重新加载
        </button>
      </div>
    </div>
  );
}

// `label` names the part for the user; `load` imports its module and picks the component.
export function lazyChunk<P extends object>(label: string, load: () => Promise<ComponentType<P>>, fallback: ReactNode = null): LazyChunk<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetchModule = (): Promise<ComponentType<P>> => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A later render or preload tries the import again.
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(async () => {
    try {
      return { default: await fetchModule() };
    } catch (error) {
      console.error(`[chunk] ${label} failed to load`, error);
      const Failure = () => <ChunkLoadFailure label={label} />;
      return { default: Failure as ComponentType<P> };
    }
  });
  // Decided once per mount, so that a part mounted before its module arrived is not remounted after.
  function ChunkComponent(props: P) {
    const [ready] = useState(() => loaded);
    if (ready) {
      const Ready = ready;
      return <Ready {...props} />;
    }
    return (
      <Suspense fallback={fallback}>
        <Lazy {...props} />
      </Suspense>
    );
  }
  ChunkComponent.displayName = `LazyChunk(${label})`;
  return {
    Component: ChunkComponent,
    preload: () => fetchModule().then(
      () => undefined,
      (error: unknown) => console.warn(`[chunk] preload of ${label} failed`, error),
    ),
  };
}
