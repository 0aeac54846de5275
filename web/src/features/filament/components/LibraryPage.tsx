import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../../../lib/queries";
import { loadFilamentSnapshot } from "../api";

export function LibraryPage(_props: { view?: "ledger"; onLedgerChange(ledger: boolean): void }) {
  const q = useQuery({ queryKey: queryKeys.filament, queryFn: loadFilamentSnapshot });
  return <div data-testid="library">{q.data ? q.data.specs.length : null}</div>;
}
