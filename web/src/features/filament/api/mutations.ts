// A change of the filament store: its answer replaces the cached snapshot whole; a failure keeps
// the cache and shows the server's message.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useNotify } from "../../../lib/notify";
import { queryKeys } from "../../../lib/queries";
import type { SpoolerySnapshot } from "./types";

export function useSnapshotMutation<A>(run: (arg: A) => Promise<SpoolerySnapshot>, success?: (arg: A) => string | null, opts: { inlineErrors?: boolean } = {}) {
  const qc = useQueryClient();
  const { notify, error } = useNotify();
  return useMutation({
    mutationFn: run,
    onSuccess: (snapshot, arg) => {
      qc.setQueryData(queryKeys.filament, snapshot);
      const text = success?.(arg);
      if (text) notify(text);
    },
    // Forms show the server's message inline instead.
    onError: (e) => (opts.inlineErrors ? undefined : error(e)),
  });
}
