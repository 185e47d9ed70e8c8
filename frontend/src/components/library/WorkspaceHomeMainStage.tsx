import type { ReactNode } from "react";

// The main area of the welcome page and the project hub: optional content (such as an engine
// banner) above the padded page.
export function WorkspaceHomeMainStage({ above, children }: { above?: ReactNode; children: ReactNode }) {
  return (
    <div className="home-main-stage">
      {above}
      <div className="welcome-page home-main-page">{children}</div>
    </div>
  );
}
