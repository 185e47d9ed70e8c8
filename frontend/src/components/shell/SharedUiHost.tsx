import type { ReactNode } from "react";
import { ToastHost } from "../toast/ToastHost";

// What every page shares: the toast layer. Dialogs and menus portal into the document body.
export function SharedUiHost({ children }: { children: ReactNode }) {
  return (
    <>
      {children}
      <ToastHost />
    </>
  );
}
