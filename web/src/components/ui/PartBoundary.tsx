// Stands in for a lazily loaded part that failed, so the rest of the page stays usable: the
// notice says so in the reader's language and its retry renders the part again, which fetches
// its code anew.
import { AlertTriangle } from "lucide-react";
import { Component, type ReactNode } from "react";
import { useMessages } from "../../i18n";
import { retryFailedParts } from "../../lib/lazy";
import * as uiText from "../../i18n/ui";
import { Button } from "./Button";
import s from "./ui.module.css";

export interface PartBoundaryProps {
  children: ReactNode;
  /** A change of it clears a failure, e.g. another route or a dialog opened again. */
  resetKey?: unknown;
  /** Shows the notice over the page near its foot instead of in the part's place. */
  float?: boolean;
  /** Keeps the failure but shows nothing, e.g. while the failed dialog is closed. */
  quiet?: boolean;
  /** Offers to put the part away instead of retrying it. */
  onDismiss?(): void;
}

interface State {
  failed: boolean;
}

type Props = PartBoundaryProps & { text: typeof uiText.zhCN.part };

class Boundary extends Component<Props, State> {
  state: State = { failed: false };

  constructor(props: Props) {
    super(props);
    // A part that failed under an earlier boundary, since put away, fetches again here.
    retryFailedParts();
  }

  private retry = () => {
    retryFailedParts();
    this.setState({ failed: false });
  };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidUpdate(prev: PartBoundaryProps) {
    if (this.state.failed && !Object.is(prev.resetKey, this.props.resetKey)) this.retry();
  }

  render() {
    const { children, float, quiet, onDismiss, text } = this.props;
    if (!this.state.failed) return children;
    if (quiet) return null;
    return (
      <div className={s.partNotice} data-float={float ? "" : undefined} role="alert">
        <AlertTriangle className={s.partIcon} size={20} strokeWidth={1.75} aria-hidden />
        <p className={s.partText}>{text.failed}</p>
        <div className={s.partActions}>
          {onDismiss ? (
            <Button variant="ghost" onClick={onDismiss}>
              {text.close}
            </Button>
          ) : null}
          <Button variant="primary" onClick={this.retry}>
            {text.retry}
          </Button>
        </div>
      </div>
    );
  }
}

/** An error boundary for a part whose code loads apart; any error below it shows the same notice. */
export function PartBoundary(props: PartBoundaryProps) {
  const t = useMessages(uiText);
  return <Boundary {...props} text={t.part} />;
}
