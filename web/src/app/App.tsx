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
import { loadFilamentSnapshot } from "../features/filament/api";
import { loadRuntime, loadCatalog, loadAccessorySnapshot } from "./preload";
import { demoTransport, resetDemoData } from "../features/demo/transport";
import { withRetries } from "./startup";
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

function Root() {
  const qc = useQueryClient();
  const [phase, setPhase] = useState<Phase>({ kind: "starting" });
  const started = useRef(false);

  const connect = useCallback(async () => {
    setPhase({ kind: "starting" });
    setTransport(fetchTransport);
    try {
      const snapshot = await withRetries(loadFilamentSnapshot);
      qc.setQueryData(queryKeys.filament, snapshot);
      setPhase({ kind: "online" });
      // Side loads: their failures are shown where they are used, never block the start.
      void qc.prefetchQuery({ queryKey: queryKeys.catalog, queryFn: loadCatalog });
      void qc.prefetchQuery({ queryKey: queryKeys.runtime, queryFn: loadRuntime });
      void qc.prefetchQuery({ queryKey: queryKeys.accessories, queryFn: loadAccessorySnapshot });
    } catch (e) {
      setPhase({ kind: "offline", message: errorText(e) });
    }
  }, [qc]);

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
    void connect();
  }, [connect]);

  if (phase.kind === "starting") return <Starting />;
  if (phase.kind === "offline") return <Offline message={phase.message} onRetry={connect} onDemo={enterDemo} />;
  return (
    <DemoContext.Provider value={demo}>
      <Shell onConnect={connect} />
    </DemoContext.Provider>
  );
}

function WithNotices() {
  const t = useMessages(shellText);
  return (
    <NotifyProvider errorText={errorText}>
      <Root />
      <ToasterMount closeLabel={t.common.close} />
    </NotifyProvider>
  );
}

import { Toaster } from "../components/ui/Toaster";
function ToasterMount({ closeLabel }: { closeLabel: string }) {
  return <Toaster closeLabel={closeLabel} />;
}

export function App() {
  const [client] = useState(makeClient);
  return (
    <PrefsProvider>
      <QueryClientProvider client={client}>
        <WithNotices />
      </QueryClientProvider>
    </PrefsProvider>
  );
}
