// Sample conversations with a local assistant, so a user sees what AI access is for before
// turning it on. Static text on made-up data: nothing here reads or changes stock.
import { useQuery } from "@tanstack/react-query";
import { Sparkles } from "lucide-react";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/ai";
import { api } from "../../../lib/api";
import { queryKeys } from "../../../lib/queries";
import screws from "../../../assets/ai-screws.webp";
import inserts from "../../../assets/ai-inserts.webp";
import reel from "../../../assets/ai-reel.webp";
import { showExamples } from "../model/visibility";
import s from "./ai.module.css";

const pictures = { screws, inserts, reel } as const;
const order = ["screws", "inserts", "reel"] as const;

export function AiExamples() {
  const t = useMessages(text);
  const runtime = useQuery({ queryKey: queryKeys.runtime, queryFn: () => api.get<{ runtime_mode?: string }>("/system/runtime") });
  if (!showExamples(runtime.data?.runtime_mode)) return null;
  return (
    <section className={s.page} aria-labelledby="ai-examples-title">
      <header className={s.head}>
        <h2 id="ai-examples-title" className={s.title}>
          <Sparkles size={18} strokeWidth={1.75} aria-hidden />
          {t.title}
        </h2>
        <p className={s.intro}>{t.intro}</p>
      </header>
      <ul className={s.cards}>
        {order.map((key) => {
          const card = t.cards[key];
          return (
            <li key={key} className={s.card} data-testid="ai-example">
              <img src={pictures[key]} alt="" className={s.picture} loading="lazy" width={320} height={180} />
              <div className={s.body}>
                <h3 className={s.cardTitle}>
                  {card.title}
                  <span className={s.sample}>{t.sample}</span>
                </h3>
                <p className={s.bubble} data-who="you">
                  <span className={s.who}>{t.you}</span>
                  {card.ask}
                </p>
                <p className={s.bubble} data-who="assistant">
                  <span className={s.who}>{t.assistant}</span>
                  {card.answer}
                </p>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
