// Copies a text; falls back to a hidden text field where the clipboard API is missing (plain http).
import { Check, Copy } from "lucide-react";
import { useState } from "react";
import { Button } from "../../../components/ui/Button";
import { useNotify } from "../../../lib/notify";

async function copy(value: string): Promise<void> {
  if (navigator.clipboard && window.isSecureContext) {
    await navigator.clipboard.writeText(value);
    return;
  }
  const area = document.createElement("textarea");
  area.value = value;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  document.execCommand("copy");
  area.remove();
}

export function CopyButton({ value, label, done, withText }: { value: string; label: string; done: string; withText?: boolean }) {
  const { notify } = useNotify();
  const [ok, setOk] = useState(false);
  const Icon = ok ? Check : Copy;
  return (
    <Button
      size="small"
      variant={withText ? "secondary" : "ghost"}
      icon={!withText}
      aria-label={withText ? undefined : label}
      title={label}
      onClick={async () => {
        try {
          await copy(value);
          setOk(true);
          notify(done, { tone: "info" });
          setTimeout(() => setOk(false), 1500);
        } catch {
          // nothing copied; the text stays selectable on the page
        }
      }}
    >
      <Icon size={16} strokeWidth={1.75} />
      {withText ? label : null}
    </Button>
  );
}
