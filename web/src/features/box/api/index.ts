// The two box routes: a preview that returns a plan, and a commit of that plan unchanged.
import { api } from "../../../lib/api";
import type { BoxInput, BoxLine } from "../../../lib/accessory-records";

export type { BoxInput, BoxLine };

export interface BoxPlan {
  request_id: string;
  input: BoxInput;
  rows: BoxLine[];
  total_qty: number;
  total_cents: number | null;
  revision: string;
}

export const previewBox = (input: BoxInput) => api.post<BoxPlan>("/accessories/boxes/preview", input);
export const commitBox = (plan: BoxPlan) => api.post<{ receipt: BoxPlan; snapshot: unknown }>("/accessories/boxes/commit", plan);
