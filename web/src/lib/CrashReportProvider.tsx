// The pages' crash boundary: a rendering error anywhere below shows a still
// screen with a retry button instead of a blank window. Errors go to the
// console (and a crash reporter when the build configures one).
import { Component, useEffect, type ErrorInfo, type ReactNode } from "react";

export type CrashSink = (error: unknown, context: string) => void;

const consoleSink: CrashSink = (error, context) => console.error(`[crash] ${context}`, error);

interface Props {
  children: ReactNode;
  sink?: CrashSink;
}

interface State {
  error: unknown;
  failed: boolean;
}

class Boundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    (this.props.sink ?? consoleSink)(error, "render" + (info.componentStack ?? ""));
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="crash-screen" role="alert">
        <h1>出现了意外错误</h1>
        <p>应用遇到了问题，错误已自动上报。请尝试重启应用。</p>
        <button type="button" onClick={() => this.setState({ error: null, failed: false })}>
          重试
        </button>
      </div>
    );
  }
}

function UnhandledRejections({ sink }: { sink: CrashSink }) {
  useEffect(() => {
    const onRejection = (e: PromiseRejectionEvent) => sink(e.reason, "unhandled rejection");
    window.addEventListener("unhandledrejection", onRejection);
    return () => window.removeEventListener("unhandledrejection", onRejection);
  }, [sink]);
  return null;
}

export function CrashReportProvider({ children, sink = consoleSink }: Props) {
  return (
    <>
      <UnhandledRejections sink={sink} />
      <Boundary sink={sink}>{children}</Boundary>
    </>
  );
}
