// The composition root of the client: providers, the start-up load, and the choice between the
// offline screen, the offline demo and the connected shell.
import { QueryClient, QueryClientProvider, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, fetchTransport, setTransport } from "../lib/api";
import { DemoContext } from "../lib/demo";
import { NotifyProvider } from "../lib/notify";
import { PrefsProvider } from "../lib/prefs";
import { queryKeys } from "../lib/queries";
import { useMessages } from "../i18n";
import * as shellText from "../i18n/shell";
import { loadFilamentSnapshot, type SpoolerySnapshot } from "../features/filament/api";
import { loadRuntime, loadCatalog, loadAccessorySnapshot } from "./preload";
import { demoTransport, resetDemoData } from "../features/demo/transport";
import { withRetries } from "./startup";
import { earlySnapshot, type EarlyAnswer } from "./early";
import { Offline, Starting } from "./Offline";
import { Shell } from "./Shell";

type Phase = { kind: "starting" } | { kind: "online" } | { kind: "offline"; message: string } | { kind: "demo" };

function makeClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, retry: 1, refetchOnWindowFocus: true },
      mutations: { retry: 0 },
    },
  });
}

function Root({ early }: { early?: EarlyAnswer }) {
  const qc = useQueryClient();
  // An early answer that has already come connects the first render: no start-up screen to
  // render and lay out only to replace it at once.
  const [phase, setPhase] = useState<Phase>(() => {
    if (!early?.settled) return { kind: "starting" };
    try {
      qc.setQueryData(queryKeys.filament, earlySnapshot(early.settled));
      return { kind: "online" };
    } catch {
      return { kind: "starting" };
    }
  });
  const started = useRef(false);

  const connect = useCallback(
    async (first?: () => Promise<SpoolerySnapshot>) => {
      setPhase({ kind: "starting" });
      setTransport(fetchTransport);
      let firstTry = first;
      try {
        const snapshot = await withRetries(() => {
          const load = firstTry ?? loadFilamentSnapshot;
          firstTry = undefined;
          return load();
        });
        qc.setQueryData(queryKeys.filament, snapshot);
        setPhase({ kind: "online" });
      } catch (e) {
        setPhase({ kind: "offline", message: errorText(e) });
      }
    },
    [qc],
  );

  // Side loads once connected, after the library has been committed: their failures are shown
  // where they are used and never block the start.
  useEffect(() => {
    if (phase.kind !== "online") return;
    void qc.prefetchQuery({ queryKey: queryKeys.catalog, queryFn: loadCatalog });
    void qc.prefetchQuery({ queryKey: queryKeys.runtime, queryFn: loadRuntime });
    void qc.prefetchQuery({ queryKey: queryKeys.accessories, queryFn: loadAccessorySnapshot });
  }, [phase, qc]);

  const enterDemo = useCallback(async () => {
    setTransport(demoTransport);
    qc.clear();
    const snapshot = await loadFilamentSnapshot();
    qc.setQueryData(queryKeys.filament, snapshot);
    setPhase({ kind: "demo" });
  }, [qc]);

  const demo = useMemo(
    () => ({
      active: phase.kind === "demo",
      reset: () => {
        resetDemoData();
        void qc.invalidateQueries();
      },
    }),
    [phase.kind, qc],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (phase.kind === "online") return;
    void connect(early ? () => early.answer.then(earlySnapshot) : undefined);
    // Only the first mount starts the client; later changes of phase are the screens' own.
  }, [connect]);

  if (phase.kind === "starting") return <Starting />;
  if (phase.kind === "offline") return <Offline message={phase.message} onRetry={() => void connect()} onDemo={enterDemo} />;
  return (
    <DemoContext.Provider value={demo}>
      <Shell onConnect={() => void connect()} />
    </DemoContext.Provider>
  );
}

function WithNotices({ early }: { early?: EarlyAnswer }) {
  const t = useMessages(shellText);
  return (
    <NotifyProvider errorText={errorText}>
      <Root early={early} />
      <ToasterMount closeLabel={t.common.close} />
    </NotifyProvider>
  );
}

import { Toaster } from "../components/ui/Toaster";
function ToasterMount({ closeLabel }: { closeLabel: string }) {
  return <Toaster closeLabel={closeLabel} />;
}

export function App({ early }: { early?: EarlyAnswer }) {
  const [client] = useState(makeClient);
  return (
    <PrefsProvider>
      <QueryClientProvider client={client}>
        <WithNotices early={early} />
      </QueryClientProvider>
    </PrefsProvider>
  );
}
