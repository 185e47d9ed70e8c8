// The "关于" page's data: the build facts and the third-party texts, loaded once, and the
// bundled user guide's opening.
import { useCallback, useEffect, useState } from "react";
import { fetchAppBuildInfo, openBundledUserGuide, readThirdPartyLicenses, type AppBuildInfo, type ThirdPartyLicenses } from "../ipc/appInfoApi";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { toast } from "../services/ui/toast";

export type Loaded<T> = { state: "loading" } | { state: "ready"; value: T } | { state: "error"; message: string };

function useLoaded<T>(load: () => Promise<T>): Loaded<T> {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: "loading" });
  useEffect(() => {
    let live = true;
    load().then(
      (value) => live && setLoaded({ state: "ready", value }),
      (error: unknown) => live && setLoaded({ state: "error", message: shellCommandErrorMessage(error) }),
    );
    return () => {
      live = false;
    };
  }, [load]);
  return loaded;
}

export function useAppAboutInfo() {
  const info = useLoaded<AppBuildInfo>(fetchAppBuildInfo);
  const licenses = useLoaded<ThirdPartyLicenses>(readThirdPartyLicenses);
  const [opening, setOpening] = useState(false);
  const openGuide = useCallback(() => {
    setOpening(true);
    openBundledUserGuide()
      .catch((error: unknown) => toast.error(shellCommandErrorMessage(error)))
      .finally(() => setOpening(false));
  }, []);
  return { info, licenses, opening, openGuide };
}
