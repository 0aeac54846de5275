// A yes/no question before a deletion: the shared dialog, kept open while the change runs and
// for another try when it fails (the change shows its own notice).
import { useState } from "react";
import { Confirm as ConfirmDialog } from "../../../components/ui/Confirm";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";

export interface ConfirmRequest {
  title: string;
  body: string;
  run(): Promise<unknown>;
}

export function Confirm({ request, onClose }: { request: ConfirmRequest | null; onClose(): void }) {
  const t = useMessages(text);
  const [busy, setBusy] = useState(false);
  return (
    <ConfirmDialog
      open={request !== null}
      title={request?.title ?? ""}
      body={request?.body ?? ""}
      confirmLabel={t.confirm.delete}
      cancelLabel={t.confirm.cancel}
      closeLabel={t.detail.close}
      danger
      busy={busy}
      onCancel={onClose}
      onConfirm={async () => {
        if (!request) return;
        setBusy(true);
        try {
          await request.run();
          onClose();
        } catch {
          // the dialog stays for another try
        } finally {
          setBusy(false);
        }
      }}
    />
  );
}
