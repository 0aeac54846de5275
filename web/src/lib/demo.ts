// Whether the page runs the offline demo: features use it to show the demo banner and its reset.
import { createContext, useContext } from "react";

export interface DemoState {
  active: boolean;
  reset(): void;
}

export const DemoContext = createContext<DemoState>({ active: false, reset: () => {} });

export function useDemo(): DemoState {
  return useContext(DemoContext);
}
