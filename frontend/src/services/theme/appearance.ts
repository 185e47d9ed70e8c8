import type { Listener } from "../../utils/listeners";
import { subscribeOfficeAccentTheme, subscribeOfficeShellTheme } from "./officeTheme";
import { subscribeUiDisplayScale } from "./uiDisplayScale";

// One listener for theme, accent and scale (canvases repaint on any of them).
export function subscribeAppAppearance(listener: Listener): () => void {
  const removals = [subscribeOfficeShellTheme(listener), subscribeOfficeAccentTheme(listener), subscribeUiDisplayScale(listener)];
  return () => removals.forEach((remove) => remove());
}
