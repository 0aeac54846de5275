// A yes/no question before something that cannot be undone.
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";

export interface ConfirmRequest {
  title: string;
  body: ReactNode;
  run(): Promise<unknown>;
}

export function Confirm({ request, onClose }: { request: ConfirmRequest | null; onClose(): void }) {
  const t = useMessages(text);
  const [busy, setBusy] = useState(false);
  return (
    <Dialog
      open={request !== null}
      onOpenChange={(o) => !o && onClose()}
      title={request?.title ?? ""}
      closeLabel={t.detail.close}
      footer={
        <>
          <Button onClick={onClose}>{t.confirm.cancel}</Button>
          <Button
            variant="primary"
            disabled={busy}
            onClick={async () => {
              if (!request) return;
              setBusy(true);
              try {
                await request.run();
                onClose();
              } catch {
                // the request showed its own notice; the dialog stays for another try
              } finally {
                setBusy(false);
              }
            }}
          >
            {t.confirm.delete}
          </Button>
        </>
      }
    >
      <p style={{ margin: 0 }}>{request?.body}</p>
    </Dialog>
  );
}
