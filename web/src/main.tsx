import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter";
import "./app/global.css";
import { App } from "./app/App";
import { takeEarlyAnswer } from "./app/early";
import { reportCaughtError } from "./lib/lazy";

const early = takeEarlyAnswer();
const root = createRoot(document.getElementById("root")!, { onCaughtError: reportCaughtError });
const render = () =>
  root.render(
    <StrictMode>
      <App early={early} />
    </StrictMode>,
  );

// The early answer usually comes a few tasks after the script has run; waiting that briefly
// lets the first render show the library instead of the start-up screen.
if (early) void Promise.race([early.answer, new Promise((r) => setTimeout(r, 100))]).then(render);
else render();
