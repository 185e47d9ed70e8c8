import { Component, type ErrorInfo, type ReactNode } from "react";
import { CONTROL_BTN_PRIMARY } from "../../services/theme/styleConstants";

type State = { error: unknown };

// Replaces the whole interface with a card when rendering below it fails; "重试" renders again.
export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error("render failed") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[AppErrorBoundary]", error, info.componentStack);
  }

  render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    return (
      <div className="app-error-screen">
        <div className="app-error-card" role="alert">
          <h1 className="type-heading">界面遇到问题</h1>
          <p className="type-body">应用遇到意外错误。你可以重试；若问题持续，请重启应用。</p>
          <button type="button" className={CONTROL_BTN_PRIMARY} onClick={() => this.setState({ error: null })}>
            重试
          </button>
        </div>
      </div>
    );
  }
}
